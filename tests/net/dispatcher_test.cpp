// The receive path fed directly through HandlePacket, and the service step against a loopback
// server: what a server sends is applied, and what it must not do is refused whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "core/helpers.h"
#include "ship/placement.h"
#include "net/dispatcher.h"
#include "net/packets.h"
#include "net/remote_players.h"
#include "net/server_budgets.h"
#include "net_fixture.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes ChatPacketOf(const std::string& text) {
  Bytes packet{ChatPacket};
  WriteString(&packet, text.c_str());
  return packet;
}

void PutMotion(Bytes* out, const MotionRecord& m) {
  PutS64(out, m.x);
  PutS64(out, m.y);
  PutS64(out, m.z);
  PutS32(out, m.vx);
  PutS32(out, m.vy);
  PutS32(out, m.vz);
}

Bytes ShipListPacketOf(const std::vector<std::string>& names, int32_t count) {
  Bytes packet{ShipListPacket};
  PutS32(&packet, count);
  for (const std::string& name : names) WriteString(&packet, name.c_str());
  for (size_t i = 0; i < names.size(); ++i) PutMotion(&packet, MotionRecord{int64_t(i) * 100, 2, 3, 4, 5, 6});
  return packet;
}

Bytes NewShipPacketOf(int32_t count, const std::string& name) {
  Bytes packet{NewShipPacket};
  PutS32(&packet, count);
  WriteString(&packet, name.c_str());
  PutMotion(&packet, MotionRecord{7, 8, 9, 1, 1, 1});
  return packet;
}

Bytes PlayerListPacketOf(const std::vector<std::string>& names, int16_t own) {
  Bytes packet{PlayerListPacket};
  PutS16(&packet, static_cast<int16_t>(names.size()));
  PutS16(&packet, own);
  for (size_t i = 0; i < names.size(); ++i) {
    WriteString(&packet, names[i].c_str());
    PutS64(&packet, 10000 * int64_t(i + 1));
    PutS64(&packet, 0);
    PutS64(&packet, 0);
  }
  return packet;
}

Bytes ShipFilePacketOf(const std::string& name, const Bytes& data) {
  return BuildShipFilePacket(name.c_str(), data.data(), data.size());
}

int Handle(const Bytes& packet) { return HandlePacket(packet.data(), packet.size()); }

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class DispatcherTest : public NetPlayersTest {
 protected:
  // The gz bytes of a ship with one cube at (5, 5, 5).
  Bytes OneBlockShipFile() {
    Ship ship;
    InitEmptyShip(ship, 0);
    SetBlockRaw(CubeBlock(), 5, 5, 5, ship);
    std::vector<uint8_t> image, gz;
    EXPECT_EQ(BuildShipFileImage(ship, &image), 1);
    EXPECT_EQ(GzipBytes(image.data(), image.size(), &gz), 1);
    DestroyShip(ship);
    return gz;
  }

  std::string Log() { return ReadFile("errors.txt"); }

};

TEST_F(DispatcherTest, CompressedChatIsShownLikePlainChat) {
  Bytes packet = CompressedPacket(ChatPacketOf(std::string(120, 'w')));
  ASSERT_EQ(packet[0], 173);
  EXPECT_EQ(Handle(packet), 1);
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], std::string(120, 'w'));
}

// An unreadable chat line was dropped; it is the line "Error", with nothing else reported.
TEST_F(DispatcherTest, AnUnreadableChatLineIsStoredAsError) {
  const Bytes cases[] = {Bytes{ChatPacket}, Bytes{ChatPacket, 50, 'a'}, Bytes{ChatPacket, 0, 0xFF},
                         Bytes{ChatPacket, 0}};
  for (const Bytes& packet : cases) {
    ClearMessageLog();
    InitErrorLog();
    EXPECT_EQ(Handle(packet), 1) << packet.size();
    std::string lines[MessageLogLines];
    EXPECT_EQ(CopyMessageLog(lines), 1) << packet.size();
    EXPECT_EQ(lines[0], "Error") << packet.size();
    EXPECT_NE(Log().find("info: Chat: Error \n"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Dropped"), std::string::npos) << Log();
  }
}

// An 89-byte compressed chat of 65,535 bytes wrote 65 KB to errors.txt and standard output. A
// line keeps and logs what the chat window holds.
TEST_F(DispatcherTest, AChatLineKeepsAndLogsNoMoreThanTheChatWindowHolds) {
  Bytes packet = CompressedPacket(ChatPacketOf(std::string(65535, 'w')));
  ASSERT_LT(packet.size(), 200u);
  size_t logBefore = Log().size();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Handle(packet), 1);
  size_t printed = testing::internal::GetCapturedStdout().size();
  const size_t perLine = MaxMessageLineBytes + 20;  // the line and its "info: Chat: " frame
  EXPECT_LE(Log().size() - logBefore, 1000 * perLine);
  EXPECT_LE(printed, 1000 * perLine);
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], std::string(MaxMessageLineBytes, 'w'));
  // A line of what the window holds is kept whole.
  ASSERT_EQ(Handle(ChatPacketOf(std::string(MaxMessageLineBytes, 'k'))), 1);
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], std::string(MaxMessageLineBytes, 'k'));
}

