// The block cursor: which cell the crosshair points at, where a new block would go, the face
// the view ray entered and whether the cursor shows and building is allowed.
#pragma once
#include <mutex>

#include "ship/player_record.h"
#include "ship/ship.h"

// Casts the view ray of the player copy into the ship copy and writes *target. 0 when the
// ship has no mega chunk table, the target mode is 4 or more, or the ray hit nothing; else 1.
// Reads the voxel tree without WorldMutex; takes no lock.
int UpdateBlockTarget(BlockTarget* target, Player player, Ship ship);

// Serialises writers of LocalPlayer's cursor (the Render task, the mouse handlers and the
// held-button repeat run on different threads). A leaf lock: nothing is locked while held.
extern std::mutex BlockTargetMutex;

// The cursor update of LocalPlayer against its current ship, under BlockTargetMutex. Returns
// UpdateBlockTarget's result, 0 when the player's ship index names no ship.
int UpdateLocalBlockTarget();

// The player's current ship, or null when the index names no ship of the list.
Ship* CurrentShip();
