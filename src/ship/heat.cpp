// Heat tables, heat-flow formulas, heating a block and its phase-change forms.
#include "ship/heat.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/helpers.h"
#include "core/log.h"
#include "core/threads.h"
#include "ship/components.h"
#include "ship/counters.h"
#include "ship/lighting.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"

// Works out how much heat passes between blocks, changes block temperatures and swaps blocks to
// the component forms found by type id. Temperatures are stored in quarter degrees as unsigned
// 16-bit values, while the formulas work in floats, so conversions clamp at both ends. Each chunk
// has a heat table that is built from its blocks on first use and then updated beside them.
// Changing a temperature or finding a wrong form registers the block under TempListMutex, which is
// how it enters the Temp counts. FindPhaseChangeComponents must have run before the conversions
// and the phase scan can use the indices here, where 0 means no such form.
uint16_t PhaseChangeComponentIndices[3] = {0, 0, 0};
// ConvertBlockTo makes its change through this pointer, so another function with the same
// signature can take over. A non-zero result means the component was changed.
ComponentChangeFunction HeatComponentChange = SetBlockComponent;

namespace {

// An unknown material counts as 0, so it adds nothing to a flow but does not stop the other
// block's share.
uint16_t ConductivityOf(const Block& block) {
  const Material* material = MaterialOf(block.material);
  return material ? material->conductivity : 0;
}

// A temperature difference as the signed 16-bit value the formulas compare.
int16_t TemperatureDifference(uint16_t hotter, uint16_t cooler) {
  // The subtraction wraps in 16 bits and is then read as signed: 400 - 440 gives 65,496, which is
  // -40. A cooler source therefore falls under the callers' minimum of 4 and yields no flow.
  return static_cast<int16_t>(static_cast<uint16_t>(hotter - cooler));
}

// Returns null when the chunk has no block table or the allocation failed. Nothing is stored then,
// so the next call tries again; callers must test the result.
HeatEntry* ChunkHeatTable(Chunk& chunk) {
  if (!chunk.heat) {
    Block* blocks = BlockTable(chunk);
    if (blocks) chunk.heat = BuildBlockHeatArray(blocks);
  }
  return chunk.heat;
}

// Degrees in quarter degrees, truncated toward zero and clamped to what a temperature holds.
int32_t DegreesToQuarters(float degrees) {
  // Clamped while still a double, because converting an out-of-range value to an integer is
  // undefined. For example 20.3 degrees is 81.2 quarters and becomes 81, and -20.3 becomes -81.
  double quarters = std::trunc(static_cast<double>(degrees) * 4.0);
  if (quarters > 65535.0) return 65535;
  if (quarters < -65535.0) return -65535;
  return static_cast<int32_t>(quarters);
}

// 16,383 degrees gives 65,532 and still fits; 16,384 would give 65,536 and is held at 65,535. No
// temperature is above that, so such a threshold is never exceeded.
uint16_t ThresholdQuarters(uint16_t degrees) {
  int32_t quarters = static_cast<int32_t>(degrees) * 4;
  return quarters > 65535 ? 65535 : static_cast<uint16_t>(quarters);
}

// Kept as signed int so that a step from coordinate 0 gives -1, which the grid test can reject
// before the value is narrowed to 16 bits.
const int FaceSteps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Changes a block's component to a phase-change form, keeping the light lists true: an
// emitting old form's light is stripped and an emitting new form's light is cast.
int ConvertBlockTo(PhaseChangeSlot slot, uint16_t mega, uint16_t super, uint16_t chunk,
                   uint16_t blockIndex, Ship& ship) {
  uint16_t component = PhaseChangeComponentIndices[slot];
  if (!component) return LogWarning("Phase change refused: the catalogue has no such form");
  CellIndices at{mega, super, chunk, blockIndex};
  CellRef cell;
  if (FindCellByIndex(ship, at, &cell) != BlockFound) return 0;
  uint16_t x, y, z;
  CellCoordinatesOf(at, &x, &y, &z);
  // Has to come before the change: this reads the old component from the cell, and afterwards the
  // cell would name the new form.
  if (ComponentEmitsLight(cell.block->component)) StripSourceLight(x, y, z, ship, true);
  int changed = HeatComponentChange(component, x, y, z, ship);
  if (changed && ComponentEmitsLight(component)) CastLight(x, y, z, ComponentLight(component), ship);
  return changed;
}

}  // namespace

