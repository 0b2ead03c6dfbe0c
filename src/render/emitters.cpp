#include "render/emitters.h"

#include <algorithm>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/helpers.h"
#include "core/options.h"
#include "render/mesher.h"
#include "ship/components.h"
#include "ship/debris.h"
#include "ship/materials.h"
#include "ship/ship.h"

Block AvatarBlock{};

namespace {

// The single growth rule: one component picture of room behind the length.
bool EnsureSingleRoom(RenderListRecord* list) {
  return EnsureInstanceRoom(BackBufferOf(list), InstanceGrowthFloats) == 1;
}

// The frame of a block's chain this draw shows, or null when a frame lacks its mesh.
GraphicBlock* ChooseFrame(GraphicBlock* graphicBlock) {
  if (!graphicBlock) return nullptr;
  return SelectAnimationFrame(graphicBlock);
}

// A point coordinate byte's offset in blocks: its low 5 bits as a signed value, over 16.
struct SubVoxelOffsetTable {
  float values[32];
};

const SubVoxelOffsetTable& SubVoxelOffsets() {
  static const SubVoxelOffsetTable table = [] {
    SubVoxelOffsetTable t{};
    for (int b = 0; b < 32; ++b) t.values[b] = static_cast<float>(MeshPointCoordinate(static_cast<uint8_t>(b))) / 16.0f;
    return t;
  }();
  return table;
}

struct PointList {
  int16_t count;
  const MeshPoint* points;
  const uint8_t* colours;
};

enum ListKind { OpaqueList, HalfResList, QuarterResList, TranslucentList };

PointList ListOf(const GraphicBlock& frame, ListKind kind) {
  switch (kind) {
    case OpaqueList: return {GraphicDetailOf(frame)->opaqueCount, GraphicDetailOf(frame)->opaquePoints, GraphicDetailOf(frame)->opaqueColours};
    case HalfResList: return {GraphicDetailOf(frame)->halfResCount, GraphicDetailOf(frame)->halfResPoints, GraphicDetailOf(frame)->halfResColours};
    case QuarterResList:
      return {GraphicDetailOf(frame)->quarterResCount, GraphicDetailOf(frame)->quarterResPoints, GraphicDetailOf(frame)->quarterResColours};
    case TranslucentList:
    default:
      return {GraphicDetailOf(frame)->translucentCount, GraphicDetailOf(frame)->translucentPoints, GraphicDetailOf(frame)->translucentColours};
  }
}

#if defined(__SSE2__)
// The position of a point as one instance vector: base plus the point's signed 5-bit
// coordinates over 16, and base's fourth lane (the scale) unchanged. Sign-extending in the
// lanes and multiplying by 1/16 (exact for a power of two) gives the offset table's floats,
// and the sums are the same additions, so the result is bit for bit the scalar loop's.
inline __m128 PointInstance(const MeshPoint& point, __m128 base) {
  int32_t bytes;  // x, y, z and the unused byte
  memcpy(&bytes, &point, sizeof bytes);
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
  lanes = _mm_srai_epi32(_mm_slli_epi32(lanes, 27), 27);
  const __m128 keepXyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const __m128 offsets = _mm_and_ps(_mm_mul_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(1.0f / 16.0f)), keepXyz);
  return _mm_add_ps(base, offsets);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TESSELCRAFT_WIDE_POINTS 1
// The same arithmetic two points at a time, for processors with 256-bit vectors: the stores
// are the cost of the loop, and one 32-byte store does the work of two. Streams the points
// [from, n) in pairs to out (32-byte aligned) and returns the first point not done.
__attribute__((target("avx2"))) int StreamPointPairs(const MeshPoint* points, int from, int n,
                                                     __m128 base, float*& out) {
  const __m256 wideBase = _mm256_set_m128(base, base);
  const __m256 keepXyz = _mm256_castsi256_ps(_mm256_set_epi32(0, -1, -1, -1, 0, -1, -1, -1));
  const __m256 sixteenth = _mm256_set1_ps(1.0f / 16.0f);
  int i = from;
  for (; i + 2 <= n; i += 2) {
    int32_t first, second;
    memcpy(&first, &points[i], sizeof first);
    memcpy(&second, &points[i + 1], sizeof second);
    __m256i lanes = _mm256_cvtepu8_epi32(_mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second)));
    lanes = _mm256_srai_epi32(_mm256_slli_epi32(lanes, 27), 27);
    const __m256 offsets = _mm256_and_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(lanes), sixteenth), keepXyz);
    _mm256_stream_ps(out, _mm256_add_ps(wideBase, offsets));
    out += 2 * FloatsPerInstance;
  }
  return i;
}

