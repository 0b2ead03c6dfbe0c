// A bounded reader over a whole text file held in memory, for the catalogue and language
// files: words and integers separated by white space, with the physical line number kept.
#pragma once
#include <cstddef>
#include <cstdint>

struct CatalogueText {
  char* bytes;      // the file's bytes, NUL-terminated, owned
  size_t length;
  size_t position;
  int line;         // 1-based physical line of the position
};

// Largest catalogue or language file read; a larger file is refused.
constexpr size_t CatalogueTextMaxBytes = 16u * 1024u * 1024u;

// Reads the whole file. 1 on success; 0 when it cannot be opened (nothing logged) or is
// larger than the limit (logged).
int OpenCatalogueText(CatalogueText* text, const char* path);
void CloseCatalogueText(CatalogueText* text);

bool AtTextEnd(const CatalogueText* text);
// The next byte, or -1 at the end.
int PeekTextChar(const CatalogueText* text);
// Drops the rest of the current line, its line feed included.
void SkipTextLine(CatalogueText* text);
// True when the rest of the current line holds only blanks.
bool RestOfLineIsBlank(const CatalogueText* text);
// Skips blanks and line ends, counting lines.
void SkipTextSpace(CatalogueText* text);

// An optionally signed decimal integer after white space. 1 when one was read; 0 when the
// next word is not a number (nothing consumed but the white space). Values beyond 64 bits
// saturate.
int ReadTextInteger(CatalogueText* text, int64_t* value);

enum WordResult { WordMissing = 0, WordRead = 1, WordTooLong = 2 };
// The next run of non-blank bytes after white space, into a buffer of size bytes. A word that
// does not fit is consumed whole and reported as WordTooLong with its start kept in buffer.
WordResult ReadTextWord(CatalogueText* text, char* buffer, size_t size);

// Splits a word at '|' into up to slots names of at most nameSize - 1 bytes each, written
// into consecutive fields of nameSize bytes. Returns the number of names found, or -1 when a
// name is too long. Slots beyond the names found are left untouched.
int SplitCategoryWord(const char* word, char* fields, int slots, size_t nameSize);
