// The common frame of the family placers and each family's rule.
#include "control/family_placers.h"

#include "control/placement_cells.h"

namespace {

// Depths 0 to 3 run, and a call at depth 4 returns at once. No list of visited cells is kept, and
// a revisited member visits the cell it was reached from, so this limit alone ends the recursion.
constexpr uint16_t MaxFamilyDepth = 3;

// The values index Traits, so both must keep the same order.
enum Family : uint8_t { Airlock, Door, Connector, ConnectorThreeLooks };

struct FamilyTraits {
  uint16_t firstType;           // member typeIds firstType .. firstType + 9
  bool countsWalls;             // airlocks and doors count walls
  // Indexed by side in SideSteps order; the facing taken when a family neighbour lies on that
  // side.
  uint8_t facingBySide[SideCount];
};

const FamilyTraits Traits[] = {
    {20, true, {4, 4, 2, 2, 1, 1}},
    {40, true, {6, 4, 5, 2, 3, 1}},
    {310, false, {6, 4, 5, 2, 3, 1}},
    {340, false, {4, 6, 2, 5, 1, 3}},
};

bool IsMember(const FamilyTraits& traits, uint16_t typeId) {
  return typeId >= traits.firstType && typeId <= traits.firstType + 9;
}

// VisitNeighbours tests for membership first, so a door beside a door is a member, while an
// airlock beside a door is a wall.
bool IsWall(const Component& component) {
  return KindIs(component, "airlock") || KindIs(component, "door") || KindIs(component, "plating");
}

// What the neighbour visit found.
struct FamilyScan {
  int members = 0;       // family neighbours
  int walls = 0;         // other airlock, door or plating blocks
  uint8_t sides = 0;     // side bits of the family neighbours
  // How many of the three axes hold a neighbour: sides 1|2 give 1, a straight line, and 1|4 give
  // 2, a bend.
  int Axes() const {
    return ((sides & 0x03) != 0) + ((sides & 0x0C) != 0) + ((sides & 0x30) != 0);
  }
  // Two members on one axis must be on its two opposite sides.
  bool OppositePair() const { return members == 2 && Axes() == 1; }
};

// The range check comes before the cast, which would otherwise wrap an index such as -1 to 65535.
uint16_t TypeOf(int index) {
  if (index < 0 || index > 0xFFFF) return 0;
  return ComponentRecordOf(static_cast<uint16_t>(index)).typeId;
}

int BaseLinkMagnitude(int index) {
  if (index < 0 || index > 0xFFFF) return 0;
  int link = ComponentRecordOf(static_cast<uint16_t>(index)).baseLink;
  return link < 0 ? -link : link;
}

// One draw of the family placers' generator: a fresh generator seeded with the placement
// clock's seconds plus x + y + z of the cell.
uint32_t FamilyDraw(int x, int y, int z) {
  // Cells with the same coordinate sum draw the same number within one second, for example (1, 2,
  // 3) and (3, 2, 1).
  dsfmt_t generator;
  SeedPlacementGenerator(&generator, static_cast<uint32_t>(x + y + z));
  return dsfmt_genrand_uint32(&generator) & 0x7FFFFFFFu;
}

// Declared ahead because VisitNeighbours and PlaceFamilyBlock call each other.
int PlaceFamilyBlock(Family family, Block block, int x, int y, int z, Ship* ship, uint16_t depth);

void VisitNeighbours(Family family, Block* block, int x, int y, int z, Ship* ship, uint16_t depth,
                     FamilyScan* scan) {
  const FamilyTraits& traits = Traits[family];
  for (int side = 0; side < SideCount; ++side) {
    const SideStep& s = SideSteps[side];
    // Signed, so a step below cell 0 gives -1 instead of wrapping to a large coordinate.
    const int nx = x + s.dx, ny = y + s.dy, nz = z + s.dz;
    Block neighbour{};
    if (!ReadNeighbour(*ship, nx, ny, nz, &neighbour)) continue;
    const Component& component = ComponentRecordOf(neighbour.component);
    if (IsMember(traits, component.typeId)) {
      // The last member found sets the facing: a connector with members on sides 0 and 3 gets 6,
      // then 2. Without members the facing it arrived with stays.
      SetBlockFacing(block, traits.facingBySide[side]);
      ++scan->members;
      scan->sides |= SideBit(side);
      // The revisit finishes before the next side is read, and it may re-place this very cell. The
      // caller's own copy of the block is still the one placed at the end.
      PlaceFamilyBlock(family, neighbour, nx, ny, nz, ship, static_cast<uint16_t>(depth + 1));
    } else if (traits.countsWalls && IsWall(component)) {
      ++scan->walls;
    }
  }
}

// Steps in the index mirror steps in typeId, so adding 24 - type moves a member of type 22 two
// components on, to type 24.
void AirlockRule(Block* block, int* index, const FamilyScan& scan, uint16_t depth, int x, int y, int z) {
  const uint16_t type = TypeOf(*index);
  if (scan.walls >= 4) {
    SetBlockFacing(block, FacePlusZ);
    if (type >= 20 && type <= 23) *index += 24 - type;
  } else if (scan.members == 1 || scan.Axes() >= 2) {
    SetBlockFacing(block, FacePlusZ);
    if (type >= 20 && type <= 22) *index += 23 - type;
  } else if (depth == 0 || type == 23) {
    if (type == 23) *index -= 3;
    *index += static_cast<int>(FamilyDraw(x, y, z) % 3);
  }
}

// The corner pieces of a door: facing and spin by the pair of sides holding its neighbours.
void DoorCorner(Block* block, uint8_t sides) {
  struct Corner {
    uint8_t sides, facing, spin;
  };
  // Side bits: x+1 1, x-1 2, y+1 4, y-1 8, z+1 16, z-1 32.
  static const Corner corners[] = {
      {1 | 4, 6, 3},  {1 | 8, 6, 1},  {1 | 16, 6, 0},  {1 | 32, 6, 2},
      {2 | 4, 4, 1},  {2 | 8, 4, 3},  {2 | 16, 4, 2},  {2 | 32, 4, 0},
      {4 | 16, 3, 3}, {4 | 32, 1, 1}, {8 | 16, 2, 1},  {8 | 32, 2, 3},
  };
  // Only an exact pair of perpendicular sides matches; otherwise facing and spin stay as they
  // were.
  for (const Corner& corner : corners) {
    if (corner.sides == sides) {
      SetBlockFacing(block, corner.facing);
      SetBlockSpin(block, corner.spin);
      return;
    }
  }
}

void DoorRule(Block* block, int* index, const FamilyScan& scan, int x, int y, int z) {
  // Looks are chosen as offsets from the family's base component, found through the signed link of
  // the block as it arrived.
  const int base = *index + ComponentRecordOf(block->component).baseLink;
  const uint16_t type = TypeOf(*index);
  if (scan.walls >= 4) {
    *index = base + 5;
    if (scan.members >= 3) {
      SetBlockFacing(block, FacePlusZ);
      *index = *index - BaseLinkMagnitude(*index) + 3;
    }
  } else if (scan.members <= 1) {
    if (type != 42) *index = base + 2;
  } else if (scan.OppositePair()) {
    *index = base + static_cast<int>(FamilyDraw(x, y, z) % 2);
  } else if (scan.members == 2) {
    *index = base + 6;
    DoorCorner(block, scan.sides);
  } else {
    // Three or more members always span two axes, so the facing left by the scan is replaced by a
    // fixed one.
    SetBlockFacing(block, FacePlusZ);
    *index = *index - BaseLinkMagnitude(*index) + 3;
  }
}

void ConnectorRule(Block* block, int* index, const FamilyScan& scan, int x, int y, int z) {
  uint16_t type = TypeOf(*index);
  if (scan.members <= 1) {
    if (type != 311 && type != 312) {
      if (type == 313) *index -= 3;
      *index += 1 + static_cast<int>(FamilyDraw(x, y, z) % 2);
    }
  } else if (scan.members == 2) {
    // Back to type 310 first; a bend then moves on to 313 below, so 312 goes to 310 and then 313.
    if (type >= 311 && type <= 313) *index -= type - 310;
  }
  // Read again, since the index may have moved above.
  type = TypeOf(*index);
  if (scan.Axes() >= 2) {
    SetBlockFacing(block, FacePlusZ);
    if (type >= 310 && type <= 312) *index += 313 - type;
  } else if (type == 313) {
    *index -= 3;
  }
}

void ConnectorThreeLooksRule(Block* block, int* index, const FamilyScan& scan, int x, int y, int z) {
  uint16_t type = TypeOf(*index);
  if (scan.members <= 1) {
    if (type < 342 || type > 344) *index += 1 + static_cast<int>(FamilyDraw(x, y, z) % 3);
  } else if (scan.members == 2) {
    if (type >= 341) *index -= type - 340;
  }
  type = TypeOf(*index);
  // Bends and junctions end at type 344: with two members at a corner, 342 first drops to 340 and
  // then gains 4.
  if (scan.Axes() >= 2) {
    SetBlockFacing(block, FacePlusZ);
    if (type >= 340 && type <= 343) *index += 344 - type;
  } else if (type == 344) {
    *index -= 4;
  }
}

int PlaceFamilyBlock(Family family, Block block, int x, int y, int z, Ship* ship, uint16_t depth) {
  if (!ship || depth > MaxFamilyDepth) return 0;
  // The new block goes in first, so that its neighbours see it while they are revisited.
  if (depth == 0) PlaceToolBlock(block, x, y, z, ship);
  // Kept from before the visit, for the open-door test below.
  const uint16_t arrivedType = ComponentRecordOf(block.component).typeId;
  FamilyScan scan;
  VisitNeighbours(family, &block, x, y, z, ship, depth, &scan);

  // Held as an int so that a step outside the 16-bit range reaches the check below without
  // wrapping.
  int index = block.component;
  switch (family) {
    case Airlock:
      AirlockRule(&block, &index, scan, depth, x, y, z);
      break;
    case Door:
      if (arrivedType == 44) return 1;  // an open door is revisited but never re-placed
      DoorRule(&block, &index, scan, x, y, z);
      break;
    case Connector:
      ConnectorRule(&block, &index, scan, x, y, z);
      break;
    case ConnectorThreeLooks:
      ConnectorThreeLooksRule(&block, &index, scan, x, y, z);
      break;
  }
  // The load-time family check keeps these steps inside the catalogue; a damaged index from
  // a ship file is not placed.
  if (index < 1 || index >= ComponentCount) return 0;
  block.component = static_cast<uint16_t>(index);
  return PlaceToolBlockIfChanged(block, x, y, z, ship);
}

}  // namespace

// Depth 0 starts a new placement; a higher depth skips the initial placing and acts as a revisit.
int PlaceAirlockBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t depth) {
  return PlaceFamilyBlock(Airlock, block, x, y, z, ship, depth);
}

int PlaceDoorBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t depth) {
  return PlaceFamilyBlock(Door, block, x, y, z, ship, depth);
}

int PlaceConnectorBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship, uint16_t depth) {
  return PlaceFamilyBlock(Connector, block, x, y, z, ship, depth);
}

// Unlike the plain connector, its facings are swapped within each axis: a member on side 0 gives 4
// instead of 6.
int PlaceConnectorBlockThreeLooks(Block block, uint16_t x, uint16_t y, uint16_t z, Ship* ship,
                                  uint16_t depth) {
  return PlaceFamilyBlock(ConnectorThreeLooks, block, x, y, z, ship, depth);
}
