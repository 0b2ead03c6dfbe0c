// The input callbacks: the key map, mouse look, the mouse buttons that place, remove and pick
// blocks or click the menu, the wheel, the chat line's keys, and the debug keys.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "ship/player_record.h"
#include "ship/ship.h"
#include "shipfiles/binary_ship_file.h"

extern std::atomic<uint8_t> MouseMoved;  // an event moved more than 5 pixels; no reader
extern double CacheFlushTime;            // the cache flush key waits until the clock passes it

// Installs the five callbacks below with the window layer; clears MouseMoved.
void RegisterInputCallbacks();
void HandleKey(int key, int action);
void HandleMouseButton(int button, int action);
void HandleMouseWheel(int position);
void HandleMousePos(int x, int y);
void HandleChar(int character, int action);
// Forgets which keys went down in play (their releases in the chat line or the menu end what
// they started there); the callbacks' installation starts from none.
void ForgetPressedKeys();

// The Render task in play: puts the cursor back at the screen centre, from where the next
// mouse-look event counts its movement.
void RecentreMouse();
// An empty hook the OPS task runs once a second.
void RunInputHook();
// Saves the ship at an index of the ship list (Esc, the autosave); a save that fails is told
// to the player in the message log, one line for each failure. 1 saved, 0 not.
// The failure's record goes to `told` as well when one is given.
int SaveShipTellingPlayer(int index, SaveFailure* told = nullptr);
// The line of the failed save that the menu's opening with Esc made: the main menu shows it
// while it is up, as the message lines are hidden there. Empty when that save was made, and
// from every other opening of the menu (which saves nothing) on.
std::string MenuSaveFailureLine();
void KeepMenuSaveFailure(const char* line);
void ClearMenuSaveFailure();

// The debug explosion of the block at (x, y, z): removed, then a burst of its debris.
void ExplodePointedBlock(uint16_t x, uint16_t y, uint16_t z, float centreX, float centreY, float centreZ,
                         Ship* ship);
// The debug view ray: green and red markers along it, "Found one" on a hit. Returns 1.
int TraceDebugRay(Player* player, Ship ship);
// Facilities no key, task or screen invokes.
void PollMouseLook();
void RemoveConnectedBlocks(uint16_t x, uint16_t y, uint16_t z, Ship* ship, int depth);
int ScanViewCone(Player* player, Ship ship);
int StepComponentAnimation(Block* block);

// Mouse look by dx, dy pixels: the clamps of the photo mode, pitch limits, yaw wrap, sines.
void TurnView(PlayerBody* body, int dx, int dy, bool clampOnlyInPhotoMode);
// One wheel notch outside the menu (up 1, down 0).
void HandleWheelNotch(int up);
