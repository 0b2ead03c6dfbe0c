#include "render/scene.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "core/threads.h"
#include "render/emitters.h"
#include "render/frame.h"
#include "render/mesher.h"
#include "ship/ship.h"

RenderListRecord RenderList{};
GraphicBlock PreviewGraphicBlock{};
uint8_t PreviewAlpha = CursorPreviewAlpha;
float FrustumPlanes[6][4] = {};

namespace {

MeshViewpoint ViewpointOf(const Player& player) {
  return MeshViewpoint{player.body.relX, player.body.relY, player.body.relZ};
}

// Resizes one back array to `elements` of `size` bytes; keeps the old one on failure.
bool ResizeArray(void** array, size_t elements, size_t size) {
  void* resized = realloc(*array, elements * size);
  if (!resized) return false;
  *array = resized;
  return true;
}

bool ResizeBackArrays(RenderListRecord* list) {
  const size_t capacity = static_cast<size_t>(std::max<int32_t>(Options.RenderListCapacity.load(), 0));
  if (capacity == 0) return false;
  bool ok = ResizeArray(reinterpret_cast<void**>(&list->backPositions), capacity, sizeof(float));
  ok = ok && ResizeArray(reinterpret_cast<void**>(&list->backColours), capacity, 1);
  return ok;
}

// Makes room for one more entry plus the preview's; false when the list cannot grow.
bool EnsureVisibleRoom(RenderListRecord* list) {
  if (list->visibleCount + 2 <= list->visibleCapacity) return true;
  const uint32_t capacity = list->visibleCapacity + VisibleListStep;
  void* grown = realloc(list->visible, static_cast<size_t>(capacity) * sizeof(VisibleBlock));
  if (!grown) return false;
  list->visible = static_cast<VisibleBlock*>(grown);
  list->visibleCapacity = capacity;
  return true;
}

float PlaneValue(const float* plane, float x, float y, float z) {
  return plane[0] * x + plane[1] * y + plane[2] * z + plane[3];
}

// For each plane, how many of the eight corners lie on its positive side; stops at the first
// plane with none. Returns 0 outside, 2 all inside, 1 otherwise.
int ClassifyCorners(int16_t x0, int16_t y0, int16_t z0, int16_t x1, int16_t y1, int16_t z1,
                    float cx, float cy, float cz, bool classify) {
  const float xs[2] = {x0 - cx, x1 - cx};
  const float ys[2] = {y0 - cy, y1 - cy};
  const float zs[2] = {z0 - cz, z1 - cz};
  bool allInside = true;
  for (int p = 0; p < 6; ++p) {
    const float* plane = FrustumPlanes[p];
    int above = 0;
    for (int i = 0; i < 8; ++i) {
      if (PlaneValue(plane, xs[i & 1], ys[(i >> 1) & 1], zs[(i >> 2) & 1]) > 0.0f) ++above;
    }
    if (above == 0) return 0;
    if (!classify) continue;
    if (above != 8) allInside = false;
  }
  return classify && allInside ? 2 : 1;
}

inline void PrefetchRead(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  // The compiler drops __builtin_prefetch in these loops; the instruction itself stays.
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}

// How many records ahead the walk asks for a graphic block.
constexpr int WalkPrefetchDistance = 40;

// The four tree levels, walked with the box tests; visit gets every present block of a chunk
// that touches the frustum, with its graphic block.
template <typename Visit>
void WalkShipInFrustum(const Ship& ship, float cx, float cy, float cz, Visit visit) {
  MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) return;
  for (int m = 0; m < LevelEntries; ++m) {
    MegaChunk& mega = megas[m];
    SuperChunk* supers = SuperChunkTable(mega);
    if (!supers) continue;
    if (!BoxInFrustum(mega.originX, mega.originY, mega.originZ, mega.originX + 1000,
                      mega.originY + 1000, mega.originZ + 1000, cx, cy, cz))
      continue;
    for (int s = 0; s < LevelEntries; ++s) {
      SuperChunk& super = supers[s];
      Chunk* chunks = ChunkTable(super);
      if (!chunks) continue;
      if (!BoxInFrustum(super.originX, super.originY, super.originZ, super.originX + 100,
                        super.originY + 100, super.originZ + 100, cx, cy, cz))
        continue;
      for (int c = 0; c < LevelEntries; ++c) {
        Chunk& chunk = chunks[c];
        Block* blocks = BlockTable(chunk);
        if (!blocks) continue;
        if (ClassifyBoxInFrustum(chunk.originX, chunk.originY, chunk.originZ, chunk.originX + 10,
                                 chunk.originY + 10, chunk.originZ + 10, cx, cy, cz) == 0)
          continue;
        GraphicBlock* graphics = GraphicBlockTable(chunk);
        if (!graphics) continue;
        for (int b = 0; b < LevelEntries; ++b) {
          // Only the first bytes of each record are read here: ask for them well ahead, as
          // the stride is too wide for the hardware to follow on its own.
          if (b + WalkPrefetchDistance < LevelEntries) {
            PrefetchRead(&graphics[b + WalkPrefetchDistance]);
            PrefetchRead(&blocks[b + WalkPrefetchDistance]);
          }
          if (!IsPresent(blocks[b])) continue;
          if (!visit(blocks[b], graphics[b])) return;
        }
      }
    }
  }
}

