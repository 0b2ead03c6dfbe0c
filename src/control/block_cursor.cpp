// The block cursor update.
#include "control/block_cursor.h"

#include <cmath>

#include "control/player.h"
#include "core/options.h"
#include "core/threads.h"
#include "ship/rays.h"

std::mutex BlockTargetMutex;

namespace {

constexpr float ViewReach = 12.0f;  // the cursor ray's length in blocks

// A cell coordinate of a position in blocks: truncation toward zero for positions inside the
// grid; anything negative, past the grid or not a number is -1 (no cell), so a position just
// below zero never truncates into cell 0.
int CellOf(float position) {
  if (!(position >= 0.0f && position < static_cast<float>(GridSize))) return -1;
  return static_cast<int>(position);
}

struct Cell {
  int x, y, z;
};

bool Inside(Cell c) { return IsInsideGrid(c.x, c.y, c.z); }
bool SameCell(Cell a, Cell b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Occupied(Cell c, const Ship& ship) { return IsBlockPresentSilent(c.x, c.y, c.z, ship) != 0; }

void SetCursorLook(BlockTarget* target, uint16_t look) { target->cursorBlock.component = look; }

void SetPlace(BlockTarget* target, Cell c) {
  target->placeX = static_cast<uint16_t>(c.x);
  target->placeY = static_cast<uint16_t>(c.y);
  target->placeZ = static_cast<uint16_t>(c.z);
}

void SetHitAndAnchor(BlockTarget* target, Cell c, const Ship& ship) {
  GetBlockSilent(&target->hitBlock, c.x, c.y, c.z, ship);
  target->hitX = target->anchorX = static_cast<uint16_t>(c.x);
  target->hitY = target->anchorY = static_cast<uint16_t>(c.y);
  target->hitZ = target->anchorZ = static_cast<uint16_t>(c.z);
}

void Blocked(BlockTarget* target) {
  SetCursorLook(target, CursorLookBlocked);
  SetPlace(target, Cell{0, 0, 0});
}

// A candidate placement cell: usable when it lies inside the grid and holds no block.
bool FreeCandidate(Cell c, const Ship& ship) { return Inside(c) && !Occupied(c, ship); }

// Chooses the placement cell in front of the entered face of hit cell H, the ray having come
// from position prev (cell R) to position q. Axes are tried x, z, y.
void ChoosePlacement(BlockTarget* target, Cell own, const float prev[3], const float q[3], Cell hit,
                     const Ship& ship) {
  Cell from{CellOf(prev[0]), CellOf(prev[1]), CellOf(prev[2])};
  if (SameCell(from, own)) return Blocked(target);
  if (prev[0] != q[0]) {
    Cell c{from.x, hit.y, hit.z};
    if (FreeCandidate(c, ship)) {
      SetPlace(target, c);
      SetBlockFacing(&target->cursorBlock, prev[0] > q[0] ? FacePlusX : FaceMinusX);
      return;
    }
  }
  if (prev[2] != q[2]) {
    Cell c{hit.x, hit.y, from.z};
    if (FreeCandidate(c, ship)) {
      SetPlace(target, c);
      SetBlockFacing(&target->cursorBlock, prev[2] > q[2] ? FacePlusZ : FaceMinusZ);
      return;
    }
  }
  if (prev[1] != q[1]) {
    Cell c{hit.x, from.y, hit.z};
    if (FreeCandidate(c, ship)) {
      SetPlace(target, c);
      SetCursorLook(target, CursorLookPlace);
      SetBlockFacing(&target->cursorBlock, prev[1] > q[1] ? FacePlusY : FaceMinusY);
      return;
    }
  }
  Blocked(target);
}

void UpdateCursorFlags(BlockTarget* target) {
  uint8_t mode = target->modeFlags.load();
  uint8_t state = target->stateFlags.load();
  bool off = (mode & TargetModeMask) == TargetOff;
  bool hidden = (mode & TargetPhoto) || (mode & TargetFast) || (state & TargetMenuOpen) || off ||
                !Options.ShowReticle.load();
  if (hidden) {
    target->modeFlags |= TargetHidden;
  } else {
    target->modeFlags &= static_cast<uint8_t>(~TargetHidden);
  }
  if (off || (mode & TargetFast)) {
    target->stateFlags |= TargetNoPlacement;
  } else {
    target->stateFlags &= static_cast<uint8_t>(~TargetNoPlacement);
  }
}

enum OwnCellOutcome { OwnCellSolid, OwnCellMissingLevel, OwnCellClear };

// The short sub-voxel ray from the eye through the player's own cell, when it holds a block.
OwnCellOutcome ProbeOwnCell(BlockTarget* target, const float eye[3], const float view[3], Cell own,
                            const Ship& ship) {
  if (!Inside(own) || !Occupied(own, ship)) return OwnCellClear;
  Ray* ray = CreateRay(eye[0], eye[1], eye[2], eye[0] - view[0], eye[1] - view[1], eye[2] - view[2]);
  if (!ray) return OwnCellMissingLevel;  // no memory for the ray: keep the previous cursor
  int8_t result;
  do {
    result = StepRaySubVoxel(ray, ship);
  } while (result == RayEmpty);
  FreeRay(ray);
  if (result == RaySolid) {
    SetHitAndAnchor(target, own, ship);
    Blocked(target);
    return OwnCellSolid;
  }
  return result == RayMissingLevel ? OwnCellMissingLevel : OwnCellClear;
}

}  // namespace

void ChooseCursorPlaceCell(BlockTarget* target, const float eye[3], const float prev[3], const float q[3],
                           const Ship& ship) {
  const Cell own{CellOf(eye[0]), CellOf(eye[1]), CellOf(eye[2])};
  const Cell hit{CellOf(q[0]), CellOf(q[1]), CellOf(q[2])};
  ChoosePlacement(target, own, prev, q, hit, ship);
}

int UpdateBlockTarget(BlockTarget* target, Player player, Ship ship) {
  if (!MegaChunkTable(ship)) {
    target->modeFlags |= TargetHidden;
    return 0;
  }
  uint8_t mode = target->modeFlags.load() & TargetModeMask;
  if (mode > TargetBoxDrag) return 0;
  if (mode == TargetOff || mode == TargetBoxDrag) {
    UpdateCursorFlags(target);
    return 1;
  }
  SetCursorLook(target, CursorLookPlace);

  const PlayerBody& body = player.body;
  const float eye[3] = {body.relX, body.relY, body.relZ};
  const float view[3] = {-body.cosPitch * body.sinYaw, body.sinPitch, -body.cosPitch * body.cosYaw};
  const Cell own{CellOf(eye[0]), CellOf(eye[1]), CellOf(eye[2])};

  if (ProbeOwnCell(target, eye, view, own, ship) != OwnCellClear) {
    UpdateCursorFlags(target);
    return 1;
  }

  Ray* ray = CreateRayToward(eye[0], eye[1], eye[2], eye[0] + ViewReach * view[0],
                             eye[1] + ViewReach * view[1], eye[2] + ViewReach * view[2]);
  if (!ray) {
    UpdateCursorFlags(target);
    return 1;
  }
  float prev[3];
  uint8_t result;
  do {
    prev[0] = ray->posX;
    prev[1] = ray->posY;
    prev[2] = ray->posZ;
    result = StepBlockRay(ray, ship);
  } while (result == BlockRayEmpty || result == BlockRayTarget);

  if (result != BlockRaySolid) {
    FreeRay(ray);
    SetCursorLook(target, CursorLookNothing);
    target->modeFlags = static_cast<uint8_t>((target->modeFlags.load() & ~TargetModeMask) | TargetSingle);
    target->modeFlags |= TargetHidden;
    target->stateFlags |= TargetNoPlacement;
    target->stateFlags &= static_cast<uint8_t>(~TargetReachReset);
    return 0;
  }

  const float q[3] = {ray->posX, ray->posY, ray->posZ};
  const Cell hit{CellOf(q[0]), CellOf(q[1]), CellOf(q[2])};
  SetHitAndAnchor(target, hit, ship);
  ChoosePlacement(target, own, prev, q, hit, ship);
  if (target->stateFlags.load() & TargetReachReset) target->reach = 0.0f;
  FreeRay(ray);
  UpdateCursorFlags(target);
  return 1;
}

Ship* ShipAtIndex(uint16_t index) {
  if (!ShipList.ships || index >= ShipList.count) return nullptr;
  return &ShipList.ships[index];
}

uint16_t CurrentShipIndex() {
  LockMutex(&MovementMutex);
  const uint16_t index = LocalPlayer.body.shipIndex;
  UnlockMutex(&MovementMutex);
  return index;
}

Ship* CurrentShip() { return ShipAtIndex(CurrentShipIndex()); }

Ship* CurrentShipHoldingMovementLock() { return ShipAtIndex(LocalPlayer.body.shipIndex); }

int CopyShipViewUnderMovementLock(uint16_t index, Ship* view) {
  *view = Ship{};
  // The list itself is swapped, grown and emptied under MovementMutex too (inside WorldMutex):
  // a server's list, a ship loaded from the save browser. So it is read here.
  LockMutex(&MovementMutex);
  const Ship* ship = ShipAtIndex(index);
  if (ship) {
    view->megaChunks = MegaChunkTable(*ship);  // an acquire load: tables are published
    view->posX = ship->posX;
    view->posY = ship->posY;
    view->posZ = ship->posZ;
    view->velX = ship->velX;
    view->velY = ship->velY;
    view->velZ = ship->velZ;
  }
  UnlockMutex(&MovementMutex);
  return ship != nullptr;
}

int UpdateLocalBlockTarget() {
  // The player and its ship are copied under the locks of their writers: MovementMutex for the
  // body, the ship's position and the current ship index, BlockTargetMutex for the cursor.
  const Player player = CopyPlayerUnderMovementLock(LocalPlayer);
  Ship ship;
  if (!CopyShipViewUnderMovementLock(player.body.shipIndex, &ship)) return 0;
  std::lock_guard<std::mutex> hold(BlockTargetMutex);
  return UpdateBlockTarget(&LocalPlayer.target, player, ship);
}
