#include "shipfiles/ship_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_cursor.h"
#include "core/helpers.h"
#include "core/threads.h"
#include "ship/placement.h"
#include "ship/stats.h"
#include "ship/store_fixture.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Block MakeBlock(uint16_t component, uint16_t material, uint8_t state = Intact, uint8_t facing = FacePlusX,
                uint8_t spin = 0) {
  Block block{};
  SetBlockState(&block, state);
  SetBlockFacing(&block, facing);
  SetBlockSpin(&block, spin);
  block.material = material;
  block.component = component;
  block.temperature = WrittenTemperature;
  return block;
}

Bytes BlockBytesOf(const Block& block) {
  Bytes out(BlockBytes);
  WriteBlockBytes(block, out.data());
  return out;
}

// Every present block of a ship with its indices, and the ship's motion: equal signatures
// mean equal ships as the folder store keeps them.
std::string Signature(const Ship& ship) {
  std::string out = std::to_string(ship.posX) + " " + std::to_string(ship.posY) + " " +
                    std::to_string(ship.posZ) + " " + std::to_string(ship.velX) + "|";
  ForEachPresentBlock(ship, [&out](const Block& block, GraphicBlock*, CellIndices at) {
    Bytes bytes = BlockBytesOf(block);
    out += std::to_string(at.mega) + "." + std::to_string(at.super) + "." + std::to_string(at.chunk) +
           "." + std::to_string(at.block) + ":" + std::string(bytes.begin(), bytes.end());
  });
  return out;
}

// A block as a running game marks it while it is registered for temperature updates.
Block Marked(Block block) {
  block.flags |= TempUnStable;
  return block;
}