TEST_F(DispatcherTest, ACompressedShipFileWritesTheSameBytesAsAPlainOne) {
  Bytes data = OneBlockShipFile();
  ASSERT_EQ(Handle(ShipFilePacketOf("Plain", data)), 1);
  ASSERT_EQ(Handle(CompressedPacket(ShipFilePacketOf("Packed", data))), 1);
  std::string plain = ReadFile("saves/Plain.hvb");
  EXPECT_EQ(plain, std::string(data.begin(), data.end()));
  EXPECT_EQ(ReadFile("saves/Packed.hvb"), plain);
  EXPECT_NE(Log().find("Downloading ship Plain"), std::string::npos);
}

struct NameCase {
  std::string name;
  bool accepted;
};

TEST_F(DispatcherTest, ShipFileNamesAreCheckedBeforeTheyBecomePaths) {
  const NameCase cases[] = {
      {std::string(63, 'n'), true}, {std::string(64, 'n'), false}, {"..", false},
      {"a..b", false},              {"x/y", false},                 {"x\\y", false},
      {std::string("a\0b", 3), false}, {"Default", false},          {".hidden", false},
      {"Good_Ship-2", true},
      // The saves beside the player's ship are the player's too; names like them are not.
      {"Default.new", false}, {"Default.new.1", false}, {"Default.new.7", false}, {"Default.new.99", false},
      {"Default.new.100", true}, {"Default.new.0", true}, {"Default.newer", true}, {"default.new", true},
  };
  Bytes data{1, 2, 3};
  for (const NameCase& c : cases) {
    Bytes packet{ShipFilePacket};
    WriteString(&packet, c.name.data(), c.name.size());
    packet.insert(packet.end(), data.begin(), data.end());
    Handle(packet);
    std::string visible = c.name.substr(0, c.name.find('\0'));
    bool written = FileExists("saves/" + visible + ".hvb");
    EXPECT_EQ(written, c.accepted) << visible;
    // A refused name is noted as refused this run, unless it is longer than any a list loads.
    EXPECT_EQ(ServerFileRefused(c.name), !c.accepted && c.name.size() <= MaxDownloadNameBytes) << visible;
  }
  EXPECT_FALSE(FileExists("saves/a.hvb"));
}

// The player's ship and the saves beside it, where runs that could not read it keep the ship.
TEST_F(DispatcherTest, TheServerNeverOverwritesTheDefaultShipOrTheSavesBesideIt) {
  const std::string names[] = {"Default", "Default.new", "Default.new.1", "Default.new.7", "Default.new.99"};
  MakeDirectory("saves");
  for (const std::string& name : names) WriteFile("saves/" + name + ".hvb", "mine: " + name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    InitErrorLog();
    Handle(ShipFilePacketOf(name, Bytes{9, 9, 9}));
    Handle(CompressedPacket(ShipFilePacketOf(name, Bytes(200, 9))));
    EXPECT_EQ(ReadFile("saves/" + name + ".hvb"), "mine: " + name);
    // One line for each refusal, naming the file.
    const std::string line = "WARN: Ship file from the server refused: " + name +
                             " is the name of one of the player's own ship files";
    EXPECT_EQ(CountOf(Log(), line + "\n"), 2u) << Log();
    EXPECT_EQ(CountOf(Log(), "WARN:"), 2u) << Log();
  }
}

