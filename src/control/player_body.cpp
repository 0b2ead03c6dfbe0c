// Velocity matching, impact damage and the collision step.
#include "control/player_body.h"

#include <cmath>
#include <cstdio>

#include "control/input_poll.h"
#include "core/log.h"
#include "core/options.h"
#include "platform/keys.h"
#include "ship/debris.h"
#include "ship/rays.h"
#include "ship/subvoxel.h"

uint8_t StuckFlag = 0;

namespace {

constexpr float ProbeOffset = 0.0625f;       // 1/16 block
constexpr float ShortProbeOffset = 0.1875f;  // 3/16 block
constexpr int32_t ShortRaySteps = 16;
constexpr int32_t StuckPushMinimum = 100;
constexpr double StuckPushGrowth = 1.1;
constexpr float ImpactScale = 30.0f / 98000.0f;
constexpr float ImpactThreshold = 4.1f;
constexpr int DamageCap = 200;
constexpr float HitMargin = 1.0f / 32.0f;  // the body stops this far short of a hit
// The eye keeps this far from the faces it touches, so that the view's near plane, brought in
// to fit (render/near_plane.h), stays outside the hull.
constexpr float EyeClearance = 1.0f / 64.0f;

uint32_t DefaultImpactDraw(dsfmt_t* generator) { return dsfmt_genrand_uint32(generator) & 0x7FFFFFFFu; }

int32_t Magnitude(int32_t v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

int32_t SpeedOf(const PlayerBody& body) {
  return SaturateToInt32(std::fabs(static_cast<double>(body.vx)) + std::fabs(static_cast<double>(body.vy)) +
                         std::fabs(static_cast<double>(body.vz)));
}

int32_t* VelocityPart(PlayerBody& body, int axis) { return axis == 0 ? &body.vx : axis == 1 ? &body.vy : &body.vz; }
int32_t ShipComponent(const Ship& ship, int axis) { return axis == 0 ? ship.velX : axis == 1 ? ship.velY : ship.velZ; }

bool SolidAt(const float p[3], const Ship& ship) { return IsPointSolidSilent(p[0], p[1], p[2], ship); }

// The impact of stopping axis a against the ship, then the body takes the ship's component.
void StopAxis(Player* player, const Ship& ship, int axis) {
  int32_t* v = VelocityPart(player->body, axis);
  ApplyImpactDamage(player, static_cast<float>(static_cast<double>(*v) - ShipComponent(ship, axis)));
  *v = ShipComponent(ship, axis);
}

void PushOutWhenStuck(PlayerBody& body) {
  int32_t* parts[3] = {&body.vx, &body.vy, &body.vz};
  if (StuckFlag) {
    for (int32_t* v : parts) *v = SaturateToInt32(*v * StuckPushGrowth);
    return;
  }
  StuckFlag = 1;
  for (int32_t* v : parts) {
    if (*v >= 0 && *v < StuckPushMinimum) *v = StuckPushMinimum;
    if (*v < 0 && *v > -StuckPushMinimum) *v = -StuckPushMinimum;
    *v = *v == INT32_MIN ? INT32_MAX : -*v;
  }
}

// The probes beside the body in the direction of its motion; true when one hit.
bool ProbeAroundBody(Player* player, const Ship& ship, float factors[3]) {
  PlayerBody& body = player->body;
  const float position[3] = {body.relX, body.relY, body.relZ};
  float offset[3];
  for (int a = 0; a < 3; ++a) offset[a] = *VelocityPart(body, a) < ShipComponent(ship, a) ? ProbeOffset : -ProbeOffset;
  auto differs = [&](int a) { return *VelocityPart(body, a) != ShipComponent(ship, a); };
  bool hit = false;
  for (int a = 0; a < 3; ++a) {
    if (!differs(a)) continue;
    float p[3] = {position[0], position[1], position[2]};
    p[a] += offset[a];
    if (!SolidAt(p, ship)) continue;
    StopAxis(player, ship, a);
    factors[a] = 0;
    hit = true;
  }
  const int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (const auto& pair : pairs) {
    const int a = pair[0], b = pair[1];
    if (!differs(a) || !differs(b)) continue;
    float p[3] = {position[0], position[1], position[2]};
    p[a] += offset[a];
    p[b] += offset[b];
    if (!SolidAt(p, ship)) continue;
    StopAxis(player, ship, a);
    StopAxis(player, ship, b);
    factors[a] = factors[b] = 0;
    hit = true;
  }
  return hit;
}

int HitAxisOf(const Ray& ray) {
  if (RayPhaseX(ray) == 1) return 0;
  if (RayPhaseY(ray) == 1) return 1;
  return 2;
}

float RayCoordinate(const Ray& ray, int axis) { return axis == 0 ? ray.posX : axis == 1 ? ray.posY : ray.posZ; }

// The bounce off the hull: the difference to the ship reversed and shrunk by its size.
void Bounce(int32_t* v, int32_t shipV, double delta) {
  const double magnitude = std::fabs(delta);
  const double k = magnitude <= 100 ? 0.5 : (magnitude <= 3000 ? 0.1 : 0.05);
  *v = SaturateToInt32(static_cast<double>(shipV) - std::trunc(delta * k));
}

// The ray along the motion when no probe hit: stops and bounces the hit axis. True on a hit.
bool CastMotionRay(Player* player, const Ship& ship, const float d[3], float factors[3]) {
  PlayerBody& body = player->body;
  const float position[3] = {body.relX, body.relY, body.relZ};
  const bool debug = IsKeyHeld(KEY_F4);
  if (debug) {
    printf("RayLength: %f %f %f \n", d[0], d[1], d[2]);
    printf("Points: %f %f %f : %f %f %f \n", position[0], position[1], position[2], position[0] + d[0],
           position[1] + d[1], position[2] + d[2]);
  }
  Ray* ray = CreateRay(position[0], position[1], position[2], position[0] + d[0], position[1] + d[1],
                       position[2] + d[2]);
  if (!ray) return false;  // no memory: the step counts as no hit
  const bool shortRay = ray->stepsLeft <= ShortRaySteps;
  float shortOffset[3];
  for (int a = 0; a < 3; ++a) shortOffset[a] = d[a] < 0 ? ShortProbeOffset : -ShortProbeOffset;
  bool hit = false;
  float lastFree[3] = {position[0], position[1], position[2]};  // the ray's last point before the hit
  for (;;) {
    const float before[3] = {ray->posX, ray->posY, ray->posZ};
    if (debug) {
      AddWhiteParticle(ray->posX, ray->posY, ray->posZ);
      printf("Count: %i : %f %f %f \n", ray->stepsLeft, ray->posX, ray->posY, ray->posZ);
    }
    int8_t result = StepRaySubVoxel(ray, ship);
    if (result == RayMissingLevel) continue;
    if (result == RaySolid) {
      hit = true;
      for (int a = 0; a < 3; ++a) lastFree[a] = before[a];
      break;
    }
    if (result == RayEnded) break;
    if (shortRay) {
      const float p[3] = {ray->posX, ray->posY, ray->posZ};
      for (int a = 0; a < 3 && !hit; ++a) {
        float q[3] = {p[0], p[1], p[2]};
        q[a] += shortOffset[a];
        hit = SolidAt(q, ship);
      }
      if (hit) {
        lastFree[0] = ray->posX;
        lastFree[1] = ray->posY;
        lastFree[2] = ray->posZ;
        break;
      }
    }
  }
  if (hit) {
    const int a = HitAxisOf(*ray);
    const int32_t shipV = ShipComponent(ship, a);
    int32_t* v = VelocityPart(body, a);
    const double delta = static_cast<double>(*v) - shipV;
    ApplyImpactDamage(player, static_cast<float>(delta));
    // The body moves to the ray's last free point before the hit (every axis), and on the
    // hit axis stops a little short of it.
    for (int b = 0; b < 3; ++b) {
      if (d[b] == 0) continue;
      float factor = (position[b] - lastFree[b]) / d[b];
      if (b == a) factor -= HitMargin / std::fabs(d[b]);
      factors[b] = factor < 0 ? 0.0f : (factor > 1 ? 1.0f : factor);
    }
    Bounce(v, shipV, delta);
  }
  FreeRay(ray);
  return hit;
}

// The ray above tests its start cell and the first point beyond it only, so a motion that
// leaves the cell on another axis first can pass into or through solid material. The moved
// segment is walked in sixteenth-block samples and the body stops at the last free one; the axis of
// the largest motion takes the impact and the bounce.
void KeepOutOfSolid(Player* player, const Ship& ship, const float start[3], const float d[3], float factors[3]) {
  PlayerBody& body = player->body;
  float longest = 0;
  int axis = 0;
  for (int a = 0; a < 3; ++a) {
    const float moved = std::fabs(factors[a] * d[a]);
    if (moved > longest) {
      longest = moved;
      axis = a;
    }
  }
  const int samples = static_cast<int>(std::ceil(longest * 16.0f)) + 1;
  if (longest == 0) return;
  float keep = 0;
  bool blocked = false;
  for (int k = 1; k <= samples; ++k) {
    const float t = static_cast<float>(k) / samples;
    const float p[3] = {start[0] - t * factors[0] * d[0], start[1] - t * factors[1] * d[1],
                        start[2] - t * factors[2] * d[2]};
    if (SolidAt(p, ship)) {
      blocked = true;
      break;
    }
    keep = t;
  }
  if (!blocked) return;
  for (int a = 0; a < 3; ++a) factors[a] *= keep;
  int32_t* v = VelocityPart(body, axis);
  const int32_t shipV = ShipComponent(ship, axis);
  const double delta = static_cast<double>(*v) - shipV;
  ApplyImpactDamage(player, static_cast<float>(delta));
  Bounce(v, shipV, delta);
}

// A body that ends a step on a face or an edge of solid material, or within EyeClearance of
// one, steps back from it by that much on each axis where the material lies, when the point it
// steps to is free. The motion found by the probes and the ray is not changed: it can only
// bring the body up to the hull, and this keeps it off the face.
void KeepEyeOffTheHull(PlayerBody& body, const Ship& ship) {
  const float p[3] = {body.relX, body.relY, body.relZ};
  if (SolidAt(p, ship)) return;  // inside: the stuck push deals with it
  int away[3] = {0, 0, 0};
  bool touching = false;
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        if (i == 0 && j == 0 && k == 0) continue;
        const float q[3] = {p[0] + i * EyeClearance, p[1] + j * EyeClearance, p[2] + k * EyeClearance};
        if (!SolidAt(q, ship)) continue;
        touching = true;
        away[0] -= i;
        away[1] -= j;
        away[2] -= k;
      }
  if (!touching) return;
  float moved[3] = {p[0], p[1], p[2]};
  for (int a = 0; a < 3; ++a) moved[a] += away[a] > 0 ? EyeClearance : (away[a] < 0 ? -EyeClearance : 0.0f);
  if (SolidAt(moved, ship)) return;
  body.relX = moved[0];
  body.relY = moved[1];
  body.relZ = moved[2];
}

void StoreWorldPosition(PlayerBody& body, const Ship& ship) {
  body.x = WorldCoordinate(body.relX, ship.posX);
  body.y = WorldCoordinate(body.relY, ship.posY);
  body.z = WorldCoordinate(body.relZ, ship.posZ);
}

}  // namespace

