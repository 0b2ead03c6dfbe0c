// The cell-table pool: zeroed tables and detail records that never overlap, reuse, the return of emptied mappings,
// and two threads taking and returning at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "ship/block.h"
#include "ship/cell_table_pool.h"
#include "ship/ship.h"

namespace {

size_t BytesOf(CellTableKind kind) {
  if (kind == BlockCellTable) return LevelEntries * sizeof(Block);
  if (kind == GraphicCellTable) return LevelEntries * sizeof(GraphicBlock);
  return sizeof(GraphicDetail);
}

bool AllZero(const void* table, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(table);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

// More tables than one mapping holds (of the two table kinds), each filled with its own byte: a table that overlapped
// another, or came back dirty, shows up in the check.
TEST(CellTablePool, ManyTablesAreZeroedAlignedAndApart) {
  for (CellTableKind kind : {BlockCellTable, GraphicCellTable, GraphicDetailRecord}) {
    const size_t bytes = BytesOf(kind);
    std::vector<void*> tables;
    for (int i = 0; i < 700; ++i) {
      void* table = TakeCellTable(kind);
      ASSERT_NE(nullptr, table);
      ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(table) % alignof(GraphicBlock));
      ASSERT_TRUE(AllZero(table, bytes)) << "table " << i;
      memset(table, i % 251 + 1, bytes);
      tables.push_back(table);
    }
    for (size_t i = 0; i < tables.size(); ++i) {
      const uint8_t* p = static_cast<const uint8_t*>(tables[i]);
      ASSERT_EQ(i % 251 + 1, p[0]) << "table " << i;
      ASSERT_EQ(i % 251 + 1, p[bytes - 1]) << "table " << i;
    }
    // Every other one back, then as many again: the reused ones come back zeroed.
    for (size_t i = 0; i < tables.size(); i += 2) ReturnCellTable(kind, tables[i]);
    for (size_t i = 0; i < tables.size(); i += 2) {
      tables[i] = TakeCellTable(kind);
      ASSERT_NE(nullptr, tables[i]);
      ASSERT_TRUE(AllZero(tables[i], bytes)) << "reused table " << i;
    }
    for (void* table : tables) ReturnCellTable(kind, table);
  }
}

// A ship's tables all given back leave at most the kept spares mapped, not the ship's size.
TEST(CellTablePool, GivingEverythingBackUnmapsAllButTheSpares) {
  const size_t before = CellTableMappedBytes();
  const size_t inUseBefore = CellTableBytesInUse();
  std::vector<void*> tables;
  for (int i = 0; i < 3000; ++i) tables.push_back(TakeCellTable(GraphicCellTable));
  EXPECT_EQ(inUseBefore + 3000 * ((BytesOf(GraphicCellTable) + 63) & ~size_t{63}), CellTableBytesInUse());
  for (void* table : tables) ReturnCellTable(GraphicCellTable, table);
  EXPECT_EQ(inUseBefore, CellTableBytesInUse());
  EXPECT_LE(CellTableMappedBytes(), before + (size_t{32} << 20));
  ReturnCellTable(GraphicCellTable, nullptr);  // ignored
}

TEST(CellTablePool, TwoThreadsTakeAndReturnAtOnce) {
  auto churn = [](CellTableKind kind, uint8_t mark, bool* clean) {
    std::vector<void*> held;
    for (int round = 0; round < 400; ++round) {
      void* table = TakeCellTable(kind);
      if (!table || !AllZero(table, 64)) {
        *clean = false;
        return;
      }
      memset(table, mark, 64);
      held.push_back(table);
      if (held.size() > 40) {
        ReturnCellTable(kind, held.front());
        held.erase(held.begin());
      }
    }
    for (void* table : held) ReturnCellTable(kind, table);
  };
  bool cleanA = true, cleanB = true;
  std::thread a(churn, BlockCellTable, 0xAA, &cleanA);
  std::thread b(churn, BlockCellTable, 0xBB, &cleanB);
  a.join();
  b.join();
  EXPECT_TRUE(cleanA);
  EXPECT_TRUE(cleanB);
}

}  // namespace