// A download never writes a file that one of the player's save names is or leads to: through a
// symbolic link either way (to a file there or one not there yet, in saves/ or outside it), or
// a hard link. A link to a file of no save name is written through, as the game's own saves are.
TEST_F(DispatcherTest, ADownloadNeverWritesAPlayersSaveThroughALink) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // in a fresh saves/ beside an empty outside/
    const char* download;
    const char* kept;     // a file that must stay as arranged ("mine"), or gone when missing
    bool keptMissing;     // the kept file must still not be there
    bool refused;
  };
  auto mine = [](const std::string& path) { WriteFile(path, "mine"); };
  auto link = [](const char* target, const std::string& at) { ASSERT_EQ(symlink(target, at.c_str()), 0) << at; };
  const Case cases[] = {
      {"Default.hvb links to Mine.hvb",
       [&] {
         mine("saves/Mine.hvb");
         link("Mine.hvb", "saves/Default.hvb");
       },
       "Mine", "saves/Mine.hvb", false, true},
      {"Default.new.hvb is a hard link of Hard.hvb",
       [&] {
         mine("saves/Hard.hvb");
         ASSERT_EQ(::link("saves/Hard.hvb", "saves/Default.new.hvb"), 0);
       },
       "Hard", "saves/Hard.hvb", false, true},
      {"Default.hvb and Other.hvb both link to a file outside saves/",
       [&] {
         mine("outside/ship.hvb");
         link("../outside/ship.hvb", "saves/Default.hvb");
         link("../outside/ship.hvb", "saves/Other.hvb");
       },
       "Other", "outside/ship.hvb", false, true},
      {"Alias.hvb links to Mine.hvb, which Default.new.7.hvb links to from outside",
       [&] {
         mine("saves/Mine.hvb");
         link("Mine.hvb", "saves/Alias.hvb");
         link("../saves/Mine.hvb", "outside/hop.hvb");
         link("../outside/hop.hvb", "saves/Default.new.7.hvb");
       },
       "Alias", "saves/Mine.hvb", false, true},
      {"Next.hvb links to Default.new.5.hvb, not there yet",
       [&] { link("Default.new.5.hvb", "saves/Next.hvb"); }, "Next", "saves/Default.new.5.hvb", true, true},
      {"Default.new.3.hvb links to Later.hvb, not there yet",
       [&] { link("Later.hvb", "saves/Default.new.3.hvb"); }, "Later", "saves/Later.hvb", true, true},
      {"Free.hvb links to a file outside saves/ that no save name leads to",
       [&] {
         mine("outside/free.hvb");
         mine("saves/Default.hvb");
         link("../outside/free.hvb", "saves/Free.hvb");
       },
       "Free", "saves/Default.hvb", false, false},
  };
  const Bytes data = OneBlockShipFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree("saves");
    RemoveTree("outside");
    MakeDirectory("saves");
    MakeDirectory("outside");
    ResetServerBudgets();
    InitErrorLog();
    c.arrange();
    EXPECT_EQ(Handle(ShipFilePacketOf(c.download, data)), 1);
    const std::string path = std::string("saves/") + c.download + ".hvb";
    if (c.keptMissing) {
      EXPECT_FALSE(FileExists(c.kept));
    } else {
      EXPECT_EQ(ReadFile(c.kept), "mine");
    }
    const std::string line =
        "WARN: Ship file from the server refused: " + path + " is, or leads to, one of the player's own ship files\n";
    EXPECT_EQ(CountOf(Log(), line), c.refused ? 1u : 0u) << Log();
    EXPECT_EQ(ServerFileRefused(c.download), c.refused);
    if (!c.refused) {
      EXPECT_EQ(ReadFile(path), std::string(data.begin(), data.end()));  // through the link
      EXPECT_EQ(ReadFile("outside/free.hvb"), std::string(data.begin(), data.end()));
    }
  }
}

TEST_F(DispatcherTest, AShipListReplacesTheShipsAndLoadsTheirFiles) {
  ASSERT_EQ(Handle(ShipFilePacketOf("Cargo", OneBlockShipFile())), 1);
  body_.shipIndex = 0;
  AwaitingServerSync = 1;
  ASSERT_EQ(Handle(ShipListPacketOf({"NULL", "Cargo"}, 2)), 1);
  ASSERT_EQ(ShipList.count, 2);
  EXPECT_EQ(IsBlockPresentSilent(5, 5, 5, ShipList.ships[1]), 1);
  EXPECT_EQ(IsBlockPresentSilent(5, 5, 5, ShipList.ships[0]), 0);
  EXPECT_EQ(ShipList.ships[1].posX, 100);
  EXPECT_EQ(ShipList.ships[1].velZ, 6);
  EXPECT_EQ(ShipList.ships[1].listIndex, 1);
  EXPECT_EQ(AwaitingServerSync, 0);
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], "Server Sync Complete!");
}

