// Reading a whole file into memory for the readers of outside input: the thin openers read
// the bytes here and hand them to a reader that takes bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Reads at most maxBytes of a file into out. Returns 1 when the file was read to its end, 2
// when it holds more than maxBytes (out then holds the first maxBytes), 0 when it cannot be
// opened or read.
int ReadFileBytes(const char* path, size_t maxBytes, std::vector<uint8_t>* out);

// Reads a whole gz (or plain) file into out, at most maxBytes of inflated data. Returns 1 when
// the file was read to its end, 2 when it was read up to damage (a broken stream or more than
// maxBytes; out then holds what came before), 0 when it cannot be opened.
int ReadGzFile(const char* path, size_t maxBytes, std::vector<uint8_t>* out);
