// The control step and the held-button repeat.
#include "control/control_step.h"

#include <cmath>

#include "control/block_cursor.h"
#include "control/chat_line.h"
#include "control/input_poll.h"
#include "control/movement.h"
#include "control/placement_tools.h"
#include "control/player.h"
#include "control/player_body.h"
#include "control/ui_mode.h"
#include "core/options.h"
#include "net/block_edits.h"
#include "net/dispatcher.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "sound/sound.h"
#include "sound/sound_slots.h"

std::atomic<double> MouseRepeatTime{0};

namespace {

constexpr double RepeatPeriod = 0.2;
constexpr float PushProbeStep = 0.125f;
constexpr float PushProbeReach = 3.2f;
constexpr float PushSurfaceThrust = 0.8f;
constexpr int32_t FastSpeed = 25000;

// A cell from a position in blocks, -1 on an axis outside the grid.
int CellOf(float position) {
  if (!(position >= 0.0f && position < static_cast<float>(GridSize))) return -1;
  return static_cast<int>(position);
}

bool OccupiedAt(const Ship& ship, float x, float y, float z) {
  return IsBlockPresentSilent(CellOf(x), CellOf(y), CellOf(z), ship) != 0;
}

// The player's own cell or one of its six face neighbours holds a block: the number of them.
int OccupiedAroundBody(const Ship& ship, const PlayerBody& body, bool stopAtFirst) {
  const float offsets[7][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}};
  int count = 0;
  for (const auto& o : offsets) {
    if (!OccupiedAt(ship, body.relX + o[0], body.relY + o[1], body.relZ + o[2])) continue;
    ++count;
    if (stopAtFirst) break;
  }
  return count;
}

// The step reads the held keys on the Movement task's thread while their releases come on the
// main thread, which marks the key let go in the window layer's mirror before the key map ends
// what the key started. A release that falls between the step's read of a key and what the
// step then sets from it ends nothing, and what the step set would stay set with no key held:
// the jets left on keep dampening off and the player drifts, a hull hold or a push-off left on
// keeps Stop from braking. So whatever the step sets from a held key, it reads the key again
// afterwards: let go by then, the step takes it back itself; still held, its release is still
// to come and ends it. (The flags and the mirror are sequentially consistent atomics, so the
// step's second read misses the release only when the release's clearing follows the setting.)

bool AnyMovementKeyHeld() {
  int keys[6];
  MovementKeys(keys);
  for (int key : keys)
    if (IsKeyHeld(key)) return true;
  return false;
}

// Sets a control flag that lasts while a movement key is held (a movement key's release clears it).
void SetWhileAMovementKeyHeld(Player* player, uint8_t flag) {
  player->controlFlags |= flag;
  if (!AnyMovementKeyHeld()) player->controlFlags &= static_cast<uint8_t>(~flag);
}

void GrabHull(Player* player, const Ship& ship) {
  PlayerBody& body = player->body;
  MovementState = MovementFree;
  ApplyImpactDamage(player, static_cast<float>(static_cast<double>(body.vx) - ship.velX));
  ApplyImpactDamage(player, static_cast<float>(static_cast<double>(body.vy) - ship.velY));
  ApplyImpactDamage(player, static_cast<float>(static_cast<double>(body.vz) - ship.velZ));
  body.vx = ship.velX;
  body.vy = ship.velY;
  body.vz = ship.velZ;
  PlaySound(SlotHullGrab, 16.0f, 0.5f);
  body.status |= BodyHoldingHull;
  // Stop let go meanwhile: its release found no hold to end.
  if (!IsKeyHeld(Options.Stop)) LetGoOfHull(player);
}

void Brake(Player* player) {
  PlayerBody& body = player->body;
  if (body.speed > 0 && body.assistReserve >= 2 && !(player->controlFlags.load() & ControlPushOff) &&
      body.thrustReserve >= 2) {
    MovementState = MovementBraking;
    if (body.speed >= FastSpeed) {
      player->target.modeFlags |= TargetFast;
    } else {
      player->target.modeFlags &= static_cast<uint8_t>(~TargetFast);
    }
    const float gain = JetThrust.load() / 180.0f;
    SetSourceGain(SlotJetStart, gain);
    SetSourceGain(SlotJetLoop, gain);
    SetSourceGain(SlotJetEnd, gain);
    // Stop let go meanwhile: its release found no braking to end.
    if (!IsKeyHeld(Options.Stop)) EndBraking();
  }
}

