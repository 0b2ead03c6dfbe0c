// Debris particles: the coloured bursts of a blown-apart block and the debug markers, kept in
// one growable array that the OPS task ages once a second and the scene builder draws.
#pragma once
#include <cstdint>

struct Ship;

struct DebrisParticle {
  float x;  // cell coordinates of the current ship
  float y;
  float z;
  float vx;  // cells per motion step
  float vy;
  float vz;
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t life;  // ageing passes left; 0 marks a dead particle
};
static_assert(sizeof(DebrisParticle) == 28, "a debris particle is 28 bytes");

struct DebrisParticleArray {
  DebrisParticle* particles;
  uint32_t count;     // particles in use
  uint32_t capacity;  // records allocated; count <= capacity - 4 after every append
};

constexpr uint32_t DebrisCapacityStep = 4096;
constexpr uint32_t DebrisCapacityMargin = 4;
// The array never grows beyond this many records (28 MiB), whatever ExplosionScale says.
constexpr uint32_t MaxDebrisCapacity = 256u * DebrisCapacityStep;
constexpr float MaxExplosionScale = 64.0f;
constexpr uint8_t MarkerLife = 120;

// Every access goes through LockDebrisParticles / UnlockDebrisParticles, the innermost lock of
// the game: markers are appended from paths that hold other locks, so nothing else may be
// taken while it is held. The functions below take it themselves.
extern DebrisParticleArray DebrisParticles;
void LockDebrisParticles();
void UnlockDebrisParticles();

// The window start-up's array: empty with a capacity of 4,096 records. 1, or 0 after logging.
int InitDebrisParticles();
void FreeDebrisParticles();
uint32_t DebrisParticleCount();

// The number of particles a burst of count gets: count times ExplosionScale (clamped to
// 0..MaxExplosionScale, 0 when not a number), truncated.
uint32_t ScaledDebrisCount(uint32_t count);

// Appends a burst around (x, y, z) flying away from the centre with an L1 speed of speed,
// coloured after the material. Returns the number appended (fewer when the array is full).
uint32_t SpawnDebrisParticles(float x, float y, float z, uint32_t count, uint8_t life, float speed,
                              float centreX, float centreY, float centreZ, uint16_t material,
                              float spread);
// One still marker, white or of the given colour, with a life of 120. 1, or 0 when full.
int AddWhiteParticle(float x, float y, float z);
int AddColouredParticle(float x, float y, float z, uint8_t r, uint8_t g, uint8_t b);

// One ageing pass: dead particles dropped, the rest one pass older, the array shrunk in steps.
void AgeDebrisParticles();
// One motion step against the ship's blocks (bouncing with ExplosionBounce). The caller holds
// WorldMutex. Nothing in the game runs it.
void MoveDebrisParticles(const Ship& ship);
