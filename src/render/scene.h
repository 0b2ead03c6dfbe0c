// The per-frame scene builder: culls the current ship against the view frustum, spends the voxel
// budget nearest first at levels of detail, and hands the finished instance list to the upload.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ship/player_record.h"
#include "render/instance_buffer.h"
#include "ship/block.h"

struct Ship;

// One visible block of the current frame.
struct VisibleBlock {
  float distance;              // blocks from the player to the block's cell corner
  GraphicBlock* graphicBlock;  // the block's graphic block (or the placement preview's)
  Block block;
  // The graphic block's detail record when the entry was collected, so that the draw can ask
  // for it without first waiting for the graphic block. Only ever prefetched, never read: the
  // draw itself loads the detail from the graphic block. Null: none, or not known.
  const GraphicDetail* detailHint = nullptr;
};

// The double-buffered instance arrays: 4 floats (x, y, z, scale) and 4 colour bytes per
// instance, one colour byte per float. The back arrays belong to the builder between swaps;
// the front ones to the upload. front* and uploaded change only under RenderListMutex.
struct RenderListRecord {
  uint32_t backLength;  // floats written into the back arrays so far
  float* backPositions;
  uint8_t* backColours;
  uint32_t frontLength;  // floats in the front arrays
  float* frontPositions;
  uint8_t* frontColours;
  uint32_t drawnLength;  // floats sent at the last upload; the frame draws drawnLength / 4
  uint8_t uploaded;      // 1 once the front arrays were uploaded; every swap clears it
  int32_t otherInstances;  // other ships, debris and avatars of the last build
  VisibleBlock* visible;
  uint32_t visibleCount;
  uint32_t visibleCapacity;
};

extern RenderListRecord RenderList;

// Where the scene builder takes the other players to draw as avatars while connected: a copy
// of their bodies, their names and the local player's own entry number. The network client's
// list is installed at start-up; null draws no avatars.
typedef void (*AvatarListSource)(std::vector<PlayerBody>* bodies, std::vector<std::string>* names,
                                 int16_t* ownNumber);
extern AvatarListSource SceneAvatarSource;

// The placement preview's graphic block (its light comes from the graphics start-up) and the
// alpha of the last preview: 200 for the block cursor, 120 for the ghost of the selection.
extern GraphicBlock PreviewGraphicBlock;
extern uint8_t PreviewAlpha;
constexpr uint8_t CursorPreviewAlpha = 200;
constexpr uint8_t GhostPreviewAlpha = 120;

// Six planes {a, b, c, d} in the order right, left, bottom, top, far, near, taken from the
// view-projection matrix each build; not normalised. A point relative to the camera is on a
// plane's positive side when a x + b y + c z + d > 0.
extern float FrustumPlanes[6][4];

// Room of the visible list, and its growth step.
constexpr uint32_t VisibleListStep = 4096;

// The back arrays as the emitters grow and fill them.
inline InstanceBackBuffer BackBufferOf(RenderListRecord* list) {
  return InstanceBackBuffer{&list->backLength, &list->backPositions, &list->backColours};
}

// Start-up: both lengths 0, the four arrays RenderListCapacity zeroed elements each. 1, or 0
// after logging when memory ran out.
int InitRenderList(RenderListRecord* list);
// Frees the render list's arrays and empties the record.
void FreeRenderList(RenderListRecord* list);

// The whole build: frustum, current ship, preview, budget, other ships, debris, translucent
// points, then the swap under RenderListMutex. Called with WorldMutex held (or before any
// worker exists). Returns 1.
int BuildRenderFrame(RenderListRecord* list, Player player);

// The steps of the build.
void CollectVisibleGraphicBlocks(RenderListRecord* list, const Player& player, Ship* ship);
int AddPlacementPreview(const Player& player, Ship* ship, RenderListRecord* list);
// Returns the number of entries drawn at full detail.
uint32_t EmitVisibleBlocksByDetail(RenderListRecord* list, const Player& player, Ship* ship);
// Draws the Visible blocks of `other` as cubes in the grid of `current`.
void EmitOtherShipBlocks(RenderListRecord* list, const Player& player, const Ship& current,
                         Ship* other);

// The voxel budget of one build: total, and the thresholds of the full-detail and
// half-resolution phases. A budget below 0 counts as 0.
struct VoxelBudget {
  uint32_t total;
  uint32_t high;
  uint32_t mid;
};
VoxelBudget ComputeVoxelBudget(int32_t maxVoxels, uint32_t visibleCount, int32_t otherInstances,
                               bool levelOfDetail);

// Frustum tests against FrustumPlanes. Box corners are cell coordinates, the camera point the
// player's position in the same grid. BoxInFrustum: 0 outside, 1 touching. ClassifyBoxInFrustum:
// 0 outside, 2 wholly inside, 1 otherwise. PointInFrustum: 1 kept, 0 culled.
int BoxInFrustum(int16_t x0, int16_t y0, int16_t z0, int16_t x1, int16_t y1, int16_t z1, float cx,
                 float cy, float cz);
int ClassifyBoxInFrustum(int16_t x0, int16_t y0, int16_t z0, int16_t x1, int16_t y1, int16_t z1,
                         float cx, float cy, float cz);
int PointInFrustum(float x, float y, float z, float cx, float cy, float cz);
// Fills FrustumPlanes from a column-major view-projection matrix.
void ExtractFrustumPlanesFrom(const float* matrix);
// Fills FrustumPlanes from the last published view-projection matrix.
void ExtractFrustumPlanes();

// Three-way comparisons (qsort style): negative, 0 on ties, positive.
// Nearest first.
int CompareVisibleBlockDistance(const void* a, const void* b);
// Largest first.
int CompareFloatsDescending(const void* a, const void* b);

// Meshes every present block of a ship (the full cache rebuild, after all meshes were freed).
// Called with WorldMutex held. Returns 1.
int RebuildShipMeshes(Ship* ship, Player player);
