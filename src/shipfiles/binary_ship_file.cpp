// The binary ship file: image building, compressed and plain writers, the checked reader and
// the ship list append.
#include "shipfiles/binary_ship_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "shipfiles/ship_file_choice.h"
#include "shipfiles/ship_file_io.h"

std::atomic<double> LastSaveWorldMutexSeconds{0};

namespace {

size_t LastSaveImageCapacity = 0;  // guarded by SaveOrderMutex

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
  // Each save decides where it goes when it is made: a file that became read-only while the
  // run played is left as it is, and one that may be written again is saved to again.
  std::vector<std::string> notices;
  ShipSaveRoute route;
  if (built) route = RouteShipSaveLocked(path, extension, &notices);
  if (built && route.target.empty()) {
    TellSaveFailure(failure, path, route.refusal);
    built = 0;
  }
  const int saved = built && WriteShipImage(route.target.c_str(), image, compressed, failure,
                                           route.like.empty() ? nullptr : route.like.c_str());
  if (saved) AfterShipSaveLocked(path, route.target, &notices);
  UnlockMutex(&SaveOrderMutex);
  TellShipFilePlayer(notices);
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

}  // namespace

// A load left stored blocks out when it refused the file, stopped at damage or skipped a
// record or an entry: saving the ship it made would replace the file with a smaller ship.
bool LeftStoredBlocksOut(const ShipFileReport& report) {
  return report.refused || report.cut || report.skippedRecords || report.skippedEntries;
}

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
