// The dispatcher, the orientation rules, random looks and boxes.
#include "control/placement_tools.h"

#include <cmath>
#include <cstdlib>

#include "control/family_placers.h"
#include "control/placement_cells.h"
#include "control/plating_placer.h"
#include "net/block_edits.h"

namespace {

// Truncates toward zero, saturating at the 16-bit limits (NaN gives 0).
int16_t PointCoordinate(float value) {
  // NaN is the one value unequal to itself. It has to leave here, since both range tests are false
  // for it and its conversion to an integer is undefined.
  if (!(value == value)) return 0;
  if (value >= 32767.0f) return INT16_MAX;
  if (value <= -32768.0f) return INT16_MIN;
  // In range by now, so 7.9 gives 7 and -0.5 gives 0.
  return static_cast<int16_t>(value);
}

bool Automatic(const Block& block) { return BlockFacingOf(block.flags) == FaceAuto; }

}  // namespace

// The braces fill placement, xCount, yCount, zCount and lookCount in that order: type 30 is a box
// two cells long in z, type 120 one two cells high in y. A type not listed gets PlacePlain.
PlacementRule PlacementRuleOf(uint16_t typeId) {
  switch (typeId) {
    case 2: return {PlaceAsIs, 0, 0, 0, 0};
    case 20: return {PlaceAirlock, 0, 0, 0, 0};
    case 30: return {PlaceBox, 1, 1, 2, 0};
    case 40: return {PlaceDoor, 0, 0, 0, 0};
    case 70: case 80: case 83: case 94: case 240: case 250: case 270: case 360: case 362:
    case 450: case 550: case 551: case 600: case 601:
      return {PlaceMountedFitting, 0, 0, 0, 0};
    case 120: case 122: case 124: return {PlaceBox, 1, 2, 1, 0};
    case 200: return {PlaceRandomLook, 0, 0, 0, 12};
    case 251: case 261: case 510: case 520: case 530: case 560: case 570: case 580: case 610:
    case 620: case 630:
      return {PlacePlating, 0, 0, 0, 0};
    case 310: return {PlaceConnector, 0, 0, 0, 0};
    case 320: return {PlaceRandomLook, 0, 0, 0, 3};
    case 340: return {PlaceConnectorThreeLooks, 0, 0, 0, 0};
    case 350: return {PlaceBox, 2, 2, 2, 0};
    case 370: return {PlaceRandomLook, 0, 0, 0, 3};
    case 420: return {PlaceRandomLook, 0, 0, 0, 4};
    case 3520: return {PlaceRandomLook, 0, 0, 0, 5};
    default: return {PlacePlain, 0, 0, 0, 0};
  }
}

int PlaceSelectedBlock(Block selection, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                       int16_t anchorX, int16_t anchorY, int16_t anchorZ, float pointX,
                       float pointY, float pointZ) {
  if (!ship) return 0;
  const int16_t px = PointCoordinate(pointX), py = PointCoordinate(pointY), pz = PointCoordinate(pointZ);
  const bool atAnchor = x == anchorX && y == anchorY && z == anchorZ;
  Block block = selection;
  // Read before the next line replaces FaceAuto, since the cases below still need to know whether
  // the facing was left open. FacePlusZ then stands wherever a tool sets no facing of its own.
  const bool automatic = Automatic(block);
  if (automatic) SetBlockFacing(&block, FacePlusZ);
  // Only the clicked cell is tested here; a box tests its other cells itself.
  if (!IsInsideGrid(x, y, z) || IsBlockPresentSilent(x, y, z, *ship)) return 0;
  const Component* component = ComponentOf(block.component);
  if (!component) return 0;  // a selection naming no catalogue record places nothing

  const PlacementRule rule = PlacementRuleOf(component->typeId);
  switch (rule.placement) {
    case PlaceAsIs:
      return PlaceToolBlock(block, x, y, z, ship);
    case PlaceAirlock:
      return PlaceAirlockBlock(block, x, y, z, ship, 0);
    case PlaceDoor:
      return PlaceDoorBlock(block, x, y, z, ship, 0);
    case PlaceConnector:
      return PlaceConnectorBlock(block, x, y, z, ship, 0);
    case PlaceConnectorThreeLooks:
      return PlaceConnectorBlockThreeLooks(block, x, y, z, ship, 0);
    case PlaceBox:
      // The counts are passed as z, y, x, the reverse of their order in the rule.
      return PlaceMultiBlockComponent(block, x, y, z, ship, rule.zCount, rule.yCount, rule.xCount);
    case PlaceRandomLook:
      return PlaceRandomLookBlock(block, x, y, z, ship, rule.lookCount);
    case PlaceMountedFitting:
      // A facing chosen in the selection is kept; only an automatic one goes through the
      // orientation rules.
      if (!automatic) return PlaceToolBlock(block, x, y, z, ship);
      if (atAnchor) return OrientBlockTowardPoint(block, x, y, z, ship, px, py, pz);
      return OrientBlockAgainstNeighbour(block, x, y, z, ship, anchorX, anchorY, anchorZ, px, py, pz);
    case PlacePlating:
      if (!automatic) return PlaceToolBlock(block, x, y, z, ship);
      return PlacePlatingBlock(block, x, y, z, ship);
    case PlacePlain:
      if (!automatic) return PlaceToolBlock(block, x, y, z, ship);
      // When cell and anchor coincide, their difference names no side, so the player's position
      // decides instead.
      if (atAnchor) return OrientBlockTowardPoint(block, x, y, z, ship, px, py, pz);
      return OrientBlockByAnchor(block, x, y, z, ship, anchorX, anchorY, anchorZ);
  }
  return 0;
}

