// Sub-voxel mapping, classification, point tests and the damage regrowth pass.
#include "ship/subvoxel.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"

// Turns a position inside a block into an index into its component's picture, and answers from
// that index whether the spot is solid, see-through or destroyed. Point queries split a grid
// position into cell and sub-voxel, look the cell up, and end in the same cell test as queries
// given by cell and offset. The picture index also addresses the damage bitmap, so picture and
// damage turn together with the block. Regrowth works on picture indices directly and clears bits
// in that bitmap, which the tests then read as material again.
int16_t MapSubVoxelIndex(int16_t sx, int16_t sy, int16_t sz, uint8_t facing, uint8_t spin) {
  if (sx < 0 || sy < 0 || sz < 0 || sx > 15 || sy > 15 || sz > 15) return -1;
  const int x = sx, y = sy, z = sz;
  const int rx = 15 - x, ry = 15 - y, rz = 15 - z;
  int i, j, k;
  // Facing alone picks the axis that feeds j; spin turns the other two around it, and spin 2
  // mirrors both i and k of spin 0. Facing 1, spin 1 at (2, 3, 4) gives i = 3, j = 4, k = 13, so
  // index 845.
  switch (facing * 4 + (spin & 3)) {
    case 1 * 4 + 0: i = x;  j = z;  k = y;  break;
    case 1 * 4 + 1: i = y;  j = z;  k = rx; break;
    case 1 * 4 + 2: i = rx; j = z;  k = ry; break;
    case 1 * 4 + 3: i = ry; j = z;  k = x;  break;
    case 2 * 4 + 0: i = x;  j = y;  k = rz; break;
    case 2 * 4 + 1: i = z;  j = y;  k = x;  break;
    case 2 * 4 + 2: i = rx; j = y;  k = z;  break;
    case 2 * 4 + 3: i = rz; j = y;  k = rx; break;
    case 3 * 4 + 0: i = rx; j = rz; k = y;  break;
    case 3 * 4 + 1: i = ry; j = rz; k = rx; break;
    case 3 * 4 + 2: i = x;  j = rz; k = ry; break;
    case 3 * 4 + 3: i = y;  j = rz; k = x;  break;
    case 4 * 4 + 0: i = rz; j = x;  k = y;  break;
    case 4 * 4 + 1: i = y;  j = x;  k = z;  break;
    case 4 * 4 + 2: i = z;  j = x;  k = ry; break;
    case 4 * 4 + 3: i = ry; j = x;  k = rz; break;
    case 5 * 4 + 0: i = x;  j = ry; k = z;  break;
    case 5 * 4 + 1: i = z;  j = ry; k = rx; break;
    case 5 * 4 + 2: i = rx; j = ry; k = rz; break;
    case 5 * 4 + 3: i = rz; j = ry; k = x;  break;
    case 6 * 4 + 0: i = z;  j = rx; k = y;  break;
    case 6 * 4 + 1: i = ry; j = rx; k = z;  break;
    case 6 * 4 + 2: i = rz; j = rx; k = ry; break;
    case 6 * 4 + 3: i = y;  j = rx; k = rz; break;
    default: return -1;
  }
  return static_cast<int16_t>(i * 256 + j * 16 + k);
}

// The kind byte of a picture slot of a component, 0 when the component or picture is missing.
static uint8_t PictureKind(uint16_t component, int index) {
  const Component* record = ComponentOf(component);
  if (!record || !record->graphic || index < 0 || index >= ComponentGraphicSlots) return 0;
  return record->graphic->voxels[index].kind;
}

// Damage bits count only while the block's state is Damaged; in another state a set bit is
// ignored.
static bool IsDestroyed(uint8_t flags, const GraphicBlock* graphic, int index) {
  return BlockStateOf(flags) == Damaged && IsDamageBitSet(graphic, index);
}

// See-through is decided before damage, so a destroyed sub-voxel of a see-through kind still
// reports see-through. Kind 254 with no material record is treated as opaque.
uint8_t GetSubVoxelClass(const Block* block, const GraphicBlock* graphic, int16_t sx, int16_t sy,
                         int16_t sz) {
  int16_t index = MapSubVoxelIndex(sx, sy, sz, BlockFacingOf(block->flags), BlockSpinOf(block->flags));
  if (index < 0) return SubVoxelSeeThrough;
  uint8_t kind = PictureKind(block->component, index);
  if (kind == 254) {
    const Material* material = MaterialOf(block->material);
    if (material && material->opacity != 255) return SubVoxelSeeThrough;
  } else if (kind <= 250) {
    return SubVoxelSeeThrough;
  }
  return IsDestroyed(block->flags, graphic, index) ? SubVoxelDestroyed : SubVoxelSolid;
}

bool IsCellSubVoxelSolid(const Block& block, const GraphicBlock* graphic, int sx, int sy, int sz) {
  // The cursor, the debug ray, the near plane's fit and collision come here without WorldMutex
  // while placement and removal write the cell.
  const uint8_t flags = LoadBlockFlags(block);
  // Facing, spin and the damage state below all come from the one loaded flags byte, so they
  // cannot mix two writes.
  int16_t index = MapSubVoxelIndex(static_cast<int16_t>(sx), static_cast<int16_t>(sy),
                                   static_cast<int16_t>(sz), BlockFacingOf(flags), BlockSpinOf(flags));
  if (index < 0 || PictureKind(LoadBlockField(block.component), index) == 0) return false;
  return !IsDestroyed(flags, graphic, index);
}

