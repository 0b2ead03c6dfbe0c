// What travels on the wire between client and server: packet types, the compression rule, the
// field writers and readers (ShortString included), the packet builders and the packet parsers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "ship/block.h"

// Byte 0 of every packet; the payload follows. A type of 129 or more marks a zlib-compressed
// payload whose real type is the byte minus 128.
enum PacketType : uint8_t {
  ShipFilePacket = 12,
  ShortValuePacket = 15,
  ShipStatePacket = 20,
  LoginPacket = 42,
  KeepAlivePacket = 43,
  KeepAliveReplyPacket = 44,
  ChatPacket = 45,
  PlayerStatePacket = 50,
  LocationChangePacket = 51,
  RemotePlayerStatePacket = 52,
  NudgePacket = 53,
  BlockPlacePacket = 61,
  BlockRemovePacket = 62,
  BlockComponentPacket = 63,
  PlayerListPacket = 70,
  ShipListPacket = 80,
  NewShipPacket = 81,
};

constexpr uint8_t CompressedTypeFlag = 128;
// Payloads of this many bytes or more are compressed by the common sender.
constexpr size_t CompressThreshold = 101;
// Texts of this many bytes or more cannot be written as a ShortString.
constexpr size_t MaxShortStringBytes = 65536;
// ENet delivery flags.
constexpr uint32_t DeliveryReliable = 1;
constexpr uint32_t DeliveryUnreliable = 0;
constexpr uint8_t NetChannel = 0;

// The whole packet sizes of the fixed-layout packets, type byte included.
constexpr size_t ShipStatePacketBytes = 41;
constexpr size_t MotionPacketBytes = 37;  // player state and location change
constexpr size_t RemotePlayerStatePacketBytes = 39;
constexpr size_t BlockPlacePacketBytes = 26;
constexpr size_t BlockRemovePacketBytes = 12;
constexpr size_t BlockComponentPacketBytes = 13;

// --- Field writers: each appends its field, little-endian -----------------------------------
void WriteByte(std::vector<uint8_t>* out, uint8_t value);
void WriteInt16(std::vector<uint8_t>* out, int16_t value);
void WriteInt32(std::vector<uint8_t>* out, int32_t value);
void WriteInt64(std::vector<uint8_t>* out, int64_t value);  // low word first
void WriteFloat(std::vector<uint8_t>* out, float value);
// The ShortString form: [n][bytes] for 1..255 bytes, [0][uint16 n][bytes] otherwise (an empty
// text is [0][0][0], so a reader never mistakes it for the start of a long form). No
// terminator travels. 0 (nothing written) for a text of 65,536 bytes or more.
int WriteString(std::vector<uint8_t>* out, const char* text, size_t length);
int WriteString(std::vector<uint8_t>* out, const char* text);
// [uint16 n][bytes]; 0 (nothing written) for 65,536 bytes or more.
int WriteString16(std::vector<uint8_t>* out, const char* text, size_t length);

// --- Field readers: bounded by the cursor; a short read fails it and yields zero ------------
int8_t ReadByte(ByteCursor* cursor);
int16_t ReadInt16(ByteCursor* cursor);
int32_t ReadInt32(ByteCursor* cursor);
int64_t ReadInt64(ByteCursor* cursor);
float ReadFloat(ByteCursor* cursor);
// A ShortString into text. On a length that runs past the end the cursor fails and text is
// left empty. Bytes are taken as they are (a NUL inside stays inside).
void ReadString(ByteCursor* cursor, std::string* text);
void ReadString16(ByteCursor* cursor, std::string* text);
// The bytes a ShortString of length n takes on the wire.
size_t ShortStringBytes(size_t length);

// --- Packet builders: whole packets, type byte first ----------------------------------------
// A typed packet as the common sender makes it: payloads of CompressThreshold bytes or more
// are compressed and the type raised by 128 (a failed compression sends them plain).
std::vector<uint8_t> BuildMessagePacket(uint8_t type, const uint8_t* payload, size_t length);
// Payloads of the common sender's packets.
std::vector<uint8_t> BuildLoginPayload(const char* version, const char* name);
std::vector<uint8_t> BuildPlayerStatePayload(int64_t x, int64_t y, int64_t z, int32_t vx,
                                             int32_t vy, int32_t vz);
