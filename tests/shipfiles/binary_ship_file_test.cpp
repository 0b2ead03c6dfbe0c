#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/helpers.h"
#include "core/threads.h"
#include "ship/placement.h"
#include "ship/stats.h"
#include "ship/store_fixture.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Inflates a gz file as the game's reader does.
Bytes Inflate(const std::string& path) {
  Bytes out;
  EXPECT_EQ(1, ReadGzFile(path.c_str(), 1 << 24, &out)) << path;
  return out;
}

void PutWord(Bytes* out, uint16_t value) { PutU16(out, value); }

// A hand-made file image: the header and name, then whatever records a test appends.
Bytes Header(const std::string& name, uint8_t version = 1) {
  Bytes out = {version, static_cast<uint8_t>(name.size())};
  for (char c : name) out.push_back(static_cast<uint8_t>(c));
  out.push_back(0);
  return out;
}

void PutRecord(Bytes* out, uint16_t mega, uint16_t super, uint16_t chunk,
               const std::vector<ShipFileBlockEntry>& entries, int count = -1) {
  PutWord(out, mega);
  PutWord(out, super);
  PutWord(out, chunk);
  PutWord(out, static_cast<uint16_t>(count < 0 ? entries.size() : count));
  for (const ShipFileBlockEntry& e : entries) {
    PutWord(out, e.look);
    PutWord(out, e.component);
    PutWord(out, e.block);
  }
}

ShipFileBlockEntry Entry(uint16_t block, uint16_t component = CubeComponent,
                         uint16_t material = SteelMaterial, uint8_t facing = 2, uint8_t spin = 0) {
  return ShipFileBlockEntry{PackBlockLook(facing, spin, material), component, block};
}

void WriteGz(const std::string& path, const Bytes& bytes) {
  Bytes packed;
  ASSERT_EQ(1, GzipBytes(bytes.data(), bytes.size(), &packed));
  WriteFile(path, std::string(packed.begin(), packed.end()));
}

int CountPresent(const Ship& ship) {
  int count = 0;
  ForEachPresentBlock(ship, [&count](const Block&, GraphicBlock*, CellIndices) { ++count; });
  return count;
}

class BinaryShipFileTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    MakeDirectory("saves");
    memset(&loaded_, 0, sizeof loaded_);
    InitShip(loaded_, 1);
    AllocateMegaChunkTable(loaded_);
  }
  void TearDown() override {
    FileWriteFailsAfterBytes = -1;
    FileSyncFails = false;
    ForgetProtectedShipFiles();
    ShipFilePlayerNotice = nullptr;
    DestroyShip(loaded_);
    StoreTest::TearDown();
  }

  // Loads bytes written as saves/<name>.hvb into loaded_.
  int LoadBytes(const Bytes& bytes, ShipFileReport* report, const char* name = "Test") {
    std::string path = std::string("saves/") + name + ".hvb";
    WriteGz(path, bytes);
    return LoadBinaryShipFileReport(loaded_, path.c_str(), ShipReadBlocks, false, report);
  }

  Block BlockAt(const Ship& ship, int x, int y, int z) {
    Block out{};
    EXPECT_EQ(BlockFound, GetBlockSilent(&out, x, y, z, ship)) << x << " " << y << " " << z;
    return out;
  }

  Ship loaded_;
};

TEST_F(BinaryShipFileTest, RoundTripKeepsEveryBlockAndLoadsDamagedOnesIntact) {
  Put(5, 6, 7, CubeComponent, SteelMaterial, Damaged, FaceMinusX);
  Put(1234, 25, 9999, LampComponent, GlassMaterial, Intact, FacePlusZ);
  Block* spun = Put(6, 6, 7, CubeVariant, SteelMaterial, 3, FaceMinusY);
  SetBlockSpin(spun, 3);
  free(ship_.name);
  ship_.name = CopyString("My ship");
  ASSERT_EQ(1, SaveShip(ship_));
  ASSERT_TRUE(FileExists("saves/Default.hvb"));

  ASSERT_EQ(1, LoadBinaryShipFile(loaded_, "saves/Default.hvb", ShipReadBlocks, false));
  EXPECT_STREQ("My ship", loaded_.name);
  EXPECT_STREQ("Default", loaded_.fileName);
  EXPECT_EQ(3, CountPresent(loaded_));
  Block damaged = BlockAt(loaded_, 5, 6, 7);
  EXPECT_EQ(Intact, BlockStateOf(damaged.flags));
  EXPECT_EQ(FaceMinusX, BlockFacingOf(damaged.flags));
  EXPECT_EQ(WrittenTemperature, damaged.temperature);
  Block lamp = BlockAt(loaded_, 1234, 25, 9999);
  EXPECT_EQ(LampComponent, lamp.component);
  EXPECT_EQ(GlassMaterial, lamp.material);
  Block variant = BlockAt(loaded_, 6, 6, 7);
  EXPECT_EQ(Intact, BlockStateOf(variant.flags));
  EXPECT_EQ(3, BlockSpinOf(variant.flags));
  EXPECT_EQ(FaceMinusY, BlockFacingOf(variant.flags));
  // The derived data was rebuilt: the lamp lights its own cell, the statistics exist.
  GraphicBlock* lit = nullptr;
  Block* cell = nullptr;
  ASSERT_EQ(1, GetBlockAndGraphicBlockSilent(1234, 25, 9999, loaded_, &cell, &lit));
  EXPECT_GE(LightCountOf(*lit), 1);
  EXPECT_EQ(1234, lit->x);
  ASSERT_NE(nullptr, loaded_.stats);
  EXPECT_EQ(3, StatsBlockTotal(*loaded_.stats));

  // Saved again, it writes the same file.
  std::string first = ReadFile("saves/Default.hvb");
  ASSERT_EQ(1, SaveShip(loaded_));
  EXPECT_EQ(Inflate("saves/Default.hvb"), [&] {
    WriteFile("first.hvb", first);
    return Inflate("first.hvb");
  }());
}

