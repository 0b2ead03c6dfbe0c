// The budgets on what a server's traffic may make the client hold, and their counts.
#include "net/server_budgets.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "core/byte_cursor.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/threads.h"
#include "shipfiles/binary_ship_file.h"

namespace {

// Counts what a server's ships, files and packets cost, and answers whether more may be taken.
// Table bytes are kept per ship in Store, which is matched against the global ship list before a
// lookup and measured again when the list is a different one. Ship file reads draw on allowances
// derived from the same store budget, and writes are judged by the room on the disk. Store
// refusals are logged through the per-packet log budget, so StartPacketLog has to run before a
// packet's work. Overrides of 0 mean that the real machine's figures apply.
constexpr double MiB = 1024.0 * 1024.0;

// The store of the listed ships, by index, for the list it was counted for. Only the network
// service thread (or a test in its place) touches it.
struct StoreCount {
  // Together with count this identifies the measured list. Setting it to null is how other
  // functions ask for a new measurement of a list that has ships.
  const Ship* ships = nullptr;
  uint16_t count = 0;
  std::vector<size_t> perShip;
  size_t total = 0;
};
StoreCount Store;

// The count follows the ship list it was made for; a list changed elsewhere is measured anew.
// The list is read under WorldMutex, which the callers do not hold.
void FollowShipList() {
  LockMutex(&WorldMutex);
  // Blocks added to a ship in place change none of these three values, so such growth is noticed
  // only if it is reported through AddServerShipStore.
  if (Store.ships != ShipList.ships || Store.count != ShipList.count ||
      Store.perShip.size() != ShipList.count) {
    Store.ships = ShipList.ships;
    Store.count = ShipList.count;
    Store.perShip.assign(ShipList.count, 0);
    Store.total = 0;
    for (int i = 0; ShipList.ships && i < ShipList.count; ++i) {
      Store.perShip[i] = MeasureShipStore(ShipList.ships[i]);
      Store.total += Store.perShip[i];
    }
  }
  UnlockMutex(&WorldMutex);
}

size_t StoreBudgetOverride = 0;
// The budget this process's memory gives, read at its first use (0: not yet), and where the
// limit on that memory is read from.
std::atomic<size_t> MachineStoreBudget{0};
std::string BudgetCgroupList = SystemCgroupList, BudgetCgroupRoot = SystemCgroupRoot;
size_t ShipFileBytesRead = 0, RefusedShipFileBytesRead = 0;
uint64_t SavesFreeOverride = 0, SavesTotalOverride = 0;

// Names are at most 63 bytes: this many of them stay a small share of the store budget.
size_t MostRememberedRefusals() { return ServerStoreBudgetBytes() / 4096 + 1; }
// The cap grows with the budget: 512 MiB / 4096 + 1 gives 131,073 names.
std::set<std::string> RefusedFiles;
// Set with the first name that finds the set full, so the warning appears once until
// ResetServerBudgets, even if a slot is freed in between.
bool RefusalsFull = false;

// The store of the ship files read this run, by identity; as many as the refusals above.
struct ShipFileIdentity {
  // All seven fields take part in the ordering, so a lookup matches only when each is equal. The
  // two timestamps make a file rewritten in place at the same size count as a new one.
  uint64_t device, inode, size;
  int64_t modified, modifiedNanos, changed, changedNanos;
  bool operator<(const ShipFileIdentity& o) const {
    return std::tie(device, inode, size, modified, modifiedNanos, changed, changedNanos) <
           std::tie(o.device, o.inode, o.size, o.modified, o.modifiedNanos, o.changed, o.changedNanos);
  }
};
ShipFileIdentity IdentityOf(const struct stat& file) {
  return ShipFileIdentity{static_cast<uint64_t>(file.st_dev),    static_cast<uint64_t>(file.st_ino),
                          static_cast<uint64_t>(file.st_size),   static_cast<int64_t>(file.st_mtim.tv_sec),
                          static_cast<int64_t>(file.st_mtim.tv_nsec), static_cast<int64_t>(file.st_ctim.tv_sec),
                          static_cast<int64_t>(file.st_ctim.tv_nsec)};
}
std::map<ShipFileIdentity, MeasuredShipFile> MeasuredFiles;

const char* PacketKindName = "";
size_t PacketLogLeft = MaxLoggedBytesPerPacket;
bool PacketLogStopped = false;

}  // namespace