uint32_t (*ImpactDraw)(dsfmt_t* generator) = DefaultImpactDraw;

int32_t SaturateToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int64_t WorldCoordinate(float relative, int64_t shipCoordinate) {
  double offset = std::trunc(static_cast<double>(relative) * 10000.0);
  if (!(offset == offset)) offset = 0;
  if (offset > 9.0e18) offset = 9.0e18;
  if (offset < -9.0e18) offset = -9.0e18;
  const int64_t units = static_cast<int64_t>(offset);
  if (units > 0 && shipCoordinate > INT64_MAX - units) return INT64_MAX;
  if (units < 0 && shipCoordinate < INT64_MIN - units) return INT64_MIN;
  return shipCoordinate + units;
}

bool MatchVelocity(Player* player, float step, int32_t tx, int32_t ty, int32_t tz) {
  PlayerBody& body = player->body;
  const float gapX = std::fabs(static_cast<float>(body.vx) - static_cast<float>(tx));
  const float gapY = std::fabs(static_cast<float>(body.vy) - static_cast<float>(ty));
  const float gapZ = std::fabs(static_cast<float>(body.vz) - static_cast<float>(tz));
  const int32_t gap = SaturateToInt32((gapX + gapY) + gapZ);
  if (!(step > 0)) return gap == 0;  // no step (dampening set to zero or below): no change
  if (static_cast<float>(gap) <= step) {
    body.vx = tx;
    body.vy = ty;
    body.vz = tz;
    return true;
  }
  int32_t* parts[3] = {&body.vx, &body.vy, &body.vz};
  const int32_t targets[3] = {tx, ty, tz};
  for (int a = 0; a < 3; ++a) {
    int32_t& v = *parts[a];
    if (step > static_cast<float>(Magnitude(v))) {
      v = targets[a];
    } else {
      const float moved = static_cast<float>(v) - (static_cast<float>(v) - static_cast<float>(targets[a])) * step /
                                                      static_cast<float>(gap);
      v = SaturateToInt32(moved);
    }
  }
  body.speed = SpeedOf(body);
  return false;
}

