// The ship directory store: in-place block updates, whole-folder saves swapped in by rename,
// the checked folder loaders, conversions to and from the binary ship file, and debug dumps.
#include "shipfiles/ship_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/byte_cursor.h"
#include "core/file_bytes.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/threads.h"
#include "ship/stats.h"
#include "ship/stored_block.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

std::atomic<bool> ShipDirectorySwapByTwoRenames{false};
std::atomic<void (*)(int)> ShipDirectorySwapStepHook{nullptr};

namespace {

// Orders whole-folder saves, block updates and whole loads against one another, so no two of
// them touch one folder at once. It is taken alone or inside WorldMutex (the loaders of the
// ship list run under it) and, while it is held, only leaf locks are waited for (the log's,
// the cell-table pool's): never WorldMutex or the save order.
Mutex DirectoryStoreMutex = PTHREAD_MUTEX_INITIALIZER;

struct DirectoryLock {
  DirectoryLock() { LockMutex(&DirectoryStoreMutex); }
  ~DirectoryLock() { UnlockMutex(&DirectoryStoreMutex); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
};

constexpr size_t MaxInfoFileBytes = 4096;
constexpr size_t MaxSuperChunkFileBytes = MaxSuperChunkRecords * SuperChunkRecordBytes;

bool IsDirectoryPath(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFilePath(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// 1 when the folder exists afterwards.
bool MakeFolder(const std::string& path) {
  return MakeDirectory(path.c_str()) == 0 || IsDirectoryPath(path);
}

void SyncPath(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // best effort: what it covers was already written and checked
  close(fd);
}

std::string ShipFolderOf(const char* name) { return std::string("saves/") + name; }
// Where a folder being replaced waits while the two-rename swap runs. It carries the mark of
// the game's temporary files, so no folder of the player's is ever taken for it (and removed).
std::string PreviousFolderOf(const char* name) {
  return std::string("saves/.") + name + TemporaryFileMark + "old";
}
// The new folder of a save: "saves/.<name>.saving-" and what mkdtemp puts after it.
std::string NewFolderPatternOf(const char* name) { return TemporaryPatternFor(ShipFolderOf(name)); }

// Names of a folder's entries that do not start with '.', sorted. 0 when it cannot be listed.
int ListFolder(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = opendir(path.c_str());
  if (!dir) return 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    names->emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names->begin(), names->end());
  return 1;
}

// A level index written as the folder store writes it: decimal without leading zeros, below
// 1,000, followed by exactly the suffix. Anything else is no index.
bool ParseLevelName(const std::string& name, const char* suffix, uint16_t* index) {
  size_t suffixLength = strlen(suffix);
  if (name.size() <= suffixLength || name.compare(name.size() - suffixLength, suffixLength, suffix) != 0)
    return false;
  std::string digits = name.substr(0, name.size() - suffixLength);
  if (digits.empty() || digits.size() > 3) return false;
  if (digits.size() > 1 && digits[0] == '0') return false;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *index = static_cast<uint16_t>(value);
  return true;
}

// Removes a folder this store made (a new folder of an interrupted save, a folder swapped
// out) with every entry in it, hidden ones too: an interrupted file write leaves a hidden
// temporary file behind. Links are removed, never followed.
int RemoveFolderWhole(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return -1;
  if (S_ISDIR(info.st_mode)) {
    DIR* dir = opendir(path.c_str());
    if (dir) {
      std::vector<std::string> names;
      while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
      }
      closedir(dir);
      for (const std::string& name : names) RemoveFolderWhole(path + "/" + name);
    }
  }
  return remove(path.c_str());
}

// Brings back a ship folder that a two-rename swap left parked, and clears what earlier
// interrupted saves left behind. The caller holds DirectoryStoreMutex.
void RecoverShipFolder(const char* name) {
  std::string folder = ShipFolderOf(name);
  std::string previous = PreviousFolderOf(name);
  if (!PathExists(folder)) {
    if (IsDirectoryPath(previous) && rename(previous.c_str(), folder.c_str()) == 0) {
      LogWarningFormat("Ship folder %s was restored from an interrupted save", folder.c_str());
      SyncPath("saves");
    }
    return;
  }
  if (IsDirectoryPath(previous)) RemoveFolderWhole(previous);
}

// Removes the half-written new folders of interrupted saves of this ship.
void RemoveStaleNewFolders(const char* name) {
  DIR* dir = opendir("saves");
  if (!dir) return;
  // The pattern without its XXXXXX: what every new folder of this ship's saves starts with.
  std::string pattern = NewFolderPatternOf(name).substr(strlen("saves/"));
  std::string prefix = pattern.substr(0, pattern.size() - TemporaryUniqueChars);
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    std::string entryName = entry->d_name;
    if (entryName.compare(0, prefix.size(), prefix) != 0 || !IsTemporaryFileName(entry->d_name)) continue;
    if (entryName.size() != pattern.size()) continue;  // another ship's, whose name goes on past this one's
    stale.push_back("saves/" + entryName);
  }
  closedir(dir);
  for (const std::string& path : stale)
    if (IsDirectoryPath(path)) RemoveFolderWhole(path);
}

bool CheckFolderName(const char* name, const char* what) {
  if (IsShipFileName(name, MaxShipDirectoryNameChars)) return true;
  LogErrorFormat("%s: the ship's file name is not a usable folder name", what);
  return false;
}

// Reads all of a file up to maxBytes through the shared opener (a FIFO or a device is refused,
// never read). 1 read whole, 2 longer than maxBytes (out holds the first maxBytes), 0 when it
// cannot be opened or read.
int ReadFileBounded(const std::string& path, size_t maxBytes, std::vector<uint8_t>* out) {
  return ReadFileFirstBytes(path.c_str(), maxBytes, out);
}

void PutChunkRecord(const Chunk& chunk, uint16_t chunkIndex, std::vector<uint8_t>* out) {
  size_t start = out->size();
  out->resize(start + SuperChunkRecordBytes);
  uint8_t* record = out->data() + start;
  StoreU16(record, chunkIndex);
  const Block* blocks = BlockTable(chunk);
  if (!blocks) return;  // a chunk without blocks is written as 1,000 zeroed ones
  for (int b = 0; b < LevelEntries; ++b) WriteBlockBytes(blocks[b], record + 2 + b * BlockBytes);
}

int AppendChunkRecordTo(Chunk& chunk, uint16_t chunkIndex, int fd, const char* source) {
  off_t length = lseek(fd, 0, SEEK_END);
  if (length < 0) {
    LogErrorFormat("Superchunk file %s cannot be sized; block update dropped", source);
    return 0;
  }
  if (length % static_cast<off_t>(SuperChunkRecordBytes) != 0) {
    LogErrorFormat("Superchunk file %s is damaged (%lld bytes are not whole records); block update dropped",
                   source, static_cast<long long>(length));
    return 0;
  }
  off_t slot = length / static_cast<off_t>(SuperChunkRecordBytes);
  if (slot >= static_cast<off_t>(MaxSuperChunkRecords)) {
    LogErrorFormat("Superchunk file %s already holds %u records; block update dropped", source,
                   static_cast<unsigned>(MaxSuperChunkRecords));
    return 0;
  }
  std::vector<uint8_t> record;
  PutChunkRecord(chunk, chunkIndex, &record);
  if (!WriteAllAt(fd, record.data(), record.size(), length)) {
    int savedErrno = errno;
    // A cut record would shift every later append: the file goes back to its whole records.
    if (ftruncate(fd, length) != 0) {}
    LogErrorFormat("Superchunk file %s: could not append a chunk record (%s); block update dropped",
                   source, strerror(savedErrno));
    return 0;
  }
  // The caller's next write follows the record, never lands on it.
  if (lseek(fd, length + static_cast<off_t>(record.size()), SEEK_SET) < 0) {
    LogErrorFormat("Superchunk file %s: the position after the appended record cannot be set (%s)", source,
                   strerror(errno));
  }
  chunk.fileSlot = static_cast<int16_t>(slot);
  return 1;
}

// An append killed halfway leaves the file ending inside a record, which no reader applies:
// the file goes back to its whole records, so that the next append lands on a record
// boundary and in-place writes find the file whole. 1 when the file is whole afterwards.
int CutBackToWholeRecords(int fd, const char* source) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    LogErrorFormat("Superchunk file %s cannot be sized; block update dropped", source);
    return 0;
  }
  off_t tail = info.st_size % static_cast<off_t>(SuperChunkRecordBytes);
  if (tail == 0) return 1;
  off_t whole = info.st_size - tail;
  if (ftruncate(fd, whole) != 0) {
    LogErrorFormat("Superchunk file %s ends inside a record and cannot be cut back (%s); block update dropped",
                   source, strerror(errno));
    return 0;
  }
  LogWarningFormat("Superchunk file %s ended inside a record (%lld bytes of a cut-off append); cut back to its "
                   "%lld whole records",
                   source, static_cast<long long>(tail),
                   static_cast<long long>(whole / static_cast<off_t>(SuperChunkRecordBytes)));
  return 1;
}