bool HasWidePoints() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
#endif

// Streams the positions of the n points to out (16-byte aligned), one instance each.
void StreamPointPositions(const MeshPoint* points, int n, __m128 base, float* out) {
  int i = 0;
#if defined(TESSELCRAFT_WIDE_POINTS)
  if (n >= 4 && HasWidePoints()) {
    if (reinterpret_cast<uintptr_t>(out) & 31) {
      _mm_stream_ps(out, PointInstance(points[0], base));
      out += FloatsPerInstance;
      i = 1;
    }
    i = StreamPointPairs(points, i, n, base, out);
  }
#endif
  for (; i < n; ++i) {
    _mm_stream_ps(out, PointInstance(points[i], base));
    out += FloatsPerInstance;
  }
}
#endif

int EmitList(GraphicBlock* graphicBlock, RenderListRecord* list, ListKind kind, float offset,
             float scale) {
  GraphicBlock* frame = ChooseFrame(graphicBlock);
  if (!frame) return 0;
  PointList points = ListOf(*frame, kind);
  if (!points.points || !points.colours) return 0;
  const int n = points.count > 0 ? points.count : 0;
  if (n == 0) return 1;
  if (!EnsureInstanceRoom(BackBufferOf(list), static_cast<uint32_t>(FloatsPerInstance * n))) return 0;
  const float baseX = static_cast<float>(frame->x) + offset;
  const float baseY = static_cast<float>(frame->y) + offset;
  const float baseZ = static_cast<float>(frame->z) + offset;
  float* out = list->backPositions + list->backLength;
  uint8_t* colourOut = list->backColours + list->backLength;
  const float* position = SubVoxelOffsets().values;
#if defined(__SSE2__)
  // A frame's positions are far larger than the caches and are read only by the upload:
  // stream them past the caches, so that the point lists of the next frame stay cached. The
  // colours are a quarter of the bytes and lie in the same order as the list: one plain copy
  // of the run costs less than a streaming store per point.
  if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
    StreamPointPositions(points.points, n, _mm_set_ps(scale, baseZ, baseY, baseX), out);
    memcpy(colourOut, points.colours, static_cast<size_t>(n) * ColourBytesPerPoint);
    list->backLength += static_cast<uint32_t>(FloatsPerInstance * n);
    return 1;
  }
#endif
  memcpy(colourOut, points.colours, static_cast<size_t>(n) * ColourBytesPerPoint);
  for (int i = 0; i < n; ++i) {
    const MeshPoint& p = points.points[i];
    out[0] = baseX + position[p.x & 31];
    out[1] = baseY + position[p.y & 31];
    out[2] = baseZ + position[p.z & 31];
    out[3] = scale;
    out += FloatsPerInstance;
  }
  list->backLength += static_cast<uint32_t>(FloatsPerInstance * n);
  return 1;
}

// The weight of a light (or the flashlight) at distance d.
float LightWeight(float d) {
  if (d > 16.0f) return 0.0f;
  if (d > 1.0f) return 1.0f - d / 16.0f;
  return 1.0f;
}

// Three wrapping unsigned factors, as the scruffiness hashes multiply cell coordinates.
uint32_t WrappingProduct(uint32_t a, uint32_t b, uint32_t c) { return a * b * c; }

