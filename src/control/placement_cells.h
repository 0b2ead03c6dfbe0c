// What the placement tools share: the six neighbour sides in their visiting order, silent
// neighbour reads that treat cells outside the grid as absent, the component facts of a cell,
// the placement clock and the single placement every tool ends with.
#pragma once
#include <cstdint>
#include <ctime>

#include <dSFMT.h>

#include "ship/block.h"
#include "ship/components.h"
#include "ship/ship.h"

// Sides in the tools' visiting order; the bit is the side's bit in the plating masks.
enum NeighbourSide : uint8_t {
  SidePlusX = 0,
  SideMinusX = 1,
  SidePlusY = 2,
  SideMinusY = 3,
  SidePlusZ = 4,
  SideMinusZ = 5,
};
constexpr int SideCount = 6;
struct SideStep {
  int dx, dy, dz;
};
extern const SideStep SideSteps[SideCount];
inline uint8_t SideBit(int side) { return static_cast<uint8_t>(1u << side); }
inline int AxisOfSide(int side) { return side / 2; }  // 0 x, 1 y, 2 z

// The block at a cell, read silently; false (and *out untouched) for an absent block or a
// cell outside the grid.
bool ReadNeighbour(const Ship& ship, int x, int y, int z, Block* out);

// The catalogue record of a block's component, or an empty record (typeId 0, kind "") for an
// index outside the catalogue, so that a damaged index never selects a placer.
const Component& ComponentRecordOf(uint16_t index);
bool KindIs(const Component& component, const char* kind);

// Whole seconds of the clock the placers seed their generators with; tests replace it.
extern time_t (*PlacementClock)();
// A fresh generator seeded with the placement clock's seconds plus an offset.
void SeedPlacementGenerator(dsfmt_t* state, uint32_t offset);

// The single placement of the tools, through the networked edit. 1 placed, 0 refused (the
// cell lies outside the grid or memory ran out).
int PlaceToolBlock(Block block, int x, int y, int z, Ship* ship);
// As PlaceToolBlock, but a cell that already holds exactly this block (component, material,
// facing and spin) is left alone and counts as placed: re-placing a family member that did
// not change would redo its light and visibility for nothing.
int PlaceToolBlockIfChanged(Block block, int x, int y, int z, Ship* ship);
