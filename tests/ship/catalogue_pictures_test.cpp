// Component pictures: the .3mp reader, the picture cache and the visible-voxel list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ship/components.h"
#include "support/test_support.h"

namespace {

// One voxel as it is stored in a .3mp file, in byte order. The loaded ComponentVoxel also has two
// run bytes, which the file does not contain.
struct Voxel4 {
  uint8_t blue, green, red, kind;
};

// Builds a .3mp file from a 32-byte header and the given voxels. The number of voxels comes from
// the vector and not from the header, so a test can make the two disagree.
std::string PictureBytes(const std::vector<Voxel4>& voxels, uint32_t version = 2,
                         uint32_t size = 16, uint8_t compressed = 0) {
  std::string bytes = "3MP";
  // Writes the low byte first, whatever the byte order of the machine.
  auto put32 = [&](uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
  };
  put32(version);
  // Only the first side follows the parameter. The sides start at bytes 7, 11 and 15, which the
  // large-picture test uses to change the other two.
  put32(size);
  put32(16);
  put32(16);
  put32(0);
  put32(0);
  put32(0);
  bytes.push_back(static_cast<char>(compressed));
  for (const Voxel4& v : voxels) {
    bytes.push_back(static_cast<char>(v.blue));
    bytes.push_back(static_cast<char>(v.green));
    bytes.push_back(static_cast<char>(v.red));
    bytes.push_back(static_cast<char>(v.kind));
  }
  return bytes;
}

// Always returns the full 4,096 voxels, with the first `filled` of them set to the given kind and
// the others empty.
std::vector<Voxel4> FilledVoxels(int filled, uint8_t kind) {
  std::vector<Voxel4> voxels(ComponentGraphicSlots, Voxel4{0, 0, 0, 0});
  for (int i = 0; i < filled; ++i) voxels[i] = Voxel4{1, 2, 3, kind};
  return voxels;
}

// The picture and the two counters are reused by each load within a test, so a test that must see
// a fresh write first fills the picture with a known pattern.
class PictureFile : public ::testing::Test {
 protected:
  void SetUp() override { graphic_ = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic))); }
  void TearDown() override { free(graphic_); }
  // Returns the fill percentage, or 0 if the picture was refused. The counters receive the opaque
  // and the translucent voxels.
  uint8_t Load(const std::string& bytes, const char* name = "test") {
    WriteFile(std::string("config/graphics/components/") + name + ".3mp", bytes);
    return LoadComponentGraphic(graphic_, name, &opaque_, &translucent_);
  }
  std::string Log() const { return ReadFile("errors.txt"); }

  FreshDirectory directory_;
  ComponentGraphic* graphic_ = nullptr;
  uint16_t opaque_ = 0, translucent_ = 0;
};

// The result never falls below 1 for a readable picture, because 0 means failure: both 1 voxel and
// none give 1. 410 of 4,096 is 10.01 percent and gives 10. Kinds 249 and 250 lie on either side of
// the line between translucent and opaque.
TEST_F(PictureFile, FillPercentFollowsTheFilledVoxels) {
  struct Case {
    int filled;
    uint8_t kind;
    int percent, opaque, translucent;
  } cases[] = {
      {4096, 255, 100, 4096, 0}, {1, 255, 1, 1, 0}, {0, 0, 1, 0, 0},
      {2048, 100, 50, 0, 2048}, {41, 250, 1, 41, 0}, {42, 254, 1, 42, 0}, {410, 249, 10, 0, 410},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filled);
    EXPECT_EQ(Load(PictureBytes(FilledVoxels(c.filled, c.kind))), c.percent);
    EXPECT_EQ(opaque_, c.opaque);
    EXPECT_EQ(translucent_, c.translucent);
  }
}

TEST_F(PictureFile, VoxelBytesLandInSlotOrder) {
  std::vector<Voxel4> voxels = FilledVoxels(0, 0);
  // The slot is 2 x 256 + 3 x 16 + 4 = 564. Three different coordinates would reveal swapped axes.
  voxels[2 * 256 + 3 * 16 + 4] = Voxel4{10, 20, 30, 254};
  ASSERT_EQ(Load(PictureBytes(voxels)), 1);
  const ComponentVoxel& slot = graphic_->voxels[2 * 256 + 3 * 16 + 4];
  EXPECT_EQ(slot.blue, 10);
  EXPECT_EQ(slot.green, 20);
  EXPECT_EQ(slot.red, 30);
  EXPECT_EQ(slot.kind, 254);
  // The run bytes are not in the file, so a loaded voxel starts with a run length of 0.
  EXPECT_EQ(VoxelRunLength(slot), 0);
}

