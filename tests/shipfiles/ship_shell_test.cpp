#include "shipfiles/ship_shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/helpers.h"
#include "ship/placement.h"
#include "ship/stats.h"
#include "ship/store_fixture.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

namespace {

namespace fs = std::filesystem;

std::string Signature(const Ship& ship) {
  std::string out;
  ForEachPresentBlock(ship, [&out](const Block& block, GraphicBlock*, CellIndices at) {
    out += std::to_string(at.mega) + "." + std::to_string(at.super) + "." + std::to_string(at.chunk) + "." +
           std::to_string(at.block) + ":" + std::to_string(block.flags) + "," + std::to_string(block.material) +
           "," + std::to_string(block.component) + ";";
  });
  return out;
}

class ShipShellTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    free(ship_.fileName);
    ship_.fileName = CopyString("Hull");
    free(ship_.name);
    ship_.name = CopyString("Hull ship");
    InitEmptyShip(shell_, 1);
  }
  void TearDown() override {
    FileWriteFailsAfterBytes = -1;
    DestroyShip(shell_);
    StoreTest::TearDown();
  }

  // A solid cube of side n from the corner (x, y, z).
  void PutCube(int x, int y, int z, int n) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) Put(x + i, y + j, z + k);
  }
  // Empties a cube of side n from the corner (x, y, z).
  void Hollow(int x, int y, int z, int n) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          CellRef cell;
          if (FindCellSilent(ship_, x + i, y + j, z + k, &cell) == BlockFound) memset(cell.block, 0, sizeof(Block));
        }
  }

  int LoadShell() {
    DestroyShip(shell_);
    InitEmptyShip(shell_, 1);
    return LoadBinaryShipFile(shell_, "cache/Hull.hcf", ShipReadBlocks, true);
  }

  Ship shell_;
};