// The bounded, checked in-place write of one block.
int WriteBlockInPlace(int fd, const char* source, int16_t slot, uint16_t chunkIndex,
                      uint16_t blockIndex, const Block& block) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    LogErrorFormat("Superchunk file %s cannot be sized; block update dropped", source);
    return 0;
  }
  off_t length = info.st_size;
  off_t recordStart = static_cast<off_t>(slot) * static_cast<off_t>(SuperChunkRecordBytes);
  if (slot < 0 || length % static_cast<off_t>(SuperChunkRecordBytes) != 0 ||
      recordStart + static_cast<off_t>(SuperChunkRecordBytes) > length) {
    LogErrorFormat("Superchunk file %s is damaged or shorter than the chunk's record; block update dropped",
                   source);
    return 0;
  }
  uint8_t header[2];
  if (pread(fd, header, sizeof header, recordStart) != static_cast<ssize_t>(sizeof header)) {
    LogErrorFormat("Superchunk file %s cannot be read; block update dropped", source);
    return 0;
  }
  ByteCursor cursor = MakeCursor(header, sizeof header);
  uint16_t stored = ReadU16(&cursor);
  if (cursor.failed || stored != chunkIndex) {
    LogErrorFormat("Superchunk file %s holds chunk %u where chunk %u was expected; block update dropped",
                   source, stored, chunkIndex);
    return 0;
  }
  uint8_t bytes[BlockBytes];
  WriteBlockBytes(block, bytes);
  if (!WriteAllAt(fd, bytes, sizeof bytes, static_cast<off_t>(BlockUpdateOffset(slot, blockIndex)))) {
    LogErrorFormat("Superchunk file %s: the block update could not be written (%s)", source, strerror(errno));
    return 0;
  }
  return 1;
}

