// The remote player list and the player list line.
#include "net/remote_players.h"

#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "net/message_log.h"

PlayerBody* RemotePlayers = nullptr;
int16_t RemotePlayerCount = 0;
int16_t OwnPlayerNumber = 0;
Mutex RemotePlayersMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

void FreeRecords(PlayerBody* players, int count) {
  if (!players) return;
  for (int i = 0; i < count; ++i) free(players[i].name);
  free(players);
}

}  // namespace

int AllocateRemotePlayers() {
  PlayerBody* room = static_cast<PlayerBody*>(calloc(1, sizeof(PlayerBody)));
  if (!room) return 0;
  LockMutex(&RemotePlayersMutex);
  PlayerBody* old = RemotePlayers;
  int oldCount = RemotePlayerCount;
  RemotePlayers = room;
  RemotePlayerCount = 0;
  UnlockMutex(&RemotePlayersMutex);
  FreeRecords(old, oldCount);
  return 1;
}

int ReplaceRemotePlayers(const PlayerBody* players, int16_t count, int16_t ownNumber) {
  if (count < 0) return 0;
  size_t room = count > 0 ? static_cast<size_t>(count) : 1;
  PlayerBody* fresh = static_cast<PlayerBody*>(calloc(room, sizeof(PlayerBody)));
  if (!fresh) return 0;
  for (int i = 0; i < count; ++i) {
    fresh[i] = players[i];
    fresh[i].name = CopyString(players[i].name ? players[i].name : "");
  }
  LockMutex(&RemotePlayersMutex);
  PlayerBody* old = RemotePlayers;
  int oldCount = RemotePlayerCount;
  RemotePlayers = fresh;
  RemotePlayerCount = count;
  OwnPlayerNumber = ownNumber;
  UnlockMutex(&RemotePlayersMutex);
  FreeRecords(old, oldCount);
  return 1;
}

void FreeRemotePlayers() {
  LockMutex(&RemotePlayersMutex);
  PlayerBody* old = RemotePlayers;
  int oldCount = RemotePlayerCount;
  RemotePlayers = nullptr;
  RemotePlayerCount = 0;
  OwnPlayerNumber = 0;
  UnlockMutex(&RemotePlayersMutex);
  FreeRecords(old, oldCount);
}

void CopyRemotePlayers(std::vector<PlayerBody>* bodies, std::vector<std::string>* names,
                       int16_t* ownNumber) {
  bodies->clear();
  names->clear();
  LockMutex(&RemotePlayersMutex);
  for (int i = 0; RemotePlayers && i < RemotePlayerCount; ++i) {
    bodies->push_back(RemotePlayers[i]);
    bodies->back().name = nullptr;
    names->push_back(RemotePlayers[i].name ? RemotePlayers[i].name : "");
  }
  if (ownNumber) *ownNumber = OwnPlayerNumber;
  UnlockMutex(&RemotePlayersMutex);
}

std::string BuildPlayerListLine() {
  std::string line = "Players: ";
  LockMutex(&RemotePlayersMutex);
  for (int i = 0; RemotePlayers && i < RemotePlayerCount; ++i) {
    if (i > 0) line += ", ";
    if (RemotePlayers[i].name) line += RemotePlayers[i].name;
  }
  UnlockMutex(&RemotePlayersMutex);
  return line;
}

void ShowPlayerList() {
  // The line is built under the list's lock and pushed after it is released: the two leaf
  // locks are never held together.
  std::string line = BuildPlayerListLine();
  AddMessageLine(line.c_str());
}