// Walks the levels from the top and skips everything below a missing table. A ship with one block
// and all its tables comes to 24,000 + 24,000 + 40,000 + 46,000 = 134,000 bytes.
size_t MeasureShipStore(const Ship& ship) {
  const MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) return 0;
  size_t bytes = MegaChunkTableBytes;
  for (int m = 0; m < LevelEntries; ++m) {
    const SuperChunk* supers = SuperChunkTable(megas[m]);
    if (!supers) continue;
    bytes += SuperChunkTableBytes;
    for (int s = 0; s < LevelEntries; ++s) {
      const Chunk* chunks = ChunkTable(supers[s]);
      if (!chunks) continue;
      bytes += ChunkTableBytes;
      for (int c = 0; c < LevelEntries; ++c) {
        // The two cell tables are counted separately because a chunk can have its blocks without
        // its graphic blocks, the case StoreBytesToPlace handles last.
        if (BlockTable(chunks[c])) bytes += LevelEntries * sizeof(Block);
        if (GraphicBlockTable(chunks[c])) bytes += LevelEntries * sizeof(GraphicBlock);
      }
    }
  }
  return bytes;
}

// The deeper the lookup gets before a table is missing, the less is added: 134,000 bytes for a
// ship without tables, 110,000 when only the mega chunk table exists, 86,000 below an existing
// super chunk table and 46,000 for a new chunk. A cell out of bounds costs nothing.
size_t StoreBytesToPlace(const Ship& ship, uint16_t x, uint16_t y, uint16_t z) {
  CellRef cell;
  switch (FindCellSilent(ship, x, y, z, &cell)) {
    case OutOfBounds:
      return 0;
    case NoMegaChunk:  // also a mega chunk without its super chunk table
      return (MegaChunkTable(ship) ? 0 : MegaChunkTableBytes) + SuperChunkTableBytes +
             ChunkTableBytes + CellTablesBytes;
    case NoSuperChunk:
      return ChunkTableBytes + CellTablesBytes;
    case NoChunk:
      return CellTablesBytes;
    case EmptyBlock:
    case BlockFound:
      break;
  }
  // The chunk's block table exists here, so at most its graphic table is still to be made.
  return cell.graphic ? 0 : LevelEntries * sizeof(GraphicBlock);
}

