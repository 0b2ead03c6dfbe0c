// The plating placer.
#include "control/plating_placer.h"

#include <bit>

#include "control/placement_cells.h"

// Picks the facing, spin and component of a plating block from the blocks around its cell, then
// hands it to PlaceToolBlock. Neighbours become side masks, DecidingMask chooses which count, and
// their sides select a row of PlatingTurns. Without a deciding mask the block copies a nearby edge
// piece's orientation, or failing that draws a random look. At most one side per axis is recorded,
// and the table lookup relies on this.
PlatingMasks ReadPlatingMasks(const Ship& ship, int x, int y, int z) {
  PlatingMasks masks{0, 0, 0};
  for (int axis = 0; axis < 3; ++axis) {
    // Only one neighbour per axis is examined: the + side, or the - side when it is empty.
    for (int side = axis * 2; side <= axis * 2 + 1; ++side) {
      const SideStep& s = SideSteps[side];
      Block neighbour{};
      if (!ReadNeighbour(ship, x + s.dx, y + s.dy, z + s.dz, &neighbour)) continue;
      const Component& component = ComponentRecordOf(neighbour.component);
      if (KindIs(component, "plating")) {
        masks.plates |= SideBit(side);
      } else if (KindIs(component, "platingedg")) {
        masks.edges |= SideBit(side);
      } else if (!KindIs(component, "platingcor")) {
        masks.others |= SideBit(side);
      }
      // A corner piece ends the axis too: with one at x+1 and a plate at x-1, the x axis sets no
      // bit.
      break;
    }
  }
  return masks;
}

namespace {

struct PlatingTurn {
  int8_t xSide, ySide, zSide;  // +1, -1 or 0 (none)
  uint8_t facing, spin, step;
};

// Holds all 8 three-axis and 12 two-axis side combinations, so every nonzero deciding mask finds a
// row.
const PlatingTurn PlatingTurns[] = {
    {1, 1, 1, 1, 1, 1},    {1, 1, -1, 2, 3, 1},   {1, 1, 0, 5, 0, 0},   {1, -1, 1, 1, 0, 1},
    {1, -1, -1, 3, 1, 1},  {1, -1, 0, 2, 0, 0},   {1, 0, 1, 3, 2, 0},   {1, 0, -1, 1, 0, 0},
    {-1, 1, 1, 1, 2, 1},   {-1, 1, -1, 2, 2, 1},  {-1, 1, 0, 4, 1, 0},  {-1, -1, 1, 6, 0, 1},
    {-1, -1, -1, 3, 0, 1}, {-1, -1, 0, 2, 2, 0},  {-1, 0, 1, 3, 0, 0},  {-1, 0, -1, 1, 2, 0},
    {0, 1, 1, 3, 3, 0},    {0, 1, -1, 1, 1, 0},   {0, -1, 1, 2, 1, 0},  {0, -1, -1, 1, 3, 0},
};

int8_t SideOnAxis(uint8_t mask, int axis) {
  if (mask & SideBit(axis * 2)) return 1;
  if (mask & SideBit(axis * 2 + 1)) return -1;
  return 0;
}

// The deciding mask, or 0 when no mask decides.
uint8_t DecidingMask(const PlatingMasks& m) {
  // One plate and one other block decide at the second test, but one plate and one edge piece
  // decide nothing.
  if (std::popcount(m.plates) >= 2) return m.plates;
  if (std::popcount(static_cast<uint8_t>(m.plates | m.others)) >= 2) return m.plates | m.others;
  if (std::popcount(m.edges) >= 2) return m.plates | m.edges;
  return 0;
}

// The first edge piece among the 26 cells around, planes x+1, x, x-1, rows y+1, y, y-1,
// cells z+1, z, z-1.
bool FindNearbyEdgePiece(const Ship& ship, int x, int y, int z, Block* edge) {
  // The first match wins, so an edge piece at x+1 is taken before one at x-1.
  for (int dx = 1; dx >= -1; --dx) {
    for (int dy = 1; dy >= -1; --dy) {
      for (int dz = 1; dz >= -1; --dz) {
        if (dx == 0 && dy == 0 && dz == 0) continue;
        Block near{};
        if (!ReadNeighbour(ship, x + dx, y + dy, z + dz, &near)) continue;
        if (KindIs(ComponentRecordOf(near.component), "platingedg")) {
          *edge = near;
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

int PlacePlatingBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship) {
  if (!ship) return 0;
  const uint8_t mask = DecidingMask(ReadPlatingMasks(*ship, x, y, z));
  int index = block.component;
  Block edge{};
  if (mask) {
    const int8_t xs = SideOnAxis(mask, 0), ys = SideOnAxis(mask, 1), zs = SideOnAxis(mask, 2);
    // Plates at x+1 and z-1 give mask 1 + 32 = 33 and sides (1, 0, -1), hence facing 1, spin 0,
    // step 0.
    for (const PlatingTurn& turn : PlatingTurns) {
      if (turn.xSide == xs && turn.ySide == ys && turn.zSide == zs) {
        SetBlockFacing(&block, turn.facing);
        SetBlockSpin(&block, turn.spin);
        index += turn.step;
        break;
      }
    }
  } else if (FindNearbyEdgePiece(*ship, x, y, z, &edge)) {
    SetBlockFacing(&block, BlockFacingOf(edge.flags));
    SetBlockSpin(&block, BlockSpinOf(edge.flags));
  } else {
    dsfmt_t generator;
    SeedPlacementGenerator(&generator, 0);
    const double r1 = dsfmt_genrand_open_open(&generator);
    const double r2 = dsfmt_genrand_open_open(&generator);
    const double r3 = dsfmt_genrand_open_open(&generator);
    // The draws lie strictly between 0 and 1: the component rises by 0 to 7, facing is 1 to 6,
    // spin 0 to 3.
    index += static_cast<int>(r1 * 8);
    SetBlockFacing(&block, static_cast<uint8_t>(r2 * 6 + 1));
    SetBlockSpin(&block, static_cast<uint8_t>(r3 * 4));
  }
  // Tested as an int, before narrowing to 16 bits, since the step or the draw can pass the last
  // component.
  if (index >= ComponentCount) return 0;
  block.component = static_cast<uint16_t>(index);
  return PlaceToolBlock(block, x, y, z, ship);
}
