// The debris particle array and its bursts, markers, ageing and motion.
#include "ship/debris.h"

#include <dSFMT.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/log.h"
#include "core/options.h"
#include "core/threads.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "ship/subvoxel.h"

// Holds short-lived coloured particles in one heap array and appends, moves and drops them under a
// single mutex. An append first makes sure of the space, then writes behind the last particle and
// raises the count at the end, so a failed allocation leaves the array as it was. Motion gives
// particles that leave the grid a life of 0, and the next ageing pass squeezes them out and
// returns spare memory. The helpers that touch the array or the generator expect the lock to be
// held already, except AddMarker, which takes it itself. One thread must not take the mutex twice.
DebrisParticleArray DebrisParticles = {nullptr, 0, 0};

namespace {

Mutex DebrisMutex = PTHREAD_MUTEX_INITIALIZER;

// The bursts' own generator, seeded once; drawn only under DebrisMutex.
dsfmt_t DebrisRandom;
bool DebrisRandomSeeded = false;

// A draw in 0 .. 2^31 - 1, the range the burst formulas are written for.
float DrawRandom() {
  if (!DebrisRandomSeeded) {
    dsfmt_init_gen_rand(&DebrisRandom, static_cast<uint32_t>(time(nullptr)));
    DebrisRandomSeeded = true;
  }
  return static_cast<float>(dsfmt_genrand_uint32(&DebrisRandom) >> 1);
}

// Resizes the array to capacity records; the old array stays on failure.
bool ResizeDebris(uint32_t capacity) {
  // The result goes into a local first: on failure realloc returns null and leaves the old block
  // valid, and overwriting the only pointer would lose it. A null old pointer makes this a plain
  // allocation, so an append also works on an array that was freed.
  void* resized = realloc(DebrisParticles.particles, static_cast<size_t>(capacity) * sizeof(DebrisParticle));
  if (!resized) return false;
  DebrisParticles.particles = static_cast<DebrisParticle*>(resized);
  DebrisParticles.capacity = capacity;
  return true;
}

// Grows the array before anything is written so that newCount fits with the margin.
bool MakeRoom(uint32_t newCount) {
  // The 64-bit sum cannot wrap. Capacity grows in whole steps from 0 or a multiple of 4,096: a
  // newCount of 4,092 needs 4,096 records and fits the first step, while 4,093 needs 4,097 and
  // moves on to 8,192. Passing this test also means the loop cannot go beyond MaxDebrisCapacity.
  if (static_cast<uint64_t>(newCount) + DebrisCapacityMargin > MaxDebrisCapacity) return false;
  uint32_t capacity = DebrisParticles.capacity;
  while (static_cast<uint64_t>(newCount) + DebrisCapacityMargin > capacity) capacity += DebrisCapacityStep;
  if (capacity == DebrisParticles.capacity && DebrisParticles.particles) return true;
  if (ResizeDebris(capacity)) return true;
  LogError("Could not grow the debris particle array");
  return false;
}

// The most particles that can still be appended.
uint32_t DebrisRoom() {
  // The limit is 1,048,576 - 4 = 1,048,572 particles, the same bound that MakeRoom enforces.
  // Callers cut their request to this room first, so a large burst is shortened and not refused.
  uint64_t limit = MaxDebrisCapacity - DebrisCapacityMargin;
  return DebrisParticles.count >= limit ? 0 : static_cast<uint32_t>(limit - DebrisParticles.count);
}

float BurstOffset(float spread) {
  // Drawn before the spread test, so a spread of 0 still advances the generator by one number.
  float draw = DrawRandom();
  if (!(spread > 0.0f)) return 0.0f;
  return draw / (2147483648.0f / spread + 1.0f) / (spread * 0.5f);
}

// Replaces an exact 0 so that the sum of absolute components in SpawnDebrisParticles is never 0,
// even for a particle sitting on the centre; the division there relies on it.
float DirectionComponent(float d) { return d == 0.0f ? 0.5f : d; }

int AddMarker(float x, float y, float z, uint8_t r, uint8_t g, uint8_t b) {
  LockDebrisParticles();
  uint32_t newCount = DebrisParticles.count + 1;
  if (DebrisRoom() == 0 || !MakeRoom(newCount)) {
    UnlockDebrisParticles();
    return 0;
  }
  DebrisParticles.particles[newCount - 1] = DebrisParticle{x, y, z, 0.0f, 0.0f, 0.0f, r, g, b, MarkerLife};
  DebrisParticles.count = newCount;
  UnlockDebrisParticles();
  return 1;
}

}  // namespace

