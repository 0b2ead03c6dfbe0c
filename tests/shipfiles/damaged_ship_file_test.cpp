// A ship file damaged on disk gives what it holds: the records before the damage load, the
// garbage inflate gives past the damage is never applied, and a file whose only fault is its
// checksum loads every block (and is still kept as not whole).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "core/helpers.h"
#include "ship/placement.h"
#include "ship/store_fixture.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_choice.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct PlacedBlock {
  int x, y, z;
  uint16_t component, material;
  uint8_t facing, spin;
};

uint64_t CellKey(int x, int y, int z) {
  return (static_cast<uint64_t>(x) << 32) | (static_cast<uint64_t>(y) << 16) | static_cast<uint64_t>(z);
}

// Boxes of blocks that cross chunk, super chunk and mega chunk borders, so that the file's
// records change all three indices.
struct Box {
  int x, y, z, sizeX, sizeY, sizeZ;
};
const Box ShipBoxes[] = {
    {3, 3, 3, 20, 20, 10},        // eight chunks of one super chunk
    {990, 95, 50, 20, 10, 10},    // across mega chunks 0 and 1 and super chunks in y
    {195, 300, 295, 20, 10, 10},  // across super chunks in x and z
    {1500, 96, 4, 10, 10, 10},    // mega chunk 1 again, across super chunks in y
};

class DamagedShipFileTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    MakeDirectory("saves");
    InitEmptyShip(loaded_, 1);
    // About 8,400 blocks, one cell in sixteen left empty so that block numbers skip, their
    // looks varied so that the stream is not trivially short and a byte in its middle lies
    // inside the block records.
    const uint16_t components[] = {CubeComponent, GlassComponent, TintComponent, RemovableComponent};
    uint32_t state = 7;
    for (const Box& box : ShipBoxes)
      for (int x = box.x; x < box.x + box.sizeX; ++x)
        for (int y = box.y; y < box.y + box.sizeY; ++y)
          for (int z = box.z; z < box.z + box.sizeZ; ++z) {
            state = state * 1103515245u + 12345u;
            if ((state >> 12) % 16 == 0) continue;
            const PlacedBlock block = {x, y, z, components[(state >> 20) % 4],
                                       static_cast<uint16_t>((state >> 24) % 2 ? SteelMaterial : GlassMaterial),
                                       static_cast<uint8_t>(1 + (state >> 16) % 6),
                                       static_cast<uint8_t>((state >> 28) % 4)};
            SetBlockSpin(Put(x, y, z, block.component, block.material, Intact, block.facing), block.spin);
            placed_.push_back(block);
            byCell_[CellKey(x, y, z)] = block;
            usedMegaChunks_.insert(CellIndicesOf(x, y, z).mega);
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
      if (IsTheFilesBlock(out, b)) ++kept;
    }
    return kept;
  }

  static bool IsTheFilesBlock(const Block& block, const PlacedBlock& placed) {
    return block.material == placed.material && block.component == placed.component &&
           BlockFacingOf(block.flags) == placed.facing && BlockSpinOf(block.flags) == placed.spin;
  }

  // Blocks of the loaded ship that are not the file's block at their cell, and how many of
  // them lie in mega chunks the ship never used.
  void CountForeignBlocks(size_t* foreign, size_t* inUnusedMegaChunks) const {
    *foreign = *inUnusedMegaChunks = 0;
    ForEachPresentBlock(loaded_, [&](const Block& block, GraphicBlock*, CellIndices at) {
      uint16_t x, y, z;
      CellCoordinatesOf(at, &x, &y, &z);
      auto placed = byCell_.find(CellKey(x, y, z));
      if (placed != byCell_.end() && IsTheFilesBlock(block, placed->second)) return;
      ++*foreign;
      if (!usedMegaChunks_.count(at.mega)) ++*inUnusedMegaChunks;
    });
  }

  // Blocks in the image's records that lie whole before the first byte that a damaged file
  // inflates differently; *read gets ReadGzFile's result for the damaged file.
  size_t BlocksWholeBeforeTheDamage(const std::string& damaged, int* read) {
    Bytes inflated;
    WriteFile("probe.gz", damaged);
    *read = ReadGzFile("probe.gz", MaxShipFileBytes, &inflated);
    size_t same = 0;
    while (same < inflated.size() && same < image_.size() && inflated[same] == image_[same]) ++same;
    return BlocksInWholeRecordsBefore(same);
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
  std::map<uint64_t, PlacedBlock> byCell_;
  std::set<uint16_t> usedMegaChunks_;
  std::string packed_;
  Bytes image_;
};

