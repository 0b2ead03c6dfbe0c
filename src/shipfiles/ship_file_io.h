// Plumbing shared by the ship file formats: names that become paths, gzip in memory, and
// writing a file whole (temporary file, checked writes, rename).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/byte_cursor.h"
#include "core/file_bytes.h"
#include "core/log.h"

// 1 when a name may become part of a path: letters, digits, '_', '-' and '.', not empty, not
// starting with '.', no "..", at most maxLength bytes. Anything else (a '/', NUL or control
// character, a blank) is refused.
int IsShipFileName(const char* name, size_t maxLength);

// Creates the folder part of a path ("saves" of "saves/x.hvb") when it is missing. 1 when the
// folder exists afterwards (or the path has no folder), 0 otherwise.
int EnsureFolderOf(const char* path);

// Writes data to path so that a reader sees either the old file whole or the new one whole:
// a temporary file beside it is written, every write and the close checked, flushed to disk
// and renamed over the old file. On any failure the temporary file is removed, the old file
// stays and one error line naming the path is logged. Returns 1 on success, 0 on failure.
int WriteFileWhole(const char* path, const uint8_t* data, size_t length);

// Test hook: when not negative, the file writer fails as a full disk would once it has
// written this many bytes.
extern std::atomic<long> FileWriteFailsAfterBytes;

// The gzip stream (as written by zlib's gz interface) of some bytes at the default level.
// 1 on success, 0 when zlib fails.
int GzipBytes(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