TEST_F(BinaryShipFileTest, TwoBlockShipHasTheseExactBytes) {
  // Cell (12, 3, 45): mega 0, super 0, chunk 1 + 400 = 401, block 2 + 30 + 500 = 532.
  Put(12, 3, 45, LampComponent, GlassMaterial, Intact, FaceMinusZ);
  Block* b = Put(10, 3, 45, 300, SteelMaterial, Damaged, FacePlusX);  // component beyond catalogue
  SetBlockSpin(b, 2);
  free(ship_.name);
  ship_.name = CopyString("Ab");
  Bytes image;
  ASSERT_EQ(1, BuildShipFileImage(ship_, &image));
  const Bytes expected = {
      1, 2, 'A', 'b', 0,                 // version, name length, name, NUL
      0, 0, 0, 0, 0x91, 0x01, 2, 0,      // mega 0, super 0, chunk 401, 2 entries
      // block 530: facing 4, spin 2, material 1 -> 4 | 2<<3 | 1<<5 = 0x34; component 300
      0x34, 0x00, 0x2C, 0x01, 0x12, 0x02,
      // block 532: facing 3, spin 0, material 2 -> 3 | 2<<5 = 0x43; component 2
      0x43, 0x00, 0x02, 0x00, 0x14, 0x02};
  EXPECT_EQ(expected, image);

  ASSERT_EQ(1, WriteBinaryShipFile(ship_, "saves/Two.hvb"));
  EXPECT_EQ(expected, Inflate("saves/Two.hvb"));
  // The uncompressed twin holds the same bytes as they are.
  ASSERT_EQ(1, SaveShipUncompressed(ship_));
  std::string plain = ReadFile("saves/Default.hvr");
  EXPECT_EQ(expected, Bytes(plain.begin(), plain.end()));
}

