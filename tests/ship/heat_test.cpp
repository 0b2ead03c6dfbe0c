// Phase-change lookup, heat tables, heat-flow formulas, heating and phase conversion.
#include <gtest/gtest.h>

#include "placement_fixture.h"
#include "ship/counters.h"
#include "ship/heat.h"
#include "ship/lighting.h"
#include "ship/placement.h"

namespace {

// Tests heat from the formulas up to whole blocks changing phase. Temperatures are held in quarter
// degrees, and a block taking part in heat exchange carries the TempUnStable bit, is counted in
// its chunk's temperature activity and has an entry in the chunk's heat table. The phase tests
// depend on FindPhaseChangeComponents having found the 800, 850 and 900 forms in the catalogue
// first. This helper retypes a catalogue record in place, so a test using it has to rebuild the
// catalogue afterwards.
void SetType(uint16_t index, uint16_t typeId) { Components[index].typeId = typeId; }

}  // namespace

TEST_F(PlacementTest, PhaseChangeLookupNeedsAllThreeForms) {
  struct Retype {
    uint16_t index, typeId;
  };
  const struct {
    const char* name;
    // Two changes are enough for the longest case, which hides the usual 850 record and gives its
    // type to another one.
    Retype changes[2];  // index 0 leaves the catalogue as it is
    bool found;
    uint16_t i800, i900, i850;
  } cases[] = {
      {"all three", {{0, 0}, {0, 0}}, true, Melt800, Solid900, Phase850},
      {"no 850", {{Phase850, 7}, {0, 0}}, false, Melt800, Solid900, 0},
      {"no 800", {{Melt800, 7}, {0, 0}}, false, 0, Solid900, Phase850},
      {"the last record is the only 850", {{Phase850, 7}, {FirstRock + 4, 850}}, true, Melt800,
       Solid900, FirstRock + 4},
      {"a later match replaces an earlier", {{FirstRock, 900}, {0, 0}}, true, Melt800, FirstRock,
       Phase850},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilding for each case keeps one case's retyped records from reaching the next.
    FreeCatalogue();
    BuildCatalogue();
    for (const Retype& change : c.changes)
      if (change.index) SetType(change.index, change.typeId);
    // The result is true only when all three forms exist, but the slots are filled independently:
    // a missing form leaves 0 in its own slot and the others still hold their index.
    EXPECT_EQ(c.found, FindPhaseChangeComponents());
    EXPECT_EQ(c.i800, PhaseChangeComponentIndices[PhaseSlot800]);
    EXPECT_EQ(c.i900, PhaseChangeComponentIndices[PhaseSlot900]);
    EXPECT_EQ(c.i850, PhaseChangeComponentIndices[PhaseSlot850]);
  }
  FreeCatalogue();
  EXPECT_FALSE(FindPhaseChangeComponents());
  // The fixture still expects a catalogue after the lookup has been tried without one.
  BuildCatalogue();
}

TEST_F(PlacementTest, HeatFlowNeedsFourQuarterDegrees) {
  Block hot = MakeBlock(Cube), cool = MakeBlock(Cube);
  Materials[Steel].conductivity = 6;
  Materials[Rock].conductivity = 2;
  cool.material = Rock;
  const struct {
    uint16_t hot, cool;
    float flow;
  } cases[] = {{803, 800, 0.0f}, {804, 800, 4.0f}, {808, 800, 8.0f}, {800, 804, 0.0f}, {800, 800, 0.0f}};
  // A gap of 3 quarters gives no flow. From 4 on, the gap in degrees is multiplied by 4, the mean
  // of the conductivities 6 and 2, so 808 against 800 gives 2 x 4 = 8. A cooler first block gives
  // 0, not a negative flow.
  for (const auto& c : cases) {
    hot.temperature = c.hot;
    cool.temperature = c.cool;
    EXPECT_FLOAT_EQ(c.flow, ComputeHeatFlow(hot, cool)) << c.hot << " " << c.cool;
  }
  hot.temperature = 808;
  // With only a temperature on the other side, the block's own conductivity of 6 applies: 2
  // degrees x 6 = 12.
  EXPECT_FLOAT_EQ(12.0f, ComputeHeatFlowFromTemperature(hot, 800));
  EXPECT_FLOAT_EQ(0.0f, ComputeHeatFlowFromTemperature(hot, 805));
}

