// Graphic-block meshes: the orientation table, the walk over a component's visible voxels, the
// reduced levels of detail, the average colour and the ring of animation frames.
#include "render/mesher.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/log.h"
#include "render/point_emitters.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"

namespace {

// Picture coordinates read by each block axis: A, B, C, or 15 minus them.
enum : uint8_t { A = 0, B = 1, C = 2, RA = 3, RB = 4, RC = 5 };

// (sx, sy, sz) of picture slot (A, B, C) for every facing 1..6 and spin 0..3.
constexpr uint8_t OrientationTable[6][4][3] = {
    {{A, C, B}, {RC, A, B}, {RA, RC, B}, {C, RA, B}},
    {{A, B, RC}, {C, B, A}, {RA, B, C}, {RC, B, RA}},
    {{RA, C, RB}, {RC, RA, RB}, {A, RC, RB}, {C, A, RB}},
    {{B, C, RA}, {B, A, C}, {B, RC, A}, {B, RA, RC}},
    {{A, RB, C}, {RC, RB, A}, {RA, RB, RC}, {C, RB, RA}},
    {{RB, C, A}, {RB, RA, C}, {RB, RC, RA}, {RB, A, RC}},
};
constexpr int16_t PictureWeights[3] = {256, 16, 1};

constexpr uint8_t CountdownBits = 0x7F;
constexpr uint8_t HoldCountdown = 127;
constexpr int ResetWalkLimit = 4096;  // longer than any chain; a corrupt ring still ends

std::atomic<bool> BrokenChainReported{false};

void SetLow7(uint8_t* field, uint8_t value) {
  *field = static_cast<uint8_t>((*field & LastFrameBit) | (value & CountdownBits));
}

// A frame that holds is drawn every time and never moves on.
void HoldFrame(GraphicBlock* frame) {
  GraphicDetail* detail = GraphicDetailSilent(frame);  // made with the frame's lists
  if (!detail) return;
  SetLow7(&detail->frameDuration, 0);
  SetLow7(&detail->frameCountdown, HoldCountdown);
  detail->nextFrame = nullptr;
}

void FreeLists(GraphicBlock* graphic) {
  GraphicDetail* d = GraphicDetailSilent(graphic);
  if (!d) return;
  free(d->opaquePoints);
  free(d->opaqueColours);
  free(d->translucentPoints);
  free(d->translucentColours);
  free(d->halfResPoints);
  free(d->halfResColours);
  free(d->quarterResPoints);
  free(d->quarterResColours);
  d->opaquePoints = d->translucentPoints = nullptr;
  d->halfResPoints = d->quarterResPoints = nullptr;
  d->opaqueColours = d->translucentColours = nullptr;
  d->halfResColours = d->quarterResColours = nullptr;
  d->opaqueCount = d->translucentCount = 0;
  d->halfResCount = d->quarterResCount = 0;
}

// All eight arrays at full room, counts 0; on failure none of them and 0.
int AllocateLists(GraphicBlock* graphic) {
  GraphicDetail* d = EnsureGraphicDetail(graphic);
  if (!d) return 0;
  const int rooms[4] = {FullPointRoom, FullPointRoom, HalfResPointRoom, QuarterResPointRoom};
  MeshPoint** points[4] = {&d->opaquePoints, &d->translucentPoints, &d->halfResPoints,
                           &d->quarterResPoints};
  uint8_t** colours[4] = {&d->opaqueColours, &d->translucentColours, &d->halfResColours,
                          &d->quarterResColours};
  bool complete = true;
  for (int list = 0; list < 4; ++list) {
    *points[list] = static_cast<MeshPoint*>(malloc(rooms[list] * sizeof(MeshPoint)));
    *colours[list] = static_cast<uint8_t*>(malloc(rooms[list] * ColourBytesPerPoint));
    complete = complete && *points[list] && *colours[list];
  }
  d->opaqueCount = d->translucentCount = 0;
  d->halfResCount = d->quarterResCount = 0;
  if (complete) return 1;
  FreeLists(graphic);
  return 0;
}

// Shrinks a list to its count plus one point; a failed shrink keeps the larger array.
void ShrinkList(MeshPoint** points, uint8_t** colours, int16_t count) {
  size_t room = static_cast<size_t>(count > 0 ? count : 0) + 1;
  if (void* smaller = realloc(*points, room * sizeof(MeshPoint))) *points = static_cast<MeshPoint*>(smaller);
  if (void* smaller = realloc(*colours, room * ColourBytesPerPoint)) *colours = static_cast<uint8_t*>(smaller);
}

// Releases an old mesh and its further frames; the one-cube colour stays.
void ReleaseOldMesh(GraphicBlock* graphic) {
  if (!HasMesh(*graphic)) return;
  uint8_t averageColour[3];
  memcpy(averageColour, GraphicDetailOf(graphic)->averageColour, sizeof averageColour);
  FreeGraphicBlockMesh(graphic);
  if (GraphicDetail* detail = EnsureGraphicDetail(graphic))
    memcpy(detail->averageColour, averageColour, sizeof averageColour);
}

// Every visited slot of the visible-voxel list in increasing slot order. A skipped run is
// jumped by the length its first slot holds (stored minus 1, so 0 still advances one slot);
// the walk never leaves the picture.
template <typename Visit>
void WalkVisibleVoxels(const ComponentGraphic& list, Visit visit) {
  int slot = 0;
  while (slot < ComponentGraphicSlots) {
    const ComponentVoxel& voxel = list.voxels[slot];
    if (voxel.kind == 0) {
      slot += VoxelRunLength(voxel) + 1;
      continue;
    }
    visit(slot, voxel);
    ++slot;
  }
}

struct FrameBuild {
  Block block;
  Ship* ship;
  uint16_t x, y, z;
  MeshViewpoint viewer;
  const MeshNeighbours* neighbours;
  bool preview;
  uint8_t previewAlpha;
};

void EmitVisibleVoxels(const FrameBuild& build, const VoxelEmitContext& context,
                       const SubVoxelOrientation& orientation) {
  WalkVisibleVoxels(*context.component->visibleVoxels, [&](int slot, const ComponentVoxel&) {
    EmitVisitedSubVoxel(context, *build.neighbours, orientation, static_cast<uint16_t>(slot),
                        build.preview, build.previewAlpha);
  });
}

// The half- and quarter-resolution lists and, when the latter has points, averageColour.
void BuildReducedLevels(const FrameBuild& build, GraphicBlock* graphic,
                        const SubVoxelOrientation& orientation, const int16_t* landingMap) {
  int16_t halfResMap[ComponentGraphicSlots] = {};
  for (int sx = 0; sx < 16; sx += 2)
    for (int sy = 0; sy < 16; sy += 2)
      for (int sz = 0; sz < 16; sz += 2)
        BuildHalfResolutionCell(orientation, sx, sy, sz, landingMap, graphic, halfResMap);
  uint16_t sums[3] = {0, 0, 0};
  for (int sx = 0; sx < 16; sx += 4)
    for (int sy = 0; sy < 16; sy += 4)
      for (int sz = 0; sz < 16; sz += 4)
        BuildQuarterResolutionCell(orientation, sx, sy, sz, halfResMap, graphic, sums);
  if (GraphicDetailOf(graphic)->quarterResCount <= 0) return;
  uint32_t product = static_cast<uint32_t>(build.x) * build.y * build.z;
  float factor = 1.0f - 2.0f * build.ship->ComScruffiness * HashToUnitFloat(product);
  if (factor < 0.0f) factor = 0.0f;
  for (int channel = 0; channel < 3; ++channel) {
    float value = static_cast<float>(sums[channel] / GraphicDetailOf(graphic)->quarterResCount) * factor;
    GraphicDetailSilent(graphic)->averageColour[channel] = value >= 255.0f ? 255 : static_cast<uint8_t>(value);
  }
}

// Steps 2 to 12 of a build for one frame: the lists of graphic from the block's component.
int BuildFrameLists(const FrameBuild& build, GraphicBlock* graphic) {
  graphic->flags = static_cast<uint8_t>(graphic->flags & ~GraphicMeshDirty);
  ReleaseOldMesh(graphic);
  if (!AllocateLists(graphic)) return LogError("Could not allocate the point lists of a block.");

  int16_t landingMap[ComponentGraphicSlots] = {};
  VoxelEmitContext context;
  bool catalogued = PrepareVoxelEmit(&context, build.block, build.ship, build.x, build.y, build.z,
                                     build.viewer, graphic, landingMap);
  SubVoxelOrientation orientation;
  bool oriented = GetSubVoxelOrientation(BlockFacingOf(build.block.flags),
                                         BlockSpinOf(build.block.flags), &orientation);
  bool drawn = catalogued && oriented && BlockStateOf(build.block.flags) == Intact &&
               context.component->graphic && context.component->visibleVoxels;
  if (drawn) EmitVisibleVoxels(build, context, orientation);
  GraphicDetail* d = GraphicDetailSilent(graphic);  // made by AllocateLists
  ShrinkList(&d->opaquePoints, &d->opaqueColours, d->opaqueCount);
  ShrinkList(&d->translucentPoints, &d->translucentColours, d->translucentCount);
  if (!build.preview) {
    if (drawn) BuildReducedLevels(build, graphic, orientation, landingMap);
    ShrinkList(&d->halfResPoints, &d->halfResColours, d->halfResCount);
    ShrinkList(&d->quarterResPoints, &d->quarterResColours, d->quarterResCount);
  }
  return 1;
}

// Fields a further frame shares with the frame before it (the first frame owns the lists).
void CopySharedFrameFields(const GraphicBlock& from, GraphicBlock* to) {
  to->lightCount = from.lightCount;
  to->flags = static_cast<uint8_t>((to->flags & ~GraphicVisibilityMask) |
                                   (from.flags & GraphicVisibilityMask));
  to->lights = from.lights;
  to->lightRecordId = from.lightRecordId;
  if (GraphicDetail* detail = EnsureGraphicDetail(to)) {
    detail->cacheRecordId = GraphicDetailOf(from)->cacheRecordId;
    detail->damageBits = GraphicDetailOf(from)->damageBits;
  }
  to->x = from.x;
  to->y = from.y;
  to->z = from.z;
}

// A catalogue record that an animation link may lead to.
bool IsFrameComponent(int index) { return index >= 1 && index < ComponentCount; }

void ReportBrokenChain() {
  if (!BrokenChainReported.exchange(true))
    LogWarning("An animation chain leaves the components catalogue or never closes; it holds.");
}

int16_t BuildMesh(FrameBuild build, GraphicBlock* graphicBlock, GraphicBlock* firstFrame) {
  if (build.x == 0 || build.y == 0 || build.z == 0) return 0;
  if (!graphicBlock || !build.ship) return 0;
  MeshNeighbours neighbours;
  FindMeshNeighbours(*build.ship, build.x, build.y, build.z, &neighbours);
  build.neighbours = &neighbours;
  if (!BuildFrameLists(build, graphicBlock)) return 0;

  // Further frames are always built in normal mode.
  build.preview = false;
  GraphicBlock* head = firstFrame ? firstFrame : graphicBlock;
  GraphicBlock* frame = graphicBlock;
  for (int frames = 1;; ++frames) {
    const Component* component = ComponentOf(build.block.component);
    const int link = component ? component->nextFrameLink : 0;
    const uint8_t duration = component ? component->frameDuration : 0;
    if (link > 0) {
      const int nextComponent = build.block.component + link;
      if (!IsFrameComponent(nextComponent) || frames >= MaxAnimationChainFrames) {
        ReportBrokenChain();
        HoldFrame(frame);
        return 1;
      }
      GraphicBlock* next = static_cast<GraphicBlock*>(calloc(1, sizeof(GraphicBlock)));
      if (!next) {
        HoldFrame(frame);
        return LogError("Could not allocate animation cache.");
      }
      SetLow7(&GraphicDetailSilent(frame)->frameCountdown, duration);
      SetLow7(&GraphicDetailSilent(frame)->frameDuration, duration);
      CopySharedFrameFields(*frame, next);
      GraphicDetailSilent(frame)->nextFrame = next;
      build.block.component = static_cast<uint16_t>(nextComponent);
      if (!BuildFrameLists(build, next)) {
        FreeGraphicDetail(next, false);  // the bitmap is the head's
        free(next);
        HoldFrame(frame);
        return 0;
      }
      frame = next;
      continue;
    }
    if (link < 0 && frame != head) {
      SetLow7(&GraphicDetailSilent(frame)->frameCountdown, duration);
      GraphicDetailSilent(frame)->frameDuration = static_cast<uint8_t>(duration | LastFrameBit);
      GraphicDetailSilent(frame)->nextFrame = head;
      return 1;
    }
    // A still component, or a last-frame component placed on its own: the frame holds.
    HoldFrame(frame);
    return 1;
  }
}

// Facing-only placement of the avatar's picture: (sx, sy, sz) from (A, B, C).
void AvatarPlacement(uint8_t facing, int a, int b, int c, int out[3]) {
  switch (facing) {
    case 1: out[0] = a; out[1] = c; out[2] = b; break;
    case 2: out[0] = a; out[1] = b; out[2] = c; break;
    case 3: out[0] = a; out[1] = c; out[2] = 15 - b; break;
    case 4: out[0] = b; out[1] = c; out[2] = a; break;
    case 5: out[0] = a; out[1] = 15 - b; out[2] = c; break;
    default: out[0] = 15 - b; out[1] = c; out[2] = a; break;
  }
}

}  // namespace

