// The receive path: the network service step, the packet dispatcher with its one table of
// packet kinds, and the handlers that apply what a server sends. The server is not trusted:
// every handler parses its whole packet through a bounded cursor before it changes anything.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/byte_cursor.h"
#include "ship/player_record.h"

// The local player's body that location changes move and relative positions are taken from;
// start-up points it at the local player (null: those packets change no player).
extern PlayerBody* NetworkPlayerBody;

// While set the Movement task only clears the pending acceleration; the ship list clears it.
extern std::atomic<uint8_t> AwaitingServerSync;

// The most bytes a compressed payload may inflate to: a ship file, and anything else.
constexpr size_t MaxInflatedShipFileBytes = 16u << 20;
constexpr size_t MaxInflatedPacketBytes = 1u << 20;
// A ship list may count 65,535 ships: with the longest usable names that is 65,535 x (64 + 36)
// bytes and its count, 6.6 MB.
constexpr size_t MaxInflatedShipListBytes = 8u << 20;
// A player list may count MaxNetworkPlayers (4,096) players: at the longest names a login gives
// (255 bytes) that is 4,096 x (1 + 255 + 24) bytes and its two counts, 1.15 MB.
constexpr size_t MaxInflatedPlayerListBytes = 2u << 20;
// The longest ship file name a server may send (the ShortString of 64 bytes or more is refused).
constexpr size_t MaxDownloadNameBytes = 63;
// The most events one service step handles, so that a flooding server cannot hold the thread.
constexpr int MaxEventsPerServiceStep = 256;
// The notice that replaces the newest message lines when the server goes away.
constexpr const char* DisconnectNotice =
    "ERROR: DISCONNECTED FROM SERVER! Please quit and re-enter tesselcraft";
constexpr int DisconnectNoticeLines = 4;

// A handler gets the payload (the bytes after the type byte). It parses everything first and
// returns without a change when the cursor failed (the dispatcher then logs the drop); its own
// checks of indices and names log their own line.
typedef void (*PacketHandler)(ByteCursor* payload);

struct PacketKind {
  uint8_t type;
  const char* name;
  size_t minimumLength;  // payload bytes
  PacketHandler handler;
};

// The kind of a type byte (compression flag removed), or null for a type we do not take.
const PacketKind* FindPacketKind(uint8_t type);

// Dispatches one received packet. A packet of length 0, an unknown type, a payload shorter
// than its kind's minimum, a compressed payload that does not inflate within its cap, or a
// handler's failed parse is dropped with one log line; 0 then (a ship file that does not inflate
// within its cap has its name noted as refused this run). Otherwise 1, also when a handler
// refused what it read (a bad index, name or catalogue entry) with its own line.
int HandlePacket(const uint8_t* data, size_t length);

// Inflates a zlib stream into out, at most cap bytes. 1, or 0 for a damaged stream, one that
// does not end, or one that would pass the cap.
int InflateCapped(const uint8_t* data, size_t length, size_t cap, std::vector<uint8_t>* out);

// One network step: while connected, handles up to MaxEventsPerServiceStep pending events.
void ServiceNetwork();

// Packets handed to HandlePacket so far, and how many of them were dropped.
extern std::atomic<uint64_t> PacketsHandled;
extern std::atomic<uint64_t> PacketsDropped;
// How long the last ship list held WorldMutex, in seconds.
extern std::atomic<double> LastShipListWorldMutexSeconds;

// The handlers, also callable on their own (each takes the payload).
// A ship file is written to saves/<name>.hvb unless its name is refused (IsDownloadableShipName),
// a budget refuses it, or that file is, or leads to, one of the player's own ship files: the
// same file (links followed, a hard link too) or the place a link of either leads to.
void ReceiveShipFile(ByteCursor* payload);
void ReceiveShipState(ByteCursor* payload);
void ReceivePlayerState(ByteCursor* payload);
void ReceivePlayerList(ByteCursor* payload);
void ReceiveShipList(ByteCursor* payload);
void ReceiveNewShip(ByteCursor* payload);
void ReceiveLocationChange(ByteCursor* payload);
void ReceiveChat(ByteCursor* payload);
// A placement is applied wherever it lands; one that needs new store is refused with one line
// when the ship or all the server's ships would pass their store budgets.
void ApplyPlaceBlockMessage(ByteCursor* payload);
void ApplyRemoveBlockMessage(ByteCursor* payload);
void ApplyChangeBlockMessage(ByteCursor* payload);
void AnswerKeepAlive(ByteCursor* payload);
void ReportNudge();
// The player number at the payload's start when it names a listed player; else logs
// "Player number wrong." and gives 0.
uint16_t ReadPlayerNumber(ByteCursor* payload);

// The speed of a velocity: the sum of the three magnitudes in 64 bits, saturated to int32.
int32_t SpeedOfVelocity(int32_t vx, int32_t vy, int32_t vz);
// The name a server may give a downloaded ship file: a ship file name of at most 63 bytes with
// no NUL inside (length is the name's byte count on the wire), never one of the player's own
// ship files ("Default" and the saves beside it, "Default.new" to "Default.new.99").
bool IsDownloadableShipName(const char* name, size_t length);