// A listed ship's file that was damaged (a byte flipped in its gzip stream) gives the listed
// ship no block the file does not hold at that cell: garbage that inflate gives past damage is
// never applied, as for the player's own ship.
TEST_F(DispatcherTest, ADamagedListedShipFileGivesNoBlockTheFileDoesNotHold) {
  Ship original;
  InitEmptyShip(original, 0);
  for (int x = 3; x < 23; ++x)
    for (int y = 3; y < 13; ++y)
      for (int z = 3; z < 8; ++z) {
        Block block = CubeBlock();
        SetBlockFacing(&block, static_cast<uint8_t>(1 + (x + 2 * y + 3 * z) % 6));
        ASSERT_EQ(SetBlockRaw(block, x, y, z, original), 1);
      }
  Bytes image, gz;
  ASSERT_EQ(BuildShipFileImage(original, &image), 1);
  ASSERT_EQ(GzipBytes(image.data(), image.size(), &gz), 1);
  for (size_t quarter = 1; quarter <= 3; ++quarter) {
    Bytes damaged = gz;
    damaged[damaged.size() * quarter / 4] ^= 0x5A;
    SCOPED_TRACE(quarter);
    ASSERT_EQ(Handle(ShipFilePacketOf("Hurt", damaged)), 1);
    ASSERT_EQ(Handle(ShipListPacketOf({"Hurt"}, 1)), 1);
    ASSERT_EQ(ShipList.count, 1);
    int foreign = 0;
    ForEachPresentBlock(ShipList.ships[0], [&](const Block& block, GraphicBlock*, CellIndices at) {
      uint16_t x, y, z;
      CellCoordinatesOf(at, &x, &y, &z);
      Block held{};
      bool same = GetBlockSilent(&held, x, y, z, original) == BlockFound && held.material == block.material &&
                  held.component == block.component && BlockFacingOf(held.flags) == BlockFacingOf(block.flags);
      foreign += !same;
    });
    EXPECT_EQ(foreign, 0);
  }
  DestroyShip(original);
}

TEST_F(DispatcherTest, ABadShipListKeepsTheOldList) {
  Ship* before = ShipList.ships;
  ASSERT_EQ(PlaceBlock(CubeBlock(), 1, 1, 1, ShipList.ships[0]), 1);
  Bytes truncated = ShipListPacketOf({"NULL", "NULL"}, 2);
  truncated.resize(truncated.size() - 1);
  const Bytes cases[] = {
      truncated,
      ShipListPacketOf({"NULL"}, -1),
      ShipListPacketOf({}, 0),
      ShipListPacketOf({"NULL"}, 3),
  };
  for (const Bytes& packet : cases) {
    EXPECT_EQ(Handle(packet), 0);
    EXPECT_EQ(ShipList.ships, before);
    ASSERT_EQ(ShipList.count, 1);
    EXPECT_EQ(IsBlockPresentSilent(1, 1, 1, ShipList.ships[0]), 1);
  }
}

// The ship list counts its ships in 16 bits: a list of 65,535 empty ships is taken (each costs
// its record: none gets tables before it holds blocks), one that counts more is refused whole
// with its own line (also one that claims far more ships than it holds), and so is a new ship
// past the count.
TEST_F(DispatcherTest, AShipListOrNewShipBeyondTheSixteenBitCountIsRefusedWithOneLine) {
  Ship* before = ShipList.ships;
  const Bytes refused[] = {
      ShipListPacketOf(std::vector<std::string>(MaxNetworkShips + 1, "NULL"), MaxNetworkShips + 1),
      ShipListPacketOf({"NULL"}, 0x7FFFFFFF),
  };
  for (const Bytes& packet : refused) {
    InitErrorLog();
    EXPECT_EQ(Handle(CompressedPacket(packet)), 1);
    EXPECT_EQ(ShipList.ships, before);
    EXPECT_EQ(ShipList.count, 1);
    std::string log = Log();
    EXPECT_EQ(log.find("Loading Ships"), std::string::npos) << log;
    EXPECT_NE(log.find("WARN: Ship list from the server refused: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Dropped"), std::string::npos) << log;
  }
  ASSERT_EQ(MaxNetworkShips, 65535);
  ASSERT_EQ(Handle(CompressedPacket(ShipListPacketOf(std::vector<std::string>(MaxNetworkShips, "NULL"),
                                               MaxNetworkShips))), 1);
  ASSERT_EQ(ShipList.count, MaxNetworkShips);
  for (int i = 0; i < ShipList.count; ++i) ASSERT_EQ(MegaChunkTable(ShipList.ships[i]), nullptr) << i;
  InitErrorLog();
  EXPECT_EQ(Handle(NewShipPacketOf(MaxNetworkShips + 1, "NULL")), 1);
  EXPECT_EQ(ShipList.count, MaxNetworkShips);
  EXPECT_NE(Log().find("WARN: New ship from the server refused: "), std::string::npos) << Log();
}

