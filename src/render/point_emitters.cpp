// Per-sub-voxel work of the mesher: visibility from the face neighbours, light and tint of a
// point, the four list emitters, the two cell reductions and the spare point emitters.
#include "render/point_emitters.h"

#include <cmath>
#include <cstring>

#include "core/helpers.h"
#include "core/options.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "ship/subvoxel.h"

namespace {

// Valid picture slots run from 0 to this count minus one. Slot indexes from outside are compared
// with it before they reach a picture or a landing map.
constexpr int PictureSlots = ComponentGraphicSlots;
// Kinds below this are translucent, and EmitTranslucentVoxel uses the kind itself as the point's
// alpha. Kinds from here up are solid, except 254 on a see-through material.
constexpr uint8_t FirstOpaqueKind = 250;
// A slot of this kind takes its colour from the block's material, so its red byte is free to carry
// a shade instead.
constexpr uint8_t MaterialColourKind = 254;
// A translucent point fainter than this adds nothing to a half-resolution cell, so a cell holding
// only faint points gets no point at all.
constexpr uint8_t HalfResMinimumAlpha = 151;

// The six face neighbours in the order they are tested: +y, -y, +z, -z, +x, -x.
struct FaceStep {
  // 0 is x, 1 is y and 2 is z. The same number indexes the strides and the coordinate triple.
  int axis;
  int direction;
  // Index into the MeshNeighbours arrays, so it has to agree with the order in which
  // FindMeshNeighbours fills them.
  uint8_t side;
};
// The order does not change a classification: a destroyed neighbour wins wherever it is found, and
// exposure is only a flag.
constexpr FaceStep FaceSteps[6] = {
    {1, +1, NeighbourPlusY}, {1, -1, NeighbourMinusY}, {2, +1, NeighbourPlusZ},
    {2, -1, NeighbourMinusZ}, {0, +1, NeighbourPlusX}, {0, -1, NeighbourMinusX},
};

// A squared distance no light reaches: its weight is 0.
constexpr float UnusedLightSquare = 1.0e6f;
static_assert(MaxLightsPerCell == 12, "the light loops run three lanes of four");

// Four floats or four 32-bit masks worked side by side (GCC and Clang vector types).
typedef float Lane4 __attribute__((vector_size(16)));
// Comparing two Lane4 values gives lanes of all ones or all zeros, which is the form Select relies
// on.
typedef int32_t Mask4 __attribute__((vector_size(16)));
constexpr int LightLanes = 4;
// Every group is worked even when one light is in use, so the spare entries must hold values that
// add no light.
constexpr int LightGroups = MaxLightsPerCell / LightLanes;

// Copying the bytes lets the address have any alignment, but four floats must be readable from it.
inline Lane4 LoadLane(const float* at) {
  Lane4 lane;
  memcpy(&lane, at, sizeof lane);
  return lane;
}
// Picks bit by bit, so each mask lane must be all ones or all zeros; a mixed lane would blend two
// float patterns into nonsense.
inline Lane4 Select(Mask4 mask, Lane4 whenSet, Lane4 otherwise) {
  Mask4 a, b;
  memcpy(&a, &whenSet, sizeof a);
  memcpy(&b, &otherwise, sizeof b);
  Mask4 chosen = (a & mask) | (b & ~mask);
  Lane4 result;
  memcpy(&result, &chosen, sizeof result);
  return result;
}
// FastSqrt of each lane, bit for bit (halving the exponent).
inline Lane4 FastSqrtLanes(Lane4 values) {
  Mask4 bits;
  memcpy(&bits, &values, sizeof bits);
  // Taking one off the exponent field, halving and adding 64 back gives half the exponent with its
  // bias restored. 4.0 is 0x40800000, which becomes 0x40000000, then 0x20000000, then 0x40000000,
  // or 2.0. Between powers of four the result is approximate: 2.0 gives 1.5.
  const Mask4 bias = {0x800000, 0x800000, 0x800000, 0x800000};
  const Mask4 rebias = {0x20000000, 0x20000000, 0x20000000, 0x20000000};
  // The shift is on signed lanes. A squared distance of 0 goes negative here and comes out as a
  // tiny positive number, so a point exactly at a light still gets full weight.
  bits = ((bits - bias) >> 1) + rebias;
  Lane4 result;
  memcpy(&result, &bits, sizeof result);
  return result;
}
// LightWeight of each lane: 1 up to 1, then 1 - d / 16, and 0 from 16 on.
inline Lane4 LightWeightLanes(Lane4 distance) {
  const Lane4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
  const Lane4 one = {1.0f, 1.0f, 1.0f, 1.0f};
  const Lane4 sixteenth = {1.0f / 16, 1.0f / 16, 1.0f / 16, 1.0f / 16};
  Lane4 falling = one - distance * sixteenth;  // d / 16 exactly: 16 is a power of two
  // Beyond 16 blocks the line drops below zero, and a negative weight would take light away from
  // the other sources.
  falling = Select(falling > zero, falling, zero);
  // The weight steps down just past distance 1, from 1 to about 0.94; at distance 4 it is 0.75.
  return Select(distance <= one, one, falling);
}

uint8_t ClampToByte(float value) {
  // Both range tests come before the cast because converting an out-of-range float to a byte is
  // undefined. In range the fraction is cut off, so 254.9 gives 254.
  if (!(value > 0.0f)) return 0;  // also NaN
  if (value >= 255.0f) return 255;
  return static_cast<uint8_t>(value);
}

// Gives null for an unknown component as well as for one without a picture, so callers need a
// single test.
const ComponentVoxel* PictureOf(uint16_t component) {
  const Component* record = ComponentOf(component);
  return record && record->graphic ? record->graphic->voxels : nullptr;
}

// The class of the sub-voxel across the face: see-through when there is no block.
uint8_t ClassAcrossFace(const MeshNeighbours& neighbours, const FaceStep& step, int sx, int sy,
                        int sz) {
  const Block* block = neighbours.blocks[step.side];
  // This is what makes the outer faces of the ship, and faces towards empty cells, count as
  // exposed.
  if (!block) return SubVoxelSeeThrough;
  int16_t at[3] = {static_cast<int16_t>(sx), static_cast<int16_t>(sy), static_cast<int16_t>(sz)};
  // The point enters the neighbour from its opposite side while the other two coordinates carry
  // over: leaving through +y at sy 15 arrives at 0, leaving through -y at 0 arrives at 15.
  at[step.axis] = step.direction > 0 ? 0 : 15;
  return GetSubVoxelClass(block, neighbours.graphics[step.side], at[0], at[1], at[2]);
}

bool IsTranslucentKind(uint8_t kind, bool translucentMaterial) {
  // Kinds 0 and 1 pass this test too; callers that need something actually drawn there also test
  // for a kind above 1.
  return kind < FirstOpaqueKind || (kind == MaterialColourKind && translucentMaterial);
}

void WritePoint(MeshPoint* points, uint8_t* colours, int at, int sx, int sy, int sz, int index,
                const uint8_t rgb[3], uint8_t alpha) {
  // The caller has already checked the room and raises the list's count itself afterwards.
  MeshPoint& point = points[at];
  point.x = static_cast<uint8_t>(sx & MeshPointCoordinateMask);
  point.y = static_cast<uint8_t>(sy & MeshPointCoordinateMask);
  point.z = static_cast<uint8_t>(sz & MeshPointCoordinateMask);
  point.unused = 0;
  // The largest value stored is 8 x 4095 = 32760 from the quarter level, which still fits a signed
  // 16-bit number.
  point.index = static_cast<int16_t>(index);
  uint8_t* colour = colours + at * ColourBytesPerPoint;
  colour[0] = rgb[0];
  colour[1] = rgb[1];
  colour[2] = rgb[2];
  colour[3] = alpha;
}

// Tint of one point: the slot's colour (the material's for kind 254, with the slot's red byte
// as a shade) times max(0, base - scruffiness x noise) times each channel's light factor.
void TintedColour(const VoxelEmitContext& context, const ComponentVoxel& voxel, uint16_t slot,
                  float baseMaterial, float baseOther, const float light[3], uint8_t out[3]) {
  float colour[3];
  float base;
  float scruffiness;
  float shade = 1.0f;
  if (voxel.kind == MaterialColourKind) {
    colour[0] = context.material->red;
    colour[1] = context.material->green;
    colour[2] = context.material->blue;
    // A red byte of 0 means a shade of 0.4, not black. Other values scale linearly: 51 gives 0.2
    // and 255 gives 1.
    shade = voxel.red ? voxel.red / 255.0f : 0.4f;
    base = baseMaterial;
    scruffiness = context.ship->MatScruffiness;
  } else {
    colour[0] = voxel.red;
    colour[1] = voxel.green;
    colour[2] = voxel.blue;
    base = baseOther;
    scruffiness = context.ship->ComScruffiness;
  }
  // The hash input depends only on the slot and the block's position seed, so a rebuilt mesh keeps
  // its speckle. EmitAnimatedBlockPoints forms the same product and must stay in step with this
  // one.
  float noise = HashToUnitFloat(static_cast<uint32_t>(slot) * context.seed);
  float factor = base - scruffiness * noise;
  // With a base of 0.2, scruffiness 0.5 and noise 0.8 the factor would be -0.2; it is held at 0,
  // which makes the point black.
  if (factor < 0.0f) factor = 0.0f;
  factor *= shade;
  for (int channel = 0; channel < 3; ++channel)
    out[channel] = ClampToByte(colour[channel] * factor * light[channel]);
}

// Returns a pointer into the component's own picture, or null for a slot outside it or a component
// without one. The component pointer itself must not be null, which a result of 1 from
// PrepareVoxelEmit ensures.
const ComponentVoxel* EmitSlot(const VoxelEmitContext& context, uint16_t slot) {
  if (slot >= PictureSlots || !context.component->graphic) return nullptr;
  return &context.component->graphic->voxels[slot];
}

// A lit point on the opaque list (the lit and the damage-exposed emitters).
void EmitOpaquePoint(const VoxelEmitContext& context, int sx, int sy, int sz, uint16_t slot,
                     const ComponentVoxel& voxel, float baseMaterial, float baseOther) {
  GraphicBlock* graphic = context.graphic;
  // The count before the append is also the index of the new point.
  int at = GraphicDetailOf(graphic)->opaqueCount;
  // A full list drops the point without touching the landing map, so the reduced levels never
  // refer to a point that was not stored.
  if (at < 0 || at >= FullPointRoom) return;
  float light[3];
  ComputeLightFactors(context, sx, sy, sz, light);
  uint8_t rgb[3];
  TintedColour(context, voxel, slot, baseMaterial, baseOther, light, rgb);
  WritePoint(GraphicDetailOf(graphic)->opaquePoints, GraphicDetailOf(graphic)->opaqueColours, at, sx, sy, sz, slot, rgb, 255);
  // The index is stored plus one so that 0 can mean that nothing landed. Positive entries point
  // into the opaque list and negative ones into the translucent list.
  context.landingMap[slot] = static_cast<int16_t>(at + 1);
  GraphicDetailSilent(graphic)->opaqueCount = static_cast<int16_t>(at + 1);
}

// The average colour of the points a cell's eight slots landed on; n is the number added.
struct CellAverage {
  uint32_t sums[3] = {0, 0, 0};
  int n = 0;
  // Reads three bytes only; alpha takes no part in the average.
  void Add(const uint8_t* colour) {
    sums[0] += colour[0];
    sums[1] += colour[1];
    sums[2] += colour[2];
    ++n;
  }
  // Callers must leave before this when n is 0, since there is no average to give. Fractions are
  // cut off, so 10 and 13 average to 11.
  void Result(uint8_t out[3]) const {
    for (int channel = 0; channel < 3; ++channel)
      out[channel] = ClampToByte(static_cast<float>(sums[channel]) / static_cast<float>(n));
  }
};

// The eight slots of a cell: base + {0, X, X + Y, X + Y + Z, X + Z, Y, Y + Z, Z}.
void CellSlots(int base, int strideX, int strideY, int strideZ, int out[8]) {
  // Strides may be negative where an axis is flipped. With strides 256, 16 and 1 and base 0 the
  // slots are 0, 256, 272, 273, 257, 16, 17 and 1.
  out[0] = base;
  out[1] = base + strideX;
  out[2] = base + strideX + strideY;
  out[3] = base + strideX + strideY + strideZ;
  out[4] = base + strideX + strideZ;
  out[5] = base + strideY;
  out[6] = base + strideY + strideZ;
  out[7] = base + strideZ;
}

// A slot index read as unsigned 16-bit lies in the picture.
bool IsPictureSlot(int slot) { return static_cast<uint16_t>(slot) < PictureSlots; }

}  // namespace

