// The local player's record and its reset.
#include "control/player.h"

#include "control/block_cursor.h"
#include "core/helpers.h"
#include "core/threads.h"
#include "ship/ship.h"

// Sets a player's start values, derives the body's place in a ship's grid from its world position,
// and guards shared access to the record. The resets and placement functions take no lock
// themselves; only SetPlayerSelection and CopyPlayerUnderMovementLock do.
Player LocalPlayer;

void ResetPlayerBody(PlayerBody* body) {
  body->pitch = body->yaw = body->roll = 0.0f;
  body->sinPitch = body->sinYaw = body->sinRoll = 0.0f;
  // The cached sines and cosines must match the zeroed angles, hence 0 and 1.
  body->cosPitch = body->cosYaw = body->cosRoll = 1.0f;
  body->vx = body->vy = body->vz = 0;
  body->speed = 0;
  body->deathTicks = 1;
  body->health = 200;
  body->auxReserve = body->thrustReserve = body->assistReserve = 0;
  body->shipIndex = 0;
  // The world position x, y, z is kept, so the relative one may disagree with it until
  // PlacePlayerInShip runs.
  body->relX = body->relY = body->relZ = 0.0f;
  body->status &= static_cast<uint8_t>(~(BodySuitOn | BodyHoldingHull));
}

// A coordinate of the cursor: truncated toward zero and stored as 16 bits; values that do not
// fit (or are not numbers) give cell 0.
static uint16_t CursorCell(float value) {
  // The test is negated so that NaN, which fails both comparisons, also returns 0; -0.5 passes and
  // truncates to 0.
  if (!(value > -1.0f && value < 65536.0f)) return 0;
  return static_cast<uint16_t>(FloatToInt(value));
}

static void ResetCursorBlock(Block* block) {
  block->material = 1;
  block->component = CursorLookNothing;
  SetBlockState(block, Intact);
  SetBlockFacing(block, FacePlusZ);
}

void ResetBlockTarget(BlockTarget* target, float x, float y, float z) {
  target->reach = 10.0f;
  target->boxX = target->boxY = target->boxZ = 0;
  const uint16_t cx = CursorCell(x), cy = CursorCell(y), cz = CursorCell(z);
  target->hitX = target->placeX = target->anchorX = cx;
  target->hitY = target->placeY = target->anchorY = cy;
  target->hitZ = target->placeZ = target->anchorZ = cz;
  target->modeFlags = TargetSingle;
  ResetCursorBlock(&target->cursorBlock);
  ResetCursorBlock(&target->hitBlock);
  // These flags change bit by bit, so the remaining state bits survive, while modeFlags is
  // overwritten whole.
  target->stateFlags |= static_cast<uint8_t>(TargetMenuOpen | TargetReachReset);
  target->stateFlags &= static_cast<uint8_t>(~TargetNoPlacement);
}

void ResetPlayer(Player* player) {
  PlayerBody& body = player->body;
  // Must come first: it zeroes the reserves and clears BodySuitOn, which are set below. It also
  // zeroes the relative position, so the cursor starts at cell (0, 0, 0).
  ResetPlayerBody(&body);
  body.auxReserve = 1200;
  body.thrustReserve = 30000;
  body.assistReserve = 32000;
  body.status |= BodySuitOn;
  player->heatCountdown = player->heat = player->heatDecay = 0;
  body.laserPower = FloatToQuarterUnits(500.0f);
  player->controlFlags &= static_cast<uint8_t>(~ToolModeMask);  // Build; pushOff and jetting stay
  ResetBlockTarget(&player->target, body.relX, body.relY, body.relZ);
  Block& selection = player->selection;
  selection.material = 1;
  selection.component = 2;
  SetBlockState(&selection, Intact);
  SetBlockFacing(&selection, FaceAuto);
  SetBlockSpin(&selection, 0);
}

GridOffset PlayerOffsetInShip(const PlayerBody& body, const Ship& ship) {
  // Subtracting before the conversion keeps small offsets: 1,000,000,000,001 and 1,000,000,000,000
  // round to the same float, yet their difference is exactly 1.
  return GridOffset{static_cast<float>(body.x - ship.posX) / PositionUnitsPerBlock,
                    static_cast<float>(body.y - ship.posY) / PositionUnitsPerBlock,
                    static_cast<float>(body.z - ship.posZ) / PositionUnitsPerBlock};
}

void PlacePlayerInShip(PlayerBody* body, const Ship& ship) {
  const GridOffset offset = PlayerOffsetInShip(*body, ship);
  body->relX = offset.x;
  body->relY = offset.y;
  body->relZ = offset.z;
}

void StartPlayerMotion(PlayerBody* body, const Ship& ship) {
  body->vx = PlayerStartVelocityX;
  PlacePlayerInShip(body, ship);
}

void SetPlayerSelection(Player* player, const Block& selection) {
  LockMutex(&MovementMutex);
  player->selection = selection;
  UnlockMutex(&MovementMutex);
}

Player CopyPlayerUnderMovementLock(const Player& player) {
  LockMutex(&MovementMutex);
  BlockTargetMutex.lock();  // the cursor's writers hold it; a leaf, taken last
  // Copied with both locks held, so body and cursor belong to the same moment; the parameter is a
  // reference so that nothing is read before locking.
  Player copy = player;
  BlockTargetMutex.unlock();
  UnlockMutex(&MovementMutex);
  return copy;
}
