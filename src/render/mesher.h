// Graphic-block meshes: a block's component picture turned to its orientation, lit, tinted and
// cached in its GraphicBlock as point lists at full, half and quarter detail, with animation frames.
#pragma once
#include <cstdint>

#include "render/instance_buffer.h"
#include "ship/block.h"

struct Ship;

// One point of a point list, 6 bytes. Bytes 0-2 hold the sub-voxel coordinate per block axis
// in their low 5 bits (a signed 5-bit value, 0..15 used); byte 3 means nothing. index is the
// picture slot the point shows (half resolution: the cell's base slot; quarter resolution: 8
// times it). The mesh-cache side file stores opaque points in exactly this layout.
struct MeshPoint {
  uint8_t x;
  uint8_t y;
  uint8_t z;
  uint8_t unused;
  int16_t index;
};
static_assert(sizeof(MeshPoint) == 6, "a mesh point is 6 bytes");

constexpr int MeshPointCoordinateMask = 0x1F;
// A coordinate byte read as the signed 5-bit value of its low bits.
inline int MeshPointCoordinate(uint8_t byte) {
  int value = byte & MeshPointCoordinateMask;
  return value >= 16 ? value - 32 : value;
}

// Room of each list while a mesh is built; after the build each array is shrunk to its count
// plus one point (a preview keeps the full room of its two empty reduced lists).
constexpr int FullPointRoom = 4096;   // opaque and translucent lists: every picture slot
constexpr int HalfResPointRoom = 512;  // 8 x 8 x 8 cells of 2 x 2 x 2 sub-voxels
constexpr int QuarterResPointRoom = 64;  // 4 x 4 x 4 cells of 4 x 4 x 4 sub-voxels
constexpr int ColourBytesPerPoint = 4;   // red, green, blue, alpha

// The longest animation chain the mesher builds; a longer chain holds on its last built frame.
constexpr int MaxAnimationChainFrames = 64;

// Where the flashlight shines from: the player's position in the ship's grid, in blocks
// (the player's relX, relY, relZ).
struct MeshViewpoint {
  float relX;
  float relY;
  float relZ;
};

// --- Orientation ---------------------------------------------------------------------------
// A block's facing (1..6) and spin (0..3) turn the picture: slot i = A * 256 + B * 16 + C
// lands on sub-voxel (sx, sy, sz) of the block. This is the exact inverse of MapSubVoxelIndex.
struct SubVoxelOrientation {
  uint8_t source[3];  // per block axis: the picture coordinate it reads (0 A, 1 B, 2 C)
  uint8_t flipped[3]; // 1 when the axis runs 15 - coordinate
  int16_t strides[3]; // change of the slot index when sx, sy or sz grows by 1
};

// The orientation of a facing and spin; 0 for a facing outside 1..6 (then *out is untouched).
int GetSubVoxelOrientation(uint8_t facing, uint8_t spin, SubVoxelOrientation* out);

// The sub-voxel that picture slot (0..4095) lands on.
inline void SlotToSubVoxel(const SubVoxelOrientation& orientation, int slot, int* sx, int* sy,
                           int* sz) {
  const int picture[3] = {slot >> 8, (slot >> 4) & 15, slot & 15};
  int* out[3] = {sx, sy, sz};
  for (int axis = 0; axis < 3; ++axis) {
    int value = picture[orientation.source[axis]];
    *out[axis] = orientation.flipped[axis] ? 15 - value : value;
  }
}

// The picture slot that fills sub-voxel (sx, sy, sz); the same as MapSubVoxelIndex.
inline int SubVoxelToSlot(const SubVoxelOrientation& orientation, int sx, int sy, int sz) {
  const int blockAxes[3] = {sx, sy, sz};
  int picture[3] = {0, 0, 0};
  for (int axis = 0; axis < 3; ++axis) {
    int value = blockAxes[axis];
    picture[orientation.source[axis]] = orientation.flipped[axis] ? 15 - value : value;
  }
  return picture[0] * 256 + picture[1] * 16 + picture[2];
}

// --- Building ------------------------------------------------------------------------------
// Builds the mesh of the block at (x, y, z) into graphicBlock: its four point lists, its
// averageColour and, for an animated component, the ring of further frames. firstFrame is
// null for a block's own record. The material and component come from the catalogues, the
// neighbours and scruffiness from the ship, the flashlight origin from viewer.
// Returns 1; 0 without touching anything when x, y or z is 0; 0 after logging when memory ran
// out (then graphicBlock has no mesh, or an animation frame could not be added and the last
// built frame holds). Call it with WorldMutex held.
int16_t BuildGraphicBlockMesh(Block block, Ship* ship, uint16_t x, uint16_t y, uint16_t z,
                              MeshViewpoint viewer, GraphicBlock* graphicBlock,
                              GraphicBlock* firstFrame);

// The placement preview: like BuildGraphicBlockMesh, but every visible sub-voxel goes to the
// translucent list, unlit, with its alpha capped at previewAlpha (200 for the block cursor,
// 120 for the ghost of the selection); no reduced levels are built and opaqueCount stays 0.
int16_t BuildPreviewMesh(Block block, Ship* ship, uint16_t x, uint16_t y, uint16_t z,
                         MeshViewpoint viewer, GraphicBlock* graphicBlock, uint8_t previewAlpha);

// --- Animation frames ----------------------------------------------------------------------
// Frame selection: the frame of the chain starting at first that this draw shows, advancing
// the countdowns (each call is one draw). A frame without a mesh ends the walk: null, nothing
// is drawn. A frame whose nextFrame is missing holds.
GraphicBlock* SelectAnimationFrame(GraphicBlock* first);

// Reloads the countdown of every frame from `frame` to the end-marked frame from its duration
// (bit 7 of each countdown kept) and returns the end-marked frame; null when the chain ends
// without one.
GraphicBlock* ResetAnimationChain(GraphicBlock* frame);

// The low 7 bits of frameDuration read as a signed 7-bit number.
inline int FrameDurationValue(uint8_t duration) {
  int value = duration & 0x7F;
  return value >= 64 ? value - 128 : value;
}

// --- Avatar --------------------------------------------------------------------------------
// Appends the block's whole component as instances at (x, y, z) for another player's
// avatar: placed by the facing only (facing 1 (A, C, B), 2 (A, B, C), 3 (A, C, 15 - B),
// 4 (B, C, A), 5 (A, 15 - B, C), 6 (15 - B, C, A)), scale 1, the picture's own colours, no
// light. A facing outside 1..6 appends nothing. 1 on success, 0 when the arrays cannot grow.
int EmitGraphicBlockPoints(Block block, float x, float y, float z, const InstanceBackBuffer& list);