// A table of 1,000 super chunks or chunks where the level has none; chunks start without a
// record slot. Null after logging when memory runs out.
SuperChunk* EnsureSuperChunkTable(MegaChunk& mega) {
  SuperChunk* supers = SuperChunkTable(mega);
  if (supers) return supers;
  supers = static_cast<SuperChunk*>(calloc(LevelEntries, sizeof(SuperChunk)));
  if (!supers) {
    LogError("Could not allocate block");
    return nullptr;
  }
  PublishSuperChunkTable(mega, supers);
  return supers;
}

Chunk* EnsureChunkTable(SuperChunk& super) {
  Chunk* chunks = ChunkTable(super);
  if (chunks) return chunks;
  chunks = static_cast<Chunk*>(calloc(LevelEntries, sizeof(Chunk)));
  if (!chunks) {
    LogError("Could not allocate block");
    return nullptr;
  }
  for (int c = 0; c < LevelEntries; ++c) chunks[c].fileSlot = NoFileSlot;
  PublishChunkTable(super, chunks);
  return chunks;
}

// A block from a file as the store may keep it: a slot that is not empty holds a block only
// when it passes the stored-block rule every loader applies, otherwise it becomes empty (a
// slot of 0xFF flag bytes is no block of material 0); the temperature registration bit
// describes the list of a running game, never a file, so it is cleared.
bool SanitiseStoredBlock(Block* block) {
  block->flags = static_cast<uint8_t>(block->flags & ~TempUnStable);
  if (BlockStateOf(block->flags) == Empty) return true;
  if (CheckStoredBlock(*block) == StoredBlockSound) return true;
  memset(block, 0, sizeof *block);
  return false;
}

// Reads a record's first blocks into its chunk, each sanitised. 0 when memory ran out.
int ReadRecordBlocks(Chunk& chunk, ByteCursor* cursor, int count, SuperChunkReport* report) {
  Block* blocks = EnsureChunkBlockTable(chunk);
  if (!blocks) return 0;
  for (int b = 0; b < count; ++b) {
    uint8_t raw[BlockBytes];
    ReadBytes(cursor, raw, sizeof raw);
    Block block = ReadBlockBytes(raw);
    if (!SanitiseStoredBlock(&block)) ++report->emptiedBlocks;
    blocks[b] = block;
  }
  return 1;
}

// The record the file ends inside (an append that was cut off): the blocks it holds whole are
// loaded, as a short read keeps what it read. Its chunk gets no slot from it: the next open
// for an update cuts the tail away, and a slot there would name a record that is gone (or,
// once a later append fills the place, another chunk's). The chunk's next update appends
// a whole record of it instead. 0 when memory ran out.
int ApplyCutRecord(Chunk* chunks, ByteCursor* cursor, int mode, SuperChunkReport* report) {
  if (CursorLeft(*cursor) < 2) return 1;
  uint16_t chunkIndex = ReadU16(cursor);
  size_t wholeBlocks = CursorLeft(*cursor) / BlockBytes;
  if (!IsLevelIndex(chunkIndex) || mode == DirectorySlotsOnly || wholeBlocks == 0) return 1;
  report->cutRecordBlocks = static_cast<uint32_t>(wholeBlocks);
  return ReadRecordBlocks(chunks[chunkIndex], cursor, static_cast<int>(wholeBlocks), report);
}

void LogSuperChunkDamage(const char* source, const SuperChunkReport& report) {
  if (!report.skippedRecords && !report.emptiedBlocks && !report.cut) return;
  std::string cut;
  if (report.cut) cut = ", ends inside a record";
  if (report.cutRecordBlocks) cut += " (its " + std::to_string(report.cutRecordBlocks) + " whole blocks are read)";
  LogWarningFormat(
      "Superchunk file %s is damaged: skipped %u records with a bad chunk index or past the limit, "
      "emptied %u blocks that no cell can hold%s",
      source, report.skippedRecords, report.emptiedBlocks, cut.c_str());
}

void PutShipInfo(const Ship& ship, std::vector<uint8_t>* out) {
  PutU16(out, ShipInfoVersion);
  PutS64(out, ship.posX);
  PutS64(out, ship.posY);
  PutS64(out, ship.posZ);
  PutS32(out, ship.velX);
  PutS32(out, ship.velY);
  PutS32(out, ship.velZ);
}

// Writes a file that must not exist yet inside a new folder, every write and the close
// checked. It is flushed to disk later with the rest of the folder: one flush of many files
// costs about what one file's does.
int WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    LogErrorFormat("Could not save %s: %s", path.c_str(), strerror(errno));
    return 0;
  }
  int ok = WriteAllAt(fd, bytes.data(), bytes.size(), 0);
  int savedErrno = errno;
  if (close(fd) != 0 && ok) {
    ok = 0;
    savedErrno = errno;
  }
  if (!ok) LogErrorFormat("Could not save %s: %s", path.c_str(), strerror(savedErrno));
  return ok;
}