void ApplyImpactDamage(Player* player, float dv) {
  const double seedValue = std::trunc(static_cast<double>(static_cast<float>(time(nullptr))) + dv);
  dsfmt_t generator;
  dsfmt_init_gen_rand(&generator, static_cast<uint32_t>(static_cast<int64_t>(
                                      seedValue == seedValue && std::fabs(seedValue) < 9.0e18 ? seedValue : 0)));
  const float g = std::fabs(dv) * ImpactScale;
  double damage = 0;
  if (g > ImpactThreshold) {
    const int r = static_cast<int>(ImpactDraw(&generator) % 4);
    damage = std::trunc((static_cast<double>(g) - 3.0) * 4.0 * (2.0 / (r + 1)));
  }
  // Capped before it becomes a small integer, so a huge impact never wraps to no damage.
  const int shown = damage > DamageCap ? DamageCap : static_cast<int>(damage);
  if (shown <= 0) return;
  printf("Ouch! %f G Impact for %i damage! \n", g, shown);
  if ((player->body.status.load() & BodySuitOn) && shown >= 4) {
    if (ImpactDraw(&generator) % static_cast<uint32_t>(201 - shown) <= 29) {
      player->body.status |= BodyPunctured;
      printf("Oh no! Suit Puncture! \n");
    }
  }
}