// The coordinates are signed so that the cell below 0 is asked for as -1 instead of wrapping
// round. The pointers stored are borrowed from the ship.
void FindMeshNeighbours(const Ship& ship, int x, int y, int z, MeshNeighbours* out) {
  // The order +x, -x, +y, -y, +z, -z differs from the order of FaceSteps; the two meet only
  // through each step's side index.
  const int offsets[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int side = 0; side < 6; ++side) {
    // Both pointers start as null, so a lookup that finds nothing and writes nothing reads as an
    // empty cell.
    Block* block = nullptr;
    GraphicBlock* graphic = nullptr;
    GetBlockAndGraphicBlockSilent(x + offsets[side][0], y + offsets[side][1], z + offsets[side][2], ship,
                            &block, &graphic);
    out->blocks[side] = block;
    out->graphics[side] = graphic;
  }
}

// Fills everything the emitters read, once per block. On a result of 0 the component or the
// material is missing and the emitters must not run, because they use both pointers without
// testing them.
int PrepareVoxelEmit(VoxelEmitContext* context, const Block& block, const Ship* ship, uint16_t x,
                     uint16_t y, uint16_t z, MeshViewpoint viewer, GraphicBlock* graphic,
                     int16_t* landingMap) {
  context->ship = ship;
  context->component = ComponentOf(block.component);
  context->material = MaterialOf(block.material);
  context->graphic = graphic;
  context->x = x;
  context->y = y;
  context->z = z;
  context->viewer = viewer;
  // Read once, so a switch of the option during a build cannot leave a mesh half lit by the
  // flashlight.
  context->flashlight = Options.Flashlight.load() != 0;
  context->translucentMaterial = context->material && context->material->opacity != 255;
  context->seed = ColourSeed(x, y, z);
  // The array belongs to the caller and must start out as zeros: the emitters write only slots
  // whose point was stored, while the cell reduction reads the others as well.
  context->landingMap = landingMap;
  context->lightCount = 0;
  int lights = LightCountOf(*graphic);
  if (lights > MaxLightsPerCell) lights = MaxLightsPerCell;
  // Squared distances are tabled per axis, sub-voxel position and light, so lighting a point takes
  // three lookups and two additions per light instead of fresh geometry.
  for (int l = 0; l < MaxLightsPerCell; ++l) {
    const bool used = l < lights;
    const LightEntry entry = used ? graphic->lights[l] : LightEntry{};
    const int offsets[3] = {entry.dx, entry.dy, entry.dz};
    for (int axis = 0; axis < 3; ++axis) {
      for (int s = 0; s < 16; ++s) {
        // Light minus point along the axis: the block position cancels, leaving an exact value.
        double along = offsets[axis] - s / 16.0;
        // A light one block along the axis, seen from sub-voxel 8, gives 1 - 0.5 = 0.5 and stores
        // 0.25. Unused lanes get a square so large that their weight is 0 whatever their colour.
        context->lightAxisSquares[axis][s][l] = used ? static_cast<float>(along * along) : UnusedLightSquare;
      }
    }
    context->lightColours[0][l] = entry.r;
    context->lightColours[1][l] = entry.g;
    context->lightColours[2][l] = entry.b;
  }
  context->lightCount = lights;
  return context->component && context->material;
}