// Flushes written files and then their folders; 1 when every flush succeeded.
int SyncWrittenPaths(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
  for (const std::string& path : files) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    int ok = fd >= 0 && fsync(fd) == 0;
    int savedErrno = errno;
    if (fd >= 0) close(fd);
    if (!ok) {
      LogErrorFormat("Could not save %s: %s", path.c_str(), strerror(savedErrno));
      return 0;
    }
  }
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) SyncPath(*folder);
  return 1;
}

// A chunk and the slot it gets once the save that computed it succeeded.
struct PendingSlot {
  Chunk* chunk;
  int16_t slot;
};

// Writes the whole ship into a fresh folder. 1 when every file was written, checked and
// flushed.
int WriteShipFolderContents(const Ship& ship, const std::string& folder, std::vector<PendingSlot>* slots) {
  std::vector<std::string> files;
  std::vector<std::string> folders = {folder};
  std::vector<uint8_t> bytes;
  PutShipInfo(ship, &bytes);
  files.push_back(folder + "/info.hif");
  if (!WriteNewFile(files.back(), bytes)) return 0;
  MegaChunk* megas = MegaChunkTable(ship);
  for (int m = 0; megas && m < LevelEntries; ++m) {
    SuperChunk* supers = SuperChunkTable(megas[m]);
    if (!supers) continue;
    std::string megaFolder = folder + "/" + std::to_string(m);
    if (MakeDirectory(megaFolder.c_str()) != 0) {
      LogErrorFormat("Could not make the folder %s: %s", megaFolder.c_str(), strerror(errno));
      return LogError("Couldn't save SuperChunk - Maybe we're out of disk space?");
    }
    folders.push_back(megaFolder);
    for (int s = 0; s < LevelEntries; ++s) {
      Chunk* chunks = ChunkTable(supers[s]);
      if (!chunks) continue;
      int16_t fileSlots[LevelEntries];
      BuildSuperChunkImage(supers[s], &bytes, fileSlots);
      files.push_back(megaFolder + "/" + std::to_string(s) + ".hcf");
      if (!WriteNewFile(files.back(), bytes))
        return LogError("Couldn't save SuperChunk - Maybe we're out of disk space?");
      for (int c = 0; c < LevelEntries; ++c) slots->push_back(PendingSlot{&chunks[c], fileSlots[c]});
    }
  }
  if (!SyncWrittenPaths(files, folders))
    return LogError("Couldn't save SuperChunk - Maybe we're out of disk space?");
  return 1;
}

// Marks the next step of the folder swap for the test hook.
void SwapStep(int step) {
  if (void (*hook)(int) = ShipDirectorySwapStepHook.load()) hook(step);
}

// Puts the new folder in the place of the old one. Either rename leaves a whole folder under
// a name the loader knows: one exchange, or (where the file system has no exchange) the old
// folder parked as .<name>.old until the new one is in place. Every step that changes saves/
// is marked first (SwapStep), so a test can end the process before each one.
int SwapInShipFolder(const char* name, const std::string& fresh) {
  std::string folder = ShipFolderOf(name);
  if (!PathExists(folder)) {
    SwapStep(1);
    if (rename(fresh.c_str(), folder.c_str()) != 0) return 0;
    SyncPath("saves");
    return 1;
  }
  if (!ShipDirectorySwapByTwoRenames.load()) SwapStep(1);
  if (!ShipDirectorySwapByTwoRenames.load() &&
      renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
    SyncPath("saves");
    SwapStep(2);
    RemoveFolderWhole(fresh);  // now the old folder
    return 1;
  }
  if (!ShipDirectorySwapByTwoRenames.load() && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return 0;
  std::string previous = PreviousFolderOf(name);
  SwapStep(3);
  if (PathExists(previous)) RemoveFolderWhole(previous);
  SwapStep(4);
  if (rename(folder.c_str(), previous.c_str()) != 0) return 0;
  SwapStep(5);
  if (rename(fresh.c_str(), folder.c_str()) != 0) {
    int savedErrno = errno;
    if (rename(previous.c_str(), folder.c_str()) != 0) {}
    errno = savedErrno;
    return 0;
  }
  SyncPath("saves");
  SwapStep(6);
  RemoveFolderWhole(previous);
  return 1;
}

// A private ship for conversions: prepared, with its mega chunk table.
bool PrepareScratchShip(Ship& scratch) {
  memset(&scratch, 0, sizeof scratch);
  InitShip(scratch, -1);
  return AllocateMegaChunkTable(scratch) == 1;
}

// The ships leave the list under MovementMutex, as it grows (PrepareNewShipRecord), so its
// readers under that lock see none of them before they are freed.
void ReleaseShipList(ShipListRecord& list) {
  LockMutex(&MovementMutex);
  const int count = list.count;
  list.count = 0;
  UnlockMutex(&MovementMutex);
  for (int i = 0; i < count; ++i) DestroyShip(list.ships[i]);
}

bool HasThreeCharExtension(const std::string& name) {
  return name.size() >= 5 && name[name.size() - 4] == '.';
}

// Loads a ship folder into a new record of the list; 1 when it was kept.
int AppendShipFromFolder(ShipListRecord& list, const char* name, int mode) {
  Ship* ship = PrepareNewShipRecord(list);
  if (!ship) return 0;
  if (!LoadShipDirectory(*ship, name, mode, true)) {
    DiscardNewShipRecord(list);
    return 0;
  }
  CommitNewShipRecord(list);
  return 1;
}

}  // namespace

