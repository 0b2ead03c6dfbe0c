// Neighbour reads, component facts, the placement clock and the tools' single placement.
#include "control/placement_cells.h"

#include <cstring>

#include "net/block_edits.h"

const SideStep SideSteps[SideCount] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},
                                       {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

bool ReadNeighbour(const Ship& ship, int x, int y, int z, Block* out) {
  // Reading into a copy keeps *out untouched on failure, whatever the read leaves in its argument.
  Block read = *out;
  if (GetBlockSilent(&read, x, y, z, ship) != BlockFound) return false;
  *out = read;
  return true;
}

const Component& ComponentRecordOf(uint16_t index) {
  // One shared empty record lasts for the whole run, so the returned reference stays valid.
  static const Component none{};
  const Component* component = ComponentOf(index);
  return component ? *component : none;
}

bool KindIs(const Component& component, const char* kind) {
  return strncmp(component.kind, kind, ComponentKindSize) == 0;
}

static time_t WallClockSeconds() { return time(nullptr); }
time_t (*PlacementClock)() = WallClockSeconds;

void SeedPlacementGenerator(dsfmt_t* state, uint32_t offset) {
  // Calls within the same second and with equal offsets give the same sequence; the offset
  // separates generators seeded together.
  dsfmt_init_gen_rand(state, static_cast<uint32_t>(PlacementClock()) + offset);
}

int PlaceToolBlock(Block block, int x, int y, int z, Ship* ship) {
  // The test uses the int coordinates because the casts below would turn -1 into 65535.
  if (!ship || !IsInsideGrid(x, y, z)) return 0;
  return PlaceBlockNetworked(block, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                             static_cast<uint16_t>(z), *ship);
}

int PlaceToolBlockIfChanged(Block block, int x, int y, int z, Ship* ship) {
  if (!ship || !IsInsideGrid(x, y, z)) return 0;
  Block there{};
  // An absent block fails the read and goes on to be placed. The state is compared as well, so a
  // block that differs only in its state is placed again.
  if (ReadNeighbour(*ship, x, y, z, &there) && there.component == block.component &&
      there.material == block.material &&
      BlockFacingOf(there.flags) == BlockFacingOf(block.flags) &&
      BlockSpinOf(there.flags) == BlockSpinOf(block.flags) &&
      BlockStateOf(there.flags) == BlockStateOf(block.flags)) {
    return 1;
  }
  return PlaceToolBlock(block, x, y, z, ship);
}