// A float truncated to a 64-bit integer, saturated, then wrapped to 32 bits for the hash.
uint32_t TruncatedHashInput(float value) {
  if (!(value == value)) return 0;
  constexpr float Limit = 9.2e18f;
  if (value >= Limit) return static_cast<uint32_t>(static_cast<int64_t>(Limit));
  if (value <= -Limit) return static_cast<uint32_t>(static_cast<int64_t>(-Limit));
  return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// A point's position in the ship's grid.
void PointPosition(const GraphicBlock& frame, const MeshPoint& p, float* x, float* y, float* z) {
  *x = static_cast<float>(frame.x) + static_cast<float>(MeshPointCoordinate(p.x)) / 16.0f;
  *y = static_cast<float>(frame.y) + static_cast<float>(MeshPointCoordinate(p.y)) / 16.0f;
  *z = static_cast<float>(frame.z) + static_cast<float>(MeshPointCoordinate(p.z)) / 16.0f;
}

struct PointKey {
  float distance;
  int16_t index;
};

// The translucent points of the frame in order of Manhattan distance from (px, py, pz), each
// coloured by `colour` (which may change the four bytes of its copy).
template <typename Colouring>
int EmitSortedTranslucent(GraphicBlock* graphicBlock, RenderListRecord* list, float px, float py,
                          float pz, Colouring colouring) {
  GraphicBlock* frame = ChooseFrame(graphicBlock);
  if (!frame || !GraphicDetailOf(frame)->translucentPoints || !GraphicDetailOf(frame)->translucentColours) return 0;
  int n = GraphicDetailOf(frame)->translucentCount > 0 ? GraphicDetailOf(frame)->translucentCount : 0;
  if (n > FullPointRoom) n = FullPointRoom;
  if (n == 0) return 1;
  if (!EnsureInstanceRoom(BackBufferOf(list), static_cast<uint32_t>(FloatsPerInstance * n))) return 0;
  PointKey keys[FullPointRoom];
  for (int i = 0; i < n; ++i) {
    float x, y, z;
    PointPosition(*frame, GraphicDetailOf(frame)->translucentPoints[i], &x, &y, &z);
    keys[i].distance = std::fabs(pz - z) + std::fabs(px - x) + std::fabs(py - y);
    keys[i].index = static_cast<int16_t>(i);
  }
  // Ties keep the list order, so the order is the same every frame.
  std::sort(keys, keys + n, [](const PointKey& a, const PointKey& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.index < b.index;
  });
  float* out = list->backPositions + list->backLength;
  uint8_t* colourOut = list->backColours + list->backLength;
  for (int k = 0; k < n; ++k) {
    const int i = keys[k].index;
    const MeshPoint& p = GraphicDetailOf(frame)->translucentPoints[i];
    PointPosition(*frame, p, &out[0], &out[1], &out[2]);
    out[3] = 1.0f;
    uint8_t colour[4];
    memcpy(colour, GraphicDetailOf(frame)->translucentColours + 4 * i, 4);
    colouring(p, colour);
    memcpy(colourOut, colour, 4);
    out += FloatsPerInstance;
    colourOut += FloatsPerInstance;
  }
  list->backLength += static_cast<uint32_t>(FloatsPerInstance * n);
  return 1;
}

}  // namespace

void FinishInstanceStores() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

int EmitHighResVoxels(GraphicBlock* graphicBlock, RenderListRecord* list) {
  return EmitList(graphicBlock, list, OpaqueList, 0.0f, 1.0f);
}

int EmitMidResVoxels(GraphicBlock* graphicBlock, RenderListRecord* list) {
  return EmitList(graphicBlock, list, HalfResList, MidResOffset, 2.0f);
}

int EmitLowResVoxels(GraphicBlock* graphicBlock, RenderListRecord* list) {
  return EmitList(graphicBlock, list, QuarterResList, LowResOffset, 4.0f);
}

int EmitTransparentVoxelsUnsorted(GraphicBlock* graphicBlock, RenderListRecord* list) {
  return EmitList(graphicBlock, list, TranslucentList, 0.0f, 1.0f);
}

