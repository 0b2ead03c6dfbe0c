// The binary ship file: image building, compressed and plain writers, the checked reader,
// start-up's load and the ship list append.
#include "shipfiles/binary_ship_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/helpers.h"
#include "core/log.h"
#include "core/threads.h"
#include "ship/components.h"
#include "ship/lighting.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/stats.h"
#include "ship/stored_block.h"
#include "shipfiles/ship_file_io.h"

std::atomic<double> LastSaveWorldMutexSeconds{0};
std::atomic<void (*)(const char*)> ShipFilePlayerNotice{nullptr};

namespace {

// Orders whole saves: a save copies the blocks and writes its file before the next one
// starts, so an older copy never lands over a newer one and no two saves write one file.
Mutex SaveOrderMutex = PTHREAD_MUTEX_INITIALIZER;
size_t LastSaveImageCapacity = 0;  // guarded by SaveOrderMutex

// The save beside a ship file that a run went on with and brings home: as it lay on disk when
// the run listed it (lstat, so a link is never taken for the file it names).
struct SaveBroughtHome {
  std::string path;
  struct stat listed {};
};

// A ship file whose saves this run sends elsewhere (a file it must not write over), dates so that
// the next start goes on with them, or both.
struct ProtectedShipFile {
  std::string path;
  std::string target;  // where its saves go: the path itself, a name beside it, empty: refused
  bool dated = false;  // each save is dated past the other ship files it must win over
  bool refusedAtStart = false;  // the start told the player that this run saves nothing
  SaveBroughtHome retire;       // removed once a save has brought its ship home to the path
  std::vector<std::string> toldUndatable;  // files a save could not be dated past, told once each
};
std::vector<ProtectedShipFile> ProtectedShipFiles;  // guarded by SaveOrderMutex
// The record of a ship file path, made (its saves going to the path itself) when there is none.
// SaveOrderMutex is held.
ProtectedShipFile& ShipFileRecordLocked(const std::string& path) {
  for (ProtectedShipFile& file : ProtectedShipFiles)
    if (file.path == path) return file;
  ProtectedShipFile record;
  record.path = path;
  record.target = path;
  ProtectedShipFiles.push_back(record);
  return ProtectedShipFiles.back();
}

// Where this run's saves of a ship file path go: the path itself unless it is protected,
// the name beside it, or empty when its saves are refused. SaveOrderMutex is held.
std::string SaveTargetLocked(const std::string& path) {
  for (const ProtectedShipFile& file : ProtectedShipFiles)
    if (file.path == path) return file.target;
  return path;
}

// From here on this run's saves of the ship file at path go to target (empty: refused).
// SaveOrderMutex is held.
void SendSavesLocked(const std::string& path, const std::string& target) {
  ShipFileRecordLocked(path).target = target;
}

bool LastSavedTime(const char* path, timespec* when);
bool IsLaterThan(const timespec& a, const timespec& b);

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

std::string RedirectedSaveName(const std::string& path, int n);
bool HoldsAShip(const char* path);

// The ship files a start chooses among for the ship file at path: the file, then the saves
// beside it. Of two saved at the very same time, the start takes the one placed later.
std::vector<std::string> ChoiceNames(const std::string& path) {
  std::vector<std::string> names = {path};
  for (int n = 0; n <= MaxRedirectedSaveNames; ++n) names.push_back(RedirectedSaveName(path, n));
  return names;
}

// Another ship file of the choice that a save must win over at the next start.
struct Rival {
  std::string path;
  timespec saved;
  bool winsTie;  // the save wins over it at the very same time
};

bool Beats(const timespec& at, const Rival& rival) {
  return IsLaterThan(at, rival.saved) || (rival.winsTie && !IsLaterThan(rival.saved, at));
}

bool SameFile(const char* a, const char* b) {
  struct stat first, second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The ship files of the choice, other than the one just written, that hold a ship and that a
// save dated `at` would not win over. Only a file dated at or after the save is opened.
std::vector<Rival> RivalsOf(const std::string& path, const std::string& written, const timespec& at) {
  std::vector<Rival> rivals;
  const std::vector<std::string> names = ChoiceNames(path);
  const size_t place = std::find(names.begin(), names.end(), written) - names.begin();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (i == place) continue;
    Rival rival{name, {}, place != names.size() && place > i};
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

// A save of the ship file at path has just written `written`, which its write dated `saved`.
// The next start goes on with the newest of the ship files of the choice, so the save must count
// as later than each other one there that holds a ship, or an older ship would win over it: a
// file dated ahead (a clock set wrong, a copy from another machine) would hide every run's
// building. The save keeps the time it was saved where that wins; otherwise it is given the time
// just past the latest file it must win over: a nanosecond on, or, where the file system keeps
// times in whole seconds (or in two, as some do), the next time it can tell apart, read back to
// be sure; failing that, the very same time, where the start takes the save at a tie. It is
// dated past nothing else, so a file dated ahead that is gone no longer moves the saves' times.
// Returns the first file it could not be dated past (dated as late as its file system can keep
// a time), or empty. SaveOrderMutex is held.
std::string DateSaveLocked(const std::string& path, const std::string& written, const timespec& saved) {
  const std::vector<Rival> rivals = RivalsOf(path, written, saved);
  timespec now;
  if (!LastSavedTime(written.c_str(), &now)) return std::string();
  const timespec steps[] = {{0, 1}, {1, 0}, {2, 0}, {0, 0}};
  for (const timespec& step : steps) {
    timespec want = saved;
    for (const Rival& rival : rivals) {
      const timespec past = TimeAfter(rival.saved, step);
      if (IsLaterThan(past, want)) want = past;
    }
    if ((IsLaterThan(want, now) || IsLaterThan(now, want)) && !SetSavedTimeOf(written, want, &now)) {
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

std::string StepAsideLocked(const std::string& path, const std::string& target, const char* extension,
                            std::string* notice);
void RetireSaveBroughtHomeLocked(ProtectedShipFile& file);
std::string WhyNoSave(const std::string& path);
void TellPlayer(const char* line);

// Only a path that names nothing at all is missing (nor is anything there when its folder is a
// file); anything else (a link to nothing, a folder, a file of another account, a folder that
// cannot be searched) is there.
bool PathNamesSomething(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

double ClockSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void PutHeaderAndName(const char* name, size_t length, std::vector<uint8_t>* out) {
  PutU8(out, ShipFileVersion);
  PutU8(out, static_cast<uint8_t>(length));
  out->insert(out->end(), name, name + length);
  PutU8(out, 0);
}

// Appends one chunk record for the present blocks of a block table; none when it is empty.
void PutChunkRecord(const Block* blocks, uint16_t mega, uint16_t super, uint16_t chunk,
                    std::vector<uint8_t>* out) {
  size_t start = out->size();
  out->resize(start + ChunkHeaderBytes + LevelEntries * BlockEntryBytes);
  uint8_t* entry = out->data() + start + ChunkHeaderBytes;
  uint16_t count = 0;
  for (uint16_t b = 0; b < LevelEntries; ++b) {
    const Block& block = blocks[b];
    if (!IsPresent(block)) continue;
    uint16_t look = PackBlockLook(BlockFacingOf(block.flags), BlockSpinOf(block.flags), block.material);
    uint16_t component = block.component & 0x3FFF;
    StoreU16(entry, look);
    StoreU16(entry + 2, component);
    StoreU16(entry + 4, b);
    entry += BlockEntryBytes;
    ++count;
  }
  if (count == 0) {
    out->resize(start);
    return;
  }
  uint8_t* header = out->data() + start;
  const uint16_t fields[4] = {mega, super, chunk, count};
  for (int i = 0; i < 4; ++i) StoreU16(header + 2 * i, fields[i]);
  out->resize(start + ChunkHeaderBytes + count * BlockEntryBytes);
}

// Fills a failure record, when there is one, with the player's line about a failed save.
void TellSaveFailure(SaveFailure* failure, const std::string& file, const std::string& reason) {
  if (!failure) return;
  snprintf(failure->line, sizeof failure->line, "Could not save %s: %s", file.empty() ? "the ship" : file.c_str(),
           reason.c_str());
}

// The mode and group a save beside a ship file takes from it: its permission bits, with the
// owner's read and write added (this run and the next must read and write the save beside a
// read-only or unreadable file), and its group. -1 each when it is not a regular file.
void NewFileLookLike(const char* like, int* mode, int64_t* group) {
  struct stat info;
  *mode = -1;
  *group = -1;
  if (!like || stat(like, &info) != 0 || !S_ISREG(info.st_mode)) return;
  *mode = static_cast<int>((info.st_mode & 0777) | S_IRUSR | S_IWUSR);
  *group = static_cast<int64_t>(info.st_gid);
}

// Writes a ship image to path; a file that is not there yet takes the mode and group of the
// file `like` names when one is given (a save beside a ship file).
int WriteShipImage(const char* path, const std::vector<uint8_t>& image, bool compressed, SaveFailure* failure,
                   const char* like = nullptr) {
  int mode;
  int64_t group;
  NewFileLookLike(like, &mode, &group);
  if (compressed) {
    std::vector<uint8_t> packed;
    if (!GzipBytes(image.data(), image.size(), &packed)) {
      LogErrorFormat("Could not save %s: compression failed", path);
      TellSaveFailure(failure, path, "compression failed");
      return 0;
    }
    if (WriteFileWholeAs(path, packed.data(), packed.size(), mode, group)) return 1;
  } else if (WriteFileWholeAs(path, image.data(), image.size(), mode, group)) {
    return 1;
  }
  TellSaveFailure(failure, path, ReasonOfError(errno));
  return 0;
}

// The save path of a ship, or empty after the error line when its file name cannot be one.
std::string SavePathOf(const Ship& ship, const char* extension) {
  if (!IsShipFileName(ship.fileName, MaxSaveFileNameChars)) {
    LogErrorFormat("Ship not saved: its file name is not a usable file name");
    return std::string();
  }
  return std::string("saves/") + ship.fileName + extension;
}

// Takes a lock for a save: waiting as long as it takes, or at most lockSeconds when that is
// not negative.
bool TakeSaveLock(Mutex* mutex, double lockSeconds) {
  if (lockSeconds < 0) return LockMutex(mutex) == ThreadSuccess;
  return LockMutexWithin(mutex, lockSeconds) == ThreadSuccess;
}

// A save of the ship file at path that has nowhere to go: refused with one error line. Where the
// start told the player that this run saves nothing, the line says so again and the failure is
// marked as told (the run ends as it said it would). SaveOrderMutex is held.
void RefuseSaveLocked(const std::string& path, SaveFailure* failure) {
  bool toldAtStart = false;
  for (const ProtectedShipFile& file : ProtectedShipFiles)
    if (file.path == path) toldAtStart = file.refusedAtStart;
  const std::string why = WhyNoSave(path);
  if (toldAtStart) {
    LogErrorFormat("Ship not saved: as this run said at its start, it will not save the ship%s",
                   why.empty() ? (", as every name beside " + path + " is taken").c_str() : why.c_str());
    TellSaveFailure(failure, path, "as this run said at its start, it will not save the ship");
    if (failure) failure->toldAtStart = true;
    return;
  }
  LogErrorFormat("Ship not saved: %s is kept as it is and no free name beside it remains%s", path.c_str(),
                 why.c_str());
  TellSaveFailure(failure, path, "it is kept as it is and no free name beside it remains" + why);
}

// After a save of the ship file at path wrote `written`: the save is dated so that the next
// start goes on with it, and once it has brought the ship home, the save beside it that the run
// went on with is removed and the save dated again, past only what is left. Returns the
// player's line when the save could not be dated past a file, the first time for that file.
// SaveOrderMutex is held.
std::string AfterSaveLocked(const std::string& path, const std::string& written) {
  ProtectedShipFile* file = nullptr;
  for (ProtectedShipFile& record : ProtectedShipFiles)
    if (record.path == path) file = &record;
  timespec saved;
  if (!file || !file->dated || !LastSavedTime(written.c_str(), &saved)) return std::string();
  std::string rival = DateSaveLocked(path, written, saved);
  if (written == path && !file->retire.path.empty()) {
    RetireSaveBroughtHomeLocked(*file);
    rival = DateSaveLocked(path, written, saved);
  }
  std::vector<std::string>& told = file->toldUndatable;
  if (rival.empty() || std::find(told.begin(), told.end(), rival) != told.end()) return std::string();
  told.push_back(rival);
  LogErrorFormat("Could not date %s after %s, which is dated as late as its file system can keep a time: the next "
                 "start goes on with %s unless its date is set (touch %s) or it is moved aside",
                 written.c_str(), rival.c_str(), rival.c_str(), rival.c_str());
  return written + " could not be dated after " + rival + ", which is dated as late as its file system can keep a " +
         "time, so the next start goes on with " + rival + ": set its date (touch " + rival + ") or move it aside";
}

// Copies the ship under WorldMutex, then writes outside it; whole saves are ordered.
int SaveShipLocked(const Ship* ship, int index, const char* extension, bool compressed, double lockSeconds,
                   SaveFailure* failure) {
  if (!TakeSaveLock(&SaveOrderMutex, lockSeconds)) {
    LogErrorFormat("Ship not saved: an earlier save did not finish within %g s", lockSeconds);
    TellSaveFailure(failure, "", "an earlier save did not finish in time");
    return 0;
  }
  std::vector<uint8_t> image;
  // The buffer is made and touched before the lock, at the size the last save needed, so
  // the copy under WorldMutex does not stall on fresh memory.
  image.resize(LastSaveImageCapacity);
  image.clear();
  std::string path;
  if (!TakeSaveLock(&WorldMutex, lockSeconds)) {
    UnlockMutex(&SaveOrderMutex);
    // Walking the tree while another thread changes it could write a torn ship over a whole one.
    LogErrorFormat("Ship not saved: the world stayed locked for %g s, so no whole copy of the ship could be made",
                   lockSeconds);
    TellSaveFailure(failure, "", "the ship was busy and could not be copied in time");
    return 0;
  }
  double lockedAt = ClockSeconds();
  if (!ship) ship = index >= 0 && index < ShipList.count ? &ShipList.ships[index] : nullptr;
  int built = 0;
  if (ship) {
    path = SavePathOf(*ship, extension);
    if (path.empty()) {
      TellSaveFailure(failure, "", "its file name is not a usable file name");
    } else {
      built = BuildShipFileImage(*ship, &image);
      if (!built) TellSaveFailure(failure, path, "its name is longer than 64 bytes");
    }
  } else {
    LogErrorFormat("Ship not saved: no ship at index %d", index);
    TellSaveFailure(failure, "", "it is not in the ship list");
  }
  UnlockMutex(&WorldMutex);
  LastSaveWorldMutexSeconds = ClockSeconds() - lockedAt;
  LastSaveImageCapacity = image.capacity();
  std::string target = SaveTargetLocked(path);
  // A file made read-only (or given to another account) while the run played is not written
  // over either: the saves step aside to a name beside it from here on.
  std::string notice;
  if (built && !target.empty()) target = StepAsideLocked(path, target, extension, &notice);
  if (built && target.empty()) {
    RefuseSaveLocked(path, failure);
    built = 0;
  }
  int saved = built && WriteShipImage(target.c_str(), image, compressed, failure,
                                     target != path ? path.c_str() : nullptr);
  std::string undatable;
  if (saved) undatable = AfterSaveLocked(path, target);
  UnlockMutex(&SaveOrderMutex);
  if (!notice.empty()) TellPlayer(notice.c_str());
  if (!undatable.empty()) TellPlayer(undatable.c_str());
  return saved;
}

// Reads one entry: the intact block it stores and its block number. False for an entry the
// writer never makes: a block number of 1000 or more, a reserved bit set, or a block the
// stored-block rule refuses (a material or component no catalogue entry has, facing 7).
bool ReadBlockEntry(ByteCursor* cursor, Block* block, uint16_t* number) {
  ShipFileBlockEntry entry;
  entry.look = ReadU16(cursor);
  entry.component = ReadU16(cursor);
  entry.block = ReadU16(cursor);
  memset(block, 0, sizeof *block);
  SetBlockState(block, Intact);
  SetBlockFacing(block, LookFacing(entry.look));
  SetBlockSpin(block, LookSpin(entry.look));
  block->material = LookMaterial(entry.look);
  block->component = entry.component & 0x3FFF;
  *number = entry.block;
  return entry.block < LevelEntries && !(entry.component & 0xC000) && !(entry.look & 0x8000) &&
         CheckStoredBlock(*block) == StoredBlockSound;
}

// Where a chunk comes in the writer's order: mega, then super, then chunk index ascending.
int64_t ChunkOrderOf(const ShipFileChunkHeader& header) {
  return (static_cast<int64_t>(header.mega) * LevelEntries + header.super) * LevelEntries + header.chunk;
}

// Whether a record of bytes up to damage (its header read, its entries whole at the cursor) is
// one the writer makes after the chunk at `previous` (-1 before the first record). Reads a
// copy of the cursor: nothing is applied before the whole record has been judged.
ShipFileStray StrayRecordOf(const ShipFileChunkHeader& header, ByteCursor entries, int64_t previous) {
  if (header.mega >= LevelEntries || header.super >= LevelEntries || header.chunk >= LevelEntries)
    return StrayChunkIndex;
  if (ChunkOrderOf(header) <= previous) return StrayChunkOutOfOrder;
  int before = -1;
  for (uint16_t i = 0; i < header.count; ++i) {
    Block block;
    uint16_t number;
    if (!ReadBlockEntry(&entries, &block, &number)) return StrayBlockValue;
    if (number <= before) return StrayBlockOutOfOrder;
    before = number;
  }
  return ShipFileNoStray;
}

// One record's entries; returns 0 when a block could not be stored (memory ran out).
int ApplyChunkRecord(Ship& ship, const ShipFileChunkHeader& header, ByteCursor* cursor,
                     ShipFileReport* report) {
  Block* blocks = nullptr;
  for (uint16_t i = 0; i < header.count; ++i) {
    Block block;
    uint16_t number;
    if (!ReadBlockEntry(cursor, &block, &number)) {
      ++report->skippedEntries;
      continue;
    }
    // The record's levels are made once; a cell that is still empty has nothing to
    // unregister, so the plain write is the raw write's whole effect there.
    if (!blocks) {
      CellRef cell;
      CellIndices at{header.mega, header.super, header.chunk, number};
      if (!EnsureBlockLevels(ship, at, &cell)) return 0;
      blocks = BlockTable(*cell.chunk);
    }
    int stored = IsPresent(blocks[number])
                     ? SetBlockRawByIndex(block, header.mega, header.super, header.chunk, number, ship)
                     : WriteBlock(block, header.mega, header.super, header.chunk, number, ship);
    if (!stored) return 0;
    ++report->appliedBlocks;
  }
  return 1;
}

const char* DescribeStray(ShipFileStray stray) {
  switch (stray) {
    case StrayChunkOutOfOrder:
      return "names a chunk that does not come after the one before it";
    case StrayChunkIndex:
      return "has a chunk index of 1000 or more";
    case StrayBlockOutOfOrder:
      return "lists its blocks out of order";
    case StrayBlockValue:
      return "holds a block with a bad block number, material, component or facing";
    case ShipFileNoStray:
      break;
  }
  return "is sound";
}

void LogReadDamage(const char* source, const ShipFileReport& report) {
  if (report.skippedRecords)
    LogWarningFormat("Ship file %s: skipped %u chunk records with indices of 1000 or more",
                     source, report.skippedRecords);
  if (report.skippedEntries)
    LogWarningFormat(
        "Ship file %s: skipped %u blocks with a bad block number, material, component or facing", source,
        report.skippedEntries);
  if (report.stray)
    LogWarningFormat("Ship file %s is damaged: past the damage a chunk record %s; it and all after it are dropped",
                     source, DescribeStray(report.stray));
  if (report.cut && report.perhapsWrong)
    LogWarningFormat("Ship file %s is damaged (its compressed data or checksum is wrong): loaded %u blocks, "
                     "which may include wrong ones",
                     source, report.appliedBlocks);
  else if (report.cut)
    LogWarningFormat("Ship file %s is cut or damaged: loaded the %u blocks before the damage",
                     source, report.appliedBlocks);
}

// A load left stored blocks out when it refused the file, stopped at damage or skipped a
// record or an entry: saving the ship it made would replace the file with a smaller ship.
bool LeftStoredBlocksOut(const ShipFileReport& report) {
  return report.refused || report.cut || report.skippedRecords || report.skippedEntries;
}

// Why a ship file's bytes are kept in a copy beside it: it was read only in part and a save
// would replace it with what was read, or it holds a ship the run does not go on with and the
// ship comes home over it.
enum ShipFileCopyKind : uint8_t { CopyOfPart = 0, CopyOfWrittenOver = 1 };
constexpr const char* CopySuffix[] = {".damaged", ".kept"};

// The name of the n-th kept copy of a file: <path>.damaged, then <path>.damaged.<n> (.kept for
// a file written over).
std::string KeptCopyPath(const char* path, ShipFileCopyKind kind, int n) {
  std::string copy = std::string(path) + CopySuffix[kind];
  return n == 0 ? copy : copy + "." + std::to_string(n);
}

void LogKeptCopy(const char* path, ShipFileCopyKind kind, const std::string& copy, bool before) {
  if (kind == CopyOfPart) {
    LogWarningFormat(before ? "Ship file %s was not loaded whole; its original was kept before as %s"
                            : "Ship file %s was not loaded whole; its original is kept as %s",
                     path, copy.c_str());
  } else {
    LogInfoFormat(before ? "Ship file %s holds a ship this run does not go on with; it was kept before as %s"
                         : "Ship file %s holds a ship this run does not go on with; it is kept as %s",
                  path, copy.c_str());
  }
}

// Keeps a ship file's bytes as they lie on disk under a name beside it, before a save can
// replace them. An earlier copy is never overwritten: a copy that holds the same bytes
// already serves, otherwise the next free name is taken (at most two digits, so that no
// copy's name ends in what reads as a ship file's three-letter extension). A new copy is as
// private as the file. Logs where the copy is, or one error line when none could be kept.
// The path of the copy that holds the bytes; empty when there is none.
std::string KeepOriginalShipFile(const char* path, ShipFileCopyKind kind = CopyOfPart) {
  std::vector<uint8_t> bytes;
  struct stat original;
  if (ReadFileBytes(path, MaxShipFileBytes, &bytes) != 1 || stat(path, &original) != 0) {
    LogErrorFormat(kind == CopyOfPart ? "Ship file %s was not loaded whole and could not be read again to keep a copy"
                                      : "Ship file %s could not be read again to keep a copy of its ship",
                   path);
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
    LogKeptCopy(path, kind, copy, false);
    return copy;
  }
  LogErrorFormat(kind == CopyOfPart ? "Ship file %s was not loaded whole and no copy was kept: %s and the %d names "
                                      "after it are taken"
                                    : "Ship file %s holds a ship this run does not go on with and no copy of it was "
                                      "kept: %s and the %d names after it are taken",
                 path, KeptCopyPath(path, kind, 0).c_str(), MaxKeptShipFileCopies);
  return std::string();
}

// The n-th name beside a ship file for this run's saves: <stem>.new.hvb, then
// <stem>.new.<n>.hvb, where the stem is the path without its ".hvb".
std::string RedirectedSaveName(const std::string& path, int n) {
  const std::string extension = ".hvb";
  std::string stem = path;
  if (stem.size() > extension.size() && stem.compare(stem.size() - extension.size(), extension.size(), extension) == 0)
    stem.resize(stem.size() - extension.size());
  return stem + ".new" + (n == 0 ? std::string() : "." + std::to_string(n)) + extension;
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

// The first of those names that is free; empty when every one is taken, or when this account
// may not make a file in the folder that holds them.
std::string FreeSaveNameBeside(const std::string& path) {
  if (!MayWriteFolderOf(path)) return std::string();
  for (int n = 0; n <= MaxRedirectedSaveNames; ++n) {
    std::string name = RedirectedSaveName(path, n);
    if (!PathNamesSomething(name.c_str())) return name;
  }
  return std::string();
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

void TellPlayer(const char* line) {
  if (void (*notify)(const char*) = ShipFilePlayerNotice.load()) notify(line);
}

// --- The player's lines about the ship a run goes on with ----------------------------------
// Every word of them is here, so that they read alike in every case.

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

// Why this run saves nothing at all for the ship file at path, as the end of "this run will
// not save the ship": no file can be made in its folder (which may be no folder at all); empty
// where one can, and only every name beside it is taken.
std::string WhyNoSave(const std::string& path) {
  if (MayWriteFolderOf(path)) return std::string();
  const std::string folder = FolderOfPath(path);
  const std::string bare = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  struct stat info;
  if (stat(bare.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return ", as " + bare + " is not a folder";
  if (stat(bare.c_str(), &info) != 0 && errno == ENOENT) return ", as " + folder + " is not there";
  return ", as this account may not write " + folder;
}

// "120 blocks loaded", "1 block of it could be read, which may include wrong ones".
std::string BlocksText(const ShipFileReport& report, const char* verb) {
  return std::to_string(report.appliedBlocks) + (report.appliedBlocks == 1 ? " block" : " blocks") + verb +
         (report.perhapsWrong ? ", which may include wrong ones" : "");
}

// Where the saves of the ship file at path go, as the player reads it.
std::string SavingTo(const std::string& target, const std::string& path) {
  return target.empty() ? "this run will not save the ship" + WhyNoSave(path) : "saving to " + target;
}

// "; <older> was saved before it and is left as it is", or nothing without one.
std::string OlderSaveText(const std::string& older) {
  return older.empty() ? std::string() : "; " + older + " was saved before it and is left as it is";
}

// How the ship file's part was kept: its copy, or the reason the run does not write over it.
struct KeptPart {
  KeptReason reason = NotKept;  // NotKept: the copy holds the original and saves go to the file
  std::string copy;
};

// The line for a run that goes on with what it read of the ship file.
std::string FileChosenLine(const std::string& path, bool whole, const ShipFileReport& report, const KeptPart& kept,
                           const std::string& target, const std::string& older) {
  if (whole)
    return path + " was loaded and is left as it is, as " + KeptReasonClause[kept.reason] + "; " +
           SavingTo(target, path) + OlderSaveText(older);
  const std::string read = path + " could not be read whole: " + BlocksText(report, " loaded");
  if (kept.reason == NotKept) return read + "; the original is kept as " + kept.copy + OlderSaveText(older);
  return read + "; it is left as it is, as " + KeptReasonClause[kept.reason] + ", and " + SavingTo(target, path) +
         OlderSaveText(older);
}

// "loaded <save>[ (its part and copy)] and saving to it" (or to the target, when that is the
// ship file at path), or where the saves go instead.
std::string SaveChosenText(const std::string& path, const std::string& beside, bool whole,
                           const ShipFileReport& report, const KeptPart& kept, const std::string& target) {
  std::string text = "loaded " + beside;
  if (!whole) {
    text += " (" + BlocksText(report, " of it could be read");
    if (!kept.copy.empty()) text += "; its original is kept as " + kept.copy;
    text += ")";
  }
  if (kept.reason == NotKept) return text + " and saving to " + (target == beside ? std::string("it") : target);
  return text + ", which is left as it is, as " + KeptReasonClause[kept.reason] + ", and " + SavingTo(target, path);
}

// --- Which ship a run goes on with ---------------------------------------------------------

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

// Whether this account may remove the file at path (a link itself, not what it leads to).
bool MayRemove(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && MayWriteFolderOf(path) && !StickyFolderKeeps(path, info.st_uid);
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

// A save beside a ship file, when it was last saved, and how it lay on disk when it was listed.
struct SaveBeside {
  std::string path;
  timespec saved;
  int number;
  struct stat listed;
};

// The saves beside a ship file that are regular files (links followed), newest first: by when
// each was last saved, and of two saved at the same time the later name first. The game writes
// back to the one it goes on with, so the newest holds the building of the last run that went
// on with one of them, whatever name it had.
std::vector<SaveBeside> SavesBesideNewestFirst(const std::string& path) {
  std::vector<SaveBeside> found;
  for (int n = 0; n <= MaxRedirectedSaveNames; ++n) {
    SaveBeside save{RedirectedSaveName(path, n), {}, n, {}};
    if (lstat(save.path.c_str(), &save.listed) == 0 && LastSavedTime(save.path.c_str(), &save.saved))
      found.push_back(save);
  }
  std::sort(found.begin(), found.end(), [](const SaveBeside& a, const SaveBeside& b) {
    if (IsLaterThan(a.saved, b.saved) || IsLaterThan(b.saved, a.saved)) return IsLaterThan(a.saved, b.saved);
    return a.number > b.number;
  });
  return found;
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

// The newest of the saves that holds a ship, or empty.
std::string NewestSaveHoldingAShip(const std::vector<SaveBeside>& saves) {
  for (const SaveBeside& beside : saves)
    if (HoldsAShip(beside.path.c_str())) return beside.path;
  return std::string();
}

// A ship file read whole that this run may write over was saved after the saves beside it: the
// run goes on with it and saves to it, as every run did. An older save beside it that holds a
// ship (one a run did not bring home) is named in errors.txt only: it holds no run's latest
// building, so the player's screen does not keep announcing it.
void LogOlderSaveBeside(const std::string& path, const std::vector<SaveBeside>& older) {
  const std::string beside = NewestSaveHoldingAShip(older);
  if (beside.empty()) return;
  LogInfoFormat("Ship file %s was saved last: this run goes on with it and saves to it; %s, saved before it, is "
                "left as it is",
                path.c_str(), beside.c_str());
}

// From the first save that brings the ship home to path on, the save beside it that the run
// went on with is to be removed (see RetireSaveBroughtHomeLocked).
void RetireOnceHome(const std::string& path, const SaveBeside& chosen) {
  LockMutex(&SaveOrderMutex);
  ShipFileRecordLocked(path).retire = SaveBroughtHome{chosen.path, chosen.listed};
  UnlockMutex(&SaveOrderMutex);
}

// The ship file is whole and this account may replace it, or it is not there, and a save beside
// it was saved after it: the run goes on with that save and its saves go to the ship file, so
// the ship comes home. The ship file's own ship was kept in `fileCopy` first (none when it is
// not there). Once the ship is home, the save beside it has served and is removed, so that the
// ship file is the one ship file and whatever copy a player puts in its place is what the next
// start goes on with; one read in part first leaves its original in a copy, as a save over it
// would. A link is left as it is, and so are a read-only one, one this account may not remove
// and one whose original could not be kept.
void GoHomeWithSaveBeside(const std::string& path, const std::string& fileCopy, const SaveBeside& chosen,
                          const ShipFileReport& report, bool sameTime) {
  const bool whole = !LeftStoredBlocksOut(report);
  KeptPart besideKept;
  // The player's read-only mark keeps it, as it keeps a file from being written over.
  bool retire = S_ISREG(chosen.listed.st_mode) && (chosen.listed.st_mode & S_IWUSR) && MayRemove(chosen.path);
  if (retire && !whole) {
    besideKept.copy = KeepOriginalShipFile(chosen.path.c_str());
    retire = !besideKept.copy.empty();
  }
  if (retire) RetireOnceHome(path, chosen);
  const std::string& beside = chosen.path;
  std::string loaded = SaveChosenText(path, beside, whole, report, besideKept, path);
  if (!fileCopy.empty()) loaded += ", whose ship is kept as " + fileCopy;
  const std::string reason =
      fileCopy.empty() ? path + " is not there; " + beside + " is the newest save beside it"
                       : beside + (sameTime ? " was saved at the same time as " : " was saved after ") + path;
  const std::string fate = beside + (retire ? " is removed once the ship is saved there" : " is left as it is");
  LogWarningFormat("Ship file %s: this run goes on with it and saves to %s; %s", reason.c_str(), path.c_str(),
                   fate.c_str());
  const std::string notice = reason + ": " + loaded + "; " + fate;
  TellPlayer(notice.c_str());
}

// From here on each save of the ship file at path is dated so that the next start goes on with
// it (see DateSaveLocked).
void DateSavesOf(const std::string& path) {
  LockMutex(&SaveOrderMutex);
  ShipFileRecordLocked(path).dated = true;
  UnlockMutex(&SaveOrderMutex);
}

// Decides whether saves may go over a file the run goes on with that was read in part: not
// when it may not be written over or its original cannot be kept as a copy.
KeptPart KeepPartOf(const char* path) {
  KeptPart kept;
  kept.reason = WhyNotWrittenOver(path);
  if (kept.reason != NotKept) return kept;
  kept.copy = KeepOriginalShipFile(path);
  if (kept.copy.empty()) kept.reason = KeptNoCopy;
  return kept;
}

// From here on no save of this run writes over the file at path: they go to target, or are
// refused when target is empty (the start has told the player so). `loadedFrom` is the file
// whose ship the run goes on with (empty: none). `why` completes "Ship file <path> ..." in the
// log: an error line, but for the player's own read-only mark, which is a choice, not a fault.
void ProtectShipFile(const std::string& path, const std::string& target, const std::string& loadedFrom,
                     const std::string& why, bool readOnlyMark) {
  LockMutex(&SaveOrderMutex);
  ProtectedShipFile& record = ShipFileRecordLocked(path);
  record.target = target;
  record.refusedAtStart = target.empty();
  UnlockMutex(&SaveOrderMutex);
  std::string line = "Ship file " + path + " " + why + ": it stays as it is, and ";
  const std::string noSave = target.empty() ? WhyNoSave(path) : std::string();
  if (!noSave.empty()) {
    LogErrorFormat("%sthis run's saves are refused%s", line.c_str(), noSave.c_str());
    return;
  }
  if (target.empty()) {
    LogErrorFormat("%sthis run's saves are refused, as %s and the %d names after it are taken", line.c_str(),
                   RedirectedSaveName(path, 0).c_str(), MaxRedirectedSaveNames);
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

// The run goes on with a save beside the ship file (newer than what was read of it, or the file
// could not be read at all, or is not there and may not be made): saves go to it, or beside,
// when it may not be written over itself. `opening` begins the player's line; `fileThere` ends
// it with the ship file left as it is.
void GoOnWithSaveBeside(const std::string& path, const SaveBeside& chosen, const ShipFileReport& report,
                        const std::string& opening, bool fileThere, const std::string& why, bool readOnlyMark) {
  const std::string& beside = chosen.path;
  const bool whole = !LeftStoredBlocksOut(report);
  KeptPart kept;
  if (whole) kept.reason = WhyNotWrittenOver(beside.c_str());
  if (!whole) kept = KeepPartOf(beside.c_str());
  const std::string target = kept.reason == NotKept ? beside : FreeSaveNameBeside(path);
  ProtectShipFile(path, target, beside, why, readOnlyMark);
  std::string notice = opening + SaveChosenText(path, beside, whole, report, kept, target);
  if (fileThere) notice += "; " + path + " is left as it is";
  TellPlayer(notice.c_str());
}

// The run goes on with what it read of the ship file, whole or in part (or, with nothing read
// of a refused file, with a new asteroid): saves go to it once its original is kept, or beside.
void GoOnWithFile(const std::string& path, bool whole, const ShipFileReport& report, KeptReason whyWhole,
                  const std::vector<SaveBeside>& older) {
  KeptPart kept;
  kept.reason = whyWhole;
  if (!whole) kept = KeepPartOf(path.c_str());
  const std::string olderSave = NewestSaveHoldingAShip(older);
  std::string target = path;
  if (kept.reason != NotKept) {
    target = FreeSaveNameBeside(path);
    std::string why = KeptReasonLogged[kept.reason];
    if (report.refused && kept.reason == KeptNoCopy) why = "was refused and no copy of it could be kept";
    if (!whole && kept.reason != KeptNoCopy) why = std::string("was not loaded whole and ") + KeptReasonState[kept.reason];
    ProtectShipFile(path, target, path, why, kept.reason == KeptReadOnly);
  }
  const std::string notice = FileChosenLine(path, whole, report, kept, target, olderSave);
  TellPlayer(notice.c_str());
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

// The save-time check: a target the run was to write that it may not write over any longer
// sends the saves aside, to a free name beside the ship file, from here on. SaveOrderMutex is
// held; the player's line comes back in `notice`, to be told once the mutex is let go.
std::string StepAsideLocked(const std::string& path, const std::string& target, const char* extension,
                            std::string* notice) {
  const KeptReason why = WhyNotWrittenOver(target.c_str());
  if (why == NotKept) return target;
  if (strcmp(extension, ".hvb") != 0) {
    LogErrorFormat("Ship not saved: %s %s", target.c_str(), KeptReasonState[why]);
    return std::string();
  }
  const std::string aside = FreeSaveNameBeside(path);
  SendSavesLocked(path, aside);
  const std::string line = "Ship file " + target + " " + KeptReasonLogged[why] + ": it stays as it is, and this run's saves go to " +
                           (aside.empty() ? "no name beside it" + (WhyNoSave(path).empty() ? std::string(", as every one is taken") : WhyNoSave(path)) : aside);
  if (why == KeptReadOnly && !aside.empty()) {
    LogInfoFormat("%s", line.c_str());
  } else {
    LogErrorFormat("%s", line.c_str());
  }
  *notice = target + " is left as it is, as " + KeptReasonClause[why] + "; " + SavingTo(aside, path);
  return aside;
}

// Once a save has brought the ship home to the ship file at path and lies on disk with its
// folder, the save beside it that the run went on with has served: it is removed, provided it
// is still the very file the run listed (the same file, of the same size and times: one a
// player or another run changed since is left as it is). Tried at each save until it is
// decided; a folder that cannot be flushed to disk leaves it for the next save. SaveOrderMutex
// is held.
void RetireSaveBroughtHomeLocked(ProtectedShipFile& file) {
  if (file.retire.path.empty()) return;
  if (!SyncFolderOf(file.path.c_str())) {
    LogWarningFormat("Could not flush the folder of %s to disk: %s stays until a later save", file.path.c_str(),
                     file.retire.path.c_str());
    return;
  }
  const SaveBroughtHome retire = file.retire;
  file.retire = SaveBroughtHome{};
  struct stat now;
  const struct stat& then = retire.listed;
  const bool unchanged = lstat(retire.path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
                         now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
                         !IsLaterThan(now.st_mtim, then.st_mtim) && !IsLaterThan(then.st_mtim, now.st_mtim) &&
                         !IsLaterThan(now.st_ctim, then.st_ctim) && !IsLaterThan(then.st_ctim, now.st_ctim);
  if (!unchanged) {
    LogInfoFormat("Ship file %s changed after this run loaded it, so it is left as it is", retire.path.c_str());
    return;
  }
  if (unlink(retire.path.c_str()) != 0) {
    LogWarningFormat("Could not remove %s, whose ship came home to %s: %s", retire.path.c_str(), file.path.c_str(),
                     strerror(errno));
    return;
  }
  SyncFolderOf(retire.path.c_str());
  LogInfoFormat("Ship file %s holds the ship now: %s, which this run went on with, is removed", file.path.c_str(),
                retire.path.c_str());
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

// --- Writing --------------------------------------------------------------------------------

int BuildShipFileImage(const Ship& ship, std::vector<uint8_t>* out) {
  out->clear();
  const char* name = ship.name ? ship.name : "";
  size_t length = strlen(name);
  if (length > MaxShipNameBytes) return LogError("Ship name's too long to save. What did you do.");
  // Room for every block table at its fullest, so the copy never grows its buffer while
  // WorldMutex is held.
  size_t tables = 0;
  ForEachChunk(ship, [&tables](Chunk& chunk, CellIndices) { tables += BlockTable(chunk) != nullptr; });
  out->reserve(3 + length + tables * (ChunkHeaderBytes + LevelEntries * BlockEntryBytes));
  PutHeaderAndName(name, length, out);
  ForEachChunk(ship, [out](Chunk& chunk, CellIndices at) {
    Block* blocks = BlockTable(chunk);
    if (blocks) PutChunkRecord(blocks, at.mega, at.super, at.chunk, out);
  });
  return 1;
}

int WriteBinaryShipFile(Ship ship, const char* path) {
  std::vector<uint8_t> image;
  if (!BuildShipFileImage(ship, &image)) return 0;
  return WriteShipImage(path, image, true, nullptr);
}

int WriteUncompressedShipFile(Ship ship, const char* path) {
  std::vector<uint8_t> image;
  if (!BuildShipFileImage(ship, &image)) return 0;
  return WriteShipImage(path, image, false, nullptr);
}

int SaveShip(Ship ship) { return SaveShipLocked(&ship, -1, ".hvb", true, -1, nullptr); }
int SaveShipUncompressed(Ship ship) { return SaveShipLocked(&ship, -1, ".hvr", false, -1, nullptr); }
int SaveShipAt(int index, SaveFailure* failure) { return SaveShipLocked(nullptr, index, ".hvb", true, -1, failure); }
int SaveShipAtWithin(int index, double lockSeconds, SaveFailure* failure) {
  return SaveShipLocked(nullptr, index, ".hvb", true, lockSeconds < 0 ? 0 : lockSeconds, failure);
}

// --- Reading --------------------------------------------------------------------------------

int ApplyShipFileBytes(Ship& ship, const uint8_t* data, size_t length, ShipFileReadMode mode,
                       ShipFileExtent extent, const char* source, ShipFileReport* report) {
  ShipFileReport local;
  if (!report) report = &local;
  memset(report, 0, sizeof *report);
  ByteCursor cursor = MakeCursor(data, length);
  uint8_t version = ReadU8(&cursor);
  uint8_t nameLength = ReadU8(&cursor);
  if (cursor.failed) {
    report->refused = true;
    LogWarningFormat("Ship file %s refused: it is too short to hold its header", source);
    return 0;
  }
  if (nameLength > MaxShipNameBytes) {
    report->refused = true;
    LogWarningFormat("Ship file %s refused: its name length %u is above 64", source, nameLength);
    return 0;
  }
  char name[MaxShipNameBytes + 2];
  if (!ReadBytes(&cursor, name, static_cast<size_t>(nameLength) + 1)) {
    report->refused = true;
    LogWarningFormat("Ship file %s refused: it ends inside its name", source);
    return 0;
  }
  if (version != ShipFileVersion) LogWarning("Old save file. Going to try to load anyway");
  if (name[nameLength] != 0) {
    LogWarningFormat("Ship file %s: its name has no end mark; the name is cut", source);
  }
  name[nameLength] = 0;
  ReplaceText(&ship.name, name);
  const bool upToDamage = extent != ShipBytesWhole;
  report->cut = upToDamage;
  report->perhapsWrong = extent == ShipBytesPerhapsWrong;
  if (mode == ShipReadNameOnly) return 1;

  int64_t previousChunk = -1;  // bytes up to damage: the last applied record's place in the order
  while (CursorLeft(cursor) > 0) {
    if (CursorLeft(cursor) < ChunkHeaderBytes) {
      report->cut = true;
      break;
    }
    ShipFileChunkHeader header;
    header.mega = ReadU16(&cursor);
    header.super = ReadU16(&cursor);
    header.chunk = ReadU16(&cursor);
    header.count = ReadU16(&cursor);
    if (header.count == 0 || header.count > LevelEntries) {
      // The count frames the records: past a bad one nothing can be trusted.
      LogWarningFormat("Ship file %s: a chunk record counts %u blocks; reading stops there",
                       source, header.count);
      report->cut = true;
      break;
    }
    size_t entryBytes = static_cast<size_t>(header.count) * BlockEntryBytes;
    if (CursorLeft(cursor) < entryBytes) {
      report->cut = true;
      break;
    }
    if (upToDamage) {
      // Garbage that still frames as records ends at the first one the writer cannot have
      // written there; whole bytes keep their order and their skips as they always did.
      report->stray = StrayRecordOf(header, cursor, previousChunk);
      if (report->stray != ShipFileNoStray) break;
      previousChunk = ChunkOrderOf(header);
    } else if (header.mega >= LevelEntries || header.super >= LevelEntries || header.chunk >= LevelEntries) {
      ++report->skippedRecords;
      cursor.position += entryBytes;
      continue;
    }
    if (!ApplyChunkRecord(ship, header, &cursor, report)) {
      LogErrorFormat("Ship file %s: out of memory while loading", source);
      FreeShipChunks(ship);
      report->refused = true;
      return 0;
    }
  }
  LogReadDamage(source, *report);
  return 1;
}

void RebuildDerivedShipData(Ship& ship) {
  RecomputeOriginsAndGraphicBlocks(ship);
  RelightShip(ship);
  RecomputeAllVisibility(ship);
  Stats* stats = ComputeShipStats(ship);
  if (stats) {
    free(ship.stats);
    ship.stats = stats;
  }
}

char* FileNameOfShipPath(const char* path) {
  size_t length = path ? strlen(path) : 0;
  if (length < 6 + 4 + 1) return nullptr;
  std::string name(path + 6, length - 10);
  return CopyString(name.c_str());
}

int LoadBinaryShipFileReport(Ship& ship, const char* path, ShipFileReadMode mode, bool skipDerived,
                             ShipFileReport* report) {
  memset(report, 0, sizeof *report);
  std::vector<uint8_t> bytes;
  GzReadEnd end;
  int read = ReadGzFile(path, MaxShipFileBytes, &bytes, &end);
  if (read == 0) return 0;
  const ShipFileExtent extent = read == 1                  ? ShipBytesWhole
                                : end == GzDataMayBeWrong ? ShipBytesPerhapsWrong
                                                          : ShipBytesUpToDamage;
  if (!ApplyShipFileBytes(ship, bytes.data(), bytes.size(), mode, extent, path, report)) return 0;
  char* fileName = FileNameOfShipPath(path);
  if (fileName) {
    free(ship.fileName);
    ship.fileName = fileName;
  }
  if (mode == ShipReadNameOnly) return 1;
  if (!skipDerived) RebuildDerivedShipData(ship);
  return 1;
}

int LoadBinaryShipFile(Ship& ship, const char* path, ShipFileReadMode mode, bool skipDerived) {
  ShipFileReport report;
  return LoadBinaryShipFileReport(ship, path, mode, skipDerived, &report);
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
  // file is in; the others stay as they are. With nothing read of the file, any save beside it
  // that loads is newer.
  const std::vector<SaveBeside> saves = SavesBesideNewestFirst(path);
  DateSavesOf(path);
  timespec fileSaved;
  const bool timed = loaded && LastSavedTime(path.c_str(), &fileSaved);
  std::vector<SaveBeside> newer, older;
  SplitByTime(saves, timed ? &fileSaved : nullptr, &newer, &older);
  if (!newer.empty()) {
    if (loaded) FreeShipChunks(ship);
    ShipFileReport besideReport;
    const SaveBeside* chosen = LoadFirstSaveThatLoads(ship, newer, path, skipDerived, &besideReport);
    if (chosen) {
      const std::string& beside = chosen->path;
      const bool sameTime = timed && !IsLaterThan(chosen->saved, fileSaved);
      const std::string after = beside + (sameTime ? " was saved at the same time as it: " : " was saved after it: ");
      const std::string newerWhy = sameTime ? " and a save beside it was saved at the same time" : " and a save beside it is newer";
      // No ship a file holds is lost to a homecoming: the file's own is kept in a copy first,
      // and where none can be kept, the run goes on beside the file instead.
      std::string fileCopy;
      if (home && there) fileCopy = KeepOriginalShipFile(path.c_str(), CopyOfWrittenOver);
      if (home && (!there || !fileCopy.empty())) {
        GoHomeWithSaveBeside(path, fileCopy, *chosen, besideReport, sameTime);
      } else if (home) {
        GoOnWithSaveBeside(path, *chosen, besideReport, path + " " + KeptReasonState[KeptNoCopy] + "; " + after, true,
                           "holds a ship this run does not go on with and no copy of it could be kept", false);
      } else if (!there) {
        GoOnWithSaveBeside(path, *chosen, besideReport,
                           path + " is not there; " + beside + " is the newest save beside it: ", false,
                           "is not there and may not be made", false);
      } else if (!loaded && report.refused) {
        GoOnWithSaveBeside(path, *chosen, besideReport, path + " could not be read; ", false,
                           "was refused and a save beside it loads", false);
      } else if (!loaded) {
        GoOnWithSaveBeside(path, *chosen, besideReport, path + " could not be read; ", false,
                           "exists but could not be read" + WhyUnreadable(path.c_str()), false);
      } else if (whole) {
        GoOnWithSaveBeside(path, *chosen, besideReport, path + " " + KeptReasonState[whyWhole] + "; " + after, true,
                           KeptReasonLogged[whyWhole] + newerWhy,
                           whyWhole == KeptReadOnly);
      } else {
        GoOnWithSaveBeside(path, *chosen, besideReport, path + " could not be read whole; " + after, true,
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
    return loaded;
  }
  if (loaded || report.refused) {
    GoOnWithFile(path, whole, report, whyWhole, older);
    return loaded;
  }
  // Nothing of the file was read and no save beside it loads: a new asteroid, saved beside it.
  const std::string target = FreeSaveNameBeside(path);
  if (!there) {
    ProtectShipFile(path, target, std::string(), "is not there and may not be made", false);
    const std::string notice = path + " is not there and " + SavingTo(target, path);
    TellPlayer(notice.c_str());
    return 0;
  }
  ProtectShipFile(path, target, std::string(), "exists but could not be read" + WhyUnreadable(path.c_str()), false);
  const std::string notice = path + " could not be read; " + SavingTo(target, path);
  TellPlayer(notice.c_str());
  return 0;
}

void ForgetProtectedShipFiles() {
  LockMutex(&SaveOrderMutex);
  ProtectedShipFiles.clear();
  UnlockMutex(&SaveOrderMutex);
}

// --- The ship list ------------------------------------------------------------------------

// The ship mover and the cursor read the list holding MovementMutex alone, and the mover writes
// the listed ships' positions under it: the array is moved and the count raised under it too,
// inside the WorldMutex the caller holds. The record is loaded between the two, outside it.
Ship* PrepareNewShipRecord(ShipListRecord& list) {
  size_t oldBytes = static_cast<size_t>(list.count) * sizeof(Ship);
  if (list.count == UINT16_MAX) return nullptr;
  LockMutex(&MovementMutex);
  Ship* grown = static_cast<Ship*>(ReallocZeroed(list.ships, oldBytes + sizeof(Ship), oldBytes));
  if (grown) list.ships = grown;
  UnlockMutex(&MovementMutex);
  if (!grown) {
    LogError("Could not allocate ship list");
    return nullptr;
  }
  Ship& ship = list.ships[list.count];
  InitShip(ship, list.count);
  if (!AllocateMegaChunkTable(ship)) {
    DiscardNewShipRecord(list);
    return nullptr;
  }
  return &ship;
}

void CommitNewShipRecord(ShipListRecord& list) {
  LockMutex(&MovementMutex);
  ++list.count;
  UnlockMutex(&MovementMutex);
}

void DiscardNewShipRecord(ShipListRecord& list) {
  Ship& ship = list.ships[list.count];
  DestroyShip(ship);
  memset(&ship, 0, sizeof ship);
}

void PlaceLoadedShipAt(Ship& ship, int64_t x, int64_t y, int64_t z, float extraOffset) {
  const int64_t point[3] = {x, y, z};
  const uint16_t size[3] = {ship.stats->sizeX, ship.stats->sizeY, ship.stats->sizeZ};
  int64_t* position[3] = {&ship.posX, &ship.posY, &ship.posZ};
  for (int axis = 0; axis < 3; ++axis) {
    float offset = static_cast<float>(size[axis]) / 2.0f * PositionUnitsPerBlock + 30000.0f + extraOffset;
    *position[axis] = static_cast<int64_t>(static_cast<float>(point[axis]) - offset);
  }
}

void AddShipFromBinaryFile(ShipListRecord& list, const char* name, int64_t x, int64_t y, int64_t z) {
  if (!name) return;
  const char* bare = strncmp(name, "saves/", 6) == 0 ? name + 6 : name;
  if (!IsShipFileName(bare, MaxAddFileNameChars)) {
    LogErrorFormat("Ship not loaded: its name is not a usable file name");
    return;
  }
  std::string path = std::string("saves/") + bare;
  Ship* ship = PrepareNewShipRecord(list);
  if (!ship) return;
  if (!LoadBinaryShipFile(*ship, path.c_str(), ShipReadBlocks, false) || !ship->stats) {
    LogWarningFormat("Ship file %s could not be loaded; no ship was added", path.c_str());
    DiscardNewShipRecord(list);
    return;
  }
  PlaceLoadedShipAt(*ship, x, y, z, 50000000.0f);
  CommitNewShipRecord(list);
}
