// The binary ship file: a gz file saves/<name>.hvb holding a ship's display name and every
// present block (material, component, facing, spin) in chunk records; reader and writers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ship/ship.h"

constexpr uint8_t ShipFileVersion = 1;
constexpr int MaxShipNameBytes = 64;        // display names longer than this are not saved
constexpr int MaxSaveFileNameChars = 53;    // SaveShip: "saves/" + name + ".hvb" in 63
constexpr int MaxLoadFileNameChars = 85;    // LoadSavedShip: the path in 95
constexpr int MaxAddFileNameChars = 89;     // AddShipFromBinaryFile: "saves/" + name in 95
constexpr size_t MaxShipFileBytes = 256u << 20;  // inflated bytes read from one file

// What a read of a ship file applies to the ship.
enum ShipFileReadMode : int {
  ShipReadBlocks = 1,    // the name and every block
  ShipReadNameOnly = 2,  // the display name (and file name) only
};

// Whether the bytes a reader hands over are the whole file or stop where the gzip stream was
// found damaged. Inflate may give garbage between the damage and the point where it notices,
// so bytes that stop at damage are applied only while their records are ones the writer makes.
enum ShipFileExtent : int {
  ShipBytesWhole = 1,
  ShipBytesUpToDamage = 2,
  // Bytes up to damage of a stream whose data or checksum was wrong: they are applied as bytes
  // up to damage, but any of them may be wrong, so the blocks they give may include wrong ones.
  ShipBytesPerhapsWrong = 3,
};

// Why a read of bytes that stop at damage ended at a record the writer never makes. The writer
// gives each chunk once, in ascending mega, super and chunk index, and a chunk's blocks in
// ascending block number, each one the catalogue and the stored-block rule take.
enum ShipFileStray : uint8_t {
  ShipFileNoStray = 0,
  StrayChunkOutOfOrder,  // its chunk does not come after the chunk of the record before it
  StrayChunkIndex,       // a mega, super or chunk index of 1000 or more
  StrayBlockOutOfOrder,  // a block number not above the one before it in the record
  StrayBlockValue,       // a block number of 1000 or more, a reserved bit, or a material,
                         // component or facing no catalogue entry or face has
};

// One chunk record's header: three level indices and the number of entries that follow.
struct ShipFileChunkHeader {
  uint16_t mega;
  uint16_t super;
  uint16_t chunk;
  uint16_t count;  // 1..1000
};
static_assert(sizeof(ShipFileChunkHeader) == 8, "a chunk header is 8 bytes");
constexpr size_t ChunkHeaderBytes = 8;

// One block: facing (bits 0-2), spin (3-4) and material (5-14) in the first word, the
// component (bits 0-13) in the second, the block number in the third.
struct ShipFileBlockEntry {
  uint16_t look;
  uint16_t component;
  uint16_t block;
};
static_assert(sizeof(ShipFileBlockEntry) == 6, "a block entry is 6 bytes");
constexpr size_t BlockEntryBytes = 6;

inline uint16_t PackBlockLook(uint8_t facing, uint8_t spin, uint16_t material) {
  return static_cast<uint16_t>((facing & 7) | ((spin & 3) << 3) | ((material & 0x3FF) << 5));
}
inline uint8_t LookFacing(uint16_t look) { return look & 7; }
inline uint8_t LookSpin(uint16_t look) { return (look >> 3) & 3; }
inline uint16_t LookMaterial(uint16_t look) { return (look >> 5) & 0x3FF; }

// What a read found besides the blocks it applied; every kind of damage is logged once.
struct ShipFileReport {
  uint32_t appliedBlocks;
  uint32_t skippedRecords;  // whole bytes: chunk indices of 1000 and more
  uint32_t skippedEntries;  // whole bytes: block numbers of 1000 and more, or catalogue indices beyond it
  bool cut;                 // the data ended inside a record, or the stream was damaged
  bool refused;             // the header was unusable; nothing was applied
  bool perhapsWrong;        // the bytes came from a stream found wrong: blocks may be wrong ones
  ShipFileStray stray;      // bytes up to damage: the record that ended the reading, if any
};

