// Ship statistics from one walk over every present cell.
#include "ship/stats.h"

#include <cstdlib>

#include "core/log.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"

// An index outside the loaded catalogue gives mass 0, so such a block still counts and stretches
// the box but does not pull the centre. Density 8 with fillPercent 25 gives 2.0.
double BlockMass(uint16_t material, uint16_t component) {
  const Material* m = MaterialOf(material);
  const Component* c = ComponentOf(component);
  if (!m || !c) return 0.0;
  float fill = c->fillPercent / 100.0f;
  return static_cast<double>(m->density) * static_cast<double>(fill);
}

// Widened before the multiplication, since 3 billions already overflow 32 bits: blockBillions 3
// and blockCount 5 give 3,000,000,005.
int64_t StatsBlockTotal(const Stats& stats) {
  return static_cast<int64_t>(stats.blockBillions) * BlocksPerBillion + stats.blockCount;
}

// Keeps blockCount within 0..999,999,999, so the 32-bit field cannot overflow.
void CountStatsBlock(Stats& stats) {
  if (++stats.blockCount == BlocksPerBillion) {
    ++stats.blockBillions;
    stats.blockCount = 0;
  }
}

namespace {

struct StatsSums {
  double weightedX = 0.0;  // mass times coordinate, summed
  double weightedY = 0.0;
  double weightedZ = 0.0;
  // False until the first cell, which must seed the box: minima left at their zeroed start would
  // never rise.
  bool any = false;
};

void AddCell(Stats& stats, StatsSums& sums, uint16_t x, uint16_t y, uint16_t z, double mass) {
  if (!sums.any) {
    stats.minX = stats.maxX = x;
    stats.minY = stats.maxY = y;
    stats.minZ = stats.maxZ = z;
    sums.any = true;
  } else {
    if (x < stats.minX) stats.minX = x;
    if (x > stats.maxX) stats.maxX = x;
    if (y < stats.minY) stats.minY = y;
    if (y > stats.maxY) stats.maxY = y;
    if (z < stats.minZ) stats.minZ = z;
    if (z > stats.maxZ) stats.maxZ = z;
  }
  CountStatsBlock(stats);
  stats.mass += mass;
  sums.weightedX += mass * x;
  sums.weightedY += mass * y;
  sums.weightedZ += mass * z;
}

// The negated test turns away a NaN mass as well as zero, before the division. The fraction is
// dropped: weighted 30 over mass 4 is 7.5, giving cell 7.
uint16_t CentreOf(double weighted, double mass) {
  if (!(mass > 0.0)) return 0;
  double centre = weighted / mass;
  if (centre < 0.0) return 0;
  if (centre > GridMax) return GridMax;
  return static_cast<uint16_t>(centre);
}

// Both ends are inclusive, so 3..7 is 5 cells; equal ends, including the 0..0 of a ship without
// blocks, give 1.
uint16_t SizeOf(uint16_t low, uint16_t high) {
  return low < high ? static_cast<uint16_t>(high - low + 1) : 1;
}

}  // namespace

Stats* ComputeShipStats(Ship& ship) {
  // The border cell is never part of a ship.
  RemoveBlockUnlocked(0, 0, 0, ship);
  // Zeroed memory matters: the count and mass are accumulated in place.
  Stats* stats = static_cast<Stats*>(calloc(1, sizeof(Stats)));
  if (!stats) {
    LogError("Could not allocate Stats. Commencing crasherization.");
    return nullptr;
  }
  stats->sizeX = stats->sizeY = stats->sizeZ = 1;
  StatsSums sums;
  ForEachPresentBlock(ship, [&](const Block& block, GraphicBlock*, CellIndices at) {
    uint16_t x, y, z;
    CellCoordinatesOf(at, &x, &y, &z);
    AddCell(*stats, sums, x, y, z, BlockMass(block.material, block.component));
  });
  // Needs the finished walk, because each weighted sum is divided by the total mass.
  stats->centreX = CentreOf(sums.weightedX, stats->mass);
  stats->centreY = CentreOf(sums.weightedY, stats->mass);
  stats->centreZ = CentreOf(sums.weightedZ, stats->mass);
  stats->sizeX = SizeOf(stats->minX, stats->maxX);
  stats->sizeY = SizeOf(stats->minY, stats->maxY);
  stats->sizeZ = SizeOf(stats->minZ, stats->maxZ);
  return stats;
}