namespace {

// ClassifySubVoxel with the component's picture already looked up; the six faces are written
// out so that each one's axis and direction are constants.
inline uint8_t ClassifyInPicture(const ComponentVoxel* picture, const MeshNeighbours& neighbours, int sx,
                                 int sy, int sz, const int16_t strides[3], uint16_t slot,
                                 bool translucentMaterial) {
  const int at[3] = {sx, sy, sz};
  bool exposed = false;
  bool destroyed = false;
  // Counts faces inside this block only, so reaching six also proves that the sub-voxel does not
  // lie on the block's border.
  int translucentNeighbours = 0;
  auto face = [&](const FaceStep& step) {
    int next = at[step.axis] + step.direction;
    if (next >= 0 && next <= 15) {
      // The stride steps straight to the neighbour's slot without turning coordinates back into
      // the picture; on a flipped axis it is negative, so a step of +1 lowers the slot.
      int neighbour = slot + step.direction * strides[step.axis];
      if (!IsPictureSlot(neighbour)) return;
      uint8_t kind = picture[neighbour].kind;
      if (IsTranslucentKind(kind, translucentMaterial)) {
        exposed = true;
        // Kinds 0 and 1 expose the face but do not count as translucent surroundings.
        translucentNeighbours += kind > 1;
      }
    } else {
      uint8_t across = ClassAcrossFace(neighbours, step, sx, sy, sz);
      // Remembered instead of returned at once, because the result is chosen only after all six
      // faces are known.
      destroyed = destroyed || across == SubVoxelDestroyed;
      exposed = exposed || across == SubVoxelSeeThrough;
    }
  };
  face(FaceSteps[0]);
  face(FaceSteps[1]);
  face(FaceSteps[2]);
  face(FaceSteps[3]);
  face(FaceSteps[4]);
  face(FaceSteps[5]);
  // Damage outranks the other results, so a sub-voxel beside a destroyed one is drawn even if
  // everything else around it is solid.
  if (destroyed) return SubVoxelBesideDestroyed;
  // The inside of a translucent volume is left out: with six translucent neighbours only the outer
  // layer is drawn, which keeps depth from stacking up alpha.
  if (translucentNeighbours == 6 && IsTranslucentKind(picture[slot].kind, translucentMaterial))
    return SubVoxelHidden;
  return exposed ? SubVoxelVisible : SubVoxelHidden;
}

}  // namespace