void ApplyThrust(Player* player, const Ship* ship) {
  int keys[6];
  MovementKeys(keys);
  for (int key : keys) {
    if (!IsKeyHeld(key)) continue;
    JetThrust = 0;
    float thrust = 0;
    if (player->controlFlags.load() & ControlPushOff) {
      thrust = ship ? ComputeSurfacePushThrust(*player, *ship, key) : 0.0f;
      JetThrust = thrust;
      player->body.status &= static_cast<uint8_t>(~BodyHoldingHull);
    } else if (player->body.thrustReserve >= 2) {
      thrust = SelectJetThrust(*player);
      JetThrust = thrust;
      SetWhileAMovementKeyHeld(player, ControlJetting);
    }
    if (thrust == 0) continue;
    ThrustVector d = MovementKeyDirection(player->body, key);
    PendingAcceleration.x += thrust * d.x;
    PendingAcceleration.y += thrust * d.y;
    PendingAcceleration.z += thrust * d.z;
  }
}

}  // namespace

bool LetGoOfHull(Player* player) {
  const uint8_t before = player->body.status.fetch_and(static_cast<uint8_t>(~BodyHoldingHull));
  if (!(before & BodyHoldingHull)) return false;
  PlaySound(SlotHullGrab, 14.0f, 0.5f);
  if (AnyMovementKeyHeld()) SetWhileAMovementKeyHeld(player, ControlPushOff);
  return true;
}

void EndBraking() {
  uint8_t braking = MovementBraking;
  MovementState.compare_exchange_strong(braking, MovementFree);
}

void MovementKeys(int keys[6]) {
  keys[0] = Options.MoveForward;
  keys[1] = Options.MoveBackward;
  keys[2] = Options.MoveLeft;
  keys[3] = Options.MoveRight;
  keys[4] = Options.MoveUp;
  keys[5] = Options.MoveDown;
}

bool IsMovementKey(int key) {
  int keys[6];
  MovementKeys(keys);
  for (int k : keys)
    if (k == key) return true;
  return false;
}

ThrustVector MovementKeyDirection(const PlayerBody& b, int key) {
  const ThrustVector forward{b.sinYaw * b.cosPitch, -b.sinPitch, b.cosYaw * b.cosPitch};
  const ThrustVector left{b.cosYaw, 0.0f, -b.sinYaw};
  const ThrustVector up{b.sinPitch * b.sinYaw, b.cosPitch, b.sinPitch * b.cosYaw};
  auto negate = [](ThrustVector v) { return ThrustVector{-v.x, -v.y, -v.z}; };
  if (key == Options.MoveForward) return forward;
  if (key == Options.MoveBackward) return negate(forward);
  if (key == Options.MoveLeft) return left;
  if (key == Options.MoveRight) return negate(left);
  if (key == Options.MoveUp) return up;
  if (key == Options.MoveDown) return negate(up);
  return ThrustVector{0, 0, 0};
}

float SelectJetThrust(const Player& player) {
  const bool shift = IsKeyHeld(KEY_LSHIFT);
  if (player.body.assistReserve < 2) return shift ? 40.0f : 28.333334f;
  return shift ? 120.0f : 85.0f;
}

float ComputeSurfacePushThrust(const Player& player, const Ship& ship, int key) {
  const PlayerBody& body = player.body;
  const ThrustVector d = MovementKeyDirection(body, key);
  int previous[3] = {0, 0, 0};
  for (int probe = 1; probe * PushProbeStep < PushProbeReach; ++probe) {
    const float distance = probe * PushProbeStep;
    const int cell[3] = {CellOf(body.relX + distance * d.x), CellOf(body.relY + distance * d.y),
                         CellOf(body.relZ + distance * d.z)};
    if (cell[0] == previous[0] && cell[1] == previous[1] && cell[2] == previous[2]) continue;
    previous[0] = cell[0];
    previous[1] = cell[1];
    previous[2] = cell[2];
    if (IsBlockPresentSilent(cell[0], cell[1], cell[2], ship)) return PushSurfaceThrust;
  }
  const int n = OccupiedAroundBody(ship, body, false);
  if (n == 0) return 0.0f;
  if (n <= 4) return n * 10000.0f / 30.0f;
  return 0.2f;
}