TEST_F(PlacementTest, HeatUnitsGuardAMaterialWithoutHeatCapacity) {
  Block block = MakeBlock(Cube);
  Materials[Steel].heatCapacity = 2;
  EXPECT_EQ(8, TemperatureToHeatUnits(block, 3.75f));  // (3.75 / 2 + 0.125) x 4
  // The heat capacity is a divisor in this formula, so zero has to be caught before the division.
  Materials[Steel].heatCapacity = 0;
  EXPECT_EQ(0, TemperatureToHeatUnits(block, 3.75f));
  block.material = 200;
  EXPECT_EQ(0, TemperatureToHeatUnits(block, 3.75f));
}

TEST_F(PlacementTest, AddingHeatRaisesTheTemperatureAndRegistersTheNeighbours) {
  // Raw placement does not register temperature activity, so the registrations checked below come
  // from AddHeatToBlock alone.
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 50, 50, 50, ship_));
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 51, 50, 50, ship_));
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 50, 51, 50, ship_));
  EXPECT_EQ(BlockFound, AddHeatToBlock(50, 50, 50, ship_, 1.0f));
  CellRef cell = Cell(50, 50, 50);
  EXPECT_EQ(804, cell.block->temperature);
  ASSERT_NE(nullptr, cell.chunk->heat);
  // The heat table entry has to carry the same new temperature as the block itself.
  EXPECT_EQ(804, cell.chunk->heat[cell.at.block].heatTemperature);
  EXPECT_TRUE(cell.block->flags & TempUnStable);
  EXPECT_TRUE(Cell(51, 50, 50).block->flags & TempUnStable);
  EXPECT_TRUE(Cell(50, 51, 50).block->flags & TempUnStable);
  // The heated block and its two occupied neighbours are counted once each.
  EXPECT_EQ(3, ActivityCount(cell.chunk->counters, ActivityTemp));
  // The three failures are told apart by their code: an empty cell in an existing chunk, a mega
  // chunk that does not exist, and a coordinate beyond 9999.
  EXPECT_EQ(EmptyBlock, AddHeatToBlock(52, 50, 50, ship_, 1.0f));
  EXPECT_EQ(NoMegaChunk, AddHeatToBlock(5000, 50, 50, ship_, 1.0f));
  EXPECT_EQ(OutOfBounds, AddHeatToBlock(10000, 50, 50, ship_, 1.0f));
  // Adds saturate instead of wrapping.
  EXPECT_EQ(BlockFound, AddHeatToBlock(50, 50, 50, ship_, 1e9f));
  // The temperature is held at 65535, the top of its 16-bit range, and a large negative amount
  // holds it at 0.
  EXPECT_EQ(65535, Cell(50, 50, 50).block->temperature);
  EXPECT_EQ(BlockFound, AddHeatToBlock(50, 50, 50, ship_, -1e9f));
  EXPECT_EQ(0, Cell(50, 50, 50).block->temperature);
}

TEST_F(PlacementTest, HeatTablesStartZeroedAndCopyTheRegisteredBlocks) {
  Block blocks[LevelEntries] = {};
  blocks[3] = MakeBlock(Cube);
  blocks[3].flags |= TempUnStable;
  blocks[3].temperature = 900;
  // This block exists but lacks the TempUnStable bit, so its entry has to stay zero.
  blocks[4] = MakeBlock(Cube);
  HeatEntry* table = BuildBlockHeatArray(blocks);
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(HeatActive, table[3].heatFlags);
  EXPECT_EQ(900, table[3].heatTemperature);
  EXPECT_EQ(0, table[4].heatFlags);
  for (int i = 5; i < LevelEntries; ++i) {
    EXPECT_EQ(0, table[i].heatFlags);
    EXPECT_EQ(0, table[i].heatTemperature);
  }
  // The caller owns the table that was built and gives it back here.
  FreeBlockHeatArray(table);
}

TEST_F(PlacementTest, MarkingHeatActiveKeepsTheTemperatureCountBalanced) {
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 60, 60, 60, ship_));
  MarkBlockHeatActive(60, 60, 60, ship_);
  // Marking a block that is already active must not count it again, or removing it once would
  // leave a count behind.
  MarkBlockHeatActive(60, 60, 60, ship_);
  CellRef cell = Cell(60, 60, 60);
  EXPECT_EQ(1, ActivityCount(ship_.counters, ActivityTemp));
  EXPECT_EQ(HeatActive, cell.chunk->heat[cell.at.block].heatFlags & HeatActive);
  ASSERT_EQ(1, RemoveBlock(60, 60, 60, ship_));
  // Removing the block takes its registration with it, at the ship and at the chunk.
  EXPECT_EQ(0, ActivityCount(ship_.counters, ActivityTemp));
  EXPECT_EQ(0, ActivityCount(cell.chunk->counters, ActivityTemp));
}

