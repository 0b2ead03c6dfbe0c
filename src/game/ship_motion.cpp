#include "game/ship_motion.h"

#include <cmath>
#include <cstdint>

#include "control/control_step.h"
#include "control/ui_mode.h"
#include "core/helpers.h"
#include "core/options.h"
#include "core/log.h"
#include "core/threads.h"
#include "game/tasks.h"
#include "net/client.h"
#include "net/remote_players.h"
#include "ship/stats.h"
#include "sound/sound.h"
#include "sound/sound_slots.h"

namespace {

// Float to int32 truncating toward zero, saturated so that no speed can overflow.
int32_t TruncateToInt32(float value) {
  if (!(value == value)) return 0;
  if (value >= 2147483520.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

int IntegrateVelocity(PlayerBody* body, Acceleration* pending, int32_t maxSpeed) {
  float nx = static_cast<float>(body->vx) + pending->x;
  float ny = static_cast<float>(body->vy) + pending->y;
  float nz = static_cast<float>(body->vz) + pending->z;
  float sum = std::fabs(nx) + std::fabs(ny) + std::fabs(nz);
  uint32_t limit = static_cast<uint32_t>(maxSpeed);
  if (limit != 0 && !(static_cast<float>(limit) > sum)) return 0;
  body->vx = TruncateToInt32(nx);
  body->vz = TruncateToInt32(nz);
  body->vy = TruncateToInt32(ny);
  body->speed = TruncateToInt32(sum);
  *pending = Acceleration{0, 0, 0};
  return 1;
}

void MoveShips(ShipListRecord& list) {
  for (int i = 0; i < list.count; ++i) {
    Ship& ship = list.ships[i];
    ship.posX -= static_cast<int64_t>(ship.velX);
    ship.posY -= static_cast<int64_t>(ship.velY);
    ship.posZ -= static_cast<int64_t>(ship.velZ);
    if (i == LocalPlayer.body.shipIndex) {
      CollideLocalPlayer(ship);
      const PlayerBody& body = LocalPlayer.body;
      SendPlayerState(body.x, body.y, body.z, body.vx, body.vy, body.vz);
    }
  }
}

void UpdateOtherPlayers() {
  // The Movement task runs this after letting MovementMutex go: the current ship and its
  // position, which a ship change and the ships' drift write under that lock, are read under it.
  int64_t sx = 0, sy = 0, sz = 0;
  LockMutex(&MovementMutex);
  const uint16_t current = LocalPlayer.body.shipIndex;
  if (ShipList.ships && current < ShipList.count) {
    sx = ShipList.ships[current].posX;
    sy = ShipList.ships[current].posY;
    sz = ShipList.ships[current].posZ;
  }
  UnlockMutex(&MovementMutex);
  // Positions from the server may sit anywhere: the steps wrap instead of overflowing.
  auto step = [](int64_t position, int32_t velocity) {
    return static_cast<int64_t>(static_cast<uint64_t>(position) - static_cast<uint64_t>(static_cast<int64_t>(velocity)));
  };
  auto relative = [](int64_t position, int64_t ship) {
    return static_cast<float>(static_cast<int64_t>(static_cast<uint64_t>(position) - static_cast<uint64_t>(ship))) / 10000.0f;
  };
  LockMutex(&RemotePlayersMutex);
  for (int i = 0; RemotePlayers && i < RemotePlayerCount; ++i) {
    PlayerBody& body = RemotePlayers[i];
    body.x = step(body.x, body.vx);
    body.y = step(body.y, body.vy);
    body.z = step(body.z, body.vz);
    body.relX = relative(body.x, sx);
    body.relY = relative(body.y, sy);
    body.relZ = relative(body.z, sz);
  }
  UnlockMutex(&RemotePlayersMutex);
}

void StepJetSound(Player* player, double due, double now) {
  // The Movement task writes the speed and the reserves under MovementMutex.
  LockMutex(&MovementMutex);
  const int32_t speed = player->body.speed;
  const uint16_t assistReserve = player->body.assistReserve;
  UnlockMutex(&MovementMutex);
  bool jetting = (player->controlFlags & ControlJetting) != 0;
  bool active = jetting || (MovementState > 0 && static_cast<float>(speed) != 0.0f);
  if (active) {
    if (jetting) {
      // The jets sound as strong as they push.
      float gain = JetThrust / 180.0f;
      SetSourceGain(SlotJetStart, gain);
      SetSourceGain(SlotJetLoop, gain);
      SetSourceGain(SlotJetEnd, gain);
    }
    if (JetSoundState == 0) {
      JetSoundState = 1;
      JetSoundDeadline = now + 0.5;
      PlaySource(SlotJetStart);
    }
  }
  if (JetSoundState == 1 && due > JetSoundDeadline) {
    StopSource(SlotJetStart);
    PlaySource(SlotJetLoop);
    JetSoundState = 2;
  } else if (JetSoundState == 4 && due > JetSoundDeadline) {
    StopSource(SlotJetStart);
    StopSource(SlotJetLoop);
    StopSource(SlotJetEnd);
    PlaySource(SlotJetEnd);
    JetSoundDeadline = 0;
    JetSoundState = 0;
  }
  if (!jetting && MovementState == MovementFree) {
    if (JetSoundState == 2) {
      JetSoundState = 4;
      JetSoundDeadline = now - 0.2;
    } else if (JetSoundState == 1) {
      JetSoundState = 4;
      JetSoundDeadline = JetSoundDeadline - 0.6;
    }
  }
  if (jetting) {
    // Jetting outside Play (a menu opened while a key was held) changes neither.
    if (UiMode == UiPlay) {
      MovementState = MovementFree;
      if (speed >= 25001) {
        player->target.modeFlags |= TargetFast;
      } else {
        player->target.modeFlags &= static_cast<uint8_t>(~TargetFast);
      }
    }
  } else if (Options.InertialDampening != 0.0f && assistReserve >= 2 &&
             static_cast<float>(speed) > 0.0f) {
    MovementState = MovementDampening;
    if (speed <= 24999) player->target.modeFlags &= static_cast<uint8_t>(~TargetFast);
  }
}

uint16_t BoxAxisDistance(float p, float lo, float hi) {
  if (lo < p && p < hi) return 0;
  float toHigh = std::fabs(std::trunc(p - hi));
  float toLow = std::fabs(std::trunc(p - lo));
  float nearer = toHigh < toLow ? toHigh : toLow;
  // A far ship saturates at the largest distance instead of wrapping to a near one.
  if (!(nearer < 65535.0f)) return 65535;
  return static_cast<uint16_t>(nearer);
}

namespace {

// The player's offset from a ship, read under MovementMutex: the movement tasks move the player
// and the ships under it. Parse holds WorldMutex here, which comes first in the lock order.
GridOffset PlayerOffsetNow(const PlayerBody& body, const Ship& ship) {
  LockMutex(&MovementMutex);
  const GridOffset offset = PlayerOffsetInShip(body, ship);
  UnlockMutex(&MovementMutex);
  return offset;
}

float CentreDistance(const GridOffset& p, const Stats& stats) {
  double ax = std::fabs(std::trunc(p.x - stats.centreX));
  double ay = std::fabs(std::trunc(p.y - stats.centreY));
  double az = std::fabs(std::trunc(p.z - stats.centreZ));
  return FastSqrt(static_cast<float>(ay * ay + ax * ax + az * az));
}

}  // namespace

void SelectCurrentShip(ShipListRecord& list) {
  if (list.count == 0 || !list.ships) return;
  PlayerBody& body = LocalPlayer.body;
  int candidate = body.shipIndex;
  uint16_t bestX = 30, bestY = 30, bestZ = 30;
  for (int i = 0; i < list.count; ++i) {
    Ship& ship = list.ships[i];
    GridOffset p = PlayerOffsetNow(body, ship);
    if (!ship.stats) {
      // The block cursor copies the whole record holding MovementMutex alone, so the pointer
      // is set under that lock too (the world's lock is held already: the usual order).
      Stats* computed = ComputeShipStats(ship);
      LockMutex(&MovementMutex);
      ship.stats = computed;
      UnlockMutex(&MovementMutex);
    }
    if (!ship.stats) continue;
    const Stats& stats = *ship.stats;
    uint16_t dx = BoxAxisDistance(p.x, stats.minX, stats.maxX);
    uint16_t dy = BoxAxisDistance(p.y, stats.minY, stats.maxY);
    uint16_t dz = BoxAxisDistance(p.z, stats.minZ, stats.maxZ);
    if (dx < bestX && dy < bestY && dz < bestZ) {
      candidate = i;
      bestX = dx;
      bestY = dy;
      bestZ = dz;
    } else if ((dx | dy | dz | bestX | bestY | bestZ) == 0) {
      LogError("Inside two ships!");
      if (candidate >= 0 && candidate < list.count && list.ships[candidate].stats) {
        const Ship& current = list.ships[candidate];
        float currentDistance = CentreDistance(PlayerOffsetNow(body, current), *current.stats);
        if (currentDistance > CentreDistance(p, stats)) candidate = i;
      }
    }
  }
  if (candidate == body.shipIndex || candidate < 0 || candidate >= list.count) return;
  LogInfo("Switching Ships");
  // The index changes with the relative position, so a copy under MovementMutex never pairs
  // one ship's index with another's frame.
  LockMutex(&MovementMutex);
  body.shipIndex = static_cast<uint16_t>(candidate);
  PlacePlayerInShip(&body, list.ships[candidate]);
  UnlockMutex(&MovementMutex);
}
