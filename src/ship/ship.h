// The voxel ship store: the ship list, the ship record and its four-level tree (mega chunk,
// super chunk, chunk, block), allocation and freeing of levels, and the cell lookups.
//
// Design notes: how a lookup's name says what it logs.
// - A cell lookup by grid coordinates with no suffix treats a coordinate outside 0..9999 as a
//   fault of its caller: it prints "%i %i %i :" on standard output, logs one error line and
//   answers OutOfBounds (or 0).
// - `Silent`: the same answer with no output at all, for callers that probe near or past the
//   grid's edge on purpose (block cursor, collision, placers, mesher, scene builder).
// - `ByIndex`: the form that takes level indices (mega, super, chunk, block) instead of
//   coordinates. Index forms never log (an index outside 0..999 answers OutOfBounds), so the
//   suffix already says what `Silent` would.
// - A missing level is never a fault in any form: the result code names it, nothing is logged.
// - ComponentOf and MaterialOf are bounds checks of catalogue indices, not lookups: null is
//   their answer, and the caller decides whether it is worth a log line.
#pragma once
#include <cstdint>

#include "ship/block.h"
#include "ship/counters.h"

// A ship's grid is 10,000 cells per axis, addressed by the decimal digits of each coordinate:
// thousands select the mega chunk, hundreds the super chunk, tens the chunk, units the block;
// each level index is digitX + 10 digitY + 100 digitZ.
constexpr int GridSize = 10000;
constexpr int GridMax = GridSize - 1;
constexpr int LevelEntries = 1000;
constexpr uint16_t NoLevelIndex = 0xFFFF;  // a ray outside the grid has no level indices
// World positions and velocities count in 1/10,000 of a block.
constexpr int32_t PositionUnitsPerBlock = 10000;

struct Component;
struct Material;
struct Stats;      // ship statistics; a malloc'd record owned by the ship
struct HeatEntry;  // heat scratch entry; a malloc'd table owned by the chunk

// Child-table pointers are published with release stores and read with acquire loads (the
// accessors below), so a reader without WorldMutex sees either no table or a whole one.
struct Chunk {
  ActivityCounters counters;
  Block* blocks;                // 1,000 blocks, or null
  GraphicBlock* graphicBlocks;  // the parallel 1,000 graphic blocks, or null
  HeatEntry* heat;              // 1,000 heat entries, or null
  uint16_t originX;
  uint16_t originY;
  uint16_t originZ;
  int16_t fileSlot;  // NoFileSlot: no record in the ship directory format
};
constexpr int16_t NoFileSlot = -1;

struct SuperChunk {
  ActivityCounters counters;
  Chunk* chunks;  // 1,000 chunks, or null
  uint16_t originX;
  uint16_t originY;
  uint16_t originZ;
};

struct MegaChunk {
  ActivityCounters counters;
  SuperChunk* superChunks;  // 1,000 super chunks, or null
  uint16_t originX;
  uint16_t originY;
  uint16_t originZ;
};

// One entry of the ship list; allocated zeroed, then prepared by InitShip.
struct Ship {
  ActivityCounters counters;
  uint8_t flags;  // low three bits 6 after InitShip; bit 0 replaced by its shell
  int64_t posX;   // world position, 1/PositionUnitsPerBlock block
  int64_t posY;
  int64_t posZ;
  MegaChunk* megaChunks;  // 1,000 mega chunks, or null
  int32_t velX;           // position units per movement step
  int32_t velY;
  int32_t velZ;
  float ComScruffiness;
  float MatScruffiness;
  char* name;      // display name
  char* fileName;  // file name without extension
  int32_t lightRecordCounter;
  int32_t cacheRecordCounter;
  int32_t listIndex;
  Stats* stats;            // null until computed
  uint8_t* asteroidFlag;   // one heap byte attached by asteroid generation, or null
};

