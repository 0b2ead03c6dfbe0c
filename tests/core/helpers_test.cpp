/*
 * Pins the results of the core helpers with fixed values: number conversions, C strings, growing
 * blocks, zlib packing, folders, generated names and the file-name rule. Strings and buffers here
 * live in malloc memory, so each test frees what it was given. Deflate and HeapCopy prepare input
 * for the decompression tests, whose helper takes the addresses of the buffer and its length and
 * updates both. On failure both keep their old values, so the caller still owns the same block.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "support/test_support.h"

namespace {

// The two exact values tie down the hash itself, so a changed constant fails here even when its
// results stay between 0 and 1.
TEST(Helpers, HashToUnitFloatValues) {
  EXPECT_NEAR(HashToUnitFloat(0), 0.75258309f, 1e-7);
  EXPECT_NEAR(HashToUnitFloat(1), 0.15457419f, 1e-7);
  for (uint32_t x : {2u, 1000u, 0xFFFFFFFFu, 0x80000000u}) {
    float h = HashToUnitFloat(x);
    EXPECT_GE(h, 0.0f);
    EXPECT_LE(h, 1.0f);
  }
}

TEST(Helpers, FastSqrtValues) {
  struct Case {
    float in, out;
  };
  // The inexact results come from halving a float's exponent and fraction together: 9 is 1.125 *
  // 2^3, and half of 3.125 is 1.5625, which gives 1.5625 * 2^1 = 3.125 instead of 3. Even powers
  // of two come out exact.
  const Case cases[] = {{4, 2}, {2, 1.5f}, {1, 1}, {9, 3.125f}, {100, 10.25f}, {16, 4}, {0.25f, 0.5f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(FastSqrt(c.in), c.out) << c.in;
}

TEST(Helpers, QuarterUnits) {
  EXPECT_EQ(FloatToQuarterUnits(500), 2000);
  // Four steps to the unit in 16 unsigned bits: -1 becomes -4, which wraps to 65536 - 4 = 65532.
  EXPECT_EQ(FloatToQuarterUnits(-1), 65532);
  EXPECT_EQ(FloatToQuarterUnits(0.3f), 1);
  EXPECT_FLOAT_EQ(QuarterUnitsToFloat(2000), 500);
  EXPECT_FLOAT_EQ(QuarterUnitsToFloat(1), 0.25f);
}

// The last two bytes of the mixed text form one character, so five bytes count as 4. Text of 1024
// bytes or more gives -1, and 1023 is the longest that is counted.
TEST(Helpers, Utf8Count) {
  EXPECT_EQ(CountUtf8Chars(""), 0);
  EXPECT_EQ(CountUtf8Chars("abc\xC3\xA9"), 4);
  EXPECT_EQ(CountUtf8Chars(std::string(2000, 'a').c_str()), -1);
  EXPECT_EQ(CountUtf8Chars(std::string(1023, 'a').c_str()), 1023);
  EXPECT_EQ(CountUtf8Chars(std::string(1024, 'a').c_str()), -1);
}

TEST(Helpers, Strings) {
  char* joined = ConcatStrings("Version ", "0.23.0 Demo ");
  EXPECT_STREQ(joined, "Version 0.23.0 Demo ");
  free(joined);
  char* copy = CopyString("Default");
  EXPECT_STREQ(copy, "Default");
  free(copy);
  EXPECT_EQ(CopyString(nullptr), nullptr);
  char* slot = CopyString("old");
  EXPECT_EQ(ReplaceText(&slot, "new"), 1);
  EXPECT_STREQ(slot, "new");
  // A null replacement leaves an empty string in the slot, not a null pointer, so the slot can
  // still be read and freed.
  EXPECT_EQ(ReplaceText(&slot, nullptr), 1);
  EXPECT_STREQ(slot, "");
  free(slot);
  // Characters are summed as signed values, so 0xFF adds -1: 97 + 98 - 1 = 194.
  EXPECT_EQ(SumStringChars("ab\xFF"), 'a' + 'b' - 1);
  char buffer[8] = "ab";
  // The result is the index the character was written to, which is the old length.
  EXPECT_EQ(AppendChar(buffer, 'c'), 2);
  EXPECT_STREQ(buffer, "abc");
  // The fraction is cut towards zero; rounding down would give -3.
  EXPECT_EQ(FloatToInt(-2.7f), -2);
  EXPECT_EQ(FloatToInt(2.7f), 2);
}

TEST(Helpers, ReallocZeroedZeroesOnlyTheGrowth) {
  uint8_t* block = static_cast<uint8_t*>(malloc(20));
  memset(block, 0xAB, 20);
  // The new size comes before the old one: this call shrinks the block from 20 to 10 bytes, and
  // the next grows it back, which must clear bytes 10 to 19 of their 0xAB.
  block = static_cast<uint8_t*>(ReallocZeroed(block, 10, 20));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 0xAB);
  block = static_cast<uint8_t*>(ReallocZeroed(block, 20, 10));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 0xAB);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(block[i], 0);
  free(block);
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  // compressBound gives the worst-case size; compress then overwrites it with the size used, to
  // which the vector is cut.
  uLongf bound = compressBound(data.size());
  std::vector<uint8_t> out(bound);
  compress(out.data(), &bound, data.data(), data.size());
  out.resize(bound);
  return out;
}

// A vector's memory could not be handed over, since the block may be replaced by the helper and is
// released with free.
uint8_t* HeapCopy(const std::vector<uint8_t>& bytes) {
  uint8_t* copy = static_cast<uint8_t*>(malloc(bytes.size()));
  memcpy(copy, bytes.data(), bytes.size());
  return copy;
}

TEST(Helpers, CompressAndDecompressRoundTrip) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7);
  uint8_t* buffer = HeapCopy(data);
  uint32_t length = static_cast<uint32_t>(data.size());
  CompressBuffer(&buffer, &length, true);
  EXPECT_LT(length, 1000u);
  ASSERT_EQ(DecompressBuffer(&buffer, &length, true), 1);
  // Checked first because memcmp reads 1000 bytes from the buffer.
  ASSERT_EQ(length, 1000u);
  EXPECT_EQ(memcmp(buffer, data.data(), 1000), 0);
  free(buffer);
}

// A zlib stream does not record its inflated size, so room for 100000 bytes must be found from the
// short stream alone.
TEST(Helpers, DecompressGrowsUntilTheDataFits) {
  // A highly compressible kilobyte inflates from a short stream through several doublings.
  std::vector<uint8_t> data(100000, 'x');
  std::vector<uint8_t> packed = Deflate(data);
  uint8_t* buffer = HeapCopy(packed);
  uint32_t length = static_cast<uint32_t>(packed.size());
  ASSERT_EQ(DecompressBuffer(&buffer, &length, true), 1);
  EXPECT_EQ(length, 100000u);
  free(buffer);
}

TEST(Helpers, DecompressRefusesDamagedAndEmptyInput) {
  // Not a zlib header: its first two bytes must form a multiple of 31, and 1 * 256 + 2 = 258 is
  // not.
  std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t* buffer = HeapCopy(garbage);
  uint32_t length = 8;
  EXPECT_EQ(DecompressBuffer(&buffer, &length, true), 0);
  EXPECT_EQ(length, 8u);  // the caller's buffer is untouched on failure
  EXPECT_EQ(buffer[0], 1);
  uint32_t empty = 0;
  EXPECT_EQ(DecompressBuffer(&buffer, &empty, true), 0);
  free(buffer);
}

TEST(Helpers, DecompressStopsAtTheSizeCap) {
  // A stream that inflates to more than the cap is refused rather than grown without end.
  std::vector<uint8_t> data(MaxInflatedSize + 1024, 0);
  std::vector<uint8_t> packed = Deflate(data);
  uint8_t* buffer = HeapCopy(packed);
  uint32_t length = static_cast<uint32_t>(packed.size());
  EXPECT_EQ(DecompressBuffer(&buffer, &length, true), 0);
  free(buffer);
}

TEST(Helpers, DirectoriesAndRemoveTree) {
  FreshDirectory dir;
  EXPECT_EQ(MakeDirectory("a"), 0);
  // An existing folder is -1 here but 0 from TryMakeDirectory, which gives 1 only when it made the
  // folder.
  EXPECT_EQ(MakeDirectory("a"), -1);
  EXPECT_EQ(TryMakeDirectory("a/b"), 1);
  EXPECT_EQ(TryMakeDirectory("a/b"), 0);
  WriteFile("a/b/file", "x");
  WriteFile("a/top", "y");
  EXPECT_EQ(RemoveTree("a"), 0);
  EXPECT_FALSE(FileExists("a"));
  EXPECT_NE(RemoveTree("missing"), 0);
  // A name of the deepest legal length is joined without overrunning anything.
  std::string deep(250, 'd');
  ASSERT_EQ(MakeDirectory("c"), 0);
  WriteFile("c/" + deep, "z");
  EXPECT_EQ(RemoveTree("c"), 0);
}

TEST(Helpers, RandomNameIsPronounceableAndFitsItsBuffer) {
  for (int variation : {0, 3, 100}) {
    char* name = GenerateRandomName(6, static_cast<int8_t>(variation));
    ASSERT_NE(name, nullptr);
    size_t length = strlen(name);
    if (variation == 0) {
      EXPECT_EQ(length, 6u);
    }
    // With a variation the length may differ from 6, and an empty name is accepted.
    if (length > 0) {
      EXPECT_TRUE(name[0] >= 'A' && name[0] <= 'Z');
    }
    for (size_t i = 1; i < length; ++i) {
      // strchr would also match the closing NUL, so the loop must stop before it.
      bool vowel = strchr("aeiou", name[i]) != nullptr;
      EXPECT_EQ(vowel, i % 2 == 1) << name;
    }
    free(name);
  }
}

TEST(Helpers, SafeFileNames) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {{"Default", true},  {"ship-2_b.v1", true}, {"", false},
                        {".hidden", false}, {"..", false},         {"a/b", false},
                        {"a b", false},     {"tab\t", false},      {"\x01", false}};
  for (const Case& c : cases) EXPECT_EQ(IsSafeFileName(c.name, 64), c.safe) << c.name;
  // The limit is inclusive: 64 characters pass and 65 fail.
  EXPECT_TRUE(IsSafeFileName(std::string(64, 'a').c_str(), 64));
  EXPECT_FALSE(IsSafeFileName(std::string(65, 'a').c_str(), 64));
}

TEST(Helpers, SeedRandomGivesOpenIntervalDraws) {
  dsfmt_t state;
  SeedRandom(&state);
  for (int i = 0; i < 1000; ++i) {
    double u = dsfmt_genrand_open_open(&state);
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

}  // namespace
