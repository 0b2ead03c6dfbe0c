// Plumbing shared by the ship file formats: names that become paths, gzip in memory, and
// writing a file whole (temporary file, checked writes, rename).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/byte_cursor.h"
#include "core/file_bytes.h"
#include "core/file_write.h"
#include "core/log.h"

// 1 when a name may become part of a path: letters, digits, '_', '-' and '.', not empty, not
// starting with '.', no "..", at most maxLength bytes. Anything else (a '/', NUL or control
// character, a blank) is refused.
int IsShipFileName(const char* name, size_t maxLength);

// Creates the folder part of a path ("saves" of "saves/x.hvb") when it is missing. 1 when the
// folder exists afterwards (or the path has no folder), 0 with errno set otherwise.
int EnsureFolderOf(const char* path);

// ReplaceFileWhole (core/file_write.h) after making the folder part of the path when it is
// missing: the file, or the file its link names, is replaced whole or not at all. 1 written;
// 0 with errno telling why.
int WriteFileWhole(const char* path, const uint8_t* data, size_t length);
// WriteFileWhole that gives a file that was not there a mode and a group (see
// ReplaceFileWholeAs); -1 for either: as a new file gets it.
int WriteFileWholeAs(const char* path, const uint8_t* data, size_t length, int newFileMode, int64_t newFileGroup);

// The gzip stream (as written by zlib's gz interface) of some bytes at the default level.
// 1 on success, 0 when zlib fails.
int GzipBytes(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
