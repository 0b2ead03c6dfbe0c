// Plumbing shared by the ship file formats: names that become paths, gzip in memory, and
// writing a file whole (temporary file, checked writes, rename).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

#include "core/byte_cursor.h"
#include "core/file_bytes.h"
#include "core/log.h"

// 1 when a name may become part of a path: letters, digits, '_', '-' and '.', not empty, not
// starting with '.', no "..", at most maxLength bytes. Anything else (a '/', NUL or control
// character, a blank) is refused.
int IsShipFileName(const char* name, size_t maxLength);

// Creates the folder part of a path ("saves" of "saves/x.hvb") when it is missing. 1 when the
// folder exists afterwards (or the path has no folder), 0 with errno set otherwise.
int EnsureFolderOf(const char* path);

// Writes data to path so that a reader sees either the old file whole or the new one whole:
// a temporary file beside it is written, every write and the close checked, flushed to disk
// and renamed over the old file. On any failure the temporary file is removed, the old file
// stays and one error line naming the path is logged. Returns 1 on success, 0 on failure,
// with errno telling why.
int WriteFileWhole(const char* path, const uint8_t* data, size_t length);

// Removes what saves stopped before their rename left in a folder: the temporary files
// WriteFileWhole makes for ship files, kept copies and redirected saves there, named "." +
// <ship file name> + "." + six letters or digits, where the ship file name ends in ".hvb",
// ".hvr", ".hvt", ".hvb.damaged" or ".hvb.damaged.<n>". Only regular files of exactly that
// form are removed, each with a warning line; nothing else is touched. Call it before any
// save of the run can start. Returns the number removed.
int RemoveLeftoverSaveFiles(const char* folder);

// Writes all bytes at an offset (a negative offset: at the file's own position), retrying
// short writes and EINTR. 1 when all were written; 0 with errno set otherwise. The full-disk
// test hook below applies.
int WriteAllAt(int fd, const uint8_t* data, size_t length, off_t offset);

// Test hook: when not negative, the file writer fails as a full disk would once it has
// written this many bytes.
extern std::atomic<long> FileWriteFailsAfterBytes;
// Test hook: when set, flushing a written temporary file to disk fails as a failing disk's
// would (EIO), so WriteFileWhole must give up before its rename.
extern std::atomic<bool> FileSyncFails;

// The gzip stream (as written by zlib's gz interface) of some bytes at the default level.
// 1 on success, 0 when zlib fails.
int GzipBytes(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
