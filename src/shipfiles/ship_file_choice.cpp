// The choice of ship file at a start, the route of each save, what a save leaves in saves/ and
// the kept copies; see the header for the rule.
#include "shipfiles/ship_file_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/file_bytes.h"
#include "core/file_write.h"
#include "core/helpers.h"
#include "core/log.h"
#include "shipfiles/ship_file_io.h"

Mutex SaveOrderMutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<void (*)(const char*)> ShipFilePlayerNotice{nullptr};

void TellShipFilePlayer(const std::vector<std::string>& lines) {
  void (*notify)(const char*) = ShipFilePlayerNotice.load();
  if (!notify) return;
  for (const std::string& line : lines) notify(line.c_str());
}

namespace {

void TellPlayer(const std::string& line) { TellShipFilePlayer({line}); }

// --- Names and times -------------------------------------------------------------------------

// The n-th name beside a ship file for this run's saves: <stem>.new.hvb, then
// <stem>.new.<n>.hvb, where the stem is the path without its ".hvb".
std::string RedirectedSaveName(const std::string& path, int n) {
  const std::string extension = ".hvb";
  std::string stem = path;
  if (stem.size() > extension.size() && stem.compare(stem.size() - extension.size(), extension.size(), extension) == 0)
    stem.resize(stem.size() - extension.size());
  return stem + ".new" + (n == 0 ? std::string() : "." + std::to_string(n)) + extension;
}

// Why a ship file's bytes are kept in a copy beside it: it was read only in part and a save
// would replace it with what was read, or it holds a ship no start is to go on with any more (a
// save beside moved out of the choice, or the file's own ship before a save comes home over it).
enum ShipFileCopyKind : uint8_t { CopyOfPart = 0, CopyOfWrittenOver = 1 };
constexpr const char* CopySuffix[] = {".damaged", ".kept"};

// The name of the n-th kept copy of a file: <path>.damaged, then <path>.damaged.<n> (.kept).
std::string KeptCopyPath(const std::string& path, ShipFileCopyKind kind, int n) {
  std::string copy = path + CopySuffix[kind];
  return n == 0 ? copy : copy + "." + std::to_string(n);
}

// The folder a file at path is made in: "<folder>/", or "." for a name in the working folder.
std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Whether this account may make and rename files in the folder that holds path (a save makes
// its temporary file there and renames it into place).
bool MayWriteFolderOf(const std::string& path) {
  return faccessat(AT_FDCWD, FolderOfPath(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Only a path that names nothing at all is missing (nor is anything there when its folder is a
// file); anything else (a link to nothing, a folder, a file of another account, a folder that
// cannot be searched) is there.
bool PathNamesSomething(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The time a ship file was last saved: its modification time (links followed), the only time
// the file itself tells. A save writes its temporary file whole and renames it over the
// target, so this is when that save wrote its bytes; a copy of a file made without keeping its
// times counts as saved when it was copied.
bool LastSavedTime(const char* path, timespec* when) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *when = info.st_mtim;
  return true;
}

bool IsLaterThan(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}
bool SameTime(const timespec& a, const timespec& b) { return !IsLaterThan(a, b) && !IsLaterThan(b, a); }

// A time `step` after `when`; `when` itself where that would pass the last time a time_t holds.
timespec TimeAfter(timespec when, timespec step) {
  if (when.tv_sec > std::numeric_limits<time_t>::max() - step.tv_sec - 1) return when;
  when.tv_sec += step.tv_sec;
  when.tv_nsec += step.tv_nsec;
  if (when.tv_nsec >= 1000000000L) {
    when.tv_nsec -= 1000000000L;
    ++when.tv_sec;
  }
  return when;
}

// The first whole second `seconds` after the second that holds `when`; `when` itself past the
// last time a time_t holds.
timespec WholeSecondsAfter(timespec when, time_t seconds) {
  if (when.tv_sec > std::numeric_limits<time_t>::max() - seconds) return when;
  return timespec{when.tv_sec + seconds, 0};
}

// The same file, with the same bytes, as it lay when it was seen: the same file on the same
// device, of the same size and modification time (links followed).
bool SameBytesAsSeen(const std::string& path, const struct stat& seen) {
  struct stat now;
  return stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == seen.st_dev &&
         now.st_ino == seen.st_ino && now.st_size == seen.st_size && SameTime(now.st_mtim, seen.st_mtim);
}

// The very entry that was listed (lstat, so a link is never taken for the file it names),
// unchanged since: a regular file of the same size and times, its status included.
bool UnchangedSinceListed(const std::string& path, const struct stat& then) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && S_ISREG(then.st_mode) &&
         now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         SameTime(now.st_mtim, then.st_mtim) && SameTime(now.st_ctim, then.st_ctim);
}

bool SameFile(const char* a, const char* b) {
  struct stat first, second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// --- Permissions -----------------------------------------------------------------------------

// Why a file the run goes on with is left as it is, as the end of "..., as <why>" and as what
// the file is ("<file> <state>").
enum KeptReason : uint8_t {
  NotKept = 0,
  KeptNoCopy,
  KeptReadOnly,
  KeptNotWritable,
  KeptFolderNotWritable,  // a save cannot make its file beside it and rename it into place
  KeptStickyFolder,       // another account's file in a sticky folder: renaming over it is refused
};
constexpr const char* KeptReasonClause[] = {"",
                                            "no copy of it could be kept",
                                            "it is read-only",
                                            "this account may not write it",
                                            "this account may not write the folder that holds it",
                                            "it is another account's file in a sticky folder"};
constexpr const char* KeptReasonState[] = {"",
                                           "could not be copied",
                                           "is read-only",
                                           "may not be written by this account",
                                           "is in a folder this account may not write",
                                           "is another account's file in a sticky folder"};
// Completes "Ship file <path> ..." in errors.txt.
constexpr const char* KeptReasonLogged[] = {"",
                                            "was not loaded whole and no copy of it could be kept",
                                            "is read-only",
                                            "may not be written by this account",
                                            "is in a folder this account may not write",
                                            "is another account's file in a sticky folder"};

// Whether the folder that holds path is sticky and keeps a file of `owner` from this account:
// only the file's owner, the folder's owner and root may rename or remove a file there.
bool StickyFolderKeeps(const std::string& path, uid_t owner) {
  struct stat folder;
  const uid_t self = geteuid();
  return stat(FolderOfPath(path).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && self != 0 &&
         owner != self && folder.st_uid != self;
}

// Why this run may not write over a ship file that is there (links followed), or NotKept when
// it may: a file whose owner may not write it is the player's read-only mark and is left as it
// is, by root too; and so is one this account may not write (another account's file without
// write permission for it), and one the game cannot replace the way it saves: a save makes its
// temporary file in the folder that holds the file (for a link, the folder of the file it
// leads to) and renames it over the file, which needs that folder's write permission and, in a
// sticky folder, the file or the folder to be this account's (or root). Any other file is
// replaced as every save does, keeping its mode and group, and its owner where this account
// may give it (root may write every file and give any owner; another account that writes a
// file of a shared group becomes its owner).
KeptReason WhyNotWrittenOver(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return NotKept;
  if (!(info.st_mode & S_IWUSR)) return KeptReadOnly;
  if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return KeptNotWritable;
  const std::string target = WriteTargetOf(path);
  if (target.empty() || !MayWriteFolderOf(target)) return KeptFolderNotWritable;
  if (StickyFolderKeeps(target, info.st_uid)) return KeptStickyFolder;
  return NotKept;
}

// Whether a save may write the file at path: a regular file (links followed) it may write over.
bool MayWriteOver(const std::string& path) {
  return IsRegularFile(path) && WhyNotWrittenOver(path.c_str()) == NotKept;
}

// Whether this account may remove the file at path (a link itself, not what it leads to).
bool MayRemove(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && MayWriteFolderOf(path) && !StickyFolderKeeps(path, info.st_uid);
}

// The first free name beside the ship file at path; empty when every one is taken, or when this
// account may not make a file in the folder that holds them.
std::string FreeSaveNameBeside(const std::string& path) {
  if (!MayWriteFolderOf(path)) return std::string();
  for (int n = 0; n <= MaxRedirectedSaveNames; ++n) {
    std::string name = RedirectedSaveName(path, n);
    if (!PathNamesSomething(name.c_str())) return name;
  }
  return std::string();
}

// Why no save of the ship file at path can be made in its folder, as the end of a sentence
// ("this account may not write saves/"); empty where one can.
std::string WhyNoFileInFolder(const std::string& path) {
  const std::string folder = FolderOfPath(path);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::string();
  const std::string bare = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  struct stat info;
  if (stat(bare.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return bare + " is not a folder";
  if (stat(bare.c_str(), &info) != 0 && errno == ENOENT) return folder + " is not there";
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0) return "this account may not search " + folder;
  return "this account may not write " + folder;
}

// Why a save of the ship file at path has nowhere to go, as the end of a sentence.
std::string WhyNoSave(const std::string& path) {
  const std::string folder = WhyNoFileInFolder(path);
  if (!folder.empty()) return folder;
  return "every name beside " + path + " is taken (" + RedirectedSaveName(path, 0) + " to .new." +
         std::to_string(MaxRedirectedSaveNames) + ".hvb)";
}

// What stops a file that is there from being read, as " (<reason>)", when it can be told
// without opening it; empty otherwise (the opener's own line says it).
std::string WhyUnreadable(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) {
    int error = errno;
    if (error == ENOENT) return " (it is a link to a file that is not there)";
    return std::string(" (") + strerror(error) + ")";
  }
  if (S_ISDIR(info.st_mode)) return " (it is a folder)";
  if (!S_ISREG(info.st_mode)) return " (it is not a regular file)";
  if (access(path, R_OK) != 0) return std::string(" (") + strerror(errno) + ")";
  return std::string();
}

// --- Kept copies -----------------------------------------------------------------------------

void LogKeptCopy(const std::string& path, ShipFileCopyKind kind, const std::string& copy, bool before) {
  if (kind == CopyOfPart) {
    LogWarningFormat(before ? "Ship file %s was not loaded whole; its original was kept before as %s"
                            : "Ship file %s was not loaded whole; its original is kept as %s",
                     path.c_str(), copy.c_str());
  } else {
    LogInfoFormat(before ? "Ship file %s holds a ship this run does not go on with; it was kept before as %s"
                         : "Ship file %s holds a ship this run does not go on with; it is kept as %s",
                  path.c_str(), copy.c_str());
  }
}

// Keeps a ship file's bytes as they lie on disk under a name beside it, before a save can
// replace them. An earlier copy is never overwritten: a copy that holds the same bytes
// already serves, otherwise the next free name is taken (at most two digits, so that no
// copy's name ends in what reads as a ship file's three-letter extension). A new copy is as
// private as the file, and a kept ship keeps the time it was saved. Logs where the copy is, or
// one error line when none could be kept. The path of the copy that holds the bytes; empty
// when there is none.
std::string KeepOriginalShipFile(const std::string& path, ShipFileCopyKind kind) {
  std::vector<uint8_t> bytes;
  struct stat original;
  if (ReadFileBytes(path.c_str(), MaxShipFileBytes, &bytes) != 1 || stat(path.c_str(), &original) != 0) {
    LogErrorFormat(kind == CopyOfPart ? "Ship file %s was not loaded whole and could not be read again to keep a copy"
                                      : "Ship file %s could not be read again to keep a copy of its ship",
                   path.c_str());
    return std::string();
  }
  for (int n = 0; n <= MaxKeptShipFileCopies; ++n) {
    std::string copy = KeptCopyPath(path, kind, n);
    struct stat info;
    if (lstat(copy.c_str(), &info) == 0) {
      std::vector<uint8_t> kept;
      if (S_ISREG(info.st_mode) && ReadFileBytes(copy.c_str(), MaxShipFileBytes, &kept) == 1 && kept == bytes) {
        LogKeptCopy(path, kind, copy, true);
        return copy;
      }
      continue;
    }
    if (!ReplaceFileWholeAs(copy.c_str(), bytes.data(), bytes.size(), static_cast<int>(original.st_mode & 0777),
                            static_cast<int64_t>(original.st_gid)))
      return std::string();
    if (kind == CopyOfWrittenOver) {
      const timespec times[2] = {original.st_atim, original.st_mtim};
      utimensat(AT_FDCWD, copy.c_str(), times, 0);
    }
    LogKeptCopy(path, kind, copy, false);
    return copy;
  }
  LogErrorFormat(kind == CopyOfPart ? "Ship file %s was not loaded whole and no copy was kept: %s and the %d names "
                                      "after it are taken"
                                    : "Ship file %s holds a ship this run does not go on with and no copy of it was "
                                      "kept: %s and the %d names after it are taken",
                 path.c_str(), KeptCopyPath(path, kind, 0).c_str(), MaxKeptShipFileCopies);
  return std::string();
}

// Renames `from` to `to` only where `to` names nothing: an earlier copy is never replaced. A
// file system that cannot say so in one step is asked first.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 0;
  if (PathNamesSomething(to.c_str())) {
    errno = EEXIST;
    return 0;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// Moves a save beside the ship file at path out of the choice, to the first free kept copy
// name, as it is: its bytes, mode, owner and times (a link stays a link). The copy's name, or
// empty with `why` telling why it stays.
std::string MoveToKeptCopy(const std::string& path, const std::string& save, std::string* why) {
  for (int n = 0; n <= MaxKeptShipFileCopies; ++n) {
    const std::string copy = KeptCopyPath(path, CopyOfWrittenOver, n);
    if (RenameWithoutReplacing(save, copy)) return copy;
    if (errno == EEXIST) continue;
    *why = ReasonOfError(errno);
    return std::string();
  }
  *why = "every kept copy name (" + KeptCopyPath(path, CopyOfWrittenOver, 0) + " to " +
         KeptCopyPath(path, CopyOfWrittenOver, MaxKeptShipFileCopies) + ") is taken";
  return std::string();
}

// Removes the kept copies of the ship file at path past the newest KeptShipCopiesLeft (by when
// each was saved; a kept copy keeps its ship's time), of those this account may remove. The
// copies of files read in part (.damaged) are never removed.
void RemoveOldKeptCopies(const std::string& path) {
  struct Copy {
    std::string name;
    timespec saved;
    int number;
  };
  std::vector<Copy> copies;
  for (int n = 0; n <= MaxKeptShipFileCopies; ++n) {
    const std::string name = KeptCopyPath(path, CopyOfWrittenOver, n);
    struct stat info;
    if (lstat(name.c_str(), &info) == 0) copies.push_back(Copy{name, info.st_mtim, n});
  }
  if (copies.size() <= static_cast<size_t>(KeptShipCopiesLeft)) return;
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    if (!SameTime(a.saved, b.saved)) return IsLaterThan(a.saved, b.saved);
    return a.number > b.number;
  });
  for (size_t i = KeptShipCopiesLeft; i < copies.size(); ++i) {
    const std::string& name = copies[i].name;
    if (!MayRemove(name)) continue;
    if (unlink(name.c_str()) == 0) {
      LogInfoFormat("Removed %s, a kept copy older than the %d newest", name.c_str(), KeptShipCopiesLeft);
    } else {
      LogWarningFormat("Could not remove %s, a kept copy older than the %d newest: %s", name.c_str(),
                       KeptShipCopiesLeft, strerror(errno));
    }
  }
}

// --- What this run knows of its ship files ---------------------------------------------------

// A ship file and the saves beside it as this run knows them; guarded by SaveOrderMutex.
struct ShipFileRun {
  std::string path;
  // A start chose among the file and the saves beside it: each save is routed by the start's
  // rules, leaves one save beside at most and is dated to win the next start.
  bool listed = false;
  std::string target;    // where the saves go now: the path, a name beside it, or empty: nowhere
  bool refused = false;  // the last save (or the start) found nowhere to go
  // The saves may go to the path whenever it may be written: it is the file the run goes on
  // with (whole, or read in part with its original kept), or it holds a whole ship that is kept
  // in a copy first, or it is not there.
  bool homeAllowed = false;
  ShipFileCopyKind homeCopy = CopyOfWrittenOver;  // the copy its bytes need first
  bool homeSafe = false;  // its bytes as they lay in `home` are safe to write over
  struct stat home {};
  // The save beside whose ship the run goes on with, as it was listed.
  std::string beside;
  struct stat besideListed {};
  bool besideWritable = false;   // the saves may go back to it (read whole, or its part kept)
  bool besideRemovable = false;  // its ship is whole in the run's saves (whole, or its part kept)
  // The last save beside that this run wrote, as it lay after that save.
  std::string wrote;
  struct stat wroteListed {};
  std::vector<std::string> told;  // lines told once
};
std::vector<ShipFileRun> ShipFileRuns;

ShipFileRun* FindRunLocked(const std::string& path) {
  for (ShipFileRun& run : ShipFileRuns)
    if (run.path == path) return &run;
  return nullptr;
}

ShipFileRun& RunOfLocked(const std::string& path) {
  if (ShipFileRun* run = FindRunLocked(path)) return *run;
  ShipFileRun record;
  record.path = path;
  record.target = path;
  ShipFileRuns.push_back(record);
  return ShipFileRuns.back();
}

// Whether a line has been told for this run already; marks it told.
bool ToldBefore(ShipFileRun& run, const std::string& line) {
  if (std::find(run.told.begin(), run.told.end(), line) != run.told.end()) return true;
  run.told.push_back(line);
  return false;
}

// --- Reading the choice ----------------------------------------------------------------------

// Whether a file holds a ship file's header (read for its name only): one a start can go on with.
bool HoldsAShip(const char* path) {
  std::vector<uint8_t> bytes;
  const int read = ReadGzFile(path, MaxShipFileBytes, &bytes);
  if (read == 0) return false;
  Ship header;
  memset(&header, 0, sizeof header);
  const ShipFileExtent extent = read == 2 ? ShipBytesUpToDamage : ShipBytesWhole;
  const int holdsShip = ApplyShipFileBytes(header, bytes.data(), bytes.size(), ShipReadNameOnly, extent, path, nullptr);
  free(header.name);
  return holdsShip;
}

// A save beside a ship file, when it was last saved, and how it lay on disk when it was listed.
struct SaveBeside {
  std::string path;
  timespec saved;
  int number;
  struct stat listed;
};

// The saves beside a ship file that are regular files (links followed), newest first: by when
// each was last saved, and of two saved at the same time the later name first.
std::vector<SaveBeside> SavesBesideNewestFirst(const std::string& path) {
  std::vector<SaveBeside> found;
  for (int n = 0; n <= MaxRedirectedSaveNames; ++n) {
    SaveBeside save{RedirectedSaveName(path, n), {}, n, {}};
    if (lstat(save.path.c_str(), &save.listed) == 0 && LastSavedTime(save.path.c_str(), &save.saved))
      found.push_back(save);
  }
  std::sort(found.begin(), found.end(), [](const SaveBeside& a, const SaveBeside& b) {
    if (!SameTime(a.saved, b.saved)) return IsLaterThan(a.saved, b.saved);
    return a.number > b.number;
  });
  return found;
}

// Saves that were saved after `after`, or all of them when there is no such time; and the rest.
void SplitByTime(const std::vector<SaveBeside>& saves, const timespec* after, std::vector<SaveBeside>* newer,
                 std::vector<SaveBeside>* older) {
  for (const SaveBeside& save : saves) {
    // Of a save beside and the file saved at the same time, the save beside is taken for the
    // later: it is written only by runs that did not save over the file.
    if (!after || !IsLaterThan(*after, save.saved)) {
      newer->push_back(save);
    } else {
      older->push_back(save);
    }
  }
}

// Loads into the ship the first of the saves (newest first) that loads, whole or in part; the
// ship takes the ship file's file name, so its saves stay the ship file's, sent on to where they
// go. Returns that save and its read report; null, with the ship as it was, when none loads.
const SaveBeside* LoadFirstSaveThatLoads(Ship& ship, const std::vector<SaveBeside>& saves, const std::string& path,
                                         bool skipDerived, ShipFileReport* report) {
  const std::string name = ship.name ? ship.name : "", fileName = ship.fileName ? ship.fileName : "";
  for (const SaveBeside& beside : saves) {
    if (LoadBinaryShipFileReport(ship, beside.path.c_str(), ShipReadBlocks, true, report)) {
      if (char* own = FileNameOfShipPath(path.c_str())) {
        free(ship.fileName);
        ship.fileName = own;
      }
      if (!skipDerived) RebuildDerivedShipData(ship);
      return &beside;
    }
    FreeShipChunks(ship);
    ReplaceText(&ship.name, name.c_str());
    ReplaceText(&ship.fileName, fileName.c_str());
  }
  return nullptr;
}

// The newest of the saves that holds a ship, or empty.
std::string NewestSaveHoldingAShip(const std::vector<SaveBeside>& saves) {
  for (const SaveBeside& beside : saves)
    if (HoldsAShip(beside.path.c_str())) return beside.path;
  return std::string();
}

// --- The player's lines about the ship a start goes on with ----------------------------------
// Every word of them is here, so that they read alike in every case: each says what the start
// loaded, then where it saves; errors.txt says why.

// "120 blocks loaded", "1 block of it could be read, which may include wrong ones".
std::string BlocksText(const ShipFileReport& report, const char* verb) {
  return std::to_string(report.appliedBlocks) + (report.appliedBlocks == 1 ? " block" : " blocks") + verb +
         (report.perhapsWrong ? ", which may include wrong ones" : "");
}

// "saving to <target>", or that this run cannot save the ship now, and why.
std::string SavingTo(const std::string& target, const std::string& path) {
  return target.empty() ? "this run cannot save the ship, as " + WhyNoSave(path) : "saving to " + target;
}

// How a file's part was kept: its copy, or the reason the run does not write over it.
struct KeptPart {
  KeptReason reason = NotKept;  // NotKept: the copy holds the original and saves go to the file
  std::string copy;
};

// "Loaded <file>", with what could be read of it and its copy when it was read in part.
std::string LoadedText(const std::string& file, bool whole, const ShipFileReport& report, const KeptPart& kept) {
  std::string text = "Loaded " + file;
  if (whole) return text;
  text += " in part (" + BlocksText(report, " could be read");
  if (!kept.copy.empty()) text += "; its original is kept as " + kept.copy;
  return text + ")";
}

// The line for a run that goes on with what it read of the ship file and does not save to it
// (read in part and kept, the file saves go to).
std::string FileChosenLine(const std::string& path, bool whole, const ShipFileReport& report, const KeptPart& kept,
                           const std::string& target) {
  if (whole && !target.empty()) return "Loaded " + path + " and saving to " + target + ", as " + KeptReasonClause[kept.reason];
  if (whole) {
    // A folder that keeps every save out says so once: it is the cause for the file too.
    if (kept.reason == KeptFolderNotWritable && !WhyNoFileInFolder(path).empty())
      return "Loaded " + path + "; " + SavingTo(target, path);
    return "Loaded " + path + ", which " + KeptReasonState[kept.reason] + "; " + SavingTo(target, path);
  }
  const std::string read = path + " could not be read whole: " + BlocksText(report, " loaded");
  if (kept.reason == NotKept) return read + "; the original is kept as " + kept.copy;
  return read + "; it is left as it is, as " + KeptReasonClause[kept.reason] + ", and " + SavingTo(target, path);
}

// --- Which ship a start goes on with ---------------------------------------------------------

// A ship file read whole that this run may write over was saved after the saves beside it: the
// run goes on with it and saves to it, as every run did. An older save beside it that holds a
// ship leaves the choice at the first save (it is moved to a kept copy); errors.txt names it.
void LogOlderSaveBeside(const std::string& path, const std::vector<SaveBeside>& older) {
  const std::string beside = NewestSaveHoldingAShip(older);
  if (beside.empty()) return;
  LogInfoFormat("Ship file %s was saved last: this run goes on with it and saves to it; %s, saved before it, is "
                "moved to a kept copy at the first save",
                path.c_str(), beside.c_str());
}

// Decides whether saves may go over a file the run goes on with that was read in part: not
// when it may not be written over or its original cannot be kept as a copy.
KeptPart KeepPartOf(const std::string& path) {
  KeptPart kept;
  kept.reason = WhyNotWrittenOver(path.c_str());
  if (kept.reason != NotKept) return kept;
  kept.copy = KeepOriginalShipFile(path, CopyOfPart);
  if (kept.copy.empty()) kept.reason = KeptNoCopy;
  return kept;
}

// How the start leaves the path for the saves to come home to.
struct HomeRule {
  bool allowed = false;
  ShipFileCopyKind copy = CopyOfWrittenOver;
  bool safe = false;  // the path's bytes as they lie now may be written over
};

// What the start decided, kept for every save of this run to route by.
void ListRun(const std::string& path, const std::string& target, const HomeRule& home, const SaveBeside* beside,
             bool besideWritable, bool besideRemovable) {
  LockMutex(&SaveOrderMutex);
  ShipFileRun& run = RunOfLocked(path);
  run.listed = true;
  run.target = target;
  run.refused = target.empty();
  run.homeAllowed = home.allowed;
  run.homeCopy = home.copy;
  run.homeSafe = home.safe && stat(path.c_str(), &run.home) == 0;
  if (beside) {
    run.beside = beside->path;
    run.besideListed = beside->listed;
    run.besideWritable = besideWritable;
    // The player's read-only mark keeps it from removal: it is moved to a kept copy instead.
    run.besideRemovable = besideRemovable && S_ISREG(beside->listed.st_mode) && (beside->listed.st_mode & S_IWUSR);
  }
  UnlockMutex(&SaveOrderMutex);
}

// Logs that no save of this run writes over the file at path: they go to target, or nowhere.
// `loadedFrom` is the file whose ship the run goes on with (empty: none). `why` completes
// "Ship file <path> ..." in the log: an error line, but for the player's own read-only mark,
// which is a choice, not a fault.
void LogFileLeftAsItIs(const std::string& path, const std::string& target, const std::string& loadedFrom,
                       const std::string& why, bool readOnlyMark) {
  std::string line = "Ship file " + path + " " + why + ": it stays as it is, and ";
  if (target.empty()) {
    LogErrorFormat("%sthis run cannot save the ship, as %s", line.c_str(), WhyNoSave(path).c_str());
    return;
  }
  if (!loadedFrom.empty() && loadedFrom != path && loadedFrom == target) {
    line += "this run goes on with the ship saved beside it in " + target + " and saves to it";
  } else if (!loadedFrom.empty() && loadedFrom != path) {
    line += "this run goes on with the ship saved beside it in " + loadedFrom + " and saves to " + target;
  } else {
    line += "this run's saves go to " + target + " beside it";
  }
  if (readOnlyMark) {
    LogInfoFormat("%s", line.c_str());
  } else {
    LogErrorFormat("%s", line.c_str());
  }
}

// The ship file is whole and this account may replace it, or it is not there, and a save beside
// it was saved after it: the run goes on with that save and its saves go to the ship file, so
// the ship comes home. The ship file's own ship was kept in `fileCopy` first (none when it is
// not there). A save beside read in part first leaves its original in a copy, so that it may go
// once the ship is home.
void GoHomeWithSaveBeside(const std::string& path, const std::string& fileCopy, const SaveBeside& chosen,
                          const ShipFileReport& report, bool sameTime) {
  const bool whole = !LeftStoredBlocksOut(report);
  KeptPart besideKept;
  if (!whole && S_ISREG(chosen.listed.st_mode)) besideKept.copy = KeepOriginalShipFile(chosen.path, CopyOfPart);
  HomeRule home;
  home.allowed = true;
  home.safe = true;
  const bool keptWhole = whole || !besideKept.copy.empty();
  ListRun(path, path, home, &chosen, keptWhole, keptWhole);
  const std::string& beside = chosen.path;
  const std::string reason =
      fileCopy.empty() ? path + " is not there; " + beside + " is the newest save beside it"
                       : beside + (sameTime ? " was saved at the same time as " : " was saved after ") + path;
  LogWarningFormat("Ship file %s: this run goes on with it and saves to %s%s", reason.c_str(), path.c_str(),
                   fileCopy.empty() ? "" : (", whose ship is kept as " + fileCopy).c_str());
  std::string notice = LoadedText(beside, whole, report, besideKept) + ", the newest save, and saving to " + path;
  if (!fileCopy.empty()) notice += "; its older ship is kept as " + fileCopy;
  TellPlayer(notice);
}

// The run goes on with a save beside the ship file (newer than what was read of it, or the file
// could not be read at all, or is not there and may not be made): saves go to it, or beside,
// when it may not be written over itself. `fileState` ends the player's line with what the
// ship file is, the reason the saves do not go to it.
void GoOnWithSaveBeside(const std::string& path, const SaveBeside& chosen, const ShipFileReport& report,
                        const HomeRule& home, const std::string& fileState, const std::string& why,
                        bool readOnlyMark) {
  const std::string& beside = chosen.path;
  const bool whole = !LeftStoredBlocksOut(report);
  KeptPart kept;
  if (whole) kept.reason = WhyNotWrittenOver(beside.c_str());
  if (!whole) kept = KeepPartOf(beside);
  const std::string target = kept.reason == NotKept ? beside : FreeSaveNameBeside(path);
  const bool keptWhole = whole || !kept.copy.empty();
  ListRun(path, target, home, &chosen, keptWhole, keptWhole);
  LogFileLeftAsItIs(path, target, beside, why, readOnlyMark);
  std::string notice = LoadedText(beside, whole, report, kept);
  if (kept.reason == NotKept) {
    notice += " and saving to it";
  } else {
    notice += ", which " + std::string(KeptReasonState[kept.reason]) + ", and " + SavingTo(target, path);
  }
  TellPlayer(notice + ", as " + path + " " + fileState);
}

// The run goes on with what it read of the ship file, whole or in part (or, with nothing read
// of a refused file, with a new asteroid): saves go to it once its original is kept, or beside.
void GoOnWithFile(const std::string& path, bool whole, const ShipFileReport& report, KeptReason whyWhole) {
  KeptPart kept;
  kept.reason = whyWhole;
  if (!whole) kept = KeepPartOf(path);
  std::string target = path;
  HomeRule home;
  home.allowed = kept.reason != KeptNoCopy;
  home.copy = whole ? CopyOfWrittenOver : CopyOfPart;
  home.safe = whole || !kept.copy.empty();
  if (kept.reason != NotKept) {
    target = FreeSaveNameBeside(path);
    std::string why = KeptReasonLogged[kept.reason];
    if (report.refused && kept.reason == KeptNoCopy) why = "was refused and no copy of it could be kept";
    if (!whole && kept.reason != KeptNoCopy) why = std::string("was not loaded whole and ") + KeptReasonState[kept.reason];
    LogFileLeftAsItIs(path, target, path, why, kept.reason == KeptReadOnly);
  }
  ListRun(path, target, home, nullptr, false, false);
  if (whole && kept.reason == NotKept) return;
  TellPlayer(FileChosenLine(path, whole, report, kept, target));
}

}  // namespace

bool IsPlayerShipFileName(const char* name) {
  if (!name) return false;
  const std::string own = std::string("saves/") + PlayerShipFileName + ".hvb";
  const std::string path = std::string("saves/") + name + ".hvb";
  if (path == own) return true;
  for (int n = 0; n <= MaxRedirectedSaveNames; ++n) {
    if (path == RedirectedSaveName(own, n)) return true;
  }
  return false;
}

bool IsShipSaveFileName(const char* name) {
  if (!IsShipFileName(name, MaxSavesEntryChars)) return false;
  std::string entry = name;
  auto endsWith = [&entry](const std::string& end) {
    return entry.size() > end.size() && entry.compare(entry.size() - end.size(), end.size(), end) == 0;
  };
  // A kept copy: <file>.hvb.damaged or .kept, or either with .<n>, n from 1 to the last copy
  // number.
  for (const char* suffix : CopySuffix) {
    const std::string mark = std::string(".hvb") + suffix;
    const size_t at = entry.rfind(mark);
    if (at == std::string::npos || at == 0) continue;
    const std::string after = entry.substr(at + mark.size());
    if (after.empty()) return true;
    for (int n = 1; n <= MaxKeptShipFileCopies; ++n)
      if (after == "." + std::to_string(n)) return true;
  }
  return endsWith(".hvb") || endsWith(".hvr") || endsWith(".hvt");
}

int LoadSavedShip(Ship& ship, const char* name, ShipFileReadMode mode, bool skipDerived) {
  if (!IsShipFileName(name, MaxLoadFileNameChars)) {
    LogErrorFormat("Ship not loaded: its name is not a usable file name");
    return 0;
  }
  std::string path = std::string("saves/") + name + ".hvb";
  printf("Loading ship: %s \n", path.c_str());
  fflush(stdout);
  ShipFileReport report;
  int loaded = LoadBinaryShipFileReport(ship, path.c_str(), mode, skipDerived, &report);
  if (mode == ShipReadNameOnly) return loaded;
  const bool whole = loaded && !LeftStoredBlocksOut(report);
  const KeptReason whyWhole = whole ? WhyNotWrittenOver(path.c_str()) : NotKept;
  const bool there = PathNamesSomething(path.c_str());
  // A whole file this account may replace, or none at all where one may be made: the saves go
  // to it.
  const bool home = there ? whole && whyWhole == NotKept : MayWriteFolderOf(path);
  // Of what was read of the file and the saves beside it that load, the run goes on with the
  // one saved last, so no run's building is hidden behind an older ship, whatever state the
  // file is in; the others leave the choice at the first save. With nothing read of the file,
  // any save beside it that loads is newer.
  const std::vector<SaveBeside> saves = SavesBesideNewestFirst(path);
  timespec fileSaved;
  const bool timed = loaded && LastSavedTime(path.c_str(), &fileSaved);
  std::vector<SaveBeside> newer, older;
  SplitByTime(saves, timed ? &fileSaved : nullptr, &newer, &older);
  if (!newer.empty()) {
    if (loaded) FreeShipChunks(ship);
    ShipFileReport besideReport;
    const SaveBeside* chosen = LoadFirstSaveThatLoads(ship, newer, path, skipDerived, &besideReport);
    if (chosen) {
      const bool sameTime = timed && !IsLaterThan(chosen->saved, fileSaved);
      const std::string newerWhy =
          sameTime ? " and a save beside it was saved at the same time" : " and a save beside it is newer";
      // No ship a file holds is lost to a homecoming: the file's own is kept in a copy first,
      // and where none can be kept, the run goes on beside the file instead.
      std::string fileCopy;
      if (home && there) fileCopy = KeepOriginalShipFile(path, CopyOfWrittenOver);
      // A whole file that may not be written now may be later: the saves then come home to it,
      // its own ship kept first.
      HomeRule wholeFile;
      wholeFile.allowed = whole;
      HomeRule missing;
      missing.allowed = true;
      if (home && (!there || !fileCopy.empty())) {
        GoHomeWithSaveBeside(path, fileCopy, *chosen, besideReport, sameTime);
      } else if (home) {
        GoOnWithSaveBeside(path, *chosen, besideReport, HomeRule{}, "could not be copied",
                           "holds a ship this run does not go on with and no copy of it could be kept", false);
      } else if (!there) {
        GoOnWithSaveBeside(path, *chosen, besideReport, missing, "is not there and may not be made",
                           "is not there and may not be made",
                           false);
      } else if (!loaded && report.refused) {
        GoOnWithSaveBeside(path, *chosen, besideReport, HomeRule{}, "could not be read",
                           "was refused and a save beside it loads", false);
      } else if (!loaded) {
        GoOnWithSaveBeside(path, *chosen, besideReport, HomeRule{}, "could not be read",
                           "exists but could not be read" + WhyUnreadable(path.c_str()), false);
      } else if (whole) {
        GoOnWithSaveBeside(path, *chosen, besideReport, wholeFile, KeptReasonState[whyWhole],
                           KeptReasonLogged[whyWhole] + newerWhy, whyWhole == KeptReadOnly);
      } else {
        GoOnWithSaveBeside(path, *chosen, besideReport, HomeRule{}, "could not be read whole",
                           "was not loaded whole" + newerWhy, false);
      }
      return 1;
    }
    // None of them loads: the part is read again.
    if (loaded) loaded = LoadBinaryShipFileReport(ship, path.c_str(), mode, skipDerived, &report);
  }
  if (home) {
    // The file was saved last, or neither it nor any save beside it is there to load.
    LogOlderSaveBeside(path, older);
    HomeRule rule;
    rule.allowed = true;
    rule.safe = true;
    ListRun(path, path, rule, nullptr, false, false);
    return loaded;
  }
  if (loaded || report.refused) {
    GoOnWithFile(path, whole, report, whyWhole);
    return loaded;
  }
  // Nothing of the file was read and no save beside it loads: a new asteroid, saved beside it.
  const std::string target = FreeSaveNameBeside(path);
  HomeRule rule;
  rule.allowed = !there;
  ListRun(path, target, rule, nullptr, false, false);
  if (!there) {
    LogFileLeftAsItIs(path, target, std::string(), "is not there and may not be made", false);
    TellPlayer(path + " is not there and " + SavingTo(target, path));
    return 0;
  }
  LogFileLeftAsItIs(path, target, std::string(), "exists but could not be read" + WhyUnreadable(path.c_str()), false);
  TellPlayer(path + " could not be read; " + SavingTo(target, path));
  return 0;
}

void ForgetShipFileRuns() {
  LockMutex(&SaveOrderMutex);
  ShipFileRuns.clear();
  UnlockMutex(&SaveOrderMutex);
}

// --- Where each save goes --------------------------------------------------------------------

namespace {

// A save of a file no start chose among (another ship's, an uncompressed twin) goes to the file
// itself while it may be written over; a ship file that becomes read-only (or one this account
// may not replace) while the run plays sends the saves to a free name beside it from then on.
ShipSaveRoute RouteUnlistedLocked(const std::string& path, const char* extension, std::vector<std::string>* notices) {
  ShipSaveRoute route;
  ShipFileRun* run = FindRunLocked(path);
  const std::string target = run ? run->target : path;
  const KeptReason why = target.empty() ? NotKept : WhyNotWrittenOver(target.c_str());
  if (target.empty() || why == NotKept) {
    route.target = target;
  } else if (strcmp(extension, ".hvb") != 0) {
    LogErrorFormat("Ship not saved: %s %s", target.c_str(), KeptReasonState[why]);
    route.refusal = std::string("it ") + KeptReasonState[why];
    return route;
  } else {
    route.target = FreeSaveNameBeside(path);
    RunOfLocked(path).target = route.target;
    const std::string line = "Ship file " + target + " " + KeptReasonLogged[why] +
                             ": it stays as it is, and this run's saves go to " +
                             (route.target.empty() ? "no name beside it, as " + WhyNoSave(path) : route.target);
    if (why == KeptReadOnly && !route.target.empty()) {
      LogInfoFormat("%s", line.c_str());
    } else {
      LogErrorFormat("%s", line.c_str());
    }
    notices->push_back(target + " is left as it is, as " + KeptReasonClause[why] + "; " + SavingTo(route.target, path));
  }
  if (route.target.empty()) {
    route.refusal = WhyNoSave(path);
    LogErrorFormat("Ship not saved: %s", route.refusal.c_str());
  }
  if (route.target != path) route.like = path;
  return route;
}

// Whether the saves may come home to the ship file now: it may be written (or made), and its
// bytes are safe to write over: the run's own, or kept in a copy first. `copy` names a copy
// made now.
bool MayComeHomeLocked(ShipFileRun& run, std::string* copy) {
  if (!run.homeAllowed) return false;
  const std::string& path = run.path;
  if (!PathNamesSomething(path.c_str())) return MayWriteFolderOf(path);
  if (!MayWriteOver(path)) return false;
  if (run.homeSafe && SameBytesAsSeen(path, run.home)) return true;
  *copy = KeepOriginalShipFile(path, run.homeCopy);
  if (copy->empty()) return false;
  run.homeSafe = stat(path.c_str(), &run.home) == 0;
  return true;
}

// Where a save goes that cannot come home: back to the save beside the run goes on with, or to
// the one this run saved to before, while it may be written over; else a free name beside.
std::string SaveBesideLocked(const ShipFileRun& run) {
  if (!run.beside.empty() && run.besideWritable && MayWriteOver(run.beside)) return run.beside;
  if (!run.target.empty() && run.target != run.path && MayWriteOver(run.target)) return run.target;
  return FreeSaveNameBeside(run.path);
}

// Why the saves left a target they went to, as the end of "<target> is left as it is, as ...".
std::string WhyLeft(const std::string& target) {
  const KeptReason why = WhyNotWrittenOver(target.c_str());
  if (why != NotKept) return KeptReasonClause[why];
  const std::string folder = WhyNoFileInFolder(target);
  if (!folder.empty()) return folder;
  return IsRegularFile(target) || !PathNamesSomething(target.c_str()) ? "it changed while the game played"
                                                                       : "it is no regular file";
}

}  // namespace

ShipSaveRoute RouteShipSaveLocked(const std::string& path, const char* extension, std::vector<std::string>* notices) {
  ShipFileRun* found = FindRunLocked(path);
  if (!found || !found->listed || strcmp(extension, ".hvb") != 0) return RouteUnlistedLocked(path, extension, notices);
  ShipFileRun& run = *found;
  ShipSaveRoute route;
  std::string copy;
  route.target = MayComeHomeLocked(run, &copy) ? path : SaveBesideLocked(run);
  if (route.target != path) route.like = path;
  const std::string before = run.target;
  if (route.target.empty()) {
    route.refusal = WhyNoSave(path);
    LogErrorFormat("Ship not saved: %s", route.refusal.c_str());
    if (!run.refused && !before.empty()) {
      LogErrorFormat("The saves can go to %s no more, as %s, and no other file can take them", before.c_str(),
                     WhyLeft(before).c_str());
    }
    run.refused = true;
    run.target.clear();
    return route;
  }
  std::string line;
  if (run.refused) {
    line = "The ship can be saved again: saving to " + route.target;
  } else if (route.target == path && before != path) {
    line = path + " may be written again: saving to it";
  } else if (route.target != before) {
    line = before + " is left as it is, as " + WhyLeft(before) + "; saving to " + route.target;
  }
  if (!copy.empty()) line += "; its older ship is kept as " + copy;
  const KeptReason why = before.empty() ? NotKept : WhyNotWrittenOver(before.c_str());
  if (!run.refused && route.target != path && why != NotKept) {
    // Logged as it is at a start: the player's read-only mark is a choice, not a fault.
    const std::string logged = "Ship file " + before + " " + KeptReasonLogged[why] +
                               ": it stays as it is, and this run's saves go to " + route.target;
    if (why == KeptReadOnly) {
      LogInfoFormat("%s", logged.c_str());
    } else {
      LogErrorFormat("%s", logged.c_str());
    }
  } else if (!line.empty()) {
    LogInfoFormat("%s", line.c_str());
  }
  if (!line.empty()) notices->push_back(line);
  run.refused = false;
  run.target = route.target;
  return route;
}

// --- What a save leaves ----------------------------------------------------------------------

namespace {

// The ship files of the choice that a save must win over at the next start, and when each was
// saved. Of two saved at the very same time the start takes the one placed later: the file,
// then the saves beside it by number.
struct Rival {
  std::string path;
  timespec saved;
  bool winsTie;  // the rival is placed later: it wins over the save at the very same time
};

// Whether a save dated `at` wins over a rival at the next start, and still does once a copy cuts
// both times to whole seconds (a tar or zip round trip): a rival that wins a tie is passed by a
// whole second.
bool Beats(const timespec& at, const Rival& rival) {
  if (rival.winsTie) return at.tv_sec > rival.saved.tv_sec;
  return !IsLaterThan(rival.saved, at);
}

// The ship files of the choice, other than the one just written, that hold a ship and that a
// save dated `at` would not win over. Only a file dated at or near the save is opened.
std::vector<Rival> RivalsOf(const std::string& path, const std::string& written, const timespec& at) {
  std::vector<std::string> names = {path};
  for (int n = 0; n <= MaxRedirectedSaveNames; ++n) names.push_back(RedirectedSaveName(path, n));
  const size_t place = std::find(names.begin(), names.end(), written) - names.begin();
  std::vector<Rival> rivals;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (i == place) continue;
    Rival rival{name, {}, place == names.size() || i > place};
    if (!LastSavedTime(name.c_str(), &rival.saved) || Beats(at, rival)) continue;
    if (SameFile(name.c_str(), written.c_str()) || !HoldsAShip(name.c_str())) continue;
    rivals.push_back(rival);
  }
  return rivals;
}

// Gives a file a modification time and reads back the one its file system kept.
bool SetSavedTimeOf(const std::string& file, const timespec& when, timespec* kept) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0 && LastSavedTime(file.c_str(), kept);
}

// The time just past a rival for the n-th try: a rival the save wins ties with is passed by a
// nanosecond, then a second or two (file systems keeping coarser times), then met; one that wins
// ties is passed by the next whole second, then two, three.
timespec PastRival(const Rival& rival, int attempt) {
  if (rival.winsTie) return WholeSecondsAfter(rival.saved, attempt + 1);
  const timespec steps[] = {{0, 1}, {1, 0}, {2, 0}, {0, 0}};
  return TimeAfter(rival.saved, steps[attempt]);
}

// A save of the ship file at path has just written `written`, which its write dated `saved`.
// The next start goes on with the newest of the ship files of the choice, so the save must count
// as later than each other one there that holds a ship, or an older ship would win over it: a
// file dated ahead (a clock set wrong, a copy from another machine) would hide every run's
// building. The save keeps the time it was saved where that wins; otherwise it is given the time
// just past the latest file it must win over, read back to be sure. It is dated past nothing
// else, so a file dated ahead that is gone no longer moves the saves' times. Returns the first
// file it could not be dated past (dated as late as its file system can keep a time), or empty.
std::string DateSaveLocked(const std::string& path, const std::string& written, const timespec& saved) {
  const std::vector<Rival> rivals = RivalsOf(path, written, saved);
  timespec now;
  if (!LastSavedTime(written.c_str(), &now)) return std::string();
  for (int attempt = 0; attempt < 4; ++attempt) {
    timespec want = saved;
    for (const Rival& rival : rivals) {
      const timespec past = PastRival(rival, attempt);
      if (IsLaterThan(past, want)) want = past;
    }
    if (!SameTime(want, now) && !SetSavedTimeOf(written, want, &now)) {
      LogErrorFormat("Could not date %s after the ship files it must win over: %s", written.c_str(), strerror(errno));
      return std::string();
    }
    if (std::all_of(rivals.begin(), rivals.end(), [&now](const Rival& rival) { return Beats(now, rival); }))
      return std::string();
  }
  for (const Rival& rival : rivals)
    if (!Beats(now, rival)) return rival.path;
  return std::string();
}

// Whether the save beside at `name` holds only a ship the run's saves hold too: the one the run
// went on with, or the one it saved to before, unchanged since.
bool ShipIsInTheSaves(const ShipFileRun& run, const std::string& name) {
  if (name == run.beside && run.besideRemovable && UnchangedSinceListed(name, run.besideListed)) return true;
  return name == run.wrote && UnchangedSinceListed(name, run.wroteListed);
}

// Takes one save beside the ship file out of the choice: removed when its ship is in the save,
// else moved to a kept copy; one this account may not move stays, and the player is told once.
// 1 when saves/ changed.
int LeaveTheChoice(ShipFileRun& run, const std::string& name, const std::string& written,
                   std::vector<std::string>* notices) {
  if (ShipIsInTheSaves(run, name) && MayRemove(name)) {
    if (unlink(name.c_str()) == 0) {
      LogInfoFormat("Ship file %s is removed: its ship is in %s now", name.c_str(), written.c_str());
      return 1;
    }
    LogWarningFormat("Could not remove %s, whose ship is in %s now: %s", name.c_str(), written.c_str(),
                     strerror(errno));
  }
  std::string why;
  const std::string copy = MoveToKeptCopy(run.path, name, &why);
  if (!copy.empty()) {
    LogInfoFormat("Ship file %s is moved to %s, so that no start goes on with it", name.c_str(), copy.c_str());
    return 1;
  }
  LogWarningFormat("Ship file %s stays beside %s, as it could not be moved to a kept copy (%s); a start still goes "
                   "on with it while it is the newest",
                   name.c_str(), run.path.c_str(), why.c_str());
  const std::string line = name + " stays, as this account may not move it; a start still counts it by its time";
  if (!ToldBefore(run, line)) notices->push_back(line);
  return 0;
}

// Once the save that wrote `written` lies on disk with its folder, every save beside the ship
// file but that one leaves the choice, and the kept copies past the newest few go. A folder
// that cannot be flushed leaves everything for a later save.
void LeaveOneSaveBesideLocked(ShipFileRun& run, const std::string& written, std::vector<std::string>* notices) {
  if (!SyncFolderOf(written.c_str())) {
    LogWarningFormat("Could not flush the folder of %s to disk (%s): the saves beside %s stay until a later save",
                     written.c_str(), strerror(errno), run.path.c_str());
    return;
  }
  int changed = 0;
  for (int n = 0; n <= MaxRedirectedSaveNames; ++n) {
    const std::string name = RedirectedSaveName(run.path, n);
    struct stat entry;
    // Only a regular file (or a link to one) is a save a start could go on with; a folder or a
    // FIFO of that name is the player's and stays.
    if (name == written || lstat(name.c_str(), &entry) != 0 || !IsRegularFile(name)) continue;
    // The file the save wrote, reached by another name (a link, a second hard link): it stays.
    if (SameFile(name.c_str(), written.c_str())) continue;
    // A file that holds no ship does not compete at a start: it is left as it is.
    if (!ShipIsInTheSaves(run, name) && !HoldsAShip(name.c_str())) continue;
    changed |= LeaveTheChoice(run, name, written, notices);
  }
  if (changed && !SyncFolderOf(written.c_str()))
    LogWarningFormat("Could not flush the folder of %s to disk: %s", written.c_str(), strerror(errno));
  RemoveOldKeptCopies(run.path);
}

}  // namespace

void AfterShipSaveLocked(const std::string& path, const std::string& written, std::vector<std::string>* notices) {
  ShipFileRun* found = FindRunLocked(path);
  timespec saved;
  if (!found || !found->listed || !LastSavedTime(written.c_str(), &saved)) return;
  ShipFileRun& run = *found;
  // Dated first, so that a save whose folder cannot be flushed still wins; then again past only
  // what is left.
  DateSaveLocked(path, written, saved);
  LeaveOneSaveBesideLocked(run, written, notices);
  const std::string rival = DateSaveLocked(path, written, saved);
  if (written == path) {
    run.homeSafe = stat(path.c_str(), &run.home) == 0;
  } else {
    run.wrote = written;
    if (lstat(written.c_str(), &run.wroteListed) != 0) run.wrote.clear();
  }
  if (rival.empty()) return;
  LogErrorFormat("Could not date %s after %s, which is dated as late as its file system can keep a time: the next "
                 "start goes on with %s unless its date is set (touch %s) or it is moved aside",
                 written.c_str(), rival.c_str(), rival.c_str(), rival.c_str());
  const std::string line = "The next start goes on with " + rival + ", dated as late as a time can be: touch it or " +
                           "move it aside";
  if (!ToldBefore(run, line)) notices->push_back(line);
}