bool FindPhaseChangeComponents() {
  // Cleared first so that indices from an earlier catalogue cannot survive a search that finds
  // less.
  PhaseChangeComponentIndices[PhaseSlot800] = 0;
  PhaseChangeComponentIndices[PhaseSlot900] = 0;
  PhaseChangeComponentIndices[PhaseSlot850] = 0;
  if (!Components) return false;
  for (uint32_t i = 0; i < ComponentCount; ++i) {
    uint16_t typeId = Components[i].typeId;
    // When several records share a type id, the last one wins. A match at record 0 cannot be told
    // from a missing form and makes the result false.
    if (typeId == 900) PhaseChangeComponentIndices[PhaseSlot900] = static_cast<uint16_t>(i);
    if (typeId == 800) PhaseChangeComponentIndices[PhaseSlot800] = static_cast<uint16_t>(i);
    if (typeId == 850) PhaseChangeComponentIndices[PhaseSlot850] = static_cast<uint16_t>(i);
  }
  return PhaseChangeComponentIndices[0] && PhaseChangeComponentIndices[1] &&
         PhaseChangeComponentIndices[2];
}

// The caller owns the table and releases it with FreeBlockHeatArray. Null comes back only when the
// allocation fails; without blocks the table is all zero. Absent cells also keep zero entries, and
// a block that is already registered starts out as HeatActive.
HeatEntry* BuildBlockHeatArray(const Block* blocks) {
  HeatEntry* table = static_cast<HeatEntry*>(calloc(LevelEntries, sizeof(HeatEntry)));
  if (!table) {
    LogError("Could not allocate heat table");
    return nullptr;
  }
  if (!blocks) return table;
  for (int i = 0; i < LevelEntries; ++i) {
    if (!IsPresent(blocks[i])) continue;
    table[i].heatFlags = (blocks[i].flags & TempUnStable) ? HeatActive : 0;
    table[i].heatTemperature = blocks[i].temperature;
  }
  return table;
}

void FreeBlockHeatArray(HeatEntry* table) { free(table); }

void MarkBlockHeatActive(uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  CellRef cell;
  if (FindCellSilent(ship, x, y, z, &cell) != BlockFound) return;
  HeatEntry* heat = ChunkHeatTable(*cell.chunk);
  // The registration bit and the Temp counts move together, so an unregistration later
  // gives back exactly what this took.
  LockMutex(&TempListMutex);
  RegisterTempUnstable(cell.at.mega, cell.at.super, cell.at.chunk, cell.at.block, ship);
  UnlockMutex(&TempListMutex);
  // Without a table the registration above still stands, and a table built later takes HeatActive
  // from the block's TempUnStable bit.
  if (heat) heat[cell.at.block].heatFlags |= HeatActive;
}

