// The player's body against the current ship: velocity matching (dampening and braking),
// impact damage, and the collision step that moves the body without entering solid material.
#pragma once
#include <cstdint>
#include <ctime>

#include <dSFMT.h>

#include "ship/player_record.h"
#include "ship/ship.h"

// Set while the body has been found inside solid material on consecutive collision steps.
extern uint8_t StuckFlag;

// Brings the velocity toward (tx, ty, tz) by step; true when it got there. A step of zero or
// less (a negative dampening option) changes nothing and reports the target not reached.
bool MatchVelocity(Player* player, float step, int32_t tx, int32_t ty, int32_t tz);
// The g-force of a stop by dv (1/10,000 block per tick on one axis): prints the impact and
// may puncture the suit. Never lowers health.
void ApplyImpactDamage(Player* player, float dv);
// The damage an impact of g-force gForce gives for a draw 0-3, capped at 200.
int ImpactDamage(float gForce, int draw);
// The impact damage's draws: a non-negative number from a generator seeded for this impact
// (the clock's seconds plus the velocity difference). Tests replace it.
extern uint32_t (*ImpactDraw)(dsfmt_t* generator);

// One collision step: moves the body by -d (blocks) relative to the ship, bouncing off and
// stopping at solid sub-voxels, pushing it out when stuck; then the world position and speed.
void CollidePlayer(Player* player, Ship ship, float dx, float dy, float dz);

// Facilities with no caller in the game.
void AdvanceDeathCounter(Player* player, bool active);
void ReportDeath();
struct BodyMotion {
  int32_t mx, my, mz;
};
int32_t CollidePlayerByRay(Player* player, Ship ship, BodyMotion* motion);
int CollidePlayerByProbe(Player* player, Ship ship, BodyMotion* motion);

// The body's world coordinate from a relative coordinate and the ship's, in 64-bit integers
// and double precision, saturated.
int64_t WorldCoordinate(float relative, int64_t shipCoordinate);
// Float to int32 truncation, saturated (NaN gives 0).
int32_t SaturateToInt32(double value);
