// The plating placer: a plate takes its orientation from the plates, edge pieces and other
// blocks beside it, the three-way piece at a three-axis contact, else a random look.
#pragma once
#include <cstdint>

#include "ship/block.h"
#include "ship/ship.h"

// The side masks the placer builds, one bit per side (x+1 1, x-1 2, y+1 4, y-1 8, z+1 16,
// z-1 32): plates, edge pieces and other blocks; corner pieces count nowhere.
struct PlatingMasks {
  uint8_t plates;
  uint8_t edges;
  uint8_t others;
};
PlatingMasks ReadPlatingMasks(const Ship& ship, int x, int y, int z);

// Orients (and perhaps switches) the plate at (x, y, z) and places it; the result of the
// placement (1 placed, 0 refused).
int PlacePlatingBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship);