// The magic is checked before the length, so an empty file gets the format message. Twenty bytes
// pass the magic but fall short of the 32-byte header, and the last case lacks just one voxel
// byte.
TEST_F(PictureFile, DamagedFilesAreRejected) {
  std::string good = PictureBytes(FilledVoxels(100, 255));
  struct Case {
    const char* label;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"bad magic", "4MP" + good.substr(3), "Component Graphic file not in 3MP format!"},
      {"empty file", "", "Component Graphic file not in 3MP format!"},
      {"header cut", good.substr(0, 20), "too short for its header"},
      {"voxels cut", good.substr(0, good.size() - 1), "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile("errors.txt", "");
    // A pattern is laid down first so that a partial write by a failed load would show.
    memset(static_cast<void*>(graphic_), 0x5A, sizeof(ComponentGraphic));
    EXPECT_EQ(Load(c.bytes), 0);
    EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
    EXPECT_EQ(graphic_->voxels[0].kind, 0x5A);  // nothing was written
  }
}

TEST_F(PictureFile, MissingFileAndUnsafeNamesAreRejected) {
  EXPECT_EQ(LoadComponentGraphic(graphic_, "absent", &opaque_, &translucent_), 0);
  EXPECT_NE(Log().find("config/graphics/components/absent.3mp - Unable to open Component Graphic file"),
            std::string::npos);
  // A readable picture is placed one folder up, so "../secret" must fail because of its name and
  // not because the file is absent.
  WriteFile("config/graphics/secret.3mp", PictureBytes(FilledVoxels(10, 255)));
  for (const char* name : {"../secret", ".hidden", "a/b", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadComponentGraphic(graphic_, name, &opaque_, &translucent_), 0);
  }
}

TEST_F(PictureFile, ForeignVersionSizeAndCompressionOnlyWarn) {
  // The header claims version 3, a first side of 8 and compression, yet the 4,096 voxels are read
  // as usual and give 100 percent.
  EXPECT_EQ(Load(PictureBytes(FilledVoxels(4096, 255), 3, 8, 1)), 100);
  std::string log = Log();
  EXPECT_NE(log.find("WARN: Version number of Graphic File"), std::string::npos);
  EXPECT_NE(log.find("WARN: File is the wrong size."), std::string::npos);
  EXPECT_NE(log.find("WARN: File is compressed"), std::string::npos);
}