TEST_F(BinaryShipFileTest, NamesUpTo64BytesAreSavedAndLongerOnesRefused) {
  struct Case {
    size_t length;
    int saved;
  } cases[] = {{0, 1}, {1, 1}, {64, 1}, {65, 0}, {200, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    WriteFile("saves/Default.hvb", "old contents");
    free(ship_.name);
    ship_.name = CopyString(std::string(c.length, 'n').c_str());
    EXPECT_EQ(c.saved, SaveShip(ship_));
    if (!c.saved) {
      EXPECT_EQ("old contents", ReadFile("saves/Default.hvb"));
      EXPECT_NE(std::string::npos, Log().find("*ERR: Ship name's too long to save. What did you do. \n"));
      continue;
    }
    Bytes image = Inflate("saves/Default.hvb");
    ASSERT_EQ(c.length + 3, image.size());  // no blocks: the header only
    EXPECT_EQ(c.length, image[1]);
    EXPECT_EQ(0, image.back());
    ASSERT_EQ(1, LoadBinaryShipFile(loaded_, "saves/Default.hvb", ShipReadBlocks, false));
    EXPECT_EQ(std::string(c.length, 'n'), loaded_.name);
  }
}

TEST_F(BinaryShipFileTest, CutFileLoadsItsCompleteRecordsAndWarns) {
  Bytes full = Header("cut");
  PutRecord(&full, 0, 0, 0, {Entry(1), Entry(2)});
  size_t firstEnd = full.size();
  PutRecord(&full, 0, 0, 1, {Entry(3), Entry(4), Entry(5)});
  // Cut inside the second record's header, inside its entries, and just before its last byte.
  for (size_t cut : {firstEnd + 3, firstEnd + 8 + 7, full.size() - 1}) {
    SCOPED_TRACE(cut);
    DestroyShip(loaded_);
    memset(&loaded_, 0, sizeof loaded_);
    InitShip(loaded_, 1);
    AllocateMegaChunkTable(loaded_);
    InitErrorLog();
    ShipFileReport report;
    EXPECT_EQ(1, LoadBytes(Bytes(full.begin(), full.begin() + static_cast<long>(cut)), &report));
    EXPECT_TRUE(report.cut);
    EXPECT_EQ(2, CountPresent(loaded_));
    EXPECT_NE(std::string::npos, Log().find("is cut or damaged: loaded the 2 blocks"));
    ASSERT_NE(nullptr, loaded_.stats);  // derived data rebuilt all the same
  }
}

TEST_F(BinaryShipFileTest, DamagedCompressedStreamKeepsWhatCameBefore) {
  Bytes image = Header("gz");
  for (int chunk = 0; chunk < 200; ++chunk) {
    std::vector<ShipFileBlockEntry> entries;
    for (int b = 1; b < 1000; b += 3) entries.push_back(Entry(static_cast<uint16_t>(b)));
    PutRecord(&image, 0, 0, static_cast<uint16_t>(chunk), entries);
  }
  Bytes packed;
  ASSERT_EQ(1, GzipBytes(image.data(), image.size(), &packed));
  packed.resize(packed.size() / 2);  // the compressed stream ends halfway
  WriteFile("saves/Half.hvb", std::string(packed.begin(), packed.end()));
  ShipFileReport report;
  EXPECT_EQ(1, LoadBinaryShipFileReport(loaded_, "saves/Half.hvb", ShipReadBlocks, false, &report));
  EXPECT_TRUE(report.cut);
  EXPECT_GT(CountPresent(loaded_), 0);
  EXPECT_LT(CountPresent(loaded_), 200 * 333);
  EXPECT_EQ(0, CountPresent(loaded_) % 333);  // only whole records
}

TEST_F(BinaryShipFileTest, ChunkNamedTwiceAppliesBothRecordsAndTheLaterEntryWins) {
  Bytes image = Header("twice");
  PutRecord(&image, 0, 0, 0, {Entry(1, CubeComponent), Entry(2, CubeComponent)});
  PutRecord(&image, 0, 0, 0, {Entry(2, LampComponent), Entry(3, CubeComponent)});
  ShipFileReport report;
  ASSERT_EQ(1, LoadBytes(image, &report));
  EXPECT_EQ(3, CountPresent(loaded_));
  EXPECT_EQ(LampComponent, BlockAt(loaded_, 2, 0, 0).component);
  EXPECT_EQ(4u, report.appliedBlocks);  // four entries applied, one cell twice
}

TEST_F(BinaryShipFileTest, HostileHeadersAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes longName = {1, 65};
  longName.insert(longName.end(), 66, 'x');
  Bytes maxLength = {1, 255};
  maxLength.insert(maxLength.end(), 256, 'x');
  Case cases[] = {
      {"empty file", {}},
      {"version only", {1}},
      {"length 65", longName},
      {"length 255", maxLength},
      {"ends inside the name", {1, 10, 'a', 'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitErrorLog();
    ShipFileReport report;
    EXPECT_EQ(0, LoadBytes(c.bytes, &report));
    EXPECT_TRUE(report.refused);
    EXPECT_STREQ("Default", loaded_.name);
    EXPECT_EQ(0, CountPresent(loaded_));
    EXPECT_NE(std::string::npos, Log().find("WARN: Ship file saves/Test.hvb refused"));
  }
}

TEST_F(BinaryShipFileTest, HostileIndicesAreSkippedNeverWritten) {
  Bytes image = Header("hostile");
  PutRecord(&image, 1000, 0, 0, {Entry(1)});   // mega 1000
  PutRecord(&image, 0, 1023, 0, {Entry(1)});   // super 1023
  PutRecord(&image, 0, 0, 65535, {Entry(1)});  // chunk with high bits
  PutRecord(&image, 0, 0, 0,
            {Entry(1000), Entry(1023), Entry(65535),          // block numbers
             Entry(5, CubeComponent, FixtureMaterialCount),   // material beyond the catalogue
             Entry(6, CubeComponent, 1023),
             Entry(7, FixtureComponentCount),                 // component beyond the catalogue
             Entry(8, 0x3FFF),
             Entry(9, CubeComponent | 0x4000),                // reserved component bits
             Entry(10)});                                     // the one good entry
  ShipFileReport report;
  ASSERT_EQ(1, LoadBytes(image, &report));
  EXPECT_EQ(3u, report.skippedRecords);
  EXPECT_EQ(8u, report.skippedEntries);
  EXPECT_EQ(1u, report.appliedBlocks);
  EXPECT_EQ(1, CountPresent(loaded_));
  EXPECT_EQ(CubeComponent, BlockAt(loaded_, 0, 1, 0).component);  // block 10 = (0, 1, 0)
  EXPECT_NE(std::string::npos, Log().find("skipped 3 chunk records with indices of 1000 or more"));
  EXPECT_NE(std::string::npos, Log().find("skipped 8 blocks with a bad block number"));
}

TEST_F(BinaryShipFileTest, BadCountsStopTheReadingButKeepEarlierRecords) {
  for (int count : {0, 1001, 65535}) {
    SCOPED_TRACE(count);
    DestroyShip(loaded_);
    memset(&loaded_, 0, sizeof loaded_);
    InitShip(loaded_, 1);
    AllocateMegaChunkTable(loaded_);
    Bytes image = Header("count");
    PutRecord(&image, 0, 0, 0, {Entry(1)});
    PutRecord(&image, 0, 0, 1, {Entry(2), Entry(3)}, count);
    PutRecord(&image, 0, 0, 2, {Entry(4)});
    ShipFileReport report;
    ASSERT_EQ(1, LoadBytes(image, &report));
    EXPECT_EQ(1, CountPresent(loaded_));
    EXPECT_TRUE(report.cut);
  }
}

TEST_F(BinaryShipFileTest, WrongVersionAndNameWithoutEndMarkStillLoad) {
  Bytes image = {7, 3, 'a', 'b', 'c', 'd'};  // the byte after the name is not NUL
  PutRecord(&image, 0, 0, 0, {Entry(1)});
  ShipFileReport report;
  ASSERT_EQ(1, LoadBytes(image, &report));
  EXPECT_STREQ("abc", loaded_.name);
  EXPECT_EQ(1, CountPresent(loaded_));
  EXPECT_NE(std::string::npos, Log().find("WARN: Old save file. Going to try to load anyway \n"));
}

TEST_F(BinaryShipFileTest, ModeTwoReadsOnlyTheNames) {
  Bytes image = Header("names only");
  PutRecord(&image, 0, 0, 0, {Entry(1)});
  WriteGz("saves/Names.hvb", image);
  ASSERT_EQ(1, LoadBinaryShipFile(loaded_, "saves/Names.hvb", ShipReadNameOnly, false));
  EXPECT_STREQ("names only", loaded_.name);
  EXPECT_STREQ("Names", loaded_.fileName);
  EXPECT_EQ(0, CountPresent(loaded_));
  EXPECT_EQ(nullptr, loaded_.stats);
}

TEST_F(BinaryShipFileTest, MissingFileFailsSilently) {
  EXPECT_EQ(0, LoadBinaryShipFile(loaded_, "saves/Nothing.hvb", ShipReadBlocks, false));
  EXPECT_EQ(std::string::npos, Log().find("Nothing"));
}

TEST_F(BinaryShipFileTest, LoadSavedShipPrintsItsPathAndKeepsADamagedFile) {
  Bytes image = Header("kept");
  PutRecord(&image, 0, 0, 0, {Entry(1)});
  WriteGz("saves/Default.hvb", image);
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, LoadSavedShip(loaded_, "Default", ShipReadBlocks, false));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, out.find("Loading ship: saves/Default.hvb \n"));
  EXPECT_FALSE(FileExists("saves/Default.hvb.damaged"));

  WriteFile("saves/Broken.hvb", std::string("\x01\xC8garbage", 9));  // length 200: refused
  EXPECT_EQ(0, LoadSavedShip(loaded_, "Broken", ShipReadBlocks, false));
  EXPECT_EQ(std::string("\x01\xC8garbage", 9), ReadFile("saves/Broken.hvb.damaged"));
}

// Blocks the catalogue cannot hold (its file was cut since the save) are left out of the load,
// and the game goes on with the rest; the file as it was is kept aside first, so the save at
// quit cannot take the only copy.
TEST_F(BinaryShipFileTest, APartlyLoadedShipIsKeptBeforeASaveCanReplaceIt) {
  auto write = [](const Bytes& image) {
    WriteGz("saves/Default.hvb", image);
    return ReadFile("saves/Default.hvb");
  };
  auto loadSaved = [this] {
    DestroyShip(loaded_);
    InitEmptyShip(loaded_, 1);
    testing::internal::CaptureStdout();
    int result = LoadSavedShip(loaded_, "Default", ShipReadBlocks, false);
    testing::internal::GetCapturedStdout();
    return result;
  };
  Bytes image = Header("partly");
  PutRecord(&image, 0, 0, 0,
            {Entry(1), Entry(2, CubeComponent, FixtureMaterialCount + 6), Entry(3, FixtureComponentCount + 20)});
  const std::string original = write(image);
  ASSERT_EQ(1, loadSaved());
  EXPECT_EQ(1, CountPresent(loaded_));
  EXPECT_EQ(original, ReadFile("saves/Default.hvb.damaged"));
  EXPECT_NE(std::string::npos, Log().find("WARN: Ship file saves/Default.hvb was not loaded whole; its original is "
                                          "kept as saves/Default.hvb.damaged\n"))
      << Log();
  // The save writes the smaller ship over the file; the copy stays as it was.
  ASSERT_EQ(1, SaveShip(loaded_));
  EXPECT_NE(original, ReadFile("saves/Default.hvb"));
  EXPECT_EQ(original, ReadFile("saves/Default.hvb.damaged"));
  // A whole load keeps nothing.
  InitErrorLog();
  ASSERT_EQ(1, loadSaved());
  EXPECT_EQ(std::string::npos, Log().find("not loaded whole")) << Log();
  EXPECT_FALSE(FileExists("saves/Default.hvb.damaged.1"));

  // Another partly loaded file never replaces the earlier copy: it takes the next name, and
  // loading the same bytes again finds them kept already.
  Bytes second = Header("second");
  PutRecord(&second, 0, 0, 0, {Entry(4), Entry(5, CubeComponent, 0)});
  const std::string secondOriginal = write(second);
  for (int round = 0; round < 2; ++round) {
    InitErrorLog();
    ASSERT_EQ(1, loadSaved());
    EXPECT_EQ(1, CountPresent(loaded_));
    EXPECT_EQ(original, ReadFile("saves/Default.hvb.damaged"));
    EXPECT_EQ(secondOriginal, ReadFile("saves/Default.hvb.damaged.1"));
    EXPECT_FALSE(FileExists("saves/Default.hvb.damaged.2"));
    const char* line = round == 0 ? "its original is kept as saves/Default.hvb.damaged.1\n"
                                  : "its original was kept before as saves/Default.hvb.damaged.1\n";
    EXPECT_NE(std::string::npos, Log().find(line)) << Log();
  }
  // With every name taken, the load goes on and says that no copy was kept.
  WriteFile("saves/Default.hvb.damaged.1", "other bytes");
  for (int n = 2; n <= MaxKeptShipFileCopies; ++n)
    WriteFile("saves/Default.hvb.damaged." + std::to_string(n), "other bytes");
  InitErrorLog();
  ASSERT_EQ(1, loadSaved());
  EXPECT_NE(std::string::npos,
            Log().find("*ERR: Ship file saves/Default.hvb was not loaded whole and no copy was kept"))
      << Log();
  EXPECT_FALSE(FileExists("saves/Default.hvb.damaged.100"));
}

TEST_F(BinaryShipFileTest, NamesThatCouldEscapeTheFolderAreRefused) {
  const char* bad[] = {"../Default", "a/b", "..", ".hidden", "a..b", "tab\tname", "new\nline",
                       "blank name", ""};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    EXPECT_EQ(0, IsShipFileName(name, 85));
    EXPECT_EQ(0, LoadSavedShip(loaded_, name, ShipReadBlocks, false));
  }
  EXPECT_EQ(1, IsShipFileName("Default", 85));
  EXPECT_EQ(1, IsShipFileName(std::string(85, 'a').c_str(), 85));
  EXPECT_EQ(0, IsShipFileName(std::string(86, 'a').c_str(), 85));
  // A file name that the save path cannot hold refuses the save.
  free(ship_.fileName);
  ship_.fileName = CopyString(std::string(54, 'a').c_str());
  EXPECT_EQ(0, SaveShip(ship_));
  free(ship_.fileName);
  ship_.fileName = CopyString(std::string(53, 'a').c_str());
  EXPECT_EQ(1, SaveShip(ship_));
  free(ship_.fileName);
  ship_.fileName = CopyString("../escape");
  EXPECT_EQ(0, SaveShip(ship_));
  EXPECT_FALSE(FileExists("escape.hvb"));
}