// Every cache line of a record of `bytes` bytes, wherever it starts.
inline void PrefetchSpan(const void* address, size_t bytes) {
  if (!address) return;
  const char* start = static_cast<const char*>(address);
  for (size_t at = 0; at < bytes; at += 64) PrefetchRead(start + at);
  PrefetchRead(start + bytes - 1);
}

constexpr uint32_t RecordPrefetchDistance = 16;
constexpr uint32_t ListPrefetchDistance = 8;

// A point list is a few hundred bytes, too short for the hardware to notice the stream: ask
// for all of its lines (up to a bound, past which the hardware does follow).
constexpr size_t ListPrefetchBytes = 1024;

void PrefetchList(const MeshPoint* points, const uint8_t* colours, int16_t count) {
  if (count <= 0) return;
  const size_t n = static_cast<size_t>(count);
  PrefetchSpan(points, std::min(n * sizeof(MeshPoint), ListPrefetchBytes));
  PrefetchSpan(colours, std::min(n * ColourBytesPerPoint, ListPrefetchBytes));
}

// Which point lists a phase of the build reads, so that only those are fetched ahead.
enum PrefetchedLists { OpaqueLists, ReducedLists, QuarterLists, NoLists };

// The entries are in distance order, so their graphic blocks, detail records and point lists
// lie all over memory. The graphic block and detail record of an entry are asked for 16
// entries ahead (the detail through the entry's hint, so that the two misses overlap), and
// its point lists 8 ahead, read from the detail record that is in the cache by then. The
// misses then overlap instead of stalling the entry being drawn.
void PrefetchEntries(const VisibleBlock* visible, uint32_t at, uint32_t count, PrefetchedLists lists) {
  if (at + RecordPrefetchDistance < count) {
    const VisibleBlock& ahead = visible[at + RecordPrefetchDistance];
    PrefetchSpan(ahead.graphicBlock, sizeof(GraphicBlock));
    // Cubes read the detail record too (for their kept colour), so every phase fetches it.
    PrefetchSpan(ahead.detailHint, sizeof(GraphicDetail));
  }
  if (lists == NoLists || at + ListPrefetchDistance >= count) return;
  const GraphicBlock* g = visible[at + ListPrefetchDistance].graphicBlock;
  const GraphicDetail* detail = GraphicDetailSilent(g);
  if (!detail) return;
  const bool maybe = VisibilityOf(*g) == MaybeVisible;
  if (lists == OpaqueLists) {
    PrefetchList(detail->opaquePoints, detail->opaqueColours, detail->opaqueCount);
  } else if (lists == ReducedLists && !maybe) {
    PrefetchList(detail->halfResPoints, detail->halfResColours, detail->halfResCount);
  } else if (lists == ReducedLists || !maybe) {
    PrefetchList(detail->quarterResPoints, detail->quarterResColours, detail->quarterResCount);
  }
}