void ComputeCubeColour(const GraphicBlock& graphicBlock, uint16_t material, float comScruffiness,
                       float hash, uint8_t out[3]) {
  float sums[3] = {1.0f, 1.0f, 1.0f};
  const int lights = LightCountOf(graphicBlock);
  for (int i = 0; i < lights; ++i) {
    const LightEntry& light = graphicBlock.lights[i];
    double squares = static_cast<double>(light.dy) * light.dy +
                     static_cast<double>(light.dx) * light.dx +
                     static_cast<double>(light.dz) * light.dz;
    float weight = LightWeight(FastSqrt(static_cast<float>(squares)));
    sums[0] += light.r * weight;
    sums[1] += light.g * weight;
    sums[2] += light.b * weight;
  }
  float factor = 1.0f - 2.5f * comScruffiness * hash;
  if (!(factor > 0.0f)) factor = 0.0f;
  const Material* m = MaterialOf(material);
  const uint8_t base[3] = {m ? m->red : uint8_t{0}, m ? m->green : uint8_t{0},
                           m ? m->blue : uint8_t{0}};
  for (int c = 0; c < 3; ++c) {
    float light = sums[c] > 255.0f ? 1.0f : sums[c] / 255.0f;
    float value = static_cast<float>(base[c]) * light * factor;
    if (value > 255.0f) value = 255.0f;
    out[c] = static_cast<uint8_t>(value);
  }
  if (out[0] == 0) out[0] = 1;
}

// The one-cube colour a cell keeps (red 0: none yet), or null.
static const uint8_t* CachedCubeColour(const GraphicBlock* graphic) {
  const uint8_t* colour = GraphicDetailOf(graphic)->averageColour;
  return colour[0] != 0 ? colour : nullptr;
}

// Computes the one-cube colour and keeps it in the cell's detail record; without one (the
// allocation failed) the colour is still drawn, from a per-thread scratch.
static const uint8_t* CacheCubeColour(GraphicBlock* graphic, uint16_t material, float scruffiness,
                                      float hash) {
  static thread_local uint8_t scratch[3];
  GraphicDetail* detail = EnsureGraphicDetail(graphic);
  uint8_t* colour = detail ? detail->averageColour : scratch;
  ComputeCubeColour(*graphic, material, scruffiness, hash, colour);
  return colour;
}

int EmitBlockCube(GraphicBlock* graphicBlock, RenderListRecord* list, Block block, const Ship& ship) {
  if (!graphicBlock) return 0;
  // A block without a mesh is drawn from its own record; a chain walks to its current frame.
  GraphicBlock* frame = HasMesh(*graphicBlock) ? ChooseFrame(graphicBlock) : graphicBlock;
  if (!frame) return 0;
  if (!EnsureSingleRoom(list)) return 0;
  const uint8_t* colour = CachedCubeColour(frame);
  if (!colour) {
    float hash = HashToUnitFloat(WrappingProduct(frame->x, frame->y, frame->z));
    colour = CacheCubeColour(frame, block.material, ship.ComScruffiness, hash);
  }
  AppendInstance(BackBufferOf(list), frame->x + CubeOffset, frame->y + CubeOffset,
                 frame->z + CubeOffset, CubeScale, colour[0], colour[1], colour[2], 255);
  return 1;
}

int EmitOtherShipBlockCube(float x, float y, float z, const Ship& other, Block block,
                           GraphicBlock* graphicBlock, RenderListRecord* list) {
  if (!graphicBlock) return 0;
  if (!EnsureSingleRoom(list)) return 0;
  const Material* m = MaterialOf(block.material);
  uint8_t colour[3];
  if (Options.AsteroidGenerated) {
    colour[0] = m ? m->red : 0;
    colour[1] = m ? m->green : 0;
    colour[2] = m ? m->blue : 0;
  } else {
    const uint8_t* cached = CachedCubeColour(graphicBlock);
    if (!cached) {
      float hash = HashToUnitFloat(TruncatedHashInput(x * y * z));
      cached = CacheCubeColour(graphicBlock, block.material, other.ComScruffiness, hash);
    }
    memcpy(colour, cached, 3);
  }
  AppendInstance(BackBufferOf(list), x + CubeOffset, y + CubeOffset, z + CubeOffset, CubeScale,
                 colour[0], colour[1], colour[2], m ? m->opacity : uint8_t{255});
  return 1;
}

uint8_t DebrisAlpha(uint8_t life, uint8_t explosionFade) {
  const float fade = static_cast<float>(explosionFade);
  if (fade * 0.75f > static_cast<float>(life)) {
    return static_cast<uint8_t>(static_cast<float>(life) / fade * 255.0f);
  }
  return 255;
}

