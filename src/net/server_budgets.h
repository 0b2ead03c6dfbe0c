// What a server's traffic may make the client hold: the store of the ships it names or edits,
// the bytes it writes into saves/, and the bytes one of its packets writes to the log. A server
// is applied whole up to these budgets; past one, what would pass it is refused with one line
// each time and nothing changes. No rule looks at where a block lands or how many ships a list
// holds: only at what they cost.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ship/block.h"
#include "ship/ship.h"

// The bytes of the store's tables: a ship's mega chunk table, a super chunk table (one per mega
// chunk in use), a chunk table (one per super chunk in use) and a chunk's two cell tables (its
// 1,000 blocks and their 1,000 graphic blocks).
constexpr size_t MegaChunkTableBytes = LevelEntries * sizeof(MegaChunk);     // 24,000
constexpr size_t SuperChunkTableBytes = LevelEntries * sizeof(SuperChunk);   // 24,000
constexpr size_t ChunkTableBytes = LevelEntries * sizeof(Chunk);             // 40,000
constexpr size_t CellTablesBytes = LevelEntries * (sizeof(Block) + sizeof(GraphicBlock));  // 46,000

// The store all ships from the server may hold together: a quarter of the memory this process
// may have (the machine's, or its cgroup's limit when that is lower), read once at start. One
// ship may take all of it; no ship has a budget of its own.
constexpr uint64_t ServerStoreShareOfMemory = 4;  // the budget is memory / this
size_t ServerStoreBudgetBytes();
// The budget a process gets that may have memoryBytes (0: the system does not say).
size_t StoreBudgetOfMemory(uint64_t memoryBytes);
// The cgroup files the budget reads this process's limit from, in place of the system's
// (/proc/self/cgroup and /sys/fs/cgroup; tests give files of their own); null goes back to
// the system's. The budget is read afresh at its next use.
void SetStoreBudgetCgroupFiles(const char* cgroupList, const char* cgroupRoot);
// A smaller machine's budget in place of this one's (tests that cannot hold a quarter of the
// memory under a sanitizer); 0 goes back to the machine's.
void SetServerStoreBudgetBytes(size_t bytes);

// What the file system holding saves/ keeps free of the server's ship files: a file is refused
// when writing it would leave less than this, 1 GiB or 5 % of the file system, whichever is
// smaller.
constexpr uint64_t SavesKeptFreeMaxBytes = 1ull << 30;
constexpr uint64_t SavesKeptFreePercent = 5;
uint64_t SavesKeptFreeBytes(uint64_t fileSystemBytes);

// The bytes the lines about one packet may write to the log (errors.txt, and as much to
// standard output). A full server's player list at the longest names (64 lines of a 255-byte
// name) logs under 18 KB, a list of 300 named ships (one "Loading Ship:" line of at most 95
// bytes each) under 29 KB; 64 KiB holds either with room, while a list of 65,535 ships stops
// its lines after some 700.
constexpr size_t MaxLoggedBytesPerPacket = 64u << 10;

// --- Store -------------------------------------------------------------------------------
// The bytes of the tables a ship holds.
size_t MeasureShipStore(const Ship& ship);
// The bytes of the tables placing a block into the cell would add.
size_t StoreBytesToPlace(const Ship& ship, uint16_t x, uint16_t y, uint16_t z);
// The bytes of the tables a load of a ship file image (inflated bytes) into an empty ship
// would make, counted as the loader frames its records. Counting stops once it passes
// stopAbove, so the result is then only known to be larger.
size_t ShipImageStoreBytes(const uint8_t* image, size_t length, size_t stopAbove);

// The store the server's ships hold, by list index, and all together. The count follows the
// ship list: when the list was changed elsewhere, its ships are measured afresh (under
// WorldMutex, which the caller must not hold).
size_t ServerShipStoreBytes(int index);
size_t ServerStoreBytes();
// Whether the server's ships, holding listTotal, may take more bytes of store for what: 1, or 0
// after one line naming what and the size it would come to ("more than" that when more is
// only known to be at least that large, as ShipImageStoreBytes gives past its stop).
int StoreFitsBudget(size_t more, bool moreIsExact, size_t listTotal, const char* what);
// Counts bytes of store taken by the ship at index.
void AddServerShipStore(int index, size_t bytes);
// After the list was replaced: the store of each of its ships.
void SetServerShipStore(const size_t* perShip, int count);
// After one ship was added at the end of the list the count followed: its store.
void NoteServerShipAppended(size_t bytes);

// --- saves/ --------------------------------------------------------------------------------
// Whether a ship file of length bytes may be written into saves/: 1, or 0 after one line when
// writing it would leave the file system holding saves/ with less than SavesKeptFreeBytes.
int SavesFitBudget(size_t length);
// The same rule on given figures: the room left to write into and the file system's size.
int SavesFitRoom(uint64_t length, uint64_t freeBytes, uint64_t fileSystemBytes);

// Figures in place of the room the file system holding saves/ reports, free and total bytes as
// it would give them (tests of a full disk); both 0 go back to the disk's. A reset clears them.
void SetSavesRoomBytes(uint64_t freeBytes, uint64_t totalBytes);

// --- Ship file reads -------------------------------------------------------------------------
// The inflated bytes of ship files that a ship list and the new ships announced after it may
// read together for the ships they load: a quarter of the store budget. A file the writer makes
// holds at most 6,008 bytes for each chunk's 46,000 bytes of store, so the files of every ship
// the store budget holds take less than a seventh of it; a list naming one large file thousands
// of times, a run of new ships announcing it, or files of records that hold nothing, stop here
// instead of inflating it again for hours. A file is read while some of the allowance is left.
size_t ShipFileReadAllowanceBytes();
// What is left of the allowance, and counting a read against it. Each ship list starts it
// afresh (its ships replace every ship read before it).
size_t ShipFileReadBytesLeft();
void CountShipFileRead(size_t bytes);
void StartShipFileReads();
// The reads of ships the store refused have an allowance of their own beside it, restarted
// with it: as many bytes as the store budget, the files of ships holding some seven times the
// store the budget gives. So the ships a server sends beyond what this client can hold do not
// shut out the ships after them that fit; only past this do the reads of refused ships take
// from the allowance above.
size_t RefusedShipFileReadAllowanceBytes();
void CountRefusedShipFileRead(size_t bytes);

// The store a ship file's load was found to make when it was read, by the file's identity
// (device, inode, size and change times, links followed): a later ship naming the same
// unchanged file is refused before its file is read when that store cannot fit. exact is
// false when the count stopped early, bytes then only a least figure.
struct MeasuredShipFile {
  size_t bytes = 0;
  bool exact = false;
};
bool FindMeasuredShipFile(const struct stat& file, MeasuredShipFile* out);
void NoteMeasuredShipFile(const struct stat& file, MeasuredShipFile measured);

// The ship files the server sent this run that were not written (refused or failed): a ship
// list naming one gets an empty ship, never an older file of that name in saves/. A later
// copy of the name that is written takes the name off.
void NoteServerFileRefused(const std::string& name);
void NoteServerFileWritten(const std::string& name);
bool ServerFileRefused(const std::string& name);

// --- Log -----------------------------------------------------------------------------------
// Starts a packet's log budget (the dispatcher, for each packet).
void StartPacketLog(const char* kind);
// Whether a line of this many bytes about the current packet may be logged: 1 and counted,
// or 0; the first line past the budget logs one line that the rest of the packet's are not.
int PacketMayLog(size_t bytes);

// Every count back to nothing, and saves/ back to the disk's room (a fresh run; tests).
void ResetServerBudgets();