// A full disk at any byte, or a disk that cannot flush what was written before the rename.
TEST_F(BinaryShipFileTest, FailedSaveKeepsTheOldFileAndLogsOneLine) {
  Put(1, 1, 1);
  ASSERT_EQ(1, SaveShip(ship_));
  std::string old = ReadFile("saves/Default.hvb");
  Put(2, 2, 2);
  struct Case {
    long failAfter;
    bool syncFails;
    const char* line;
  } cases[] = {
      {0, false, "*ERR: Could not save saves/Default.hvb: No space left on device"},
      {5, false, "*ERR: Could not save saves/Default.hvb: No space left on device"},
      {20, false, "*ERR: Could not save saves/Default.hvb: No space left on device"},
      {-1, true, "*ERR: Could not save saves/Default.hvb: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAfter);
    SCOPED_TRACE(c.syncFails);
    InitErrorLog();
    FileWriteFailsAfterBytes = c.failAfter;
    FileSyncFails = c.syncFails;
    EXPECT_EQ(0, SaveShip(ship_));
    FileWriteFailsAfterBytes = -1;
    FileSyncFails = false;
    EXPECT_EQ(old, ReadFile("saves/Default.hvb"));
    std::string log = Log();
    size_t line = log.find(c.line);
    EXPECT_NE(std::string::npos, line) << log;
    EXPECT_EQ(std::string::npos, log.find("*ERR:", line + 1));
    // No temporary file is left behind.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator("saves")) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(1, files);
  }
  ASSERT_EQ(1, SaveShip(ship_));
  EXPECT_NE(old, ReadFile("saves/Default.hvb"));
}

TEST_F(BinaryShipFileTest, UnwritableSavesFolderKeepsTheOldFile) {
  Put(1, 1, 1);
  ASSERT_EQ(1, SaveShip(ship_));
  std::string old = ReadFile("saves/Default.hvb");
  Put(2, 2, 2);
  if (geteuid() != 0) {
    chmod("saves", 0555);
    EXPECT_EQ(0, SaveShip(ship_));
    chmod("saves", 0775);
    EXPECT_EQ(old, ReadFile("saves/Default.hvb"));
  }
  // saves/ replaced by a plain file: nothing can be written, nothing crashes.
  std::filesystem::rename("saves", "saves-folder");
  WriteFile("saves", "not a folder");
  EXPECT_EQ(0, SaveShip(ship_));
  EXPECT_EQ("not a folder", ReadFile("saves"));
  EXPECT_EQ(old, ReadFile("saves-folder/Default.hvb"));
}

TEST_F(BinaryShipFileTest, MissingSavesFolderIsCreated) {
  std::filesystem::remove_all("saves");
  Put(1, 1, 1);
  EXPECT_EQ(1, SaveShip(ship_));
  EXPECT_TRUE(FileExists("saves/Default.hvb"));
}

TEST_F(BinaryShipFileTest, SaveCopiesTheShipUnderWorldMutex) {
  Put(1, 1, 1);
  LockMutex(&WorldMutex);
  std::atomic<int> result{-1};
  std::thread saver([&] { result = SaveShip(ship_); });
  usleep(50000);
  EXPECT_EQ(-1, result.load());  // waits for the lock instead of walking a tree in change
  EXPECT_FALSE(FileExists("saves/Default.hvb"));
  UnlockMutex(&WorldMutex);
  saver.join();
  EXPECT_EQ(1, result.load());
}

// The save of a lost display waits a bounded time for the world: a world let go in time is
// saved late, one held past the bound is not copied at all (a copy of a tree in change could
// replace a whole file with a torn one), and the player's line says why.
TEST_F(BinaryShipFileTest, ABoundedSaveWaitsForTheWorldAndWritesNothingWhenItStaysLocked) {
  Put(1, 1, 1);
  ShipListRecord savedList = ShipList;
  ShipList.ships = &ship_;
  ShipList.count = 1;
  struct Case {
    const char* what;
    double holdSeconds;  // how long another task keeps the world; negative: past the save
    int saved;
  } cases[] = {{"let go in time", 0.1, 1}, {"kept past the bound", -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("saves/Default.hvb");
    std::atomic<bool> held{false}, saveDone{false};
    std::thread task([&] {
      LockMutex(&WorldMutex);
      held = true;
      if (c.holdSeconds >= 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(c.holdSeconds));
      } else {
        while (!saveDone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      UnlockMutex(&WorldMutex);
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    InitErrorLog();
    SaveFailure failure;
    EXPECT_EQ(c.saved, SaveShipAtWithin(0, c.saved ? 30.0 : 0.2, &failure));
    saveDone = true;
    task.join();
    EXPECT_EQ(c.saved == 1, FileExists("saves/Default.hvb"));
    if (c.saved) continue;
    EXPECT_STREQ("Could not save the ship: the ship was busy and could not be copied in time", failure.line);
    EXPECT_NE(std::string::npos, Log().find("*ERR: Ship not saved: the world stayed locked for 0.2 s, so no whole copy of the ship could be made")) << Log();
  }
  ShipList = savedList;
}

TEST_F(BinaryShipFileTest, SavesRacingBlockEditsAlwaysLeaveALoadableFile) {
  ShipList.ships = &ship_;
  ShipList.count = 1;
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    for (int i = 0; !stop && i < 2000; ++i) {
      Block block{};
      SetBlockState(&block, Intact);
      block.material = SteelMaterial;
      block.component = CubeComponent;
      PlaceBlock(block, static_cast<uint16_t>(100 + i % 50), static_cast<uint16_t>(100 + i / 50), 100, ship_);
    }
  });
  std::thread second([&] {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(1, SaveShipAt(0));
  });
  for (int i = 0; i < 10; ++i) EXPECT_EQ(1, SaveShipAt(0));
  second.join();
  stop = true;
  editor.join();
  ShipList.ships = nullptr;
  ShipList.count = 0;
  ShipFileReport report;
  ASSERT_EQ(1, LoadBinaryShipFileReport(loaded_, "saves/Default.hvb", ShipReadBlocks, true, &report));
  EXPECT_FALSE(report.cut);
  EXPECT_EQ(0u, report.skippedEntries);
}

TEST_F(BinaryShipFileTest, RandomBytesNeverCrashOrWriteOutsideTheCatalogue) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  for (int round = 0; round < 300; ++round) {
    Bytes bytes = Header("r");
    size_t length = next() * 4u;
    for (size_t i = 0; i < length; ++i) bytes.push_back(next());
    // Keep some records plausible so that the entry checks are reached too.
    if (round % 2 && bytes.size() > 13) {
      bytes[5] = next() % 4;
      bytes[6] = 0;
      bytes[11] = static_cast<uint8_t>(1 + next() % 8);
      bytes[12] = 0;
    }
    ShipFileReport report;
    ApplyShipFileBytes(loaded_, bytes.data(), bytes.size(), ShipReadBlocks, "random", &report);
  }
  MegaChunk* megas = MegaChunkTable(loaded_);
  for (int m = 0; m < LevelEntries; ++m) {
    SuperChunk* supers = SuperChunkTable(megas[m]);
    for (int s = 0; supers && s < LevelEntries; ++s) {
      Chunk* chunks = ChunkTable(supers[s]);
      for (int c = 0; chunks && c < LevelEntries; ++c) {
        Block* blocks = BlockTable(chunks[c]);
        for (int b = 0; blocks && b < LevelEntries; ++b) {
          if (!IsPresent(blocks[b])) continue;
          EXPECT_LT(blocks[b].material, FixtureMaterialCount);
          EXPECT_LT(blocks[b].component, FixtureComponentCount);
        }
      }
    }
  }
}

// Records and blocks the reader skips (indices of 1000 and more, catalogue indices beyond the
// catalogue) leave stored blocks out as surely as a cut does: each keeps the original.
TEST_F(BinaryShipFileTest, EverySkippedRecordOrBlockKeepsTheOriginal) {
  struct Case {
    const char* what;
    uint16_t mega, super, chunk;
    ShipFileBlockEntry entry;
  } cases[] = {
      {"mega chunk index 1000", 1000, 0, 0, Entry(5)},
      {"super chunk index 1000", 0, 1000, 0, Entry(5)},
      {"chunk index 1023", 0, 0, 1023, Entry(5)},
      {"block number 1000", 0, 0, 0, Entry(1000)},
      {"material beyond the catalogue", 0, 0, 0, Entry(5, CubeComponent, FixtureMaterialCount + 1)},
      {"component beyond the catalogue", 0, 0, 0, Entry(5, FixtureComponentCount + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    Bytes image = Header("skips");
    PutRecord(&image, 0, 0, 0, {Entry(1), Entry(2)});
    PutRecord(&image, c.mega, c.super, c.chunk, {c.entry});
    WriteGz("saves/Default.hvb", image);
    const std::string original = ReadFile("saves/Default.hvb");
    DestroyShip(loaded_);
    InitEmptyShip(loaded_, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, LoadSavedShip(loaded_, "Default", ShipReadBlocks, false));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, CountPresent(loaded_));
    EXPECT_EQ(original, ReadFile("saves/Default.hvb.damaged"));
  }
}

// A whole chunk of 10 x 10 x 10 blocks, every block number 0 to 999 with its own look, comes
// back block for block.
TEST_F(BinaryShipFileTest, AFullChunkComesBackBlockForBlock) {
  const uint16_t components[] = {CubeComponent, RemovableComponent, GlassComponent, TintComponent};
  const int baseX = 1230, baseY = 40, baseZ = 9990;  // one chunk: the tens digits are shared
  auto lookOf = [&](int b, uint16_t* component, uint16_t* material, uint8_t* facing, uint8_t* spin) {
    *component = components[b % 4];
    *material = static_cast<uint16_t>(1 + (b / 4) % 2);
    *facing = static_cast<uint8_t>(1 + (b / 8) % 6);
    *spin = static_cast<uint8_t>((b / 48) % 4);
  };
  for (int b = 0; b < 1000; ++b) {
    uint16_t component, material;
    uint8_t facing, spin;
    lookOf(b, &component, &material, &facing, &spin);
    Block* block = Put(baseX + b % 10, baseY + (b / 10) % 10, baseZ + b / 100, component, material, Intact, facing);
    SetBlockSpin(block, spin);
  }
  ASSERT_EQ(1, SaveShip(ship_));
  ShipFileReport report;
  ASSERT_EQ(1, LoadBinaryShipFileReport(loaded_, "saves/Default.hvb", ShipReadBlocks, true, &report));
  EXPECT_EQ(1000u, report.appliedBlocks);
  EXPECT_EQ(1000, CountPresent(loaded_));
  for (int b = 0; b < 1000; ++b) {
    uint16_t component, material;
    uint8_t facing, spin;
    lookOf(b, &component, &material, &facing, &spin);
    int x = baseX + b % 10, y = baseY + (b / 10) % 10, z = baseZ + b / 100;
    Block read = BlockAt(loaded_, x, y, z);
    SCOPED_TRACE(b);
    EXPECT_EQ(component, read.component);
    EXPECT_EQ(material, read.material);
    EXPECT_EQ(facing, BlockFacingOf(read.flags));
    EXPECT_EQ(spin, BlockSpinOf(read.flags));
  }
}

// What a folder holds, entry by entry: a file's bytes, a link's target, a folder's files.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      contents[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      for (const auto& [inner, bytes] : FolderContents(entry.path().string())) contents[name + "/" + inner] = bytes;
      contents[name] += "folder";
    } else {
      contents[name] = ReadFile(entry.path().string());
    }
  }
  return contents;
}