void UpdatePlayerControl() {
  if (UiMode == UiChat) {
    RepeatChatBackspace(PlatformGetTime(), IsKeyHeld(KEY_BACKSPACE));
    return;
  }
  PendingAcceleration = Acceleration{0, 0, 0};
  Player* player = &LocalPlayer;
  const Ship* ship = CurrentShipHoldingMovementLock();
  if (IsKeyHeld(Options.Stop)) {
    if (player->body.status.load() & BodyHoldingHull) return;
    if (ship && OccupiedAroundBody(*ship, player->body, true)) {
      GrabHull(player, *ship);
      return;
    }
    Brake(player);
    return;
  }
  ApplyThrust(player, ship);
}

void RepeatHeldButton() {
  if (!IsButtonHeld(Options.MainMouse)) return;
  const double now = PlatformGetTime();
  if (!(now > MouseRepeatTime.load())) return;
  // Runs after the Movement task let MovementMutex go (placing takes WorldMutex): the body, its
  // ship and the cursor are taken from one copy under their locks, as a ship change may move
  // the body into another ship's grid meanwhile.
  const Player player = CopyPlayerUnderMovementLock(LocalPlayer);
  Ship* ship = ShipAtIndex(player.body.shipIndex);
  if (!ship) return;
  const BlockTarget& target = player.target;
  const bool allowed = !(target.stateFlags.load() & TargetNoPlacement);
  const uint8_t tool = LocalPlayer.controlFlags.load() & ToolModeMask;
  if ((tool == ToolBuild || tool == ToolPlace) && allowed && target.placeX != 0) {
    if (IsBlockPresentSilent(target.placeX, target.placeY, target.placeZ, *ship)) return;
    const PlayerBody& body = player.body;
    if (PlaceSelectedBlock(player.selection, target.placeX, target.placeY, target.placeZ, ship,
                           static_cast<int16_t>(target.anchorX), static_cast<int16_t>(target.anchorY),
                           static_cast<int16_t>(target.anchorZ), body.relX, body.relY, body.relZ) == 1) {
      MouseRepeatTime = now + RepeatPeriod;
      PlayPlaceSound(player.selection.material);
      UpdateLocalBlockTarget();
    }
  } else if (tool == ToolRemove && allowed) {
    if (RemoveBlockNetworked(target.anchorX, target.anchorY, target.anchorZ, *ship)) UpdateLocalBlockTarget();
    MouseRepeatTime = now + RepeatPeriod;
  }
}

void DampenPlayerVelocity(float stepFactor) {
  PlayerBody& body = LocalPlayer.body;
  if ((body.status.load() & BodyHoldingHull) || body.assistReserve < 2) return;
  const Ship* ship = CurrentShipHoldingMovementLock();
  if (!ship) return;
  const uint8_t state = MovementState;
  bool matched = false;
  if (state == MovementDampening) {
    matched = MatchVelocity(&LocalPlayer, 120.0f * Options.InertialDampening.load() * stepFactor, ship->velX, ship->velY, ship->velZ);
  } else if (state == MovementBraking) {
    matched = MatchVelocity(&LocalPlayer, 120.0f * stepFactor, ship->velX, ship->velY, ship->velZ);
  } else {
    return;
  }
  if (matched) MovementState = MovementFree;
}

void CollideLocalPlayer(const Ship& ship) {
  // Until a server has sent its ship list the ship under the player is not the server's yet.
  if (AwaitingServerSync) return;
  const PlayerBody& body = LocalPlayer.body;
  // The differences in 64 bits: two large 32-bit velocities must not wrap.
  const float dx = static_cast<float>(static_cast<int64_t>(body.vx) - ship.velX) / 10000.0f;
  const float dy = static_cast<float>(static_cast<int64_t>(body.vy) - ship.velY) / 10000.0f;
  const float dz = static_cast<float>(static_cast<int64_t>(body.vz) - ship.velZ) / 10000.0f;
  CollidePlayer(&LocalPlayer, ship, dx, dy, dz);
}