void EmitExplosionParticles(RenderListRecord* list) {
  const uint8_t fade = Options.ExplosionFade;
  LockDebrisParticles();
  const uint32_t count = DebrisParticles.count;
  if (count != 0 && DebrisParticles.particles) {
    const uint64_t needed = static_cast<uint64_t>(FloatsPerInstance) * count;
    bool room = true;
    if (static_cast<uint64_t>(Options.RenderListCapacity.load()) < list->backLength + needed) {
      int64_t step = std::max<int64_t>(InstanceGrowthFloats, static_cast<int64_t>(needed));
      room = step <= INT32_MAX && GrowInstanceBackBuffer(BackBufferOf(list), static_cast<int32_t>(step));
    }
    if (room) {
      const InstanceBackBuffer buffer = BackBufferOf(list);
      for (uint32_t i = 0; i < count; ++i) {
        const DebrisParticle& p = DebrisParticles.particles[i];
        AppendInstance(buffer, p.x, p.y, p.z, DebrisScale, p.r, p.g, p.b, DebrisAlpha(p.life, fade));
      }
    }
  }
  UnlockDebrisParticles();
}

uint16_t AvatarMaterialOf(const char* name) {
  if (MaterialCount < 2) return 0;
  const uint32_t sum = static_cast<uint32_t>(SumStringChars(name ? name : ""));
  uint32_t index = static_cast<uint32_t>(static_cast<float>(MaterialCount) * HashToUnitFloat(sum));
  // The hash reaches 1.0, which would name the terminating entry; index 0 is the empty one.
  if (index >= MaterialCount) index = MaterialCount - 1u;
  if (index == 0) index = 1;
  return static_cast<uint16_t>(index);
}

void EmitPlayerAvatars(const Player& player, Ship* ship, RenderListRecord* list,
                       const PlayerBody* remotePlayers, int16_t remoteCount, int16_t ownNumber) {
  (void)player;
  (void)ship;
  if (!remotePlayers) return;
  SetBlockFacing(&AvatarBlock, FaceMinusZ);
  SetBlockSpin(&AvatarBlock, 0);
  for (int16_t i = 0; i < remoteCount; ++i) {
    if (i == ownNumber) continue;
    const PlayerBody& body = remotePlayers[i];
    AvatarBlock.component = static_cast<uint16_t>(AvatarComponentIndex & 0x3FF);
    AvatarBlock.material = AvatarMaterialOf(body.name);
    EmitGraphicBlockPoints(AvatarBlock, body.relX, body.relY, body.relZ, BackBufferOf(list));
  }
}

int CompareFloatsAscending(const void* a, const void* b) {
  const float x = *static_cast<const float*>(a);
  const float y = *static_cast<const float*>(b);
  return (x > y) - (x < y);
}

int EmitSortedTransparentVoxels(GraphicBlock* graphicBlock, RenderListRecord* list, float px,
                                float py, float pz) {
  return EmitSortedTranslucent(graphicBlock, list, px, py, pz, [](const MeshPoint&, uint8_t*) {});
}

void GlintColour(int sx, int sy, int sz, uint32_t seed, uint8_t colour[4]) {
  const uint32_t input = static_cast<uint32_t>(sx) + static_cast<uint32_t>(colour[0]) * seed +
                         static_cast<uint32_t>(sy) * static_cast<uint32_t>(sz);
  const float e = HashToUnitFloat(input);
  if (!(e < 0.04f)) return;
  for (int c = 0; c < 3; ++c) {
    const float value = static_cast<float>(colour[c]);
    float raised = value * HashToUnitFloat(colour[c]) / 3.4f + value * 50.0f * e + value;
    colour[c] = raised >= 255.0f ? uint8_t{255} : static_cast<uint8_t>(raised);
  }
}

int EmitSortedGlintVoxels(GraphicBlock* graphicBlock, Block block, RenderListRecord* list, float px,
                          float py, float pz, uint32_t seed) {
  (void)block;
  return EmitSortedTranslucent(graphicBlock, list, px, py, pz,
                               [seed](const MeshPoint& p, uint8_t* colour) {
                                 GlintColour(MeshPointCoordinate(p.x), MeshPointCoordinate(p.y),
                                             MeshPointCoordinate(p.z), seed, colour);
                               });
}

