// The ship directory store: a ship kept as a folder saves/<name>/ of an info file and one file
// of whole-chunk records per super chunk, so one changed block is one in-place 14-byte write.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ship/ship.h"

constexpr uint16_t ShipInfoVersion = 1;
constexpr size_t ShipInfoRecordBytes = 38;
constexpr size_t ChunkRecordBlockBytes = static_cast<size_t>(LevelEntries) * BlockBytes;  // 14,000
constexpr size_t SuperChunkRecordBytes = 2 + ChunkRecordBlockBytes;                      // 14,002
// A super-chunk file holds at most one record per chunk; anything past that is not read.
constexpr size_t MaxSuperChunkRecords = LevelEntries;
// Ship folder names: the same limit as the binary file the folder converts to and from.
constexpr size_t MaxShipDirectoryNameChars = 53;
// Block updates are taken for grid coordinates inside this range only.
constexpr int MinBlockUpdateCoordinate = 2;
constexpr int MaxBlockUpdateCoordinate = 9998;

// info.hif: the ship's motion. Read and written field by field, little-endian.
struct __attribute__((packed)) ShipInfoRecord {
  uint16_t version;
  int64_t position[3];  // 1/10,000 block
  int32_t velocity[3];
};
static_assert(sizeof(ShipInfoRecord) == ShipInfoRecordBytes, "an info record is 38 bytes");

// One record of a super-chunk file: the chunk index and its 1,000 blocks in block order.
struct SuperChunkRecord {
  uint16_t chunkIndex;
  Block blocks[LevelEntries];
};
static_assert(sizeof(SuperChunkRecord) == SuperChunkRecordBytes, "a chunk record is 14,002 bytes");

// Loader modes.
enum ShipDirectoryMode : int {
  DirectorySlotsOnly = 0,  // record slots, no blocks
  DirectoryBlocks = 1,     // the blocks
  DirectoryInfoOnly = 2,   // the info file and the name
};

// Byte offset of a block inside a super-chunk file.
inline size_t BlockUpdateOffset(int slot, int blockIndex) {
  return static_cast<size_t>(slot) * SuperChunkRecordBytes + 2 + static_cast<size_t>(blockIndex) * BlockBytes;
}

// --- Writing ------------------------------------------------------------------------------
// Writes one block of a ship into its folder in place. Coordinates outside 2..9998 are logged
// and dropped. Missing tables are given to the ship (without block arrays). The caller holds
// WorldMutex or owns the ship alone.
void SaveBlockUpdate(Block block, uint16_t x, uint16_t y, uint16_t z, Ship& ship);
// The in-place write: a super-chunk file that ends inside a record (an append that was cut
// off) is first cut back to its whole records, with a warning; a chunk without a record gets
// one appended (its blocks, or zeroed ones), then the block's 14 bytes are written at its
// offset. A file too short for the slot, or whose record at the slot belongs to another chunk,
// is refused with one error line and left as it was. 1 written, 0 refused.
int WriteBlockToSuperChunkFile(Chunk& chunk, const char* fileName, uint16_t mega, uint16_t super,
                               uint16_t chunkIndex, uint16_t blockIndex, Block block);
// Writes saves/<file name>/ whole: a new folder is written beside the old one, checked, and
// swapped in by rename, so a crash or a full disk leaves the old folder or the new one, whole.
// The chunks' record slots change only when the save succeeded. 1 saved, 0 not.
int SaveShipDirectory(Ship& ship);
// One super-chunk file (written whole) of the chunks that have a block array, in index order;
// their slots are stored when the file was written. 1, or 0 after "Error opening SuperChunk file".
int WriteSuperChunkFile(SuperChunk& super, const char* path);
// saves/<file name>/info.hif, when the folder exists; nothing for the file name "NULL".
void WriteShipInfoFile(Ship ship);
// The info record written whole to a path. 1 written, 0 not.
int WriteShipInfoRecord(Ship ship, const char* path);
// Appends the chunk's record at the end of an open file (whole records only), stores its slot
// and leaves the file's position after the record. 1, or 0 when the file is damaged or a
// write failed (then the file is cut back).
int AppendChunkRecord(Chunk& chunk, uint16_t chunkIndex, int fd);