// Needs a coordinate of 0 or more: 2.75 leaves 0.75 and gives 12. The fraction stays below 1, so
// the result never reaches 16.
static int SubVoxelOf(float coordinate) {
  return static_cast<int>(fmodf(coordinate, 1.0f) * SubVoxelsPerAxis);
}

static bool PointSolid(float x, float y, float z, const Ship& ship, bool warn) {
  // Negative coordinates are outside too: truncation would fold -0.5 into cell 0.
  if (!(x >= 0.0f && y >= 0.0f && z >= 0.0f && x < GridSize && y < GridSize && z < GridSize)) {
    if (warn) LogWarning("Block get attempt outside bounds");
    return false;
  }
  CellRef cell;
  if (FindCellSilent(ship, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z), &cell) != BlockFound)
    return false;
  return IsCellSubVoxelSolid(*cell.block, cell.graphic, SubVoxelOf(x), SubVoxelOf(y), SubVoxelOf(z));
}

bool IsPointSolid(float x, float y, float z, const Ship& ship) { return PointSolid(x, y, z, ship, true); }
bool IsPointSolidSilent(float x, float y, float z, const Ship& ship) {
  return PointSolid(x, y, z, ship, false);
}

// Moves whole multiples of 16 from the offset into the cell coordinate.
static void Carry(int* cell, int* offset) {
  // Rounds down for negative offsets as well, so the remainder lands in 0..15: -1 carries -1 and
  // leaves 15, -16 carries -1 and leaves 0.
  int carry = (*offset >= 0) ? *offset / 16 : -((15 - *offset) / 16);
  *cell += carry;
  *offset -= carry * 16;
}

uint8_t IsSubVoxelSolid(uint16_t x, uint16_t y, uint16_t z, int16_t sx, int16_t sy, int16_t sz,
                        const Ship& ship) {
  // Widened to int so that cell 0 with a negative offset becomes -1 and fails the grid check
  // instead of wrapping.
  int cx = x, cy = y, cz = z, ox = sx, oy = sy, oz = sz;
  Carry(&cx, &ox);
  Carry(&cy, &oy);
  Carry(&cz, &oz);
  if (!IsInsideGrid(cx, cy, cz)) {
    LogWarning("Block get attempt outside bounds");
    return 0;
  }
  CellRef cell;
  BlockLookupResult found = FindCellSilent(ship, cx, cy, cz, &cell);
  if (found != BlockFound) return found;
  return IsCellSubVoxelSolid(*cell.block, cell.graphic, ox, oy, oz) ? 5 : 0;
}

uint8_t RegrowDamagedSubVoxels(Block block, GraphicBlock* graphic, int16_t chance) {
  srand(static_cast<unsigned>(time(nullptr)));
  static thread_local uint8_t marks[ComponentGraphicSlots];
  // The buffer outlives the call, so marks from this thread's previous pass must be wiped.
  memset(marks, 0, sizeof marks);
  uint8_t facing = BlockFacingOf(block.flags);
  if (facing < 1 || facing > 6) return 2;
  uint8_t* bits = graphic ? DamageBitmapOf(*GraphicDetailOf(graphic)) : nullptr;
  if (!bits) return 2;
  bool anyDestroyed = false;
  for (int p = 0; p < ComponentGraphicSlots; ++p) {
    if (!IsDamageBitSet(graphic, p)) continue;
    anyDestroyed = true;
    const int i = p >> 8, j = (p >> 4) & 15, k = p & 15;
    // The first value guards the picture's edge: at k = 15, p + 1 would be k = 0 of the next row,
    // not a neighbour.
    const int neighbours[6][2] = {{k > 0, p - 1},   {k < 15, p + 1},    {j > 0, p - 16},
                                  {j < 15, p + 16}, {i > 0, p - 256},   {i < 15, p + 256}};
    int n = 0;
    for (const auto& neighbour : neighbours)
      if (neighbour[0] && !IsDamageBitSet(graphic, neighbour[1]) &&
          PictureKind(block.component, neighbour[1]) != 0)
        ++n;
    // A higher chance value makes regrowth rarer. At 999, one intact neighbour succeeds for 3 of
    // the 1000 remainders, four for 12 and five for 150.
    int weight = n <= 4 ? n : 10 * n;
    if (n > 0 && chance < (rand() % 1000) + 3 * weight) marks[p] = 1;
  }
  if (!anyDestroyed) return 2;
  // Clearing waits until every sub-voxel is judged, so one refilled in this pass cannot support
  // another. The atomic AND keeps changes made meanwhile to the other seven bits of the byte.
  for (int p = 0; p < ComponentGraphicSlots; ++p)
    if (marks[p]) std::atomic_ref<uint8_t>(bits[p >> 3]).fetch_and(static_cast<uint8_t>(~(1 << (p & 7))), std::memory_order_relaxed);
  if (GraphicDetailOf(graphic)->opaquePoints) graphic->flags |= GraphicMeshDirty;
  return 1;
}