// A picture's sides are 32-bit, so the format describes a file of any size, and the reader
// takes the first 4,096 voxels whatever the sides. A picture with sides of 128 (8 MiB of
// voxels), which the catalogue's import takes with a warning, was refused at 1 MiB; it loads
// its first voxels, as does one of 64 GiB. Only what is no regular file is refused.
TEST_F(PictureFile, APictureOfAnySizeIsReadForItsFirstVoxels) {
  const std::string path = "config/graphics/components/large.3mp";
  std::string large = PictureBytes(FilledVoxels(300, 255), 2, 128);
  // The first side is already 128 from the call above. This changes the low bytes of the other
  // two, at offsets 11 and 15.
  for (int side = 1; side < 3; ++side) large[7 + 4 * side] = static_cast<char>(128);  // every side 128
  // The filler gives the later voxels kind 127, which is not empty, so counting them would change
  // the fill of 7 percent.
  large.resize(32 + 128u * 128u * 128u * 4u, '\x7F');  // the voxels past the first 4,096
  struct Case {
    const char* label;
    off_t length;  // grown to this with a hole after the bytes, or 0
  } cases[] = {{"sides of 128", 0}, {"64 GiB", off_t{64} << 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile("errors.txt", "");
    WriteFile(path, large);
    if (c.length) {
      // Extending the file this way leaves a hole, so 64 GiB takes up little disk space where the
      // file system supports sparse files.
      ASSERT_EQ(0, truncate(path.c_str(), c.length));
    }
    // The pattern proves that slot 4095 is really written, since its kind must become 0.
    memset(static_cast<void*>(graphic_), 0x5A, sizeof(ComponentGraphic));
    EXPECT_EQ(LoadComponentGraphic(graphic_, "large", &opaque_, &translucent_), 7);  // 300 of 4,096
    EXPECT_EQ(opaque_, 300);
    EXPECT_EQ(graphic_->voxels[299].kind, 255);
    EXPECT_EQ(graphic_->voxels[4095].kind, 0);
    EXPECT_NE(Log().find("WARN: File is the wrong size."), std::string::npos) << Log();
    EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
  }
  // mkfifo fails if the path exists, so the regular file is removed first.
  unlink(path.c_str());
  ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
  // An ordinary open of a FIFO for reading waits for a writer. There is none here, so a reader
  // that opened it that way would hang instead of returning 0.
  EXPECT_EQ(LoadComponentGraphic(graphic_, "large", &opaque_, &translucent_), 0);
  EXPECT_NE(Log().find("WARN: File " + path + " refused: it is a FIFO"), std::string::npos) << Log();
}

TEST_F(PictureFile, CacheRoundTripsAndRejectsDamage) {
  std::vector<Voxel4> voxels = FilledVoxels(300, 120);
  voxels[4000] = Voxel4{9, 8, 7, 255};
  // 301 of 4,096 voxels are filled, which is 7.35 percent.
  ASSERT_EQ(Load(PictureBytes(voxels), "cached"), 7);
  ASSERT_EQ(SaveComponentGraphicCache(graphic_, "cached"), 1);
  ComponentGraphic* again = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  // Separate counters show that the cache itself supplies the counts, and not the earlier load.
  uint16_t opaque = 0, translucent = 0;
  EXPECT_EQ(LoadComponentGraphicCache(again, "cached", &opaque, &translucent), 7);
  EXPECT_EQ(opaque, 1);
  EXPECT_EQ(translucent, 300);
  // The whole struct is compared, including the run bytes.
  EXPECT_EQ(memcmp(again, graphic_, sizeof(ComponentGraphic)), 0);
  WriteFile("config/graphics/components/cut.cgc", "not a cache");
  EXPECT_EQ(LoadComponentGraphicCache(again, "cut", &opaque, &translucent), 0);
  free(again);
}

// ---- visible-voxel list ------------------------------------------------------------------

// The list built the slow way: classify every voxel, then write each run at its start.
void BruteForceList(const ComponentGraphic& g, ComponentGraphic* list, int* visible) {
  // Slots inside a run are never written below, apart from the last slot, so they must already be
  // zero to match the real list.
  memset(static_cast<void*>(list), 0, sizeof(ComponentGraphic));
  bool skipped[ComponentGraphicSlots];
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < 16; ++k) {
        int index = i * 256 + j * 16 + k;
        // Voxels on the outer faces always count as visible, which also keeps the six neighbour
        // indices below within the array.
        bool interior = i > 0 && i < 15 && j > 0 && j < 15 && k > 0 && k < 15;
        if (interior) {
          // Neighbours along the three axes are 1, 16 and 256 slots away. Only opaque ones, of
          // kind 250 or more, hide a voxel, so one translucent neighbour keeps it visible.
          const int n[6] = {index + 1, index - 1, index + 16, index - 16, index + 256, index - 256};
          for (int m : n) interior = interior && g.voxels[m].kind >= 250;
        }
        // The voxel's own kind matters only when it is 0. A translucent voxel enclosed by opaque
        // ones is skipped as well.
        skipped[index] = g.voxels[index].kind == 0 || interior;
      }
  *visible = 0;
  for (int index = 0; index < ComponentGraphicSlots;) {
    if (!skipped[index]) {
      list->voxels[index] = g.voxels[index];
      list->voxels[index].run[0] = list->voxels[index].run[1] = 0;
      ++*visible;
      ++index;
      continue;
    }
    // A run goes on across row and plane borders, because only the slot order matters.
    int end = index;
    while (end < ComponentGraphicSlots && skipped[end]) ++end;
    int length = end - index;
    // The length is stored less one, low byte first. A run of 4,096 is stored as 4,095, which is
    // 255 in the first byte and 15 in the second.
    list->voxels[index].run[0] = static_cast<uint8_t>((length - 1) & 0xFF);
    list->voxels[index].run[1] = static_cast<uint8_t>((length - 1) >> 8);
    index = end;
  }
  // An empty last voxel always leaves a run value of 1 in the last slot, even if a longer run
  // began before it or a run of one slot had stored 0 there.
  if (g.voxels[4095].kind == 0) {
    list->voxels[4095].run[0] = 1;
    list->voxels[4095].run[1] = 0;
  }
}