// A side record of three growable arrays, allocated empty; nothing reads or fills it.
struct ShipListAux {
  int32_t* values;
  int32_t valueCount;
  Ship* shipsA;
  int32_t shipCountA;
  Ship* shipsB;
  int32_t shipCountB;
};

struct ShipListRecord {
  ShipListAux* aux;
  Ship* ships;
  uint16_t count;
};

extern ShipListRecord ShipList;

// Cell coordinates inside one ship, 0..9999 per axis.
struct BlockCoordinates {
  uint16_t x;
  uint16_t y;
  uint16_t z;
};

// The level indices of one cell.
struct CellIndices {
  uint16_t mega;
  uint16_t super;
  uint16_t chunk;
  uint16_t block;
};

// Where a cell lives once the walk reached its chunk's block table.
struct CellRef {
  Chunk* chunk;
  Block* block;
  GraphicBlock* graphic;  // null when the chunk lacks its graphic block table
  CellIndices at;
};

inline bool IsInsideGrid(int x, int y, int z) {
  return x >= 0 && y >= 0 && z >= 0 && x <= GridMax && y <= GridMax && z <= GridMax;
}
inline bool IsLevelIndex(int index) { return index >= 0 && index < LevelEntries; }
inline uint16_t LevelIndex(int dx, int dy, int dz) {
  return static_cast<uint16_t>(dx + 10 * dy + 100 * dz);
}
// The level indices of a cell inside the grid.
inline CellIndices CellIndicesOf(int x, int y, int z) {
  return CellIndices{LevelIndex(x / 1000, y / 1000, z / 1000),
                     LevelIndex(x / 100 % 10, y / 100 % 10, z / 100 % 10),
                     LevelIndex(x / 10 % 10, y / 10 % 10, z / 10 % 10),
                     LevelIndex(x % 10, y % 10, z % 10)};
}
// The three digits of a level index.
inline int DigitX(uint16_t index) { return index % 10; }
inline int DigitY(uint16_t index) { return index / 10 % 10; }
inline int DigitZ(uint16_t index) { return index / 100 % 10; }
// Cell coordinates back from level indices (all four inside 0..999).
void CellCoordinatesOf(CellIndices at, uint16_t* x, uint16_t* y, uint16_t* z);

// Acquire loads of the child tables (safe for readers without WorldMutex).
MegaChunk* MegaChunkTable(const Ship& ship);
SuperChunk* SuperChunkTable(const MegaChunk& mega);
Chunk* ChunkTable(const SuperChunk& super);
Block* BlockTable(const Chunk& chunk);
GraphicBlock* GraphicBlockTable(const Chunk& chunk);
// Release stores: a table is filled before it is published.
void PublishMegaChunkTable(Ship& ship, MegaChunk* table);
void PublishSuperChunkTable(MegaChunk& mega, SuperChunk* table);
void PublishChunkTable(SuperChunk& super, Chunk* table);
void PublishBlockTable(Chunk& chunk, Block* table);
void PublishGraphicBlockTable(Chunk& chunk, GraphicBlock* table);

// Calls visit(chunk, at) for every chunk of every chunk table the ship has, in ascending
// index order; at.block is 0. Chunks without a block table are visited too.
template <class Visit>
void ForEachChunk(const Ship& ship, Visit&& visit) {
  MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) return;
  for (uint16_t m = 0; m < LevelEntries; ++m) {
    SuperChunk* supers = SuperChunkTable(megas[m]);
    if (!supers) continue;
    for (uint16_t s = 0; s < LevelEntries; ++s) {
      Chunk* chunks = ChunkTable(supers[s]);
      if (!chunks) continue;
      for (uint16_t c = 0; c < LevelEntries; ++c) visit(chunks[c], CellIndices{m, s, c, 0});
    }
  }
}

