#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/helpers.h"
#include "core/options.h"
#include "core/threads.h"
#include "ship/placement.h"
#include "ship/stats.h"
#include "ship/store_fixture.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_choice.h"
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

// Sets when a file was last saved (its modification time) to now plus `seconds`, so that the
// order of saves never rests on how fast the test wrote them.
void SetSavedTime(const std::string& path, long seconds) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  timespec times[2] = {now, now};
  times[1].tv_sec += seconds;
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

// Sets when a file was last saved to a given time plus `offsetMs` milliseconds, to the
// nanosecond, so that two files may be half a second apart within one whole second.
void SetSavedTimeAfter(const std::string& path, timespec base, long long offsetMs) {
  long long nanoseconds = static_cast<long long>(base.tv_nsec) + (offsetMs % 1000) * 1000000;
  timespec when{base.tv_sec + static_cast<time_t>(offsetMs / 1000), 0};
  if (nanoseconds < 0) {
    nanoseconds += 1000000000;
    --when.tv_sec;
  } else if (nanoseconds >= 1000000000) {
    nanoseconds -= 1000000000;
    ++when.tv_sec;
  }
  when.tv_nsec = static_cast<long>(nanoseconds);
  timespec times[2] = {when, when};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

std::vector<std::string> PlayerNotices;
void KeepPlayerNotice(const char* line) { PlayerNotices.push_back(line); }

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
    ForgetShipFileRuns();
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

  // One run of the game as far as its ship goes: a fresh ship and nothing protected, the load
  // at start, what the player builds, then the autosave and the save at quit, both saved.
  // Returns what the load returned; PlayerNotices holds the run's lines for the player.
  int PlayRun(const std::function<void()>& build, int saves = 2) {
    ForgetShipFileRuns();
    PlayerNotices.clear();
    ShipFilePlayerNotice = KeepPlayerNotice;
    DestroyShip(ship_);
    InitEmptyShip(ship_, 0);
    testing::internal::CaptureStdout();
    int loaded = LoadSavedShip(ship_, "Default", ShipReadBlocks, false);
    testing::internal::GetCapturedStdout();
    build();
    for (int save = 0; save < saves; ++save) EXPECT_EQ(1, SaveShip(ship_));
    return loaded;
  }

  // PlayRun for a run in a child process, whose verdicts must come back to the test as words:
  // writes what the load returned, the blocks it loaded, the number of saves made (the
  // autosave and the save at quit, and the options file when asked) and the failed quit save's
  // line for the player ("saved" when it was made), one a line, then the run's lines for the
  // player. The run builds one block at (7, 7, z); `during`, when given, runs before its saves.
  void ReportOneRun(FILE* out, int z, bool saveOptions, const std::function<void()>& during = nullptr) {
    PlayerNotices.clear();
    ShipFilePlayerNotice = KeepPlayerNotice;
    ForgetShipFileRuns();
    DestroyShip(ship_);
    InitEmptyShip(ship_, 0);
    testing::internal::CaptureStdout();
    const int loaded = LoadSavedShip(ship_, "Default", ShipReadBlocks, false);
    testing::internal::GetCapturedStdout();
    const int blocks = CountPresent(ship_);
    Put(7, 7, z);
    if (during) during();
    ShipList.ships = &ship_;
    ShipList.count = 1;
    SaveFailure autosave, quit;
    const int autosaved = SaveShipAt(0, &autosave), quitSaved = SaveShipAt(0, &quit);
    const int saved = autosaved + quitSaved + (saveOptions ? SaveOptionsFile() : 0);
    fprintf(out, "%d\n%d\n%d\n%s\n", loaded, blocks, saved, quitSaved ? "saved" : quit.line);
    for (const std::string& notice : PlayerNotices) fprintf(out, "%s\n", notice.c_str());
  }

  // The ship in a file, loaded into loaded_.
  void LoadInto(const char* path) {
    DestroyShip(loaded_);
    InitEmptyShip(loaded_, 1);
    EXPECT_EQ(1, LoadBinaryShipFile(loaded_, path, ShipReadBlocks, true)) << path;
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

// Bytes that stop at damage may hold garbage that still frames as records: they are applied
// only up to the first record the writer cannot have made there, and nothing after it. Whole
// bytes take the same records as they always did: in any order, with bad ones skipped.
TEST_F(BinaryShipFileTest, BytesUpToDamageStopAtTheFirstRecordTheWriterCannotHaveMade) {
  struct Case {
    const char* what;
    std::vector<Bytes> records;  // after three good blocks, which end at chunk (0, 0, 10)
    ShipFileStray stray;
    int loads;       // blocks the bytes give up to damage: those before the bad record
    int wholeLoads;  // blocks the same bytes give when they are whole
  };
  auto record = [](uint16_t mega, uint16_t super, uint16_t chunk, const std::vector<ShipFileBlockEntry>& entries,
                   int count = -1) {
    Bytes out;
    PutRecord(&out, mega, super, chunk, entries, count);
    return out;
  };
  const Bytes after = record(0, 0, 900, {Entry(7)});  // a sound record past the bad one
  const Case cases[] = {
      {"a chunk before the last", {record(0, 0, 3, {Entry(1)}), after}, StrayChunkOutOfOrder, 3, 5},
      {"the last chunk again", {record(0, 0, 10, {Entry(9)}), after}, StrayChunkOutOfOrder, 3, 5},
      {"a lower super chunk", {record(0, 1, 0, {Entry(1)}), record(0, 0, 999, {Entry(1)}), after},
       StrayChunkOutOfOrder, 4, 6},
      {"a lower mega chunk", {record(1, 0, 0, {Entry(1)}), record(0, 999, 999, {Entry(1)}), after},
       StrayChunkOutOfOrder, 4, 6},
      {"block numbers falling", {record(0, 0, 20, {Entry(5), Entry(3)}), after}, StrayBlockOutOfOrder, 3, 6},
      {"a block number twice", {record(0, 0, 20, {Entry(5), Entry(5)}), after}, StrayBlockOutOfOrder, 3, 5},
      {"mega chunk index 1000", {record(1000, 0, 0, {Entry(1)}), after}, StrayChunkIndex, 3, 4},
      {"chunk index 1023", {record(0, 0, 1023, {Entry(1)}), after}, StrayChunkIndex, 3, 4},
      {"block number 1000", {record(0, 0, 20, {Entry(4), Entry(1000)}), after}, StrayBlockValue, 3, 5},
      {"material beyond the catalogue",
       {record(0, 0, 20, {Entry(4), Entry(5, CubeComponent, FixtureMaterialCount)}), after}, StrayBlockValue, 3, 5},
      {"no material", {record(0, 0, 20, {Entry(4, CubeComponent, 0)}), after}, StrayBlockValue, 3, 4},
      {"component beyond the catalogue", {record(0, 0, 20, {Entry(4, FixtureComponentCount)}), after},
       StrayBlockValue, 3, 4},
      {"no component", {record(0, 0, 20, {Entry(4, 0)}), after}, StrayBlockValue, 3, 4},
      {"facing 7", {record(0, 0, 20, {Entry(4, CubeComponent, SteelMaterial, 7)}), after}, StrayBlockValue, 3, 4},
      {"a reserved component bit", {record(0, 0, 20, {Entry(4, CubeComponent | 0x8000)}), after},
       StrayBlockValue, 3, 4},
      {"count 0", {record(0, 0, 20, {Entry(4)}, 0), after}, ShipFileNoStray, 3, 3},
      {"count 1001", {record(0, 0, 20, {Entry(4)}, 1001), after}, ShipFileNoStray, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = Header("damaged");
    PutRecord(&image, 0, 0, 2, {Entry(1), Entry(2)});
    PutRecord(&image, 0, 0, 10, {Entry(0)});
    for (const Bytes& r : c.records) image.insert(image.end(), r.begin(), r.end());

    DestroyShip(loaded_);
    InitEmptyShip(loaded_, 1);
    InitErrorLog();
    ShipFileReport report;
    ASSERT_EQ(1, ApplyShipFileBytes(loaded_, image.data(), image.size(), ShipReadBlocks, ShipBytesUpToDamage,
                                    "up to damage", &report));
    EXPECT_EQ(c.loads, CountPresent(loaded_));
    EXPECT_EQ(static_cast<uint32_t>(c.loads), report.appliedBlocks);
    EXPECT_TRUE(report.cut);
    EXPECT_EQ(c.stray, report.stray);
    const std::string counted = "is cut or damaged: loaded the " + std::to_string(c.loads) + " blocks before";
    EXPECT_NE(std::string::npos, Log().find("Ship file up to damage " + counted)) << Log();
    if (c.stray) {
      EXPECT_NE(std::string::npos, Log().find("Ship file up to damage is damaged: past the damage a chunk record "))
          << Log();
    }

    DestroyShip(loaded_);
    InitEmptyShip(loaded_, 1);
    ASSERT_EQ(1, ApplyShipFileBytes(loaded_, image.data(), image.size(), ShipReadBlocks, ShipBytesWhole, "whole",
                                    &report));
    EXPECT_EQ(c.wholeLoads, CountPresent(loaded_));
    EXPECT_EQ(ShipFileNoStray, report.stray);
  }
}

// Records in the writer's order across super and mega chunk borders are all applied from bytes
// up to damage: the order is mega, then super, then chunk index.
TEST_F(BinaryShipFileTest, BytesUpToDamageTakeTheWritersOrderAcrossEveryBorder) {
  Bytes image = Header("ordered");
  PutRecord(&image, 0, 0, 999, {Entry(0), Entry(998), Entry(999)});
  PutRecord(&image, 0, 1, 0, {Entry(5)});
  PutRecord(&image, 0, 999, 999, {Entry(5)});
  PutRecord(&image, 1, 0, 0, {Entry(5)});
  PutRecord(&image, 999, 0, 0, {Entry(5)});
  ShipFileReport report;
  ASSERT_EQ(1, ApplyShipFileBytes(loaded_, image.data(), image.size(), ShipReadBlocks, ShipBytesUpToDamage,
                                  "ordered", &report));
  EXPECT_EQ(7, CountPresent(loaded_));
  EXPECT_EQ(ShipFileNoStray, report.stray);
  EXPECT_TRUE(report.cut);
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
    ApplyShipFileBytes(loaded_, bytes.data(), bytes.size(), ShipReadBlocks, ShipBytesWhole, "random", &report);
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

// `count` numbers from `from` on that no account and no group has, for accounts a test plays as.
std::vector<unsigned> NumbersNoAccountHas(unsigned from, size_t count) {
  std::vector<unsigned> free;
  for (unsigned n = from; free.size() < count && n < from + 1000; ++n)
    if (!getpwuid(n) && !getgrgid(n)) free.push_back(n);
  return free;
}

// Runs body in a forked child as the account uid (root keeps root), its group gid and its other
// groups `groups`, and returns the lines body wrote to its stream. The numbers need no entry in
// the account list: the kernel judges a file's permissions by number alone.
std::vector<std::string> RunAsAccount(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                      const std::function<void(FILE*)>& body) {
  FILE* out = tmpfile();
  EXPECT_NE(nullptr, out);
  if (!out) return {};
  fflush(nullptr);
  pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    bool dropped = uid == 0 || (setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 &&
                                setuid(uid) == 0 && geteuid() == uid);
    if (!dropped) _exit(3);
    body(out);
    fflush(out);
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child as account " << uid << " ended with "
                                                             << status;
  std::vector<std::string> words;
  rewind(out);
  char line[1024];
  while (fgets(line, sizeof line, out)) words.push_back(std::string(line, strcspn(line, "\n")));
  fclose(out);
  return words;
}

// RunAsAccount for the account nobody (in the extra groups too, when given), so that a file of
// another account is as unreadable to it as to a player. The working folder, saves/ and
// errors.txt are handed to that account first; the files in saves/ stay root's.
std::vector<std::string> RunAsNobody(const std::function<void(FILE*)>& body, const std::vector<gid_t>& extraGroups = {}) {
  const passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  EXPECT_TRUE(chown(".", uid, gid) == 0 && chown("saves", uid, gid) == 0 && chown("errors.txt", uid, gid) == 0);
  return RunAsAccount(uid, gid, extraGroups, body);
}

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
    bool anotherAccount;  // the file is root's and unreadable to the account the run is made as
  } cases[] = {
      {"no file at all", [] {}, false, nullptr, "saves/Default.hvb", nullptr, false},
      {"the copy meets a full disk", writePartly, true, notCopied, "saves/Default.new.hvb",
       "saves/Default.hvb could not be read whole: 1 block loaded; it is left as it is, as no copy of it could be kept, "
       "and saving to saves/Default.new.hvb",
       false},
      {"every copy name is taken",
       [&] {
         writePartly();
         takeCopyNames();
       },
       false, notCopied, "saves/Default.new.hvb",
       "saves/Default.hvb could not be read whole: 1 block loaded; it is left as it is, as no copy of it could be kept, "
       "and saving to saves/Default.new.hvb",
       false},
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
       "is, and this run cannot save the ship, as every name beside saves/Default.hvb is taken (saves/Default.new.hvb "
       "to .new.99.hvb)\n",
       nullptr,
       "saves/Default.hvb could not be read whole: 1 block loaded; it is left as it is, as no copy of it could be kept, "
       "and this run cannot save the ship, as every name beside saves/Default.hvb is taken (saves/Default.new.hvb to "
       ".new.99.hvb)",
       false},
  };
  ShipListRecord savedList = ShipList;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    ForgetShipFileRuns();
    PlayerNotices.clear();
    ShipFilePlayerNotice = KeepPlayerNotice;
    DestroyShip(ship_);
    InitEmptyShip(ship_, 0);
    c.prepare();
    const auto before = FolderContents("saves");
    if (c.anotherAccount) chmod("saves/Default.hvb", 0);
    InitErrorLog();

    int firstSave = 0, secondSave = 0;
    auto run = [&] {
      if (c.diskFullDuringLoad) FileWriteFailsAfterBytes = 0;
      testing::internal::CaptureStdout();
      LoadSavedShip(ship_, "Default", ShipReadBlocks, false);
      testing::internal::GetCapturedStdout();
      FileWriteFailsAfterBytes = -1;
      // What the player builds in this run; then the autosave and the save at quit.
      Put(7, 7, 7);
      ShipList.ships = &ship_;
      ShipList.count = 1;
      firstSave = SaveShipAt(0);
      secondSave = SaveShipAt(0);
      ShipList = savedList;
    };
    if (c.anotherAccount && geteuid() == 0) {
      // Root reads every file: the run is made as another account, as a player's would be.
      std::vector<std::string> words = RunAsNobody([&](FILE* out) {
        run();
        fprintf(out, "%d\n%d\n", firstSave, secondSave);
        for (const std::string& notice : PlayerNotices) fprintf(out, "%s\n", notice.c_str());
      });
      ASSERT_GE(words.size(), 2u);
      firstSave = std::stoi(words[0]);
      secondSave = std::stoi(words[1]);
      PlayerNotices.assign(words.begin() + 2, words.end());
    } else {
      run();
    }
    if (c.anotherAccount) chmod("saves/Default.hvb", 0664);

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
      // The start said that this run cannot save; each refused save says why again.
      const char* refused =
          "*ERR: Ship not saved: every name beside saves/Default.hvb is taken (saves/Default.new.hvb to "
          ".new.99.hvb)\n";
      size_t first = log.find(refused);
      EXPECT_NE(std::string::npos, first) << log;
      EXPECT_NE(std::string::npos, log.find(refused, first + 1)) << log;  // one line for each refused save
    }
    // Nothing else in saves/ changed: not the original, not a copy, not an earlier run's save.
    EXPECT_EQ(before, after);
  }
}

