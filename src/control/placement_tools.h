// The block placement tools: the dispatcher that turns one click into placements, the
// automatic orientation rules, random looks, mounted fittings and multi-block boxes.
#pragma once
#include <cstdint>

#include "ship/block.h"
#include "ship/ship.h"

// Places the selection at the placement cell (x, y, z). The anchor is the cell the cursor
// points at, the point the player's position in the ship in blocks. 1 placed, 0 not (the cell
// is occupied or outside the grid, the component is unknown, or the tool refused).
int PlaceSelectedBlock(Block selection, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                       int16_t anchorX, int16_t anchorY, int16_t anchorZ, float pointX,
                       float pointY, float pointZ);

// Faces the block along the axis on which the point lies farthest from the cell.
int OrientBlockTowardPoint(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                           int16_t pointX, int16_t pointY, int16_t pointZ);
// Faces the block by the first axis (y, x, z) on which the cell and the anchor differ.
int OrientBlockByAnchor(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                        int16_t anchorX, int16_t anchorY, int16_t anchorZ);
// Mounted fittings: copy the facing of a neighbour of the same component, else face by the
// side of the present neighbours, else by the anchor.
int OrientBlockAgainstNeighbour(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                                int16_t anchorX, int16_t anchorY, int16_t anchorZ,
                                int16_t pointX, int16_t pointY, int16_t pointZ);
// A component of xCount x yCount x zCount blocks stored as consecutive catalogue entries.
// Every cell is checked first: 1 when the whole box was placed (or a count is 0), 0 when a
// cell is occupied or outside the grid, or a placement failed (the box is then taken back).
int PlaceMultiBlockComponent(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                             uint8_t zCount, uint8_t yCount, uint8_t xCount);
// Faces the block by its single neighbour (mode 1 door sides, mode 0 connector sides); 0 and
// nothing placed with more than one neighbour. Ladders (type 330) do not count.
int OrientBlockByNeighbours(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t mode);
// One of lookCount consecutive looks, with a random facing and spin; the same within one
// second of the placement clock.
int PlaceRandomLookBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t lookCount);

// The placement class of a component type.
enum PlacementClass : uint8_t {
  PlaceAsIs,
  PlacePlain,
  PlaceAirlock,
  PlaceDoor,
  PlaceConnector,
  PlaceConnectorThreeLooks,
  PlaceBox,
  PlaceMountedFitting,
  PlaceRandomLook,
  PlacePlating,
};
struct PlacementRule {
  PlacementClass placement;
  uint8_t xCount, yCount, zCount;  // boxes
  uint8_t lookCount;               // random looks
};
PlacementRule PlacementRuleOf(uint16_t typeId);