std::vector<uint8_t> BuildShortValuePayload(int16_t value);
// The packets built directly, never compressed.
std::vector<uint8_t> BuildShipStatePacket(int32_t shipIndex, int64_t x, int64_t y, int64_t z,
                                          int32_t vx, int32_t vy, int32_t vz);
std::vector<uint8_t> BuildPlaceBlockPacket(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z,
                                           const Block& block);
std::vector<uint8_t> BuildRemoveBlockPacket(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z);
std::vector<uint8_t> BuildChangeBlockPacket(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z,
                                            uint16_t component);
std::vector<uint8_t> BuildKeepAliveReplyPacket();
// Type 12: the name as a ShortString, then the file's bytes. Empty when the name cannot be
// written.
std::vector<uint8_t> BuildShipFilePacket(const char* name, const uint8_t* data, size_t length);

// --- Packet parsers: each reads a whole payload (the bytes after the type byte) through the
// cursor and fills its record; the caller checks the cursor's flag before using the record.
struct MotionRecord {
  int64_t x, y, z;
  int32_t vx, vy, vz;
};

struct ShipStateRecord {
  int32_t shipIndex;
  MotionRecord motion;
};

struct RemotePlayerStateRecord {
  uint16_t playerNumber;
  MotionRecord motion;
};

struct BlockPlaceRecord {
  int32_t shipIndex;
  uint16_t x, y, z;
  Block block;
};

struct BlockRemoveRecord {
  int32_t shipIndex;
  uint16_t x, y, z;
};

struct BlockComponentRecord {
  int32_t shipIndex;
  uint16_t x, y, z;
  uint16_t component;
};

struct PlayerListEntry {
  std::string name;
  int64_t x, y, z;
};

struct PlayerListRecord {
  int16_t count;
  int16_t ownNumber;
  std::vector<PlayerListEntry> players;
};

struct ShipListEntry {
  std::string fileName;
  MotionRecord motion;
};

struct ShipListPacketRecord {
  int32_t count;
  std::vector<ShipListEntry> ships;
};

struct NewShipRecord {
  int32_t count;
  ShipListEntry ship;
};

struct ShipFileRecord {
  std::string name;
  const uint8_t* data;  // the file's bytes inside the payload
  size_t length;
};

// The most ships a ship list may announce (and a new ship may bring the list to): the ship
// list counts its ships in 16 bits. A listed ship costs its record until it holds blocks; the
// store its blocks take is bounded by the server's store budgets, not by the count.
constexpr int32_t MaxNetworkShips = UINT16_MAX;
// The most players a player list may announce.
constexpr int16_t MaxNetworkPlayers = 4096;

void ParseMotion(ByteCursor* cursor, MotionRecord* out);
void ParseShipState(ByteCursor* cursor, ShipStateRecord* out);
void ParseRemotePlayerState(ByteCursor* cursor, RemotePlayerStateRecord* out);
void ParseBlockPlace(ByteCursor* cursor, BlockPlaceRecord* out);
void ParseBlockRemove(ByteCursor* cursor, BlockRemoveRecord* out);
void ParseBlockComponent(ByteCursor* cursor, BlockComponentRecord* out);
void ParseChat(ByteCursor* cursor, std::string* text);
void ParseShipFile(ByteCursor* cursor, ShipFileRecord* out);
// The lists refuse (fail the cursor) a count below 0, above their cap, or more than the bytes
// left could hold, before they reserve anything.
void ParsePlayerList(ByteCursor* cursor, PlayerListRecord* out);
void ParseShipList(ByteCursor* cursor, ShipListPacketRecord* out);
void ParseNewShip(ByteCursor* cursor, NewShipRecord* out);