// The same test for callers without a picture at hand. A missing picture or a slot out of range
// counts as hidden, so nothing is drawn for it.
uint8_t ClassifySubVoxel(const MeshNeighbours& neighbours, uint16_t component, int sx, int sy, int sz,
                         const int16_t strides[3], uint16_t slot, bool translucentMaterial) {
  const ComponentVoxel* picture = PictureOf(component);
  if (!picture || slot >= PictureSlots) return SubVoxelHidden;
  return ClassifyInPicture(picture, neighbours, sx, sy, sz, strides, slot, translucentMaterial);
}

// Differs from ClassifySubVoxel in three ways: it looks at the block's own damage bits, only
// neighbours of kind 0 or 1 expose a face inside the block, and the inside of a translucent volume
// is not singled out.
uint8_t ClassifySubVoxelDamaged(const MeshNeighbours& neighbours, uint16_t component, int sx, int sy,
                                int sz, const int16_t strides[3], uint16_t slot,
                                const GraphicBlock* ownGraphic) {
  const ComponentVoxel* picture = PictureOf(component);
  if (!picture || slot >= PictureSlots) return SubVoxelHidden;
  const int at[3] = {sx, sy, sz};
  bool exposed = false;
  for (const FaceStep& step : FaceSteps) {
    int next = at[step.axis] + step.direction;
    if (next >= 0 && next <= 15) {
      int neighbour = slot + step.direction * strides[step.axis];
      if (!IsPictureSlot(neighbour)) continue;
      // Returning early is sound because no later face could outrank this result.
      if (IsDamageBitSet(ownGraphic, neighbour)) return SubVoxelBesideDestroyed;
      if (picture[neighbour].kind <= 1) exposed = true;
    } else {
      uint8_t across = ClassAcrossFace(neighbours, step, sx, sy, sz);
      if (across == SubVoxelDestroyed) return SubVoxelBesideDestroyed;
      if (across == SubVoxelSeeThrough) exposed = true;
    }
  }
  return exposed ? SubVoxelVisible : SubVoxelHidden;
}