// Runs a write in a child that the file size limit stops (its signal ends the process) before
// the write's rename, as a kill or a crash would.
void StopMidWrite(const std::function<void()>& write) {
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    rlimit tiny = {16, 16};
    setrlimit(RLIMIT_FSIZE, &tiny);
    write();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
}

std::set<std::string> EntriesOf(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Saves stopped before their rename leave their temporary files, named with the game's mark;
// the next start removes those and nothing else: not the player's own copies beside a ship
// file (which the clean-up once took for its own and deleted), not temporary files of the
// older form, and no name one letter off the mark.
TEST_F(BinaryShipFileTest, OnlyWhatAStoppedSaveLeftIsRemoved) {
  Put(1, 1, 1);
  ASSERT_EQ(1, SaveShip(ship_));
  const std::string saved = ReadFile("saves/Default.hvb");
  for (int b = 0; b < 200; ++b) Put(b, 2, 3);
  std::filesystem::create_directories("config/text");
  ASSERT_EQ(1, SaveOptionsFile());
  const std::string options = ReadFile("config/text/options");

  struct Writer {
    const char* folder;
    const char* file;
    std::function<void()> write;
  } writers[] = {
      {"saves", "Default.hvb", [this] { SaveShip(ship_); }},
      {"config/text", "options", [] { SaveOptionsFile(); }},
  };
  std::vector<std::string> leftovers;
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.file);
    const std::set<std::string> before = EntriesOf(w.folder);
    StopMidWrite(w.write);
    std::vector<std::string> added;
    for (const std::string& name : EntriesOf(w.folder))
      if (!before.count(name)) added.push_back(name);
    ASSERT_EQ(1u, added.size());
    const std::string mark = std::string(".") + w.file + ".saving-";
    EXPECT_EQ(0u, added[0].find(mark)) << added[0];
    EXPECT_EQ(mark.size() + 6, added[0].size()) << added[0];
    leftovers.push_back(std::string(w.folder) + "/" + added[0]);
  }
  EXPECT_EQ(saved, ReadFile("saves/Default.hvb"));
  EXPECT_EQ(options, ReadFile("config/text/options"));

  // The mark on the other files a save writes in saves/, and the names that stay.
  // The copies' names from the first to the last the game keeps, .damaged.1 and .damaged.99 too.
  const char* removed[] = {".Other.hvb.saving-a1B2c3", ".Default.hvb.damaged.12.saving-q1w2e3",
                           ".Old.hvr.saving-ABCDEF", ".Text.hvt.saving-000000", ".Default.new.7.hvb.saving-zZ9yY8",
                           ".Default.hvb.damaged.saving-d0d0d0", ".Default.hvb.damaged.1.saving-e1e1e1",
                           ".Default.hvb.damaged.99.saving-f9f9f9", ".Default.hvb.kept.saving-k0k0k0",
                           ".Default.hvb.kept.7.saving-k7k7k7"};
  const char* kept[] = {
      // The player's own copies of a ship, each a whole ship.
      ".Default.hvb.backup", ".Default.hvb.before", ".Keeper.hvb.mycopy",
      // Temporary files of the older form: litter now, never danger.
      ".Default.hvb.Ab12Cd", ".Default.hvb.damaged.2.q1w2e3",
      // One letter off the mark or its parts.
      ".Default.hvb.saving-abc12", ".Default.hvb.saving-abc1234", ".Default.hvb.saving-abc12_",
      ".Default.hvb.saving_abc123", ".Default.hvb.Saving-abc123", ".Default.hvb.savinh-abc123",
      ".Default.hvb.aving-abc123", ".Default.hvb-saving-abc123", ".Default.hvbsaving-abc123",
      "Default.hvb.saving-abc123", "..saving-abc123", "..Default.hvb.saving-abc123", ".Default hvb.saving-abc123",
      ".Default.hvb.saving-abc123.old", ".notes",
      // The mark on a file the game never writes in saves/: the player's own temporary files.
      ".notes.txt.saving-monday", ".Default.hvb.damaged.100.saving-abc123", ".Default.hvb.damaged.0.saving-abc123",
      ".Default.hvb.damaged.x.saving-abc123", ".Pictures.saving-abc123", ".Default.hvbx.saving-abc123"};
  for (const char* name : removed) WriteFile(std::string("saves/") + name, "half a ship");
  for (const char* name : kept) WriteFile(std::string("saves/") + name, "the player's own");
  WriteFile("config/text/options.tmp", "the player's own");
  WriteFile("config/text/.options.backup", "the player's own");
  const char* keptBesideOptions[] = {".materials.saving-mine01", ".components.saving-abc123",
                                     ".options.txt.saving-abc123"};
  for (const char* name : keptBesideOptions) WriteFile(std::string("config/text/") + name, "the player's own");
  MakeDirectory("saves/.Folder.hvb.saving-abc123");
  symlink("Default.hvb", "saves/.Link.hvb.saving-abc123");
  InitErrorLog();
  EXPECT_EQ(1 + 10, RemoveLeftoverSaveFiles("saves", IsShipSaveFileName));
  EXPECT_EQ(1, RemoveLeftoverSaveFiles("config/text", IsOptionsFileName));
  for (const std::string& leftover : leftovers) {
    EXPECT_FALSE(FileExists(leftover)) << leftover;
    EXPECT_NE(std::string::npos,
              Log().find("WARN: Removed " + leftover + ", left by a save that was stopped before it finished\n"))
        << Log();
  }
  for (const char* name : removed) EXPECT_FALSE(FileExists(std::string("saves/") + name)) << name;
  for (const char* name : kept) EXPECT_EQ("the player's own", ReadFile(std::string("saves/") + name)) << name;
  EXPECT_EQ("the player's own", ReadFile("config/text/options.tmp"));
  EXPECT_EQ("the player's own", ReadFile("config/text/.options.backup"));
  for (const char* name : keptBesideOptions)
    EXPECT_EQ("the player's own", ReadFile(std::string("config/text/") + name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory("saves/.Folder.hvb.saving-abc123"));
  EXPECT_TRUE(std::filesystem::is_symlink("saves/.Link.hvb.saving-abc123"));
  EXPECT_EQ(saved, ReadFile("saves/Default.hvb"));
  EXPECT_EQ(options, ReadFile("config/text/options"));
}

// With saves/Default.hvb unreadable, each run used to start from a new asteroid and save it to
// the next free name beside the file, so the player's building never came back. Now every
// run that cannot read the file goes on with the save beside it and saves back to it; once
// the file is back, it is loaded as before and the player is told where the other ship is.
TEST_F(BinaryShipFileTest, RunsThatCannotReadTheShipFileGoOnWithOneSaveBesideIt) {
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder",
       [] {
         MakeDirectory("saves/Default.hvb");
         WriteFile("saves/Default.hvb/inside", "the player's own bytes");
       }},
      {"a link to nothing", [] { symlink("../elsewhere/Default.hvb", "saves/Default.hvb"); }},
  };
  const int built[3] = {1, 2, 3};  // each run puts a block at (n, n, n)
  const std::string firstNotice = "saves/Default.hvb could not be read; saving to saves/Default.new.hvb";
  const std::string laterNotice = "Loaded saves/Default.new.hvb and saving to it, as saves/Default.hvb could not be read";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    c.make();
    const auto unreadable = FolderContents("saves");
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(run);
      int loaded = PlayRun([&] {
        // The run starts from all that the runs before it built.
        EXPECT_EQ(run, CountPresent(ship_));
        for (int before = 0; before < run; ++before) BlockAt(ship_, built[before], built[before], built[before]);
        Put(built[run], built[run], built[run]);
      });
      EXPECT_EQ(run > 0 ? 1 : 0, loaded);
      EXPECT_EQ(std::vector<std::string>{run == 0 ? firstNotice : laterNotice}, PlayerNotices);
      EXPECT_STREQ("Default", ship_.fileName);
    }
    // The third run's ship holds all the building, and only one name beside the file was used.
    LoadInto("saves/Default.new.hvb");
    EXPECT_EQ(3, CountPresent(loaded_));
    for (int n : built) BlockAt(loaded_, n, n, n);
    auto after = FolderContents("saves");
    after.erase("Default.new.hvb");
    EXPECT_EQ(unreadable, after);

    // The file is back, saved after the save beside it: it loads as usual, errors.txt alone
    // names the older save beside it (the screen does not keep announcing it), and the first
    // save moves that save out of the choice, as it was, to a kept copy.
    const std::string beside = ReadFile("saves/Default.new.hvb");
    std::filesystem::remove_all("saves/Default.hvb");
    Bytes back = Header("back");
    PutRecord(&back, 0, 0, 0, {Entry(50)});
    WriteGz("saves/Default.hvb", back);
    struct stat besideInfo;
    ASSERT_EQ(0, stat("saves/Default.new.hvb", &besideInfo));
    SetSavedTimeAfter("saves/Default.hvb", besideInfo.st_mtim, 1000);
    InitErrorLog();
    EXPECT_EQ(1, PlayRun([&] {
                EXPECT_STREQ("back", ship_.name);
                EXPECT_EQ(1, CountPresent(ship_));
              }));
    EXPECT_EQ(std::vector<std::string>{}, PlayerNotices);
    EXPECT_NE(std::string::npos, Log().find("info: Ship file saves/Default.hvb was saved last: this run goes on with it "
                                            "and saves to it; saves/Default.new.hvb, saved before it, is moved to "
                                            "a kept copy at the first save\n"))
        << Log();
    EXPECT_FALSE(FileExists("saves/Default.new.hvb"));
    EXPECT_EQ(beside, ReadFile("saves/Default.hvb.kept"));
    LoadInto("saves/Default.hvb");
    EXPECT_STREQ("back", loaded_.name);
    EXPECT_EQ(1, CountPresent(loaded_));
  }
}