// Adds up tables without building them, using sets to charge each one once however many records
// share it. The limit is tested before each record, so the result can pass stopAbove by the tables
// of one record: with stopAbove 0, the first valid record gives 134,000 and ends the count.
size_t ShipImageStoreBytes(const uint8_t* image, size_t length, size_t stopAbove) {
  ByteCursor cursor = MakeCursor(image, length);
  ReadU8(&cursor);  // version
  uint8_t nameLength = ReadU8(&cursor);
  SkipBytes(&cursor, static_cast<size_t>(nameLength) + 1);
  if (cursor.failed || nameLength > MaxShipNameBytes) return 0;  // the loader refuses it whole
  std::bitset<LevelEntries> megas;
  std::unordered_set<uint32_t> supers, chunks;
  size_t bytes = 0;
  // Framed as the loader reads: a bad count or a cut ends the records, a level index past
  // its table skips one.
  while (CursorLeft(cursor) >= ChunkHeaderBytes && bytes <= stopAbove) {
    uint16_t mega = ReadU16(&cursor);
    uint16_t super = ReadU16(&cursor);
    uint16_t chunk = ReadU16(&cursor);
    uint16_t count = ReadU16(&cursor);
    if (count == 0 || count > LevelEntries) break;
    size_t entryBytes = static_cast<size_t>(count) * BlockEntryBytes;
    if (CursorLeft(cursor) < entryBytes) break;
    // The entries are skipped before the indexes are checked, so that a record with a bad index
    // still leaves the cursor at the start of the next one.
    SkipBytes(&cursor, entryBytes);
    if (!IsLevelIndex(mega) || !IsLevelIndex(super) || !IsLevelIndex(chunk)) continue;
    // Charged at the first record with valid indexes, so an image without one costs 0.
    if (bytes == 0) bytes = MegaChunkTableBytes;
    if (!megas[mega]) {
      megas[mega] = true;
      bytes += SuperChunkTableBytes;
    }
    // Indexes stay below 1,000, so the keys cannot collide: mega 2, super 3 gives 2,003, and chunk
    // 4 then gives 2,003,004. The largest chunk key, 999,999,999, still fits 32 bits.
    uint32_t superKey = mega * 1000u + super;
    if (supers.insert(superKey).second) bytes += ChunkTableBytes;
    if (chunks.insert(superKey * 1000u + chunk).second) bytes += CellTablesBytes;
  }
  return bytes;
}

size_t ServerShipStoreBytes(int index) {
  FollowShipList();
  return index >= 0 && index < static_cast<int>(Store.perShip.size()) ? Store.perShip[index] : 0;
}

size_t ServerStoreBytes() {
  FollowShipList();
  return Store.total;
}

// 16 GiB of memory gives 4 GiB. The result is capped at half of what size_t can hold before the
// cast, so a narrower size_t does not truncate it.
size_t StoreBudgetOfMemory(uint64_t memoryBytes) {
  uint64_t share = memoryBytes / ServerStoreShareOfMemory;
  // A system that does not say gives the budget of a small machine (2 GiB of memory).
  if (share == 0) share = 512ull << 20;
  return static_cast<size_t>(std::min<uint64_t>(share, SIZE_MAX / 2));
}

size_t ServerStoreBudgetBytes() {
  if (StoreBudgetOverride) return StoreBudgetOverride;
  size_t budget = MachineStoreBudget.load();
  if (budget == 0) {
    budget = StoreBudgetOfMemory(ProcessMemoryLimitBytes(BudgetCgroupList.c_str(), BudgetCgroupRoot.c_str()));
    MachineStoreBudget = budget;
  }
  return budget;
}

void SetStoreBudgetCgroupFiles(const char* cgroupList, const char* cgroupRoot) {
  BudgetCgroupList = cgroupList ? cgroupList : SystemCgroupList;
  BudgetCgroupRoot = cgroupRoot ? cgroupRoot : SystemCgroupRoot;
  // Makes the next ServerStoreBudgetBytes call read the limit again; a nonzero StoreBudgetOverride
  // still takes precedence.
  MachineStoreBudget = 0;
}

void SetServerStoreBudgetBytes(size_t bytes) { StoreBudgetOverride = bytes; }

int StoreFitsBudget(size_t more, bool moreIsExact, size_t listTotal, const char* what) {
  const size_t budget = ServerStoreBudgetBytes();
  // Compared by subtraction so that a huge request cannot wrap the sum. The first test keeps the
  // subtraction from going below zero when the list is already over budget. With a budget of 100
  // and 90 held, 10 more fits and 11 does not.
  if (listTotal <= budget && more <= budget - listTotal) return 1;
  // Charges a flat 200 bytes to the packet's log budget. The refusal stands whether or not the
  // line may be logged.
  if (PacketMayLog(200)) {
    LogWarningFormat("%s refused: the server's ships would hold %s%.2f MiB of store, past the %.0f MiB they may have",
                     what, moreIsExact ? "" : "more than ", (static_cast<double>(listTotal) + more) / MiB,
                     static_cast<double>(budget) / MiB);
  }
  return 0;
}