// Scratch room of the distance sort; only the one builder (under WorldMutex) uses it.
VisibleBlock* SortScratch = nullptr;
uint32_t SortScratchCapacity = 0;
// One sort item: an entry's key and its place in the collection.
struct SortItem {
  uint32_t key;
  uint32_t index;
};
SortItem* SortItems = nullptr;  // room for twice the entries: the passes go back and forth
uint32_t SortItemsCapacity = 0;

// The sort key of a distance: a non-negative float orders like its bits; -0 counts as 0.
uint32_t DistanceKey(float distance) {
  uint32_t bits;
  memcpy(&bits, &distance, sizeof bits);
  return (bits & 0x80000000u) ? 0u : bits;
}

bool EnsureSortRoom(uint32_t count) {
  if (SortScratchCapacity < count) {
    void* room = realloc(SortScratch, static_cast<size_t>(count) * sizeof(VisibleBlock));
    if (!room) return false;
    SortScratch = static_cast<VisibleBlock*>(room);
    SortScratchCapacity = count;
  }
  if (SortItemsCapacity < count) {
    void* room = realloc(SortItems, 2 * static_cast<size_t>(count) * sizeof(SortItem));
    if (!room) return false;
    SortItems = static_cast<SortItem*>(room);
    SortItemsCapacity = count;
  }
  return true;
}

// Nearest first, and stable: equal distances keep the order of the collection, so the same
// scene sorts the same way every frame. A radix sort on the key bits, in three passes of 11
// bits over small (key, place) items rather than the entries themselves; the entries move
// once, at the end. Falls back to a stable comparison sort when no scratch room can be had.
void SortVisibleByDistance(VisibleBlock* visible, uint32_t count) {
  if (count < 2) return;
  if (!EnsureSortRoom(count)) {
    std::stable_sort(visible, visible + count, [](const VisibleBlock& a, const VisibleBlock& b) {
      return DistanceKey(a.distance) < DistanceKey(b.distance);
    });
    return;
  }
  constexpr int Digits = 3, DigitBits = 11, Buckets = 1 << DigitBits;
  uint32_t counts[Digits][Buckets] = {};
  SortItem* from = SortItems;
  SortItem* to = SortItems + count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t key = DistanceKey(visible[i].distance);
    from[i] = SortItem{key, i};
    for (int d = 0; d < Digits; ++d) ++counts[d][(key >> (d * DigitBits)) & (Buckets - 1)];
  }
  for (int d = 0; d < Digits; ++d) {
    uint32_t at = 0;
    for (uint32_t& c : counts[d]) {
      const uint32_t n = c;
      c = at;
      at += n;
    }
    const int shift = d * DigitBits;
    for (uint32_t i = 0; i < count; ++i) to[counts[d][(from[i].key >> shift) & (Buckets - 1)]++] = from[i];
    std::swap(from, to);
  }
  for (uint32_t i = 0; i < count; ++i) SortScratch[i] = visible[from[i].index];
  memcpy(visible, SortScratch, static_cast<size_t>(count) * sizeof(VisibleBlock));
}

// The full-detail, half- and quarter-resolution phases draw an entry; every other one draws a
// cube. Returns the cost the entry adds.
uint32_t CubeInstead(VisibleBlock& entry, RenderListRecord* list, const Ship& ship) {
  EmitBlockCube(entry.graphicBlock, list, entry.block, ship);
  return 1;
}

}  // namespace

