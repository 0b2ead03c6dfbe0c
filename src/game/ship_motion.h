// The movement operations the scheduler's tasks run: the player's velocity integration, the
// drift of every ship, the jet-sound and dampening states, and the choice of current ship.
#pragma once
#include <cstdint>

#include "control/movement.h"
#include "control/player.h"
#include "ship/ship.h"

// Applies the pending acceleration to the body's velocity unless that would reach the speed
// limit (maxSpeed, taken as unsigned; 0 is no limit). Applied requests are cleared, refused
// ones stay pending. Returns 1 when applied.
int IntegrateVelocity(PlayerBody* body, Acceleration* pending, int32_t maxSpeed);

// Every ship drifts by its velocity (its position minus the velocity each step); after the
// player's current ship the player's state goes to the server (only while connected).
void MoveShips(ShipListRecord& list);

// Every remote player drifts by its velocity and gets its place in the current ship's grid;
// the list's own lock is held for the pass. The caller does not hold MovementMutex.
void UpdateOtherPlayers();

// One SoundUpdates step of the jet-sound states and the automatic dampening. due is the time
// this run was due, now the clock.
void StepJetSound(Player* player, double due, double now);

// Picks the ship the player is in or nearest to (within 30 blocks of its box on every axis,
// and nearer than the previous winner on every axis) and makes it current.
void SelectCurrentShip(ShipListRecord& list);

// One axis of the box distance: 0 strictly inside (lo, hi), else the nearer of the whole-block
// distances to lo and hi, saturated at 65,535.
uint16_t BoxAxisDistance(float p, float lo, float hi);
