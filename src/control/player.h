// The local player and the resets that give a player, its body and its cursor start values.
#pragma once
#include "ship/player_record.h"

extern Player LocalPlayer;

// Start state of a player: body reset, reserves, suit on, laser 500, Build tool, cursor at
// the body's relative cell, selection material 1 component 2 Intact with automatic facing.
void ResetPlayer(Player* player);
// View angles, velocity, health, reserves and ship index; punctured, position, laser power
// and name survive.
void ResetPlayerBody(PlayerBody* body);
// Puts the cursor at the cell holding (x, y, z) (truncated toward zero), Single mode.
void ResetBlockTarget(BlockTarget* target, float x, float y, float z);
