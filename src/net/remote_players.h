// The other players that the server reports: their bodies with names, the local player's own
// entry number, the Tab key's player list line, and the lock that every reader takes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/threads.h"
#include "ship/player_record.h"

// Guarded by RemotePlayersMutex, a leaf lock: take it last and take nothing while holding it.
extern PlayerBody* RemotePlayers;  // RemotePlayerCount entries (room for at least one)
extern int16_t RemotePlayerCount;
extern int16_t OwnPlayerNumber;
extern Mutex RemotePlayersMutex;

// Room for one record and a count of 0 (the client's start). 1, or 0 when memory runs out.
int AllocateRemotePlayers();
// Replaces the whole list with these records (their names are copied); the old records and
// their names are freed. 1, or 0 (old list kept) when memory runs out.
int ReplaceRemotePlayers(const PlayerBody* players, int16_t count, int16_t ownNumber);
// Frees the list and every name.
void FreeRemotePlayers();
// A copy of the list taken under its lock (names copied into names, same order).
void CopyRemotePlayers(std::vector<PlayerBody>* bodies, std::vector<std::string>* names,
                       int16_t* ownNumber);

// The longest name of another player that is kept: the most a login's one-byte name length
// can give. A server's player list may carry longer ones (a ShortString holds up to 65,535
// bytes); they are cut to it. The local player's own name option stays one option word.
constexpr size_t MaxPlayerNameBytes = 255;

// "Players: " and the names of every entry joined by ", ".
std::string BuildPlayerListLine();
// The player list line split where it would pass what one message line can show: each line
// holds whole names (a name longer than a line is cut), the first begins with "Players: ", and
// every line but the last ends with the "," of its last name. Joined by " ", the lines are the
// player list line.
std::vector<std::string> PlayerListLines();
// Pushes the player list lines into the message log, at most as many as the log keeps (a
// longer list logs one line that the rest was not shown).
void ShowPlayerList();