// --- Writing ------------------------------------------------------------------------------

void BuildShipInfoImage(const Ship& ship, std::vector<uint8_t>* out) {
  out->clear();
  PutShipInfo(ship, out);
}

void BuildSuperChunkImage(const SuperChunk& super, std::vector<uint8_t>* out, int16_t slots[LevelEntries]) {
  out->clear();
  Chunk* chunks = ChunkTable(super);
  int16_t next = 0;
  for (int c = 0; c < LevelEntries; ++c) {
    slots[c] = NoFileSlot;
    if (!chunks || !BlockTable(chunks[c])) continue;
    slots[c] = next++;
    PutChunkRecord(chunks[c], static_cast<uint16_t>(c), out);
  }
}

int AppendChunkRecord(Chunk& chunk, uint16_t chunkIndex, int fd) {
  return AppendChunkRecordTo(chunk, chunkIndex, fd, "(open file)");
}

int WriteBlockToSuperChunkFile(Chunk& chunk, const char* fileName, uint16_t mega, uint16_t super,
                               uint16_t chunkIndex, uint16_t blockIndex, Block block) {
  if (!CheckFolderName(fileName, "Block update not saved")) return 0;
  DirectoryLock lock;
  if (!IsLevelIndex(mega) || !IsLevelIndex(super) || !IsLevelIndex(chunkIndex) || !IsLevelIndex(blockIndex))
    return LogError("Block update not saved: a level index lies outside its table");
  std::string folder = ShipFolderOf(fileName);
  if (!IsDirectoryPath(folder)) return LogError("Can't find ship directory to save block update to");
  std::string megaFolder = folder + "/" + std::to_string(mega);
  if (!MakeFolder(megaFolder)) return LogError("Coult not open superchunk file to save block update");
  std::string path = megaFolder + "/" + std::to_string(super) + ".hcf";
  bool needsRecord = chunk.fileSlot == NoFileSlot;
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (needsRecord ? O_CREAT : 0);
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) return LogError("Coult not open superchunk file to save block update");
  int ok = CutBackToWholeRecords(fd, path.c_str()) &&
           (!needsRecord || AppendChunkRecordTo(chunk, chunkIndex, fd, path.c_str())) &&
           WriteBlockInPlace(fd, path.c_str(), chunk.fileSlot, chunkIndex, blockIndex, block);
  if (close(fd) != 0 && ok) {
    LogErrorFormat("Superchunk file %s: the block update could not be written (%s)", path.c_str(),
                   strerror(errno));
    ok = 0;
  }
  return ok;
}

void SaveBlockUpdate(Block block, uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  const uint16_t coordinates[3] = {x, y, z};
  for (uint16_t c : coordinates) {
    if (c < MinBlockUpdateCoordinate || c > MaxBlockUpdateCoordinate) {
      LogError("Massively out of bounds block update sent. Ignoring.");
      return;
    }
  }
  CellIndices at = CellIndicesOf(x, y, z);
  if (!MegaChunkTable(ship) && !AllocateMegaChunkTable(ship)) return;
  SuperChunk* supers = EnsureSuperChunkTable(MegaChunkTable(ship)[at.mega]);
  if (!supers) return;
  Chunk* chunks = EnsureChunkTable(supers[at.super]);
  if (!chunks) return;
  WriteBlockToSuperChunkFile(chunks[at.chunk], ship.fileName, at.mega, at.super, at.chunk, at.block, block);
}

int WriteSuperChunkFile(SuperChunk& super, const char* path) {
  std::vector<uint8_t> bytes;
  int16_t slots[LevelEntries];
  BuildSuperChunkImage(super, &bytes, slots);
  if (!WriteFileWhole(path, bytes.data(), bytes.size())) return LogError("Error opening SuperChunk file");
  Chunk* chunks = ChunkTable(super);
  for (int c = 0; chunks && c < LevelEntries; ++c) chunks[c].fileSlot = slots[c];
  return 1;
}

int WriteShipInfoRecord(Ship ship, const char* path) {
  std::vector<uint8_t> bytes;
  BuildShipInfoImage(ship, &bytes);
  return WriteFileWhole(path, bytes.data(), bytes.size());
}

void WriteShipInfoFile(Ship ship) {
  if (ship.fileName && strcmp(ship.fileName, "NULL") == 0) return;
  if (!CheckFolderName(ship.fileName, "Ship info not saved")) return;
  std::string folder = ShipFolderOf(ship.fileName);
  DirectoryLock lock;
  if (!IsDirectoryPath(folder)) {
    LogErrorFormat("Ship info not saved: the folder %s is missing", folder.c_str());
    return;
  }
  WriteShipInfoRecord(ship, (folder + "/info.hif").c_str());
}

