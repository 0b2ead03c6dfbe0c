// The catalogue and language files' shared parts: reading such a file whole for the text
// cursor, and splitting a category word into its names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/file_bytes.h"

// Largest catalogue or language file read; a file of this size or larger is refused. The
// options file has the same cap.
constexpr size_t CatalogueTextMaxBytes = TextFileCapBytes;

// Reads the whole file into bytes. 1 on success; 0 when it cannot be opened (nothing logged)
// or is refused: too large, a FIFO, a device or a folder (logged, naming the file).
int ReadCatalogueFile(const char* path, std::vector<uint8_t>* bytes);

// Splits a word at '|' into up to slots names of at most nameSize - 1 bytes each, written
// into consecutive fields of nameSize bytes. Returns the number of names found, or -1 when a
// name is too long. Slots beyond the names found are left untouched.
int SplitCategoryWord(const char* word, char* fields, int slots, size_t nameSize);
