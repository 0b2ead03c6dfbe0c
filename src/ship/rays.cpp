// Ray creation, the phase schedule and the step functions.
#include "ship/rays.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/log.h"
#include "ship/subvoxel.h"

// --- Schedule ------------------------------------------------------------------------------

void AssignRayPhases(float X, float Y, float Z, uint8_t* phaseX, uint8_t* phaseY, uint8_t* phaseZ) {
  // The phases must come out as a permutation of 1, 2 and 3, because MoveOneAxis moves exactly one
  // axis per call. Magnitudes 5, 3, 1 give x phase 1, y phase 2 and z phase 3.
  uint8_t phase[3] = {0, 0, 0};
  const float magnitude[3] = {X, Y, Z};
  // x wins only when strictly larger than both others; otherwise y must beat z. So 2, 2, 1 makes y
  // dominant, and 4, 4, 4 makes z dominant.
  int first = (X > Y && X > Z) ? 0 : (Y > Z ? 1 : 2);
  phase[first] = 1;
  int second;
  if ((Z > X && X > Y) || (Y > X && X > Z))
    second = 0;
  else if ((X > Y && Y > Z) || (Z > Y && Y > X))
    second = 1;
  else
    second = 2;
  // The fallback above picks z even when z already holds phase 1. For 0, 0, 5 the tie between x
  // and y then gives x phase 2 and leaves y phase 3.
  if (phase[second] != 0) {
    // z is dominant and no axis lies strictly between the others: give phase 2 to the larger
    // of x and y so that every axis still moves once per cycle of three calls.
    second = magnitude[1] > magnitude[0] ? 1 : 0;
  }
  phase[second] = 2;
  for (int axis = 0; axis < 3; ++axis)
    if (phase[axis] == 0) {
      phase[axis] = 3;
      break;
    }
  *phaseX = phase[0];
  *phaseY = phase[1];
  *phaseZ = phase[2];
}

uint8_t RayCurrentPhase(const Ray& ray) { return ray.schedule & 0x07; }
uint8_t RayPhaseX(const Ray& ray) { return (ray.schedule >> 3) & 0x03; }
uint8_t RayPhaseY(const Ray& ray) { return (ray.schedule >> 5) & 0x03; }
uint8_t RayPhaseZ(const Ray& ray) { return ray.scheduleZ & 0x03; }

// Packs the current phase into bits 0-2 of schedule, the x phase into bits 3-4 and the y phase
// into bits 5-6; the z phase goes into scheduleZ. Current phase 1 with x 1 and y 2 gives 1 + 8 +
// 64 = 73.
static void SetSchedule(Ray* ray, float X, float Y, float Z, uint8_t currentPhase) {
  uint8_t px, py, pz;
  AssignRayPhases(X, Y, Z, &px, &py, &pz);
  ray->schedule = static_cast<uint8_t>(currentPhase | (px << 3) | (py << 5));
  // Each new ray starts with the start-block flag set; RefreshIndices clears it once the ray
  // enters another cell.
  ray->scheduleZ = static_cast<uint8_t>(pz | RayStartBlockFlag);
}

// Moves the axis whose phase is the current one, then advances the phase 1 -> 2 -> 3 -> 1.
static void MoveOneAxis(Ray* ray) {
  uint8_t current = RayCurrentPhase(*ray);
  // z needs no test of its own: the three phases are distinct, so if neither x nor y holds the
  // current one, z does.
  if (RayPhaseX(*ray) == current)
    ray->posX += ray->stepX;
  else if (RayPhaseY(*ray) == current)
    ray->posY += ray->stepY;
  else
    ray->posZ += ray->stepZ;
  uint8_t next = static_cast<uint8_t>(current % 3 + 1);
  ray->schedule = static_cast<uint8_t>((ray->schedule & ~0x07) | next);
}

// Tested on the floats, before any cast: -0.5 would truncate to 0 and pass for cell 0. A NaN
// coordinate fails its comparison and counts as outside.
static bool PositionInsideGrid(const Ray& ray) {
  return ray.posX >= 0.0f && ray.posY >= 0.0f && ray.posZ >= 0.0f && ray.posX < GridSize &&
         ray.posY < GridSize && ray.posZ < GridSize;
}

// Level indices of the position; computed only inside the grid.
static CellIndices PositionIndices(const Ray& ray) {
  if (!PositionInsideGrid(ray)) return CellIndices{NoLevelIndex, NoLevelIndex, NoLevelIndex, NoLevelIndex};
  return CellIndicesOf(static_cast<int>(ray.posX), static_cast<int>(ray.posY), static_cast<int>(ray.posZ));
}