int SaveShipDirectory(Ship& ship) {
  if (ship.fileName && strcmp(ship.fileName, "NULL") == 0) return 0;
  if (!CheckFolderName(ship.fileName, "Ship folder not saved")) return 0;
  if (!MakeFolder("saves")) return LogError("Ship folder not saved: the folder saves cannot be made");
  DirectoryLock lock;
  RecoverShipFolder(ship.fileName);
  std::string folder = ShipFolderOf(ship.fileName);
  if (PathExists(folder) && !IsDirectoryPath(folder)) {
    // A file or link of that name is someone else's: it is never swapped out and removed.
    LogErrorFormat("Ship folder not saved: %s is not a folder", folder.c_str());
    return 0;
  }
  RemoveStaleNewFolders(ship.fileName);
  std::string fresh = NewFolderPatternOf(ship.fileName);
  // A folder that replaces another keeps its mode; a new one gets what the umask leaves of
  // 0775, as every folder the game makes.
  struct stat old;
  const bool replacing = stat(folder.c_str(), &old) == 0 && S_ISDIR(old.st_mode);
  if (!MakeTemporaryFolder(&fresh, replacing ? 0700 : 0775)) {
    LogErrorFormat("Ship folder not saved: no new folder in saves (%s)", strerror(errno));
    return LogError("Couldn't save SuperChunk - Maybe we're out of disk space?");
  }
  if (replacing && chmod(fresh.c_str(), old.st_mode & 0777) != 0) {
    LogErrorFormat("Ship folder not saved: the new folder cannot take the mode of %s (%s)", folder.c_str(),
                   strerror(errno));
    RemoveFolderWhole(fresh);
    return 0;
  }
  std::vector<PendingSlot> slots;
  if (!WriteShipFolderContents(ship, fresh, &slots)) {
    RemoveFolderWhole(fresh);
    return 0;
  }
  if (!SwapInShipFolder(ship.fileName, fresh)) {
    LogErrorFormat("Ship folder saves/%s not replaced: %s", ship.fileName, strerror(errno));
    RemoveFolderWhole(fresh);
    return 0;
  }
  for (const PendingSlot& pending : slots) pending.chunk->fileSlot = pending.slot;
  return 1;
}

// --- Reading ------------------------------------------------------------------------------

int ApplyShipInfoBytes(Ship& ship, const uint8_t* data, size_t length, const char* source) {
  ByteCursor cursor = MakeCursor(data, length);
  uint16_t version = ReadU16(&cursor);
  if (cursor.failed) return LogWarning("Ship lost its info file. I'll try to load anyway.");
  if (version != ShipInfoVersion) LogWarning("Old save");
  // A cut file keeps what it holds whole: the position when all three axes are there, then the
  // velocity likewise. Axes of a cut position or velocity are not mixed with the ship's own.
  int64_t position[3];
  for (int64_t& p : position) p = ReadS64(&cursor);
  if (cursor.failed) {
    LogWarningFormat("Ship info file %s is cut; the ship keeps its position and velocity", source);
    return 0;
  }
  ship.posX = position[0];
  ship.posY = position[1];
  ship.posZ = position[2];
  int32_t velocity[3];
  for (int32_t& v : velocity) v = ReadS32(&cursor);
  if (cursor.failed) {
    LogWarningFormat("Ship info file %s is cut; the ship takes its position but keeps its velocity", source);
    return 0;
  }
  ship.velX = velocity[0];
  ship.velY = velocity[1];
  ship.velZ = velocity[2];
  return 1;
}

int ReadShipInfoFile(Ship& ship, const char* path) {
  std::vector<uint8_t> bytes;
  if (!IsRegularFilePath(path) || ReadFileBounded(path, MaxInfoFileBytes, &bytes) == 0) {
    LogWarning("Ship lost its info file. I'll try to load anyway.");
    return 1;
  }
  ApplyShipInfoBytes(ship, bytes.data(), bytes.size(), path);
  return 1;
}

int ApplySuperChunkBytes(SuperChunk& super, const uint8_t* data, size_t length, int mode,
                         const char* source, SuperChunkReport* report) {
  SuperChunkReport local;
  if (!report) report = &local;
  memset(report, 0, sizeof *report);
  Chunk* chunks = ChunkTable(super);
  if (!chunks) return 0;
  ByteCursor cursor = MakeCursor(data, length);
  int16_t slot = 0;
  while (CursorLeft(cursor) > 0) {
    if (static_cast<size_t>(slot) >= MaxSuperChunkRecords) {
      report->skippedRecords += static_cast<uint32_t>((CursorLeft(cursor) + SuperChunkRecordBytes - 1) /
                                                      SuperChunkRecordBytes);
      break;
    }
    if (CursorLeft(cursor) < SuperChunkRecordBytes) {
      report->cut = true;
      if (!ApplyCutRecord(chunks, &cursor, mode, report)) return 0;
      break;
    }
    uint16_t chunkIndex = ReadU16(&cursor);
    int16_t recordSlot = slot++;
    if (!IsLevelIndex(chunkIndex)) {
      ++report->skippedRecords;
      SkipBytes(&cursor, ChunkRecordBlockBytes);
      continue;
    }
    ++report->records;
    Chunk& chunk = chunks[chunkIndex];
    chunk.fileSlot = recordSlot;
    if (mode == DirectorySlotsOnly) {
      SkipBytes(&cursor, ChunkRecordBlockBytes);
      continue;
    }
    if (!ReadRecordBlocks(chunk, &cursor, LevelEntries, report)) return 0;
  }
  LogSuperChunkDamage(source, *report);
  return 1;
}

