// The one rule for a block that reaches a ship from outside the running game (a ship file, a
// ship folder, a block edit from a server): what such a block may hold before it is stored.
#pragma once
#include <cstdint>

#include "ship/block.h"

// Why a block from outside may not be stored, in the order the checks are made.
enum StoredBlockFault : uint8_t {
  StoredBlockSound = 0,
  StoredBlockNoMaterial,   // material index 0 (no material) or beyond the loaded catalogue
  StoredBlockNoComponent,  // component index 0 (no component) or beyond the loaded catalogue
  StoredBlockBadState,     // neither damaged nor intact: empty, or the unused state 3
  StoredBlockBadFacing,    // facing 7, which names no face (0 is automatic, 1-6 the faces)
};

// An index a block may name: a loaded record of the catalogue. Record 0 of each table is
// never filled and the record after the last one ends the table, so neither counts.
bool IsBlockMaterialIndex(uint16_t index);
bool IsBlockComponentIndex(uint16_t index);

// The first fault of a block from outside, or StoredBlockSound. Spin, temperature and the
// reserved bytes are not judged: every value of them is one a cell can hold.
StoredBlockFault CheckStoredBlock(const Block& block);