// Every name beside the unreadable file is taken by something that does not load, but the
// last: the run's saves go there, and the next run goes on with it.
TEST_F(BinaryShipFileTest, TheLastFreeNameBesideAnUnreadableFileTakesTheSaves) {
  const std::string refused("\x01\xC8garbage", 9);  // a name length of 200
  MakeDirectory("saves/Default.hvb");
  WriteFile("saves/Default.new.hvb", refused);
  for (int n = 1; n < MaxRedirectedSaveNames; ++n) {
    std::string name = "saves/Default.new." + std::to_string(n) + ".hvb";
    if (n == 40) {
      MakeDirectory(name.c_str());
    } else if (n == 41) {
      symlink("nowhere.hvb", name.c_str());
    } else {
      WriteFile(name, refused);
    }
  }
  const auto before = FolderContents("saves");
  ASSERT_FALSE(FileExists("saves/Default.new.99.hvb"));
  EXPECT_EQ(0, PlayRun([&] { Put(1, 1, 1); }));
  EXPECT_EQ(std::vector<std::string>{"saves/Default.hvb could not be read; saving to saves/Default.new.99.hvb"},
            PlayerNotices);
  EXPECT_EQ(1, PlayRun([&] {
              EXPECT_EQ(1, CountPresent(ship_));
              Put(2, 2, 2);
            }));
  EXPECT_EQ(std::vector<std::string>{"Loaded saves/Default.new.99.hvb and saving to it, as saves/Default.hvb could "
                                     "not be read"},
            PlayerNotices);
  LoadInto("saves/Default.new.99.hvb");
  EXPECT_EQ(2, CountPresent(loaded_));
  auto after = FolderContents("saves");
  after.erase("Default.new.99.hvb");
  EXPECT_EQ(before, after);
}

// Of the saves beside an unreadable file, the run goes on with the newest (the one written
// last) that loads; one that loads only in part is used once its original is kept. Its first
// save moves the other saves that hold a ship out of the choice, each whole to a kept copy;
// the one that holds none stays.
TEST_F(BinaryShipFileTest, TheRunGoesOnWithTheNewestSaveBesideThatLoads) {
  Bytes first = Header("first"), second = Header("second"), partly = Header("partly");
  PutRecord(&first, 0, 0, 0, {Entry(1)});
  PutRecord(&second, 0, 0, 0, {Entry(2)});
  PutRecord(&partly, 0, 0, 0, {Entry(3), Entry(4, CubeComponent, FixtureMaterialCount + 2)});
  const char* names[] = {"saves/Default.new.hvb", "saves/Default.new.1.hvb", "saves/Default.new.2.hvb",
                         "saves/Default.new.3.hvb"};
  struct Case {
    const char* what;
    int ageSeconds[4];  // of the four names above, in that order
    const char* shipName;
    int target;  // index into names
  } cases[] = {
      {"the first name is the newest", {10, 20, 30, 40}, "first", 0},
      {"a later name is the newest", {20, 10, 30, 40}, "second", 1},
      {"the newest does not load", {20, 30, 5, 40}, "first", 0},
      {"two written at the same time: the later name", {10, 10, 30, 40}, "second", 1},
      {"the newest loads in part", {20, 30, 40, 10}, "partly", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    MakeDirectory("saves/Default.hvb");
    WriteGz(names[0], first);
    WriteGz(names[1], second);
    WriteFile(names[2], std::string("\x01\xC8garbage", 9));
    WriteGz(names[3], partly);
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    for (int i = 0; i < 4; ++i) {
      timespec times[2] = {now, now};
      times[1].tv_sec -= c.ageSeconds[i];
      ASSERT_EQ(0, utimensat(AT_FDCWD, names[i], times, 0));
    }
    const std::string original = ReadFile(names[c.target]);
    const auto before = FolderContents("saves");
    EXPECT_EQ(1, PlayRun([&] {
                EXPECT_STREQ(c.shipName, ship_.name);
                Put(7, 7, 7);
              }));
    LoadInto(names[c.target]);
    EXPECT_STREQ(c.shipName, loaded_.name);
    BlockAt(loaded_, 7, 7, 7);
    auto after = FolderContents("saves");
    const std::string target = std::string(names[c.target]).substr(6);
    after.erase(target);
    if (c.target == 3) {
      EXPECT_EQ(original, after[target + ".damaged"]);
      after.erase(target + ".damaged");
    }
    std::multiset<std::string> moved, kept;
    for (int i : {0, 1, 3})
      if (i != c.target) moved.insert(before.at(std::string(names[i]).substr(6)));
    for (const std::string copy : {"Default.hvb.kept", "Default.hvb.kept.1"}) {
      kept.insert(after[copy]);
      after.erase(copy);
    }
    EXPECT_EQ(moved, kept);
    std::map<std::string, std::string> stayed = {{"Default.hvb", "folder"},
                                                 {"Default.new.2.hvb", before.at("Default.new.2.hvb")}};
    EXPECT_EQ(stayed, after);
  }
}

// saves/Default.hvb may be a link (to a synced folder, say). A save used to rename its new
// file over the link, so the linked file got no more saves; now it writes the linked file,
// its temporary file beside it, and the link stays.
TEST_F(BinaryShipFileTest, ASaveThroughALinkWritesTheLinkedFileAndTheLinkStays) {
  const std::string elsewhere = std::filesystem::current_path().string() + "/elsewhere";
  struct Case {
    const char* what;
    std::function<void()> link;
  } cases[] = {
      {"a link by a relative path", [] { symlink("../elsewhere/Ship.hvb", "saves/Default.hvb"); }},
      {"a link by a full path", [&] { symlink((elsewhere + "/Ship.hvb").c_str(), "saves/Default.hvb"); }},
      {"a link to a link",
       [&] {
         symlink("Middle.hvb", "saves/Default.hvb");
         symlink((elsewhere + "/Ship.hvb").c_str(), "saves/Middle.hvb");
       }},
      // The second link's relative path is taken from its own folder, not from the first's:
      // otherwise the save makes saves/Ship.hvb and the next start loads the old ship.
      {"a relative link to a relative link in another folder",
       [] {
         symlink("../elsewhere/Middle.hvb", "saves/Default.hvb");
         symlink("Ship.hvb", "elsewhere/Middle.hvb");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    std::filesystem::remove_all("elsewhere");
    MakeDirectory("saves");
    MakeDirectory("elsewhere");
    Bytes linked = Header("linked");
    PutRecord(&linked, 0, 0, 0, {Entry(1)});
    WriteGz("elsewhere/Ship.hvb", linked);
    c.link();
    const auto links = FolderContents("saves");
    const std::set<std::string> linkedFolder = EntriesOf("elsewhere");
    EXPECT_EQ(1, PlayRun([&] {
                EXPECT_STREQ("linked", ship_.name);
                Put(7, 7, 7);
              }));
    EXPECT_TRUE(PlayerNotices.empty());
    EXPECT_EQ(links, FolderContents("saves"));
    EXPECT_EQ(linkedFolder, EntriesOf("elsewhere"));
    EXPECT_FALSE(std::filesystem::is_symlink("elsewhere/Ship.hvb"));
    LoadInto("elsewhere/Ship.hvb");
    EXPECT_EQ(2, CountPresent(loaded_));
    BlockAt(loaded_, 7, 7, 7);
    // A save stopped before its rename shows where its temporary file was: beside the target.
    StopMidWrite([this] { SaveShip(ship_); });
    EXPECT_EQ(links, FolderContents("saves"));
    std::set<std::string> entries = EntriesOf("elsewhere");
    for (const std::string& entry : linkedFolder) entries.erase(entry);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(0u, entries.begin()->find(".Ship.hvb.saving-")) << *entries.begin();
  }
  // Links that go round, or lead to no file, are not written through: the save fails with its
  // line, and the link and what it leads to stay as they are.
  symlink("Loop.hvb", "saves/Loop.hvb");
  MakeDirectory("elsewhere/folder");
  symlink("../elsewhere/folder", "saves/Folder.hvb");
  mkfifo("elsewhere/fifo", 0644);
  symlink("../elsewhere/fifo", "saves/Fifo.hvb");
  const auto links = FolderContents("saves");
  struct Refused {
    const char* path;
    const char* line;
  } refused[] = {
      {"saves/Loop.hvb", "*ERR: Could not save saves/Loop.hvb: Too many levels of symbolic links\n"},
      {"saves/Folder.hvb",
       "*ERR: Could not save saves/Folder.hvb: it is a link to saves/../elsewhere/folder, which is not a regular "
       "file\n"},
      {"saves/Fifo.hvb",
       "*ERR: Could not save saves/Fifo.hvb: it is a link to saves/../elsewhere/fifo, which is not a regular file\n"},
  };
  const uint8_t bytes[] = {1, 0, 0};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.path);
    InitErrorLog();
    EXPECT_EQ(0, WriteFileWhole(r.path, bytes, sizeof bytes));
    EXPECT_NE(std::string::npos, Log().find(r.line)) << Log();
  }
  EXPECT_EQ(links, FolderContents("saves"));
  EXPECT_TRUE(std::filesystem::is_directory("elsewhere/folder"));
  EXPECT_TRUE(std::filesystem::is_fifo("elsewhere/fifo"));
}

// A ship file read only in part whose original cannot be kept (every .damaged name taken) used
// to be loaded in part again by every run, each saving to a new name beside it, so the building
// of a run came back in none. Now such runs go on with the newest save beside it, as runs that
// cannot read the file at all do, and the file stays as it is.
TEST_F(BinaryShipFileTest, RunsThatReadAShipFileOnlyInPartAndCannotCopyItGoOnWithOneSaveBesideIt) {
  Bytes partly = Header("held");
  PutRecord(&partly, 0, 0, 0, {Entry(1), Entry(2, CubeComponent, FixtureMaterialCount + 2)});
  struct Case {
    const char* what;
    const char* besideBytes;  // what saves/Default.new.hvb holds at first; null: nothing there
  } cases[] = {
      {"nothing beside it", nullptr},
      {"a save beside it that does not load", "\x01\xC8garbage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    WriteGz("saves/Default.hvb", partly);
    SetSavedTime("saves/Default.hvb", -3600);  // the runs' saves come after it
    WriteFile("saves/Default.hvb.damaged", "other bytes");
    for (int n = 1; n <= MaxKeptShipFileCopies; ++n)
      WriteFile("saves/Default.hvb.damaged." + std::to_string(n), "other bytes");
    if (c.besideBytes) WriteFile("saves/Default.new.hvb", std::string(c.besideBytes, 9));
    const std::string target = c.besideBytes ? "saves/Default.new.1.hvb" : "saves/Default.new.hvb";
    const auto before = FolderContents("saves");
    const int built[3] = {3, 4, 5};  // each run puts a block at (n, n, n)
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(run);
      EXPECT_EQ(1, PlayRun([&] {
                  // The part of the file, then all that the runs before it built.
                  EXPECT_EQ(1 + run, CountPresent(ship_));
                  BlockAt(ship_, 1, 0, 0);
                  for (int earlier = 0; earlier < run; ++earlier)
                    BlockAt(ship_, built[earlier], built[earlier], built[earlier]);
                  Put(built[run], built[run], built[run]);
                }));
      const std::string expected =
          run == 0 ? "saves/Default.hvb could not be read whole: 1 block loaded; it is left as it is, as no copy of it "
                     "could be kept, and saving to " + target
                   : "Loaded " + target + " and saving to it, as saves/Default.hvb could not be read whole";
      EXPECT_EQ(std::vector<std::string>{expected}, PlayerNotices);
      EXPECT_STREQ("Default", ship_.fileName);
    }
    LoadInto(target.c_str());
    EXPECT_EQ(4, CountPresent(loaded_));
    // The file and its taken names stay as they were, and one name beside it was used.
    auto after = FolderContents("saves");
    after.erase(target.substr(6));
    EXPECT_EQ(before, after);
  }
}

// The name of the ship file a copy the game keeps was made of: "Default.hvb" for
// "Default.hvb.kept.1" or "Default.new.hvb.damaged"; empty for any other name.
std::string OriginalOfCopy(const std::string& name) {
  for (const char* mark : {".hvb.kept", ".hvb.damaged"}) {
    const size_t at = name.find(mark);
    if (at != std::string::npos) return name.substr(0, at + 4);
  }
  return std::string();
}

// Whether a ship file of the choice held these bytes before the run: the file or a save beside.
bool AShipFileHeld(const std::map<std::string, std::string>& before, const std::string& bytes) {
  for (const auto& [name, held] : before)
    if (OriginalOfCopy(name).empty() && held == bytes) return true;
  return false;
}

// After a run: saves/ holds exactly the files `left`; each copy the run made holds the bytes its
// original had before the run (a .damaged copy those of the file it is named after, a kept copy
// those of the file or of a save beside moved there), and every other file but the run's target
// is as it was.
void ExpectFilesLeft(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                     const std::string& target, const std::set<std::string>& left) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : after) names.insert(name);
  EXPECT_EQ(left, names);
  for (const auto& [name, bytes] : after) {
    if (name == target) continue;
    const bool kept = name.find(".hvb.kept") != std::string::npos;
    if (!before.count(name) && kept) {
      EXPECT_TRUE(AShipFileHeld(before, bytes)) << name << " holds what a ship file held";
    } else if (!before.count(name) && !OriginalOfCopy(name).empty()) {
      EXPECT_EQ(before.at(OriginalOfCopy(name)), bytes) << name << " holds what its original held";
    } else if (before.count(name)) {
      EXPECT_EQ(before.at(name), bytes) << name << " is as it was";
    } else {
      ADD_FAILURE() << name << " is new and no copy";
    }
  }
}

