// The airlock, door and connector placers: a family member's look and orientation follow its
// family neighbours, and the neighbouring members are revisited up to three steps away.
#pragma once
#include <cstdint>

#include "ship/block.h"
#include "ship/ship.h"

// Each places the block at (x, y, z) as its neighbours decide and revisits the family
// neighbours at depth + 1; above depth 3 nothing is read or placed. 1 when the block's final
// placement succeeded (or a door member of type 44 was only revisited), else 0.
int PlaceAirlockBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t depth);
int PlaceDoorBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t depth);
int PlaceConnectorBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t depth);
int PlaceConnectorBlockThreeLooks(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                                  uint16_t depth);