// The bytes of one super-chunk file and the slot each chunk gets in it (NoFileSlot for the
// chunks without a block array).
void BuildSuperChunkImage(const SuperChunk& super, std::vector<uint8_t>* out, int16_t slots[LevelEntries]);
void BuildShipInfoImage(const Ship& ship, std::vector<uint8_t>* out);

// --- Reading ------------------------------------------------------------------------------
// Loads saves/<name>/ into a ship prepared by InitShip. 0 when the name is not a usable file
// name, the folder is missing or cannot be listed. Bad entries (names that are no index,
// indices of 1,000 or more, links) are skipped with a warning; nothing is deleted. The files
// are read under the store's lock, so a save or block update running beside the load waits
// for it and the ship is the folder of one save; the derived data is rebuilt after it.
int LoadShipDirectory(Ship& ship, const char* name, int mode, bool skipDerived);
// The position and velocity from an info file; a missing or cut one only warns. Always 1.
int ReadShipInfoFile(Ship& ship, const char* path);
// Applies info file bytes: 1 applied, 0 (with the warning) when they are not a whole record;
// a cut record still gives the position when its three axes are whole.
int ApplyShipInfoBytes(Ship& ship, const uint8_t* data, size_t length, const char* source);
void LoadMegaChunkDirectory(MegaChunk& mega, const char* folder, int mode);
void ReadSuperChunkFile(SuperChunk& super, const char* path, int mode);
// What reading super-chunk bytes found; every kind of damage is logged once per file.
struct SuperChunkReport {
  uint32_t records;         // records read
  uint32_t skippedRecords;  // chunk indices of 1,000 or more, or records past the limit
  uint32_t emptiedBlocks;   // slots that were not empty but hold no block the stored-block rule
                            // allows (no material or component, state 3, facing 7)
  uint32_t cutRecordBlocks; // whole blocks read of the record the data ends inside
  bool cut;                 // the data ended inside a record
};
// Applies super-chunk file bytes to a super chunk whose chunk table exists. 1, or 0 when
// memory ran out. `source` names the data in log lines.
int ApplySuperChunkBytes(SuperChunk& super, const uint8_t* data, size_t length, int mode,
                         const char* source, SuperChunkReport* report);
// Appends a ship loaded from saves/<name>/ and places it at the point. A failed load leaves
// the list as it was. The caller holds WorldMutex where other threads can see the list.
void AddShipFromDirectory(ShipListRecord& list, const char* name, int64_t x, int64_t y, int64_t z);
// Empties the list, then loads every ship of saves/: binary files without a folder are
// converted to one first, folders are read for their slots. Returns the result of printing
// the closing count line. The caller holds WorldMutex where other threads can see the list.
int LoadAllShips(ShipListRecord& list);
// saves/<name>.hvb converted to saves/<name>/; nothing is written when the file cannot be read.
void ConvertBinaryShipToDirectory(const char* name);
// Under WorldMutex: empties the list and loads every saves/ entry with a 3-character extension
// as a binary ship file.
void LoadAllBinaryShips(ShipListRecord& list);
// saves/<name>/ converted to saves/<name>.hvb; nothing for "NULL" or a missing folder.
void ConvertDirectoryToBinaryShip(const char* name);
// Removes saves/<name>.hvb; -1 for a name that is not a usable file name.
int DeleteBinaryShipFile(const char* name);

// --- Debug dumps ---------------------------------------------------------------------------
void DumpChunkTreeDebug(Ship ship);
void DumpMegaChunkUsage(const MegaChunk* table);

// Test hook: when set, the folder swap is done by two renames (the way taken on file systems
// without an atomic exchange) instead of one exchange.
extern std::atomic<bool> ShipDirectorySwapByTwoRenames;
// Test hook: when set, the folder swap calls it before each rename, exchange or removal that
// changes saves/, with a number naming the step, so a test can end the process at every
// point inside the swap. Null in the game.
extern std::atomic<void (*)(int step)> ShipDirectorySwapStepHook;