// Sets a file's modification time to a whole number of seconds.
void SetSavedSeconds(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

timespec SavedTimeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
  return info.st_mtim;
}

// Each start goes on with the newest ship among saves/Default.hvb (whole or its part) and the
// saves beside it that load, by when each was last saved, to the nanosecond, a save beside the
// file counting as the later at the same time; whatever state the file is in. Saves go to the
// file when it is whole and may be replaced, or is gone (the ship comes home), else back to the
// file the run goes on with, or to a free name beside it. A homecoming first keeps the file's own
// ship in saves/Default.hvb.kept, and once the ship is home the save beside it that the run went
// on with is removed, so that a copy the player puts back is what the next start goes on with;
// each save is dated past the other ship files it must win over and past nothing else. They used
// to leave the save beside in place, so that a copy put back (with its old time) was saved over
// by the stale save beside, a tar round trip's whole seconds tied the home save with it, and a
// stray save dated ahead took the player's ship with no copy kept. Each case is a row of starts
// in one folder, each start checking the ship it loads, the file its saves land in, the line it
// shows and the files left; the file times are set, never left to the clock.
TEST_F(BinaryShipFileTest, EachStartGoesOnWithTheNewestShip) {
  Bytes whole = Header("file");
  PutRecord(&whole, 0, 0, 0, {Entry(1), Entry(2)});
  // The cut ship file: one whole record of two blocks, then a record the file ends inside.
  Bytes cut = whole;
  PutRecord(&cut, 0, 0, 1, {Entry(5), Entry(6)});
  cut.resize(cut.size() - 4);
  Bytes beside = Header("beside");
  PutRecord(&beside, 0, 0, 2, {Entry(10), Entry(11), Entry(12)});
  Bytes cutBeside = Header("cut beside");
  PutRecord(&cutBeside, 0, 0, 3, {Entry(20)});
  PutRecord(&cutBeside, 0, 0, 4, {Entry(21), Entry(22)});
  cutBeside.resize(cutBeside.size() - 4);
  Bytes other = Header("other");
  PutRecord(&other, 0, 0, 5, {Entry(30)});
  // Every file time is an offset from one base an hour before now, a fifth of a second into its
  // second, so that two times half a second apart may fall in the same whole second.
  timespec base;
  clock_gettime(CLOCK_REALTIME, &base);
  base.tv_sec -= 3600;
  base.tv_nsec = 200000000;
  const long long Day = 86400000;  // in milliseconds, as the offsets are
  auto put = [&](const char* path, const Bytes& bytes, long long offsetMs, mode_t mode = 0644) {
    WriteGz(path, bytes);
    SetSavedTimeAfter(path, base, offsetMs);
    ASSERT_EQ(0, chmod(path, mode));
  };
  // The last time a file system can keep: the kernel keeps a time past it as that time.
  auto putAtTheLastTime = [&](const char* path, const Bytes& bytes, mode_t mode) {
    WriteGz(path, bytes);
    const timespec last[2] = {{0, UTIME_OMIT}, {std::numeric_limits<time_t>::max(), 999999999}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path, last, 0)) << path;
    ASSERT_EQ(0, chmod(path, mode));
  };
  // Every name a copy of a file could take: <name>.damaged and .damaged.1 to .99.
  auto copyNamesOf = [](const std::string& name) {
    std::set<std::string> names;
    for (int n = 0; n <= MaxKeptShipFileCopies; ++n) names.insert(name + ".damaged" + (n ? "." + std::to_string(n) : ""));
    return names;
  };
  auto takeCopyNames = [&](const std::string& path) {
    for (const std::string& name : copyNamesOf(path)) WriteFile(name, "other bytes");
  };
  // The files a run leaves, with every copy name of a file taken.
  auto with = [&](const std::string& taken, std::set<std::string> names) {
    for (const std::string& name : copyNamesOf(taken)) names.insert(name);
    return names;
  };
  const char* file = "saves/Default.hvb";
  const char* side = "saves/Default.new.hvb";
  const char* side1 = "saves/Default.new.1.hvb";
  const std::string F = "Default.hvb", S = "Default.new.hvb", S1 = "Default.new.1.hvb", D = "Default.hvb.damaged",
                    K = "Default.hvb.kept", K1 = "Default.hvb.kept.1", SD = "Default.new.hvb.damaged";
  const std::string partKept = "saves/Default.hvb could not be read whole: 2 blocks loaded; ";
  const std::string noCopy = partKept + "it is left as it is, as no copy of it could be kept, and saving to ";
  auto cutNewer = [](const std::string& save) {
    return "Loaded " + save + " and saving to it, as saves/Default.hvb could not be read whole";
  };
  auto readOnlyNewer = [](const std::string& save) {
    return "Loaded " + save + " and saving to it, as saves/Default.hvb is read-only";
  };
  const std::string readOnlyFirst = "Loaded saves/Default.hvb and saving to saves/Default.new.hvb, as it is read-only";
  auto home = [](const std::string& kept = "saves/Default.hvb.kept") {
    return "Loaded saves/Default.new.hvb, the newest save, and saving to saves/Default.hvb; its older ship is kept as " +
           kept;
  };
  // What a copy of saves/ made file by file without keeping times gives (cp saves/* backup/,
  // rsync -r, then back): each file dated when it was copied, in name order. The times are set,
  // a second apart, never read off the clock.
  auto copiedWithoutTimes = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("saves")) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string bytes = ReadFile(names[i]);  // links followed, as cp does
      std::filesystem::remove(names[i]);
      WriteFile(names[i], bytes);
      SetSavedTimeAfter(names[i], base, 2 * Day + 1000 * static_cast<long long>(i));
    }
  };
  // A save beside replaced in place by other bytes of the same length, its time set back: only
  // its status tells that it changed.
  auto sameLengthOtherBytes = [&] {
    const timespec saved = SavedTimeOf(side);
    std::string bytes = ReadFile(side);
    bytes[4] = static_cast<char>(bytes[4] ^ 0x55);  // the gzip header's time: the same ship, other bytes
    FILE* file = fopen(side, "r+b");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    const timespec times[2] = {saved, saved};
    ASSERT_EQ(0, utimensat(AT_FDCWD, side, times, 0));
  };
  struct Run {
    std::function<void()> before;  // what the player does before this start; null: nothing
    const char* shipName;          // the ship the run goes on with
    int blocks;                    // blocks it loads
    const char* target;            // where its saves go
    std::vector<std::string> notices;  // the player's lines
    std::set<std::string> left;        // the files in saves/ after the run
    std::function<void()> during = nullptr;  // what changes while the run plays; null: nothing
    int saves = 2;                     // the autosave and the save at quit, or the save at quit alone
    bool failing = false;              // every save of the run fails on a full disk
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<Run> runs;
  } cases[] = {
      {"a cut file that can be copied, nothing beside it", [&] { put(file, cut, 0); },
       {{nullptr, "file", 2, file, {partKept + "the original is kept as saves/Default.hvb.damaged"}, {F, D}},
        {nullptr, "file", 3, file, {}, {F, D}}}},
      {"a cut file that cannot be copied, nothing beside it",
       [&] {
         put(file, cut, 0);
         takeCopyNames(file);
       },
       {{nullptr, "file", 2, side, {noCopy + side}, with(F, {F, S})},
        {nullptr, "file", 3, side, {cutNewer(side)}, with(F, {F, S})}}},
      // The older save beside leaves the choice at the first save, whole, to a kept copy.
      {"a cut file that can be copied, an older save beside it",
       [&] {
         put(file, cut, 0);
         put(side, beside, -3600000);
       },
       {{nullptr, "file", 2, file, {partKept + "the original is kept as saves/Default.hvb.damaged"}, {F, K, D}},
        {nullptr, "file", 3, file, {}, {F, K, D}}}},
      {"a cut file that cannot be copied, an older save beside it",
       [&] {
         put(file, cut, 0);
         takeCopyNames(file);
         put(side, beside, -3600000);
       },
       {{nullptr, "file", 2, side1, {noCopy + side1}, with(F, {F, S1, K})},
        {nullptr, "file", 3, side1, {cutNewer(side1)}, with(F, {F, S1, K})}}},
      {"a cut file that can be copied, a newer save beside it",
       [&] {
         put(file, cut, 0);
         put(side, beside, 1800000);
       },
       {{nullptr, "beside", 3, side, {cutNewer(side)}, {F, S}}, {nullptr, "beside", 4, side, {cutNewer(side)}, {F, S}}}},
      {"a cut file that cannot be copied, a newer save beside it",
       [&] {
         put(file, cut, 0);
         takeCopyNames(file);
         put(side, beside, 1800000);
       },
       {{nullptr, "beside", 3, side, {cutNewer(side)}, with(F, {F, S})},
        {nullptr, "beside", 4, side, {cutNewer(side)}, with(F, {F, S})}}},
      {"a newer save beside it, itself cut, that can be copied",
       [&] {
         put(file, cut, 0);
         put(side, cutBeside, 1800000);
       },
       {{nullptr, "cut beside", 1, side,
         {"Loaded saves/Default.new.hvb in part (1 block could be read; its original is kept as "
          "saves/Default.new.hvb.damaged) and saving to it, as saves/Default.hvb could not be read whole"},
         {F, S, SD}},
        {nullptr, "cut beside", 2, side, {cutNewer(side)}, {F, S, SD}}}},
      // Not copied, the cut save beside is not saved over: its saves go to another name, and it
      // leaves the choice whole, renamed to a kept copy.
      {"a newer save beside it, itself cut, that cannot be copied",
       [&] {
         put(file, cut, 0);
         put(side, cutBeside, 1800000);
         takeCopyNames(side);
       },
       {{nullptr, "cut beside", 1, side1,
         {"Loaded saves/Default.new.hvb in part (1 block could be read), which could not be copied, and saving to "
          "saves/Default.new.1.hvb, as saves/Default.hvb could not be read whole"},
         with(S, {F, S1, K})},
        {nullptr, "cut beside", 2, side1, {cutNewer(side1)}, with(S, {F, S1, K})}}},
      {"an older save beside it, itself cut",
       [&] {
         put(file, cut, 0);
         takeCopyNames(file);
         put(side, cutBeside, -3600000);
       },
       {{nullptr, "file", 2, side1, {noCopy + side1}, with(F, {F, S1, K})},
        {nullptr, "file", 3, side1, {cutNewer(side1)}, with(F, {F, S1, K})}}},
      // Two runs on a read-only file, then the player makes it writable again: the third run
      // goes on with the second run's ship and brings it home, keeping the file's own ship and
      // removing the save beside; the fourth finds the file alone.
      {"read-only, then made writable again", [&] { put(file, whole, 0, 0444); },
       {{nullptr, "file", 2, side, {readOnlyFirst}, {F, S}},
        {nullptr, "file", 3, side, {readOnlyNewer(side)}, {F, S}},
        {[&] { ASSERT_EQ(0, chmod(file, 0644)); }, "file", 4, file, {home()}, {F, K}},
        {nullptr, "file", 5, file, {}, {F, K}}}},
      // Made writable while the run plays: the next save goes home, the file's own ship kept
      // first, and the save beside that the run went on with goes.
      {"read-only, then made writable during a run", [&] { put(file, whole, 0, 0444); },
       {{nullptr, "file", 2, side, {readOnlyFirst}, {F, S}},
        {nullptr, "file", 3, file,
         {readOnlyNewer(side),
          "saves/Default.hvb may be written again: saving to it; its older ship is kept as saves/Default.hvb.kept"},
         {F, K}, [&] { ASSERT_EQ(0, chmod(file, 0644)); }},
        {nullptr, "file", 4, file, {}, {F, K}}}},
      {"read-only, then removed", [&] { put(file, whole, 0, 0444); },
       {{nullptr, "file", 2, side, {readOnlyFirst}, {F, S}},
        {[&] { ASSERT_EQ(0, unlink(file)); }, "file", 3, file,
         {"Loaded saves/Default.new.hvb, the newest save, and saving to saves/Default.hvb"}, {F}},
        {nullptr, "file", 4, file, {}, {F}}}},
      // A day ahead of the clock: each run's save is dated just past it, so the next run goes
      // on with it; made writable, the ship comes home past it too.
      {"read-only and dated a day ahead", [&] { put(file, whole, Day, 0444); },
       {{nullptr, "file", 2, side, {readOnlyFirst}, {F, S}},
        {nullptr, "file", 3, side, {readOnlyNewer(side)}, {F, S}},
        {nullptr, "file", 4, side, {readOnlyNewer(side)}, {F, S}},
        {[&] { ASSERT_EQ(0, chmod(file, 0644)); }, "file", 5, file, {home()}, {F, K}},
        {nullptr, "file", 6, file, {}, {F, K}}}},
      {"cut, every copy name taken, and dated a day ahead",
       [&] {
         put(file, cut, Day);
         takeCopyNames(file);
       },
       {{nullptr, "file", 2, side, {noCopy + side}, with(F, {F, S})},
        {nullptr, "file", 3, side, {cutNewer(side)}, with(F, {F, S})},
        {nullptr, "file", 4, side, {cutNewer(side)}, with(F, {F, S})}}},
      // Times to the nanosecond, and the save beside taken for the later at the same time.
      {"a save beside saved at the very same time as the file",
       [&] {
         put(file, whole, 0);
         put(side, beside, 0);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K}}, {nullptr, "beside", 4, file, {}, {F, K}}}},
      {"a save beside saved 0.5 s after the file, in the same second",
       [&] {
         put(file, whole, 0);
         put(side, beside, 500);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K}}, {nullptr, "beside", 4, file, {}, {F, K}}}},
      {"a save beside saved 0.5 s before the file, in the same second",
       [&] {
         put(file, whole, 500);
         put(side, beside, 0);
       },
       {{nullptr, "file", 2, file, {}, {F, K}}, {nullptr, "file", 3, file, {}, {F, K}}}},
      // The read-only save beside is not saved over: the saves go to another name, and it leaves
      // the choice as it is, read-only, under a kept copy's name.
      {"a read-only save beside a read-only file",
       [&] {
         put(file, whole, 0, 0444);
         put(side, beside, 1800000, 0444);
       },
       {{nullptr, "beside", 3, side1,
         {"Loaded saves/Default.new.hvb, which is read-only, and saving to saves/Default.new.1.hvb, as "
          "saves/Default.hvb is read-only"},
         {F, S1, K}},
        {nullptr, "beside", 4, side1, {readOnlyNewer(side1)}, {F, S1, K}}}},
      // The player's read-only mark keeps the save beside too: it is kept, not removed.
      {"a read-only save beside a writable file",
       [&] {
         put(file, whole, 0);
         put(side, beside, 1800000, 0444);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K, K1}}, {nullptr, "beside", 4, file, {}, {F, K, K1}}}},
      // The cut save beside keeps its original in a copy before it is removed, as before a save over it.
      {"a newer save beside a writable file, itself cut",
       [&] {
         put(file, whole, 0);
         put(side, cutBeside, 1800000);
       },
       {{nullptr, "cut beside", 1, file,
         {"Loaded saves/Default.new.hvb in part (1 block could be read; its original is kept as "
          "saves/Default.new.hvb.damaged), the newest save, and saving to saves/Default.hvb; its older ship is kept "
          "as saves/Default.hvb.kept"},
         {F, K, SD}},
        {nullptr, "cut beside", 2, file, {}, {F, K, SD}}}},
      {"an older save beside that no run used",
       [&] {
         put(file, whole, 0);
         put(side, beside, -3600000);
       },
       {{nullptr, "file", 2, file, {}, {F, K}}}},
      // The player puts an older copy back after the ship came home, keeping its old time: with
      // no save beside left, the next start goes on with it.
      {"a copy put back with mv after a homecoming",
       [&] {
         put(file, whole, 0);
         put(side, beside, 1800000);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K}},
        {[&] {
           put("older.hvb", whole, -Day);
           ASSERT_EQ(0, rename("older.hvb", file));
         },
         "file", 2, file, {}, {F, K}}}},
      {"a copy put back with cp -p after a homecoming",
       [&] {
         put(file, whole, 0);
         put(side, beside, 1800000);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K}},
        {[&] {
           put("older.hvb", whole, -Day);
           std::filesystem::copy_file("older.hvb", file, std::filesystem::copy_options::overwrite_existing);
           SetSavedTimeAfter(file, base, -Day);
         },
         "file", 2, file, {}, {F, K}}}},
      // Saves beside that earlier runs left behind (before a save left one at most): the next
      // save moves each out of the choice, so a copy of saves/ that keeps no times, made in name
      // order, still goes on with that save's ship.
      {"a read-only save beside left behind, then saves/ copied without times",
       [&] {
         put(file, whole, 0);
         put(side, beside, -3600000, 0444);
       },
       {{nullptr, "file", 2, file, {}, {F, K}}, {copiedWithoutTimes, "file", 3, file, {}, {F, K}}}},
      {"a link left behind as a save beside, then saves/ copied without times",
       [&] {
         put(file, whole, 0);
         put("older.hvb", beside, -3600000);
         ASSERT_EQ(0, symlink("../older.hvb", side));
       },
       {{nullptr, "file", 2, file, {}, {F, K}},
        {[&] {
           EXPECT_TRUE(std::filesystem::is_symlink("saves/" + K)) << "a link is kept as a link";
           copiedWithoutTimes();
         },
         "file", 3, file, {}, {F, K}}}},
      // A run killed between its home save and the removal left the save beside it came from.
      {"a save beside left by a killed homecoming, then saves/ copied without times",
       [&] {
         put(side, beside, 0);
         put(file, other, 1000);
       },
       {{nullptr, "other", 1, file, {}, {F, K}}, {copiedWithoutTimes, "other", 2, file, {}, {F, K}}}},
      {"a save beside replaced by a file of the same length",
       [&] {
         put(file, whole, 0);
         put(side, beside, 1800000);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K, K1}, sameLengthOtherBytes},
        {nullptr, "beside", 4, file, {}, {F, K, K1}}}},
      // A save beside dated a year ahead comes home; the home save keeps the time it was saved,
      // as nothing it must win over is left, and a tar round trip cutting every time to whole
      // seconds leaves nothing to tie with.
      {"a tar round trip after a save beside dated ahead came home",
       [&] {
         put(file, whole, 0);
         put(side, beside, 365 * Day);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K}, nullptr, 1},
        {[&] {
           for (const auto& entry : std::filesystem::directory_iterator("saves")) {
             const std::string name = entry.path().string();
             SetSavedSeconds(name, SavedTimeOf(name).tv_sec);
           }
           EXPECT_GT(base.tv_sec + 180 * 86400, SavedTimeOf(file).tv_sec) << "not dated past the removed save";
         },
         "beside", 4, file, {}, {F, K}}}},
      // Read-only, the save beside dated ahead is kept, not removed: it leaves the choice all the
      // same, so the round trip's whole seconds have nothing to tie the home save with.
      {"a read-only save beside dated ahead, then a tar round trip",
       [&] {
         put(file, whole, 0);
         put(side, beside, 365 * Day, 0444);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K, K1}, nullptr, 1},
        {[&] {
           for (const auto& entry : std::filesystem::directory_iterator("saves")) {
             const std::string name = entry.path().string();
             SetSavedSeconds(name, SavedTimeOf(name).tv_sec);
           }
         },
         "beside", 4, file, {}, {F, K, K1}}}},
      // A stray save dated in 2200, copied from a machine whose clock ran ahead, is the newest:
      // the run goes on with it, and the player's own ship is kept first.
      {"a stray save dated ahead beside a writable file",
       [&] {
         put(file, whole, 0);
         WriteGz(side, other);
         SetSavedSeconds(side, 7258118400);  // 2200-01-01
       },
       {{nullptr, "other", 1, file, {home()}, {F, K}, nullptr, 1},
        {[&] { EXPECT_GT(7258118400, SavedTimeOf(file).tv_sec) << "not dated past the removed stray"; }, "other", 2,
         file, {}, {F, K}}}},
      // A save beside at the last time its file system can keep comes home and is removed: the
      // home save need not pass it.
      {"a save beside at the last time, beside a writable file",
       [&] {
         put(file, whole, 0);
         putAtTheLastTime(side, beside, 0644);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K}}, {nullptr, "beside", 4, file, {}, {F, K}}}},
      // A read-only file at the last time: the save beside it takes that very time, at which the
      // start takes the save beside.
      {"a read-only file at the last time", [&] { putAtTheLastTime(file, whole, 0444); },
       {{nullptr, "file", 2, side, {readOnlyFirst}, {F, S}}, {nullptr, "file", 3, side, {readOnlyNewer(side)}, {F, S}}}},
      // A read-only save beside at the last time leaves the choice all the same: kept as it is.
      {"a read-only save beside at the last time, beside a writable file",
       [&] {
         put(file, whole, 0);
         putAtTheLastTime(side, beside, 0444);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K, K1}}, {nullptr, "beside", 4, file, {}, {F, K, K1}}}},
      // Another run (or the player) writes the save beside while this run plays: it is not the
      // file the run loaded, so it is kept, not removed; a copy of saves/ without times after it
      // still goes on with the home save.
      {"a save beside that changed after it was loaded, then saves/ copied without times",
       [&] {
         put(file, whole, 0);
         put(side, beside, 1800000);
       },
       {{nullptr, "beside", 3, file, {home()}, {F, K, K1}, [&] { WriteGz(side, other); }},
        {copiedWithoutTimes, "beside", 4, file, {}, {F, K, K1}}}},
      // The home save fails on a full disk: the save beside it came from stays, and the next run
      // goes on with it again, its copy of the file serving again.
      {"a home save that fails",
       [&] {
         put(file, whole, 0);
         put(side, beside, 1800000);
       },
       {{nullptr, "beside", 3, side, {home()}, {F, K, S}, nullptr, 2, true},
        {nullptr, "beside", 3, file, {home()}, {F, K}}}},
      // No copy of the file's own ship can be kept (a full disk as the run starts): no homecoming
      // and nothing removed; the saves go back to the save beside.
      {"no kept copy possible",
       [&] {
         put(file, whole, 0);
         put(side, beside, 1800000);
       },
       {{[] { FileWriteFailsAfterBytes = 0; }, "beside", 3, side,
         {"Loaded saves/Default.new.hvb and saving to it, as saves/Default.hvb could not be copied"}, {F, S},
         [] { FileWriteFailsAfterBytes = -1; }}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    c.prepare();
    for (size_t r = 0; r < c.runs.size(); ++r) {
      const Run& run = c.runs[r];
      SCOPED_TRACE("start " + std::to_string(r + 1));
      if (run.before) run.before();
      auto before = FolderContents("saves");
      const int z = 7 + static_cast<int>(r);  // each start builds one block of its own
      EXPECT_EQ(1, PlayRun([&] {
                  EXPECT_STREQ(run.shipName, ship_.name);
                  EXPECT_EQ(run.blocks, CountPresent(ship_));
                  Put(7, 7, z);
                  if (run.during) {
                    run.during();
                    before = FolderContents("saves");
                  }
                  if (run.failing) {
                    FileWriteFailsAfterBytes = 0;
                    for (int save = 0; save < run.saves; ++save) EXPECT_EQ(0, SaveShip(ship_));
                    FileWriteFailsAfterBytes = -1;
                  }
                }, run.failing ? 0 : run.saves));
      EXPECT_EQ(run.notices, PlayerNotices);
      // The run's ship, with what it built, is where its saves went; after failed saves the
      // ship it went on with is where it was.
      LoadInto(run.target);
      EXPECT_STREQ(run.shipName, loaded_.name);
      EXPECT_EQ(run.blocks + (run.failing ? 0 : 1), CountPresent(loaded_));
      if (!run.failing) BlockAt(loaded_, 7, 7, z);
      ExpectFilesLeft(before, FolderContents("saves"), run.failing ? "" : std::string(run.target).substr(6), run.left);
    }
  }
  std::filesystem::remove("older.hvb");
  std::filesystem::remove("aside.hvb");
}

