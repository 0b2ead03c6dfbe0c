// Blocks on the faces and corners of the grid, loaded through the binary ship file readers and
// written straight into the ship, keep their cells through the rebuild of a loaded ship's
// origins, lights, visibility and statistics. The one cell the rebuild clears on purpose is
// the border cell (0,0,0), which is never part of a ship.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "core/helpers.h"
#include "ship/placement.h"
#include "ship/stats.h"
#include "ship/store_fixture.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct EdgeCell {
  const char* name;
  uint16_t x, y, z;
};

// Faces, edges and corners of the grid on both ends of each axis, and cells one step in.
const EdgeCell EdgeCells[] = {
    {"low x face", 0, 5, 5},
    {"low y face", 5, 0, 5},
    {"low z face", 5, 5, 0},
    {"low x-y edge", 0, 0, 5},
    {"low y-z edge", 5, 0, 0},
    {"low x-z edge", 0, 5, 0},
    {"one step in from the low corner", 1, 1, 1},
    // Block number 0 of its chunk, on a low edge: the first entry of a record.
    {"low y-z edge, first cell of mega chunk 1", 1000, 0, 0},
    {"low x-y edge, first cell of chunk 100", 0, 0, 10},
    {"high corner", 9999, 9999, 9999},
    {"high x face", 9999, 5, 5},
    {"high x, low y and z", 9999, 0, 0},
    {"low x, high y and z", 0, 9999, 9999},
    {"one step in from the high corner", 9998, 9998, 9998},
};

// How a test ship receives its blocks before the rebuild.
enum class Filling { FileBytes, FileOnDisk, RawWriter, FullPlacement };

const char* FillingName(Filling filling) {
  switch (filling) {
    case Filling::FileBytes: return "file bytes applied";
    case Filling::FileOnDisk: return "file loaded from disk";
    case Filling::RawWriter: return "raw writer";
    case Filling::FullPlacement: return "full placement";
  }
  return "?";
}

void PutWord(Bytes* out, uint16_t value) { PutU16(out, value); }

// A binary ship file image holding one chunk record per block.
Bytes ShipImage(const std::vector<EdgeCell>& cells, uint16_t component) {
  Bytes out = {ShipFileVersion, 4, 'E', 'd', 'g', 'e', 0};
  for (const EdgeCell& cell : cells) {
    CellIndices at = CellIndicesOf(cell.x, cell.y, cell.z);
    PutWord(&out, at.mega);
    PutWord(&out, at.super);
    PutWord(&out, at.chunk);
    PutWord(&out, 1);
    PutWord(&out, PackBlockLook(FacePlusY, 0, SteelMaterial));
    PutWord(&out, component);
    PutWord(&out, at.block);
  }
  return out;
}

class GridEdgeShipTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    MakeDirectory("saves");
  }

  // A fresh ship_ filled with the cells, its derived data rebuilt as after a load.
  void FillAndRebuild(const std::vector<EdgeCell>& cells, uint16_t component, Filling filling) {
    DestroyShip(ship_);
    InitEmptyShip(ship_, 0);
    Bytes image = ShipImage(cells, component);
    Block block{};
    block.material = SteelMaterial;
    block.component = component;
    SetBlockState(&block, Intact);
    switch (filling) {
      case Filling::FileBytes:
        ASSERT_EQ(1, ApplyShipFileBytes(ship_, image.data(), image.size(), ShipReadBlocks,
                                        ShipBytesWhole, "edge bytes", nullptr));
        RebuildDerivedShipData(ship_);
        break;
      case Filling::FileOnDisk: {
        Bytes packed;
        ASSERT_EQ(1, GzipBytes(image.data(), image.size(), &packed));
        WriteFile("saves/Edge.hvb", std::string(packed.begin(), packed.end()));
        ASSERT_EQ(1, LoadBinaryShipFile(ship_, "saves/Edge.hvb", ShipReadBlocks, false));
        break;
      }
      case Filling::RawWriter:
        for (const EdgeCell& cell : cells) {
          ASSERT_EQ(1, SetBlockRaw(block, cell.x, cell.y, cell.z, ship_)) << cell.name;
        }
        RebuildDerivedShipData(ship_);
        break;
      case Filling::FullPlacement:
        for (const EdgeCell& cell : cells) {
          ASSERT_EQ(1, PlaceBlock(block, cell.x, cell.y, cell.z, ship_)) << cell.name;
        }
        RebuildDerivedShipData(ship_);
        break;
    }
  }

  // The cell still holds the block it was given, with its derived data in place.
  void ExpectKept(const EdgeCell& cell, uint16_t component) {
    SCOPED_TRACE(cell.name);
    CellRef ref;
    ASSERT_EQ(BlockFound, FindCellSilent(ship_, cell.x, cell.y, cell.z, &ref));
    EXPECT_EQ(component, ref.block->component);
    EXPECT_EQ(SteelMaterial, ref.block->material);
    EXPECT_EQ(Intact, BlockStateOf(ref.block->flags));
    ASSERT_NE(nullptr, ref.graphic);
    EXPECT_EQ(cell.x, ref.graphic->x);
    EXPECT_EQ(cell.y, ref.graphic->y);
    EXPECT_EQ(cell.z, ref.graphic->z);
    EXPECT_NE(ErrorVisible, VisibilityOf(*ref.graphic));  // the rebuild classified it
  }

  int CountPresent() const {
    int count = 0;
    ForEachPresentBlock(ship_, [&count](const Block&, GraphicBlock*, CellIndices) { ++count; });
    return count;
  }
};