void CollidePlayer(Player* player, Ship ship, float dx, float dy, float dz) {
  PlayerBody& body = player->body;
  float factors[3] = {1, 1, 1};
  const float d[3] = {dx, dy, dz};
  const float position[3] = {body.relX, body.relY, body.relZ};
  if (Options.PlayerCollision) {
    if (MegaChunkTable(ship) && SolidAt(position, ship)) {
      PushOutWhenStuck(body);
    } else {
      StuckFlag = 0;
      if (body.status.load() & BodyHoldingHull) {
        body.vx = ship.velX;
        body.vy = ship.velY;
        body.vz = ship.velZ;
      } else if ((dx != 0 || dy != 0 || dz != 0) && MegaChunkTable(ship)) {
        if (!ProbeAroundBody(player, ship, factors)) CastMotionRay(player, ship, d, factors);
        KeepOutOfSolid(player, ship, position, d, factors);
      }
    }
  }
  body.relX -= factors[0] * dx;
  body.relY -= factors[1] * dy;
  body.relZ -= factors[2] * dz;
  if (Options.PlayerCollision && MegaChunkTable(ship)) KeepEyeOffTheHull(body, ship);
  StoreWorldPosition(body, ship);
  body.speed = SpeedOf(body);
}

void AdvanceDeathCounter(Player* player, bool active) {
  if (!active) return;
  if (player->body.deathTicks > 14) {
    LogError("DEATH!");
  } else {
    ++player->body.deathTicks;
  }
}

void ReportDeath() { LogError("DEATH!"); }

namespace {

void StoreFromWorld(PlayerBody& body, const Ship& ship, const int64_t position[3]) {
  body.x = position[0];
  body.y = position[1];
  body.z = position[2];
  body.relX = static_cast<float>(static_cast<double>(position[0] - ship.posX) / 10000.0);
  body.relY = static_cast<float>(static_cast<double>(position[1] - ship.posY) / 10000.0);
  body.relZ = static_cast<float>(static_cast<double>(position[2] - ship.posZ) / 10000.0);
}

int32_t MotionSpeed(const BodyMotion& m) {
  return SaturateToInt32(std::fabs(static_cast<double>(m.mx)) + std::fabs(static_cast<double>(m.my)) +
                         std::fabs(static_cast<double>(m.mz)));
}

// Steps a sub-voxel ray while it meets nothing; true on a solid hit.
bool RayHits(Ray* ray, const Ship& ship) {
  const bool debug = IsKeyHeld(KEY_F4);
  int8_t result;
  do {
    if (debug) {
      AddWhiteParticle(ray->posX, ray->posY, ray->posZ);
      printf("Count: %i : %f %f %f \n", ray->stepsLeft, ray->posX, ray->posY, ray->posZ);
    }
    result = StepRaySubVoxel(ray, ship);
  } while (result == RayEmpty);
  return result == RaySolid;
}

}  // namespace

