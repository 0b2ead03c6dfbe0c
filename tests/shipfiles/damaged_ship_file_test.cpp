// A ship file damaged on disk gives what it holds: the records before the damage load, and a
// file whose only fault is its checksum loads every block (and is still kept as not whole).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "core/helpers.h"
#include "ship/placement.h"
#include "ship/store_fixture.h"
#include "shipfiles/binary_ship_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct PlacedBlock {
  int x, y, z;
  uint16_t component, material;
  uint8_t facing;
};

class DamagedShipFileTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    MakeDirectory("saves");
    memset(&loaded_, 0, sizeof loaded_);
    InitShip(loaded_, 1);
    AllocateMegaChunkTable(loaded_);
    // 8,000 blocks in eight chunks, their looks varied so that the stream is not trivially
    // short and a byte in its middle lies inside the block records.
    uint32_t state = 7;
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y)
        for (int z = 0; z < 20; ++z) {
          state = state * 1103515245u + 12345u;
          const PlacedBlock block = {x + 3, y + 3, z + 3, static_cast<uint16_t>((state >> 20) % 2 ? CubeComponent : GlassComponent),
                                     static_cast<uint16_t>((state >> 24) % 2 ? SteelMaterial : GlassMaterial),
                                     static_cast<uint8_t>(1 + (state >> 16) % 6)};
          Put(block.x, block.y, block.z, block.component, block.material, Intact, block.facing);
          placed_.push_back(block);
        }
    ASSERT_EQ(1, SaveShip(ship_));
    packed_ = ReadFile("saves/Default.hvb");
    ASSERT_EQ(1, ReadGzFile("saves/Default.hvb", MaxShipFileBytes, &image_));
  }
  void TearDown() override {
    DestroyShip(loaded_);
    StoreTest::TearDown();
  }

  // The placed blocks the loaded ship holds as they were saved.
  size_t BlocksKept() {
    size_t kept = 0;
    for (const PlacedBlock& b : placed_) {
      Block out{};
      if (GetBlockSilent(&out, b.x, b.y, b.z, loaded_) != BlockFound) continue;
      if (out.material == b.material && out.component == b.component && BlockFacingOf(out.flags) == b.facing) ++kept;
    }
    return kept;
  }

  // Blocks in the image's records that end within its first `length` bytes.
  size_t BlocksInWholeRecordsBefore(size_t length) const {
    size_t at = 2 + image_[1] + 1;  // version, name length, name, NUL
    size_t blocks = 0;
    while (at + ChunkHeaderBytes <= image_.size()) {
      const size_t count = image_[at + 6] | (image_[at + 7] << 8);
      const size_t end = at + ChunkHeaderBytes + count * BlockEntryBytes;
      if (end > length) break;
      blocks += count;
      at = end;
    }
    return blocks;
  }

  int LoadFile(const std::string& bytes, ShipFileReport* report) {
    WriteFile("saves/Damaged.hvb", bytes);
    return LoadBinaryShipFileReport(loaded_, "saves/Damaged.hvb", ShipReadBlocks, true, report);
  }

  Ship loaded_;
  std::vector<PlacedBlock> placed_;
  std::string packed_;
  Bytes image_;
};

// One flipped byte half-way through the stream gave 0 blocks and an asteroid: the reader threw
// away all it had inflated. Every record that is whole before the damage now loads.
TEST_F(DamagedShipFileTest, AFlippedByteLoadsTheWholeRecordsBeforeIt) {
  std::string damaged = packed_;
  damaged[damaged.size() / 2] ^= 0x5A;
  Bytes inflated;
  WriteFile("probe.gz", damaged);
  ASSERT_EQ(2, ReadGzFile("probe.gz", MaxShipFileBytes, &inflated));
  size_t same = 0;
  while (same < inflated.size() && same < image_.size() && inflated[same] == image_[same]) ++same;
  const size_t before = BlocksInWholeRecordsBefore(same);
  ASSERT_GT(before, placed_.size() / 4) << "the damage should sit well inside the records";

  ShipFileReport report;
  ASSERT_EQ(1, LoadFile(damaged, &report));
  EXPECT_TRUE(report.cut);
  EXPECT_GE(report.appliedBlocks, before);
  EXPECT_GE(BlocksKept(), before);
  EXPECT_NE(Log().find("Ship file saves/Damaged.hvb is cut or damaged"), std::string::npos) << Log();
}

// Only the gzip checksum is wrong: every block loads, and the read still counts as damaged.
TEST_F(DamagedShipFileTest, AWrongChecksumAloneLoadsEveryBlock) {
  std::string damaged = packed_;
  damaged[damaged.size() - 8] ^= 0x01;  // the CRC-32 that ends the stream
  ShipFileReport report;
  ASSERT_EQ(1, LoadFile(damaged, &report));
  EXPECT_EQ(placed_.size(), report.appliedBlocks);
  EXPECT_EQ(placed_.size(), BlocksKept());
  EXPECT_TRUE(report.cut);
}

// The player's own ship with a wrong checksum: every block loads, and the file is kept beside
// the save because it was not read whole.
TEST_F(DamagedShipFileTest, ThePlayersShipWithAWrongChecksumLoadsWholeAndIsKept) {
  std::string damaged = packed_;
  damaged[damaged.size() - 8] ^= 0x01;
  WriteFile("saves/Default.hvb", damaged);
  ASSERT_EQ(1, LoadSavedShip(loaded_, "Default", ShipReadBlocks, true));
  EXPECT_EQ(placed_.size(), BlocksKept());
  EXPECT_EQ(damaged, ReadFile("saves/Default.hvb.damaged"));
}

}  // namespace
