// The local player and the resets that give a player, its body and its cursor start values.
#pragma once
#include "ship/player_record.h"

struct Ship;

extern Player LocalPlayer;

// The player's first velocity when play starts: one unit along x.
constexpr int32_t PlayerStartVelocityX = 1;

// Start state of a player: body reset, reserves, suit on, laser 500, Build tool, cursor at
// the body's relative cell, selection material 1 component 2 Intact with automatic facing.
void ResetPlayer(Player* player);
// View angles, velocity, health, reserves and ship index; punctured, position, laser power
// and name survive.
void ResetPlayerBody(PlayerBody* body);
// Puts the cursor at the cell holding (x, y, z) (truncated toward zero), Single mode.
void ResetBlockTarget(BlockTarget* target, float x, float y, float z);

// The body's position in a ship's grid, in blocks: the 64-bit difference of the positions per
// axis, converted to a float and divided by PositionUnitsPerBlock as a float.
struct GridOffset {
  float x, y, z;
};
GridOffset PlayerOffsetInShip(const PlayerBody& body, const Ship& ship);
// Sets the body's relative position to its offset in the ship's grid.
void PlacePlayerInShip(PlayerBody* body, const Ship& ship);
// The start of play: the first velocity, and the body placed in its current ship's grid.
void StartPlayerMotion(PlayerBody* body, const Ship& ship);

// The selection is written on the main thread only, each time whole and under MovementMutex,
// since the held-button repeat and the scene builder read it on their threads from copies
// taken under that lock; the main thread itself reads it unlocked. The caller holds neither
// MovementMutex nor a lock further down the order (a change that needs the ship or the cursor
// is worked out on a local copy first).
void SetPlayerSelection(Player* player, const Block& selection);

// A copy of a player taken under MovementMutex, which guards what the movement tasks write
// (position, velocity, speed, relative position, current ship), and BlockTargetMutex, which
// guards the cursor. The caller holds neither; it may hold WorldMutex, which comes first.
Player CopyPlayerUnderMovementLock(const Player& player);