std::vector<std::string> PlayerNotices;
void KeepPlayerNotice(const char* line) { PlayerNotices.push_back(line); }

// saves/Default.hvb exists but was not loaded whole, and its bytes could not be kept, or it
// cannot be read at all: this run's saves (the quit, the autosave and Esc all save through
// SaveShipAt) never replace it. They go to a free name beside it, or, with every name taken,
// are refused; errors.txt and the player's message log both say so. A missing file is the one
// case that is simply no file.
TEST_F(BinaryShipFileTest, ASaveNeverReplacesAShipFileThatWasNotKept) {
  Bytes partly = Header("held");
  PutRecord(&partly, 0, 0, 0, {Entry(1), Entry(2, CubeComponent, FixtureMaterialCount + 2)});
  auto writePartly = [&] { WriteGz("saves/Default.hvb", partly); };
  auto takeCopyNames = [] {
    WriteFile("saves/Default.hvb.damaged", "other bytes");
    for (int n = 1; n <= MaxKeptShipFileCopies; ++n)
      WriteFile("saves/Default.hvb.damaged." + std::to_string(n), "other bytes");
  };
  auto makeFolder = [] {
    MakeDirectory("saves/Default.hvb");
    WriteFile("saves/Default.hvb/inside", "the player's own bytes");
  };
  const char* notCopied =
      "*ERR: Ship file saves/Default.hvb was not loaded whole and no copy of it could be kept: it stays as it "
      "is, and this run's saves go to saves/Default.new.hvb beside it\n";
  const char* linkToNothing =
      "*ERR: Ship file saves/Default.hvb exists but could not be read (it is a link to a file that is not "
      "there): it stays as it is, and this run's saves go to saves/Default.new.hvb beside it\n";
  const char* noPermission =
      "*ERR: Ship file saves/Default.hvb exists but could not be read (Permission denied): it stays as it is, "
      "and this run's saves go to saves/Default.new.hvb beside it\n";
  const char* besideFirst = ": it stays as it is, and this run's saves go to saves/Default.new.hvb beside it\n";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool diskFullDuringLoad;
    const char* logLine;  // the decision in errors.txt; null: no decision
    const char* target;   // where this run's saves land; null: refused
    const char* notice;   // the player's line; null: none
    bool needsNonRoot;
  } cases[] = {
      {"no file at all", [] {}, false, nullptr, "saves/Default.hvb", nullptr, false},
      {"the copy meets a full disk", writePartly, true, notCopied, "saves/Default.new.hvb",
       "saves/Default.hvb was loaded in part and could not be copied; saving to saves/Default.new.hvb", false},
      {"every copy name is taken",
       [&] {
         writePartly();
         takeCopyNames();
       },
       false, notCopied, "saves/Default.new.hvb",
       "saves/Default.hvb was loaded in part and could not be copied; saving to saves/Default.new.hvb", false},
      // Refused by the opener or read as an empty stream and refused: either way it is not kept.
      {"a folder named Default.hvb", makeFolder, false, besideFirst, "saves/Default.new.hvb", nullptr, false},
      {"a link to a file that is not there", [] { symlink("../elsewhere/Default.hvb", "saves/Default.hvb"); },
       false, linkToNothing, "saves/Default.new.hvb",
       "saves/Default.hvb could not be read; saving to saves/Default.new.hvb", false},
      {"a file only another account may read (its mode is taken away after the snapshot)", writePartly, false,
       noPermission, "saves/Default.new.hvb",
       "saves/Default.hvb could not be read; saving to saves/Default.new.hvb", true},
      {"an earlier run's save already beside it",
       [&] {
         makeFolder();
         WriteFile("saves/Default.new.hvb", "an earlier run's ship");
       },
       false, ": it stays as it is, and this run's saves go to saves/Default.new.1.hvb beside it\n",
       "saves/Default.new.1.hvb", nullptr, false},
      {"every name beside it is taken too",
       [&] {
         writePartly();
         takeCopyNames();
         WriteFile("saves/Default.new.hvb", "an earlier run's ship");
         for (int n = 1; n <= MaxRedirectedSaveNames; ++n)
           WriteFile("saves/Default.new." + std::to_string(n) + ".hvb", "an earlier run's ship");
       },
       false,
       "*ERR: Ship file saves/Default.hvb was not loaded whole and no copy of it could be kept: it stays as it "
       "is, and this run's saves are refused, as saves/Default.new.hvb and the 99 names after it are taken\n",
       nullptr, "saves/Default.hvb was loaded in part and could not be copied; this run will not save the ship",
       false},
  };
  ShipListRecord savedList = ShipList;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNonRoot && geteuid() == 0) continue;  // root reads every file
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    ForgetProtectedShipFiles();
    PlayerNotices.clear();
    ShipFilePlayerNotice = KeepPlayerNotice;
    DestroyShip(ship_);
    InitEmptyShip(ship_, 0);
    c.prepare();
    const auto before = FolderContents("saves");
    if (c.needsNonRoot) chmod("saves/Default.hvb", 0);
    InitErrorLog();

    if (c.diskFullDuringLoad) FileWriteFailsAfterBytes = 0;
    testing::internal::CaptureStdout();
    LoadSavedShip(ship_, "Default", ShipReadBlocks, false);
    testing::internal::GetCapturedStdout();
    FileWriteFailsAfterBytes = -1;
    // What the player builds in this run; then the autosave and the save at quit.
    Put(7, 7, 7);
    ShipList.ships = &ship_;
    ShipList.count = 1;
    int firstSave = SaveShipAt(0);
    int secondSave = SaveShipAt(0);
    ShipList = savedList;
    if (c.needsNonRoot) chmod("saves/Default.hvb", 0664);

    std::string log = Log();
    if (c.logLine) {
      EXPECT_NE(std::string::npos, log.find(c.logLine)) << log;
    } else {
      EXPECT_EQ(std::string::npos, log.find("this run's saves")) << log;
    }
    if (c.diskFullDuringLoad) {
      EXPECT_NE(std::string::npos, log.find("*ERR: Could not save saves/Default.hvb.damaged: No space left")) << log;
    }
    PlayerNotices.resize(std::max<size_t>(PlayerNotices.size(), 1));
    if (c.notice) {
      EXPECT_EQ(c.notice, PlayerNotices[0]);
    } else if (c.logLine) {
      EXPECT_NE(std::string::npos, PlayerNotices[0].find("; saving to ")) << PlayerNotices[0];
    } else {
      EXPECT_EQ("", PlayerNotices[0]);
    }
    EXPECT_EQ(1u, PlayerNotices.size());

    auto after = FolderContents("saves");
    if (c.target) {
      EXPECT_EQ(1, firstSave);
      EXPECT_EQ(1, secondSave);
      // The run's ship is where the saves went, block and all.
      DestroyShip(loaded_);
      InitEmptyShip(loaded_, 1);
      EXPECT_EQ(1, LoadBinaryShipFile(loaded_, c.target, ShipReadBlocks, true)) << c.target;
      BlockAt(loaded_, 7, 7, 7);
      after.erase(std::string(c.target).substr(6));
    } else {
      EXPECT_EQ(0, firstSave);
      EXPECT_EQ(0, secondSave);
      const char* refused = "*ERR: Ship not saved: saves/Default.hvb is kept as it is and no free name beside it remains\n";
      size_t first = log.find(refused);
      EXPECT_NE(std::string::npos, first) << log;
      EXPECT_NE(std::string::npos, log.find(refused, first + 1)) << log;  // one line for each refused save
    }
    // Nothing else in saves/ changed: not the original, not a copy, not an earlier run's save.
    EXPECT_EQ(before, after);
  }
}

