// The check of blocks from outside: ship files, ship folders and block edits from a server.
#include "ship/stored_block.h"

#include "ship/ship.h"

bool IsBlockMaterialIndex(uint16_t index) { return index != 0 && MaterialOf(index) != nullptr; }

bool IsBlockComponentIndex(uint16_t index) { return index != 0 && ComponentOf(index) != nullptr; }

StoredBlockFault CheckStoredBlock(const Block& block) {
  if (!IsBlockMaterialIndex(block.material)) return StoredBlockNoMaterial;
  if (!IsBlockComponentIndex(block.component)) return StoredBlockNoComponent;
  uint8_t state = BlockStateOf(block.flags);
  if (state != Damaged && state != Intact) return StoredBlockBadState;
  if (BlockFacingOf(block.flags) > FaceMinusX) return StoredBlockBadFacing;
  return StoredBlockSound;
}