int InitRenderList(RenderListRecord* list) {
  const size_t capacity = static_cast<size_t>(std::max<int32_t>(Options.RenderListCapacity.load(), 1));
  list->backLength = 0;
  list->frontLength = 0;
  list->drawnLength = 0;
  list->uploaded = 0;
  list->otherInstances = 0;
  list->backPositions = static_cast<float*>(calloc(capacity, sizeof(float)));
  list->frontPositions = static_cast<float*>(calloc(capacity, sizeof(float)));
  list->backColours = static_cast<uint8_t*>(calloc(capacity, 1));
  list->frontColours = static_cast<uint8_t*>(calloc(capacity, 1));
  list->visible = nullptr;
  list->visibleCount = 0;
  list->visibleCapacity = 0;
  if (!list->backPositions || !list->frontPositions || !list->backColours || !list->frontColours)
    return LogError("Could not allocate the render list.");
  return 1;
}

void FreeRenderList(RenderListRecord* list) {
  free(list->backPositions);
  free(list->frontPositions);
  free(list->backColours);
  free(list->frontColours);
  free(list->visible);
  *list = RenderListRecord{};
}

void ExtractFrustumPlanesFrom(const float* m) {
  auto row = [m](int k, float out[4]) {
    out[0] = m[k];
    out[1] = m[4 + k];
    out[2] = m[8 + k];
    out[3] = m[12 + k];
  };
  float r0[4], r1[4], r2[4], r3[4];
  row(0, r0);
  row(1, r1);
  row(2, r2);
  row(3, r3);
  for (int i = 0; i < 4; ++i) {
    FrustumPlanes[0][i] = r3[i] - r0[i];  // right
    FrustumPlanes[1][i] = r3[i] + r0[i];  // left
    FrustumPlanes[2][i] = r3[i] + r1[i];  // bottom
    FrustumPlanes[3][i] = r3[i] - r1[i];  // top
    FrustumPlanes[4][i] = r3[i] - r2[i];  // far
    FrustumPlanes[5][i] = r3[i] + r2[i];  // near
  }
  // The side planes are widened so that blocks at the screen's edge are never dropped.
  FrustumPlanes[0][3] += 7.0f;
  FrustumPlanes[1][3] += 7.0f;
  FrustumPlanes[2][3] += 7.0f + 3.0f;
  FrustumPlanes[3][3] += 7.0f + 2.0f;
}

void ExtractFrustumPlanes() {
  float matrix[16];
  ReadViewProjectionMatrix(matrix);
  ExtractFrustumPlanesFrom(matrix);
}

int BoxInFrustum(int16_t x0, int16_t y0, int16_t z0, int16_t x1, int16_t y1, int16_t z1, float cx,
                 float cy, float cz) {
  return ClassifyCorners(x0, y0, z0, x1, y1, z1, cx, cy, cz, false);
}

int ClassifyBoxInFrustum(int16_t x0, int16_t y0, int16_t z0, int16_t x1, int16_t y1, int16_t z1,
                         float cx, float cy, float cz) {
  return ClassifyCorners(x0, y0, z0, x1, y1, z1, cx, cy, cz, true);
}

int PointInFrustum(float x, float y, float z, float cx, float cy, float cz) {
  const float dx = x - cx + 1.0f, dy = y - cy + 1.0f, dz = z - cz;
  for (int p = 0; p < 6; ++p) {
    if (PlaneValue(FrustumPlanes[p], dx, dy, dz) <= -2.0f) return 0;
  }
  return 1;
}

int CompareVisibleBlockDistance(const void* a, const void* b) {
  const float x = static_cast<const VisibleBlock*>(a)->distance;
  const float y = static_cast<const VisibleBlock*>(b)->distance;
  return (x > y) - (x < y);
}

int CompareFloatsDescending(const void* a, const void* b) {
  const float x = *static_cast<const float*>(a);
  const float y = *static_cast<const float*>(b);
  return (x < y) - (x > y);
}