// A ship file not read whole is told on screen as well as in errors.txt: the next save writes
// what was loaded over it, and the next start empties errors.txt, so the line on screen is
// where the player learns that the original is in the copy, and by its real name.
TEST_F(BinaryShipFileTest, AShipFileNotReadWholeIsToldWithItsBlocksAndItsCopy) {
  Bytes whole = Header("told");
  PutRecord(&whole, 0, 0, 0, {Entry(1), Entry(2), Entry(3)});
  PutRecord(&whole, 0, 0, 1, {Entry(1), Entry(2)});
  Bytes packed;
  ASSERT_EQ(1, GzipBytes(whole.data(), whole.size(), &packed));
  Bytes skipped = Header("told");
  PutRecord(&skipped, 0, 0, 0, {Entry(1), Entry(2, CubeComponent, FixtureMaterialCount + 2)});
  Bytes packedSkipped;
  ASSERT_EQ(1, GzipBytes(skipped.data(), skipped.size(), &packedSkipped));
  Bytes badCheck = packed;
  badCheck[badCheck.size() - 8] ^= 0x01;  // the stored checksum of the data
  Bytes cut(packed.begin(), packed.end() - 12);
  const std::string kept = "; the original is kept as saves/Default.hvb.damaged";
  struct Case {
    const char* what;
    Bytes file;
    bool copyBefore;          // an earlier copy of other bytes holds saves/Default.hvb.damaged
    int loaded;               // blocks the load gives
    const char* notice;       // the player's line, up to "; the original"
    const char* logLine;      // the load's damage line in errors.txt
  } cases[] = {
      {"blocks the catalogue lacks", packedSkipped, false, 1,
       "saves/Default.hvb could not be read whole: 1 block loaded",
       "WARN: Ship file saves/Default.hvb: skipped 1 blocks with a bad block number"},
      {"a wrong checksum", badCheck, false, 5,
       "saves/Default.hvb could not be read whole: 5 blocks loaded, which may include wrong ones",
       "WARN: Ship file saves/Default.hvb is damaged (its compressed data or checksum is wrong): loaded 5 blocks, "
       "which may include wrong ones\n"},
      {"a cut file, with an earlier copy of other bytes", cut, true, -1, nullptr,
       "WARN: Ship file saves/Default.hvb is cut or damaged: loaded the "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    WriteFile("saves/Default.hvb", std::string(c.file.begin(), c.file.end()));
    if (c.copyBefore) WriteFile("saves/Default.hvb.damaged", "other bytes");
    InitErrorLog();
    EXPECT_EQ(1, PlayRun([] {}));
    const int count = CountPresent(ship_);
    if (c.loaded >= 0) {
      EXPECT_EQ(c.loaded, count);
    }
    const std::string notice =
        c.notice ? std::string(c.notice) + kept
                 : "saves/Default.hvb could not be read whole: " + std::to_string(count) +
                       (count == 1 ? " block" : " blocks") + " loaded" + kept + ".1";
    EXPECT_EQ(std::vector<std::string>{notice}, PlayerNotices);
    EXPECT_NE(std::string::npos, Log().find(c.logLine)) << Log();
    EXPECT_EQ(std::string(c.file.begin(), c.file.end()), ReadFile(c.copyBefore ? "saves/Default.hvb.damaged.1"
                                                                                : "saves/Default.hvb.damaged"));
    // A stream found wrong cannot show where the damage began.
    if (c.file == badCheck) {
      EXPECT_EQ(std::string::npos, Log().find("before the damage")) << Log();
    }
  }
  // A file of which nothing was read is told the same way, with no blocks.
  std::filesystem::remove_all("saves");
  MakeDirectory("saves");
  WriteFile("saves/Default.hvb", std::string("\x01\xC8garbage", 9));
  EXPECT_EQ(0, PlayRun([] {}));
  EXPECT_EQ(std::vector<std::string>{"saves/Default.hvb could not be read whole: 0 blocks loaded" + kept},
            PlayerNotices);
}

// Saves used to set every file they wrote to 0664, whatever the player's umask or the mode of
// the file they replaced. Now a file that replaces another keeps its mode and a new one gets
// 0666 less the umask, for each kind of file the game writes.
TEST_F(BinaryShipFileTest, SavesKeepThePlayersPermissions) {
  std::filesystem::create_directories("config/text");
  Bytes download = Header("downloaded");
  PutRecord(&download, 0, 0, 0, {Entry(1)});
  struct Writer {
    const char* what;
    const char* path;
    std::function<int()> write;
    bool keptWhenReadOnly;
  } writers[] = {
      {"the ship file", "saves/Default.hvb", [this] { return SaveShip(ship_); }, true},
      {"the options file", "config/text/options", [] { return SaveOptionsFile(); }, false},
      {"a downloaded ship file", "saves/Rock.hvb",
       [&] { return WriteFileWhole("saves/Rock.hvb", download.data(), download.size()); }, false},
  };
  auto modeOf = [](const char* path) {
    struct stat info;
    EXPECT_EQ(0, stat(path, &info)) << path;
    return info.st_mode & 07777;
  };
  const mode_t umaskBefore = umask(077);
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    remove(w.path);
    umask(077);
    ASSERT_EQ(1, w.write());
    EXPECT_EQ(0600u, modeOf(w.path));
    umask(022);
    ASSERT_EQ(1, w.write());
    EXPECT_EQ(0600u, modeOf(w.path));  // a replacing file keeps the mode, not the umask's
    remove(w.path);
    ASSERT_EQ(1, w.write());
    EXPECT_EQ(0644u, modeOf(w.path));
    // A mode the player gave is kept, but never a set-id or sticky bit: a save must not make
    // a ship file a program that runs as its owner.
    struct Mode {
      mode_t given, kept;
    } modes[] = {{0600u, 0600u}, {0640u, 0640u}, {0444u, 0444u}, {0666u, 0666u}, {04644u, 0644u}, {02664u, 0664u}};
    for (const Mode& mode : modes) {
      ASSERT_EQ(0, chmod(w.path, mode.given));
      if (w.keptWhenReadOnly && !(mode.given & S_IWUSR)) {
        // A ship file its owner may not write is not written over: the saves go beside it.
        const std::string bytes = ReadFile(w.path);
        ASSERT_EQ(1, w.write());
        EXPECT_EQ(bytes, ReadFile(w.path));
        EXPECT_EQ(mode.given, modeOf(w.path));
        EXPECT_TRUE(FileExists("saves/Default.new.hvb"));
        ForgetShipFileRuns();
        remove("saves/Default.new.hvb");
        continue;
      }
      for (int save = 0; save < 3; ++save) {  // the Esc save, the autosave, the save at quit
        ASSERT_EQ(1, w.write());
        EXPECT_EQ(mode.kept, modeOf(w.path)) << std::oct << mode.given;
      }
    }
  }
  // A kept copy of a file not read whole is as private as the file.
  umask(022);
  Bytes partly = Header("partly");
  PutRecord(&partly, 0, 0, 0, {Entry(1), Entry(2, CubeComponent, FixtureMaterialCount + 2)});
  WriteGz("saves/Default.hvb", partly);
  ASSERT_EQ(0, chmod("saves/Default.hvb", 0600));
  EXPECT_EQ(1, PlayRun([] {}));
  EXPECT_EQ(0600u, modeOf("saves/Default.hvb.damaged"));
  EXPECT_EQ(0600u, modeOf("saves/Default.hvb"));
  // A save beside a ship file takes its mode, with the owner's read and write: a private ship
  // read in part and not copyable used to go to a new file readable by all under umask 022.
  struct Beside {
    mode_t file, beside;
  } besides[] = {{0600u, 0600u}, {0640u, 0640u}, {0660u, 0660u}, {0444u, 0644u}, {0400u, 0600u}};
  for (const Beside& b : besides) {
    SCOPED_TRACE(std::to_string(b.file));
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    WriteGz("saves/Default.hvb", partly);
    WriteFile("saves/Default.hvb.damaged", "other bytes");
    for (int n = 1; n <= MaxKeptShipFileCopies; ++n) WriteFile("saves/Default.hvb.damaged." + std::to_string(n), "x");
    ASSERT_EQ(0, chmod("saves/Default.hvb", b.file));
    EXPECT_EQ(1, PlayRun([] {}));
    EXPECT_EQ(b.beside, modeOf("saves/Default.new.hvb"));
    EXPECT_EQ(b.file, modeOf("saves/Default.hvb"));
  }
  umask(umaskBefore);
}

