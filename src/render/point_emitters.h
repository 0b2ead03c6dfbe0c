// Per-sub-voxel work of the mesher: the neighbour test, the four point emitters with their
// lighting and tint, the two cell reductions, and a few spare classifiers and point emitters.
#pragma once
#include <cstdint>

#include "render/instance_buffer.h"
#include "render/mesher.h"
#include "ship/block.h"

struct Ship;
struct Component;
struct Material;
struct ComponentVoxel;

// Light weight of a distance in blocks: 1 up to 1, then falling linearly, 0 beyond 16.
inline float LightWeight(float distance) {
  if (distance > 16.0f) return 0.0f;
  if (distance > 1.0f) return 1.0f - distance / 16.0f;
  return 1.0f;
}

// The six face-neighbour cells of a block in the order x + 1, x - 1, y + 1, y - 1, z + 1,
// z - 1; null where the cell holds no block.
enum NeighbourSide : uint8_t {
  NeighbourPlusX = 0,
  NeighbourMinusX = 1,
  NeighbourPlusY = 2,
  NeighbourMinusY = 3,
  NeighbourPlusZ = 4,
  NeighbourMinusZ = 5,
};
struct MeshNeighbours {
  const Block* blocks[6];
  const GraphicBlock* graphics[6];
};

// Looks up the six neighbours of (x, y, z); a cell outside the grid counts as none.
void FindMeshNeighbours(const Ship& ship, int x, int y, int z, MeshNeighbours* out);

// Everything the point emitters read during one build. Filled by PrepareVoxelEmit.
struct VoxelEmitContext {
  const Ship* ship;
  const Component* component;
  const Material* material;
  GraphicBlock* graphic;  // the frame being built; its lists have their full room
  float x;  // block position
  float y;
  float z;
  MeshViewpoint viewer;
  bool flashlight;  // the Flashlight option, read once per build
  bool translucentMaterial;
  uint32_t seed;  // x + 125 y z, wrapping unsigned 32-bit
  int lightCount;
  // For each block axis, sub-voxel s = 0..15 and light: the squared distance along that axis
  // from the light to the sub-voxel, (offset - s / 16)^2. Unused lights hold a distance far
  // out of reach and no colour, so that every point runs the same fixed-width loop.
  alignas(16) float lightAxisSquares[3][16][MaxLightsPerCell];
  alignas(16) float lightColours[3][MaxLightsPerCell];  // red, green, blue per light
  int16_t* landingMap;  // 4,096 entries, by picture slot
};

// Fills the context for a build of graphic (its light list is read here). 0 when the block's
// component or material lies outside the catalogues.
int PrepareVoxelEmit(VoxelEmitContext* context, const Block& block, const Ship* ship, uint16_t x,
                     uint16_t y, uint16_t z, MeshViewpoint viewer, GraphicBlock* graphic,
                     int16_t* landingMap);

// The colour seed of a block position.
inline uint32_t ColourSeed(uint16_t x, uint16_t y, uint16_t z) {
  return static_cast<uint32_t>(x) + 125u * static_cast<uint32_t>(y) * static_cast<uint32_t>(z);
}

// 0 hidden, 1 visible, 2 beside a destroyed sub-voxel of a neighbour block.
enum SubVoxelVisibility : uint8_t {
  SubVoxelHidden = 0,
  SubVoxelVisible = 1,
  SubVoxelBesideDestroyed = 2,
};

// Classifies sub-voxel (sx, sy, sz), picture slot `slot`, of a block of this component from
// its six face neighbours: inside the block through the strides, across the face through the
// neighbour block's sub-voxel class. A translucent sub-voxel whose six in-block neighbours are
// all translucent is hidden.
uint8_t ClassifySubVoxel(const MeshNeighbours& neighbours, uint16_t component, int sx, int sy, int sz,
                         const int16_t strides[3], uint16_t slot, bool translucentMaterial);

// The same with the block's own damage bits: an in-block neighbour whose bit is set gives 2,
// one of kind 0 or 1 exposes; no count of translucent neighbours.
uint8_t ClassifySubVoxelDamaged(const MeshNeighbours& neighbours, uint16_t component, int sx, int sy,
                                int sz, const int16_t strides[3], uint16_t slot,
                                const GraphicBlock* ownGraphic);

// 1 when a face neighbour of the slot inside the picture has kind 0.
int IsSubVoxelExposed(uint16_t component, uint16_t slot, int a, int b, int c);

// Per-channel light factors (0..1) of sub-voxel (sx, sy, sz): the flashlight while it is on,
// then every light entry, each weighted by LightWeight of its distance. The lights are summed
// four side by side in a fixed order, so a point always gets the same light (within the last
// bit of a one-by-one sum).
void ComputeLightFactors(const VoxelEmitContext& context, int sx, int sy, int sz, float factors[3]);

// The four emitters append one point for the sub-voxel (sx, sy, sz) showing picture slot
// `slot` at the end of their list and advance its count. Slots of kind 1 give nothing except
// through the damage emitter. The lists have full room for every slot of the picture.
void EmitLitOpaqueVoxel(const VoxelEmitContext& context, int sx, int sy, int sz, uint16_t slot);
void EmitTranslucentVoxel(const VoxelEmitContext& context, int sx, int sy, int sz, uint16_t slot);
void EmitDamageExposedVoxel(const VoxelEmitContext& context, int sx, int sy, int sz, uint16_t slot);
void EmitPreviewVoxel(const VoxelEmitContext& context, int sx, int sy, int sz, uint16_t slot,
                      uint8_t previewAlpha);

// One visited slot of the walk: classifies it and hands it to the emitter its class and kind
// call for (the preview emitter in preview mode; else damage-exposed for class 2, lit opaque
// for kinds 250-253 and 255 and for 254 of an opaque material, translucent for the rest).
void EmitVisitedSubVoxel(const VoxelEmitContext& context, const MeshNeighbours& neighbours,
                         const SubVoxelOrientation& orientation, uint16_t slot, bool preview,
                         uint8_t previewAlpha);

// Averages the points that landed on the eight sub-voxels of the 2 x 2 x 2 cell at (sx, sy,
// sz) (even coordinates) into one half-resolution point; translucent points count only from
// alpha 151. Marks the point in halfResMap at the cell's base slot.
void BuildHalfResolutionCell(const SubVoxelOrientation& orientation, int sx, int sy, int sz,
                             const int16_t* landingMap, GraphicBlock* graphic, int16_t* halfResMap);
// Averages the half-resolution points of the 4 x 4 x 4 cell at (sx, sy, sz) (multiples of 4)
// into one quarter-resolution point and adds its colour to colourSums.
void BuildQuarterResolutionCell(const SubVoxelOrientation& orientation, int sx, int sy, int sz,
                                const int16_t* halfResMap, GraphicBlock* graphic,
                                uint16_t colourSums[3]);

// Appends the opaque list of a meshed graphic block as instances at its coordinates, scale 1,
// with red raised by bias (at most 255). 0 when it has no mesh or the arrays cannot grow.
int EmitCachedPoints(const GraphicBlock& graphic, const InstanceBackBuffer& list, uint8_t bias);

// Appends the opaque list of the current animation frame of a block, recoloured from the
// picture with the scruffiness tint and a fade by the viewer's distance, unlit. 0 when the
// chosen frame has no mesh or the arrays cannot grow.
int EmitAnimatedBlockPoints(Block block, GraphicBlock* firstFrame, const InstanceBackBuffer& list,
                            float viewerX, float viewerY, float viewerZ, const Ship& ship);
