// The player record the whole game reads: control flags, the block selection that placement
// uses, the block cursor (BlockTarget) and the body (PlayerBody). Player control owns it.
#pragma once
#include <atomic>
#include <cstdint>

#include "ship/block.h"

// A flag byte that several threads set and clear bits of without a lock. Reads and bit
// operations are atomic; copying a record takes a snapshot of the byte.
struct FlagByte : std::atomic<uint8_t> {
  constexpr FlagByte() noexcept : std::atomic<uint8_t>(0) {}
  constexpr FlagByte(uint8_t value) noexcept : std::atomic<uint8_t>(value) {}
  FlagByte(const FlagByte& other) noexcept : std::atomic<uint8_t>(other.load(std::memory_order_relaxed)) {}
  FlagByte& operator=(const FlagByte& other) noexcept {
    store(other.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  using std::atomic<uint8_t>::operator=;
};

// controlFlags bits 0-4.
enum ToolMode : uint8_t {
  ToolBuild = 0,   // main button places, secondary removes
  ToolRemove = 1,
  ToolPlace = 2,
  ToolPick = 3,    // main button copies the pointed block, secondary its orientation
  ToolLaser = 4,   // the wheel sets laserPower
};
constexpr uint8_t ToolModeMask = 0x1F;
constexpr uint8_t ControlPushOff = 0x20;
constexpr uint8_t ControlJetting = 0x40;

// BlockTarget modeFlags bits 0-2; 4-7 make the cursor update return at once.
enum TargetMode : uint8_t {
  TargetOff = 0,
  TargetSingle = 1,
  TargetBox = 2,
  TargetBoxDrag = 3,
};
constexpr uint8_t TargetModeMask = 0x07;
constexpr uint8_t TargetHidden = 0x20;
constexpr uint8_t TargetFast = 0x40;
constexpr uint8_t TargetPhoto = 0x80;
// BlockTarget stateFlags bits.
constexpr uint8_t TargetMenuOpen = 0x01;
constexpr uint8_t TargetNoPlacement = 0x08;
constexpr uint8_t TargetReachReset = 0x10;

// Cursor looks (component of the cursor block).
constexpr uint16_t CursorLookNothing = 1;
constexpr uint16_t CursorLookPlace = 3;
constexpr uint16_t CursorLookBlocked = 4;

// The block cursor, written by the cursor update.
struct BlockTarget {
  uint16_t hitX, hitY, hitZ;        // the cell the view ray hit
  uint16_t placeX, placeY, placeZ;  // free cell before the entered face; placeX 0: none
  uint16_t anchorX, anchorY, anchorZ;  // removal, pick and explosion act here
  uint16_t boxX, boxY, boxZ;        // moving corner of a box drag; 0,0,0 when none
  FlagByte modeFlags;   // TargetMode, hidden, fast, photo
  FlagByte stateFlags;  // menu open, no placement, reach reset
  Block cursorBlock;    // drawn at the hit cell
  Block hitBlock;       // the block at the hit cell, as GetBlock returned it
  float reach;
};

// PlayerBody status bits.
constexpr uint8_t BodySuitOn = 0x01;
constexpr uint8_t BodyPunctured = 0x02;
constexpr uint8_t BodyHoldingHull = 0x04;

// A player's body; remote players are records of the same kind with a name.
struct PlayerBody {
  int64_t x, y, z;  // world position, 1/10,000 block
  uint8_t health;
  FlagByte status;  // suit on, punctured, holding the hull
  uint8_t deathTicks;
  uint16_t shipIndex;  // current ship in the ship list
  uint16_t auxReserve;
  uint16_t thrustReserve;
  uint16_t assistReserve;
  int32_t vx, vy, vz;  // subtracted from the position every movement step
  int32_t speed;       // |vx| + |vy| + |vz| as last computed
  uint16_t laserPower; // quarter units
  float relX, relY, relZ;  // position in the current ship's grid, in blocks
  char* name;              // remote players only; owned by the record
  float pitch, yaw, roll;  // degrees
  float sinPitch, sinYaw, sinRoll;
  float cosPitch, cosYaw, cosRoll;
};

struct Player {
  uint8_t heatCountdown;  // alternative scheduler only
  uint8_t heat;
  uint8_t heatDecay;
  FlagByte controlFlags;  // ToolMode, pushOff, jetting
  Block selection;        // what the main button places; facing 0 orients automatically
  BlockTarget target;
  PlayerBody body;
};