// One flipped byte half-way through the stream gave 0 blocks and an asteroid: the reader threw
// away all it had inflated. Every record that is whole before the damage now loads.
TEST_F(DamagedShipFileTest, AFlippedByteLoadsTheWholeRecordsBeforeIt) {
  std::string damaged = packed_;
  damaged[damaged.size() / 2] ^= 0x5A;
  int read = 0;
  const size_t before = BlocksWholeBeforeTheDamage(damaged, &read);
  ASSERT_EQ(2, read);
  ASSERT_GT(before, placed_.size() / 4) << "the damage should sit well inside the records";

  ShipFileReport report;
  ASSERT_EQ(1, LoadFile(damaged, &report));
  EXPECT_TRUE(report.cut);
  EXPECT_GE(report.appliedBlocks, before);
  EXPECT_GE(BlocksKept(), before);
  // The stream cannot show where its damage began: the log does not claim that it can.
  EXPECT_TRUE(report.perhapsWrong);
  EXPECT_NE(Log().find("Ship file saves/Damaged.hvb is damaged (its compressed data or checksum is wrong): loaded " +
                       std::to_string(report.appliedBlocks) + " blocks, which may include wrong ones\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(Log().find("before the damage"), std::string::npos) << Log();
}

// The count the log gives in "loaded the N blocks before the damage" (a cut stream) or in
// "loaded N blocks, which may include wrong ones" (a stream found wrong), or -1 without either.
long LoggedBlockCount(const std::string& log) {
  for (const std::string mark : {"is cut or damaged: loaded the ", "checksum is wrong): loaded "}) {
    size_t at = log.find(mark);
    if (at != std::string::npos) return strtol(log.c_str() + at + mark.size(), nullptr, 10);
  }
  return -1;
}

// One byte flipped at each of 20 offsets spread over the file, from the gzip header to its
// trailer. Inflate gives garbage between a flip and the point where it finds the damage; before,
// every record of it was applied, so over such a table thousands of blocks that the file never
// held were loaded, many in mega chunks the ship never used, and the log's count was false.
// Now the reading stops at the first record the writer cannot have made: only a rare record
// whose garbage keeps the writer's order may slip through.
TEST_F(DamagedShipFileTest, FlippedBytesLoadOnlyTheFilesBlocksAndTheLogCountsThem) {
  struct Flip {
    int perMille;  // where in the compressed file
    uint8_t mask;
  };
  const Flip flips[] = {
      {0, 0x01},   {3, 0x04},   {52, 0x80},  {105, 0x5A}, {158, 0xFF}, {210, 0x10}, {263, 0x01},
      {315, 0x80}, {368, 0x5A}, {421, 0xFF}, {473, 0x10}, {526, 0x01}, {578, 0x80}, {631, 0x5A},
      {684, 0xFF}, {736, 0x10}, {789, 0x01}, {842, 0x80}, {894, 0x5A}, {1000, 0xFF},
  };
  size_t foreign = 0, inUnusedMegaChunks = 0, cutReads = 0;
  for (const Flip& flip : flips) {
    const size_t offset = (packed_.size() - 1) * static_cast<size_t>(flip.perMille) / 1000;
    SCOPED_TRACE("byte " + std::to_string(offset) + " of " + std::to_string(packed_.size()) + " ^ " +
                 std::to_string(flip.mask));
    DestroyShip(loaded_);
    InitEmptyShip(loaded_, 1);
    InitErrorLog();
    std::string damaged = packed_;
    damaged[offset] = static_cast<char>(damaged[offset] ^ flip.mask);
    ShipFileReport report;
    LoadFile(damaged, &report);
    int read = 0;
    const size_t before = BlocksWholeBeforeTheDamage(damaged, &read);
    size_t rowForeign, rowUnused;
    CountForeignBlocks(&rowForeign, &rowUnused);
    foreign += rowForeign;
    inUnusedMegaChunks += rowUnused;
    const size_t loaded = static_cast<size_t>(CountPresent(loaded_));
    cutReads += report.cut;
    // Every record that lies whole before the first changed byte still loads.
    EXPECT_GE(loaded, before);
    EXPECT_EQ(loaded, report.appliedBlocks);
    if (report.cut) {
      EXPECT_EQ(static_cast<long>(loaded), LoggedBlockCount(Log())) << Log();
    }
  }
  EXPECT_GE(cutReads, 15u) << "most flips should damage the stream";
  // Before: 4,081 blocks the file never held, 3,774 of them in mega chunks the ship never used.
  EXPECT_LE(foreign, 20u) << "a stray record whose garbage kept the writer's order is rare";
  EXPECT_EQ(0u, inUnusedMegaChunks);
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
  EXPECT_TRUE(report.perhapsWrong);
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