void ReadSuperChunkFile(SuperChunk& super, const char* path, int mode) {
  std::vector<uint8_t> bytes;
  int read = ReadFileBounded(path, MaxSuperChunkFileBytes, &bytes);
  if (read == 0) {
    LogWarningFormat("Superchunk file %s cannot be read; its chunks are not loaded", path);
    return;
  }
  SuperChunkReport report;
  if (!ApplySuperChunkBytes(super, bytes.data(), bytes.size(), mode, path, &report)) return;
  if (read == 2)
    LogWarningFormat("Superchunk file %s holds more than %u records; the rest is not read", path,
                     static_cast<unsigned>(MaxSuperChunkRecords));
}

void LoadMegaChunkDirectory(MegaChunk& mega, const char* folder, int mode) {
  std::vector<std::string> names;
  if (!ListFolder(folder, &names)) {
    LogWarningFormat("Mega chunk folder %s cannot be listed; its chunks are not loaded", folder);
    return;
  }
  SuperChunk* supers = SuperChunkTable(mega);
  if (!supers) return;
  for (const std::string& name : names) {
    std::string path = std::string(folder) + "/" + name;
    uint16_t index = 0;
    if (!ParseLevelName(name, ".hcf", &index) || !IsRegularFilePath(path)) {
      LogWarningFormat("Ship folder entry %s is not a superchunk file; skipped", path.c_str());
      continue;
    }
    SuperChunk& super = supers[index];
    Chunk* chunks = EnsureChunkTable(super);
    if (!chunks) continue;
    // The file decides every slot of this super chunk.
    for (int c = 0; c < LevelEntries; ++c) chunks[c].fileSlot = NoFileSlot;
    ReadSuperChunkFile(super, path.c_str(), mode);
  }
}

namespace {

// The reading part of LoadShipDirectory; the caller holds DirectoryStoreMutex, so no save
// swaps the folder and no block update writes into it while its files are read.
int ReadShipFolder(Ship& ship, const char* name, int mode) {
  std::string folder = ShipFolderOf(name);
  RecoverShipFolder(name);
  if (!IsDirectoryPath(folder)) return LogError("Missing ship directory!");
  ReadShipInfoFile(ship, (folder + "/info.hif").c_str());
  ReplaceText(&ship.fileName, name);
  if (mode == DirectoryInfoOnly) return 1;
  if (!MegaChunkTable(ship) && !AllocateMegaChunkTable(ship)) return 0;
  std::vector<std::string> names;
  if (!ListFolder(folder, &names)) return LogError("Could not open ship dir");
  MegaChunk* megas = MegaChunkTable(ship);
  for (const std::string& entry : names) {
    if (entry.size() > 4) continue;  // the info file and other long names are no mega folder
    std::string path = folder + "/" + entry;
    uint16_t index = 0;
    if (!ParseLevelName(entry, "", &index) || !IsDirectoryPath(path)) {
      LogWarningFormat("Ship folder entry %s is not a mega chunk folder; skipped", path.c_str());
      continue;
    }
    if (!EnsureSuperChunkTable(megas[index])) continue;
    LoadMegaChunkDirectory(megas[index], path.c_str(), mode);
  }
  return 1;
}

}  // namespace

int LoadShipDirectory(Ship& ship, const char* name, int mode, bool skipDerived) {
  if (!CheckFolderName(name, "Ship folder not loaded")) return 0;
  int loaded;
  {
    // The whole read under the store's lock: a save running beside it would otherwise swap
    // in the new folder halfway, and the ship would mix super chunks of both saves.
    DirectoryLock lock;
    loaded = ReadShipFolder(ship, name, mode);
  }
  // The derived data needs the ship alone, not the folder.
  if (loaded && mode == DirectoryBlocks && !skipDerived) RebuildDerivedShipData(ship);
  return loaded;
}

void AddShipFromDirectory(ShipListRecord& list, const char* name, int64_t x, int64_t y, int64_t z) {
  if (!CheckFolderName(name, "Ship folder not loaded")) return;
  Ship* ship = PrepareNewShipRecord(list);
  if (!ship) return;
  if (!LoadShipDirectory(*ship, name, DirectoryBlocks, false) || !ship->stats) {
    LogWarningFormat("Ship folder saves/%s could not be loaded; no ship was added", name);
    DiscardNewShipRecord(list);
    return;
  }
  PlaceLoadedShipAt(*ship, x, y, z, 25000000.0f);
  CommitNewShipRecord(list);
}

