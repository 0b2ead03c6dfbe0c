// The per-tick player control step: jet thrust from the held movement keys, grabbing the hull
// or braking with Stop, pushing off nearby surfaces, and the held-button repeat.
#pragma once
#include <atomic>

#include "ship/player_record.h"
#include "ship/ship.h"

// When a held main button repeats the tool action; 0 while released.
extern std::atomic<double> MouseRepeatTime;

// The step, run by the Movement task under MovementMutex outside the menu.
void UpdatePlayerControl();
// The held-button repeat, run by the Movement task after it released MovementMutex, in play.
void RepeatHeldButton();
// The Movement task's velocity matching toward the current ship (dampening or braking),
// skipped while holding the hull or without assist reserve; back to Free once matched. The
// step factor scales the matching steps (the network thread's catch-up factor; 1 elsewhere).
void DampenPlayerVelocity(float stepFactor = 1.0f);
// The MoveBackend task's collision step for the current ship: d is the player's velocity
// relative to the ship, in blocks per tick.
void CollideLocalPlayer(const Ship& ship);

// Letting go of the hull, when Stop is let go or the step finds it let go just after a grab:
// the let-go sound, and a push-off when a movement key is held. Only the call that takes the
// holding-the-hull bit lets go (the main thread's release and the step may both try); whether
// this one did.
bool LetGoOfHull(Player* player);
// Stop let go: braking, when under way, ends (dampening or a match already under way stays).
void EndBraking();

// The jet thrust: 85 (120 with Left Shift) with assist reserve, else 28.33 (40).
float SelectJetThrust(const Player& player);
// The push-off thrust for one movement key: 0.8 with a surface within 3.2 blocks behind the
// thrust, else by the occupied neighbours of the player's cell.
float ComputeSurfacePushThrust(const Player& player, const Ship& ship, int key);

struct ThrustVector {
  float x, y, z;
};
// The direction a movement key adds to the velocity request (unit thrust); zero for other keys.
ThrustVector MovementKeyDirection(const PlayerBody& body, int key);
// The bound movement keys in polling order: forward, backward, left, right, up, down.
void MovementKeys(int keys[6]);
bool IsMovementKey(int key);