// A save stopped before its rename (here by the file size limit, whose signal ends the
// process) leaves its temporary file; the next start removes it and only such files.
TEST_F(BinaryShipFileTest, LeftoversOfStoppedSavesAreRemovedAndNothingElse) {
  Put(1, 1, 1);
  ASSERT_EQ(1, SaveShip(ship_));
  const std::string saved = ReadFile("saves/Default.hvb");
  for (int b = 0; b < 200; ++b) Put(b, 2, 3);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    rlimit tiny = {16, 16};
    setrlimit(RLIMIT_FSIZE, &tiny);
    SaveShip(ship_);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  std::vector<std::string> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator("saves")) {
    std::string name = entry.path().filename().string();
    if (name != "Default.hvb") leftovers.push_back(name);
  }
  ASSERT_EQ(1u, leftovers.size());
  EXPECT_EQ(0u, leftovers[0].find(".Default.hvb."));
  EXPECT_EQ(saved, ReadFile("saves/Default.hvb"));

  // The same form for the other files a save writes there, and look-alikes that stay.
  const char* removed[] = {".Other.hvb.a1B2c3", ".Default.hvb.damaged.Zz9yY8", ".Default.hvb.damaged.12.q1w2e3",
                           ".Old.hvr.ABCDEF", ".Text.hvt.000000"};
  const char* kept[] = {".Default.hvb.abc12",  ".Default.hvb.abc1234", ".Default.hvb.abc12_", ".Default.txt.abc123",
                        "Default.hvb.abc123", ".Default.hvb.damaged.123.abc123", ".Default.old", ".notes",
                        ".Default.hvb.damaged.x.abc123", "..Default.hvb.abc123"};
  for (const char* name : removed) WriteFile(std::string("saves/") + name, "half a ship");
  for (const char* name : kept) WriteFile(std::string("saves/") + name, "the player's own");
  MakeDirectory("saves/.Folder.hvb.abc123");
  symlink("Default.hvb", "saves/.Link.hvb.abc123");
  InitErrorLog();
  EXPECT_EQ(1 + 5, RemoveLeftoverSaveFiles("saves"));
  EXPECT_FALSE(FileExists("saves/" + leftovers[0]));
  EXPECT_NE(std::string::npos, Log().find("WARN: Removed saves/" + leftovers[0] +
                                          ", left by a save that was stopped before it finished\n"))
      << Log();
  for (const char* name : removed) EXPECT_FALSE(FileExists(std::string("saves/") + name)) << name;
  for (const char* name : kept) EXPECT_EQ("the player's own", ReadFile(std::string("saves/") + name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory("saves/.Folder.hvb.abc123"));
  EXPECT_TRUE(std::filesystem::is_symlink("saves/.Link.hvb.abc123"));
  EXPECT_EQ(saved, ReadFile("saves/Default.hvb"));
}