TEST_F(PlacementTest, HeatFlowIntoABlockPointsAtItsRecords) {
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 70, 70, 70, ship_));
  Block source = MakeBlock(Cube);
  source.temperature = 820;
  Block* block = nullptr;
  HeatEntry* entry = nullptr;
  EXPECT_FLOAT_EQ(10.0f, ComputeHeatFlowToBlock(70, 70, 70, ship_, &block, &entry, 900, source));
  EXPECT_EQ(Cell(70, 70, 70).block, block);
  ASSERT_NE(nullptr, entry);
  // 799 is below the block's 800 quarters, so nothing flows. Both pointers still hold the earlier
  // result and have to be cleared to null.
  EXPECT_FLOAT_EQ(0.0f, ComputeHeatFlowToBlock(70, 70, 70, ship_, &block, &entry, 799, source));
  EXPECT_EQ(nullptr, block);
  EXPECT_EQ(nullptr, entry);
  EXPECT_FLOAT_EQ(0.0f, ComputeHeatFlowToBlock(71, 70, 70, ship_, &block, &entry, 900, source));
}

TEST_F(PlacementTest, ConvertingAnEmitterTakesItsLightAway) {
  ASSERT_TRUE(FindPhaseChangeComponents());
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Lamp), 5000, 5000, 5000, ship_));
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 5004, 5000, 5000, ship_));
  ASSERT_EQ(1, LightCountOf(*Cell(5004, 5000, 5000).graphic));
  CellIndices at = CellIndicesOf(5000, 5000, 5000);
  // The indices stay valid through the three conversions because the block keeps its cell and only
  // its component changes.
  EXPECT_EQ(1, ConvertBlockToType800(at.mega, at.super, at.chunk, at.block, ship_));
  EXPECT_EQ(Melt800, Cell(5000, 5000, 5000).block->component);
  // The lamp's light must be stripped from its neighbours during the conversion, since the new
  // component does not emit and nothing later would take the entries away.
  EXPECT_EQ(0, LightCountOf(*Cell(5004, 5000, 5000).graphic));
  EXPECT_EQ(0, LightCountOf(*Cell(5000, 5000, 5000).graphic));
  EXPECT_EQ(1, ConvertBlockToType850(at.mega, at.super, at.chunk, at.block, ship_));
  EXPECT_EQ(Phase850, Cell(5000, 5000, 5000).block->component);
  EXPECT_EQ(1, ConvertBlockToType900(at.mega, at.super, at.chunk, at.block, ship_));
  EXPECT_EQ(Solid900, Cell(5000, 5000, 5000).block->component);
  CellIndices empty = CellIndicesOf(5001, 5000, 5000);
  EXPECT_EQ(0, ConvertBlockToType800(empty.mega, empty.super, empty.chunk, empty.block, ship_));
}

TEST_F(PlacementTest, ThePhaseScanRegistersBlocksOutOfPhase) {
  ASSERT_TRUE(FindPhaseChangeComponents());
  // Thresholds: 800 form above 4,000 quarters, 850 form above 8,000 quarters.
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 80, 80, 80, ship_));  // registers the chunk
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 81, 80, 80, ship_));
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Melt800), 82, 80, 80, ship_));
  // The tens digit puts x = 90 in another chunk than x = 80 to 82. That chunk has no temperature
  // activity, so the scan passes over it.
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 90, 80, 80, ship_));  // a quiet chunk
  // 5000 quarters is above the 4000 at which the solid form should have melted.
  Cell(81, 80, 80).block->temperature = 5000;  // solid but hot enough to melt
  Cell(90, 80, 80).block->temperature = 5000;
  EXPECT_TRUE(PhaseDisagrees(*Cell(82, 80, 80).block));  // molten at 800 quarters
  EXPECT_EQ(1, ScanPhaseChanges(ship_));
  EXPECT_TRUE(Cell(81, 80, 80).block->flags & TempUnStable);
  EXPECT_TRUE(Cell(82, 80, 80).block->flags & TempUnStable);
  EXPECT_FALSE(Cell(90, 80, 80).block->flags & TempUnStable);
  // The count is one for the placed block at 80 and two for the blocks the scan added at 81 and
  // 82.
  EXPECT_EQ(3, ActivityCount(Cell(80, 80, 80).chunk->counters, ActivityTemp));
}
