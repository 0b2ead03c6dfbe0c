// The remote player list and the player list line.
#include "net/remote_players.h"

#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/log.h"
#include "net/message_log.h"

// Keeps one heap-allocated list of player records behind a mutex, and turns its names into text
// for the message log. Writers build or detach a whole array and swap the pointer and count under
// the lock, while readers walk the list or copy it out under the same lock. The list owns its
// records and their name strings, so nothing read from it may be kept as a pointer once the lock
// is released.
PlayerBody* RemotePlayers = nullptr;
int16_t RemotePlayerCount = 0;
int16_t OwnPlayerNumber = 0;
Mutex RemotePlayersMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// Runs after the lock is released, on an array already detached from RemotePlayers, so no reader
// that takes the lock can still reach it. A null array is accepted, which covers the first
// allocation and a repeated free.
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
  // An empty list still gets one record, because calloc of zero entries may return null and would
  // look like running out of memory.
  size_t room = count > 0 ? static_cast<size_t>(count) : 1;
  PlayerBody* fresh = static_cast<PlayerBody*>(calloc(room, sizeof(PlayerBody)));
  if (!fresh) return 0;
  for (int i = 0; i < count; ++i) {
    // The struct copy also copies the caller's name pointer. The next line replaces it with the
    // list's own string, as FreeRecords would otherwise free memory that belongs to the caller.
    fresh[i] = players[i];
    fresh[i].name = CopyString(players[i].name ? players[i].name : "");
  }
  // All copying is done by now, so the lock covers just the swap, and a reader sees either the
  // whole old list or the whole new one with its own count and number.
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
    // The copied pointer would dangle once a later replace frees the string. The text goes into
    // names instead, where a missing name still adds an empty entry so that both vectors keep the
    // same indexes.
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

std::vector<std::string> PlayerListLines() {
  std::vector<std::string> names;
  std::vector<PlayerBody> bodies;
  CopyRemotePlayers(&bodies, &names, nullptr);
  std::vector<std::string> lines(1, "Players: ");
  for (size_t i = 0; i < names.size(); ++i) {
    // A name goes whole onto the line it fits with its ", " before it, and, unless it is the
    // last, the "," after it that ends the line when the next name goes onto a new one.
    const bool first = i == 0, last = i + 1 == names.size();
    const size_t after = last ? 0 : 1;
    std::string name = names[i].substr(0, MaxShownLineBytes - after);
    std::string& line = lines.back();
    // With a limit of 20, "Players: Anna" holds 13 bytes; a last name "Bob" needs 13+2+3 = 18 and
    // joins it, while "Roberta" needs 22, so the line ends as "Players: Anna," and "Roberta"
    // starts the next.
    if (line.size() + (first ? 0 : 2) + name.size() + after <= MaxShownLineBytes) {
      if (!first) line += ", ";
      line += name;
    } else {
      if (!first) line += ",";
      lines.push_back(name);
    }
  }
  return lines;
}

void ShowPlayerList() {
  // The names are copied under the list's lock and pushed after it is released: the two leaf
  // locks are never held together.
  std::vector<std::string> lines = PlayerListLines();
  size_t shown = lines.size() < static_cast<size_t>(MessageLogLines) ? lines.size() : MessageLogLines;
  for (size_t i = 0; i < shown; ++i) AddMessageLine(lines[i].c_str());
  if (shown < lines.size()) {
    LogWarningFormat("The player list was shown in part: its %zu lines are more than the %d the message log keeps",
                     lines.size(), MessageLogLines);
  }
}