// A ship file whose size alone passes what is left of the reads a ship list and the new ships
// after it may make is refused before any of it is inflated; a small one beside it is read.
// What is left is what the ships read before it left: a file within the whole allowance but
// past what is left is refused too.
TEST_F(DispatcherTest, AShipFileLargerThanTheReadsLeftIsRefusedUnread) {
  struct Case {
    const char* name;
    size_t readBefore;  // inflated bytes of a file of records that hold nothing, read first
    size_t wideBytes;   // the wide file's size
    const char* lineFigures;
  };
  const Case cases[] = {
      {"nothing read before", 0, 18u << 20, "its file of 18.00 MiB cannot inflate within the 16.00 MiB left"},
      {"10 MiB read before", 10u << 20, 8u << 20, "its file of 8.00 MiB cannot inflate within the 6.00 MiB left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree("saves");
    ResetServerBudgets();
    InitErrorLog();
    SetServerStoreBudgetBytes(64u << 20);  // a quarter of it, 16 MiB, may be read
    MakeDirectory("saves");
    WriteFile("saves/Wide.hvb", std::string(c.wideBytes, 'x'));  // an earlier session's file
    EXPECT_EQ(Handle(ShipFilePacketOf("Cargo", OneBlockShipFile())), 1);
    std::vector<std::string> listed = {"Cargo"};
    if (c.readBefore > 0) {
      // A header, then zeros: the records end at once, the ship holds nothing.
      Bytes image(c.readBefore, 0), gz;
      const Bytes header{ShipFileVersion, 4, 'N', 'o', 'n', 'e', 0};
      std::copy(header.begin(), header.end(), image.begin());
      ASSERT_EQ(GzipBytes(image.data(), image.size(), &gz), 1);
      EXPECT_EQ(Handle(CompressedPacket(ShipFilePacketOf("None", gz))), 1);
      listed.insert(listed.begin(), "None");
      EXPECT_EQ(Handle(NewShipPacketOf(ShipList.count + 1, "None")), 1);
    }
    const int first = ShipList.count + 1;
    EXPECT_EQ(Handle(NewShipPacketOf(first, "Wide")), 1);
    EXPECT_EQ(Handle(NewShipPacketOf(first + 1, "Cargo")), 1);
    listed.push_back("Wide");
    listed.push_back("Cargo");
    EXPECT_EQ(Handle(ShipListPacketOf(listed, static_cast<int32_t>(listed.size()))), 1);
    SetServerStoreBudgetBytes(0);
    EXPECT_EQ(CountOf(Log(), "Loading Ship: saves/Wide.hvb"), 0u) << Log();
    for (const std::string noun : {"New ship", "Listed ship"}) {
      EXPECT_EQ(CountOf(Log(), "WARN: " + noun + " not loaded: saves/Wide.hvb: " + c.lineFigures +
                                   " of what the ship files of a ship list"),
                1u)
          << Log();
    }
    EXPECT_EQ(CountOf(Log(), "Loading Ship: saves/Cargo.hvb"), 3u);
    ASSERT_EQ(ShipList.count, static_cast<int>(listed.size()));
    EXPECT_EQ(IsBlockPresentSilent(5, 5, 5, ShipList.ships[listed.size() - 1]), 1);
  }
}

// A file whose store was measured and found past the budget is refused unread only while it is
// the file that was measured: rewritten in place (as a copy over it does, keeping its inode)
// to a ship that fits, the next list reads it again and its ship loads. Unchanged, it is
// refused unread.
TEST_F(DispatcherTest, AMeasuredShipFileIsRefusedUnreadOnlyWhileItIsUnchanged) {
  struct Case {
    const char* name;
    bool rewritten;  // in place between the two lists, to a ship of one block at (5, 5, 5)
    size_t reads;    // of the file by the two lists
  };
  const Case cases[] = {
      {"unchanged", false, 1},
      {"rewritten in place to another size", true, 2},
  };
  // 100 blocks each in a chunk of its own: some 5 MiB of store, past a budget of 4 MiB.
  Ship large;
  InitEmptyShip(large, 0);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(SetBlockRaw(CubeBlock(), static_cast<uint16_t>(5 + 10 * k), 5, 5, large), 1);
  Bytes largeImage, largeFile;
  ASSERT_EQ(BuildShipFileImage(large, &largeImage), 1);
  ASSERT_EQ(GzipBytes(largeImage.data(), largeImage.size(), &largeFile), 1);
  DestroyShip(large);
  const Bytes smallFile = OneBlockShipFile();
  ASSERT_NE(largeFile.size(), smallFile.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree("saves");
    ResetServerBudgets();
    InitErrorLog();
    SetServerStoreBudgetBytes(4u << 20);
    MakeDirectory("saves");
    FileReads reads("saves");
    ASSERT_EQ(Handle(ShipFilePacketOf("Rewritten", largeFile)), 1);
    ASSERT_EQ(Handle(ShipListPacketOf({"Rewritten"}, 1)), 1);
    struct stat before, after;
    ASSERT_EQ(stat("saves/Rewritten.hvb", &before), 0);
    if (c.rewritten) {
      const int fd = open("saves/Rewritten.hvb", O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(write(fd, smallFile.data(), smallFile.size()), static_cast<ssize_t>(smallFile.size()));
      close(fd);
    }
    ASSERT_EQ(stat("saves/Rewritten.hvb", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_dev, before.st_dev);
    ASSERT_EQ(Handle(ShipListPacketOf({"Rewritten"}, 1)), 1);
    SetServerStoreBudgetBytes(0);
    EXPECT_EQ(reads.Of("Rewritten.hvb"), c.reads);
    ASSERT_EQ(ShipList.count, 1);
    EXPECT_EQ(IsBlockPresentSilent(5, 5, 5, ShipList.ships[0]), c.rewritten ? 1 : 0) << Log();
    EXPECT_EQ(CountOf(Log(), "WARN: Loading listed ship saves/Rewritten.hvb refused: "), c.rewritten ? 1u : 2u) << Log();
  }
}

TEST_F(DispatcherTest, TheCurrentShipStaysInsideAShorterList) {
  ASSERT_EQ(Handle(ShipListPacketOf({"NULL", "NULL", "NULL"}, 3)), 1);
  body_.shipIndex = 2;
  ASSERT_EQ(Handle(ShipListPacketOf({"NULL"}, 1)), 1);
  EXPECT_EQ(body_.shipIndex, 0);
}

TEST_F(DispatcherTest, ANewShipMustBeTheNextOne) {
  testing::internal::CaptureStdout();
  Handle(NewShipPacketOf(3, "NULL"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("NNOS: 3 1"), std::string::npos);
  EXPECT_NE(Log().find("We've lost a ship somewhere. Networking is unlikely to go well."),
            std::string::npos);
  EXPECT_EQ(ShipList.count, 1);
  ASSERT_EQ(Handle(NewShipPacketOf(2, "Extra")), 1);
  ASSERT_EQ(ShipList.count, 2);
  EXPECT_EQ(ShipList.ships[1].posZ, 9);
  EXPECT_STREQ(ShipList.ships[1].fileName, "Extra");
}

TEST_F(DispatcherTest, ALocationChangeSetsTheSpeedToTheSumOfMagnitudes) {
  Bytes packet{LocationChangePacket};
  PutMotion(&packet, MotionRecord{1, 2, 3, 10, -10, 5});
  ASSERT_EQ(Handle(packet), 1);
  EXPECT_EQ(body_.x, 1);
  EXPECT_EQ(body_.vy, -10);
  EXPECT_EQ(body_.speed, 25);
  EXPECT_EQ(SpeedOfVelocity(INT32_MIN, INT32_MIN, 0), INT32_MAX);
}

TEST_F(DispatcherTest, ShipStateMovesAListedShipOnly) {
  Bytes good = BuildShipStatePacket(0, 11, 12, 13, 1, 2, 3);
  ASSERT_EQ(Handle(good), 1);
  EXPECT_EQ(ShipList.ships[0].posY, 12);
  EXPECT_EQ(ShipList.ships[0].velZ, 3);
  Handle(BuildShipStatePacket(1, 99, 99, 99, 9, 9, 9));
  Handle(BuildShipStatePacket(-1, 99, 99, 99, 9, 9, 9));
  EXPECT_EQ(ShipList.ships[0].posY, 12);
  EXPECT_NE(Log().find("Non-existant ship specified."), std::string::npos);
}

TEST_F(DispatcherTest, BlockEditsAreCheckedAgainstTheListTheGridAndTheCatalogues) {
  Block good = CubeBlock();
  Block badMaterial = good, badComponent = good, badFacing = good, emptyState = good;
  badMaterial.material = 2;  // the catalogue's terminator
  badComponent.component = 7;
  badFacing.flags = static_cast<uint8_t>((good.flags & ~BlockFacingMask) | (7 << 2));
  emptyState.flags = static_cast<uint8_t>(good.flags & ~BlockStateMask);
  struct Case {
    const char* name;
    Bytes packet;
  } refused[] = {
      {"ship index", BuildPlaceBlockPacket(1, 2, 2, 2, good)},
      {"cell", BuildPlaceBlockPacket(0, 10000, 2, 2, good)},
      {"material", BuildPlaceBlockPacket(0, 2, 2, 2, badMaterial)},
      {"component", BuildPlaceBlockPacket(0, 2, 2, 2, badComponent)},
      {"facing", BuildPlaceBlockPacket(0, 2, 2, 2, badFacing)},
      {"state", BuildPlaceBlockPacket(0, 2, 2, 2, emptyState)},
  };
  for (const Case& c : refused) {
    Handle(c.packet);
    EXPECT_EQ(IsBlockPresentSilent(2, 2, 2, ShipList.ships[0]), 0) << c.name;
  }
  ASSERT_EQ(Handle(BuildPlaceBlockPacket(0, 2, 2, 2, good)), 1);
  EXPECT_EQ(IsBlockPresentSilent(2, 2, 2, ShipList.ships[0]), 1);
  Handle(BuildChangeBlockPacket(0, 2, 2, 2, 9));
  Block now;
  ASSERT_EQ(GetBlockSilent(&now, 2, 2, 2, ShipList.ships[0]), BlockFound);
  EXPECT_EQ(now.component, 1);
  Handle(BuildRemoveBlockPacket(3, 2, 2, 2));
  EXPECT_EQ(IsBlockPresentSilent(2, 2, 2, ShipList.ships[0]), 1);
  ASSERT_EQ(Handle(BuildRemoveBlockPacket(0, 2, 2, 2)), 1);
  EXPECT_EQ(IsBlockPresentSilent(2, 2, 2, ShipList.ships[0]), 0);
}

// A placement that needed new tables was refused unless it lay within two cells of a block of
// the ship, which refused what real servers send. Every placement is applied wherever it lands
// (the store it may make is bounded by the store budgets instead).
TEST_F(DispatcherTest, APlacementIsAppliedWhereverItLands) {
  const Ship& ship = ShipList.ships[0];
  struct Case {
    uint16_t x, y, z;
  } cases[] = {
      {9, 9, 9},           // the first block of a ship without any
      {9000, 9000, 9000},  // a far cell of a new mega chunk
      {99, 99, 99},        // a far cell of a new chunk
      {11, 9, 9},          // two cells from a block, in a new chunk
      {0, 0, 0},           // far, but its chunk exists already
      {9, 9, 14},          // three cells from the nearest block, in a new chunk
  };
  for (const Case& c : cases) {
    InitErrorLog();
    EXPECT_EQ(Handle(BuildPlaceBlockPacket(0, c.x, c.y, c.z, CubeBlock())), 1);
    EXPECT_EQ(IsBlockPresentSilent(c.x, c.y, c.z, ship), 1) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
  }
  EXPECT_EQ(ServerShipStoreBytes(0), MeasureShipStore(ship));
}

TEST_F(DispatcherTest, ThePlayerListAndPlayerStatesFillTheRemotePlayers) {
  ASSERT_EQ(Handle(PlayerListPacketOf({"A", "Bo", "Cid"}, 1)), 1);
  EXPECT_EQ(BuildPlayerListLine(), "Players: A, Bo, Cid");
  EXPECT_EQ(OwnPlayerNumber, 1);
  Bytes state{RemotePlayerStatePacket};
  PutU16(&state, 2);
  PutMotion(&state, MotionRecord{ShipList.ships[0].posX + 30000, 0, 0, 1, 2, 3});
  ASSERT_EQ(Handle(state), 1);
  std::vector<PlayerBody> bodies;
  std::vector<std::string> names;
  CopyRemotePlayers(&bodies, &names, nullptr);
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[2].vz, 3);
  EXPECT_FLOAT_EQ(bodies[2].relX, 3.0f);
  // A new list keeps the velocities of the players it still lists.
  ASSERT_EQ(Handle(PlayerListPacketOf({"A", "Bo", "Cid"}, 1)), 1);
  CopyRemotePlayers(&bodies, &names, nullptr);
  EXPECT_EQ(bodies[2].vz, 3);

  Bytes wrong{RemotePlayerStatePacket};
  PutU16(&wrong, 5);
  PutMotion(&wrong, MotionRecord{});
  Handle(wrong);
  EXPECT_NE(Log().find("Player number wrong"), std::string::npos);
}

TEST_F(DispatcherTest, APlayerListBoundedByItsBytesOrNegativeKeepsTheOldList) {
  ASSERT_EQ(Handle(PlayerListPacketOf({"A"}, 0)), 1);
  Bytes negative{PlayerListPacket};
  PutS16(&negative, -1);
  PutS16(&negative, 0);
  Handle(negative);
  EXPECT_NE(Log().find("Bad number of players from server."), std::string::npos);
  Bytes huge{PlayerListPacket};
  PutS16(&huge, 3000);
  PutS16(&huge, 0);
  WriteString(&huge, "A");
  Handle(huge);
  EXPECT_EQ(BuildPlayerListLine(), "Players: A");
  // Names with control characters are made displayable.
  ASSERT_EQ(Handle(PlayerListPacketOf({"E\x1b[31mvil"}, 0)), 1);
  EXPECT_EQ(BuildPlayerListLine(), "Players: E?[31mvil");
}

TEST_F(DispatcherTest, ShortEmptyUnknownAndBombPacketsAreDroppedWithOneLine) {
  uint64_t dropped = PacketsDropped;
  EXPECT_EQ(HandlePacket(nullptr, 0), 0);
  EXPECT_EQ(Handle(Bytes{99}), 0);
  EXPECT_EQ(Handle(Bytes{ShipStatePacket, 1, 2}), 0);
  // Two megabytes of zeros in a tiny compressed chat: past the cap, so dropped.
  Bytes bomb{ChatPacket};
  bomb.insert(bomb.end(), 2u << 20, 0);
  EXPECT_EQ(Handle(CompressedPacket(bomb)), 0);
  EXPECT_EQ(Handle(Bytes{static_cast<uint8_t>(ChatPacket + 128), 1, 2, 3}), 0);
  EXPECT_EQ(PacketsDropped - dropped, 5u);
  EXPECT_NE(Log().find("Unknown packet type received."), std::string::npos);
  EXPECT_NE(Log().find("Dropped a chat packet from the server"), std::string::npos);
  std::string lines[MessageLogLines];
  EXPECT_EQ(CopyMessageLog(lines), 0);
}

TEST(InflateCappedTest, StreamsUpToTheCapAndRefusesBeyondIt) {
  Bytes data(100000, 'z');
  uLongf size = compressBound(data.size());
  Bytes packed(size);
  ASSERT_EQ(compress(packed.data(), &size, data.data(), data.size()), Z_OK);
  packed.resize(size);
  std::vector<uint8_t> out;
  EXPECT_EQ(InflateCapped(packed.data(), packed.size(), 100000, &out), 1);
  EXPECT_EQ(out, data);
  EXPECT_EQ(InflateCapped(packed.data(), packed.size(), 99999, &out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(InflateCapped(packed.data(), packed.size() - 3, 100000, &out), 0);
}

TEST_F(DispatcherTest, AKeepAliveIsAnsweredAndADisconnectLeavesTheNotice) {
  LoopbackServer server;
  ConnectTo(server);
  for (int i = 0; i < 6; ++i) AddMessageLine(std::to_string(i).c_str());
  ASSERT_EQ(Handle(Bytes{KeepAlivePacket}), 1);
  ASSERT_TRUE(server.WaitForPackets(3));
  EXPECT_EQ(server.Received()[2].bytes, Bytes{KeepAliveReplyPacket});
  EXPECT_FALSE(server.Received()[2].flags & ENET_PACKET_FLAG_RELIABLE);

  server.DisconnectClients();
  // Nothing but the disconnect is to come: the patience only guards against a hang.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (IsConnectedToServer() && std::chrono::steady_clock::now() < until) ServiceNetwork();
  EXPECT_FALSE(IsConnectedToServer());
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  for (int i = 0; i < DisconnectNoticeLines; ++i) EXPECT_EQ(lines[i], DisconnectNotice);
  EXPECT_EQ(lines[4], "1");
}

TEST_F(DispatcherTest, PacketsFromTheServerAreServicedAndApplied) {
  LoopbackServer server;
  ConnectTo(server);
  server.SendToClients(ChatPacketOf("hello from the server"), ENET_PACKET_FLAG_RELIABLE);
  server.SendToClients(BuildPlaceBlockPacket(0, 8, 8, 8, CubeBlock()), ENET_PACKET_FLAG_RELIABLE);
  uint64_t start = PacketsHandled;
  ServiceUntilHandled(start, 2);
  EXPECT_EQ(IsBlockPresentSilent(8, 8, 8, ShipList.ships[0]), 1);
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], "hello from the server");
}

}  // namespace
