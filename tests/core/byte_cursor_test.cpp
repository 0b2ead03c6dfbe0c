#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/byte_cursor.h"

namespace {

// One read of every width: its size in bytes, and the read itself turned into a 64-bit value
// (bits of the float), so that one table drives them all.
struct ReadCase {
  const char* name;
  size_t width;
  uint64_t (*read)(ByteCursor*);
  uint64_t expected;  // from the bytes 0x81 0x82 ... 0x88
};

const ReadCase ReadCases[] = {
    {"U8", 1, [](ByteCursor* c) -> uint64_t { return ReadU8(c); }, 0x81},
    {"S8", 1, [](ByteCursor* c) -> uint64_t { return static_cast<uint64_t>(ReadS8(c)); },
     static_cast<uint64_t>(int64_t{-127})},
    {"U16", 2, [](ByteCursor* c) -> uint64_t { return ReadU16(c); }, 0x8281},
    {"S16", 2, [](ByteCursor* c) -> uint64_t { return static_cast<uint64_t>(ReadS16(c)); },
     static_cast<uint64_t>(int64_t{static_cast<int16_t>(0x8281)})},
    {"U32", 4, [](ByteCursor* c) -> uint64_t { return ReadU32(c); }, 0x84838281},
    {"S32", 4, [](ByteCursor* c) -> uint64_t { return static_cast<uint64_t>(ReadS32(c)); },
     static_cast<uint64_t>(int64_t{static_cast<int32_t>(0x84838281u)})},
    {"F32", 4,
     [](ByteCursor* c) -> uint64_t {
       float value = ReadF32(c);
       uint32_t bits;
       memcpy(&bits, &value, sizeof bits);
       return bits;
     },
     0x84838281},
    {"U64", 8, [](ByteCursor* c) -> uint64_t { return ReadU64(c); }, 0x8887868584838281ull},
    {"S64", 8, [](ByteCursor* c) -> uint64_t { return static_cast<uint64_t>(ReadS64(c)); },
     0x8887868584838281ull},
    {"Bytes3", 3,
     [](ByteCursor* c) -> uint64_t {
       uint8_t out[3] = {9, 9, 9};
       int ok = ReadBytes(c, out, 3);
       return ok ? (out[0] | (out[1] << 8) | (out[2] << 16)) : (out[0] | out[1] | out[2]);
     },
     0x838281},
    {"Skip5", 5, [](ByteCursor* c) -> uint64_t { return static_cast<uint64_t>(SkipBytes(c, 5)); },
     1},
};

std::vector<uint8_t> CountingBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(0x81 + i);
  return bytes;
}

// With 0, 1 and width - 1 bytes left a read fails, yields zero and consumes nothing; with
// exactly width bytes it reads them little-endian and leaves none.
TEST(ByteCursor, EveryReadNeedsAllItsBytes) {
  for (const ReadCase& c : ReadCases) {
    for (size_t left : {size_t{0}, size_t{1}, c.width - 1}) {
      if (left >= c.width) continue;  // a one-byte read has no short case with one byte left
      std::vector<uint8_t> bytes = CountingBytes(left);
      ByteCursor cursor = MakeCursor(bytes.data(), bytes.size());
      EXPECT_EQ(c.read(&cursor), 0u) << c.name << " with " << left << " bytes left";
      EXPECT_TRUE(cursor.failed) << c.name << " with " << left << " bytes left";
      EXPECT_EQ(cursor.position, 0u) << c.name << " with " << left << " bytes left";
      EXPECT_EQ(CursorLeft(cursor), 0u) << c.name;
    }
    std::vector<uint8_t> bytes = CountingBytes(c.width);
    ByteCursor cursor = MakeCursor(bytes.data(), bytes.size());
    EXPECT_EQ(c.read(&cursor), c.expected) << c.name;
    EXPECT_FALSE(cursor.failed) << c.name;
    EXPECT_EQ(CursorLeft(cursor), 0u) << c.name;
  }
}

// After one failed read every later read fails and yields zero, even one that would fit the
// bytes still there.
TEST(ByteCursor, TheFlagStaysSetAfterAFailure) {
  for (const ReadCase& failing : ReadCases) {
    for (const ReadCase& later : ReadCases) {
      std::vector<uint8_t> bytes = CountingBytes(16);
      ByteCursor cursor = MakeCursor(bytes.data(), failing.width - 1);
      if (failing.width == 1) cursor = MakeCursor(bytes.data(), 0);
      failing.read(&cursor);
      ASSERT_TRUE(cursor.failed) << failing.name;
      cursor.length = bytes.size();  // more bytes appear: the cursor still refuses
      EXPECT_EQ(later.read(&cursor), 0u) << later.name << " after " << failing.name;
      EXPECT_TRUE(cursor.failed);
      EXPECT_EQ(cursor.position, 0u);
    }
  }
}

TEST(ByteCursor, ANullBufferHasNoBytes) {
  ByteCursor cursor = MakeCursor(nullptr, 100);
  EXPECT_EQ(CursorLeft(cursor), 0u);
  EXPECT_EQ(ReadU8(&cursor), 0);
  EXPECT_TRUE(cursor.failed);
}

// What the writers put down, the readers take up again, field by field.
TEST(ByteCursor, WritersAndReadersAgree) {
  std::vector<uint8_t> out;
  PutU8(&out, 0xAB);
  PutS8(&out, -2);
  PutU16(&out, 0xBEEF);
  PutS16(&out, -1234);
  PutU32(&out, 0xDEADBEEF);
  PutS32(&out, -123456789);
  PutU64(&out, 0x0123456789ABCDEFull);
  PutS64(&out, -1234567890123ll);
  PutF32(&out, -2.5f);
  PutBytes(&out, "xyz", 3);
  ASSERT_EQ(out.size(), 1u + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 3);
  EXPECT_EQ(out[2], 0xEF);  // low byte first
  EXPECT_EQ(out[3], 0xBE);
  ByteCursor cursor = MakeCursor(out.data(), out.size());
  EXPECT_EQ(ReadU8(&cursor), 0xAB);
  EXPECT_EQ(ReadS8(&cursor), -2);
  EXPECT_EQ(ReadU16(&cursor), 0xBEEF);
  EXPECT_EQ(ReadS16(&cursor), -1234);
  EXPECT_EQ(ReadU32(&cursor), 0xDEADBEEFu);
  EXPECT_EQ(ReadS32(&cursor), -123456789);
  EXPECT_EQ(ReadU64(&cursor), 0x0123456789ABCDEFull);
  EXPECT_EQ(ReadS64(&cursor), -1234567890123ll);
  EXPECT_EQ(ReadF32(&cursor), -2.5f);
  char text[3];
  EXPECT_EQ(ReadBytes(&cursor, text, 3), 1);
  EXPECT_EQ(memcmp(text, "xyz", 3), 0);
  EXPECT_FALSE(cursor.failed);
  EXPECT_EQ(CursorLeft(cursor), 0u);
}

TEST(ByteCursor, FixedBufferStoresMatchTheLoads) {
  uint8_t buffer[4];
  StoreU16(buffer, 0x1234);
  EXPECT_EQ(buffer[0], 0x34);
  EXPECT_EQ(LoadU16(buffer), 0x1234);
  StoreU32(buffer, 0x89ABCDEF);
  EXPECT_EQ(buffer[0], 0xEF);
  EXPECT_EQ(buffer[3], 0x89);
  EXPECT_EQ(LoadU32(buffer), 0x89ABCDEFu);
}

}  // namespace
