// Little-endian decoding and encoding, written once for every width.
#include "core/byte_cursor.h"

#include <cstring>

// A null pointer gets length 0 whatever the caller passed, so the first read of a byte or more
// fails instead of touching it.
ByteCursor MakeCursor(const uint8_t* data, size_t length) {
  return ByteCursor{data, data ? length : 0, 0, false};
}

size_t CursorLeft(const ByteCursor& cursor) {
  // Cannot wrap below zero, since position moves only after a check against this count. Answering
  // 0 after a failure is what makes the flag sticky.
  return cursor.failed ? 0 : cursor.length - cursor.position;
}

// Takes n bytes as an unsigned little-endian number, or fails the cursor.
static uint64_t ReadLittleEndian(ByteCursor* cursor, size_t n) {
  // Comparing with the bytes left, not position + n, keeps a huge n from overflowing the check.
  if (CursorLeft(*cursor) < n) {
    cursor->failed = true;
    return 0;
  }
  const uint8_t* p = cursor->data + cursor->position;
  uint64_t value = 0;
  // Byte i lands at bit 8 * i, so 34 12 reads as 0x1234. The cast comes first because a shift of
  // 32 or more on a plain int is undefined.
  for (size_t i = 0; i < n; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  cursor->position += n;
  return value;
}

uint8_t ReadU8(ByteCursor* cursor) { return static_cast<uint8_t>(ReadLittleEndian(cursor, 1)); }
uint16_t ReadU16(ByteCursor* cursor) { return static_cast<uint16_t>(ReadLittleEndian(cursor, 2)); }
uint32_t ReadU32(ByteCursor* cursor) { return static_cast<uint32_t>(ReadLittleEndian(cursor, 4)); }
uint64_t ReadU64(ByteCursor* cursor) { return ReadLittleEndian(cursor, 8); }
// Signed reads reinterpret the unsigned result, so 0xFF becomes -1.
int8_t ReadS8(ByteCursor* cursor) { return static_cast<int8_t>(ReadU8(cursor)); }
int16_t ReadS16(ByteCursor* cursor) { return static_cast<int16_t>(ReadU16(cursor)); }
int32_t ReadS32(ByteCursor* cursor) { return static_cast<int32_t>(ReadU32(cursor)); }
int64_t ReadS64(ByteCursor* cursor) { return static_cast<int64_t>(ReadU64(cursor)); }

float ReadF32(ByteCursor* cursor) {
  uint32_t bits = ReadU32(cursor);
  float value;
  // Copies the bit pattern, 0x3F800000 giving 1.0f; a cast would convert the integer's value
  // instead.
  memcpy(&value, &bits, sizeof value);
  return value;
}

int ReadBytes(ByteCursor* cursor, void* out, size_t n) {
  if (CursorLeft(*cursor) < n) {
    cursor->failed = true;
    // Zeroed so that a caller who checks the flag only after the whole record never sees
    // uninitialised bytes.
    if (n) memset(out, 0, n);
    return 0;
  }
  if (n) memcpy(out, cursor->data + cursor->position, n);
  cursor->position += n;
  return 1;
}

int SkipBytes(ByteCursor* cursor, size_t n) {
  if (CursorLeft(*cursor) < n) {
    cursor->failed = true;
    return 0;
  }
  cursor->position += n;
  return 1;
}

static void PutLittleEndian(std::vector<uint8_t>* out, uint64_t value, size_t n) {
  // The cast keeps the low eight bits of each shift, so 0x1234 at width 2 appends 34, then 12.
  for (size_t i = 0; i < n; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutU8(std::vector<uint8_t>* out, uint8_t value) { out->push_back(value); }
void PutU16(std::vector<uint8_t>* out, uint16_t value) { PutLittleEndian(out, value, 2); }
void PutU32(std::vector<uint8_t>* out, uint32_t value) { PutLittleEndian(out, value, 4); }
void PutU64(std::vector<uint8_t>* out, uint64_t value) { PutLittleEndian(out, value, 8); }
void PutS8(std::vector<uint8_t>* out, int8_t value) { PutU8(out, static_cast<uint8_t>(value)); }
void PutS16(std::vector<uint8_t>* out, int16_t value) { PutU16(out, static_cast<uint16_t>(value)); }
void PutS32(std::vector<uint8_t>* out, int32_t value) { PutU32(out, static_cast<uint32_t>(value)); }
void PutS64(std::vector<uint8_t>* out, int64_t value) { PutU64(out, static_cast<uint64_t>(value)); }

void PutF32(std::vector<uint8_t>* out, float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  PutU32(out, bits);
}

void PutBytes(std::vector<uint8_t>* out, const void* data, size_t n) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // data must not point into out itself, as insert may move the vector's storage while copying.
  if (n) out->insert(out->end(), bytes, bytes + n);
}

// Nothing is checked here: out must have room for two bytes, at any alignment.
void StoreU16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

void StoreU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t LoadU16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }

uint32_t LoadU32(const uint8_t* in) {
  // Each byte is widened before its shift, as 0x80 or more shifted by 24 would run into an int's
  // sign bit.
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
         (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}
