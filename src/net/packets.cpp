// Field codecs, builders and parsers of every packet.
#include "net/packets.h"

#include <cstdlib>
#include <cstring>

#include "core/helpers.h"

void WriteByte(std::vector<uint8_t>* out, uint8_t value) { PutU8(out, value); }
void WriteInt16(std::vector<uint8_t>* out, int16_t value) { PutS16(out, value); }
void WriteInt32(std::vector<uint8_t>* out, int32_t value) { PutS32(out, value); }
void WriteInt64(std::vector<uint8_t>* out, int64_t value) { PutS64(out, value); }
void WriteFloat(std::vector<uint8_t>* out, float value) { PutF32(out, value); }

// Lengths 1 to 255 take one length byte. Zero is the marker for the long form, a zero byte
// followed by a 16-bit length, so 300 is written as 0 and then 300. An empty text must use the
// long form too, because a lone zero byte would announce a length still to come.
int WriteString(std::vector<uint8_t>* out, const char* text, size_t length) {
  // The refusal comes before the first write, so out is unchanged when 0 is returned. The 16-bit
  // cast below loses nothing only while MaxShortStringBytes is at most 65,536.
  if (length >= MaxShortStringBytes) return 0;
  if (length > 0 && length < 256) {
    PutU8(out, static_cast<uint8_t>(length));
  } else {
    PutU8(out, 0);
    PutU16(out, static_cast<uint16_t>(length));
  }
  PutBytes(out, text, length);
  return 1;
}

// A null text is written as an empty string, in three bytes.
int WriteString(std::vector<uint8_t>* out, const char* text) {
  return WriteString(out, text, text ? strlen(text) : 0);
}

// The length always takes two bytes with no marker before it, so this form must be read with
// ReadString16; ReadString would take the first length byte for a short length.
int WriteString16(std::vector<uint8_t>* out, const char* text, size_t length) {
  if (length >= MaxShortStringBytes) return 0;
  PutU16(out, static_cast<uint16_t>(length));
  PutBytes(out, text, length);
  return 1;
}

int8_t ReadByte(ByteCursor* cursor) { return ReadS8(cursor); }
int16_t ReadInt16(ByteCursor* cursor) { return ReadS16(cursor); }
int32_t ReadInt32(ByteCursor* cursor) { return ReadS32(cursor); }
int64_t ReadInt64(ByteCursor* cursor) { return ReadS64(cursor); }
float ReadFloat(ByteCursor* cursor) { return ReadF32(cursor); }

namespace {

// The length comes from the packet, so it is compared with the bytes left before anything is
// allocated. On failure the text is empty and the cursor does not advance here.
void ReadCountedBytes(ByteCursor* cursor, size_t length, std::string* text) {
  text->clear();
  if (CursorLeft(*cursor) < length) {
    cursor->failed = true;
    return;
  }
  text->assign(reinterpret_cast<const char*>(cursor->data + cursor->position), length);
  SkipBytes(cursor, length);
}

}  // namespace

// Reverses WriteString: a first byte of 5 means five bytes of text, while 0 means that the real
// length is in the next 16 bits. The long form is accepted for short lengths as well.
void ReadString(ByteCursor* cursor, std::string* text) {
  size_t length = ReadU8(cursor);
  if (length == 0) length = ReadU16(cursor);
  // A length from a failed read means nothing, so it must not reach ReadCountedBytes.
  if (cursor->failed) {
    text->clear();
    return;
  }
  ReadCountedBytes(cursor, length, text);
}

void ReadString16(ByteCursor* cursor, std::string* text) {
  size_t length = ReadU16(cursor);
  if (cursor->failed) {
    text->clear();
    return;
  }
  ReadCountedBytes(cursor, length, text);
}

// Gives the size WriteString produces, prefix included: 255 gives 256, 256 gives 259 and 0 gives
// 3. It must change together with the prefix choice there, and it does not apply the length limit.
size_t ShortStringBytes(size_t length) { return length > 0 && length < 256 ? length + 1 : length + 3; }

// Puts the type byte before the payload. From CompressThreshold bytes upward it tries compression
// first, and falls back to the plain form if the copy or the compression fails.
std::vector<uint8_t> BuildMessagePacket(uint8_t type, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> packet;
  // The upper bound keeps the narrowing to a 32-bit size below exact.
  if (length >= CompressThreshold && length <= UINT32_MAX) {
    // CompressBuffer may replace the buffer it is given, so it works on a heap copy and the
    // caller's const payload stays untouched.
    uint8_t* copy = static_cast<uint8_t*>(malloc(length));
    if (copy) {
      memcpy(copy, payload, length);
      uint8_t* original = copy;
      uint32_t size = static_cast<uint32_t>(length);
      CompressBuffer(&copy, &size, true);
      // A changed pointer is the sign of success. From here on copy and size describe the
      // compressed bytes, and copy is the buffer to free on either path.
      if (copy != original) {
        packet.reserve(1 + size);
        // The flag is added, not ORed, so the type passed in must not carry it already.
        PutU8(&packet, static_cast<uint8_t>(type + CompressedTypeFlag));
        PutBytes(&packet, copy, size);
        free(copy);
        return packet;
      }
      free(copy);  // compression failed: the payload goes plain
    }
  }
  packet.reserve(1 + length);
  PutU8(&packet, type);
  PutBytes(&packet, payload, length);
  return packet;
}