// Works in picture coordinates, with slot = a * 256 + b * 16 + c, and takes no orientation or
// neighbouring block. Only kind 0 counts as open, and a side on the picture's edge never does.
int IsSubVoxelExposed(uint16_t component, uint16_t slot, int a, int b, int c) {
  const ComponentVoxel* picture = PictureOf(component);
  if (!picture || slot >= PictureSlots) return 0;
  auto empty = [&](int neighbour) { return IsPictureSlot(neighbour) && picture[neighbour].kind == 0; };
  // Near the top of the picture the upward neighbours are only partly tested.
  if (c < 15 && slot <= 4094 && empty(slot + 1)) return 1;
  // The coordinate test matters as much as the slot range: at slot 16, c is 0 and slot 15 belongs
  // to the previous row, so it is no neighbour.
  if (c > 0 && empty(slot - 1)) return 1;
  if (b < 15 && slot <= 4078 && empty(slot + 16)) return 1;
  if (b > 0 && empty(slot - 16)) return 1;
  if (a < 15 && slot <= 3838 && empty(slot + 256)) return 1;
  if (a > 0 && empty(slot - 256)) return 1;
  return 0;
}

// Sums the sources on a 0..255 scale and turns them into factors of 0..1. With the flashlight off
// and no lights in range all three are 0 and the point is black. The coordinates index the light
// tables, so they must be 0..15.
void ComputeLightFactors(const VoxelEmitContext& context, int sx, int sy, int sz, float factors[3]) {
  float sums[3] = {0.0f, 0.0f, 0.0f};
  if (context.flashlight) {
    float px = context.x + sx / 16.0f;
    float py = context.y + sy / 16.0f;
    float pz = context.z + sz / 16.0f;
    // The flashlight measures the sum of the axis distances, not the straight line: offsets of 3,
    // 4 and 0 count as 7 and weigh 0.5625.
    float distance = fabsf(px - context.viewer.relX) + fabsf(py - context.viewer.relY) +
                     fabsf(pz - context.viewer.relZ);
    float weight = LightWeight(distance);
    // Full weight gives factors of 1, 0.98 and 0.78, a slightly warm light.
    sums[0] += 255.0f * weight;
    sums[1] += 250.0f * weight;
    sums[2] += 200.0f * weight;
  }
  if (context.lightCount > 0) {
    // Four lights side by side in three groups; the lanes are summed in a fixed order, so a
    // point always gets the same light.
    Lane4 red = {}, green = {}, blue = {};
    for (int group = 0; group < LightGroups; ++group) {
      const int first = group * LightLanes;
      Lane4 squares = LoadLane(&context.lightAxisSquares[0][sx][first]) +
                      LoadLane(&context.lightAxisSquares[1][sy][first]) +
                      LoadLane(&context.lightAxisSquares[2][sz][first]);
      // The lamps use the approximate straight-line distance, unlike the flashlight above.
      Lane4 weight = LightWeightLanes(FastSqrtLanes(squares));
      red += LoadLane(&context.lightColours[0][first]) * weight;
      green += LoadLane(&context.lightColours[1][first]) * weight;
      blue += LoadLane(&context.lightColours[2][first]) * weight;
    }
    sums[0] += (red[0] + red[1]) + (red[2] + red[3]);
    sums[1] += (green[0] + green[1]) + (green[2] + green[3]);
    sums[2] += (blue[0] + blue[1]) + (blue[2] + blue[3]);
  }
  // Each channel is capped on its own: sums of 510, 255 and 102 become 1, 1 and 0.4, so strong
  // light can shift the hue.
  for (int channel = 0; channel < 3; ++channel)
    factors[channel] = sums[channel] > 255.0f ? 1.0f : sums[channel] / 255.0f;
}

// Both bases are 1, so an undamaged surface is darkened only by scruffiness, shade and light.
void EmitLitOpaqueVoxel(const VoxelEmitContext& context, int sx, int sy, int sz, uint16_t slot) {
  const ComponentVoxel* voxel = EmitSlot(context, slot);
  if (!voxel || voxel->kind == 1) return;
  EmitOpaquePoint(context, sx, sy, sz, slot, *voxel, 1.0f, 1.0f);
}

// The lower bases make material laid bare by damage darker than an intact surface. The kind is not
// looked at, so even a translucent slot goes to the opaque list with alpha 255.
void EmitDamageExposedVoxel(const VoxelEmitContext& context, int sx, int sy, int sz, uint16_t slot) {
  const ComponentVoxel* voxel = EmitSlot(context, slot);
  if (!voxel) return;
  EmitOpaquePoint(context, sx, sy, sz, slot, *voxel, 0.45f, 0.65f);
}