// --- Writing --------------------------------------------------------------------------------
// The uncompressed file bytes of a ship. Walks the tree: the caller holds WorldMutex or owns
// the ship alone. 0 (with the error line) when the display name is longer than 64 bytes.
int BuildShipFileImage(const Ship& ship, std::vector<uint8_t>* out);
// The ship's file, written whole (temporary file, rename); the old file stays on failure.
// Neither takes a lock: the caller holds WorldMutex or owns the ship alone.
int WriteBinaryShipFile(Ship ship, const char* path);
int WriteUncompressedShipFile(Ship ship, const char* path);
// Why a save failed, as the one line the player is shown: "Could not save <file>: <reason>",
// where the file is the one the save was writing ("the ship" before one was chosen) and the
// reason reads as the end of a sentence ("no space left on device").
constexpr size_t MaxSaveFailureBytes = 256;
struct SaveFailure {
  char line[MaxSaveFailureBytes] = "Could not save the ship";
};
// Writes saves/<file name>.hvb, or where the save of that file goes now (see
// shipfiles/ship_file_choice.h). The blocks are copied under WorldMutex (the caller must not
// hold it), then compressed and written outside it; saves never overlap. 1 saved, 0 not.
int SaveShip(Ship ship);
int SaveShipUncompressed(Ship ship);  // saves/<file name>.hvr
// SaveShip for the ship at an index of the ship list, looked up under WorldMutex. A failed
// save fills `failure` when one is given (its own error lines are logged either way).
int SaveShipAt(int index, SaveFailure* failure = nullptr);
// SaveShipAt that waits at most `lockSeconds` for each of the save order and WorldMutex: a
// save still running elsewhere or a world held that long fails it, and nothing is written.
int SaveShipAtWithin(int index, double lockSeconds, SaveFailure* failure);
// How long the last save held WorldMutex, in seconds (for timing lines and benchmarks).
extern std::atomic<double> LastSaveWorldMutexSeconds;

// --- Reading --------------------------------------------------------------------------------
// Applies file bytes to a prepared ship: the name always, the blocks unless ShipReadNameOnly. Every
// index is checked before it is used; a cut keeps the complete records. In whole bytes bad
// records and entries are skipped and warned, and records are taken in any order (a chunk
// named twice: the later entry wins). Bytes up to damage are applied only up to the first
// record the writer cannot have made there (out of order, a bad index, a block no catalogue
// entry has); it and everything after it are dropped. 1 applied, 0 refused (unusable header:
// nothing changed). The derived data is not rebuilt. `source` names the data in log lines.
int ApplyShipFileBytes(Ship& ship, const uint8_t* data, size_t length, ShipFileReadMode mode,
                       ShipFileExtent extent, const char* source, ShipFileReport* report);
// Rebuilds a loaded ship's origins, lights, visibility and statistics.
void RebuildDerivedShipData(Ship& ship);
// Reads the file at path into a ship prepared by InitShip with its mega chunk table. 0 when
// the file cannot be opened or is refused; a refused or failed load leaves no blocks behind.
int LoadBinaryShipFile(Ship& ship, const char* path, ShipFileReadMode mode, bool skipDerived);
int LoadBinaryShipFileReport(Ship& ship, const char* path, ShipFileReadMode mode, bool skipDerived,
                             ShipFileReport* report);
// A load left stored blocks out when it refused the file, stopped at damage or skipped a
// record or an entry: saving the ship it made would replace the file with a smaller ship.
bool LeftStoredBlocksOut(const ShipFileReport& report);

// Appends a ship loaded from saves/<name> (name may already start with "saves/") and places
// it at the point. A name or load that fails leaves the ship list as it was. The caller holds
// WorldMutex where other threads can see the list, and not MovementMutex: the list grows under
// that too (see PrepareNewShipRecord).
void AddShipFromBinaryFile(ShipListRecord& list, const char* name, int64_t x, int64_t y, int64_t z);
// Positions a just-loaded ship (stats present) by its size around a point, each axis moved
// back by half the ship, 30000 units and extraOffset (each loader keeps its own).
void PlaceLoadedShipAt(Ship& ship, int64_t x, int64_t y, int64_t z, float extraOffset);
// A new ship record after the last one: the array grows by a zeroed record, prepared by
// InitShip (list index = count) with its mega chunk table, but the count is not raised yet.
// Null when memory runs out. Commit raises the count; Discard frees the record's contents.
// The array's growth and the count's rise each take MovementMutex, inside the WorldMutex the
// caller holds where other threads see the list; the caller never holds MovementMutex.
Ship* PrepareNewShipRecord(ShipListRecord& list);
void CommitNewShipRecord(ShipListRecord& list);
void DiscardNewShipRecord(ShipListRecord& list);

// The file name a path gives: without its folder ("saves/" or "cache/") and its extension.
// Null when the path is too short to hold one.
char* FileNameOfShipPath(const char* path);
