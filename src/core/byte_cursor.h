// Bounded reading and writing of little-endian bytes: the one way every reader of outside input
// (files, packets) takes bytes apart, and every writer of files and packets puts them together.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A cursor over bytes from outside. Every read checks the bytes left; a read that needs more
// than remain sets the sticky error flag, consumes nothing and yields zero. Once the flag is
// set every later read fails too, so a reader parses a whole record and checks the flag once
// before applying anything.
struct ByteCursor {
  const uint8_t* data;
  size_t length;
  size_t position;
  bool failed;
};

ByteCursor MakeCursor(const uint8_t* data, size_t length);
// Bytes still readable; 0 once the cursor has failed.
size_t CursorLeft(const ByteCursor& cursor);

uint8_t ReadU8(ByteCursor* cursor);
uint16_t ReadU16(ByteCursor* cursor);
uint32_t ReadU32(ByteCursor* cursor);
uint64_t ReadU64(ByteCursor* cursor);
int8_t ReadS8(ByteCursor* cursor);
int16_t ReadS16(ByteCursor* cursor);
int32_t ReadS32(ByteCursor* cursor);
int64_t ReadS64(ByteCursor* cursor);
float ReadF32(ByteCursor* cursor);  // IEEE single, little-endian
// Copies n bytes; on a short read copies nothing (out is zeroed) and fails.
int ReadBytes(ByteCursor* cursor, void* out, size_t n);
// Steps over n bytes; on a short read fails.
int SkipBytes(ByteCursor* cursor, size_t n);

// Little-endian writes appended to a byte vector.
void PutU8(std::vector<uint8_t>* out, uint8_t value);
void PutU16(std::vector<uint8_t>* out, uint16_t value);
void PutU32(std::vector<uint8_t>* out, uint32_t value);
void PutU64(std::vector<uint8_t>* out, uint64_t value);
void PutS8(std::vector<uint8_t>* out, int8_t value);
void PutS16(std::vector<uint8_t>* out, int16_t value);
void PutS32(std::vector<uint8_t>* out, int32_t value);
void PutS64(std::vector<uint8_t>* out, int64_t value);
void PutF32(std::vector<uint8_t>* out, float value);
void PutBytes(std::vector<uint8_t>* out, const void* data, size_t n);

// Little-endian stores into a fixed buffer the caller has sized; for records written in place.
void StoreU16(uint8_t* out, uint16_t value);
void StoreU32(uint8_t* out, uint32_t value);
uint16_t LoadU16(const uint8_t* in);
uint32_t LoadU32(const uint8_t* in);
