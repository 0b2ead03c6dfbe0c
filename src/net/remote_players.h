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

// "Players: " and the names of every entry joined by ", ".
std::string BuildPlayerListLine();
// Pushes the player list line into the message log.
void ShowPlayerList();