TEST(VisibleVoxelList, MatchesABruteForceWalkOfAMixedPicture) {
  ComponentGraphic* g = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  ComponentGraphic* list = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  ComponentGraphic* expected = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  for (int seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(seed);
    uint32_t state = 12345u + seed;
    // The arithmetic wraps at 32 bits, so each seed gives the same picture on every run.
    auto next = [&]() { return state = state * 1664525u + 1013904223u; };
    // Zero appears three times so that about a third of the noise is empty. The values 249 and 250
    // test the border between translucent and opaque.
    const uint8_t kinds[] = {0, 0, 0, 1, 120, 249, 250, 251, 254, 255};
    for (int index = 0; index < ComponentGraphicSlots; ++index) {
      int i = index >> 8;
      // A solid opaque core in part of the picture so interior voxels exist, noise elsewhere.
      uint8_t kind = (i >= 2 && i <= 9 && seed % 2 == 0) ? 255 : kinds[(next() >> 16) % 10];
      if (seed == 5 && index >= 4000) kind = 0;  // a run that reaches the end
      // The first two colours together hold all 12 bits of the slot number, so a voxel copied to
      // the wrong slot is noticed.
      g->voxels[index] = ComponentVoxel{static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 4),
                                        static_cast<uint8_t>(seed), kind, {0, 0}};
    }
    uint16_t opaque = 0, translucent = 0;
    uint16_t visible = BuildVisibleVoxelList(g, list, &opaque, &translucent);
    int expectedVisible = 0;
    BruteForceList(*g, expected, &expectedVisible);
    EXPECT_EQ(visible, expectedVisible);
    int expectedOpaque = 0, expectedTranslucent = 0;
    // The counts are taken from the list and not from the picture, so hidden voxels are left out.
    for (int index = 0; index < ComponentGraphicSlots; ++index) {
      if (expected->voxels[index].kind >= 250) ++expectedOpaque;
      else if (expected->voxels[index].kind > 0) ++expectedTranslucent;
    }
    EXPECT_EQ(opaque, expectedOpaque);
    EXPECT_EQ(translucent, expectedTranslucent);
    for (int index = 0; index < ComponentGraphicSlots; ++index) {
      // Six bytes cover the three colours, the kind and both run bytes.
      ASSERT_EQ(memcmp(&list->voxels[index], &expected->voxels[index], 6), 0) << "slot " << index;
    }
  }
  free(g);
  free(list);
  free(expected);
}

TEST(VisibleVoxelList, AFullCubeKeepsOnlyItsSurface) {
  ComponentGraphic* g = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  ComponentGraphic* list = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  for (ComponentVoxel& v : g->voxels) v.kind = 255;
  uint16_t opaque = 0, translucent = 0;
  // Only the inner 14 x 14 x 14 voxels are enclosed, so 4,096 - 2,744 = 1,352 remain.
  EXPECT_EQ(BuildVisibleVoxelList(g, list, &opaque, &translucent), 1352);
  EXPECT_EQ(opaque, 1352);
  EXPECT_EQ(translucent, 0);
  // The first interior row (1, 1, 1..14) is one run of 14 starting at slot 256 + 16 + 1.
  EXPECT_EQ(VoxelRunLength(list->voxels[256 + 16 + 1]), 13);
  // The last slot is a corner voxel and is visible, so it carries no run.
  EXPECT_EQ(VoxelRunLength(list->voxels[4095]), 0);
  free(g);
  free(list);
}

TEST(VisibleVoxelList, AnEmptyPictureIsOneRun) {
  ComponentGraphic* g = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  ComponentGraphic* list = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  // Nonzero starting values show that the counters are set even when nothing is visible.
  uint16_t opaque = 9, translucent = 9;
  EXPECT_EQ(BuildVisibleVoxelList(g, list, &opaque, &translucent), 0);
  EXPECT_EQ(opaque, 0);
  EXPECT_EQ(translucent, 0);
  EXPECT_EQ(VoxelRunLength(list->voxels[0]), 4095);
  // This is the value kept in the last slot when its voxel is empty, and not the start of a second
  // run.
  EXPECT_EQ(VoxelRunLength(list->voxels[4095]), 1);
  free(g);
  free(list);
}

}  // namespace