// The outputs and the result go together: both pointers are set exactly when the flow is not 0, so
// a caller may test either. A target hotter than limit is refused; one equal to it is accepted.
float ComputeHeatFlowToBlock(uint16_t x, uint16_t y, uint16_t z, Ship& ship, Block** block,
                             HeatEntry** entry, uint16_t limit, const Block& source) {
  *block = nullptr;
  *entry = nullptr;
  CellRef cell;
  if (FindCellSilent(ship, x, y, z, &cell) != BlockFound) return 0.0f;
  uint16_t temperature = cell.block->temperature;
  if (limit < temperature) return 0.0f;
  int16_t difference = TemperatureDifference(source.temperature, temperature);
  // Differences below 4 quarters, one full degree, move no heat. The other two flow formulas use
  // the same minimum.
  if (difference <= 3) return 0.0f;
  float flow = (ConductivityOf(*cell.block) + ConductivityOf(source)) * 0.5f *
               QuarterUnitsToFloat(static_cast<uint16_t>(difference));
  if (flow == 0.0f) return 0.0f;
  // Asked for only after the flow is known to be non-zero, so a chunk that receives nothing does
  // not get a table allocated.
  HeatEntry* heat = ChunkHeatTable(*cell.chunk);
  if (!heat) return 0.0f;
  *block = cell.block;
  *entry = &heat[cell.at.block];
  return flow;
}

// The mean of both conductivities scales the difference, so 10 and 30 act as 20. The order of the
// arguments matters: with the cooler block first the result is 0, not a negative flow.
float ComputeHeatFlow(const Block& hotter, const Block& cooler) {
  int16_t difference = TemperatureDifference(hotter.temperature, cooler.temperature);
  if (difference < 4) return 0.0f;
  return (ConductivityOf(cooler) + ConductivityOf(hotter)) * 0.5f *
         QuarterUnitsToFloat(static_cast<uint16_t>(difference));
}

// The other side is a bare temperature without a material, so the block's own conductivity is used
// alone and not a mean.
float ComputeHeatFlowFromTemperature(const Block& block, uint16_t temperature) {
  int16_t difference = TemperatureDifference(block.temperature, temperature);
  if (difference < 4) return 0.0f;
  return ConductivityOf(block) * QuarterUnitsToFloat(static_cast<uint16_t>(difference));
}

uint16_t TemperatureToHeatUnits(const Block& block, float heat) {
  const Material* material = MaterialOf(block.material);
  if (!material || material->heatCapacity == 0) return 0;
  // Divides heat by the capacity to get degrees, then rounds to the nearest quarter: 0.125 degrees
  // is half a quarter, and the conversion truncates. Heat 9.6 with capacity 4 gives 2.4 + 0.125 =
  // 2.525 degrees, or 10.1 quarters, and so 10.
  int32_t quarters = DegreesToQuarters(heat / material->heatCapacity + 0.125f);
  if (quarters < 0) return 0;
  return static_cast<uint16_t>(quarters);
}

// Here heat is a change in degrees and may be negative; the block's heat capacity plays no part.
// The block and its present neighbours are registered in one hold of TempListMutex, as a new
// temperature also upsets their balance. The result is the lookup's own code, and only BlockFound
// means the block was reached.
uint8_t AddHeatToBlock(uint16_t x, uint16_t y, uint16_t z, Ship& ship, float heat) {
  if (!IsInsideGrid(x, y, z)) {
    printf("%i %i %i :", x, y, z);
    LogError("Block get attempt outside bounds");
    return OutOfBounds;
  }
  CellRef cell;
  BlockLookupResult found = FindCellSilent(ship, x, y, z, &cell);
  if (found != BlockFound) return found;
  HeatEntry* table = ChunkHeatTable(*cell.chunk);
  LockMutex(&TempListMutex);
  RegisterTempUnstable(cell.at.mega, cell.at.super, cell.at.chunk, cell.at.block, ship);
  for (const auto& step : FaceSteps) {
    int nx = x + step[0], ny = y + step[1], nz = z + step[2];
    if (IsInsideGrid(nx, ny, nz))
      RegisterTempUnstableAt(static_cast<uint16_t>(nx), static_cast<uint16_t>(ny),
                             static_cast<uint16_t>(nz), ship);
  }
  UnlockMutex(&TempListMutex);
  // The clamps compare false for a value that is not a number, so it is stopped before the integer
  // conversion. The registrations made above remain.
  if (std::isnan(heat)) return BlockFound;
  // Summed in 32 bits so that both ends can be clamped: a block at 100 quarters cooled by 30
  // degrees gives 100 - 120 = -20 and is stored as 0.
  int32_t temperature = cell.block->temperature + DegreesToQuarters(heat);
  if (temperature < 0) temperature = 0;
  if (temperature > 65535) temperature = 65535;
  // The cursor reads cells without WorldMutex.
  std::atomic_ref<uint16_t>(cell.block->temperature).store(static_cast<uint16_t>(temperature),
                                                           std::memory_order_relaxed);
  // The table holds its own copy of the temperature, which would be stale if only the block were
  // written.
  if (table) table[cell.at.block].heatTemperature = static_cast<uint16_t>(temperature);
  return BlockFound;
}