VoxelBudget ComputeVoxelBudget(int32_t maxVoxels, uint32_t visibleCount, int32_t otherInstances,
                               bool levelOfDetail) {
  const float total = static_cast<float>(static_cast<uint32_t>(maxVoxels)) +
                      static_cast<float>(visibleCount) * -0.5f -
                      static_cast<float>(static_cast<uint32_t>(otherInstances));
  VoxelBudget budget{};
  // A budget used up by the other instances (or a negative option) leaves only cubes.
  if (maxVoxels <= 0 || !(total > 0.0f)) return budget;
  budget.total = total >= 4294967040.0f ? 4294967040u : static_cast<uint32_t>(total);
  const float b = static_cast<float>(budget.total);
  if (levelOfDetail) {
    budget.high = static_cast<uint32_t>(b * 0.6f);
    budget.mid = static_cast<uint32_t>(b * 0.9f);
  } else {
    budget.high = budget.total;
    budget.mid = 0;
  }
  return budget;
}

void CollectVisibleGraphicBlocks(RenderListRecord* list, const Player& player, Ship* ship) {
  list->visibleCount = 0;
  if (list->visibleCapacity < VisibleListStep) {
    void* room = realloc(list->visible, VisibleListStep * sizeof(VisibleBlock));
    if (room) {
      list->visible = static_cast<VisibleBlock*>(room);
      list->visibleCapacity = VisibleListStep;
    }
  }
  if (!ship || !MegaChunkTable(*ship)) return;
  const float px = player.body.relX, py = player.body.relY, pz = player.body.relZ;
  WalkShipInFrustum(*ship, px, py, pz, [&](const Block& block, GraphicBlock& graphic) {
    if (VisibilityOf(graphic) == NotVisible) return true;
    const float x = graphic.x, y = graphic.y, z = graphic.z;
    if (!PointInFrustum(x, y, z, px, py, pz)) return true;
    const double dx = px - x, dy = py - y, dz = pz - z;
    float distance = FastSqrt(static_cast<float>(dy * dy + dx * dx + dz * dz));
    if (!(distance == distance)) distance = 3.0e38f;  // keeps the sort order total
    if (!EnsureVisibleRoom(list)) return false;
    // Filled in place: a whole-record copy of the entry goes through the stack and makes the
    // processor wait on a store it cannot forward.
    VisibleBlock& entry = list->visible[list->visibleCount++];
    entry.distance = distance;
    entry.graphicBlock = &graphic;
    memcpy(&entry.block, &block, sizeof(Block));
    entry.detailHint = GraphicDetailSilent(graphic);
    return true;
  });
}

int AddPlacementPreview(const Player& player, Ship* ship, RenderListRecord* list) {
  const BlockTarget& target = player.target;
  if (target.modeFlags.load() & TargetHidden) return 1;
  if (FloatToInt(player.body.relX) == target.hitX && FloatToInt(player.body.relY) == target.hitY &&
      FloatToInt(player.body.relZ) == target.hitZ)
    return 1;
  const uint8_t tool = player.controlFlags.load() & ToolModeMask;
  uint16_t x, y, z;
  Block block;
  if (BlockFacingOf(player.selection.flags) != 0 && (tool == ToolBuild || tool == ToolPlace)) {
    PreviewAlpha = GhostPreviewAlpha;
    x = target.placeX;
    y = target.placeY;
    z = target.placeZ;
    block = player.selection;
  } else {
    PreviewAlpha = CursorPreviewAlpha;
    x = target.hitX;
    y = target.hitY;
    z = target.hitZ;
    block = target.cursorBlock;
  }
  if (!ship || !list->visible || list->visibleCount >= list->visibleCapacity) return 1;
  PreviewGraphicBlock.x = x;
  PreviewGraphicBlock.y = y;
  PreviewGraphicBlock.z = z;
  // A cell with a 0 coordinate gets no mesh; its lists would still be last build's, so the
  // preview is left out rather than drawn from them.
  if (!BuildPreviewMesh(block, ship, x, y, z, ViewpointOf(player), &PreviewGraphicBlock,
                        PreviewAlpha))
    return 1;
  list->visible[list->visibleCount++] =
      VisibleBlock{0.0f, &PreviewGraphicBlock, target.cursorBlock, GraphicDetailSilent(PreviewGraphicBlock)};
  return 1;
}