// A save renamed a new file over the old one, so whoever saved became its owner: run as root, a
// ship file of nobody:nogroup became root's. Now a replaced file keeps its owner and group where
// the saving account may give them; where it may not, a file the account may write is still
// replaced (the ship file and the options file alike) and becomes the saving account's, in the
// file's group where that account is in it, else in the group a new file gets there. A ship file
// the account may not write is left as it is and the run saves beside it. A save beside a ship
// file takes its group where the account may give it.
TEST_F(BinaryShipFileTest, SavesKeepTheOwnerAndGroupWhereTheAccountMayGiveThem) {
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  const passwd* nobodyAccount = getpwnam("nobody");
  const group* users = getgrnam("users");
  ASSERT_NE(nullptr, nobodyAccount);
  ASSERT_NE(nullptr, users) << "the group users, for an account with a second group";
  const uid_t nobody = nobodyAccount->pw_uid;
  const gid_t nogroup = nobodyAccount->pw_gid, usersGroup = users->gr_gid;
  std::filesystem::create_directories("config/text");
  Bytes ship = Header("owned");
  PutRecord(&ship, 0, 0, 0, {Entry(1)});
  struct Case {
    const char* what;
    bool asNobody;  // else as root; nobody is also in the group users
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool shipAside;                   // the ship file stays as it is and the saves go beside it
    uid_t savedOwner;                 // what a replaced file (options, and the ship file) has
    gid_t savedGroup;
  } cases[] = {
      {"root saves nobody's file", false, nobody, nogroup, 0644, false, nobody, nogroup},
      {"root saves a file of nobody in the group users", false, nobody, usersGroup, 0660, false, nobody, usersGroup},
      {"nobody saves its own file in its second group", true, nobody, usersGroup, 0660, false, nobody, usersGroup},
      {"nobody saves its own file in a group it is not in", true, nobody, 0, 0644, false, nobody, nogroup},
      {"nobody saves root's file it may write, in its group users", true, 0, usersGroup, 0660, false, nobody,
       usersGroup},
      {"nobody saves root's file it may only read", true, 0, usersGroup, 0644, true, nobody, usersGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    MakeDirectory("saves");
    WriteGz("saves/Default.hvb", ship);
    SetSavedTime("saves/Default.hvb", -3600);
    ASSERT_EQ(1, SaveOptionsFile());
    for (const char* path : {"saves/Default.hvb", "config/text/options"}) {
      ASSERT_EQ(0, chown(path, c.owner, c.group));
      ASSERT_EQ(0, chmod(path, c.mode));
    }
    ASSERT_EQ(0, chown("config/text", c.asNobody ? nobody : 0, 0));
    const std::string before = ReadFile("saves/Default.hvb");
    InitErrorLog();
    auto run = [&](FILE* out) { ReportOneRun(out, 7, true); };
    const std::vector<std::string> words = c.asNobody ? RunAsNobody(run, {usersGroup}) : RunAsAccount(0, 0, {}, run);
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ("1", words[0]);
    EXPECT_EQ("1", words[1]);
    EXPECT_EQ("3", words[2]);
    const std::vector<std::string> notices(words.begin() + 4, words.end());
    struct stat info;
    ASSERT_EQ(0, stat("config/text/options", &info));
    EXPECT_EQ(c.savedOwner, info.st_uid);
    EXPECT_EQ(c.savedGroup, info.st_gid);
    EXPECT_EQ(c.mode, info.st_mode & 07777);
    ASSERT_EQ(0, stat("saves/Default.hvb", &info));
    EXPECT_EQ(c.shipAside ? c.owner : c.savedOwner, info.st_uid);
    EXPECT_EQ(c.shipAside ? c.group : c.savedGroup, info.st_gid);
    EXPECT_EQ(c.mode, info.st_mode & 07777);
    if (c.shipAside) {
      EXPECT_EQ(std::vector<std::string>{"Loaded saves/Default.hvb and saving to saves/Default.new.hvb, as this "
                                         "account may not write it"},
                notices);
      EXPECT_EQ(before, ReadFile("saves/Default.hvb"));
      LoadInto("saves/Default.new.hvb");
      ASSERT_EQ(0, stat("saves/Default.new.hvb", &info));
      EXPECT_EQ(nobody, info.st_uid);  // made by the account that saved
      // The ship file's group where that account is in it, else its own; the ship file's mode.
      EXPECT_EQ(c.group == usersGroup ? usersGroup : nogroup, info.st_gid);
      EXPECT_EQ(c.mode, info.st_mode & 07777);
    } else {
      EXPECT_EQ(std::vector<std::string>{}, notices);
      EXPECT_FALSE(FileExists("saves/Default.new.hvb"));
      LoadInto("saves/Default.hvb");
    }
    EXPECT_EQ(2, CountPresent(loaded_));
    BlockAt(loaded_, 7, 7, 7);
    ASSERT_EQ(0, chown("config/text", 0, 0));
  }
  // As root a save beside a ship file takes the ship file's group.
  std::filesystem::remove_all("saves");
  MakeDirectory("saves");
  WriteGz("saves/Default.hvb", ship);
  ASSERT_EQ(0, chown("saves/Default.hvb", nobody, nogroup));
  ASSERT_EQ(0, chmod("saves/Default.hvb", 0440));
  EXPECT_EQ(1, PlayRun([] {}));
  struct stat info;
  ASSERT_EQ(0, stat("saves/Default.new.hvb", &info));
  EXPECT_EQ(0u, info.st_uid);
  EXPECT_EQ(nogroup, info.st_gid);
  EXPECT_EQ(0640u, info.st_mode & 07777);
}

// Two accounts share a folder: saves/ is set-group-id and both are in its group, and
// saves/Default.hvb is one account's, mode 0664 in that group. The other account's runs never
// wrote it, as they could not give it back its owner, and went on in saves/Default.new.hvb while
// the first account's runs loaded saves/Default.hvb: two ships grew apart. Now each account
// writes the file it may write, so every run goes on with the last run's ship; the replaced file
// is the saving account's, in the shared group, until the other saves it (root keeps the
// owner). A file an account may not write is left as it is, and the ship comes home from the
// save beside it as soon as a run may write it again. The accounts are two uid numbers no
// account has, and a third number for their shared group.
TEST_F(BinaryShipFileTest, TwoAccountsSharingAFolderGoOnWithOneShip) {
  if (geteuid() != 0) GTEST_SKIP() << "playing as two accounts needs root, to become each of them";
  const std::vector<unsigned> free = NumbersNoAccountHas(61000, 3);
  ASSERT_EQ(3u, free.size()) << "three numbers no account or group has";
  const uid_t first = free[0], second = free[1];
  const gid_t shared = free[2];
  Bytes ship = Header("shared");
  PutRecord(&ship, 0, 0, 0, {Entry(1)});
  WriteGz("saves/Default.hvb", ship);
  SetSavedTime("saves/Default.hvb", -3600);
  struct stat folder;
  ASSERT_EQ(0, stat(".", &folder));
  for (const char* path : {".", "saves", "errors.txt", "saves/Default.hvb"}) ASSERT_EQ(0, chown(path, first, shared));
  ASSERT_EQ(0, chmod(".", 02775));
  ASSERT_EQ(0, chmod("saves", 02775));
  ASSERT_EQ(0, chmod("errors.txt", 0664));
  ASSERT_EQ(0, chmod("saves/Default.hvb", 0664));
  const std::string asideFirst = "Loaded saves/Default.hvb and saving to saves/Default.new.hvb, as this account may not "
                                 "write it";
  struct Run {
    const char* who;
    uid_t account;  // 0: root
    std::function<void()> before;
    const char* target;       // where its saves go
    uid_t owner;              // of the target after the run
    mode_t mode;              // of the target after the run
    std::string notice;       // the player's line; empty: none
    std::set<std::string> left;  // the files in saves/ after the run
  } runs[] = {
      {"the second account writes the first's file", second, nullptr, "saves/Default.hvb", second, 0664, "",
       {"Default.hvb"}},
      {"the first account writes it back", first, nullptr, "saves/Default.hvb", first, 0664, "", {"Default.hvb"}},
      {"the second account again", second, nullptr, "saves/Default.hvb", second, 0664, "", {"Default.hvb"}},
      {"root keeps the owner", 0, nullptr, "saves/Default.hvb", second, 0664, "", {"Default.hvb"}},
      // A file of the other account it may only read: left as it is, the save beside it.
      {"the first account may not write the second's file", first,
       [] { ASSERT_EQ(0, chmod("saves/Default.hvb", 0644)); }, "saves/Default.new.hvb", first, 0644, asideFirst,
       {"Default.hvb", "Default.new.hvb"}},
      // Its owner keeps the file's own ship and removes the first account's save beside it.
      {"its owner brings the ship home", second, nullptr, "saves/Default.hvb", second, 0644,
       "Loaded saves/Default.new.hvb, the newest save, and saving to saves/Default.hvb; its older ship is kept as "
       "saves/Default.hvb.kept",
       {"Default.hvb", "Default.hvb.kept"}},
      {"the first account again saves beside it", first, nullptr, "saves/Default.new.hvb", first, 0644, asideFirst,
       {"Default.hvb", "Default.hvb.kept", "Default.new.hvb"}},
  };
  for (size_t r = 0; r < sizeof runs / sizeof runs[0]; ++r) {
    const Run& run = runs[r];
    SCOPED_TRACE(run.who);
    if (run.before) run.before();
    const auto before = FolderContents("saves");
    const int z = 7 + static_cast<int>(r);
    const std::vector<std::string> words = RunAsAccount(run.account, run.account, run.account ? std::vector<gid_t>{shared} : std::vector<gid_t>{},
                                                        [&](FILE* out) { ReportOneRun(out, z, false); });
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ("1", words[0]);
    EXPECT_EQ(std::to_string(1 + r), words[1]);  // the ship of every run before it
    EXPECT_EQ("2", words[2]);
    EXPECT_EQ(run.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{run.notice},
              std::vector<std::string>(words.begin() + 4, words.end()));
    LoadInto(run.target);
    EXPECT_EQ(static_cast<int>(r) + 2, CountPresent(loaded_));
    for (int earlier = 7; earlier <= z; ++earlier) BlockAt(loaded_, 7, 7, earlier);
    struct stat info;
    ASSERT_EQ(0, stat(run.target, &info));
    EXPECT_EQ(run.owner, info.st_uid);
    EXPECT_EQ(shared, info.st_gid);
    EXPECT_EQ(run.mode, info.st_mode & 07777);
    ExpectFilesLeft(before, FolderContents("saves"), std::string(run.target).substr(6), run.left);
  }
  ASSERT_EQ(0, chown(".", folder.st_uid, folder.st_gid));
  ASSERT_EQ(0, chmod(".", folder.st_mode & 07777));
}

// Whether a run's lines are the ones expected, where an expected line that ends in "..." stands
// for every line that begins with what comes before it.
bool LinesMatch(const std::vector<std::string>& expected, const std::vector<std::string>& lines) {
  if (expected.size() != lines.size()) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& want = expected[i];
    const bool prefix = want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0;
    if (prefix ? lines[i].compare(0, want.size() - 3, want, 0, want.size() - 3) != 0 : lines[i] != want) return false;
  }
  return true;
}

