// Memory for the chunks' cell tables (1,000 blocks or 1,000 graphic blocks each) and the cells'
// graphic detail records: carved from large zeroed mappings, on huge pages where the kernel
// grants them, rather than one heap block each.
#pragma once
#include <cstddef>
#include <cstdint>

enum CellTableKind : uint8_t {
  BlockCellTable,    // 1,000 Block records
  GraphicCellTable,  // 1,000 GraphicBlock records
  GraphicDetailRecord,  // one GraphicDetail
  CellTableKindCount,
};

// A zeroed table of the kind, or null when no memory could be had (nothing is logged here).
void* TakeCellTable(CellTableKind kind);
// Gives a table from TakeCellTable of the same kind back; null is ignored. A mapping whose
// tables are all back is returned to the system.
void ReturnCellTable(CellTableKind kind, void* table);
// Bytes mapped for cell tables right now (in use, free for reuse, and slack alike), and the
// bytes of the tables handed out and not yet given back.
size_t CellTableMappedBytes();
size_t CellTableBytesInUse();
