#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text_cursor.h"

namespace {

// The cursor reads the caller's text in place: the text must outlive it.
TextCursor CursorOver(const std::string& text) { return MakeTextCursor(text.data(), text.size()); }
TextCursor CursorOver(const char* text) { return MakeTextCursor(text, strlen(text)); }

// Each text read with the bytes it needs, given with nothing, one byte and all but one byte
// of them left. A read that does not get its whole item fails; one that gets it succeeds.
struct TextReadCase {
  const char* name;
  std::string whole;  // exactly the bytes the read takes
  // Reads once; returns what it read as text ("" on failure).
  std::string (*read)(TextCursor*);
  std::string expected;
  std::string expectedFromPrefix;  // what a read of whole minus its last byte gives
};

std::string ReadInteger(TextCursor* cursor) {
  int64_t value = 1;
  if (!ReadTextInteger(cursor, &value)) return value == 0 ? "" : "nonzero on failure";
  return std::to_string(value);
}

std::string ReadWord(TextCursor* cursor) {
  char word[8];
  WordResult result = ReadTextWord(cursor, word, sizeof word);
  if (result == WordMissing) return word[0] == 0 ? "" : "text on failure";
  return std::string(word) + (result == WordTooLong ? "+" : "");
}

std::string ReadLine(TextCursor* cursor) {
  TextLine line = ReadTextLine(cursor, 64);
  return std::string(line.text, line.length) + (line.hasLineFeed ? "\\n" : "");
}

const TextReadCase TextReadCases[] = {
    // An integer cut short is still an integer, only a shorter one; with nothing or only its
    // sign left there is none.
    {"integer", "-123", ReadInteger, "-123", "-12"},
    {"integer after blanks", " \t\n42", ReadInteger, "42", "4"},
    {"word", "abc", ReadWord, "abc", "ab"},
    {"long word", "abcdefghij", ReadWord, "abcdefg+", "abcdefg+"},
    {"line", "ab c\n", ReadLine, "ab c\\n", "ab c"},
};

TEST(TextCursor, EveryReadWithNoneOneAndAllButOneByteLeft) {
  for (const TextReadCase& c : TextReadCases) {
    {
      TextCursor cursor = CursorOver("");
      EXPECT_EQ(c.read(&cursor), "") << c.name << " with nothing left";
      EXPECT_TRUE(cursor.failed) << c.name << " with nothing left";
    }
    {
      TextCursor cursor = CursorOver(c.whole);
      EXPECT_EQ(c.read(&cursor), c.expected) << c.name;
      EXPECT_FALSE(cursor.failed) << c.name;
      EXPECT_TRUE(TextAtEnd(cursor)) << c.name;
    }
    {
      std::string prefix = c.whole.substr(0, c.whole.size() - 1);
      TextCursor cursor = CursorOver(prefix);
      EXPECT_EQ(c.read(&cursor), c.expectedFromPrefix) << c.name << " with all but one byte";
      EXPECT_FALSE(cursor.failed) << c.name << " with all but one byte";
    }
    {
      std::string first = c.whole.substr(0, 1);
      TextCursor cursor = CursorOver(first);
      std::string got = c.read(&cursor);
      // One byte of an item: a sign or a blank alone is nothing; a digit or letter is itself.
      bool meaningful = c.whole[0] != '-' && c.whole[0] != ' ';
      EXPECT_EQ(cursor.failed, !meaningful) << c.name << " with one byte left, read " << got;
    }
  }
}

// After one failed read every later read fails, yields nothing and the cursor counts as at
// its end, even with text still there.
TEST(TextCursor, TheFlagStaysSetAfterAFailure) {
  for (const TextReadCase& later : TextReadCases) {
    TextCursor cursor = CursorOver("word 12 more\nline\n");
    int64_t value = 7;
    EXPECT_EQ(ReadTextInteger(&cursor, &value), 0);  // "word" is not a number
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(cursor.failed);
    EXPECT_EQ(later.read(&cursor), "") << later.name;
    EXPECT_TRUE(cursor.failed);
    EXPECT_TRUE(TextAtEnd(cursor));
    EXPECT_EQ(PeekTextByte(cursor), -1);
    EXPECT_FALSE(TextNextIsInteger(cursor));
  }
}

TEST(TextCursor, IntegersSaturateAtSixtyFourBits) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"99999999999999999999999", INT64_MAX},
      {"-99999999999999999999999", -INT64_MAX},
      {"+17", 17},
      {"0012x", 12},
  };
  for (const Case& c : cases) {
    TextCursor cursor = CursorOver(c.text);
    int64_t value = 0;
    EXPECT_EQ(ReadTextInteger(&cursor, &value), 1) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(TextCursor, ANonNumberConsumesOnlyTheSpaceBeforeIt) {
  for (const char* text : {"  - 5", "  x5", "  +"}) {
    TextCursor cursor = CursorOver(text);
    EXPECT_FALSE(TextNextIsInteger(cursor)) << text;
    EXPECT_EQ(cursor.position, 0u) << "looking ahead reads nothing: " << text;
    int64_t value = 3;
    EXPECT_EQ(ReadTextInteger(&cursor, &value), 0) << text;
    EXPECT_EQ(cursor.position, 2u) << text;
  }
}

TEST(TextCursor, LinesAreCountedAndCutAtTheLimit) {
  // The limit counts the line feed, as fgets does with a buffer one byte larger.
  TextCursor cursor = CursorOver("abcdef\nabcde\nxy");
  TextLine first = ReadTextLine(&cursor, 6);
  EXPECT_EQ(std::string(first.text, first.length), "abcdef");
  EXPECT_TRUE(first.cut);
  EXPECT_FALSE(first.hasLineFeed);
  EXPECT_EQ(cursor.line, 1);
  TextLine rest = ReadTextLine(&cursor, 6);  // the rest of a cut line is the next line
  EXPECT_EQ(rest.length, 0u);
  EXPECT_TRUE(rest.hasLineFeed);
  EXPECT_EQ(cursor.line, 2);
  TextLine second = ReadTextLine(&cursor, 6);
  EXPECT_EQ(std::string(second.text, second.length), "abcde");
  EXPECT_TRUE(second.hasLineFeed);
  TextLine last = ReadTextLine(&cursor, 6);
  EXPECT_EQ(std::string(last.text, last.length), "xy");
  EXPECT_FALSE(last.cut);
  EXPECT_FALSE(last.hasLineFeed);
  EXPECT_TRUE(TextAtEnd(cursor));
  EXPECT_FALSE(cursor.failed);
  ReadTextLine(&cursor, 6);
  EXPECT_TRUE(cursor.failed);
}

TEST(TextCursor, SkippingAndBlankLines) {
  TextCursor cursor = CursorOver(" \t\r\nnext # x\n\v\f \n");
  EXPECT_TRUE(RestOfLineIsBlank(cursor));
  SkipTextLine(&cursor);
  EXPECT_EQ(cursor.line, 2);
  EXPECT_EQ(PeekTextByte(cursor), 'n');
  EXPECT_FALSE(RestOfLineIsBlank(cursor));
  SkipTextLine(&cursor);
  EXPECT_TRUE(RestOfLineIsBlank(cursor));
  SkipTextSpace(&cursor);
  EXPECT_TRUE(TextAtEnd(cursor));
  EXPECT_EQ(cursor.line, 4);
  EXPECT_FALSE(cursor.failed);
}

TEST(TextCursor, CopiedLinesAreCutToTheBuffer) {
  TextCursor cursor = CursorOver("abcdef");
  TextLine line = ReadTextLine(&cursor, 100);
  char small[4];
  CopyTextLine(line, small, sizeof small);
  EXPECT_STREQ(small, "abc");
  char big[16];
  CopyTextLine(line, big, sizeof big);
  EXPECT_STREQ(big, "abcdef");
}

}  // namespace