void LockDebrisParticles() { LockMutex(&DebrisMutex); }
void UnlockDebrisParticles() { UnlockMutex(&DebrisMutex); }

int InitDebrisParticles() {
  LockDebrisParticles();
  // free accepts null, so this works for the first start and for a repeated one, which drops the
  // particles still present.
  free(DebrisParticles.particles);
  DebrisParticles = DebrisParticleArray{nullptr, 0, 0};
  int made = ResizeDebris(DebrisCapacityStep) ? 1 : 0;
  UnlockDebrisParticles();
  if (!made) return LogError("Could not allocate the debris particle array");
  return 1;
}

void FreeDebrisParticles() {
  LockDebrisParticles();
  free(DebrisParticles.particles);
  DebrisParticles = DebrisParticleArray{nullptr, 0, 0};
  UnlockDebrisParticles();
}

uint32_t DebrisParticleCount() {
  LockDebrisParticles();
  uint32_t count = DebrisParticles.count;
  UnlockDebrisParticles();
  return count;
}

// The clamps come before the conversion because turning a float that is too large into an integer
// is undefined. A count of 5 at scale 1.5 gives 7.5 and so 7 particles; a negative scale gives
// none.
uint32_t ScaledDebrisCount(uint32_t count) {
  float scale = Options.ExplosionScale;
  if (!(scale > 0.0f)) return 0;  // also not a number
  if (scale > MaxExplosionScale) scale = MaxExplosionScale;
  float scaled = static_cast<float>(count) * scale;
  if (scaled >= static_cast<float>(MaxDebrisCapacity)) return MaxDebrisCapacity;
  return static_cast<uint32_t>(scaled);
}

uint32_t SpawnDebrisParticles(float x, float y, float z, uint32_t count, uint8_t life, float speed,
                              float centreX, float centreY, float centreZ, uint16_t material,
                              float spread) {
  uint32_t n = ScaledDebrisCount(count);
  const Material* colour = MaterialOf(material);
  uint8_t red = colour ? colour->red : 128, green = colour ? colour->green : 128,
          blue = colour ? colour->blue : 128;
  LockDebrisParticles();
  uint32_t room = DebrisRoom();
  // Capping n first also keeps first + n from wrapping.
  if (n > room) n = room;
  uint32_t first = DebrisParticles.count;
  if (n == 0 || !MakeRoom(first + n)) {
    UnlockDebrisParticles();
    return 0;
  }
  for (uint32_t i = first; i < first + n; ++i) {
    DebrisParticle& p = DebrisParticles.particles[i];
    p.x = x + BurstOffset(spread);
    p.y = y + BurstOffset(spread);
    p.z = z + BurstOffset(spread);
    float dx = DirectionComponent(p.x - centreX);
    float dy = DirectionComponent(p.y - centreY);
    float dz = DirectionComponent(p.z - centreZ);
    // Dividing by the sum of absolute values gives a velocity whose components add up to speed in
    // size. Differences of (3, 0, -1) become (3, 0.5, -1) with length 4.5, and a speed of 9 gives
    // (6, 1, -2).
    float length = std::fabs(dx) + std::fabs(dy) + std::fabs(dz);
    p.vx = dx / length * speed;
    p.vy = dy / length * speed;
    p.vz = dz / length * speed;
    // The quotient runs from 0 to about 215, so shade lies between 40/255 and 1. A channel of 128
    // ends up between 20 and 128. One draw serves all three channels, which keeps the hue.
    float shade = (DrawRandom() / 9988296.0f + 40.0f) / 255.0f;
    if (shade > 1.0f) shade = 1.0f;
    p.r = static_cast<uint8_t>(red * shade);
    p.g = static_cast<uint8_t>(green * shade);
    p.b = static_cast<uint8_t>(blue * shade);
    p.life = life;
  }
  DebrisParticles.count = first + n;
  UnlockDebrisParticles();
  return n;
}