static void StoreIndices(Ray* ray, CellIndices at) {
  ray->megaIndex = at.mega;
  ray->superIndex = at.super;
  ray->chunkIndex = at.chunk;
  ray->blockIndex = at.block;
}

static CellIndices StoredIndices(const Ray& ray) {
  return CellIndices{ray.megaIndex, ray.superIndex, ray.chunkIndex, ray.blockIndex};
}

// Float to int, truncating toward zero, saturated (NaN gives 0).
static int32_t TruncateSaturated(float value) {
  // Only NaN differs from itself. The limits below are the largest float under 2^31 and its
  // negative; beyond them the cast to int32_t could be undefined.
  if (!(value == value)) return 0;
  if (value >= 2147483520.0f) return INT32_MAX;
  if (value <= -2147483520.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Uses the magnitude, so -3.7 becomes 3. Values from 65535 up, infinity included, saturate to
// 65535, and NaN gives 0; the negated comparison catches both cases before the cast.
static uint16_t TargetCoordinate(float value) {
  float magnitude = fabsf(value);
  if (!(magnitude < 65535.0f)) return magnitude == magnitude ? 65535 : 0;
  return static_cast<uint16_t>(magnitude);
}

// Zeroed memory from calloc, or null after logging. The caller of a creator owns the ray and
// returns it through FreeRay, which uses the matching free.
static Ray* AllocateRay() {
  Ray* ray = static_cast<Ray*>(calloc(1, sizeof(Ray)));
  if (!ray) LogError("Could not allocate Ray. Commencing crasherization.");
  return ray;
}

static float Largest(float a, float b, float c) { return fmaxf(a, fmaxf(b, c)); }

// The shared tail of the creators: schedule, steps, position and indices.
static void FinishRay(Ray* ray, float dx, float dy, float dz, float scale, float px, float py,
                      float pz, uint8_t currentPhase) {
  const float X = fabsf(dx), Y = fabsf(dy), Z = fabsf(dz);
  const float max = Largest(X, Y, Z);
  SetSchedule(ray, X, Y, Z, currentPhase);
  // The dominant axis advances 1/scale block on each of its turns and the others in proportion.
  // Deltas 8, 4, 0 at scale 16 divide by 128, giving steps of 0.0625, 0.03125 and 0: one sub-voxel
  // on x per three calls.
  const float divisor = max * scale;
  // A zero-length ray stays where it is instead of stepping by 0/0.
  ray->stepX = divisor > 0.0f ? dx / divisor : 0.0f;
  ray->stepY = divisor > 0.0f ? dy / divisor : 0.0f;
  ray->stepZ = divisor > 0.0f ? dz / divisor : 0.0f;
  ray->posX = px;
  ray->posY = py;
  ray->posZ = pz;
  StoreIndices(ray, PositionIndices(*ray));
}

// A ray from a point to itself is given a tiny length so that it still has a direction.
// Returns true when the ends were equal.
static bool SeparateEqualEnds(float ax, float ay, float az, float* bx, float* by, float* bz) {
  // Exact comparison on all three axes; one differing coordinate is enough to leave the end point
  // untouched.
  if (ax != *bx || ay != *by || az != *bz) return false;
  *bx += 0.001f;
  *by += 0.001f;
  *bz += 0.001f;
  return true;
}

// The signed-delta nudges that keep equal deltas from tying.
static void NudgeEqualDeltas(float* dx, float* dy, float* dz) {
  // The comparison is signed: 5 and 5 become 4.995 and 5, while 5 and -5 stay as they are.
  // AssignRayPhases still gives distinct phases when magnitudes tie.
  if (*dx == *dy) *dx *= 0.999f;
  if (*dx == *dz) *dy *= 0.999f;
  if (*dz == *dy) *dz *= 0.999f;
}

// The deltas are start minus end, so the ray leaves a in the direction pointing away from b.
// CreateRayToward uses the opposite sign.
Ray* CreateRay(float ax, float ay, float az, float bx, float by, float bz) {
  Ray* ray = AllocateRay();
  if (!ray) return nullptr;
  const bool degenerate = SeparateEqualEnds(ax, ay, az, &bx, &by, &bz);
  const float dx = ax - bx, dy = ay - by, dz = az - bz;
  ray->targetX = TargetCoordinate(bx);
  ray->targetY = TargetCoordinate(by);
  ray->targetZ = TargetCoordinate(bz);
  FinishRay(ray, dx, dy, dz, 16.0f, ax, ay, az, 1);
  const float max = Largest(fabsf(dx), fabsf(dy), fabsf(dz));
  // Sixteen sub-voxels per block and three calls per sub-voxel: a largest delta of 2 gives 2.05 *
  // 48, truncated to 98. A degenerate ray gets 1, which the step functions count down to 0, so its
  // first step ends it.
  ray->stepsLeft = degenerate ? 1 : TruncateSaturated((max + 0.05f) * 3.0f * 16.0f);
  return ray;
}

// Equal ends are not separated here: every step is then zero and the count is 24, so the ray stays
// in place until the count runs out.
Ray* CreateRayToward(float ax, float ay, float az, float bx, float by, float bz) {
  Ray* ray = AllocateRay();
  if (!ray) return nullptr;
  const float dx = bx - ax, dy = by - ay, dz = bz - az;
  ray->targetX = TargetCoordinate(bx);
  ray->targetY = TargetCoordinate(by);
  ray->targetZ = TargetCoordinate(bz);
  FinishRay(ray, dx, dy, dz, 16.0f, ax, ay, az, 1);
  const float max = Largest(fabsf(dx), fabsf(dy), fabsf(dz));
  ray->stepsLeft = TruncateSaturated((max + 0.5f) * 3.0f * 16.0f);
  return ray;
}

// Walks whole cells: at scale 1 the dominant axis moves one block per turn. From (10,10,10) to
// (14,12,10) the steps are 1, 0.5 and 0, and the ray starts at (11.25, 10.75, 10.25).
Ray* CreateBlockRay(BlockCoordinates a, BlockCoordinates b) {
  Ray* ray = AllocateRay();
  if (!ray) return nullptr;
  float dx = static_cast<float>(b.x) - a.x, dy = static_cast<float>(b.y) - a.y,
        dz = static_cast<float>(b.z) - a.z;
  NudgeEqualDeltas(&dx, &dy, &dz);
  ray->targetX = b.x;
  ray->targetY = b.y;
  ray->targetZ = b.z;
  // The zero position is a placeholder replaced below, which is why the indices are stored again.
  // Starting at phase 3 makes the axis with phase 3 move first, then phases 1 and 2.
  FinishRay(ray, dx, dy, dz, 1.0f, 0, 0, 0, 3);
  // A quarter block inside the start cell, already advanced one step on every axis.
  ray->posX = a.x + 0.25f + ray->stepX;
  ray->posY = a.y + 0.25f + ray->stepY;
  ray->posZ = a.z + 0.25f + ray->stepZ;
  StoreIndices(ray, PositionIndices(*ray));
  const float max = Largest(fabsf(dx), fabsf(dy), fabsf(dz));
  ray->stepsLeft = TruncateSaturated((max + 3.5f) * 3.0f);
  return ray;
}

void FreeRay(Ray* ray) { free(ray); }

// --- Stepping ------------------------------------------------------------------------------

// The picture test at the ray's position in the cell of the given indices.
static int8_t SubVoxelTest(const Ray& ray, CellIndices at, const Ship& ship) {
  CellRef cell;
  BlockLookupResult found = FindCellByIndex(ship, at, &cell);
  // Results below EmptyBlock mean there is no cell record to read, so this must come before
  // cell.block is used.
  if (found < EmptyBlock) return RayMissingLevel;
  if (found == EmptyBlock) return RayEmpty;
  // The fraction of the position times 16 gives a sub-voxel index of 0 to 15: 10.40625 gives 6.5,
  // hence 6. This needs a non-negative position, which the callers ensure with PositionInsideGrid.
  const int sx = static_cast<int>(fmodf(ray.posX, 1.0f) * 16.0f);
  const int sy = static_cast<int>(fmodf(ray.posY, 1.0f) * 16.0f);
  const int sz = static_cast<int>(fmodf(ray.posZ, 1.0f) * 16.0f);
  return IsCellSubVoxelSolid(*cell.block, cell.graphic, sx, sy, sz) ? RaySolid : RayEmpty;
}

// Refreshes the stored indices; entering another cell clears the start-block flag.
static void RefreshIndices(Ray* ray) {
  CellIndices at = PositionIndices(*ray);
  // Comparing the block index alone is enough even across a chunk border: moving to an adjacent
  // cell changes a digit, such as 9 to 0, and so the index.
  if (at.block != ray->blockIndex) ray->scheduleZ = static_cast<uint8_t>(ray->scheduleZ & ~RayStartBlockFlag);
  StoreIndices(ray, at);
}

int8_t StepRaySubVoxel(Ray* ray, const Ship& ship) {
  // The count drops before anything else, so a ray created with N steps ends on call N at the
  // latest, after at most N - 1 tests.
  if (--ray->stepsLeft <= 0) return RayEnded;
  if (ray->scheduleZ & RayStartBlockFlag) MoveOneAxis(ray);
  if (!PositionInsideGrid(*ray)) return RayEnded;
  RefreshIndices(ray);
  return SubVoxelTest(*ray, StoredIndices(*ray), ship);
}

static bool AtTarget(const Ray& ray) {
  if (!PositionInsideGrid(ray)) return false;
  return static_cast<int>(ray.posX) == ray.targetX && static_cast<int>(ray.posY) == ray.targetY &&
         static_cast<int>(ray.posZ) == ray.targetZ;
}

// Anything but a present block reads as empty, missing levels included, so block rays pass through
// unallocated space.
static uint8_t BlockPresenceTest(const Ray& ray, const Ship& ship) {
  CellRef cell;
  return FindCellByIndex(ship, StoredIndices(ray), &cell) == BlockFound ? BlockRaySolid : BlockRayEmpty;
}

// The target is checked before moving. The call that enters the target cell still reports whether
// a block is there; BlockRayTarget comes on the next call, if steps remain, and the ray stays put.
uint8_t StepBlockRay(Ray* ray, const Ship& ship) {
  if (--ray->stepsLeft <= 0) return BlockRayEnded;
  if (AtTarget(*ray)) return BlockRayTarget;
  MoveOneAxis(ray);
  if (!PositionInsideGrid(*ray)) return BlockRayEnded;
  StoreIndices(ray, PositionIndices(*ray));
  return BlockPresenceTest(*ray, ship);
}

// --- Facility variants ---------------------------------------------------------------------

Ray* CreateNudgedRayToward(float ax, float ay, float az, float bx, float by, float bz) {
  Ray* ray = AllocateRay();
  if (!ray) return nullptr;
  // Separation must come before the deltas are taken, or equal ends would give a ray without
  // direction.
  const bool degenerate = SeparateEqualEnds(ax, ay, az, &bx, &by, &bz);
  float dx = bx - ax, dy = by - ay, dz = bz - az;
  NudgeEqualDeltas(&dx, &dy, &dz);
  ray->targetX = TargetCoordinate(bx);
  ray->targetY = TargetCoordinate(by);
  ray->targetZ = TargetCoordinate(bz);
  FinishRay(ray, dx, dy, dz, 16.0f, ax, ay, az, 1);
  const float max = Largest(fabsf(dx), fabsf(dy), fabsf(dz));
  ray->stepsLeft = degenerate ? 1 : TruncateSaturated((max + 0.05f) * 3.0f * 16.0f);
  return ray;
}

static float TruncatedFloat(float value) { return static_cast<float>(TruncateSaturated(value)); }

Ray* CreateRayFromBlock(float ax, float ay, float az, float bx, float by, float bz) {
  Ray* ray = AllocateRay();
  if (!ray) return nullptr;
  // The start is shifted by one on every axis before truncation, the end only truncated: a start
  // of (9.5, 9, 9) becomes (10, 10, 10).
  const float sx = TruncatedFloat(ax + 1), sy = TruncatedFloat(ay + 1), sz = TruncatedFloat(az + 1);
  const float tx = TruncatedFloat(bx), ty = TruncatedFloat(by), tz = TruncatedFloat(bz);
  const float dx = tx - sx, dy = ty - sy, dz = tz - sz;
  ray->targetX = TargetCoordinate(tx);
  ray->targetY = TargetCoordinate(ty);
  ray->targetZ = TargetCoordinate(tz);
  const float max = Largest(fabsf(dx), fabsf(dy), fabsf(dz));
  // Moves the start one block along the dominant axis: from (10,10,10) to (14,12,10) the ray
  // begins at (11, 10.5, 10). The guard avoids dividing by zero when both points coincide.
  const float perStep = max > 0.0f ? 1.0f / max : 0.0f;
  FinishRay(ray, dx, dy, dz, 16.0f, sx + dx * perStep, sy + dy * perStep, sz + dz * perStep, 1);
  // The block already skipped is taken off: a largest delta of 4 gives 3 * 48 = 144. A delta of 1
  // or 0 gives 0 or -48, so the first step ends the ray.
  ray->stepsLeft = TruncateSaturated((max - 1.0f) * 3.0f * 16.0f);
  return ray;
}

// Like CreateRayFromBlock, starts one block along the dominant axis, but without the shift by one,
// and at scale 1 it moves by whole blocks.
Ray* CreateRayInt(float ax, float ay, float az, float bx, float by, float bz) {
  Ray* ray = AllocateRay();
  if (!ray) return nullptr;
  const float sx = TruncatedFloat(ax), sy = TruncatedFloat(ay), sz = TruncatedFloat(az);
  const float dx = TruncatedFloat(bx) - sx, dy = TruncatedFloat(by) - sy, dz = TruncatedFloat(bz) - sz;
  const float max = Largest(fabsf(dx), fabsf(dy), fabsf(dz));
  const float perStep = max > 0.0f ? 1.0f / max : 0.0f;
  FinishRay(ray, dx, dy, dz, 1.0f, sx + dx * perStep, sy + dy * perStep, sz + dz * perStep, 1);
  ray->stepsLeft = TruncateSaturated((max + 0.5f) * 2.0f);
  return ray;
}

int8_t StepRayFloatCheck(Ray* ray, const Ship& ship) {
  if (--ray->stepsLeft <= 0 || !PositionInsideGrid(*ray)) return RayEnded;
  MoveOneAxis(ray);
  if (!PositionInsideGrid(*ray)) return RayEnded;
  RefreshIndices(ray);
  // While the ray is still in its start cell it reports empty without a picture test, so the block
  // it starts in cannot stop it.
  if (ray->scheduleZ & RayStartBlockFlag) return RayEmpty;
  int8_t result = SubVoxelTest(*ray, StoredIndices(*ray), ship);
  // A missing level holds nothing solid, so callers of this variant see plain empty space and can
  // keep stepping.
  return result == RayMissingLevel ? RayEmpty : result;
}

int8_t StepRaySubVoxelAlt(Ray* ray, const Ship& ship) {
  if (--ray->stepsLeft <= 0) return RayEnded;
  MoveOneAxis(ray);
  if (!PositionInsideGrid(*ray)) return RayEnded;
  int8_t result = SubVoxelTest(*ray, StoredIndices(*ray), ship);
  return result == RayMissingLevel ? RayEmpty : result;
}

// StepBlockRay without the target check: the ray runs on until its count ends or it leaves the
// grid.
int8_t StepBlockRayPlain(Ray* ray, const Ship& ship) {
  if (--ray->stepsLeft <= 0) return RayEnded;
  MoveOneAxis(ray);
  if (!PositionInsideGrid(*ray)) return RayEnded;
  StoreIndices(ray, PositionIndices(*ray));
  return static_cast<int8_t>(BlockPresenceTest(*ray, ship));
}

int8_t StepRayBlockExists(Ray* ray, const Ship& ship) {
  if (--ray->stepsLeft <= 0) return RayEnded;
  MoveOneAxis(ray);
  if (!PositionInsideGrid(*ray)) return RayEnded;
  // Looks the cell up by coordinates, leaving the stored indices unrefreshed. The grid check above
  // keeps the casts in range.
  return static_cast<int8_t>(IsBlockPresent(static_cast<uint16_t>(ray->posX), static_cast<uint16_t>(ray->posY),
                                            static_cast<uint16_t>(ray->posZ), ship));
}

LegacyRay* CreateLegacyRay(int16_t ax, int16_t ay, int16_t az, int16_t bx, int16_t by, int16_t bz) {
  LegacyRay* ray = static_cast<LegacyRay*>(calloc(1, sizeof(LegacyRay)));
  if (!ray) {
    LogError("Could not allocate Ray. Commencing crasherization.");
    return nullptr;
  }
  const float sx = ax - 0.5f, sy = ay - 0.5f, sz = az - 0.5f;
  // Start minus end, as in CreateRay. With ax 10 and bx 6, sx is 9.5 and dx is 3.
  const float dx = sx - bx - 0.5f, dy = sy - by - 0.5f, dz = sz - bz - 0.5f;
  const float X = fabsf(dx), Y = fabsf(dy), Z = fabsf(dz);
  const float max = Largest(X, Y, Z);
  ray->stepX = max > 0.0f ? dx / max : 0.0f;
  ray->stepY = max > 0.0f ? dy / max : 0.0f;
  ray->stepZ = max > 0.0f ? dz / max : 0.0f;
  ray->posX = sx;
  ray->posY = sy;
  ray->posZ = sz;
  ray->steps = TruncateSaturated((max + 0.5f) * 3.0f);
  ray->counter = 0;
  uint8_t px, py, pz;
  AssignRayPhases(X, Y, Z, &px, &py, &pz);
  // All four phase fields share one byte, two bits each: current, x, y, z from the low end. Phases
  // 1, 2, 3 give 1 + 4 + 32 + 192 = 229.
  ray->schedule = static_cast<uint8_t>(1 | (px << 2) | (py << 4) | (pz << 6));
  return ray;
}
