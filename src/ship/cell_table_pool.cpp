// A solid million-block ship has a thousand chunks, each with a 14 KB block table and a 32 KB
// graphic table. Taken from the heap one by one, every table costs a clearing pass and a page
// fault per 4 KB on first touch, and a ship load spent most of its time there. Here tables come
// from 4 MB slabs mapped fresh (so already zero) and advised onto huge pages: a slab is a couple
// of faults, and the kernel clears it in one go.
#include "ship/cell_table_pool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ship/block.h"
#include "ship/ship.h"

// Under AddressSanitizer (g++ and clang say so differently) every table stays its own heap
// block, so that a write past a table's end is caught instead of landing in its neighbour.
#if defined(__SANITIZE_ADDRESS__)
#define CELL_TABLES_ON_THE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CELL_TABLES_ON_THE_HEAP 1
#endif
#endif

namespace {

size_t TableBytesOf(CellTableKind kind) {
  size_t bytes = sizeof(GraphicDetail);
  if (kind == BlockCellTable) bytes = LevelEntries * sizeof(Block);
  if (kind == GraphicCellTable) bytes = LevelEntries * sizeof(GraphicBlock);
  return (bytes + 63) & ~size_t{63};  // tables start on cache lines
}

}  // namespace

#if defined(CELL_TABLES_ON_THE_HEAP)
static std::atomic<size_t> HeapTableBytes{0};

void* TakeCellTable(CellTableKind kind) {
  if (kind >= CellTableKindCount) return nullptr;
  void* table = calloc(1, TableBytesOf(kind));
  if (table) HeapTableBytes += TableBytesOf(kind);
  return table;
}

void ReturnCellTable(CellTableKind kind, void* table) {
  if (!table || kind >= CellTableKindCount) return;
  HeapTableBytes -= TableBytesOf(kind);
  free(table);
}

size_t CellTableMappedBytes() { return 0; }
size_t CellTableBytesInUse() { return HeapTableBytes; }
#else

namespace {

constexpr size_t SlabBytes = size_t{4} << 20;  // two huge pages; slabs are aligned to their size
constexpr size_t SlabHeaderBytes = 64;
// Emptied slabs kept mapped for the next tables, up to this much: a ship that is reloaded or
// replaced reuses its old slabs instead of faulting new ones in.
constexpr size_t SpareBytesLimit = size_t{32} << 20;

// The head of a slab. Freed tables form a list through their first bytes; fresh ones are
// handed out from `bumped` upwards.
struct Slab {
  Slab* next;  // in its kind's list of slabs with room
  Slab* previous;
  void* freed;
  uint32_t live;
  uint32_t bumped;
  uint32_t capacity;
  bool listed;
  bool spare;  // no live table: counted in SpareBytes
};
static_assert(sizeof(Slab) <= SlabHeaderBytes);

struct KindPool {
  Slab* withRoom = nullptr;
};

// Leaf lock: taken under WorldMutex or none, and waits for nothing while held.
std::mutex PoolMutex;
KindPool Pools[CellTableKindCount];
size_t MappedBytes = 0;
size_t SpareBytes = 0;  // of MappedBytes, in slabs with no live table
size_t BytesInUse = 0;  // tables handed out and not yet back

void Unlink(KindPool& pool, Slab* slab) {
  if (!slab->listed) return;
  if (slab->previous) slab->previous->next = slab->next;
  else pool.withRoom = slab->next;
  if (slab->next) slab->next->previous = slab->previous;
  slab->next = slab->previous = nullptr;
  slab->listed = false;
}

void Link(KindPool& pool, Slab* slab) {
  if (slab->listed) return;
  slab->previous = nullptr;
  slab->next = pool.withRoom;
  if (pool.withRoom) pool.withRoom->previous = slab;
  pool.withRoom = slab;
  slab->listed = true;
}

// A fresh slab aligned to its size: twice the size is mapped and the ends trimmed away.
Slab* MapSlab(CellTableKind kind) {
  void* mapped = mmap(nullptr, 2 * SlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + SlabBytes - 1) & ~(SlabBytes - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t end = start + 2 * SlabBytes;
  if (end > aligned + SlabBytes) munmap(reinterpret_cast<void*>(aligned + SlabBytes), end - aligned - SlabBytes);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), SlabBytes, MADV_HUGEPAGE);  // a hint; refusal is fine
#endif
  Slab* slab = reinterpret_cast<Slab*>(aligned);
  slab->capacity = static_cast<uint32_t>((SlabBytes - SlabHeaderBytes) / TableBytesOf(kind));
  MappedBytes += SlabBytes;
  return slab;
}

Slab* SlabOf(void* table) {
  return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(table) & ~(SlabBytes - 1));
}

}  // namespace


void* TakeCellTable(CellTableKind kind) {
  if (kind >= CellTableKindCount) return nullptr;
  const size_t tableBytes = TableBytesOf(kind);
  std::lock_guard<std::mutex> hold(PoolMutex);
  KindPool& pool = Pools[kind];
  Slab* slab = pool.withRoom;
  if (!slab) {
    slab = MapSlab(kind);
    if (!slab) return nullptr;
    Link(pool, slab);
  }
  void* table;
  if (slab->freed) {
    table = slab->freed;
    memcpy(&slab->freed, table, sizeof(void*));
    memset(table, 0, tableBytes);
  } else {
    // Never handed out since the mapping was made: still the kernel's zeroes.
    table = reinterpret_cast<char*>(slab) + SlabHeaderBytes + slab->bumped * tableBytes;
    ++slab->bumped;
  }
  if (slab->spare) {
    slab->spare = false;
    SpareBytes -= SlabBytes;
  }
  ++slab->live;
  BytesInUse += tableBytes;
  if (!slab->freed && slab->bumped == slab->capacity) Unlink(pool, slab);
  return table;
}

void ReturnCellTable(CellTableKind kind, void* table) {
  if (!table || kind >= CellTableKindCount) return;
  std::lock_guard<std::mutex> hold(PoolMutex);
  KindPool& pool = Pools[kind];
  Slab* slab = SlabOf(table);
  BytesInUse -= TableBytesOf(kind);
  const bool emptied = --slab->live == 0;
  if (emptied && SpareBytes + SlabBytes > SpareBytesLimit) {
    Unlink(pool, slab);
    munmap(slab, SlabBytes);
    MappedBytes -= SlabBytes;
    return;
  }
  if (emptied) {
    slab->spare = true;
    SpareBytes += SlabBytes;
  }
  memcpy(table, &slab->freed, sizeof(void*));
  slab->freed = table;
  Link(pool, slab);
}

size_t CellTableMappedBytes() {
  std::lock_guard<std::mutex> hold(PoolMutex);
  return MappedBytes;
}

size_t CellTableBytesInUse() {
  std::lock_guard<std::mutex> hold(PoolMutex);
  return BytesInUse;
}
#endif