void AddServerShipStore(int index, size_t bytes) {
  FollowShipList();
  if (index < 0 || index >= static_cast<int>(Store.perShip.size())) return;
  // The ship's figure and the total move together, since ServerStoreBytes returns the total
  // without summing again.
  Store.perShip[index] += bytes;
  Store.total += bytes;
}

// Call it once ShipList already holds the new list, because its pointer and count are adopted here
// as the identity of these figures.
void SetServerShipStore(const size_t* perShip, int count) {
  Store.ships = ShipList.ships;
  Store.count = ShipList.count;
  Store.perShip.assign(perShip, perShip + count);
  Store.total = 0;
  for (size_t bytes : Store.perShip) Store.total += bytes;
  if (Store.perShip.size() != ShipList.count) Store.ships = nullptr;  // measured at next use
}

void NoteServerShipAppended(size_t bytes) {
  // Holds only if the list grew by exactly one since it was counted, for example 3 figures and now
  // 4 ships. The array may have moved while growing, so its new pointer is adopted too.
  if (Store.ships && Store.perShip.size() + 1 == ShipList.count) {
    Store.perShip.push_back(bytes);
    Store.total += bytes;
    Store.ships = ShipList.ships;
    Store.count = ShipList.count;
  } else {
    Store.ships = nullptr;  // measured afresh at the next use
  }
}

uint64_t SavesKeptFreeBytes(uint64_t fileSystemBytes) {
  // Whole hundreds and the remainder are multiplied separately, so a large size cannot overflow:
  // 1,050 bytes give 10 * 5 + 50 * 5 / 100 = 52. From 20 GiB upwards the 1 GiB cap applies.
  return std::min<uint64_t>(SavesKeptFreeMaxBytes, fileSystemBytes / 100 * SavesKeptFreePercent +
                                                          fileSystemBytes % 100 * SavesKeptFreePercent / 100);
}

int SavesFitRoom(uint64_t length, uint64_t freeBytes, uint64_t fileSystemBytes) {
  uint64_t keep = SavesKeptFreeBytes(fileSystemBytes);
  // The first test guards the unsigned subtraction. With 50 to keep and 80 free, a file of 30 fits
  // and one of 31 does not.
  return freeBytes >= keep && length <= freeBytes - keep;
}

void SetSavesRoomBytes(uint64_t freeBytes, uint64_t totalBytes) {
  SavesFreeOverride = freeBytes;
  SavesTotalOverride = totalBytes;
}

int SavesFitBudget(size_t length) {
  // One nonzero figure is enough to bypass the disk, so a full disk can be given as 0 free with a
  // nonzero total.
  uint64_t freeBytes = SavesFreeOverride, total = SavesTotalOverride;
  // saves/ may not exist before the first download: its file system is the game folder's.
  if (!freeBytes && !total && !FileSystemRoom("saves", &freeBytes, &total) &&
      !FileSystemRoom(".", &freeBytes, &total)) {
    // Unknown room counts as no room, so the file is refused.
    LogWarning("Ship file from the server refused: the room left where saves/ is cannot be read");
    return 0;
  }
  if (SavesFitRoom(length, freeBytes, total)) return 1;
  LogWarningFormat("Ship file from the server refused: writing its %.2f MiB would leave less than the "
                   "%.0f MiB kept free where saves/ is (%.2f MiB free)",
                   static_cast<double>(length) / MiB, static_cast<double>(SavesKeptFreeBytes(total)) / MiB,
                   static_cast<double>(freeBytes) / MiB);
  return 0;
}

size_t ShipFileReadAllowanceBytes() { return ServerStoreBudgetBytes() / 4; }

size_t ShipFileReadBytesLeft() {
  const size_t allowance = ShipFileReadAllowanceBytes();
  // A read may start with little left and overshoot the allowance, so the difference is held at 0
  // instead of wrapping to a huge remainder.
  return ShipFileBytesRead < allowance ? allowance - ShipFileBytesRead : 0;
}