// The result has no type byte, unlike the builders named Packet, which put theirs first.
std::vector<uint8_t> BuildLoginPayload(const char* version, const char* name) {
  std::vector<uint8_t> payload;
  WriteString(&payload, version);
  WriteString(&payload, name);
  WriteByte(&payload, 0);
  return payload;
}

namespace {

// Writes 36 bytes, three 64-bit positions and then three 32-bit velocities. ParseMotion reads the
// same order, so the two must change together.
void WriteMotion(std::vector<uint8_t>* out, int64_t x, int64_t y, int64_t z, int32_t vx,
                 int32_t vy, int32_t vz) {
  WriteInt64(out, x);
  WriteInt64(out, y);
  WriteInt64(out, z);
  WriteInt32(out, vx);
  WriteInt32(out, vy);
  WriteInt32(out, vz);
}

// Writes 10 bytes, a 32-bit ship index and three 16-bit coordinates, in the order ParseCell reads
// them.
void WriteCell(std::vector<uint8_t>* out, int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z) {
  WriteInt32(out, shipIndex);
  PutU16(out, x);
  PutU16(out, y);
  PutU16(out, z);
}

}  // namespace

// Carries the motion alone, with no player number; the received form read by
// ParseRemotePlayerState has a number in front.
std::vector<uint8_t> BuildPlayerStatePayload(int64_t x, int64_t y, int64_t z, int32_t vx,
                                             int32_t vy, int32_t vz) {
  std::vector<uint8_t> payload;
  WriteMotion(&payload, x, y, z, vx, vy, vz);
  return payload;
}

std::vector<uint8_t> BuildShortValuePayload(int16_t value) {
  std::vector<uint8_t> payload;
  WriteInt16(&payload, value);
  return payload;
}

std::vector<uint8_t> BuildShipStatePacket(int32_t shipIndex, int64_t x, int64_t y, int64_t z,
                                          int32_t vx, int32_t vy, int32_t vz) {
  std::vector<uint8_t> packet;
  WriteByte(&packet, ShipStatePacket);
  WriteInt32(&packet, shipIndex);
  WriteMotion(&packet, x, y, z, vx, vy, vz);
  return packet;
}

std::vector<uint8_t> BuildPlaceBlockPacket(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z,
                                           const Block& block) {
  std::vector<uint8_t> packet;
  WriteByte(&packet, BlockPlacePacket);
  WriteCell(&packet, shipIndex, x, y, z);
  // ParseBlockPlace skips this byte, but it must be there or the block bytes after it would be
  // read one place off.
  WriteByte(&packet, 0);
  uint8_t bytes[BlockBytes];
  WriteBlockBytes(block, bytes);
  PutBytes(&packet, bytes, BlockBytes);
  return packet;
}

std::vector<uint8_t> BuildRemoveBlockPacket(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z) {
  std::vector<uint8_t> packet;
  WriteByte(&packet, BlockRemovePacket);
  WriteCell(&packet, shipIndex, x, y, z);
  WriteByte(&packet, 0);
  return packet;
}

// The component follows the cell directly, without the filler byte of the place and remove
// packets, which makes 1 + 10 + 2 = 13 bytes.
std::vector<uint8_t> BuildChangeBlockPacket(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z,
                                            uint16_t component) {
  std::vector<uint8_t> packet;
  WriteByte(&packet, BlockComponentPacket);
  WriteCell(&packet, shipIndex, x, y, z);
  PutU16(&packet, component);
  return packet;
}

std::vector<uint8_t> BuildKeepAliveReplyPacket() { return std::vector<uint8_t>{KeepAliveReplyPacket}; }

// No length is written for the data: it runs to the end of the packet, so nothing can be added
// after it.
std::vector<uint8_t> BuildShipFilePacket(const char* name, const uint8_t* data, size_t length) {
  std::vector<uint8_t> packet;
  WriteByte(&packet, ShipFilePacket);
  // The type byte is already in packet at this point, so a refused name returns a new empty vector
  // instead of a partial packet. Callers can tell failure by its being empty.
  if (!WriteString(&packet, name)) return std::vector<uint8_t>();
  PutBytes(&packet, data, length);
  return packet;
}

// Failure is not checked field by field; the values count only if the caller finds cursor->failed
// still clear afterwards.
void ParseMotion(ByteCursor* cursor, MotionRecord* out) {
  out->x = ReadInt64(cursor);
  out->y = ReadInt64(cursor);
  out->z = ReadInt64(cursor);
  out->vx = ReadInt32(cursor);
  out->vy = ReadInt32(cursor);
  out->vz = ReadInt32(cursor);
}