uint32_t EmitVisibleBlocksByDetail(RenderListRecord* list, const Player& player, Ship* ship) {
  const uint32_t count = list->visibleCount;
  if (count == 0 || !ship) return 0;
  VisibleBlock* visible = list->visible;
  SortVisibleByDistance(visible, count);
  const VoxelBudget budget = ComputeVoxelBudget(Options.MaxVoxels, count, list->otherInstances,
                                                Options.LevelOfDetail != 0);
  const uint32_t weight = Options.HighQualityTransparency ? 5u : 1u;
  const uint32_t rebuildLimit = Options.CachePerFrame;
  const MeshViewpoint viewer = ViewpointOf(player);
  uint32_t cost = 0, rebuilt = 0, i = 0;

  auto rebuildIfNeeded = [&](VisibleBlock& entry) {
    GraphicBlock* g = entry.graphicBlock;
    if (rebuilt >= rebuildLimit) return;
    if (HasMesh(*g) && !(g->flags & GraphicMeshDirty)) return;
    BuildGraphicBlockMesh(entry.block, ship, g->x, g->y, g->z, viewer, g, nullptr);
    ++rebuilt;
  };
  auto count16 = [](int16_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; };
  auto prefetchAhead = [visible, count](uint32_t at, PrefetchedLists lists) {
    PrefetchEntries(visible, at, count, lists);
  };

  for (; i < count && cost < budget.high; ++i) {
    VisibleBlock& entry = visible[i];
    prefetchAhead(i, OpaqueLists);
    rebuildIfNeeded(entry);
    if (EmitHighResVoxels(entry.graphicBlock, list)) {
      cost += count16(GraphicDetailOf(entry.graphicBlock)->opaqueCount) +
              weight * count16(GraphicDetailOf(entry.graphicBlock)->translucentCount);
    } else {
      cost += CubeInstead(entry, list, *ship);
    }
  }
  const uint32_t fullDetail = i;
  for (; i < count && cost < budget.mid; ++i) {
    VisibleBlock& entry = visible[i];
    prefetchAhead(i, ReducedLists);
    rebuildIfNeeded(entry);
    GraphicBlock* g = entry.graphicBlock;
    if (VisibilityOf(*g) == MaybeVisible) {
      if (EmitLowResVoxels(g, list)) cost += count16(GraphicDetailOf(g)->quarterResCount);
      else cost += CubeInstead(entry, list, *ship);
    } else {
      if (EmitMidResVoxels(g, list)) cost += count16(GraphicDetailOf(g)->halfResCount);
      else cost += CubeInstead(entry, list, *ship);
    }
  }
  for (; i < count && cost < budget.total; ++i) {
    VisibleBlock& entry = visible[i];
    prefetchAhead(i, QuarterLists);
    rebuildIfNeeded(entry);
    GraphicBlock* g = entry.graphicBlock;
    if (VisibilityOf(*g) == MaybeVisible) {
      cost += CubeInstead(entry, list, *ship);
    } else if (EmitLowResVoxels(g, list)) {
      cost += count16(GraphicDetailOf(g)->quarterResCount);
    } else {
      cost += CubeInstead(entry, list, *ship);
    }
  }
  for (; i < count; ++i) {
    prefetchAhead(i, NoLists);
    rebuildIfNeeded(visible[i]);
    CubeInstead(visible[i], list, *ship);
  }
  return fullDetail;
}

