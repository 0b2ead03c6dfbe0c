// Writing a file of the player's whole (a temporary file beside it with the game's own mark,
// checked writes, flush, rename), and clearing away what such writes left when they were stopped.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// What sets a temporary file of ours apart from any name a person would give a file:
// "." + the name of the file it replaces + ".saving-" + six letters or digits.
constexpr const char* TemporaryFileMark = ".saving-";
constexpr size_t TemporaryUniqueChars = 6;  // what mkstemp and mkdtemp put in place of XXXXXX

// The pattern for mkstemp or mkdtemp of a temporary file or folder for the entry at path:
// "<folder>/.<entry>.saving-XXXXXX".
std::string TemporaryPatternFor(const std::string& path);
// Like mkstemp and mkdtemp on a TemporaryPatternFor pattern, but the new file or folder is made
// with mode (less the umask, as open and mkdir apply it), not 0600 or 0700. MakeTemporaryFile
// returns the descriptor (read and write), MakeTemporaryFolder 1; both -1 or 0 with errno set.
int MakeTemporaryFile(std::string* pattern, mode_t mode);
int MakeTemporaryFolder(std::string* pattern, mode_t mode);
// 1 when a folder entry's name has exactly the form TemporaryPatternFor gives once mkstemp
// has filled it in, for a file whose name is a plain one (letters, digits, '_', '-', '.').
bool IsTemporaryFileName(const char* entry);

// The file a write of path replaces: path itself, or, when path is a symbolic link, the file
// its links lead to (relative targets taken from each link's folder), which need not exist
// yet. Empty, with errno set, when the links go round (ELOOP) or one cannot be read.
std::string WriteTargetOf(const char* path);

// Writes data so that a reader sees either the old file whole or the new one whole: a temporary
// file beside the write target (see WriteTargetOf: a link stays and the file it names is
// replaced) is written, every write and the close checked, flushed to disk and renamed over the
// target. A link that leads to something other than a regular file (or nothing) is refused, so
// a device or a folder a link names is never written or replaced. The folder must exist. On
// any failure the temporary file is removed, the old file stays and one error line naming the
// path is logged. Returns 1 on success, 0 on failure with errno telling why.
// The file keeps the permission bits (never the set-id or sticky bits) of the one it replaces,
// and its owner and group where this process may give them: root gives any; another account
// gives only itself as owner, and only a group it is in. Where they may not be given, the new
// file is this process's, with the old file's group where it is one of this process's groups,
// else the group a new file gets in that folder (the folder's own in a set-group-id folder). A
// file that was not there gets 0666 less the umask, as the standard functions give.
int ReplaceFileWhole(const char* path, const uint8_t* data, size_t length);
// ReplaceFileWhole that gives a file that was not there the mode newFileMode (its permission
// bits, umask not applied) when that is not negative, and the group newFileGroup when that is
// not negative and this process may give it: a copy as private as its original.
int ReplaceFileWholeAs(const char* path, const uint8_t* data, size_t length, int newFileMode,
                       int64_t newFileGroup = -1);

// Flushes to disk the folder that holds the file a write of path replaces (links followed), so
// that a rename done in it outlives a crash. 1 flushed, 0 not, with errno telling why.
int SyncFolderOf(const char* path);

// A system error's text as the end of a sentence, for the line a player is shown about a failed
// save: "No space left on device" becomes "no space left on device"; a text that starts with a
// capitalised short form keeps it.
std::string ReasonOfError(int error);

// Removes the temporary files ReplaceFileWhole left in a folder when it was stopped before its
// rename: regular files whose names IsTemporaryFileName takes and whose base name (the name of
// the file they were to replace) writtenHere takes for one the game writes in that folder, each
// with a warning line. Nothing else is touched: no other name, no temporary of a file of the
// player's, no folder, no link. Call it only while no write of this run or of another can be
// going on in that folder. Returns the number removed.
int RemoveLeftoverSaveFiles(const char* folder, bool (*writtenHere)(const char* name));

// Writes all bytes at an offset (a negative offset: at the file's own position), retrying
// short writes and EINTR. 1 when all were written; 0 with errno set otherwise. The full-disk
// test hook below applies.
int WriteAllAt(int fd, const uint8_t* data, size_t length, off_t offset);

// Test hook: when not negative, the file writer fails as a full disk would once it has
// written this many bytes.
extern std::atomic<long> FileWriteFailsAfterBytes;
// Test hook: when set, flushing a written temporary file to disk fails as a failing disk's
// would (EIO), so ReplaceFileWhole must give up before its rename.
extern std::atomic<bool> FileSyncFails;
// Test hook: when set, a file write never returns, as one to a hung disk does.
extern std::atomic<bool> FileWriteHangs;
