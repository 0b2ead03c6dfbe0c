// One rule for stored blocks: the binary file, the text file and the ship folder all refuse
// the blocks a server's block edit would be refused for, and load the sound ones beside them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "core/helpers.h"
#include "ship/placement.h"
#include "ship/store_fixture.h"
#include "ship/stored_block.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_directory.h"
#include "shipfiles/ship_file_io.h"
#include "shipfiles/text_ship_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t UnusedState = 3;
constexpr uint8_t NoFace = 7;

struct StoredCase {
  const char* what;
  uint16_t material;
  uint16_t component;
  uint8_t state;
  uint8_t facing;
  StoredBlockFault fault;
};

const StoredCase Cases[] = {
    {"sound", SteelMaterial, CubeComponent, Intact, FacePlusX, StoredBlockSound},
    {"damaged, automatic facing", GlassMaterial, LampComponent, Damaged, FaceAuto, StoredBlockSound},
    {"last catalogue records", GlassMaterial, FrameComponent, Intact, FaceMinusX, StoredBlockSound},
    {"material 0", 0, CubeComponent, Intact, FacePlusX, StoredBlockNoMaterial},
    {"material past the catalogue", FixtureMaterialCount, CubeComponent, Intact, FacePlusX, StoredBlockNoMaterial},
    {"component 0", SteelMaterial, 0, Intact, FacePlusX, StoredBlockNoComponent},
    {"component past the catalogue", SteelMaterial, FixtureComponentCount, Intact, FacePlusX,
     StoredBlockNoComponent},
    {"state 3", SteelMaterial, CubeComponent, UnusedState, FacePlusX, StoredBlockBadState},
    {"empty", SteelMaterial, CubeComponent, Empty, FacePlusX, StoredBlockBadState},
    {"facing 7", SteelMaterial, CubeComponent, Intact, NoFace, StoredBlockBadFacing},
};

Block MakeStored(const StoredCase& c) {
  Block block{};
  SetBlockState(&block, c.state);
  SetBlockFacing(&block, c.facing);
  block.material = c.material;
  block.component = c.component;
  block.temperature = WrittenTemperature;
  return block;
}

void WriteGz(const std::string& path, const std::string& bytes) {
  Bytes packed;
  ASSERT_EQ(1, GzipBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &packed));
  WriteFile(path, std::string(packed.begin(), packed.end()));
}

// Each loader reads a file of two blocks: the sound one in block 1 of chunk 0 and the tested
// one in block 2. What the loaders may store differs: the binary file keeps no state, a text
// line's nonzero state always loads as intact (0 ends the file), and a folder slot keeps its
// state bits (0 marks an empty slot).
enum Loader { BinaryFile, TextFile, ShipFolder };
const char* const LoaderNames[] = {"binary file", "text file", "ship folder"};

bool StoresState(Loader loader, uint8_t state) {
  if (loader == BinaryFile || loader == TextFile) return state == Intact;
  return state != Empty;
}

class StoredBlockRuleTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    MakeDirectory("saves");
    MakeDirectory("cache");
    InitEmptyShip(loaded_, 1);
  }
  void TearDown() override {
    DestroyShip(loaded_);
    StoreTest::TearDown();
  }

  // Writes the file for a loader and loads it into a fresh loaded_; 1 when the load succeeded.
  int LoadWith(Loader loader, const Block& sound, const Block& tested) {
    DestroyShip(loaded_);
    InitEmptyShip(loaded_, 1);
    InitErrorLog();
    const Block blocks[2] = {sound, tested};
    if (loader == BinaryFile) {
      Bytes image = {1, 1, 'r', 0};
      for (uint16_t field : {0, 0, 0, 2}) PutU16(&image, field);
      for (int i = 0; i < 2; ++i) {
        const Block& b = blocks[i];
        PutU16(&image, PackBlockLook(BlockFacingOf(b.flags), BlockSpinOf(b.flags), b.material));
        PutU16(&image, b.component);
        PutU16(&image, static_cast<uint16_t>(i + 1));
      }
      WriteGz("saves/Rule.hvb", std::string(image.begin(), image.end()));
      return LoadBinaryShipFile(loaded_, "saves/Rule.hvb", ShipReadBlocks, false);
    }
    if (loader == TextFile) {
      std::string text = "Version 2\nStringSection 1\nName r\nMainSection 1\n";
      for (int i = 0; i < 2; ++i) {
        const Block& b = blocks[i];
        // The identifiers the catalogue holds at the stored indices, as the writer writes them.
        int32_t id = b.material < FixtureMaterialCount ? Materials[b.material].id : 0;
        int typeId = b.component < FixtureComponentCount ? Components[b.component].typeId : 0;
        text += "0 0 0 " + std::to_string(i + 1) + " " + std::to_string(b.material) + " " +
                std::to_string(b.component) + " " + std::to_string(BlockStateOf(b.flags)) + " " +
                std::to_string(BlockFacingOf(b.flags)) + " " + std::to_string(id) + " " + std::to_string(typeId) +
                " 0 0 0\n";
      }
      text += "0 0 0 0 0 0 0 0 0 0 0 0\n";
      WriteGz("saves/Rule.hvt", text);
      return LoadTextShipFile(loaded_, "Rule.hvt", 0, 0, 0);
    }
    Bytes record(SuperChunkRecordBytes, 0);
    for (int i = 0; i < 2; ++i) WriteBlockBytes(blocks[i], record.data() + 2 + (i + 1) * BlockBytes);
    MakeDirectory("saves/Rule");
    MakeDirectory("saves/Rule/0");
    WriteFile("saves/Rule/0/0.hcf", std::string(record.begin(), record.end()));
    return LoadShipDirectory(loaded_, "Rule", DirectoryBlocks, false);
  }

  bool Present(int block) {
    Block out{};
    return GetBlockByIndex(&out, 0, 0, 0, static_cast<uint16_t>(block), loaded_) == BlockFound;
  }

  Ship loaded_;
};

