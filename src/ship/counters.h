// Activity counters: per level of a ship's tree, how many children hold blocks that need a
// whole-ship pass (temperature, removable, animated, damaged), plus temperature registration.
#pragma once
#include <cstdint>

struct Ship;

// Four counts in every ship, mega chunk, super chunk and chunk. Only the low 10 bits count;
// the high 6 bits are kept as they are. A chunk counts its blocks; every upper level counts
// its children whose count is non-zero.
struct ActivityCounters {
  uint16_t tempCount;  // blocks with TempUnStable set
  uint16_t rmvCount;   // blocks whose component has typeId 9
  uint16_t animCount;  // animated blocks
  uint16_t dmgCount;   // Damaged blocks
};

enum ActivityKind : uint8_t {
  ActivityTemp = 0,
  ActivityRmv = 1,
  ActivityAnim = 2,
  ActivityDmg = 3,
};

constexpr uint16_t ActivityCountMask = 0x03FF;

uint16_t ActivityCount(const ActivityCounters& counters, ActivityKind kind);  // low 10 bits

// One kind along the path of a chunk. An increment raises each parent when its child goes
// from 0 to 1; a decrement lowers a parent when its child reaches 0, and stops with a warning
// at a level that is already 0. Indices outside 0..999 or a missing level are refused with a
// log line. Return 1 when applied, 0 when refused.
int IncrementActivity(ActivityKind kind, uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship);
int DecrementActivity(ActivityKind kind, uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship);

int IncrementAnimCounters(uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship);
int IncrementRmvCounters(uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship);
int IncrementDmgCounters(uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship);
int DecrementAnimCounters(uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship);
int DecrementRmvCounters(uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship);
int DecrementDmgCounters(uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship);

// Temperature registration: the block's TempUnStable bit and the Temp counts change together.
// The caller holds TempListMutex. Nothing happens when the bit is already as asked.
void RegisterTempUnstable(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship);
void UnregisterTempUnstable(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship);

// Before a cell changes: Temp (taking TempListMutex itself), then Anim, Rmv and Dmg of its
// current content. An empty cell's component 0 normally matches none of the rules.
void UnregisterBlockLists(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship);

// Coordinate forms: outside the grid print the coordinates and log "Block get attempt
// outside bounds". Registration acts on a present cell, increments on any cell of a chunk
// with its block table.
void RegisterTempUnstableAt(uint16_t x, uint16_t y, uint16_t z, Ship& ship);
void IncrementAnimCountersAt(uint16_t x, uint16_t y, uint16_t z, Ship& ship);
void IncrementRmvCountersAt(uint16_t x, uint16_t y, uint16_t z, Ship& ship);
void IncrementDmgCountersAt(uint16_t x, uint16_t y, uint16_t z, Ship& ship);

// Component rules (indices outside the catalogue match nothing).
// Animated: kind "singleanim" or "animation", or the next record of the catalogue has a
// negative baseLink and the kind "animation" (the first frame of an animation).
bool IsAnimatedComponent(uint16_t component);
bool IsRemovableComponent(uint16_t component);  // typeId 9