// Calls visit(block, graphic, at) for every present block, in ascending index order; graphic
// is null when the block's chunk lacks its graphic block table.
template <class Visit>
void ForEachPresentBlock(const Ship& ship, Visit&& visit) {
  ForEachChunk(ship, [&visit](Chunk& chunk, CellIndices at) {
    Block* blocks = BlockTable(chunk);
    if (!blocks) return;
    GraphicBlock* graphics = GraphicBlockTable(chunk);
    for (uint16_t b = 0; b < LevelEntries; ++b) {
      if (!IsPresent(blocks[b])) continue;
      at.block = b;
      visit(blocks[b], graphics ? &graphics[b] : nullptr, at);
    }
  });
}

// Calls visit(x, y, z) for the cell, then for its face neighbours in the order +x, -x, +y,
// -y, +z, -z: a step up stays inside the grid, a step down never reaches coordinate 0.
template <class Visit>
void ForCellAndFaceNeighbours(int x, int y, int z, Visit&& visit) {
  visit(x, y, z);
  if (x <= GridMax - 1) visit(x + 1, y, z);
  if (x >= 2) visit(x - 1, y, z);
  if (y <= GridMax - 1) visit(x, y + 1, z);
  if (y >= 2) visit(x, y - 1, z);
  if (z <= GridMax - 1) visit(x, y, z + 1);
  if (z >= 2) visit(x, y, z - 1);
}

// The silent walk every cell operation shares. Gives OutOfBounds for any coordinate outside
// 0..9999 (negative ones included), NoMegaChunk / NoSuperChunkTable / NoSuperChunk / NoChunk
// for a missing level, EmptyBlock or BlockFound once the block table is reached (then *out is
// filled).
BlockLookupResult FindCellSilent(const Ship& ship, int x, int y, int z, CellRef* out);
// The same from level indices (each checked against 0..999).
BlockLookupResult FindCellByIndex(const Ship& ship, CellIndices at, CellRef* out);

// Allocates every missing level down to the cell's block and graphic block tables (zeroed)
// and fills *out. *chunkCreated (optional) tells whether the block table was new. 1 on
// success; 0 after logging "Could not allocate block" (a level that failed stays missing).
int EnsureCellLevels(Ship& ship, CellIndices at, CellRef* out, bool* chunkCreated);
// The same down to the block table only, for loaders: a new chunk gets its graphic block table
// from RecomputeOriginsAndGraphicBlocks, so a load does not zero and touch it twice.
int EnsureBlockLevels(Ship& ship, CellIndices at, CellRef* out);

// The catalogue record of an index read from a block, or null when the index lies outside
// the loaded catalogue (ship files and packets carry indices from outside).
const Component* ComponentOf(uint16_t index);
const Material* MaterialOf(uint16_t index);

// --- The ship list and the ship record ---------------------------------------------------
void InitShipList(ShipListRecord& list);  // aux with three empty arrays, count 0
void InitShipListArrays(ShipListAux& aux);
// Prepares a zeroed ship: named "Default", position -50,500,000 per axis, scruffiness 0.1,
// flags' low three bits 6, Temp/Anim/Dmg counts cleared (Rmv kept).
void InitShip(Ship& ship, int32_t listIndex);
int AllocateMegaChunkTable(Ship& ship);  // 1, or 0 after logging
// The start-up ship list: one zeroed ship, prepared and given its mega chunk table.
int CreateDefaultShipList();

// --- Raw allocators for loaders ------------------------------------------------------------
// A zeroed block table and graphic block table for a chunk whose upper tables exist.
bool AllocateChunkBlocks(uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship);
// The chunk's block table, made zeroed with its graphic companion when it has none; null after
// logging when memory ran out.
Block* EnsureChunkBlockTable(Chunk& chunk);
int AllocateBlockArray(Block** out);                // zeroed 1,000 blocks; 1 or 0
int AllocateGraphicBlockArray(GraphicBlock** out);  // zeroed 1,000 graphic blocks; 1 or 0
// The only way back for the two tables above (they are not heap blocks); null is ignored.
void FreeBlockArray(Block* table);
void FreeGraphicBlockArray(GraphicBlock* table);
int EnsureChunkAllocated(uint16_t x, uint16_t y, uint16_t z, Ship& ship);
bool AllocateDamageBitmap(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship);