int LoadAllShips(ShipListRecord& list) {
  ReleaseShipList(list);
  std::vector<std::string> names;
  if (!ListFolder("saves", &names)) return LogError("Could not open save dir");
  for (const std::string& entry : names) {
    if (HasThreeCharExtension(entry)) {
      std::string base = entry.substr(0, entry.size() - 4);
      if (!IsShipFileName(base.c_str(), MaxShipDirectoryNameChars)) {
        LogWarningFormat("Ship file saves/%s: its name is not a usable folder name; skipped", entry.c_str());
        continue;
      }
      if (PathExists(ShipFolderOf(base.c_str()))) continue;  // its folder is loaded on its own
      printf("Loading Ship: %s \n", entry.c_str());
      fflush(stdout);
      Ship scratch;
      if (!PrepareScratchShip(scratch)) continue;
      std::string binaryPath = "saves/" + base + ".hvb";
      int converted = 0;
      if (LoadBinaryShipFile(scratch, binaryPath.c_str(), ShipReadBlocks, true)) {
        ReplaceText(&scratch.fileName, base.c_str());
        converted = SaveShipDirectory(scratch);
      } else {
        LogWarningFormat("Ship file %s cannot be read; not converted", binaryPath.c_str());
      }
      DestroyShip(scratch);
      if (!converted) continue;
      if (!AppendShipFromFolder(list, base.c_str(), DirectoryBlocks)) {
        // Only the folder made here goes; the binary file it came from stays.
        std::string made = ShipFolderOf(base.c_str());
        LogWarningFormat("Converted ship folder %s does not load; removed it, %s stays", made.c_str(),
                         binaryPath.c_str());
        RemoveTree(made.c_str());
      }
      continue;
    }
    if (!IsShipFileName(entry.c_str(), MaxShipDirectoryNameChars)) {
      LogWarningFormat("Saves entry %s is not a usable ship name; skipped", entry.c_str());
      continue;
    }
    printf("Loading Ship: %s \n", entry.c_str());
    fflush(stdout);
    AppendShipFromFolder(list, entry.c_str(), DirectorySlotsOnly);
  }
  int printed = printf("NumberOfShipsAfterLoading: %i \n", list.count);
  fflush(stdout);
  return printed;
}

void ConvertBinaryShipToDirectory(const char* name) {
  if (!CheckFolderName(name, "Ship not converted")) return;
  Ship scratch;
  if (!PrepareScratchShip(scratch)) return;
  std::string path = std::string("saves/") + name + ".hvb";
  if (LoadBinaryShipFile(scratch, path.c_str(), ShipReadBlocks, true)) {
    ReplaceText(&scratch.fileName, name);
    SaveShipDirectory(scratch);
  } else {
    // Saving the empty scratch ship would replace a folder that may hold the ship.
    LogWarningFormat("Ship file %s cannot be read; not converted", path.c_str());
  }
  DestroyShip(scratch);
}

void LoadAllBinaryShips(ShipListRecord& list) {
  LockMutex(&WorldMutex);
  ReleaseShipList(list);
  std::vector<std::string> names;
  if (!ListFolder("saves", &names)) {
    LogError("Could not open save dir");
    UnlockMutex(&WorldMutex);
    return;
  }
  for (const std::string& entry : names) {
    if (!HasThreeCharExtension(entry)) continue;
    LogInfoString("Loading Ship:", entry.c_str());
    if (!IsShipFileName(entry.c_str(), MaxAddFileNameChars)) {
      LogWarningFormat("Saves entry %s is not a usable ship file name; skipped", entry.c_str());
      continue;
    }
    Ship* ship = PrepareNewShipRecord(list);
    if (!ship) continue;
    // The folder and the extension stay on the path: the reader cuts both to find the name.
    std::string path = "saves/" + entry;
    if (!LoadBinaryShipFile(*ship, path.c_str(), ShipReadBlocks, false)) {
      DiscardNewShipRecord(list);
      continue;
    }
    CommitNewShipRecord(list);
  }
  printf("NumberOfShipsAfterLoading: %i \n", list.count);
  fflush(stdout);
  UnlockMutex(&WorldMutex);
}

void ConvertDirectoryToBinaryShip(const char* name) {
  if (!name || strcmp(name, "NULL") == 0) return;
  printf("Convert to hvb: %s \n", name);
  fflush(stdout);
  if (!CheckFolderName(name, "Ship not converted")) return;
  if (!PathExists(ShipFolderOf(name))) return;
  Ship scratch;
  if (!PrepareScratchShip(scratch)) return;
  if (LoadShipDirectory(scratch, name, DirectoryBlocks, true)) {
    ReplaceText(&scratch.fileName, name);
    std::string path = std::string("saves/") + name + ".hvb";
    WriteBinaryShipFile(scratch, path.c_str());
  }
  DestroyShip(scratch);
}

int DeleteBinaryShipFile(const char* name) {
  if (!CheckFolderName(name, "Ship file not removed")) return -1;
  std::string path = std::string("saves/") + name + ".hvb";
  return remove(path.c_str());
}

// --- Debug dumps ---------------------------------------------------------------------------

void DumpChunkTreeDebug(Ship ship) {
  ForEachChunk(ship, [](Chunk& chunk, CellIndices at) {
    Block* blocks = BlockTable(chunk);
    if (!blocks) return;
    if (at.chunk == 600) {
      printf("WIGO2: %i %i %i \n", at.mega, at.super, at.chunk);
      printf("WIGO2: %p \n", static_cast<void*>(blocks));
    }
    if (at.mega == 715 && at.super == 55) {
      for (int i = 0; i < LevelEntries; ++i) {
        printf("WIGO2: %i %i %i \n", at.mega, at.super, at.chunk);
        printf("WIGO2: %p \n", static_cast<void*>(blocks));
      }
    }
  });
  fflush(stdout);
}

void DumpMegaChunkUsage(const MegaChunk* table) {
  LogError("----------------------------------");
  for (int m = 0; table && m < LevelEntries; ++m)
    if (SuperChunkTable(table[m])) printf("MemTest: %i \n", m);
  fflush(stdout);
  LogError("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~");
}