// A ship file counts as one the game may write over only where a save can replace it: the save
// makes its temporary file in the folder that holds the file (for a link, the folder of the file
// it leads to) and renames it over the file. These used to be taken for writable and every save
// failed, so each run's building was lost. Now such a run saves beside the file, or says at its
// start that it cannot save; each save decides again where it goes, so a folder mended while the
// run plays takes its saves, and a quit whose save was refused ends as a failure. After each
// save the choice holds the file and at most the save beside it that the save wrote: a save
// beside of another account that a sticky folder keeps from this one stays, and is told; the
// next run of its own account moves it away. Two accounts taking turns in such a folder lose no
// building and fill it no further than the newest kept copies. The accounts are uid numbers no
// account has.
TEST_F(BinaryShipFileTest, AShipFileASaveCannotReplaceIsToldAtTheStartAndSavedBeside) {
  if (geteuid() != 0) GTEST_SKIP() << "playing as other accounts needs root, to become each of them";
  const std::vector<unsigned> free = NumbersNoAccountHas(62000, 3);
  ASSERT_EQ(3u, free.size()) << "three numbers no account or group has";
  const uid_t first = free[0], second = free[1];
  const gid_t shared = free[2];
  Bytes ship = Header("shared");
  PutRecord(&ship, 0, 0, 0, {Entry(1)});
  Bytes beside = Header("beside");
  PutRecord(&beside, 0, 0, 1, {Entry(2), Entry(3)});
  struct stat folder;
  ASSERT_EQ(0, stat(".", &folder));
  ASSERT_EQ(0, chown(".", 0, shared));
  ASSERT_EQ(0, chmod(".", 02775));
  ASSERT_EQ(0, chown("errors.txt", 0, shared));
  ASSERT_EQ(0, chmod("errors.txt", 0664));
  auto own = [](const char* path, uid_t owner, gid_t group, mode_t mode) {
    ASSERT_EQ(0, lchown(path, owner, group)) << path;
    ASSERT_EQ(0, chmod(path, mode)) << path;
  };
  const std::string F = "Default.hvb", S = "Default.new.hvb", S1 = "Default.new.1.hvb", K = "Default.hvb.kept",
                    K1 = "Default.hvb.kept.1";
  const std::string sticky = ", as it is another account's file in a sticky folder";
  auto home = [](const std::string& kept) {
    return "Loaded saves/Default.new.hvb, the newest save, and saving to saves/Default.hvb; its older ship is kept as " +
           kept;
  };
  auto stays = [](const std::string& save) {
    return save + " stays, as this account may not move it; a start still counts it by its time";
  };
  const std::string savedAgain = "The ship can be saved again: saving to saves/Default.hvb";
  struct Run {
    uid_t account;
    int loaded, blocks, saved;  // what the load returned, the blocks it loaded, the saves made
    std::string quit;           // the quit save's line for the player, "saved" when it was made
    std::vector<std::string> notices;  // the player's lines (see LinesMatch)
    const char* target;                // where its saves went; null: nowhere
    std::set<std::string> left;        // the files in saves/ after the run
    std::function<void()> before = nullptr;  // what the player does before this start; null: nothing
    std::function<void()> during = nullptr;  // what the player does while the run plays; null: nothing
    size_t atMost = 0;                 // not 0: at most this many files are left, whichever they are
  };
  // Turns of the two accounts in a shared sticky folder, the second account first: it saves
  // beside the first's file, the first brings the ship home past that save, which stays, and
  // the second moves its own earlier save away at its next turn, saving to the other name.
  auto turns = [&](int count) {
    std::vector<Run> runs;
    for (int t = 0; t < count; ++t) {
      const std::string save = t % 4 == 2 ? "saves/" + S1 : "saves/" + S;
      if (t % 2 == 0) {
        runs.push_back({second, 1, t + 1, 2, "saved", {"Loaded saves/Default.hvb and saving to " + save + sticky},
                        t % 4 == 2 ? "saves/Default.new.1.hvb" : "saves/Default.new.hvb", {}, nullptr, nullptr,
                        KeptShipCopiesLeft + 4});
      } else {
        const std::string stayed = t % 4 == 3 ? "saves/" + S1 : "saves/" + S;
        const std::string loaded = "Loaded " + stayed + ", the newest save, and saving to saves/Default.hvb; its older "
                                   "ship is kept as saves/Default.hvb.kept...";
        runs.push_back({first, 1, t + 1, 2, "saved", {loaded, stays(stayed)}, "saves/Default.hvb", {}, nullptr,
                        nullptr, KeptShipCopiesLeft + 4});
      }
    }
    return runs;
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<Run> runs;
  } cases[] = {
      // A shared folder, sticky and set-group-id: the folder refuses a rename over another
      // account's file, however open its mode. That account's own save beside it stays too,
      // dated past by the home save, until its own account's next run moves it to a kept copy.
      {"a sticky shared folder and another account's 0664 file",
       [&] {
         WriteGz("saves/Default.hvb", ship);
         SetSavedTime("saves/Default.hvb", -3600);
         own("saves", 0, shared, 03775);
         own("saves/Default.hvb", first, shared, 0664);
       },
       {{second, 1, 1, 2, "saved", {"Loaded saves/Default.hvb and saving to saves/Default.new.hvb" + sticky},
         "saves/Default.new.hvb", {F, S}},
        {first, 1, 2, 2, "saved", {home("saves/Default.hvb.kept"), stays("saves/Default.new.hvb")},
         "saves/Default.hvb", {F, K, S}},
        {second, 1, 3, 2, "saved", {"Loaded saves/Default.hvb and saving to saves/Default.new.1.hvb" + sticky},
         "saves/Default.new.1.hvb", {F, K, K1, S1}}}},
      {"twenty turns of two accounts in a sticky shared folder",
       [&] {
         WriteGz("saves/Default.hvb", ship);
         SetSavedTime("saves/Default.hvb", -3600);
         own("saves", 0, shared, 03775);
         own("saves/Default.hvb", first, shared, 0664);
       },
       turns(20)},
      // A link to a 0664 file of the player's group, in another account's 0755 folder: no file
      // can be made beside the linked file.
      {"a link into a folder this account may not write",
       [&] {
         MakeDirectory("elsewhere");
         WriteGz("elsewhere/Default.hvb", ship);
         own("elsewhere/Default.hvb", second, shared, 0664);
         own("elsewhere", second, second, 0755);
         ASSERT_EQ(0, symlink("../elsewhere/Default.hvb", "saves/Default.hvb"));
         own("saves", first, first, 0755);
       },
       {{first, 1, 1, 2, "saved",
         {"Loaded saves/Default.hvb and saving to saves/Default.new.hvb, as this account may not write the folder "
          "that holds it"},
         "saves/Default.new.hvb", {F, S}},
        {first, 1, 2, 2, "saved",
         {"Loaded saves/Default.new.hvb and saving to it, as saves/Default.hvb is in a folder this account may not "
          "write"},
         "saves/Default.new.hvb", {F, S}}}},
      // Nothing can be saved: the start says so, each save is refused with the reason, and the
      // quit ends as a failure.
      {"saves/ not writable, with a ship file",
       [&] {
         WriteGz("saves/Default.hvb", ship);
         own("saves/Default.hvb", 0, 0, 0644);
         own("saves", 0, 0, 0755);
       },
       {{first, 1, 1, 0, "Could not save saves/Default.hvb: this account may not write saves/",
         {"Loaded saves/Default.hvb, which may not be written by this account; this run cannot save the ship, as "
          "this account may not write saves/"},
         nullptr, {F}}}},
      {"saves/ not writable, with no ship file", [&] { own("saves", 0, 0, 0755); },
       {{first, 0, 0, 0, "Could not save saves/Default.hvb: this account may not write saves/",
         {"saves/Default.hvb is not there and this run cannot save the ship, as this account may not write saves/"},
         nullptr, {}}}},
      {"saves/ writable but not searchable", [&] { own("saves", first, first, 0600); },
       {{first, 0, 0, 0, "Could not save saves/Default.hvb: this account may not search saves/",
         {"saves/Default.hvb could not be read; this run cannot save the ship, as this account may not search "
          "saves/"},
         nullptr, {}, nullptr, nullptr}}},
      // The player mends saves/ while the run plays: the next save is made, and said so.
      {"saves/ made writable during the run",
       [&] {
         WriteGz("saves/Default.hvb", ship);
         own("saves/Default.hvb", first, first, 0644);
         own("saves", first, first, 0555);
       },
       {{first, 1, 1, 2, "saved",
         {"Loaded saves/Default.hvb; this run cannot save the ship, as this account may not write saves/",
          savedAgain},
         "saves/Default.hvb", {F}, nullptr, [] { ASSERT_EQ(0, chmod("saves", 0755)); }}}},
      {"a file in place of saves/, replaced by the folder during the run",
       [&] {
         std::filesystem::remove_all("saves");
         WriteFile("saves", "the player's notes");
       },
       {{0, 0, 0, 2, "saved",
         {"saves/Default.hvb is not there and this run cannot save the ship, as saves is not a folder", savedAgain},
         "saves/Default.hvb", {F}, nullptr, [] {
           std::filesystem::rename("saves", "notes.txt");
           MakeDirectory("saves");
         }}}},
      // The folder cannot be opened to flush it to disk: the home save is made and dated past the
      // save beside, which stays until a later save can be sure of the folder.
      {"a folder flush that cannot open the folder",
       [&] {
         WriteGz("saves/Default.hvb", ship);
         SetSavedTime("saves/Default.hvb", -3600);
         WriteGz("saves/Default.new.hvb", beside);
         SetSavedTime("saves/Default.new.hvb", -1800);
         own("saves/Default.hvb", first, first, 0644);
         own("saves/Default.new.hvb", first, first, 0644);
         own("saves", first, first, 0300);
       },
       {{first, 1, 2, 2, "saved", {home("saves/Default.hvb.kept")}, "saves/Default.hvb", {F, K, S}},
        {first, 1, 3, 2, "saved", {}, "saves/Default.hvb", {F, K, K1}, [] { ASSERT_EQ(0, chmod("saves", 0755)); }}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::filesystem::is_directory("saves")) {
      ASSERT_EQ(0, chmod("saves", 0755));
    }
    std::filesystem::remove_all("saves");
    std::filesystem::remove_all("elsewhere");
    MakeDirectory("saves");
    c.prepare();
    const std::string linked = FileExists("elsewhere/Default.hvb") ? ReadFile("elsewhere/Default.hvb") : "";
    for (size_t r = 0; r < c.runs.size(); ++r) {
      const Run& run = c.runs[r];
      SCOPED_TRACE("start " + std::to_string(r + 1));
      if (run.before) run.before();
      const auto before = std::filesystem::is_directory("saves") ? FolderContents("saves")
                                                                  : std::map<std::string, std::string>{};
      const int z = 7 + static_cast<int>(r);
      const std::vector<std::string> words = RunAsAccount(
          run.account, run.account, {shared}, [&](FILE* out) { ReportOneRun(out, z, false, run.during); });
      ASSERT_GE(words.size(), 4u);
      EXPECT_EQ(std::to_string(run.loaded), words[0]);
      EXPECT_EQ(std::to_string(run.blocks), words[1]);
      EXPECT_EQ(std::to_string(run.saved), words[2]);
      EXPECT_EQ(run.quit, words[3]);
      const std::vector<std::string> lines(words.begin() + 4, words.end());
      EXPECT_TRUE(LinesMatch(run.notices, lines)) << testing::PrintToString(lines);
      if (run.target) {
        LoadInto(run.target);
        EXPECT_EQ(run.blocks + 1, CountPresent(loaded_));
        BlockAt(loaded_, 7, 7, z);
      }
      const auto after = FolderContents("saves");
      if (run.atMost) {
        EXPECT_GE(run.atMost, after.size()) << testing::PrintToString(after);
      } else {
        ExpectFilesLeft(before, after, run.target ? std::string(run.target).substr(6) : "", run.left);
      }
      if (!linked.empty()) {
        EXPECT_EQ(linked, ReadFile("elsewhere/Default.hvb"));
      }
    }
  }
  ASSERT_EQ(0, chmod("saves", 0755));
  std::filesystem::remove_all("elsewhere");
  std::filesystem::remove("notes.txt");
  ASSERT_EQ(0, chown(".", folder.st_uid, folder.st_gid));
  ASSERT_EQ(0, chmod(".", folder.st_mode & 07777));
}

// A ship file the player made read-only used to be replaced at every save (keeping its mode
// 0444). Now it is not written over, by root either: the run goes on with the newest of it and
// the saves beside it, saves beside it, and says so once; so the next run goes on with this
// run's building. A file made read-only while the run plays is left from its next save on.
TEST_F(BinaryShipFileTest, AReadOnlyShipFileIsNotWrittenOverAndTheRunsGoOnBesideIt) {
  Bytes whole = Header("file");
  PutRecord(&whole, 0, 0, 0, {Entry(1), Entry(2)});
  WriteGz("saves/Default.hvb", whole);
  SetSavedTime("saves/Default.hvb", -3600);
  ASSERT_EQ(0, chmod("saves/Default.hvb", 0444));
  const auto before = FolderContents("saves");
  const std::string later = "Loaded saves/Default.new.hvb and saving to it, as saves/Default.hvb is read-only";
  const std::string notices[3] = {
      "Loaded saves/Default.hvb and saving to saves/Default.new.hvb, as it is read-only", later, later};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(1, PlayRun([&] {
                EXPECT_EQ(2 + run, CountPresent(ship_));
                for (int earlier = 0; earlier < run; ++earlier) BlockAt(ship_, 10 + earlier, 10, 10);
                Put(10 + run, 10, 10);
              }));
    EXPECT_EQ(std::vector<std::string>{notices[run]}, PlayerNotices);
  }
  LoadInto("saves/Default.new.hvb");
  EXPECT_EQ(5, CountPresent(loaded_));
  auto after = FolderContents("saves");
  after.erase("Default.new.hvb");
  EXPECT_EQ(before, after);
  struct stat info;
  ASSERT_EQ(0, stat("saves/Default.hvb", &info));
  EXPECT_EQ(0444u, info.st_mode & 07777);

  // Read in part and read-only: no copy is needed, as the file is not written over.
  std::filesystem::remove_all("saves");
  MakeDirectory("saves");
  Bytes cut = whole;
  PutRecord(&cut, 0, 0, 1, {Entry(5), Entry(6)});
  cut.resize(cut.size() - 4);
  WriteGz("saves/Default.hvb", cut);
  ASSERT_EQ(0, chmod("saves/Default.hvb", 0444));
  const auto cutBefore = FolderContents("saves");
  EXPECT_EQ(1, PlayRun([&] { Put(10, 10, 10); }));
  EXPECT_EQ(std::vector<std::string>{"saves/Default.hvb could not be read whole: 2 blocks loaded; it is left as it is, "
                                     "as it is read-only, and saving to saves/Default.new.hvb"},
            PlayerNotices);
  after = FolderContents("saves");
  after.erase("Default.new.hvb");
  EXPECT_EQ(cutBefore, after);

  // Made read-only while the run plays: its next save and those after it go beside it, told once.
  std::filesystem::remove_all("saves");
  MakeDirectory("saves");
  WriteGz("saves/Default.hvb", whole);
  EXPECT_EQ(1, PlayRun([&] {
              ASSERT_EQ(0, chmod("saves/Default.hvb", 0444));
              Put(10, 10, 10);
            }));
  EXPECT_EQ(std::vector<std::string>{"saves/Default.hvb is left as it is, as it is read-only; saving to "
                                     "saves/Default.new.hvb"},
            PlayerNotices);
  LoadInto("saves/Default.hvb");
  EXPECT_EQ(2, CountPresent(loaded_));
  LoadInto("saves/Default.new.hvb");
  EXPECT_EQ(3, CountPresent(loaded_));
  // The read-only mark is the player's choice, logged as such: no error line in any of these.
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("info: Ship file saves/Default.hvb is read-only: it stays as it is, and this "
                                        "run's saves go to saves/Default.new.hvb beside it\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("info: Ship file saves/Default.hvb is read-only: it stays as it is, and this "
                                        "run's saves go to saves/Default.new.hvb\n"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("*ERR: Ship file")) << log;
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