int GetSubVoxelOrientation(uint8_t facing, uint8_t spin, SubVoxelOrientation* out) {
  if (facing < 1 || facing > 6) return 0;
  const uint8_t* axes = OrientationTable[facing - 1][spin & 3];
  for (int axis = 0; axis < 3; ++axis) {
    out->source[axis] = static_cast<uint8_t>(axes[axis] % 3);
    out->flipped[axis] = axes[axis] >= RA ? 1 : 0;
    int16_t weight = PictureWeights[out->source[axis]];
    out->strides[axis] = out->flipped[axis] ? static_cast<int16_t>(-weight) : weight;
  }
  return 1;
}

int16_t BuildGraphicBlockMesh(Block block, Ship* ship, uint16_t x, uint16_t y, uint16_t z,
                              MeshViewpoint viewer, GraphicBlock* graphicBlock,
                              GraphicBlock* firstFrame) {
  FrameBuild build{block, ship, x, y, z, viewer, nullptr, false, 0};
  return BuildMesh(build, graphicBlock, firstFrame);
}

int16_t BuildPreviewMesh(Block block, Ship* ship, uint16_t x, uint16_t y, uint16_t z,
                         MeshViewpoint viewer, GraphicBlock* graphicBlock, uint8_t previewAlpha) {
  FrameBuild build{block, ship, x, y, z, viewer, nullptr, true, previewAlpha};
  return BuildMesh(build, graphicBlock, nullptr);
}