int32_t CollidePlayerByRay(Player* player, Ship ship, BodyMotion* motion) {
  PlayerBody& body = player->body;
  const int32_t m[3] = {motion->mx, motion->my, motion->mz};
  const double f = MotionSpeed(*motion);
  if (body.status.load() & BodyHoldingHull) {
    body.vx = ship.velX;
    body.vy = ship.velY;
    body.vz = ship.velZ;
  }
  const int64_t shipPos[3] = {ship.posX, ship.posY, ship.posZ};
  const int64_t bodyPos[3] = {body.x, body.y, body.z};
  int64_t next[3] = {body.x - body.vx, body.y - body.vy, body.z - body.vz};
  const float rel[3] = {body.relX, body.relY, body.relZ};
  if (rel[0] != 0 && rel[1] != 0 && rel[2] != 0 && MegaChunkTable(ship) && !SolidAt(rel, ship)) {
    const double stretch = f < 2500 ? 2500.0 / (f > 0 ? f : 1) : 1.0;
    int64_t sign[3];
    float aim[3];
    for (int a = 0; a < 3; ++a) {
      sign[a] = m[a] < 0 ? -2500 : (m[a] > 0 ? 2500 : 0);
      aim[a] = static_cast<float>((m[a] * stretch + static_cast<double>(bodyPos[a] - shipPos[a])) / 10000.0);
    }
    if (IsKeyHeld(KEY_F4)) {
      printf("HDSPD: %i %i %i \n", m[0], m[1], m[2]);
      printf("HDEP: %f : %f %f %f \n", stretch, aim[0], aim[1], aim[2]);
    }
    if (!(body.status.load() & BodyHoldingHull) && Options.PlayerCollision && (m[0] || m[1] || m[2])) {
      Ray* ray = CreateRay(rel[0], rel[1], rel[2], aim[0], aim[1], aim[2]);
      if (ray && RayHits(ray, ship)) {
        const int a = HitAxisOf(*ray);
        static const char* const hits[3] = {"XHit", "YHit", "ZHit"};
        LogWarning(hits[a]);
        StopAxis(player, ship, a);
        next[a] = static_cast<int64_t>(std::trunc(static_cast<double>(RayCoordinate(*ray, a)) * 10000.0)) +
                  shipPos[a] + sign[a];
      }
      FreeRay(ray);
    }
    float moved[3];
    for (int a = 0; a < 3; ++a) moved[a] = static_cast<float>(static_cast<double>(next[a] - shipPos[a]) / 10000.0);
    for (int a = 0; a < 3; ++a) {
      if (sign[a] == 0) continue;
      for (double divisor : {10000.0, 20000.0, 40000.0}) {
        float p[3] = {moved[0], moved[1], moved[2]};
        p[a] -= static_cast<float>(sign[a] / divisor);
        if (SolidAt(p, ship)) {
          *VelocityPart(body, a) = ShipComponent(ship, a);
          next[a] = bodyPos[a];
          break;
        }
      }
    }
  }
  StoreFromWorld(body, ship, next);
  body.speed = MotionSpeed(*motion);
  return body.speed;
}

int CollidePlayerByProbe(Player* player, Ship ship, BodyMotion* motion) {
  PlayerBody& body = player->body;
  if (body.status.load() & BodyHoldingHull) {
    body.vx = ship.velX;
    body.vy = ship.velY;
    body.vz = ship.velZ;
    return 1;
  }
  int32_t* m[3] = {&motion->mx, &motion->my, &motion->mz};
  const int64_t shipPos[3] = {ship.posX, ship.posY, ship.posZ};
  int64_t next[3] = {body.x, body.y, body.z};
  const float rel[3] = {body.relX, body.relY, body.relZ};
  for (int a = 0; a < 3; ++a) {
    next[a] -= *m[a];
    if (!Options.PlayerCollision || !MegaChunkTable(ship)) continue;
    const float offset = *VelocityPart(body, a) > 0 ? -0.2f : 0.2f;
    float from[3] = {rel[0], rel[1], rel[2]};
    from[a] += offset;
    // The axis ray reaches at least 0.2 block past its start along the motion.
    float to[3] = {from[0], from[1], from[2]};
    const float reach = static_cast<float>(-*m[a]) / 10000.0f;
    to[a] += reach + (reach < 0 ? -0.2f : 0.2f);
    Ray* ray = CreateRayToward(from[0], from[1], from[2], to[0], to[1], to[2]);
    if (ray && RayHits(ray, ship)) {
      StopAxis(player, ship, a);
      *m[a] = 0;
      next[a] = static_cast<int64_t>(std::trunc(static_cast<double>(RayCoordinate(*ray, a) - offset) * 10000.0)) +
                shipPos[a];
    }
    FreeRay(ray);
  }
  StoreFromWorld(body, ship, next);
  body.speed = MotionSpeed(*motion);
  return 1;
}