// The index is stored as sent, and nothing here checks that it names a ship.
void ParseShipState(ByteCursor* cursor, ShipStateRecord* out) {
  out->shipIndex = ReadInt32(cursor);
  ParseMotion(cursor, &out->motion);
}

void ParseRemotePlayerState(ByteCursor* cursor, RemotePlayerStateRecord* out) {
  out->playerNumber = ReadU16(cursor);
  ParseMotion(cursor, &out->motion);
}

namespace {

void ParseCell(ByteCursor* cursor, int32_t* shipIndex, uint16_t* x, uint16_t* y, uint16_t* z) {
  *shipIndex = ReadInt32(cursor);
  *x = ReadU16(cursor);
  *y = ReadU16(cursor);
  *z = ReadU16(cursor);
}

// The least bytes one ShortString takes: a length byte and one byte of text.
constexpr size_t MinShortStringBytes = 2;

}  // namespace

void ParseBlockPlace(ByteCursor* cursor, BlockPlaceRecord* out) {
  ParseCell(cursor, &out->shipIndex, &out->x, &out->y, &out->z);
  SkipBytes(cursor, 1);
  uint8_t bytes[BlockBytes];
  ReadBytes(cursor, bytes, BlockBytes);
  out->block = ReadBlockBytes(bytes);
}

void ParseBlockRemove(ByteCursor* cursor, BlockRemoveRecord* out) {
  ParseCell(cursor, &out->shipIndex, &out->x, &out->y, &out->z);
  SkipBytes(cursor, 1);
}

void ParseBlockComponent(ByteCursor* cursor, BlockComponentRecord* out) {
  ParseCell(cursor, &out->shipIndex, &out->x, &out->y, &out->z);
  out->component = ReadU16(cursor);
}

void ParseChat(ByteCursor* cursor, std::string* text) { ReadString(cursor, text); }

// The record's data points into the cursor's own buffer and is not a copy, so it must not be used
// after that buffer is gone. A failed name leaves it null with length 0.
void ParseShipFile(ByteCursor* cursor, ShipFileRecord* out) {
  ReadString(cursor, &out->name);
  size_t left = CursorLeft(*cursor);
  out->data = cursor->failed ? nullptr : cursor->data + cursor->position;
  out->length = cursor->failed ? 0 : left;
  // Everything after the name belongs to the file, so the cursor is moved past it and no bytes
  // count as unread.
  SkipBytes(cursor, left);
}

// On failure the list may be empty or partly filled, so callers must look at cursor->failed before
// using it. A count of zero is valid and gives an empty list.
void ParsePlayerList(ByteCursor* cursor, PlayerListRecord* out) {
  out->players.clear();
  out->count = ReadInt16(cursor);
  out->ownNumber = ReadInt16(cursor);
  if (cursor->failed) return;
  // The smallest entry is 2 + 24 = 26 bytes, so with 260 bytes left a count above 10 is refused.
  // Checking this before the resize ties the memory used to the bytes that really arrived.
  constexpr size_t entryBytes = MinShortStringBytes + 3 * 8;
  if (out->count < 0 || out->count > MaxNetworkPlayers ||
      static_cast<size_t>(out->count) > CursorLeft(*cursor) / entryBytes) {
    cursor->failed = true;
    return;
  }
  out->players.resize(static_cast<size_t>(out->count));
  for (PlayerListEntry& entry : out->players) {
    ReadString(cursor, &entry.name);
    entry.x = ReadInt64(cursor);
    entry.y = ReadInt64(cursor);
    entry.z = ReadInt64(cursor);
    if (cursor->failed) return;
  }
}

// The packet holds all names first and then all motions, so it takes two passes over the same
// entries, and entry i gets the i-th of each. Unlike the player list, a count of zero fails.
void ParseShipList(ByteCursor* cursor, ShipListPacketRecord* out) {
  out->ships.clear();
  out->count = ReadInt32(cursor);
  if (cursor->failed) return;
  // The smallest entry is 2 + 24 + 12 = 38 bytes, counted over both passes: 113 bytes left allow
  // two ships, 114 allow three.
  constexpr size_t entryBytes = MinShortStringBytes + 3 * 8 + 3 * 4;
  if (out->count < 1 || out->count > MaxNetworkShips ||
      static_cast<size_t>(out->count) > CursorLeft(*cursor) / entryBytes) {
    cursor->failed = true;
    return;
  }
  out->ships.resize(static_cast<size_t>(out->count));
  for (ShipListEntry& entry : out->ships) {
    ReadString(cursor, &entry.fileName);
    if (cursor->failed) return;
  }
  for (ShipListEntry& entry : out->ships) ParseMotion(cursor, &entry.motion);
}

// Here the name and motion of the one ship stand together, after a count that is stored without a
// range check.
void ParseNewShip(ByteCursor* cursor, NewShipRecord* out) {
  out->count = ReadInt32(cursor);
  ReadString(cursor, &out->ship.fileName);
  ParseMotion(cursor, &out->ship.motion);
}