void CountShipFileRead(size_t bytes) {
  // Sticks at SIZE_MAX, as a wrapped count would open the allowance again.
  ShipFileBytesRead = bytes > SIZE_MAX - ShipFileBytesRead ? SIZE_MAX : ShipFileBytesRead + bytes;
}

void StartShipFileReads() { ShipFileBytesRead = RefusedShipFileBytesRead = 0; }

size_t RefusedShipFileReadAllowanceBytes() { return ServerStoreBudgetBytes(); }

// Fills the refused ships' own allowance first and passes the excess to the shared one. With an
// allowance of 100 and 90 used, a read of 30 takes 10 here and charges 20 to CountShipFileRead.
void CountRefusedShipFileRead(size_t bytes) {
  const size_t allowance = RefusedShipFileReadAllowanceBytes();
  const size_t left = RefusedShipFileBytesRead < allowance ? allowance - RefusedShipFileBytesRead : 0;
  const size_t taken = std::min(bytes, left);
  RefusedShipFileBytesRead += taken;
  if (bytes > taken) CountShipFileRead(bytes - taken);
}

bool FindMeasuredShipFile(const struct stat& file, MeasuredShipFile* out) {
  auto found = MeasuredFiles.find(IdentityOf(file));
  if (found == MeasuredFiles.end()) return false;
  *out = found->second;
  return true;
}

void NoteMeasuredShipFile(const struct stat& file, MeasuredShipFile measured) {
  const ShipFileIdentity identity = IdentityOf(file);
  // When the map is full, a known file can still be updated but a new one is dropped;
  // FindMeasuredShipFile then reports it as not found.
  if (MeasuredFiles.size() >= MostRememberedRefusals() && !MeasuredFiles.count(identity)) return;
  MeasuredFiles[identity] = measured;
}

void NoteServerFileRefused(const std::string& name) {
  // A name already held returns before the cap is checked, so a repeat neither warns nor sets
  // RefusalsFull.
  if (RefusedFiles.count(name)) return;
  if (RefusedFiles.size() >= MostRememberedRefusals()) {
    if (!RefusalsFull) {
      LogWarningFormat("More than %zu ship files from the server were refused this run: a list naming a later "
                       "one loads what saves/ holds under its name",
                       MostRememberedRefusals());
    }
    RefusalsFull = true;
    return;
  }
  RefusedFiles.insert(name);
}

void NoteServerFileWritten(const std::string& name) { RefusedFiles.erase(name); }

bool ServerFileRefused(const std::string& name) { return RefusedFiles.count(name) != 0; }

void StartPacketLog(const char* kind) {
  // Only the pointer is kept, so the text must stay valid until the next packet starts.
  PacketKindName = kind ? kind : "";
  PacketLogLeft = MaxLoggedBytesPerPacket;
  PacketLogStopped = false;
}

int PacketMayLog(size_t bytes) {
  // Once a line has been turned away, later ones are too, even short ones that would fit: with 100
  // bytes left, a line of 200 stops the log and a following line of 50 is refused. The closing
  // warning is not charged to the budget.
  if (!PacketLogStopped && bytes <= PacketLogLeft) {
    PacketLogLeft -= bytes;
    return 1;
  }
  if (!PacketLogStopped) {
    PacketLogStopped = true;
    LogWarningFormat(
        "The rest of this %s packet's lines are not logged: past the %zu bytes one packet may log",
        PacketKindName, MaxLoggedBytesPerPacket);
  }
  return 0;
}

// Clears counts, remembered files and the disk figures. The store budget, its override and the
// cgroup paths stay as they were set.
void ResetServerBudgets() {
  Store = StoreCount{};
  StartShipFileReads();
  SetSavesRoomBytes(0, 0);
  RefusedFiles.clear();
  RefusalsFull = false;
  MeasuredFiles.clear();
  StartPacketLog("");
}
