// Ship statistics: block count, mass, bounding box, size and centre of mass of a ship, built
// from scratch by walking its whole tree after a load or a generation.
#pragma once
#include <cstdint>

struct Ship;

constexpr int32_t BlocksPerBillion = 1000000000;

struct Stats {
  int32_t blockCount;     // blocks beyond the whole billions
  int32_t blockBillions;  // whole billions of blocks
  double mass;
  uint16_t sizeX;  // extent in cells, at least 1
  uint16_t sizeY;
  uint16_t sizeZ;
  uint16_t centreX;  // centre of mass in cell coordinates
  uint16_t centreY;
  uint16_t centreZ;
  uint16_t minX;
  uint16_t minY;
  uint16_t minZ;
  uint16_t maxX;
  uint16_t maxY;
  uint16_t maxZ;
};

// Mass of one block: the material's density times the component's fill share.
double BlockMass(uint16_t material, uint16_t component);

// A new malloc'd record (the caller stores it in the ship and frees the old one), or null
// after logging when it cannot be allocated. A block at the border cell (0,0,0) is removed
// first with the unlocked removal steps: the caller holds WorldMutex or owns the ship alone.
Stats* ComputeShipStats(Ship& ship);

// Counts one more block, carrying into blockBillions when blockCount reaches a billion.
void CountStatsBlock(Stats& stats);

// The total number of blocks a record counts.
int64_t StatsBlockTotal(const Stats& stats);