void EmitTranslucentVoxel(const VoxelEmitContext& context, int sx, int sy, int sz, uint16_t slot) {
  const ComponentVoxel* voxel = EmitSlot(context, slot);
  if (!voxel || voxel->kind == 1) return;
  GraphicBlock* graphic = context.graphic;
  int at = GraphicDetailOf(graphic)->translucentCount;
  if (at < 0 || at >= FullPointRoom) return;
  float light[3];
  ComputeLightFactors(context, sx, sy, sz, light);
  uint8_t rgb[3];
  TintedColour(context, *voxel, slot, 0.2f, 0.6f, light, rgb);
  uint8_t alpha = voxel->kind;
  if (voxel->kind == MaterialColourKind) {
    double opacity = context.material->opacity;
    // The shade byte also thickens the material: at opacity 100, a red byte of 255 keeps 100, 51
    // gives 224 and 0 gives a full 255.
    double value = opacity + (255.0 - opacity) * (1.0 - voxel->red / 255.0);
    alpha = value >= 255.0 ? 255 : static_cast<uint8_t>(value);
  }
  WritePoint(GraphicDetailOf(graphic)->translucentPoints, GraphicDetailOf(graphic)->translucentColours, at, sx, sy, sz, slot, rgb, alpha);
  // Negative entries start at -1 for the first point, keeping them apart from both the opaque
  // entries and the 0 for nothing landed.
  context.landingMap[slot] = static_cast<int16_t>(-(at + 1));
  GraphicDetailSilent(graphic)->translucentCount = static_cast<int16_t>(at + 1);
}

void EmitPreviewVoxel(const VoxelEmitContext& context, int sx, int sy, int sz, uint16_t slot,
                      uint8_t previewAlpha) {
  const ComponentVoxel* voxel = EmitSlot(context, slot);
  if (!voxel || voxel->kind == 1) return;
  GraphicBlock* graphic = context.graphic;
  int at = GraphicDetailOf(graphic)->translucentCount;
  if (at < 0 || at >= FullPointRoom) return;
  const bool materialColour = voxel->kind == MaterialColourKind;
  uint8_t rgb[3];
  if (previewAlpha >= 200) {
    // The cursor shows the picture's own colours, untinted and without shade.
    if (materialColour) {
      rgb[0] = context.material->red;
      rgb[1] = context.material->green;
      rgb[2] = context.material->blue;
    } else {
      rgb[0] = voxel->red;
      rgb[1] = voxel->green;
      rgb[2] = voxel->blue;
    }
  } else {
    // Factors of 1 leave scruffiness and shade in the tint while taking all light out of it.
    const float unlit[3] = {1.0f, 1.0f, 1.0f};
    TintedColour(context, *voxel, slot, 0.2f, 0.6f, unlit, rgb);
  }
  uint8_t ownAlpha = materialColour ? context.material->opacity : voxel->kind;
  // The cap only lowers alpha: with a preview of 120 a kind of 250 shows at 120, while a kind of
  // 60 stays at 60.
  uint8_t alpha = previewAlpha < ownAlpha ? previewAlpha : ownAlpha;
  WritePoint(GraphicDetailOf(graphic)->translucentPoints, GraphicDetailOf(graphic)->translucentColours, at, sx, sy, sz, slot, rgb, alpha);
  // The landing map is left alone, as a preview has no reduced levels to build from it.
  GraphicDetailSilent(graphic)->translucentCount = static_cast<int16_t>(at + 1);
}

// Takes one picture slot through the whole path: its place in the block, its visibility, then
// exactly one emitter. The translucency rule used here has to match the one in IsTranslucentKind,
// or a sub-voxel would be classified one way and listed another.
void EmitVisitedSubVoxel(const VoxelEmitContext& context, const MeshNeighbours& neighbours,
                         const SubVoxelOrientation& orientation, uint16_t slot, bool preview,
                         uint8_t previewAlpha) {
  if (!context.component || !context.component->graphic || slot >= PictureSlots) return;
  const ComponentVoxel* picture = context.component->graphic->voxels;
  int sx, sy, sz;
  SlotToSubVoxel(orientation, slot, &sx, &sy, &sz);
  const bool translucentMaterial = context.translucentMaterial;
  uint8_t visibility = ClassifyInPicture(picture, neighbours, sx, sy, sz, orientation.strides, slot,
                                         translucentMaterial);
  if (visibility == SubVoxelHidden) return;
  const uint8_t kind = picture[slot].kind;
  if (preview) {
    EmitPreviewVoxel(context, sx, sy, sz, slot, previewAlpha);
  } else if (visibility == SubVoxelBesideDestroyed) {
    EmitDamageExposedVoxel(context, sx, sy, sz, slot);
  } else if (kind >= FirstOpaqueKind && !(kind == MaterialColourKind && translucentMaterial)) {
    EmitLitOpaqueVoxel(context, sx, sy, sz, slot);
  } else {
    EmitTranslucentVoxel(context, sx, sy, sz, slot);
  }
}

