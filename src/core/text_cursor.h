// Bounded reading of text from outside (catalogues, options, language, ship files, shaders):
// words, integers and lines over bytes held in memory, with the byte cursor's sticky error flag.
#pragma once
#include <cstddef>
#include <cstdint>

// A cursor over text bytes. Every read checks the bytes left; a read that finds nothing to
// read (the end, or not a number where a number is asked for) sets the sticky error flag and
// yields zero or an empty text. Once the flag is set every later read fails too and the cursor
// counts as at its end, so a reader scans a whole record and checks the flag once.
struct TextCursor {
  const char* data;
  size_t length;
  size_t position;
  int line;  // 1-based physical line of the position
  bool failed;
};

TextCursor MakeTextCursor(const uint8_t* data, size_t length);
TextCursor MakeTextCursor(const char* data, size_t length);

// True at the end of the bytes, and once the cursor has failed.
bool TextAtEnd(const TextCursor& cursor);
// The next byte (0-255), or -1 at the end.
int PeekTextByte(const TextCursor& cursor);
// Drops the rest of the current line, its line feed included.
void SkipTextLine(TextCursor* cursor);
// True when the rest of the current line holds only blanks (space, tab, CR, VT, FF).
bool RestOfLineIsBlank(const TextCursor& cursor);
// Skips blanks and line feeds, counting lines.
void SkipTextSpace(TextCursor* cursor);

// True when, after white space, an optionally signed decimal integer follows. Reads nothing.
bool TextNextIsInteger(const TextCursor& cursor);
// An optionally signed decimal integer after white space. Values beyond 64 bits saturate at
// plus or minus INT64_MAX. When the next word is not a number the cursor fails (only the white
// space is consumed) and *value is 0. Returns 1 when a number was read.
int ReadTextInteger(TextCursor* cursor, int64_t* value);

enum WordResult { WordMissing = 0, WordRead = 1, WordTooLong = 2 };
// The next run of non-blank bytes after white space, into a buffer of size bytes (NUL
// included). A word that does not fit is consumed whole and reported as WordTooLong with its
// start kept in buffer. At the end the cursor fails and the result is WordMissing.
WordResult ReadTextWord(TextCursor* cursor, char* buffer, size_t size);

// One line as it lies in the bytes: text and length without the line feed.
struct TextLine {
  const char* text;
  size_t length;
  bool cut;          // the line did not fit the limit; its rest is still to be read
  bool hasLineFeed;  // the line ended with a line feed (not with the end of the bytes)
};
// Takes the next line, at most limit bytes with its line feed counted (as fgets and gzgets do
// with a buffer of limit + 1 bytes); a longer line is cut there and its rest is read as the
// next line, unless the caller drops it with SkipTextLine. At the end the cursor fails and the
// line is empty.
TextLine ReadTextLine(TextCursor* cursor, size_t limit);
// Copies a line into a buffer of size bytes as a NUL-terminated text, cut to fit.
void CopyTextLine(const TextLine& line, char* buffer, size_t size);
