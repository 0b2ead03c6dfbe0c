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

// The update's choice of the placement cell after a hit: the view ray came from position prev
// to position q, whose cell holds the hit block, with the eye at eye. Every axis on which prev
// and q differ offers the cell in front of its face, tried x, z, y; the first free one becomes
// the place cell and gives the cursor its face code; none, or a ray coming from the eye's own
// cell, gives the blocked look and place cell 0, 0, 0 with the face kept. A ray step moves one
// axis, so the update itself offers one candidate, which a block placed by another thread
// after the ray passed can still occupy.
void ChooseCursorPlaceCell(BlockTarget* target, const float eye[3], const float prev[3], const float q[3],
                           const Ship& ship);

// Serialises writers of LocalPlayer's cursor (the Render task, the mouse handlers and the
// held-button repeat run on different threads). A leaf lock: nothing is locked while held.
extern std::mutex BlockTargetMutex;

// The cursor update of LocalPlayer against its current ship, under BlockTargetMutex. Returns
// UpdateBlockTarget's result, 0 when the player's ship index names no ship.
int UpdateLocalBlockTarget();

// The ship an index names in the ship list, or null when it names none.
Ship* ShipAtIndex(uint16_t index);
// The player's current ship, or null when the index names no ship of the list. The index is
// written under MovementMutex (a ship change on the Parse thread): CurrentShip reads it under
// that lock, so the caller must not hold it; the movement steps, which hold it, take
// CurrentShipHoldingMovementLock.
Ship* CurrentShip();
Ship* CurrentShipHoldingMovementLock();
// The current ship index, read under MovementMutex (the caller must not hold it).
uint16_t CurrentShipIndex();

// The ship as the cursor ray, the view's near plane and the eye's solid test see it, copied
// into *view under MovementMutex (the caller must not hold it): 0 with *view zeroed when the
// index names no ship of the list, else 1. Only what the movement thread writes under that
// lock (position, velocity) and the voxel tree's root (published atomically, its cells read
// without WorldMutex) are copied; the fields placement and removal write under WorldMutex
// (record counters, activity counters, stats) stay zero, so nothing per frame waits for it.
int CopyShipViewUnderMovementLock(uint16_t index, Ship* view);