int AddWhiteParticle(float x, float y, float z) { return AddMarker(x, y, z, 255, 255, 255); }

int AddColouredParticle(float x, float y, float z, uint8_t r, uint8_t g, uint8_t b) {
  return AddMarker(x, y, z, r, g, b);
}

void AgeDebrisParticles() {
  LockDebrisParticles();
  uint32_t kept = 0;
  for (uint32_t i = 0; i < DebrisParticles.count; ++i) {
    // Survivors slide down in place and keep their order; kept never passes i, so no unread
    // particle is overwritten. Zero is tested before the subtraction, which would otherwise wrap
    // to 255. A life of 1 becomes 0 and stays for one more pass, so a marker with 120 goes in the
    // 121st.
    DebrisParticle p = DebrisParticles.particles[i];
    if (p.life == 0) continue;
    p.life = static_cast<uint8_t>(p.life - 1);
    DebrisParticles.particles[kept++] = p;
  }
  DebrisParticles.count = kept;
  // Steps are given back while the survivors still fit: 5,000 kept of 12,288 shrinks to 8,192. The
  // margin may be short afterwards, as with 4,095 kept of 4,096, and MakeRoom restores it at the
  // next append.
  uint32_t capacity = DebrisParticles.capacity;
  while (capacity > DebrisCapacityStep && kept < capacity - DebrisCapacityStep) capacity -= DebrisCapacityStep;
  // A failed shrink keeps the larger array, which still holds everything.
  if (capacity != DebrisParticles.capacity) ResizeDebris(capacity);
  UnlockDebrisParticles();
}

void MoveDebrisParticles(const Ship& ship) {
  LockDebrisParticles();
  for (uint32_t i = 0; i < DebrisParticles.count; ++i) {
    DebrisParticle& p = DebrisParticles.particles[i];
    float tx = p.x + p.vx, ty = p.y + p.vy, tz = p.z + p.vz;
    // Written as a negated conjunction so that a position that is not a number also fails and is
    // retired. The particle stays in the array until AgeDebrisParticles drops it.
    if (!(tx >= 0.0f && ty >= 0.0f && tz >= 0.0f && tx < GridSize && ty < GridSize && tz < GridSize)) {
      p.life = 0;
      continue;
    }
    if (Options.ExplosionBounce) {
      // Each axis is tried alone from the old position, so only the blocked component turns round.
      // At x 10 with vx 1 and a solid cell at 11, vx becomes -0.6 and the particle moves to 9.4.
      // The bounce also replaces the remaining life with ExplosionFade.
      if (IsPointSolid(tx, p.y, p.z, ship)) {
        p.vx *= -0.6f;
        tx = p.x + p.vx;
        p.life = Options.ExplosionFade;
      }
      if (IsPointSolid(p.x, ty, p.z, ship)) {
        p.vy *= -0.6f;
        ty = p.y + p.vy;
        p.life = Options.ExplosionFade;
      }
      if (IsPointSolid(p.x, p.y, tz, ship)) {
        p.vz *= -0.6f;
        tz = p.z + p.vz;
        p.life = Options.ExplosionFade;
      }
    }
    p.x = tx;
    p.y = ty;
    p.z = tz;
  }
  UnlockDebrisParticles();
}