// Run it after every slot of the cell has been emitted, since it averages the finished, lit
// colours found through the landing map. (sx, sy, sz) is the cell's lowest corner.
void BuildHalfResolutionCell(const SubVoxelOrientation& orientation, int sx, int sy, int sz,
                             const int16_t* landingMap, GraphicBlock* graphic, int16_t* halfResMap) {
  int base = SubVoxelToSlot(orientation, sx, sy, sz);
  int slots[8];
  CellSlots(base, orientation.strides[0], orientation.strides[1], orientation.strides[2], slots);
  CellAverage average;
  for (int slot : slots) {
    if (!IsPictureSlot(slot)) continue;
    // The sign tells the list and the size minus one tells the index: 5 is opaque point 4 and -5
    // is translucent point 4. Entries beyond a list's count are ignored.
    int landed = landingMap[slot];
    if (landed > 0 && landed <= GraphicDetailOf(graphic)->opaqueCount) {
      average.Add(GraphicDetailOf(graphic)->opaqueColours + (landed - 1) * ColourBytesPerPoint);
    } else if (landed < 0 && -landed <= GraphicDetailOf(graphic)->translucentCount) {
      const uint8_t* colour = GraphicDetailOf(graphic)->translucentColours + (-landed - 1) * ColourBytesPerPoint;
      if (colour[3] >= HalfResMinimumAlpha) average.Add(colour);
    }
  }
  if (average.n == 0) return;
  int at = GraphicDetailOf(graphic)->halfResCount;
  if (at < 0 || at >= HalfResPointRoom) return;
  uint8_t rgb[3];
  average.Result(rgb);
  // The reduced point is fully opaque even when the cell's points were translucent.
  WritePoint(GraphicDetailOf(graphic)->halfResPoints, GraphicDetailOf(graphic)->halfResColours, at, sx, sy, sz, base, rgb, 255);
  // Keyed by the cell's base slot, because that is where the quarter level looks it up. Cells
  // without a point must already read 0 here.
  halfResMap[base] = static_cast<int16_t>(at + 1);
  GraphicDetailSilent(graphic)->halfResCount = static_cast<int16_t>(at + 1);
}

// Needs the eight half-resolution cells inside to be finished. Each of them weighs the same
// however many points it was made from, so this is an average of averages.
void BuildQuarterResolutionCell(const SubVoxelOrientation& orientation, int sx, int sy, int sz,
                                const int16_t* halfResMap, GraphicBlock* graphic,
                                uint16_t colourSums[3]) {
  int base = SubVoxelToSlot(orientation, sx, sy, sz);
  // With strides 256, 16 and 1 and base 0 the slots are 0, 512, 544, 546, 514, 32, 34 and 2.
  int slots[8];
  // Doubled strides: the eight slots are the bases of the half-resolution cells inside.
  CellSlots(base, 2 * orientation.strides[0], 2 * orientation.strides[1], 2 * orientation.strides[2],
            slots);
  CellAverage average;
  for (int slot : slots) {
    if (!IsPictureSlot(slot)) continue;
    int landed = halfResMap[slot];
    if (landed > 0 && landed <= GraphicDetailOf(graphic)->halfResCount)
      average.Add(GraphicDetailOf(graphic)->halfResColours + (landed - 1) * ColourBytesPerPoint);
  }
  if (average.n == 0) return;
  int at = GraphicDetailOf(graphic)->quarterResCount;
  if (at < 0 || at >= QuarterResPointRoom) return;
  uint8_t rgb[3];
  average.Result(rgb);
  WritePoint(GraphicDetailOf(graphic)->quarterResPoints, GraphicDetailOf(graphic)->quarterResColours, at, sx, sy, sz, 8 * base, rgb, 255);
  GraphicDetailSilent(graphic)->quarterResCount = static_cast<int16_t>(at + 1);
  // The sums run on over the whole block and must start at 0. At most 64 cells of 255 make 16320,
  // well within 16 bits.
  for (int channel = 0; channel < 3; ++channel)
    colourSums[channel] = static_cast<uint16_t>(colourSums[channel] + rgb[channel]);
}

// Replays the opaque list with its stored colours and leaves the translucent one out. The result
// is 1 even when there was nothing to append, and 0 only without a mesh or room.
int EmitCachedPoints(const GraphicBlock& graphic, const InstanceBackBuffer& list, uint8_t bias) {
  if (!HasMesh(graphic)) return 0;
  int count = GraphicDetailOf(graphic)->opaqueCount > 0 ? GraphicDetailOf(graphic)->opaqueCount : 0;
  // Room for all points is made before the first append, so a failure leaves no block half drawn.
  if (!EnsureInstanceRoom(list, static_cast<uint32_t>(count) * FloatsPerInstance)) return 0;
  for (int p = 0; p < count; ++p) {
    const MeshPoint& point = GraphicDetailOf(graphic)->opaquePoints[p];
    const uint8_t* colour = GraphicDetailOf(graphic)->opaqueColours + p * ColourBytesPerPoint;
    // The bias brightens red alone. The addition is done in int and then capped, so 240 plus 40
    // becomes 255 instead of wrapping to 24.
    int red = colour[0] + bias;
    AppendInstance(list, graphic.x + MeshPointCoordinate(point.x) / 16.0f,
                   graphic.y + MeshPointCoordinate(point.y) / 16.0f,
                   graphic.z + MeshPointCoordinate(point.z) / 16.0f, 1.0f,
                   static_cast<uint8_t>(red > 255 ? 255 : red), colour[1], colour[2], colour[3]);
  }
  return 1;
}