int OrientBlockTowardPoint(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                           int16_t pointX, int16_t pointY, int16_t pointZ) {
  const int dx = std::abs(pointX - x), dy = std::abs(pointY - y), dz = std::abs(pointZ - z);
  // The comparisons are strict, so x wins only when it beats both others, and a tie between y and
  // z goes to y. For a cell at (10, 10, 10) and a point at (14, 11, 8) the distances are 4, 1 and
  // 2, and the block gets FacePlusX.
  if (dx > dy && dx > dz) {
    if (pointX > x) SetBlockFacing(&block, FacePlusX);
    if (pointX < x) SetBlockFacing(&block, FaceMinusX);
  } else if (dz > dy) {
    if (pointZ > z) SetBlockFacing(&block, FaceMinusZ);
    if (pointZ < z) SetBlockFacing(&block, FacePlusZ);
  } else {
    // A point inside the cell also ends up here with all distances 0; neither test holds and the
    // facing passed in stays.
    if (pointY > y) SetBlockFacing(&block, FacePlusY);
    if (pointY < y) SetBlockFacing(&block, FaceMinusY);
  }
  return PlaceToolBlock(block, x, y, z, ship);
}

int OrientBlockByAnchor(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                        int16_t anchorX, int16_t anchorY, int16_t anchorZ) {
  // The first differing axis decides and later ones are ignored. A cell at y 6 with its anchor at
  // y 5 gets FaceMinusY, toward the anchor, whatever x and z are. With no difference the facing
  // passed in stays.
  if (y < anchorY) {
    SetBlockFacing(&block, FacePlusY);
  } else if (y > anchorY) {
    SetBlockFacing(&block, FaceMinusY);
  } else if (x < anchorX) {
    SetBlockFacing(&block, FacePlusX);
  } else if (x > anchorX) {
    SetBlockFacing(&block, FaceMinusX);
  } else if (z < anchorZ) {
    SetBlockFacing(&block, FacePlusZ);
  } else if (z > anchorZ) {
    SetBlockFacing(&block, FaceMinusZ);
  }
  return PlaceToolBlock(block, x, y, z, ship);
}

// The facing a present neighbour on one side gives a mounted fitting, from where the player
// stands relative to the cell.
static uint8_t FittingFacingBySide(int side, int x, int y, int z, int pointX, int pointY, int pointZ) {
  // These differences keep their sign. With a neighbour on SidePlusX and the player 3 blocks below
  // at the same z, dY is -3 and dZ is 0, so the first branch returns 4.
  const int dX = pointX - x, dY = pointY - y, dZ = pointZ - z;
  switch (side) {
    case SidePlusX:
      if (dY < dZ) return pointY < y ? 4 : 1;
      return 2;
    case SideMinusX:
      if (dY < dZ) return pointY < y ? 5 : 1;
      return pointZ < z ? 3 : 2;
    case SidePlusY:
    case SideMinusY:
      if (dZ < dX) return pointZ < z ? 2 : 4;
      return pointX < x ? 5 : 1;
    case SidePlusZ:
      if (dY < dX) return 4;
      return pointX < x ? 5 : 2;
    default:  // SideMinusZ
      if (dY < dX) return pointY < y ? 5 : 4;
      return pointX < x ? 6 : 2;
  }
}

int OrientBlockAgainstNeighbour(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                                int16_t anchorX, int16_t anchorY, int16_t anchorZ,
                                int16_t pointX, int16_t pointY, int16_t pointZ) {
  if (!ship) return 0;
  bool anyNeighbour = false;
  for (int side = 0; side < SideCount; ++side) {
    Block neighbour{};
    const SideStep& s = SideSteps[side];
    if (!ReadNeighbour(*ship, x + s.dx, y + s.dy, z + s.dz, &neighbour)) continue;
    // A neighbour of the same component ends the scan at once and overrides a facing set by an
    // earlier side, so adjoining fittings line up.
    if (neighbour.component == block.component) {
      SetBlockFacing(&block, BlockFacingOf(neighbour.flags));
      return PlaceToolBlock(block, x, y, z, ship);
    }
    anyNeighbour = true;
    // Each further neighbour overwrites this, so without a match the last present side in
    // SideSteps order decides: with neighbours at plus x and minus z, minus z does.
    SetBlockFacing(&block, FittingFacingBySide(side, x, y, z, pointX, pointY, pointZ));
  }
  if (!anyNeighbour) return OrientBlockByAnchor(block, x, y, z, ship, anchorX, anchorY, anchorZ);
  return PlaceToolBlock(block, x, y, z, ship);
}