int ConvertBlockToType800(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex, Ship& ship) {
  return ConvertBlockTo(PhaseSlot800, mega, super, chunk, blockIndex, ship);
}
int ConvertBlockToType850(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex, Ship& ship) {
  return ConvertBlockTo(PhaseSlot850, mega, super, chunk, blockIndex, ship);
}
int ConvertBlockToType900(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex, Ship& ship) {
  return ConvertBlockTo(PhaseSlot900, mega, super, chunk, blockIndex, ship);
}

// Compares strictly on both sides, so a block exactly at a threshold is not reported by that
// threshold. With transitionTemp850 at 100 degrees the limit is 400 quarters: the 850 form
// disagrees at 399, and another form disagrees at 401.
bool PhaseDisagrees(const Block& block) {
  const Material* material = MaterialOf(block.material);
  if (!material) return false;
  uint16_t t = block.temperature;
  uint16_t above850 = ThresholdQuarters(material->transitionTemp850);
  uint16_t above800 = ThresholdQuarters(material->transitionTemp800);
  uint16_t form850 = PhaseChangeComponentIndices[PhaseSlot850];
  uint16_t form800 = PhaseChangeComponentIndices[PhaseSlot800];
  // The index is tested first because 0 stands for a missing form; without that test, blocks of
  // component 0 would pass for it.
  bool is850 = form850 && block.component == form850;
  bool is800 = form800 && block.component == form800;
  if (is850 && t < above850) return true;
  if (is800 && t < above800) return true;
  if (!is850 && t > above850) return true;
  if (!is800 && t > above800) return true;
  return false;
}

// Only registers blocks whose form does not suit their temperature; it converts nothing.
// TempListMutex is held for the whole walk because RegisterTempUnstable requires it. Branches with
// a Temp count of 0 are skipped, so a block is found only in a chunk that already has a registered
// one. Registering it raises that chunk's count alone, as the parents count the chunk already. The
// result is 1 even when nothing was found.
int ScanPhaseChanges(Ship& ship) {
  LockMutex(&TempListMutex);
  MegaChunk* megas = MegaChunkTable(ship);
  for (int mi = 0; megas && mi < LevelEntries; ++mi) {
    SuperChunk* supers = SuperChunkTable(megas[mi]);
    if (!supers || !ActivityCount(megas[mi].counters, ActivityTemp)) continue;
    for (int si = 0; si < LevelEntries; ++si) {
      Chunk* chunks = ChunkTable(supers[si]);
      if (!chunks || !ActivityCount(supers[si].counters, ActivityTemp)) continue;
      for (int ci = 0; ci < LevelEntries; ++ci) {
        Block* blocks = BlockTable(chunks[ci]);
        if (!blocks || !ActivityCount(chunks[ci].counters, ActivityTemp)) continue;
        for (int bi = 0; bi < LevelEntries; ++bi) {
          const Block& block = blocks[bi];
          if (!IsPresent(block) || (block.flags & TempUnStable) || !PhaseDisagrees(block)) continue;
          RegisterTempUnstable(static_cast<uint16_t>(mi), static_cast<uint16_t>(si),
                               static_cast<uint16_t>(ci), static_cast<uint16_t>(bi), ship);
        }
      }
    }
  }
  UnlockMutex(&TempListMutex);
  return 1;
}