// --- Lookups ------------------------------------------------------------------------------
// Copies material, component, temperature and the state, facing and spin bits of a present
// cell; the caller's bit 7 and reserved bytes stay. Outside the grid prints "%i %i %i :" and
// logs "Block get attempt outside bounds". *out is written only for BlockFound.
BlockLookupResult GetBlock(Block* out, uint16_t x, uint16_t y, uint16_t z, const Ship& ship);
// GetBlock for callers that probe outside the grid on purpose (cursor, collision, placers):
// no message, negative coordinates allowed.
BlockLookupResult GetBlockSilent(Block* out, int x, int y, int z, const Ship& ship);
// Copies material, component, temperature and the state, facing and bit 7 of a present cell;
// the caller's spin bits stay. Indices outside 0..999 give OutOfBounds.
BlockLookupResult GetBlockByIndex(Block* out, uint16_t mega, uint16_t super, uint16_t chunk,
                                  uint16_t block, const Ship& ship);
// The cell as a placeable template: the base variant's component, the cell's material, state
// Intact, temperature 800 (facing, spin and the rest of *out kept). A "debug" base counts as
// EmptyBlock.
BlockLookupResult GetBlockTemplate(Block* out, uint16_t x, uint16_t y, uint16_t z, const Ship& ship);
// Replaces bits 2-6 of *flags with the cell's facing and spin (same walk and rule as above).
BlockLookupResult GetBlockOrientation(uint8_t* flags, uint16_t x, uint16_t y, uint16_t z,
                                      const Ship& ship);
// The mesher's accessor: 1 with both pointers set for a present cell whose chunk has its
// graphic block table, else 0 with both null.
int GetBlockAndGraphicBlockSilent(int x, int y, int z, const Ship& ship, Block** block,
                                  GraphicBlock** graphic);
int IsBlockPresent(uint16_t x, uint16_t y, uint16_t z, const Ship& ship);
int IsBlockPresentSilent(int x, int y, int z, const Ship& ship);

// --- Origins ------------------------------------------------------------------------------
// Origins of the three levels on a cell's path and the cell's graphic block coordinates.
void SetBlockOrigins(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship);
// Origins and graphic block coordinates of the whole ship; allocates missing graphic block
// tables ("Could not allocate block" and the chunk is skipped on failure).
void RecomputeOriginsAndGraphicBlocks(Ship& ship);
void RecomputeOriginsAndGraphicBlocksAlt(Ship& ship);

// --- Freeing ------------------------------------------------------------------------------
// Frees a graphic block's four point lists and its animation frames (the chain is walked in
// a loop up to its last frame or back to its head). 1 when a mesh was freed, 0 when none.
int FreeGraphicBlockMesh(GraphicBlock* graphic);
// Frees only this cell's eight point and colour arrays and zeroes their counts (no detail: nothing).
void FreeGraphicPointLists(GraphicBlock* graphic);
int FreeBlockMeshAt(int x, int y, int z, const Ship& ship);  // 0 when a level is missing
void FreeMeshesAround(int x, int y, int z, const Ship& ship);
int FreeAllMeshes(const Ship& ship);  // returns 1
// Releases the whole tree below the mega chunk table (meshes, lights, damage bitmaps, heat
// tables, every table); the mega chunk entries are left zeroed.
void FreeShipChunks(Ship& ship);
// FreeShipChunks, then the mega chunk table, both names, the stats and the asteroid flag.
void DestroyShip(Ship& ship);

// The block-info debug dump on standard output; 1 printed, 0 after logging why not.
int PrintBlockDebug(uint16_t x, uint16_t y, uint16_t z, const Ship& ship);
