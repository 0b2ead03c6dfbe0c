// Heat flow and phase change: the three phase-change components, per-chunk heat tables, the
// heat-flow formulas between blocks, adding heat to a block and converting its phase.
#pragma once
#include <cstdint>

#include "ship/block.h"

struct Ship;

// Slots of PhaseChangeComponentIndices, by component typeId.
enum PhaseChangeSlot : uint8_t {
  PhaseSlot800 = 0,
  PhaseSlot900 = 1,
  PhaseSlot850 = 2,
};
// Component indices of the typeId 800, 900 and 850 forms; 0 means not found.
extern uint16_t PhaseChangeComponentIndices[3];

// One cell's heat scratch entry in a chunk's heat table (1,000 entries, owned by the chunk).
struct HeatEntry {
  uint8_t heatFlags;  // bit 0: active in the heat flow
  uint8_t reserved1;
  uint16_t heatTemperature;  // copy of the block's temperature
  uint16_t reserved4;
};
static_assert(sizeof(HeatEntry) == 6, "a heat entry is 6 bytes");
constexpr uint8_t HeatActive = 0x01;

// Looks the three phase-change components up in the whole catalogue (a later match replaces
// an earlier one). True only when all three were found.
bool FindPhaseChangeComponents();

// A new zeroed heat table (malloc'd) filled from a chunk's block table: for each present block
// bit 0 := its TempUnStable bit and the temperature copied. Null after logging on failure.
HeatEntry* BuildBlockHeatArray(const Block* blocks);
void FreeBlockHeatArray(HeatEntry* table);

// Registers a present cell for temperature updates (bit and counters together) and marks it
// active in its chunk's heat table.
void MarkBlockHeatActive(uint16_t x, uint16_t y, uint16_t z, Ship& ship);

// Heat flowing from source into the cell (x, y, z), 0 when none; on a flow the two references
// point at the cell's block and heat entry (both null otherwise).
float ComputeHeatFlowToBlock(uint16_t x, uint16_t y, uint16_t z, Ship& ship, Block** block,
                             HeatEntry** entry, uint16_t limit, const Block& source);
float ComputeHeatFlow(const Block& hotter, const Block& cooler);
float ComputeHeatFlowFromTemperature(const Block& block, uint16_t temperature);
// Heat in degrees of the block's material as quarter degrees; 0 for a material without heat
// capacity (or outside the catalogue).
uint16_t TemperatureToHeatUnits(const Block& block, float heat);

// Adds heat (degrees, negative cools) to a present block, saturating at 0 and 65,535 quarter
// degrees, and registers it and its face neighbours. 0 outside the grid, 1-3 missing level,
// 4 empty cell, 5 done.
uint8_t AddHeatToBlock(uint16_t x, uint16_t y, uint16_t z, Ship& ship, float heat);

// How the phase conversions change a cell's component. The local edit by default; start-up
// installs the networked edit, which also tells a connected server.
typedef int (*ComponentChangeFunction)(uint16_t component, uint16_t x, uint16_t y, uint16_t z,
                                       Ship& ship);
extern ComponentChangeFunction HeatComponentChange;

// Changes a cell's component to a phase-change form. The caller holds WorldMutex. 1 changed,
// 0 refused (no such form in the catalogue, or no block there).
int ConvertBlockToType800(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex, Ship& ship);
int ConvertBlockToType850(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex, Ship& ship);
int ConvertBlockToType900(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex, Ship& ship);

// Whether a block's phase disagrees with its temperature and its material's transitions.
bool PhaseDisagrees(const Block& block);
// Tests every present block of the chunks with registered blocks and registers each one whose
// phase disagrees with its temperature. Returns 1.
int ScanPhaseChanges(Ship& ship);