GraphicBlock* ResetAnimationChain(GraphicBlock* frame) {
  GraphicBlock* at = frame;
  for (int step = 0; at && step < ResetWalkLimit; ++step) {
    GraphicDetail* detail = GraphicDetailSilent(at);
    if (!detail) return nullptr;  // a frame without a detail has no link onwards
    SetLow7(&detail->frameCountdown, detail->frameDuration);
    if (detail->frameDuration & LastFrameBit) return at;
    at = detail->nextFrame;
    if (at == frame) return nullptr;
  }
  return nullptr;
}

GraphicBlock* SelectAnimationFrame(GraphicBlock* first) {
  GraphicBlock* frame = first;
  // Each pass either draws, moves one frame on, or reloads the whole chain once; the bound
  // only matters for a chain that was damaged from outside.
  for (int step = 0; step < 4 * MaxAnimationChainFrames + 4; ++step) {
    if (!frame || !HasMesh(*frame)) return nullptr;
    if (FrameDurationValue(GraphicDetailOf(frame)->frameDuration) <= 0) return frame;
    if (GraphicDetailOf(frame)->frameCountdown & CountdownBits) {
      --GraphicDetailSilent(frame)->frameCountdown;
      return frame;
    }
    if (!(GraphicDetailOf(frame)->frameDuration & LastFrameBit)) {
      if (!GraphicDetailOf(frame)->nextFrame) return frame;
      frame = GraphicDetailOf(frame)->nextFrame;
      continue;
    }
    ResetAnimationChain(first);
    frame = first;
  }
  return frame && HasMesh(*frame) ? frame : nullptr;
}

int EmitGraphicBlockPoints(Block block, float x, float y, float z, const InstanceBackBuffer& list) {
  const uint8_t facing = BlockFacingOf(block.flags);
  if (facing < 1 || facing > 6) return 1;
  const Component* component = ComponentOf(block.component);
  if (!component || !component->visibleVoxels) return 1;
  if (!EnsureInstanceRoom(list, InstanceGrowthFloats)) return 0;
  WalkVisibleVoxels(*component->visibleVoxels, [&](int slot, const ComponentVoxel& voxel) {
    int at[3];
    AvatarPlacement(facing, slot >> 8, (slot >> 4) & 15, slot & 15, at);
    AppendInstance(list, x + at[0] / 16.0f, y + at[1] / 16.0f, z + at[2] / 16.0f, 1.0f, voxel.red,
                   voxel.green, voxel.blue, 255);
  });
  return 1;
}
