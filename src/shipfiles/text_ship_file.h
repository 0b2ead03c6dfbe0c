// The text ship file saves/<name>.hvt (a header of named values, one line per block) with its
// side files cache/<name>.hlc (light lists) and cache/<name>.hmc (cached meshes).
#pragma once
#include <cstdint>
#include <vector>

#include "core/byte_cursor.h"
#include "ship/ship.h"

constexpr int TextLineBytes = 2048;         // a longer line is read as several
constexpr int MaxCachedPoints = 4096;       // opaque points of one cell: one per sub-voxel slot
constexpr int MaxListedTextShips = 1020;    // ListTextShipFiles' list has room for one more
constexpr int MaxTextFileNameChars = 89;    // "saves/" + name in 95
// The most inflated bytes read of a text ship file or one of its side files; a longer one is
// read as cut there.
constexpr size_t MaxTextShipFileBytes = 1024u * 1024u * 1024u;

// The bytes of one of the files a text ship is read from.
struct TextShipSideBytes {
  const uint8_t* data;
  size_t length;
  bool present;  // false when the file could not be opened
};
// The ship file's inflated bytes and its two side files' (light lists and cached meshes).
struct TextShipFileBytes {
  TextShipSideBytes ship;
  TextShipSideBytes lighting;
  TextShipSideBytes cache;
};

// Loads saves/<name> (name with its extension) into a ship prepared by InitShip with its mega
// chunk table and places it by its centre of mass at the point. 1 loaded ("Successfully
// loaded file!" or "File may be loaded successfully."), 0 when the file cannot be opened, its
// terminator is corrupt or memory ran out. The caller holds WorldMutex where others see it.
int LoadTextShipFile(Ship& ship, const char* name, int64_t x, int64_t y, int64_t z);
// The reader behind it: the same from the three files' bytes (a side file is used only when
// the ship file's header calls it current). source names the ship file in the log lines.
int LoadTextShipBytes(Ship& ship, const TextShipFileBytes& file, const char* source, int64_t x,
                      int64_t y, int64_t z);
// Appends a ship loaded from saves/<name>; a failed load leaves the ship list as it was.
void AddShipFromTextFile(ShipListRecord& list, const char* name, int64_t x, int64_t y, int64_t z);
// Writes the ship as saves/<name>[.hvt] and, when asked, its side files, named after that file
// (cache/<name without extension>.hlc and .hmc) so that they always pair with it. The blocks
// are copied under WorldMutex (the caller must not hold it); every file is written whole; 1
// when the main file was written, 0 otherwise (the old file then stays).
int SaveTextShipFile(Ship ship, const char* name, bool hasExtension, bool withLighting, bool withCache);
// The names in saves/ ending in "hvt" (at most 1,020), then a copy of "END"; list must have
// room for MaxListedTextShips + 1 texts, each a heap copy. Returns the number of names.
int ListTextShipFiles(char** list);

// Per-block side-file steps. The writers append a block's light list (count x 7 bytes) or its
// opaque points and colours (count x 6 and count x 4 bytes); the readers replace the graphic
// block's list with what the file holds and return 0 when the file is short or holds values
// no cell can have (the list is then left empty).
void WriteBlockLighting(const GraphicBlock& graphic, std::vector<uint8_t>* out);
void WriteBlockCache(const GraphicBlock& graphic, std::vector<uint8_t>* out);
int ReadBlockLighting(ByteCursor* file, int count, GraphicBlock* graphic);
int ReadBlockCache(ByteCursor* file, int count, GraphicBlock* graphic);

// The old plating translation of version-0 files: a new facing and spin (facing 0 = keep)
// and component index for a plating edge or corner. Returns 0 and changes nothing when the
// indices it needs lie outside the catalogue.
int TranslateOldPlating(uint16_t* component, uint8_t* facing, uint8_t* spin);