void EmitOtherShipBlocks(RenderListRecord* list, const Player& player, const Ship& current,
                         Ship* other) {
  if (!other || !MegaChunkTable(*other)) return;
  LockMutex(&MovementMutex);  // the ships move under it; the builder holds WorldMutex, taken first
  const float ox = static_cast<float>(current.posX - other->posX) / PositionUnitsPerBlock;
  const float oy = static_cast<float>(current.posY - other->posY) / PositionUnitsPerBlock;
  const float oz = static_cast<float>(current.posZ - other->posZ) / PositionUnitsPerBlock;
  UnlockMutex(&MovementMutex);
  const float cx = player.body.relX + ox, cy = player.body.relY + oy, cz = player.body.relZ + oz;
  WalkShipInFrustum(*other, cx, cy, cz, [&](const Block& block, GraphicBlock& graphic) {
    if (VisibilityOf(graphic) != Visible) return true;
    EmitOtherShipBlockCube(graphic.x - ox, graphic.y - oy, graphic.z - oz, *other, block, &graphic,
                           list);
    return true;
  });
}

AvatarListSource SceneAvatarSource = nullptr;

namespace {

// The other players, from a copy of the list taken under the list's own lock.
void EmitConnectedAvatars(const Player& player, Ship* ship, RenderListRecord* list) {
  if (!Options.ConnectedToServer || !SceneAvatarSource) return;
  std::vector<PlayerBody> bodies;
  std::vector<std::string> names;
  int16_t ownNumber = -1;
  SceneAvatarSource(&bodies, &names, &ownNumber);
  if (bodies.empty() || bodies.size() != names.size() || bodies.size() > INT16_MAX) return;
  for (size_t i = 0; i < bodies.size(); ++i) bodies[i].name = const_cast<char*>(names[i].c_str());
  EmitPlayerAvatars(player, ship, list, bodies.data(), static_cast<int16_t>(bodies.size()), ownNumber);
}

}  // namespace

int BuildRenderFrame(RenderListRecord* list, Player player) {
  if (!ResizeBackArrays(list)) {
    LogError("Could not resize the render list; the frame is skipped.");
    return 1;
  }
  list->backLength = 0;
  ExtractFrustumPlanes();

  const uint16_t shipIndex = player.body.shipIndex;
  Ship* ship = (ShipList.ships && shipIndex < ShipList.count) ? &ShipList.ships[shipIndex] : nullptr;
  CollectVisibleGraphicBlocks(list, player, ship);
  AddPlacementPreview(player, ship, list);
  const uint32_t fullDetail = EmitVisibleBlocksByDetail(list, player, ship);

  const uint32_t mark = list->backLength;
  if (ship) {
    for (uint32_t i = 0; i < ShipList.count; ++i) {
      if (i == shipIndex) continue;
      EmitOtherShipBlocks(list, player, *ship, &ShipList.ships[i]);
    }
  }
  EmitExplosionParticles(list);
  EmitConnectedAvatars(player, ship, list);
  list->otherInstances = static_cast<int32_t>((list->backLength - mark) / FloatsPerInstance);

  EmitTransparentVoxels(list, player, fullDetail);

  // Swap: the old front arrays become the next back arrays; the upload only ever reads the
  // front ones, and only under the lock.
  FinishInstanceStores();
  float* builtPositions = list->backPositions;
  uint8_t* builtColours = list->backColours;
  list->backPositions = list->frontPositions;
  list->backColours = list->frontColours;
  LockMutex(&RenderListMutex);
  list->frontLength = list->backLength;
  list->frontPositions = builtPositions;
  list->frontColours = builtColours;
  list->uploaded = 0;
  UnlockMutex(&RenderListMutex);
  return 1;
}

int RebuildShipMeshes(Ship* ship, Player player) {
  if (!ship) return 1;
  const MeshViewpoint viewer = ViewpointOf(player);
  ForEachPresentBlock(*ship, [&](const Block& block, GraphicBlock* graphic, CellIndices at) {
    if (!graphic) return;
    uint16_t x, y, z;
    CellCoordinatesOf(at, &x, &y, &z);
    BuildGraphicBlockMesh(block, ship, x, y, z, viewer, graphic, nullptr);
  });
  return 1;
}
