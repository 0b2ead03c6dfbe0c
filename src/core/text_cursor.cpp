// Words, integers and lines over text bytes, each read bounded by the bytes left.
#include "core/text_cursor.h"

#include <cstring>

namespace {

// The line feed is left out so that RestOfLineIsBlank can tell the end of a line from a blank
// inside it.
bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsSpace(int c) { return IsBlank(c) || c == '\n'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

char ByteAt(const TextCursor& cursor, size_t at) { return cursor.data[at]; }

// Where the next word starts, after white space, without moving the cursor.
size_t NextWordStart(const TextCursor& cursor) {
  size_t at = cursor.position;
  while (at < cursor.length && IsSpace(ByteAt(cursor, at))) ++at;
  return at;
}

// The end of an optionally signed run of digits starting at at; at itself when there is none.
size_t IntegerEnd(const TextCursor& cursor, size_t at) {
  size_t digits = at;
  if (digits < cursor.length && (ByteAt(cursor, digits) == '-' || ByteAt(cursor, digits) == '+')) {
    ++digits;
  }
  // A sign without a digit after it, as in "-x", gives at back, which callers take as no integer.
  if (digits >= cursor.length || !IsDigit(ByteAt(cursor, digits))) return at;
  while (digits < cursor.length && IsDigit(ByteAt(cursor, digits))) ++digits;
  return digits;
}

}  // namespace

TextCursor MakeTextCursor(const char* data, size_t length) {
  // Null data gets length 0, so such a cursor is at its end from the start and its bytes are never
  // touched.
  return TextCursor{data, data ? length : 0, 0, 1, false};
}

TextCursor MakeTextCursor(const uint8_t* data, size_t length) {
  return MakeTextCursor(reinterpret_cast<const char*>(data), length);
}

bool TextAtEnd(const TextCursor& cursor) {
  return cursor.failed || cursor.position >= cursor.length;
}

int PeekTextByte(const TextCursor& cursor) {
  if (TextAtEnd(cursor)) return -1;
  // Where char is signed, byte 255 would come out as -1 and look like the end without this cast.
  return static_cast<unsigned char>(ByteAt(cursor, cursor.position));
}

void SkipTextLine(TextCursor* cursor) {
  while (!TextAtEnd(*cursor)) {
    char c = ByteAt(*cursor, cursor->position++);
    if (c == '\n') {
      ++cursor->line;
      return;
    }
  }
}

bool RestOfLineIsBlank(const TextCursor& cursor) {
  if (cursor.failed) return true;
  for (size_t at = cursor.position; at < cursor.length; ++at) {
    char c = ByteAt(cursor, at);
    if (c == '\n') return true;
    if (!IsBlank(c)) return false;
  }
  return true;
}

void SkipTextSpace(TextCursor* cursor) {
  while (!TextAtEnd(*cursor) && IsSpace(ByteAt(*cursor, cursor->position))) {
    if (ByteAt(*cursor, cursor->position) == '\n') ++cursor->line;
    ++cursor->position;
  }
}

bool TextNextIsInteger(const TextCursor& cursor) {
  if (cursor.failed) return false;
  size_t start = NextWordStart(cursor);
  return IntegerEnd(cursor, start) != start;
}

int ReadTextInteger(TextCursor* cursor, int64_t* value) {
  *value = 0;
  SkipTextSpace(cursor);
  if (cursor->failed) return 0;
  size_t at = cursor->position;
  const size_t end = IntegerEnd(*cursor, at);
  if (end == at) {
    cursor->failed = true;
    return 0;
  }
  bool negative = ByteAt(*cursor, at) == '-';
  if (!IsDigit(ByteAt(*cursor, at))) ++at;
  uint64_t magnitude = 0;
  bool saturated = false;
  for (; at < end; ++at) {
    uint64_t digit = static_cast<uint64_t>(ByteAt(*cursor, at) - '0');
    // Tests the limit before multiplying, so the sum cannot pass INT64_MAX. With
    // 922337203685477580 gathered, a final 7 gives a limit of 922337203685477580 and fits; a final
    // 8 lowers it to 922337203685477579 and saturates.
    if (magnitude > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) saturated = true;
    if (!saturated) magnitude = magnitude * 10 + digit;
  }
  if (saturated) magnitude = static_cast<uint64_t>(INT64_MAX);
  // Only the digits are consumed: "12abc" yields 12 and leaves the cursor on "abc".
  cursor->position = end;
  *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return 1;
}

WordResult ReadTextWord(TextCursor* cursor, char* buffer, size_t size) {
  SkipTextSpace(cursor);
  if (size > 0) buffer[0] = 0;
  if (TextAtEnd(*cursor)) {
    cursor->failed = true;
    return WordMissing;
  }
  size_t length = 0;
  bool tooLong = false;
  while (!TextAtEnd(*cursor) && !IsSpace(ByteAt(*cursor, cursor->position))) {
    // One byte is held back for the NUL. With size 4, "abcde" stores "abc", while the loop still
    // steps over "de" so the next read starts after the whole word.
    if (length + 1 < size) {
      buffer[length++] = ByteAt(*cursor, cursor->position);
    } else {
      tooLong = true;
    }
    ++cursor->position;
  }
  if (size > 0) buffer[length] = 0;
  return tooLong ? WordTooLong : WordRead;
}

TextLine ReadTextLine(TextCursor* cursor, size_t limit) {
  // A limit of 0 could never move the cursor, so it fails like the end does and a caller's loop
  // stops.
  if (TextAtEnd(*cursor) || limit == 0) {
    cursor->failed = true;
    return TextLine{"", 0, false, false};
  }
  // The returned text points into the cursor's own bytes without a NUL, so it is valid only as
  // long as they are.
  const char* start = cursor->data + cursor->position;
  size_t left = cursor->length - cursor->position;
  size_t taken = left < limit ? left : limit;
  // The search stops at the limit. With limit 4, "abc\n" is a whole line, but "abcd\n" is cut to
  // "abcd" and the next call returns an empty line with hasLineFeed set.
  const void* feed = memchr(start, '\n', taken);
  if (feed) {
    size_t length = static_cast<size_t>(static_cast<const char*>(feed) - start);
    cursor->position += length + 1;
    ++cursor->line;
    return TextLine{start, length, false, true};
  }
  cursor->position += taken;
  return TextLine{start, taken, taken < left, false};
}

void CopyTextLine(const TextLine& line, char* buffer, size_t size) {
  // Without this return, size - 1 would wrap to a huge value and the copy would overrun the
  // buffer.
  if (size == 0) return;
  size_t kept = line.length < size - 1 ? line.length : size - 1;
  if (kept) memcpy(buffer, line.text, kept);
  buffer[kept] = 0;
}