TEST_F(ShipShellTest, ShellKeepsTheBlocksAnOpenCellTouches) {
  struct Case {
    const char* what;
    int side;       // a cube of this side at (100, 100, 100)
    int hollow;     // a centred cavity of this side, or 0
    int expected;   // blocks in the shell
    int probe[3];   // a cell below the outer layer
    bool probeKept;
  };
  const Case cases[] = {
      {"a solid cube keeps its outer layer", 5, 0, 125 - 27, {102, 101, 102}, false},
      // A cavity of more than one cell has open cells, so its walls stay.
      {"an enclosed cavity keeps its walls", 7, 3, (343 - 125) + 6 * 9, {103, 101, 103}, true},
      {"a block between the layers goes", 7, 3, (343 - 125) + 6 * 9, {101, 101, 101}, false},
      // A single empty cell with six present neighbours is no open cell.
      {"a one-cell hole is not open", 5, 1, 125 - 27, {102, 101, 102}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeShipChunks(ship_);
    PutCube(100, 100, 100, c.side);
    int start = 100 + (c.side - c.hollow) / 2;
    if (c.hollow) Hollow(start, start, start, c.hollow);
    ASSERT_EQ(1, GenerateShipShell(ship_));
    ASSERT_EQ(1, LoadShell());
    EXPECT_EQ(c.expected, CountPresent(shell_));
    EXPECT_STREQ("Hull ship", shell_.name);
    EXPECT_STREQ("Hull", shell_.fileName);  // cache/ and .hcf are cut like saves/ and .hvb
    Block inner{};
    EXPECT_EQ(c.probeKept ? BlockFound : EmptyBlock,
              GetBlockSilent(&inner, c.probe[0], c.probe[1], c.probe[2], shell_));
    EXPECT_EQ(BlockFound, GetBlockSilent(&inner, 100, 100, 100, shell_));
  }
}

TEST_F(ShipShellTest, ShellBlocksAreIntactCopiesOfTheirLooks) {
  PutCube(10, 10, 10, 3);
  Block* damaged = Put(10, 10, 10, LampComponent, GlassMaterial, Damaged, FaceMinusZ);
  SetBlockSpin(damaged, 3);
  damaged->temperature = 3;
  ASSERT_EQ(1, GenerateShipShell(ship_));
  ASSERT_EQ(1, LoadShell());
  Block corner{};
  ASSERT_EQ(BlockFound, GetBlockSilent(&corner, 10, 10, 10, shell_));
  EXPECT_EQ(Intact, BlockStateOf(corner.flags));
  EXPECT_EQ(FaceMinusZ, BlockFacingOf(corner.flags));
  EXPECT_EQ(3, BlockSpinOf(corner.flags));
  EXPECT_EQ(GlassMaterial, corner.material);
  EXPECT_EQ(LampComponent, corner.component);
  EXPECT_EQ(WrittenTemperature, corner.temperature);
  // The source ship is left as it was.
  EXPECT_EQ(27, CountPresent(ship_));
  EXPECT_EQ(Damaged, BlockStateOf(damaged->flags));
}

TEST_F(ShipShellTest, TogglingTwiceLeavesAnEmptyShipWithItsFlagClear) {
  PutCube(50, 50, 50, 4);
  ship_.posX = 777;
  EXPECT_EQ(0, ship_.flags & ShipShellFlag);  // InitShip clears it
  ASSERT_EQ(1, ToggleShipShell(ship_));
  EXPECT_EQ(ShipShellFlag, ship_.flags & ShipShellFlag);
  EXPECT_EQ(64 - 8, CountPresent(ship_));
  EXPECT_STREQ("Hull", ship_.fileName);
  EXPECT_STREQ("Hull ship", ship_.name);
  EXPECT_EQ(777, ship_.posX);
  ASSERT_NE(nullptr, ship_.stats);  // the derived data was rebuilt
  ASSERT_EQ(1, ToggleShipShell(ship_));
  EXPECT_EQ(0, ship_.flags & ShipShellFlag);
  EXPECT_EQ(0, CountPresent(ship_));
  ASSERT_NE(nullptr, MegaChunkTable(ship_));
  // The emptied ship can take blocks again.
  Put(1, 1, 1);
  EXPECT_EQ(1, CountPresent(ship_));
}

TEST_F(ShipShellTest, AFailedShellLeavesTheShipAsItWas) {
  PutCube(50, 50, 50, 4);
  const std::string before = Signature(ship_);
  // An older shell of another ship lies in the cache: it must never be swapped in.
  Ship stale;
  InitEmptyShip(stale, 2);
  free(stale.fileName);
  stale.fileName = CopyString("Hull");
  {
    Ship keep = ship_;
    ship_ = stale;
    Put(3, 3, 3);
    stale = ship_;
    ship_ = keep;
  }
  ASSERT_EQ(1, SaveShipShell(stale));
  DestroyShip(stale);

  struct Case {
    const char* what;
    long failAfter;
    const char* fileName;
  };
  const Case cases[] = {
      {"the disk is full", 10, "Hull"},
      {"the file name cannot be a path", -1, "../Hull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    free(ship_.fileName);
    ship_.fileName = CopyString(c.fileName);
    InitErrorLog();
    FileWriteFailsAfterBytes = c.failAfter;
    EXPECT_EQ(0, ToggleShipShell(ship_));
    FileWriteFailsAfterBytes = -1;
    EXPECT_EQ(before, Signature(ship_));
    EXPECT_STREQ(c.fileName, ship_.fileName);
    EXPECT_STREQ("Hull ship", ship_.name);
    EXPECT_EQ(0, ship_.flags & ShipShellFlag);
    EXPECT_NE(std::string::npos, Log().find("*ERR: Cannot generate Ship Shell")) << Log();
  }
  EXPECT_FALSE(fs::exists("Hull.hcf"));
}

TEST_F(ShipShellTest, SavedShellIsTheWholeShip) {
  PutCube(50, 50, 50, 3);
  ASSERT_EQ(1, SaveShipShell(ship_));
  ASSERT_EQ(1, LoadShell());
  EXPECT_EQ(27, CountPresent(shell_));
}

}  // namespace
