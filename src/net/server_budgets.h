// What a server's traffic may make the client hold: the store of the ships it names or edits,
// the bytes it writes into saves/, and the bytes one of its packets writes to the log. A server
// is applied whole up to these budgets; past one, what would pass it is refused with one line
// each time and nothing changes. No rule looks at where a block lands or how many ships a list
// holds: only at what they cost.
#pragma once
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

// The store one ship from the server may grow to. The largest ship the benchmarks build holds
// a million blocks (a 100-cell cube): 1,000 whole chunks, 46 MB of tables; set off the chunk
// grid it touches 11 x 11 x 11 = 1,331 chunks in up to 8 super chunks, about 61.6 MB. 64 MiB
// (67.1 MB) holds it either way with room to spare.
constexpr size_t MaxServerShipStoreBytes = 64u << 20;
// The store all ships from the server may hold together: four ships as large as the largest
// benchmark ship, or 4 MiB (about 90 chunks, some 90,000 blocks) for each of a full server's
// default 64 players; the network benchmark's list of ten 100,000-block ships (46 MB) fits
// five times over.
constexpr size_t MaxServerStoreBytes = 256u << 20;
// The bytes a server may write into saves/, counted across every name it sends (a name sent
// again counts with its newest size): four files of the 16 MiB one ship file may have. A
// million-block ship's file is about 6 MB before compression, so the files of every ship the
// store budget holds fit several times over.
constexpr size_t MaxServerSavesBytes = 64u << 20;
// The bytes the lines about one packet may write to the log (errors.txt, and as much to
// standard output). A full server's player list at the longest names (64 lines of a 63-byte
// name) logs under 5 KB, a list of 300 named ships (one "Loading Ship:" line of at most 95
// bytes each) under 29 KB; 64 KiB holds either with room, while a list of 65,535 ships stops
// its lines after some 700.
constexpr size_t MaxLoggedBytesPerPacket = 64u << 10;

// The most inflated bytes of a ship file from the server that are read to load a listed ship.
// A file holds an 8-byte header and 6 bytes a block for each chunk: a million-block ship's is
// about 6 MB, and a ship within the one-ship store budget (at most 1,458 chunks) needs at most
// 8.8 MB.
constexpr size_t MaxServerShipImageBytes = 16u << 20;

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
// Whether the ship at a list index, holding shipBytes of store, may take more bytes while the
// server's ships hold listTotal: 1, or 0 after one line naming what and the budget it would pass.
int StoreFitsBudgets(int index, size_t shipBytes, size_t more, size_t listTotal, const char* what);
// Counts bytes of store taken by the ship at index.
void AddServerShipStore(int index, size_t bytes);
// After the list was replaced: the store of each of its ships.
void SetServerShipStore(const size_t* perShip, int count);
// After one ship was added at the end of the list the count followed: its store.
void NoteServerShipAppended(size_t bytes);

// --- saves/ --------------------------------------------------------------------------------
// Whether a ship file of length bytes may be written under name: 1, or 0 after one line when
// the files the server has written (this one at its new size) would pass MaxServerSavesBytes.
int SavesFitBudget(const std::string& name, size_t length);
// Counts a written file at its size.
void CountServerSave(const std::string& name, size_t length);
size_t ServerSavesBytes();

// --- Log -----------------------------------------------------------------------------------
// Starts a packet's log budget (the dispatcher, for each packet).
void StartPacketLog(const char* kind);
// Whether a line of this many bytes about the current packet may be logged: 1 and counted,
// or 0; the first line past the budget logs one line that the rest of the packet's are not.
int PacketMayLog(size_t bytes);

// Every count back to nothing (a fresh run; tests).
void ResetServerBudgets();