TEST_F(StoredBlockRuleTest, CheckNamesTheFirstFault) {
  for (const StoredCase& c : Cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.fault, CheckStoredBlock(MakeStored(c)));
  }
  EXPECT_FALSE(IsBlockMaterialIndex(0));
  EXPECT_TRUE(IsBlockMaterialIndex(GlassMaterial));
  EXPECT_FALSE(IsBlockComponentIndex(0));
  EXPECT_TRUE(IsBlockComponentIndex(FrameComponent));
}

TEST_F(StoredBlockRuleTest, EveryLoaderRefusesWhatTheRuleRefusesAndKeepsTheRest) {
  const Block sound = MakeStored(Cases[0]);
  for (Loader loader : {BinaryFile, TextFile, ShipFolder}) {
    for (const StoredCase& c : Cases) {
      if (!StoresState(loader, c.state)) continue;
      SCOPED_TRACE(std::string(LoaderNames[loader]) + ": " + c.what);
      ASSERT_EQ(1, LoadWith(loader, sound, MakeStored(c)));
      EXPECT_TRUE(Present(1));
      EXPECT_EQ(c.fault == StoredBlockSound, Present(2));
      std::string log = Log();
      const char* skipped = loader == BinaryFile ? "skipped 1 blocks with a bad block number"
                            : loader == TextFile ? "skipped 1 block lines"
                                                 : "emptied 1 blocks that no cell can hold";
      EXPECT_EQ(c.fault != StoredBlockSound, log.find(skipped) != std::string::npos) << log;
    }
  }
}

// A text line's state is no reason to drop its block: damaged, intact and the unused state 3
// all load as intact blocks.
TEST_F(StoredBlockRuleTest, TextLinesOfEveryNonzeroStateLoadIntact) {
  const Block sound = MakeStored(Cases[0]);
  for (uint8_t state : {static_cast<uint8_t>(Damaged), static_cast<uint8_t>(Intact), UnusedState}) {
    SCOPED_TRACE(static_cast<int>(state));
    Block tested = sound;
    SetBlockState(&tested, state);
    ASSERT_EQ(1, LoadWith(TextFile, sound, tested));
    Block out{};
    ASSERT_EQ(BlockFound, GetBlockByIndex(&out, 0, 0, 0, 2, loaded_));
    EXPECT_EQ(Intact, BlockStateOf(out.flags));
    EXPECT_EQ(std::string::npos, Log().find("skipped")) << Log();
  }
}

// Slots whose flag bytes are 0xFF (state 3, facing 7) hold no block, even with every other
// byte zero: a folder file of such records loads as an empty ship.
TEST_F(StoredBlockRuleTest, FolderSlotsOfAllOneFlagsStayEmpty) {
  Bytes file;
  for (uint16_t chunk = 0; chunk < 38; ++chunk) {
    size_t start = file.size();
    file.resize(start + SuperChunkRecordBytes, 0);
    StoreU16(file.data() + start, chunk);
    for (int b = 0; b < LevelEntries; ++b) file[start + 2 + b * BlockBytes] = 0xFF;
  }
  MakeDirectory("saves/Ones");
  MakeDirectory("saves/Ones/0");
  WriteFile("saves/Ones/0/0.hcf", std::string(file.begin(), file.end()));
  ASSERT_EQ(1, LoadShipDirectory(loaded_, "Ones", DirectoryBlocks, false));
  int present = 0;
  ForEachPresentBlock(loaded_, [&present](const Block&, GraphicBlock*, CellIndices) { ++present; });
  EXPECT_EQ(0, present);
  EXPECT_NE(std::string::npos, Log().find("emptied 38000 blocks that no cell can hold")) << Log();
}

}  // namespace