// The next frame's component along the chain, or the first frame's when the ring closes.
static uint16_t NextFrameComponent(uint16_t component, uint16_t firstComponent, bool ringCloses) {
  // The link is not followed from the last frame back to the first; the block's own component is
  // taken again.
  if (ringCloses) return firstComponent;
  const Component* record = ComponentOf(component);
  if (!record) return component;
  // The link is an offset from the current component number. A result outside the catalogue keeps
  // the current component.
  int next = component + record->nextFrameLink;
  return (next >= 1 && next < ComponentCount) ? static_cast<uint16_t>(next) : component;
}

// Every call counts as one draw and changes the countdowns, so call it once per block and drawn
// frame. Colours are worked out afresh from the picture and not taken from the mesh, whose points
// supply only position and slot.
int EmitAnimatedBlockPoints(Block block, GraphicBlock* firstFrame, const InstanceBackBuffer& list,
                            float viewerX, float viewerY, float viewerZ, const Ship& ship) {
  GraphicBlock* frame = firstFrame;
  uint16_t component = block.component;
  // A frame whose countdown ran out is reloaded at once and the walk moves on; every frame it
  // passes is reloaded, so the walk ends within one turn of the ring.
  for (int step = 0; step <= 2 * MaxAnimationChainFrames; ++step) {
    if (!frame || !HasMesh(*frame)) return 0;
    // A duration of zero or less holds its frame for good; 0x40, for example, reads as -64.
    if (FrameDurationValue(GraphicDetailOf(frame)->frameDuration) <= 0) break;
    GraphicDetail* detail = GraphicDetailSilent(frame);  // a meshed frame has one
    if (detail->frameCountdown & 0x7F) {
      // The low bits are not zero here, so the subtraction cannot borrow from bit 7: 0x83 becomes
      // 0x82. A countdown of 3 shows the frame for three draws, and the fourth moves on.
      --detail->frameCountdown;
      break;
    }
    detail->frameCountdown =
        static_cast<uint8_t>((detail->frameCountdown & 0x80) | (detail->frameDuration & 0x7F));
    GraphicBlock* next = detail->nextFrame;
    if (!next) break;  // a missing next frame holds
    // The component has to advance together with the frame, because the slot indexes in the
    // frame's points mean nothing in another component's picture.
    component = NextFrameComponent(component, block.component, next == firstFrame);
    frame = next;
  }
  // Tested again because the loop can run out of steps just after moving to a frame it has not
  // checked.
  if (!frame || !HasMesh(*frame)) return 0;
  const ComponentVoxel* picture = PictureOf(component);
  const Material* material = MaterialOf(block.material);
  int count = GraphicDetailOf(frame)->opaqueCount > 0 ? GraphicDetailOf(frame)->opaqueCount : 0;
  if (!EnsureInstanceRoom(list, static_cast<uint32_t>(count) * FloatsPerInstance)) return 0;
  const uint32_t seed = ColourSeed(frame->x, frame->y, frame->z);
  for (int p = 0; p < count; ++p) {
    const MeshPoint& point = GraphicDetailOf(frame)->opaquePoints[p];
    // Skipped points leave part of the reserved room unused, which does no harm.
    if (!picture || point.index < 0 || point.index >= PictureSlots) continue;
    const ComponentVoxel& voxel = picture[point.index];
    float px = frame->x + MeshPointCoordinate(point.x) / 16.0f;
    float py = frame->y + MeshPointCoordinate(point.y) / 16.0f;
    float pz = frame->z + MeshPointCoordinate(point.z) / 16.0f;
    float colour[3] = {static_cast<float>(voxel.red), static_cast<float>(voxel.green),
                       static_cast<float>(voxel.blue)};
    float scruffiness = ship.ComScruffiness;
    float shade = 1.0f;
    if (voxel.kind == MaterialColourKind) {
      colour[0] = material ? material->red : 0;
      colour[1] = material ? material->green : 0;
      colour[2] = material ? material->blue : 0;
      shade = voxel.red ? voxel.red / 255.0f : 0.4f;
      scruffiness = ship.MatScruffiness;
    }
    // The tint of an intact surface, with base 1; a damage-exposed point is therefore not darkened
    // here as it is in the mesh.
    float factor = 1.0f - scruffiness * HashToUnitFloat(static_cast<uint32_t>(point.index) * seed);
    if (factor < 0.0f) factor = 0.0f;
    factor *= shade;
    // The distance to the viewer replaces the block's lamps and the flashlight option: a point 4
    // blocks away shows at 0.75, and from 16 blocks on it is black.
    float fade = LightWeight(fabsf(px - viewerX) + fabsf(py - viewerY) + fabsf(pz - viewerZ));
    AppendInstance(list, px, py, pz, 1.0f, ClampToByte(colour[0] * factor * fade),
                   ClampToByte(colour[1] * factor * fade),
                   ClampToByte(colour[2] * factor * fade * 0.8f), 255);
  }
  return 1;
}