const Filling AllFillings[] = {Filling::FileBytes, Filling::FileOnDisk, Filling::RawWriter,
                               Filling::FullPlacement};
const uint16_t EdgeComponents[] = {CubeComponent, LampComponent};

}  // namespace

TEST_F(GridEdgeShipTest, ALoneBlockOnTheGridEdgeKeepsItsCellThroughTheRebuild) {
  for (Filling filling : AllFillings) {
    for (uint16_t component : EdgeComponents) {
      for (const EdgeCell& cell : EdgeCells) {
        SCOPED_TRACE(std::string(FillingName(filling)) + ", component " +
                     std::to_string(component) + ", " + cell.name);
        FillAndRebuild({cell}, component, filling);
        ExpectKept(cell, component);
        EXPECT_EQ(1, CountPresent());
        ASSERT_NE(nullptr, ship_.stats);
        EXPECT_EQ(1, StatsBlockTotal(*ship_.stats));
        EXPECT_EQ(cell.x, ship_.stats->minX);
        EXPECT_EQ(cell.y, ship_.stats->minY);
        EXPECT_EQ(cell.z, ship_.stats->minZ);
        EXPECT_EQ(cell.x, ship_.stats->maxX);
        EXPECT_EQ(cell.y, ship_.stats->maxY);
        EXPECT_EQ(cell.z, ship_.stats->maxZ);
        EXPECT_EQ(1, ship_.stats->sizeX);
      }
    }
  }
}

TEST_F(GridEdgeShipTest, EveryEdgeBlockOfOneShipKeepsItsCellAndCountsInTheStatistics) {
  std::vector<EdgeCell> cells(std::begin(EdgeCells), std::end(EdgeCells));
  for (Filling filling : AllFillings) {
    SCOPED_TRACE(FillingName(filling));
    FillAndRebuild(cells, CubeComponent, filling);
    for (const EdgeCell& cell : cells) ExpectKept(cell, CubeComponent);
    EXPECT_EQ(static_cast<int>(cells.size()), CountPresent());
    ASSERT_NE(nullptr, ship_.stats);
    EXPECT_EQ(static_cast<int64_t>(cells.size()), StatsBlockTotal(*ship_.stats));
    EXPECT_EQ(0, ship_.stats->minX);
    EXPECT_EQ(9999, ship_.stats->maxZ);
    EXPECT_EQ(GridSize, ship_.stats->sizeX);
    EXPECT_EQ(GridSize, ship_.stats->sizeY);
    EXPECT_EQ(GridSize, ship_.stats->sizeZ);
  }
}

// The border cell (0,0,0) is cleared by the statistics step with the removal steps of play;
// its neighbours on the border faces stay.
TEST_F(GridEdgeShipTest, TheBorderCellAloneIsClearedAndItsNeighboursStay) {
  const EdgeCell border = {"border cell", 0, 0, 0};
  const std::vector<EdgeCell> neighbours = {
      {"x neighbour", 1, 0, 0}, {"y neighbour", 0, 1, 0}, {"z neighbour", 0, 0, 1}};
  for (Filling filling : AllFillings) {
    SCOPED_TRACE(FillingName(filling));
    FillAndRebuild({border}, LampComponent, filling);
    EXPECT_EQ(0, CountPresent());
    ASSERT_NE(nullptr, ship_.stats);
    EXPECT_EQ(0, StatsBlockTotal(*ship_.stats));

    std::vector<EdgeCell> withNeighbours = neighbours;
    withNeighbours.push_back(border);
    FillAndRebuild(withNeighbours, CubeComponent, filling);
    CellRef ref;
    EXPECT_EQ(EmptyBlock, FindCellSilent(ship_, 0, 0, 0, &ref));
    for (const EdgeCell& cell : neighbours) ExpectKept(cell, CubeComponent);
    EXPECT_EQ(3, CountPresent());
    EXPECT_EQ(3, StatsBlockTotal(*ship_.stats));
  }
}