void EmitTransparentVoxels(RenderListRecord* list, const Player& player, uint32_t n) {
  if (n == 0 || !list->visible) return;
  if (n > list->visibleCount) n = list->visibleCount;
  if (!Options.HighQualityTransparency) {
    for (uint32_t i = 0; i < n; ++i) EmitTransparentVoxelsUnsorted(list->visible[i].graphicBlock, list);
    return;
  }
  const float px = player.body.relX, py = player.body.relY, pz = player.body.relZ;
  // The glint seed steps with the player's cell; it wraps like any hash input.
  const uint32_t step = static_cast<uint32_t>(FloatToInt(px)) +
                        125u * static_cast<uint32_t>(FloatToInt(py)) *
                            static_cast<uint32_t>(FloatToInt(pz));
  uint32_t seed = 0;
  for (uint32_t i = 0; i < n; ++i) {
    VisibleBlock& entry = list->visible[i];
    if (entry.graphicBlock && GraphicDetailOf(entry.graphicBlock)->translucentPoints) {
      const Material* m = MaterialOf(entry.block.material);
      const uint8_t opacity = m ? m->opacity : uint8_t{255};
      if (opacity >= 100 && opacity <= 254) {
        EmitSortedGlintVoxels(entry.graphicBlock, entry.block, list, px, py, pz, seed);
      } else {
        EmitSortedTransparentVoxels(entry.graphicBlock, list, px, py, pz);
      }
    }
    seed += step;
  }
}

int SampleHalfResolutionCell(uint16_t component, uint16_t material, int a, int b, int c,
                             uint8_t colour[3]) {
  const Component* comp = ComponentOf(component);
  if (!comp || !comp->graphic || a < 0 || b < 0 || c < 0 || a > 14 || b > 14 || c > 14) return 0;
  const Material* m = MaterialOf(material);
  unsigned kinds = 0, present = 0;
  unsigned sums[3] = {0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      for (int k = 0; k < 2; ++k) {
        const ComponentVoxel& v = comp->graphic->voxels[256 * (a + i) + (b + j) + 16 * (c + k)];
        kinds += v.kind;
        if (v.kind == 0) continue;
        ++present;
        if (v.kind == 254) {
          sums[0] += m ? m->red : 0;
          sums[1] += m ? m->green : 0;
          sums[2] += m ? m->blue : 0;
        } else {
          sums[0] += v.red;
          sums[1] += v.green;
          sums[2] += v.blue;
        }
      }
    }
  }
  if (kinds < 8 || present == 0) return 0;
  for (int ch = 0; ch < 3; ++ch) colour[ch] = static_cast<uint8_t>(sums[ch] / present);
  return 1;
}

int EmitHalfResolutionBlockPoints(float x, float y, float z, const Ship& ship, Block block,
                                  GraphicBlock* graphicBlock, RenderListRecord* list) {
  (void)graphicBlock;
  if (!EnsureSingleRoom(list)) return 0;
  const uint32_t seed = TruncatedHashInput(x + 5.0f * y * z * 25.0f);
  const InstanceBackBuffer buffer = BackBufferOf(list);
  for (int a = 0; a < 16; a += 2) {
    for (int b = 0; b < 16; b += 2) {
      for (int c = 0; c < 16; c += 2) {
        uint8_t colour[3];
        if (!SampleHalfResolutionCell(block.component, block.material, a, b, c, colour)) continue;
        const uint32_t cell = static_cast<uint32_t>(256 * a + 16 * c + b);
        float factor = 1.0f - ship.ComScruffiness * HashToUnitFloat(cell * seed);
        if (!(factor > 0.0f)) factor = 0.0f;
        AppendInstance(buffer, x + a / 16.0f, y + b / 16.0f, z + c / 16.0f, 2.0f,
                       static_cast<uint8_t>(colour[0] * factor), static_cast<uint8_t>(colour[1] * factor),
                       static_cast<uint8_t>(colour[2] * factor), 255);
      }
    }
  }
  return 1;
}