class AddShipTest : public BinaryShipFileTest {
 protected:
  void SetUp() override {
    BinaryShipFileTest::SetUp();
    savedList_ = ShipList;
    InitShipList(ShipList);
  }
  void TearDown() override {
    for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
    free(ShipList.ships);
    FreeShipListAux(ShipList);
    ShipList = savedList_;
    BinaryShipFileTest::TearDown();
  }
  ShipListRecord savedList_;
};

TEST_F(AddShipTest, AppendsAndPlacesTheShip) {
  Put(10, 10, 10);
  Put(13, 10, 10);  // size x 4, y 1, z 1
  ASSERT_EQ(1, WriteBinaryShipFile(ship_, "saves/Pair.hvb"));
  AddShipFromBinaryFile(ShipList, "Pair.hvb", 100000000, 0, -5);
  ASSERT_EQ(1, ShipList.count);
  Ship& added = ShipList.ships[0];
  EXPECT_EQ(0, added.listIndex);
  EXPECT_STREQ("Pair", added.fileName);
  EXPECT_EQ(2, CountPresent(added));
  EXPECT_EQ(static_cast<int64_t>(100000000.0f - (2.0f * PositionUnitsPerBlock + 30000 + 50000000.0f)), added.posX);
  EXPECT_EQ(static_cast<int64_t>(0.0f - (0.5f * PositionUnitsPerBlock + 30000 + 50000000.0f)), added.posY);
  // A name that already starts with the folder is used unchanged.
  AddShipFromBinaryFile(ShipList, "saves/Pair.hvb", 0, 0, 0);
  EXPECT_EQ(2, ShipList.count);
}

TEST_F(AddShipTest, AFailedLoadOrABadNameLeavesNoHalfShip) {
  WriteFile("saves/Bad.hvb", std::string("\x01\x50xxxx", 6));
  const char* names[] = {"Missing.hvb", "Bad.hvb", "../Pair.hvb", "saves/../x.hvb", "/etc/passwd", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    AddShipFromBinaryFile(ShipList, name, 0, 0, 0);
    EXPECT_EQ(0, ShipList.count);
  }
}

}  // namespace