int PlaceMultiBlockComponent(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                             uint8_t zCount, uint8_t yCount, uint8_t xCount) {
  if (!ship) return 0;
  // A box has one fixed facing; the one in the selection is dropped.
  SetBlockFacing(&block, FaceMinusZ);
  const int cells = xCount * yCount * zCount;
  if (cells == 0) return 1;
  // The whole box is checked before its first block goes in.
  if (block.component + cells - 1 >= ComponentCount) return 0;
  // A refusal in this pass leaves the ship unchanged. The int counters let a box reaching past the
  // grid fail IsInsideGrid instead of wrapping at 16 bits.
  for (int X = x; X < x + xCount; ++X) {
    for (int Y = y; Y < y + yCount; ++Y) {
      for (int Z = z; Z < z + zCount; ++Z) {
        if (!IsInsideGrid(X, Y, Z) || IsBlockPresentSilent(X, Y, Z, *ship)) return 0;
      }
    }
  }
  int placed = 0;
  for (int X = x; X < x + xCount; ++X) {
    // Catalogue entries run along z first, then from the top y down, then along x. A box of 1 x 2
    // x 1 at y 4 therefore puts its first entry at y 5 and its second at y 4.
    for (int Y = y + yCount - 1; Y >= y; --Y) {
      for (int Z = z; Z < z + zCount; ++Z) {
        Block part = block;
        part.component = static_cast<uint16_t>(block.component + placed);
        if (!PlaceToolBlock(part, X, Y, Z, ship)) {
          // Take back what went in, so no partial box is left.
          for (int n = 0; n < placed; ++n) {
            // Turns the running number back into its cell, so these formulas must match the loop
            // order above. In a 2 x 2 x 2 box, n = 5 gives x + 1, y + 1, z + 1, the sixth cell the
            // loops visit.
            int bx = x + n / (yCount * zCount);
            int by = y + yCount - 1 - n / zCount % yCount;
            int bz = z + n % zCount;
            RemoveBlockNetworked(static_cast<uint16_t>(bx), static_cast<uint16_t>(by),
                                 static_cast<uint16_t>(bz), *ship);
          }
          return 0;
        }
        ++placed;
      }
    }
  }
  return 1;
}

int OrientBlockByNeighbours(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t mode) {
  if (!ship) return 0;
  static const uint8_t doorSides[SideCount] = {6, 4, 5, 2, 3, 1};
  static const uint8_t connectorSides[SideCount] = {4, 6, 2, 5, 1, 3};
  int counted = 0;
  for (int side = 0; side < SideCount; ++side) {
    Block neighbour{};
    const SideStep& s = SideSteps[side];
    if (!ReadNeighbour(*ship, x + s.dx, y + s.dy, z + s.dz, &neighbour)) continue;
    if (ComponentRecordOf(neighbour.component).typeId == 330) continue;
    ++counted;
    // Both tables are indexed by side in SideSteps order. A mode other than 0 or 1 leaves the
    // facing as passed in.
    if (mode == 1) SetBlockFacing(&block, doorSides[side]);
    if (mode == 0) SetBlockFacing(&block, connectorSides[side]);
  }
  // With no counted neighbour the block is still placed, keeping the facing it came with.
  if (counted > 1) return 0;
  return PlaceToolBlock(block, x, y, z, ship);
}

int PlaceRandomLookBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t lookCount) {
  dsfmt_t generator;
  SeedPlacementGenerator(&generator, 0);
  // The draws lie strictly between 0 and 1, so truncation keeps each result in range: with 12
  // looks, 0.5 gives offset 6 and 0.99 gives 11. In the same way the facing falls in 1 to 6 and
  // the spin in 0 to 3.
  const double r1 = dsfmt_genrand_open_open(&generator);
  const double r2 = dsfmt_genrand_open_open(&generator);
  const double r3 = dsfmt_genrand_open_open(&generator);
  const int index = block.component + static_cast<int>(r1 * lookCount);
  // A base entry near the end of the catalogue can be pushed past it by the offset; nothing is
  // placed then.
  if (index >= ComponentCount) return 0;
  block.component = static_cast<uint16_t>(index);
  SetBlockFacing(&block, static_cast<uint8_t>(r2 * 6 + 1));
  SetBlockSpin(&block, static_cast<uint8_t>(r3 * 4));
  return PlaceToolBlock(block, x, y, z, ship);
}
