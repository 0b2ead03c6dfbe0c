// Sub-voxel shapes: every cell is 16 x 16 x 16 sub-voxels of its component's picture, turned
// by the block's facing and spin; mapping, classification and the point-in-solid test.
#pragma once
#include <cstdint>

#include "ship/block.h"

struct Ship;

constexpr int SubVoxelsPerAxis = 16;

// Sub-voxel classes for drawing.
enum SubVoxelClass : uint8_t {
  SubVoxelSolid = 0,
  SubVoxelSeeThrough = 1,
  SubVoxelDestroyed = 2,
};

// The picture index (i * 256 + j * 16 + k) that fills sub-voxel (sx, sy, sz), 0..15 each, of
// a block with this facing (1..6) and spin (two bits); -1 for any other facing.
int16_t MapSubVoxelIndex(int16_t sx, int16_t sy, int16_t sz, uint8_t facing, uint8_t spin);

// Solid, see-through or destroyed, for drawing. Kind 250 and below is see-through; 254 is
// see-through unless the material is opaque. A facing outside 1..6 has no solid sub-voxel.
uint8_t GetSubVoxelClass(const Block* block, const GraphicBlock* graphic, int16_t sx, int16_t sy,
                         int16_t sz);

// Whether the grid point (in blocks) lies in a non-empty, undestroyed sub-voxel. Any
// coordinate below 0 or of 10,000 or more is outside: IsPointSolid warns "Block get attempt
// outside bounds", IsPointSolidSilent (collision, cursor) says nothing. Translucent counts.
bool IsPointSolid(float x, float y, float z, const Ship& ship);
bool IsPointSolidSilent(float x, float y, float z, const Ship& ship);

// The sub-voxel test of one present cell at sub-voxel (sx, sy, sz) in 0..15.
bool IsCellSubVoxelSolid(const Block& block, const GraphicBlock* graphic, int sx, int sy, int sz);

// Offsets outside 0..15 carry into the neighbouring cells. Codes: 0 outside the grid (with a
// warning) or empty/destroyed, 1-4 as BlockLookupResult for a missing level or empty cell,
// 5 solid.
uint8_t IsSubVoxelSolid(uint16_t x, uint16_t y, uint16_t z, int16_t sx, int16_t sy, int16_t sz,
                        const Ship& ship);

// Refills destroyed sub-voxels next to intact material with a chance per sub-voxel.
// 1 when a pass ran, 2 when the facing is invalid or nothing was destroyed.
uint8_t RegrowDamagedSubVoxels(Block block, GraphicBlock* graphic, int16_t chance);