Bytes FileBytes(const std::string& path) {
  std::string text = ReadFile(path);
  return Bytes(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// One hand-made record of a super-chunk file.
void PutRecord(Bytes* out, uint16_t chunkIndex, const std::vector<std::pair<int, Block>>& blocks) {
  size_t start = out->size();
  out->resize(start + SuperChunkRecordBytes, 0);
  StoreU16(out->data() + start, chunkIndex);
  for (const auto& [number, block] : blocks) WriteBlockBytes(block, out->data() + start + 2 + number * BlockBytes);
}

// Entries of saves/ whose names start with '.': what interrupted saves leave.
int HiddenEntries() {
  int count = 0;
  for (auto& entry : fs::directory_iterator("saves")) count += entry.path().filename().string()[0] == '.';
  return count;
}

// A killed writer's last word, in memory shared with the test: the swap step it was ended
// before, 0 when it was ended elsewhere.
struct KillRecord {
  std::atomic<int> step;
};
KillRecord* SharedKillRecord = nullptr;
long KillAtSwapCall = 0;  // in a writer: the call of the swap hook that ends it
long SwapCalls = 0;

void EndWriterInsideSwap(int step) {
  if (++SwapCalls != KillAtSwapCall) return;
  SharedKillRecord->step.store(step);
  raise(SIGKILL);
}

// A saver and a loader that meet at the swap: the saver, about to make the first change of
// its swap, says so and waits (briefly) for a load to start, then lets the load get on for a
// moment; the loader starts each load once a swap is ready.
std::atomic<bool> SwapReady{false};
std::atomic<bool> LoadStarted{false};
std::atomic<long> SwapDelayMicros{0};

// Spins with yields until the flag was set (and takes it) or the time is up.
void TakeWhenSet(std::atomic<bool>& flag, std::chrono::microseconds patience) {
  auto until = std::chrono::steady_clock::now() + patience;
  while (!flag.exchange(false) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

void SwapWhileALoadRuns(int step) {
  if (step != 1 && step != 3) return;
  SwapReady = true;
  TakeWhenSet(LoadStarted, std::chrono::milliseconds(50));
  auto resume = std::chrono::steady_clock::now() + std::chrono::microseconds(SwapDelayMicros.load());
  while (std::chrono::steady_clock::now() < resume) std::this_thread::yield();
}

class ShipDirectoryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    MakeDirectory("saves");
    Rename(ship_, "Dir");
    InitEmptyShip(loaded_, 1);
  }
  void TearDown() override {
    FileWriteFailsAfterBytes = -1;
    ShipDirectorySwapByTwoRenames = false;
    ShipDirectorySwapStepHook = nullptr;
    DestroyShip(loaded_);
    StoreTest::TearDown();
  }

  static void Rename(Ship& ship, const char* fileName) {
    free(ship.fileName);
    ship.fileName = CopyString(fileName);
  }

  // A fresh loaded_ read from saves/<name>/.
  int Reload(const char* name, int mode = DirectoryBlocks) {
    DestroyShip(loaded_);
    InitEmptyShip(loaded_, 1);
    return LoadShipDirectory(loaded_, name, mode, true);
  }

  Chunk& ChunkOf(Ship& ship, int x, int y, int z) {
    CellIndices at = CellIndicesOf(x, y, z);
    return ChunkTable(SuperChunkTable(MegaChunkTable(ship)[at.mega])[at.super])[at.chunk];
  }

  static std::string SuperFileOf(const char* name, int x, int y, int z) {
    CellIndices at = CellIndicesOf(x, y, z);
    return std::string("saves/") + name + "/" + std::to_string(at.mega) + "/" + std::to_string(at.super) + ".hcf";
  }

  Ship loaded_;
};

TEST_F(ShipDirectoryTest, InfoRecordHasItsThirtyEightBytes) {
  ship_.posX = -2;
  ship_.posY = 0x0102030405060708;
  ship_.posZ = 7;
  ship_.velX = -1;
  ship_.velY = 2;
  ship_.velZ = 0x11223344;
  Bytes bytes;
  BuildShipInfoImage(ship_, &bytes);
  ASSERT_EQ(ShipInfoRecordBytes, bytes.size());
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(0, bytes[1]);
  EXPECT_EQ(0xFE, bytes[2]);                      // -2, little-endian
  EXPECT_EQ(0x08, bytes[10]);                     // y starts at 10
  EXPECT_EQ(0x01, bytes[17]);
  EXPECT_EQ(0xFF, bytes[26]);                     // the velocity starts at 26
  EXPECT_EQ(0x44, bytes[34]);
  EXPECT_EQ(0x11, bytes[37]);
  ApplyShipInfoBytes(loaded_, bytes.data(), bytes.size(), "test");
  EXPECT_EQ(Signature(ship_), Signature(loaded_));
}

// A cut info file gives what it holds whole, the position and then the velocity, and never
// a ship whose axes come from two places.
TEST_F(ShipDirectoryTest, ACutInfoFileGivesWhatItHoldsWhole) {
  ship_.posX = 11;
  ship_.posY = 12;
  ship_.posZ = 13;
  ship_.velX = 21;
  ship_.velY = 22;
  ship_.velZ = 23;
  Bytes whole;
  BuildShipInfoImage(ship_, &whole);
  struct Case {
    size_t length;
    bool position, velocity;  // taken from the file
  };
  const Case cases[] = {{0, false, false}, {2, false, false}, {25, false, false},
                        {26, true, false}, {37, true, false}, {38, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    loaded_.posX = loaded_.posY = loaded_.posZ = -1;
    loaded_.velX = loaded_.velY = loaded_.velZ = -1;
    EXPECT_EQ(c.velocity ? 1 : 0, ApplyShipInfoBytes(loaded_, whole.data(), c.length, "cut"));
    const int64_t position[3] = {loaded_.posX, loaded_.posY, loaded_.posZ};
    const int32_t velocity[3] = {loaded_.velX, loaded_.velY, loaded_.velZ};
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(c.position ? 11 + axis : -1, position[axis]);
      EXPECT_EQ(c.velocity ? 21 + axis : -1, velocity[axis]);
    }
  }
}

TEST_F(ShipDirectoryTest, UpdatesLandAtTheirOffsetAndRepeatsDoNotGrowTheFile) {
  Put(15, 25, 35, CubeComponent, SteelMaterial);  // chunk (1,2,3) of super chunk 0
  Put(45, 25, 35, LampComponent, GlassMaterial);  // chunk (4,2,3): slot 1
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  std::string file = SuperFileOf("Dir", 45, 25, 35);
  ASSERT_EQ(2 * SuperChunkRecordBytes, FileBytes(file).size());
  ASSERT_EQ(1, ChunkOf(ship_, 45, 25, 35).fileSlot);

  Block update = MakeBlock(CubeVariant, GlassMaterial, Damaged, FaceMinusY, 2);
  SaveBlockUpdate(update, 47, 28, 39, ship_);
  Bytes bytes = FileBytes(file);
  ASSERT_EQ(2 * SuperChunkRecordBytes, bytes.size());
  size_t offset = BlockUpdateOffset(1, CellIndicesOf(47, 28, 39).block);
  EXPECT_EQ(1 * 14002 + 2 + (7 + 80 + 900) * 14, offset);
  EXPECT_EQ(BlockBytesOf(update), Bytes(bytes.begin() + offset, bytes.begin() + offset + BlockBytes));

  // The same block again: the same 14 bytes are rewritten, the file keeps its length.
  Block again = MakeBlock(CubeComponent, SteelMaterial);
  SaveBlockUpdate(again, 47, 28, 39, ship_);
  bytes = FileBytes(file);
  ASSERT_EQ(2 * SuperChunkRecordBytes, bytes.size());
  EXPECT_EQ(BlockBytesOf(again), Bytes(bytes.begin() + offset, bytes.begin() + offset + BlockBytes));

  ASSERT_EQ(1, Reload("Dir"));
  Block read{};
  ASSERT_EQ(BlockFound, GetBlockSilent(&read, 47, 28, 39, loaded_));
  EXPECT_EQ(CubeComponent, read.component);
  EXPECT_EQ(3, CountPresent(loaded_));
}

TEST_F(ShipDirectoryTest, FirstUpdateOfAChunkWithoutARecordAppendsOne) {
  Put(15, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  // A chunk that has no block array in memory: a record of zeroed blocks, then the block.
  Block update = MakeBlock(LampComponent, SteelMaterial);
  SaveBlockUpdate(update, 85, 95, 5, ship_);
  std::string file = SuperFileOf("Dir", 85, 95, 5);
  Bytes bytes = FileBytes(file);
  ASSERT_EQ(2 * SuperChunkRecordBytes, bytes.size());
  Chunk& chunk = ChunkOf(ship_, 85, 95, 5);
  EXPECT_EQ(1, chunk.fileSlot);
  EXPECT_EQ(nullptr, BlockTable(chunk));  // the chunk is given no blocks
  ByteCursor cursor = MakeCursor(bytes.data() + SuperChunkRecordBytes, 2);
  EXPECT_EQ(CellIndicesOf(85, 95, 5).chunk, ReadU16(&cursor));
  size_t offset = BlockUpdateOffset(1, CellIndicesOf(85, 95, 5).block);
  for (size_t i = SuperChunkRecordBytes + 2; i < bytes.size(); ++i) {
    if (i >= offset && i < offset + BlockBytes) continue;
    ASSERT_EQ(0, bytes[i]) << i;
  }
  EXPECT_EQ(BlockBytesOf(update), Bytes(bytes.begin() + offset, bytes.begin() + offset + BlockBytes));
  // A chunk placed after the save has no record either: it gets one with its blocks, and the
  // records before it stay as they were.
  Block placed = *Put(55, 65, 75, GlassComponent, GlassMaterial);
  SaveBlockUpdate(update, 56, 65, 75, ship_);
  Bytes grown = FileBytes(file);
  ASSERT_EQ(3 * SuperChunkRecordBytes, grown.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), Bytes(grown.begin(), grown.begin() + bytes.size()));
  size_t placedAt = BlockUpdateOffset(2, CellIndicesOf(55, 65, 75).block);
  EXPECT_EQ(BlockBytesOf(placed), Bytes(grown.begin() + placedAt, grown.begin() + placedAt + BlockBytes));
  // A super chunk without a file yet gets one in the mega folder.
  SaveBlockUpdate(update, 3, 3, 503, ship_);
  EXPECT_EQ(SuperChunkRecordBytes, FileBytes(SuperFileOf("Dir", 3, 3, 503)).size());
}

TEST_F(ShipDirectoryTest, UpdatesOutsideTheRangeOrWithoutAFolderAreDropped) {
  struct Case {
    int x, y, z;
    bool folder;
    const char* line;
  };
  const Case cases[] = {
      {1, 5, 5, true, "*ERR: Massively out of bounds block update sent. Ignoring."},
      {5, 9999, 5, true, "*ERR: Massively out of bounds block update sent. Ignoring."},
      {5, 5, 5, false, "*ERR: Can't find ship directory to save block update to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove_all("saves/Dir");
    if (c.folder) {
      ASSERT_EQ(1, SaveShipDirectory(ship_));
    }
    InitErrorLog();
    SaveBlockUpdate(MakeBlock(CubeComponent, SteelMaterial), c.x, c.y, c.z, ship_);
    EXPECT_NE(std::string::npos, Log().find(c.line)) << Log();
    EXPECT_FALSE(FileExists("saves/Dir/0/0.hcf"));
  }
}

TEST_F(ShipDirectoryTest, ShortOrForeignRecordsRefuseTheUpdateAndStayAsTheyWere) {
  Put(15, 25, 35);
  Put(45, 25, 35);
  Put(75, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  std::string file = SuperFileOf("Dir", 15, 25, 35);
  Bytes whole = FileBytes(file);
  struct Case {
    const char* what;
    size_t cut;       // bytes cut off the end of the file
    int16_t slot;     // the slot the chunk of (45, 25, 35) claims
  };
  const Case cases[] = {
      {"a file shorter than the slot", SuperChunkRecordBytes * 2, 1},
      {"a slot whose record is another chunk's", 0, 2},
      {"a slot past the end", 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged(whole.begin(), whole.end() - static_cast<long>(c.cut));
    WriteBytes(file, damaged);
    ChunkOf(ship_, 45, 25, 35).fileSlot = c.slot;
    InitErrorLog();
    SaveBlockUpdate(MakeBlock(LampComponent, GlassMaterial), 45, 25, 35, ship_);
    EXPECT_EQ(damaged, FileBytes(file));
    std::string log = Log();
    size_t line = log.find("*ERR: Superchunk file");
    EXPECT_NE(std::string::npos, line) << log;
    EXPECT_EQ(std::string::npos, log.find("*ERR:", line + 1)) << log;
  }
}

// An append killed halfway leaves a file that ends inside a record. The next open for an
// update cuts it back to its whole records, so neither in-place writes nor appends are
// refused until the next whole-folder save.
TEST_F(ShipDirectoryTest, ACutTailIsCutBackToWholeRecordsAtTheNextUpdate) {
  Put(15, 25, 35);
  Put(45, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  std::string file = SuperFileOf("Dir", 15, 25, 35);
  const Bytes whole = FileBytes(file);
  ASSERT_EQ(2 * SuperChunkRecordBytes, whole.size());
  Block lamp = MakeBlock(LampComponent, GlassMaterial);
  struct Case {
    const char* what;
    size_t tail;  // bytes of a cut-off third record after the two whole ones
    int x;        // the cell updated: (45, 25, 35) has slot 1, (95, 25, 35) no record yet
  };
  const Case cases[] = {
      {"in-place write after one byte of a record", 1, 45},
      {"in-place write after all but one byte", SuperChunkRecordBytes - 1, 45},
      {"append after the chunk index and some blocks", 2 + 5 * BlockBytes + 3, 95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes cut = whole;
    cut.resize(whole.size() + c.tail, 0x5A);
    WriteBytes(file, cut);
    ChunkOf(ship_, 95, 25, 35).fileSlot = NoFileSlot;
    InitErrorLog();
    SaveBlockUpdate(lamp, c.x, 25, 35, ship_);
    Bytes after = FileBytes(file);
    size_t records = c.x == 95 ? 3 : 2;
    ASSERT_EQ(records * SuperChunkRecordBytes, after.size());
    int16_t slot = ChunkOf(ship_, c.x, 25, 35).fileSlot;
    EXPECT_EQ(c.x == 95 ? 2 : 1, slot);
    const long at = static_cast<long>(BlockUpdateOffset(slot, CellIndicesOf(c.x, 25, 35).block));
    EXPECT_EQ(BlockBytesOf(lamp), Bytes(after.begin() + at, after.begin() + at + BlockBytes));
    // The first record, which no update touched, is as it was.
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + static_cast<long>(SuperChunkRecordBytes)),
              Bytes(after.begin(), after.begin() + static_cast<long>(SuperChunkRecordBytes)));
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("WARN: Superchunk file " + file + " ended inside a record (" +
                                          std::to_string(c.tail) + " bytes of a cut-off append); cut back to its 2 "
                                          "whole records"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("*ERR:")) << log;
    ASSERT_EQ(1, Reload("Dir"));
    Block read{};
    EXPECT_EQ(BlockFound, GetBlockSilent(&read, c.x, 25, 35, loaded_));
    EXPECT_EQ(LampComponent, read.component);
    WriteBytes(file, whole);
  }
}

TEST_F(ShipDirectoryTest, AFailedAppendCutsTheFileBackToItsWholeRecords) {
  Put(15, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  std::string file = SuperFileOf("Dir", 15, 25, 35);
  Bytes before = FileBytes(file);
  FileWriteFailsAfterBytes = 5000;
  SaveBlockUpdate(MakeBlock(LampComponent, GlassMaterial), 45, 25, 35, ship_);
  FileWriteFailsAfterBytes = -1;
  EXPECT_EQ(before, FileBytes(file));
  EXPECT_EQ(NoFileSlot, ChunkOf(ship_, 45, 25, 35).fileSlot);
  // The next try succeeds and takes the next whole slot.
  SaveBlockUpdate(MakeBlock(LampComponent, GlassMaterial), 45, 25, 35, ship_);
  EXPECT_EQ(2 * SuperChunkRecordBytes, FileBytes(file).size());
  EXPECT_EQ(1, ChunkOf(ship_, 45, 25, 35).fileSlot);
}

TEST_F(ShipDirectoryTest, SavingTwiceReplacesTheWholeFolder) {
  Put(15, 25, 35);
  Put(45, 25, 35);
  Put(1500, 1500, 1500);
  ship_.posX = 123456;
  ship_.velZ = -9;
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  ASSERT_TRUE(FileExists(SuperFileOf("Dir", 1500, 1500, 1500)));
  WriteFile("saves/Dir/stray.txt", "left by hand");

  // Second save: one chunk less, a chunk in front of the first one.
  FreeShipChunks(ship_);
  Put(45, 25, 35, LampComponent);
  Put(5, 5, 5, CubeVariant);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  EXPECT_FALSE(FileExists(SuperFileOf("Dir", 1500, 1500, 1500)));
  EXPECT_FALSE(FileExists("saves/Dir/stray.txt"));
  EXPECT_EQ(0, HiddenEntries());
  // Super-chunk files are rewritten from slot 0 in chunk index order.
  EXPECT_EQ(2 * SuperChunkRecordBytes, FileBytes(SuperFileOf("Dir", 5, 5, 5)).size());
  EXPECT_EQ(0, ChunkOf(ship_, 5, 5, 5).fileSlot);
  EXPECT_EQ(1, ChunkOf(ship_, 45, 25, 35).fileSlot);
  ASSERT_EQ(1, Reload("Dir"));
  EXPECT_EQ(Signature(ship_), Signature(loaded_));
  EXPECT_EQ(0, ChunkOf(loaded_, 5, 5, 5).fileSlot);
  EXPECT_EQ(1, ChunkOf(loaded_, 45, 25, 35).fileSlot);
}

// A saved folder used to be set to 0775 whatever the umask or the mode of the folder it
// replaced. Now a new folder and its files take what the umask leaves, and a folder that
// replaces another keeps that one's mode.
TEST_F(ShipDirectoryTest, AFolderSaveKeepsThePlayersPermissions) {
  auto modeOf = [](const std::string& path) {
    struct stat info;
    EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
    return info.st_mode & 07777;
  };
  Put(15, 25, 35);
  const mode_t umaskBefore = umask(077);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  EXPECT_EQ(0700u, modeOf("saves/Dir"));
  EXPECT_EQ(0600u, modeOf("saves/Dir/info.hif"));
  EXPECT_EQ(0600u, modeOf(SuperFileOf("Dir", 15, 25, 35)));
  umask(022);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  EXPECT_EQ(0700u, modeOf("saves/Dir"));
  for (mode_t mode : {0750u, 0755u, 0700u}) {
    ASSERT_EQ(0, chmod("saves/Dir", mode));
    ASSERT_EQ(1, SaveShipDirectory(ship_));
    EXPECT_EQ(mode, modeOf("saves/Dir")) << std::oct << mode;
  }
  RemoveTree("saves/Dir");
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  EXPECT_EQ(0755u, modeOf("saves/Dir"));
  EXPECT_EQ(0644u, modeOf("saves/Dir/info.hif"));
  umask(umaskBefore);
}

TEST_F(ShipDirectoryTest, ModesReadSlotsOnlyOrTheInfoOnly) {
  Put(15, 25, 35);
  Put(45, 25, 35);
  ship_.posY = 77;
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  ASSERT_EQ(1, Reload("Dir", DirectorySlotsOnly));
  EXPECT_EQ(0, CountPresent(loaded_));
  EXPECT_EQ(1, ChunkOf(loaded_, 45, 25, 35).fileSlot);
  EXPECT_EQ(NoFileSlot, ChunkOf(loaded_, 55, 25, 35).fileSlot);
  EXPECT_EQ(77, loaded_.posY);
  EXPECT_STREQ("Dir", loaded_.fileName);
  ASSERT_EQ(1, Reload("Dir", DirectoryInfoOnly));
  EXPECT_EQ(nullptr, SuperChunkTable(MegaChunkTable(loaded_)[0]));
  EXPECT_EQ(77, loaded_.posY);
}

TEST_F(ShipDirectoryTest, BinaryFileToFolderAndBackKeepsEveryBlock) {
  std::mt19937 random(7);
  for (int i = 0; i < 150; ++i) {
    int x = 2 + static_cast<int>(random() % 9990), y = 2 + static_cast<int>(random() % 40),
        z = 2 + static_cast<int>(random() % 300);
    Block* block = Put(x, y, z, static_cast<uint16_t>(1 + random() % 12), static_cast<uint16_t>(1 + random() % 2),
                       Intact, static_cast<uint8_t>(random() % 7));
    SetBlockSpin(block, static_cast<uint8_t>(random() % 4));
  }
  free(ship_.name);
  ship_.name = CopyString("Round trip");
  ASSERT_EQ(1, SaveShip(ship_));  // saves/Dir.hvb
  ConvertBinaryShipToDirectory("Dir");
  ASSERT_TRUE(fs::is_directory("saves/Dir"));
  ASSERT_EQ(0, DeleteBinaryShipFile("Dir"));
  EXPECT_FALSE(FileExists("saves/Dir.hvb"));
  ConvertDirectoryToBinaryShip("Dir");
  ASSERT_EQ(1, LoadBinaryShipFile(loaded_, "saves/Dir.hvb", ShipReadBlocks, true));
  // Only blocks are compared: the binary file does not keep the motion.
  loaded_.posX = ship_.posX;
  loaded_.posY = ship_.posY;
  loaded_.posZ = ship_.posZ;
  EXPECT_EQ(CountPresent(ship_), CountPresent(loaded_));
  EXPECT_EQ(Signature(ship_), Signature(loaded_));
  // A folder keeps no display name: the ship comes back with the default one.
  EXPECT_STREQ("Default", loaded_.name);
}

TEST_F(ShipDirectoryTest, ConvertingAnUnreadableBinaryFileKeepsTheFolder) {
  Put(15, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  ConvertBinaryShipToDirectory("Dir");  // there is no saves/Dir.hvb
  ASSERT_EQ(1, Reload("Dir"));
  EXPECT_EQ(1, CountPresent(loaded_));
}

TEST_F(ShipDirectoryTest, HostileFolderLoadsWhatIsSoundAndDeletesNothingOutsideSaves) {
  // Things a hostile folder must never reach: a folder beside saves/ and a file in the
  // working directory named like a saves/ entry.
  WriteFile("outside/keep.txt", "keep");
  WriteFile("outside/3.hcf", "not to be read");
  WriteFile("Broken.txt", "keep");
  WriteFile("saves/Broken.txt", "a stray file");

  WriteFile("saves/Hostile/info.hif", std::string("\x01\x00\x05", 3));  // cut after the version
  Bytes sound;
  PutRecord(&sound, 3, {{7, MakeBlock(CubeComponent, SteelMaterial)},
                        {8, MakeBlock(CubeComponent, 200)},                        // no such material
                        {9, MakeBlock(900, SteelMaterial, Damaged)},                // no such component
                        {10, Marked(MakeBlock(LampComponent, GlassMaterial))}});
  PutRecord(&sound, 1000, {{1, MakeBlock(CubeComponent, SteelMaterial)}});  // past the table
  PutRecord(&sound, 4, {{0, MakeBlock(CubeComponent, SteelMaterial)}});
  sound.resize(sound.size() + 100, 0xEE);  // a cut record at the end
  WriteBytes("saves/Hostile/0/5.hcf", sound);
  Bytes other;
  PutRecord(&other, 0, {{0, MakeBlock(CubeComponent, SteelMaterial)}});
  for (const char* name : {"abc.hcf", "1000.hcf", "007.hcf", "5.hcf.bak", "6"})
    WriteBytes(std::string("saves/Hostile/0/") + name, other);
  fs::create_directories("saves/Hostile/0/8.hcf");
  WriteBytes("saves/Hostile/0/9.hcf", Bytes(5, 1));  // too short for one record
  fs::create_directories("saves/Hostile/abc");
  WriteBytes("saves/Hostile/abc/1.hcf", other);
  fs::create_directories("saves/Hostile/1000");
  WriteBytes("saves/Hostile/1000/1.hcf", other);
  WriteBytes("saves/Hostile/12", other);
  fs::create_directory_symlink("../../outside", "saves/Hostile/9");
  fs::create_directories("saves/Hostile/12345");  // five characters: no mega folder
  WriteBytes("saves/Hostile/12345/1.hcf", other);

  loaded_.posX = 4242;
  ASSERT_EQ(1, LoadShipDirectory(loaded_, "Hostile", DirectoryBlocks, true));
  EXPECT_EQ(4242, loaded_.posX);  // the cut info file changes nothing
  EXPECT_EQ(3, CountPresent(loaded_));
  Block read{};
  EXPECT_EQ(BlockFound, GetBlockByIndex(&read, 0, 5, 3, 7, loaded_));
  EXPECT_EQ(EmptyBlock, GetBlockByIndex(&read, 0, 5, 3, 8, loaded_));
  EXPECT_EQ(EmptyBlock, GetBlockByIndex(&read, 0, 5, 3, 9, loaded_));
  CellRef cell;
  ASSERT_EQ(BlockFound, FindCellByIndex(loaded_, CellIndices{0, 5, 3, 10}, &cell));
  EXPECT_EQ(0, cell.block->flags & TempUnStable);  // not registered, so not marked
  EXPECT_EQ(BlockFound, GetBlockByIndex(&read, 0, 5, 4, 0, loaded_));
  EXPECT_EQ(2, ChunkTable(SuperChunkTable(MegaChunkTable(loaded_)[0])[5])[4].fileSlot);
  EXPECT_EQ(nullptr, SuperChunkTable(MegaChunkTable(loaded_)[9]));
  EXPECT_EQ(nullptr, SuperChunkTable(MegaChunkTable(loaded_)[12]));
  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("Ship info file saves/Hostile/info.hif is cut")) << log;
  EXPECT_NE(std::string::npos,
            log.find("Superchunk file saves/Hostile/0/5.hcf is damaged: skipped 1 records with a bad chunk "
                     "index or past the limit, emptied 2 blocks that no cell can hold, ends inside a record\n"))
      << log;
  for (const char* entry : {"0/abc.hcf", "0/1000.hcf", "0/007.hcf", "0/6", "0/8.hcf", "abc", "1000", "12", "9"})
    EXPECT_NE(std::string::npos, log.find(std::string("saves/Hostile/") + entry + " is not a")) << entry;

  // Saving over the hostile folder removes it, but only inside saves/.
  ASSERT_EQ(1, SaveShipDirectory(loaded_));
  EXPECT_FALSE(fs::exists("saves/Hostile/9"));
  EXPECT_EQ("keep", ReadFile("outside/keep.txt"));
  EXPECT_TRUE(FileExists("outside/3.hcf"));

  // Loading every ship: the stray entry and bad names are passed over, nothing is removed.
  fs::create_directories("saves/bad name");
  InitShipList(ShipList);
  LoadAllShips(ShipList);
  EXPECT_EQ("keep", ReadFile("Broken.txt"));
  EXPECT_EQ("a stray file", ReadFile("saves/Broken.txt"));
  EXPECT_FALSE(fs::exists("saves/Broken"));
  EXPECT_TRUE(fs::exists("saves/bad name"));
  EXPECT_TRUE(fs::exists("saves/Hostile/0/5.hcf"));
  ASSERT_EQ(1, ShipList.count);
  EXPECT_STREQ("Hostile", ShipList.ships[0].fileName);
  DestroyShip(ShipList.ships[0]);
  free(ShipList.ships);
  ShipList.ships = nullptr;
  ShipList.count = 0;
  FreeShipListAux(ShipList);
}

TEST_F(ShipDirectoryTest, FolderNamesThatCouldEscapeAreRefused) {
  Put(15, 25, 35);
  for (const char* name : {"../escape", "a/b", ".hidden", "", "NULL/../x"}) {
    SCOPED_TRACE(name);
    Rename(ship_, name);
    EXPECT_EQ(0, SaveShipDirectory(ship_));
    EXPECT_EQ(0, LoadShipDirectory(loaded_, name, DirectoryBlocks, true));
    SaveBlockUpdate(MakeBlock(CubeComponent, SteelMaterial), 5, 5, 5, ship_);
  }
  EXPECT_FALSE(fs::exists("escape"));
  EXPECT_EQ(0, HiddenEntries());
  // A file or a link under the folder's name is never replaced.
  WriteFile("saves/Plain.hvb", "a binary ship");
  fs::create_directory_symlink("../outside", "saves/Linked");
  for (const char* name : {"Plain.hvb", "Linked"}) {
    Rename(ship_, name);
    EXPECT_EQ(0, SaveShipDirectory(ship_));
  }
  EXPECT_EQ("a binary ship", ReadFile("saves/Plain.hvb"));
  EXPECT_TRUE(fs::is_symlink("saves/Linked"));
  // "NULL" is never saved.
  Rename(ship_, "NULL");
  EXPECT_EQ(0, SaveShipDirectory(ship_));
  EXPECT_FALSE(fs::exists("saves/NULL"));
}

TEST_F(ShipDirectoryTest, LoadAllShipsConvertsBinaryFilesAndReadsFoldersForSlots) {
  Put(15, 25, 35);
  Rename(ship_, "Folder");
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  Put(45, 25, 35);
  Rename(ship_, "Binary");
  ASSERT_EQ(1, SaveShip(ship_));
  WriteFile("saves/Damaged.hvb", "not a ship file at all");
  InitShipList(ShipList);
  testing::internal::CaptureStdout();
  LoadAllShips(ShipList);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("Loading Ship: Binary.hvb \n")) << printed;
  EXPECT_NE(std::string::npos, printed.find("NumberOfShipsAfterLoading: 2 \n")) << printed;
  ASSERT_EQ(2, ShipList.count);
  EXPECT_STREQ("Binary", ShipList.ships[0].fileName);
  EXPECT_EQ(2, CountPresent(ShipList.ships[0]));  // converted, loaded with its blocks
  EXPECT_STREQ("Folder", ShipList.ships[1].fileName);
  EXPECT_EQ(0, CountPresent(ShipList.ships[1]));  // a folder: slots only
  EXPECT_TRUE(fs::is_directory("saves/Binary"));
  EXPECT_TRUE(FileExists("saves/Binary.hvb"));
  EXPECT_TRUE(FileExists("saves/Damaged.hvb"));
  EXPECT_FALSE(fs::exists("saves/Damaged"));
  // Loading again empties the list first; the converted folder is now read on its own.
  LoadAllShips(ShipList);
  EXPECT_EQ(2, ShipList.count);
  for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
  free(ShipList.ships);
  ShipList.ships = nullptr;
  ShipList.count = 0;
  FreeShipListAux(ShipList);
}

TEST_F(ShipDirectoryTest, AddedShipIsLoadedWholeAndPlaced) {
  Put(15, 25, 35);
  Put(16, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  InitShipList(ShipList);
  AddShipFromDirectory(ShipList, "Dir", 100000000, 0, -5);
  AddShipFromDirectory(ShipList, "Missing", 0, 0, 0);
  ASSERT_EQ(1, ShipList.count);
  Ship& added = ShipList.ships[0];
  ASSERT_NE(nullptr, added.stats);
  EXPECT_EQ(2, CountPresent(added));
  float offsetX = static_cast<float>(added.stats->sizeX) / 2.0f * PositionUnitsPerBlock + 30000.0f + 25000000.0f;
  EXPECT_EQ(static_cast<int64_t>(100000000.0f - offsetX), added.posX);
  DestroyShip(added);
  free(ShipList.ships);
  ShipList.ships = nullptr;
  ShipList.count = 0;
  FreeShipListAux(ShipList);
}

TEST_F(ShipDirectoryTest, AFullDiskLeavesTheOldFolderWhole) {
  Put(15, 25, 35);
  Put(1500, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  std::string old = Signature(ship_);
  Put(1600, 25, 35);
  Put(2500, 25, 35);
  for (long failAfter : {0L, 20L, 10000L}) {
    SCOPED_TRACE(failAfter);
    InitErrorLog();
    FileWriteFailsAfterBytes = failAfter;
    EXPECT_EQ(0, SaveShipDirectory(ship_));
    FileWriteFailsAfterBytes = -1;
    EXPECT_EQ(0, HiddenEntries());
    ASSERT_EQ(1, Reload("Dir"));
    EXPECT_EQ(old, Signature(loaded_));
    // The chunks keep the slots of the folder that is still there.
    EXPECT_EQ(NoFileSlot, ChunkOf(ship_, 2500, 25, 35).fileSlot);
    if (failAfter > 38) {
      EXPECT_NE(std::string::npos, Log().find("Couldn't save SuperChunk")) << Log();
    }
  }
}

TEST_F(ShipDirectoryTest, AnInterruptedTwoRenameSwapIsRestoredByTheLoader) {
  ShipDirectorySwapByTwoRenames = true;
  Put(15, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  Put(45, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  EXPECT_EQ(0, HiddenEntries());
  // A crash between the renames: the old folder is parked, the new one never arrived.
  fs::rename("saves/Dir", "saves/.Dir.saving-old");
  ASSERT_EQ(1, Reload("Dir"));
  EXPECT_EQ(Signature(ship_), Signature(loaded_));
  EXPECT_NE(std::string::npos, Log().find("Ship folder saves/Dir was restored")) << Log();
}

// The store once took a folder of the player's named .<name>.old for its parked folder, and
// .<name>.new-<six letters or digits> for a new folder left by a stopped save, and removed
// it with all it held. Its own folders carry the game's mark now: only those go.
TEST_F(ShipDirectoryTest, OnlyTheStoresOwnFoldersBesideAShipFolderAreRemoved) {
  const char* players[] = {".Dir.old", ".Dir.new-backup", ".Dir.new-abc123", ".Dir.saving-abc12",
                           ".Dir.saving-Old", ".Dir.savings-abc123", ".Other.saving-abc123"};
  for (bool twoRenames : {false, true}) {
    SCOPED_TRACE(twoRenames);
    ShipDirectorySwapByTwoRenames = twoRenames;
    fs::remove_all("saves");
    Put(15, 25, 35);
    ASSERT_EQ(1, SaveShipDirectory(ship_));
    for (const char* name : players) WriteFile(std::string("saves/") + name + "/ship.hvb", "the player's own");
    // What stopped saves of this ship left: a new folder, and a parked folder beside a whole one.
    WriteFile("saves/.Dir.saving-Ab12Cd/info.hif", "half a save");
    WriteFile("saves/.Dir.saving-old/info.hif", "a folder swapped out");
    Put(45, 25, 35);
    ASSERT_EQ(1, SaveShipDirectory(ship_));
    ASSERT_EQ(1, Reload("Dir"));
    EXPECT_EQ(Signature(ship_), Signature(loaded_));
    EXPECT_FALSE(fs::exists("saves/.Dir.saving-Ab12Cd"));
    EXPECT_FALSE(fs::exists("saves/.Dir.saving-old"));
    for (const char* name : players)
      EXPECT_EQ("the player's own", ReadFile(std::string("saves/") + name + "/ship.hvb")) << name;
    EXPECT_EQ(static_cast<int>(std::size(players)), HiddenEntries());
  }
}

// The writer killed at random points, and before every step inside either swap, always
// leaves one of the two ships. The kills inside the swap are made by the writer itself at
// the swap's marked steps, so they land in the window where a swap that is not atomic
// (remove the old folder, then rename the new one in) would leave no whole folder.
TEST_F(ShipDirectoryTest, KilledSavesAlwaysLeaveAFolderThatLoadsWhole) {
  Ship other;
  InitEmptyShip(other, 2);
  Rename(other, "Dir");
  for (int i = 0; i < 16; ++i) {
    Put(15 + 100 * i, 25, 35 + i);
    Put(16 + 100 * i, 25, 35 + i);
  }
  ship_.posX = 1;
  {
    Ship keep = ship_;
    ship_ = other;
    for (int i = 0; i < 12; ++i) Put(5 + 1000 * (i % 9), 500 + i, 5, LampComponent, GlassMaterial);
    other = ship_;
    ship_ = keep;
  }
  other.posX = 2;
  const std::string first = Signature(ship_), second = Signature(other);
  ASSERT_NE(first, second);

  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(1, SaveShipDirectory(other));
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  long pairMicros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count();
  std::mt19937 random(19);
  std::uniform_int_distribution<long> delay(0, std::max(200L, pairMicros * 2));
  void* shared = mmap(nullptr, sizeof(KillRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, shared);
  SharedKillRecord = new (shared) KillRecord{};
  constexpr int RandomRounds = 40, SwapRounds = 16;
  int outcomes[2] = {0, 0};
  int killedInSwap = 0;
  uint32_t stepsHit = 0;
  for (int round = 0; round < RandomRounds + SwapRounds; ++round) {
    const bool inSwap = round >= RandomRounds;
    ShipDirectorySwapByTwoRenames = round % 2 == 1;
    // Ended at the n-th marked step: every step of both swaps, after saves of either ship.
    const long swapCall = inSwap ? 1 + (round - RandomRounds) / 2 % 8 : 0;
    SharedKillRecord->step.store(0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      KillAtSwapCall = swapCall;
      SwapCalls = 0;
      if (inSwap) ShipDirectorySwapStepHook = EndWriterInsideSwap;
      for (int i = 0; i < 400; ++i) {
        SaveShipDirectory(other);
        SaveShipDirectory(ship_);
      }
      _exit(0);
    }
    if (!inSwap) {
      usleep(static_cast<useconds_t>(delay(random)));
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    SCOPED_TRACE(round);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    int step = SharedKillRecord->step.load();
    if (inSwap) {
      EXPECT_GT(step, 0) << "the writer was not ended inside the swap";
      killedInSwap += step > 0;
      stepsHit |= 1u << step;
    }
    ASSERT_EQ(1, Reload("Dir"));
    std::string got = Signature(loaded_);
    ASSERT_TRUE(got == first || got == second) << "round " << round;
    ++outcomes[got == second];
  }
  EXPECT_EQ(SwapRounds, killedInSwap);
  // Both ships were left by kills inside the swap, before and after the new folder went in.
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
  // Every step of the two-rename swap was hit, whatever the file system offers.
  for (int step = 3; step <= 6; ++step) EXPECT_TRUE(stepsHit & (1u << step)) << "step " << step;
  munmap(shared, sizeof(KillRecord));
  SharedKillRecord = nullptr;
  // The next save in this process clears what the killed writers left.
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  EXPECT_EQ(0, HiddenEntries());
  DestroyShip(other);
  RecordProperty("pairMicros", static_cast<int>(pairMicros));
  RecordProperty("stepsHit", static_cast<int>(stepsHit));
  RecordProperty("first", outcomes[0]);
  RecordProperty("second", outcomes[1]);
}

// A load while another thread saves the folder again and again, each swap made while a load
// runs: every load returns the ship of one save, never the info or super chunks of two.
TEST_F(ShipDirectoryTest, ALoadBesideASaveReturnsTheShipOfOneSave) {
  Ship other;
  InitEmptyShip(other, 2);
  Rename(other, "Dir");
  for (int i = 0; i < 12; ++i) Put(15 + 100 * (i % 4), 25 + 100 * (i / 4), 35 + 1000 * (i % 2));
  ship_.posX = 1;
  {
    Ship keep = ship_;
    ship_ = other;
    for (int i = 0; i < 12; ++i)
      Put(55 + 100 * (i % 4), 65 + 100 * (i / 4), 75 + 1000 * (i % 2), LampComponent, GlassMaterial);
    other = ship_;
    ship_ = keep;
  }
  other.posX = 2;
  const std::string first = Signature(ship_), second = Signature(other);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  ShipDirectorySwapStepHook = SwapWhileALoadRuns;
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0}, loadsDone{0};
  std::thread saver([&] {
    for (int i = 0; !stop.load(); ++i) {
      int before = loadsDone.load();
      SaveShipDirectory(i % 2 ? ship_ : other);
      ++saves;
      // The next save waits for the load it met to end, so that loads are not starved of
      // the store's lock by a saver that takes it again at once.
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      while (loadsDone.load() == before && !stop.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    }
  });
  int mixed = 0, loads = 0;
  for (; loads < 41; ++loads) {
    ShipDirectorySwapByTwoRenames = loads % 2 == 1;
    SwapDelayMicros = 40 * (loads % 8);
    DestroyShip(loaded_);
    InitEmptyShip(loaded_, 1);
    TakeWhenSet(SwapReady, std::chrono::milliseconds(200));
    LoadStarted = true;
    int result = LoadShipDirectory(loaded_, "Dir", DirectoryBlocks, true);
    std::string got = Signature(loaded_);
    mixed += result != 1 || (got != first && got != second);
    ++loadsDone;
  }
  stop = true;
  saver.join();
  ShipDirectorySwapStepHook = nullptr;
  EXPECT_EQ(0, mixed) << "of " << loads << " loads beside " << saves.load() << " saves";
  EXPECT_GT(saves.load(), 0);
  DestroyShip(other);
}

// The caller's next write after an append lands after the record, never on it.
TEST_F(ShipDirectoryTest, AnAppendedRecordIsFollowedByTheNextWrite) {
  Put(15, 25, 35);
  Put(45, 25, 35, LampComponent, GlassMaterial);
  Chunk& first = ChunkOf(ship_, 15, 25, 35);
  Chunk& second = ChunkOf(ship_, 45, 25, 35);
  fs::create_directories("saves/Dir/0");
  const std::string file = SuperFileOf("Dir", 15, 25, 35);
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0664);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(1, AppendChunkRecord(first, CellIndicesOf(15, 25, 35).chunk, fd));
  EXPECT_EQ(0, first.fileSlot);
  EXPECT_EQ(static_cast<off_t>(SuperChunkRecordBytes), lseek(fd, 0, SEEK_CUR));
  // A record the caller writes itself, then one more append.
  Bytes own;
  PutRecord(&own, 999, {{3, MakeBlock(GlassComponent, SteelMaterial)}});
  ASSERT_EQ(static_cast<ssize_t>(own.size()), write(fd, own.data(), own.size()));
  ASSERT_EQ(1, AppendChunkRecord(second, CellIndicesOf(45, 25, 35).chunk, fd));
  EXPECT_EQ(2, second.fileSlot);
  EXPECT_EQ(static_cast<off_t>(3 * SuperChunkRecordBytes), lseek(fd, 0, SEEK_CUR));
  close(fd);

  ASSERT_EQ(3 * SuperChunkRecordBytes, FileBytes(file).size());
  ASSERT_EQ(1, Reload("Dir"));
  EXPECT_EQ(3, CountPresent(loaded_));
  Block read{};
  EXPECT_EQ(BlockFound, GetBlockSilent(&read, 15, 25, 35, loaded_));
  EXPECT_EQ(CubeComponent, read.component);
  EXPECT_EQ(BlockFound, GetBlockByIndex(&read, 0, 0, 999, 3, loaded_));
  EXPECT_EQ(GlassComponent, read.component);
  EXPECT_EQ(BlockFound, GetBlockSilent(&read, 45, 25, 35, loaded_));
  EXPECT_EQ(LampComponent, read.component);
  EXPECT_EQ(1, ChunkOf(loaded_, 93, 90, 90).fileSlot);
  EXPECT_EQ(2, ChunkOf(loaded_, 45, 25, 35).fileSlot);
}

// A file that ends inside a record: the blocks read whole before the end are kept, as a short
// read keeps what it read, but the chunk gets no slot from the cut record; its next update
// cuts the tail away and appends a whole record.
TEST_F(ShipDirectoryTest, ARecordCutShortKeepsItsWholeBlocksButNoSlot) {
  Put(15, 25, 35);
  Put(41, 20, 30, LampComponent, GlassMaterial);  // chunk (4, 2, 3), block 1
  Put(45, 20, 30, LampComponent, GlassMaterial);  // block 5
  Put(40, 27, 37, LampComponent, GlassMaterial);  // block 770
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  std::string file = SuperFileOf("Dir", 45, 25, 35);
  Bytes whole = FileBytes(file);
  ASSERT_EQ(2 * SuperChunkRecordBytes, whole.size());
  // Six whole blocks (0 to 5) and five bytes of the seventh are left of the second record.
  Bytes cut(whole.begin(), whole.begin() + static_cast<long>(SuperChunkRecordBytes + 2 + 6 * BlockBytes + 5));
  WriteBytes(file, cut);
  ASSERT_EQ(1, Reload("Dir"));
  Block read{};
  EXPECT_EQ(BlockFound, GetBlockSilent(&read, 15, 25, 35, loaded_));
  EXPECT_EQ(BlockFound, GetBlockSilent(&read, 41, 20, 30, loaded_));
  EXPECT_EQ(BlockFound, GetBlockSilent(&read, 45, 20, 30, loaded_));
  EXPECT_EQ(LampComponent, read.component);
  EXPECT_EQ(EmptyBlock, GetBlockSilent(&read, 40, 27, 37, loaded_));
  EXPECT_EQ(3, CountPresent(loaded_));
  EXPECT_EQ(0, ChunkOf(loaded_, 15, 25, 35).fileSlot);
  EXPECT_EQ(NoFileSlot, ChunkOf(loaded_, 45, 25, 35).fileSlot);
  EXPECT_NE(std::string::npos, Log().find(", ends inside a record (its 6 whole blocks are read)\n")) << Log();

  // The chunk's next update writes the chunk whole again at the next slot.
  SaveBlockUpdate(MakeBlock(CubeComponent, SteelMaterial), 46, 20, 30, loaded_);
  EXPECT_EQ(2 * SuperChunkRecordBytes, FileBytes(file).size());
  EXPECT_EQ(1, ChunkOf(loaded_, 45, 25, 35).fileSlot);
  ASSERT_EQ(1, Reload("Dir"));
  EXPECT_EQ(4, CountPresent(loaded_));
  EXPECT_EQ(BlockFound, GetBlockSilent(&read, 46, 20, 30, loaded_));
  EXPECT_EQ(BlockFound, GetBlockSilent(&read, 45, 20, 30, loaded_));
  EXPECT_EQ(1, ChunkOf(loaded_, 45, 25, 35).fileSlot);
}

TEST_F(ShipDirectoryTest, SuperChunkFilesHoldTheChunksWithBlocksInIndexOrder) {
  Put(45, 25, 35, LampComponent, GlassMaterial);  // chunk 324
  Put(15, 25, 35);                                // chunk 321
  Chunk& empty = ChunkOf(ship_, 85, 25, 35);      // a chunk without blocks gets no record
  CellIndices at = CellIndicesOf(15, 25, 35);
  SuperChunk& super = SuperChunkTable(MegaChunkTable(ship_)[at.mega])[at.super];
  for (int c = 0; c < LevelEntries; ++c) ChunkTable(super)[c].fileSlot = 77;
  ASSERT_EQ(1, WriteSuperChunkFile(super, "saves/one.hcf"));
  Bytes bytes = FileBytes("saves/one.hcf");
  ASSERT_EQ(2 * SuperChunkRecordBytes, bytes.size());
  ByteCursor cursor = MakeCursor(bytes.data(), bytes.size());
  EXPECT_EQ(321, ReadU16(&cursor));
  cursor.position = SuperChunkRecordBytes;
  EXPECT_EQ(324, ReadU16(&cursor));
  size_t lamp = BlockUpdateOffset(1, CellIndicesOf(45, 25, 35).block);
  EXPECT_EQ(BlockBytesOf(MakeBlock(LampComponent, GlassMaterial, Intact, FacePlusY)),
            Bytes(bytes.begin() + static_cast<long>(lamp), bytes.begin() + static_cast<long>(lamp + BlockBytes)));
  EXPECT_EQ(0, ChunkOf(ship_, 15, 25, 35).fileSlot);
  EXPECT_EQ(1, ChunkOf(ship_, 45, 25, 35).fileSlot);
  EXPECT_EQ(NoFileSlot, empty.fileSlot);
  // A path that cannot be created: 0 with the line, the slots stay.
  WriteFile("plain", "a file");
  InitErrorLog();
  EXPECT_EQ(0, WriteSuperChunkFile(super, "plain/one.hcf"));
  EXPECT_NE(std::string::npos, Log().find("*ERR: Error opening SuperChunk file")) << Log();
  EXPECT_EQ(1, ChunkOf(ship_, 45, 25, 35).fileSlot);
}

TEST_F(ShipDirectoryTest, InfoFilesAreWrittenWholeIntoTheShipsFolder) {
  ship_.posX = -7;
  ship_.velZ = 9;
  Bytes expected;
  BuildShipInfoImage(ship_, &expected);
  EXPECT_EQ(1, WriteShipInfoRecord(ship_, "elsewhere/info.hif"));
  EXPECT_EQ(expected, FileBytes("elsewhere/info.hif"));
  WriteFile("plain", "a file");
  EXPECT_EQ(0, WriteShipInfoRecord(ship_, "plain/info.hif"));

  // Into saves/<file name>/ only when the folder is there, and never for "NULL".
  InitErrorLog();
  WriteShipInfoFile(ship_);
  EXPECT_FALSE(fs::exists("saves/Dir"));
  EXPECT_NE(std::string::npos, Log().find("Ship info not saved: the folder saves/Dir is missing")) << Log();
  Put(15, 25, 35);
  ASSERT_EQ(1, SaveShipDirectory(ship_));
  ship_.posX = 12345;
  BuildShipInfoImage(ship_, &expected);
  WriteShipInfoFile(ship_);
  EXPECT_EQ(expected, FileBytes("saves/Dir/info.hif"));
  ASSERT_EQ(1, Reload("Dir", DirectoryInfoOnly));
  EXPECT_EQ(12345, loaded_.posX);
  Rename(ship_, "NULL");
  MakeDirectory("saves/NULL");
  WriteShipInfoFile(ship_);
  EXPECT_FALSE(fs::exists("saves/NULL/info.hif"));
}

TEST_F(ShipDirectoryTest, LoadAllBinaryShipsLoadsEveryShipFileOfSaves) {
  Put(15, 25, 35);
  Rename(ship_, "First");
  ASSERT_EQ(1, SaveShip(ship_));
  Put(45, 25, 35, LampComponent, GlassMaterial);
  Rename(ship_, "Second");
  ASSERT_EQ(1, SaveShip(ship_));
  WriteFile("saves/Broken.hvb", "not a ship file");  // refused: its slot is dropped again
  WriteFile("saves/.Hidden.hvb", ReadFile("saves/First.hvb"));
  ASSERT_EQ(1, SaveShipDirectory(ship_));  // a folder: no extension, not a binary ship
  InitShipList(ShipList);
  ASSERT_NE(nullptr, PrepareNewShipRecord(ShipList));  // a ship listed before goes
  CommitNewShipRecord(ShipList);
  testing::internal::CaptureStdout();
  LoadAllBinaryShips(ShipList);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("NumberOfShipsAfterLoading: 2 \n")) << printed;
  ASSERT_EQ(2, ShipList.count);
  EXPECT_STREQ("First", ShipList.ships[0].fileName);
  EXPECT_STREQ("Second", ShipList.ships[1].fileName);
  EXPECT_EQ(1, CountPresent(ShipList.ships[0]));
  EXPECT_EQ(2, CountPresent(ShipList.ships[1]));
  EXPECT_NE(nullptr, ShipList.ships[1].stats);  // loaded with the derived data
  EXPECT_NE(std::string::npos, Log().find("info: Loading Ship: Broken.hvb")) << Log();
  // WorldMutex is free again.
  EXPECT_EQ(ThreadSuccess, TryLockMutex(&WorldMutex));
  UnlockMutex(&WorldMutex);
  for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
  free(ShipList.ships);
  ShipList.ships = nullptr;
  ShipList.count = 0;
  FreeShipListAux(ShipList);
}

TEST_F(ShipDirectoryTest, DumpsPrintTheirLines) {
  Put(0, 0, 60);  // chunk index 600 of super chunk 0
  testing::internal::CaptureStdout();
  DumpChunkTreeDebug(ship_);
  DumpMegaChunkUsage(MegaChunkTable(ship_));
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("WIGO2: 0 0 600 \n")) << printed;
  EXPECT_NE(std::string::npos, printed.find("MemTest: 0 \n")) << printed;
  EXPECT_NE(std::string::npos, Log().find("*ERR: ----------------------------------"));
}

}  // namespace
