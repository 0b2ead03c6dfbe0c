// What a server ordinarily sends is applied whole, and what a hostile one floods us with stops
// at the budget on what its traffic may make us hold, with one line each time. Every packet
// travels from a real ENet server on loopback and is taken in by the client's service step.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/byte_cursor.h"
#include "core/helpers.h"
#include "core/machine.h"
#include "core/options.h"
#include "net/dispatcher.h"
#include "net/packets.h"
#include "net/remote_players.h"
#include "net/server_budgets.h"
#include "net_fixture.h"
#include "ship/placement.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void PutMotion(Bytes* out, int64_t x) {
  PutS64(out, x);
  PutS64(out, 2);
  PutS64(out, 3);
  PutS32(out, 4);
  PutS32(out, 5);
  PutS32(out, 6);
}

Bytes ShipListPacketOf(const std::vector<std::string>& names) {
  Bytes packet{ShipListPacket};
  PutS32(&packet, static_cast<int32_t>(names.size()));
  for (const std::string& name : names) WriteString(&packet, name.c_str());
  for (size_t i = 0; i < names.size(); ++i) PutMotion(&packet, int64_t(i) * 100);
  return CompressedPacket(packet);
}

Bytes NewShipPacketOf(int32_t count, const std::string& name) {
  Bytes packet{NewShipPacket};
  PutS32(&packet, count);
  WriteString(&packet, name.c_str());
  PutMotion(&packet, 7);
  return packet;
}

Bytes PlayerListPacketOf(const std::vector<std::string>& names) {
  Bytes packet{PlayerListPacket};
  PutS16(&packet, static_cast<int16_t>(names.size()));
  PutS16(&packet, 0);
  for (size_t i = 0; i < names.size(); ++i) {
    WriteString(&packet, names[i].data(), names[i].size());
    PutS64(&packet, 10000 * int64_t(i + 1));
    PutS64(&packet, 0);
    PutS64(&packet, 0);
  }
  return CompressedPacket(packet);
}

Bytes ShipFilePacketOf(const std::string& name, const Bytes& data) {
  return CompressedPacket(BuildShipFilePacket(name.c_str(), data.data(), data.size()));
}

struct Cell {
  uint16_t x, y, z;
};

// The order a ship file holds its blocks in: by mega chunk, super chunk, chunk, then block.
void SortInShipFileOrder(std::vector<Cell>* cells) {
  auto key = [](const Cell& c) {
    CellIndices at = CellIndicesOf(c.x, c.y, c.z);
    return std::make_tuple(at.mega, at.super, at.chunk, at.block);
  };
  std::sort(cells->begin(), cells->end(), [&](const Cell& a, const Cell& b) { return key(a) < key(b); });
}

std::vector<Bytes> PlacementsOf(const std::vector<Cell>& cells) {
  std::vector<Bytes> packets;
  for (const Cell& c : cells) packets.push_back(BuildPlaceBlockPacket(0, c.x, c.y, c.z, NetWorldTest::CubeBlock()));
  return packets;
}

// A ship file image (before gzip) whose records each hold one block of a chunk of its own:
// record n is chunk n % 1000 of super chunk n / 1000 in mega chunk 0, its block 0.
Bytes ImageOfOneBlockChunks(int chunks) {
  Bytes image{ShipFileVersion, 4, 'T', 'e', 's', 't', 0};
  for (int n = 0; n < chunks; ++n) {
    PutU16(&image, 0);
    PutU16(&image, static_cast<uint16_t>(n / 1000));
    PutU16(&image, static_cast<uint16_t>(n % 1000));
    PutU16(&image, 1);
    PutU16(&image, PackBlockLook(1, 0, 1));
    PutU16(&image, 1);
    PutU16(&image, 0);
  }
  return image;
}

// A ship file image that inflates to `inflated` bytes and whose store passes `budget`: its
// records each open a chunk of their own, then zeros, where the records end (a count of 0).
// The store refuses it whatever else the list holds, and its read costs all its bytes.
Bytes PastTheStorePaddedTo(size_t budget, size_t inflated) {
  Bytes image = ImageOfOneBlockChunks(static_cast<int>(budget / CellTablesBytes) + 1);
  EXPECT_LT(image.size(), inflated);
  image.resize(inflated, 0);
  return image;
}

Bytes Gzipped(const Bytes& image) {
  Bytes gz;
  EXPECT_EQ(GzipBytes(image.data(), image.size(), &gz), 1);
  return gz;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

int ShipsHoldingBlocks() {
  int holding = 0;
  for (int i = 0; i < ShipList.count; ++i) holding += MegaChunkTable(ShipList.ships[i]) != nullptr;
  return holding;
}

// The file image of a ship of one cube block at (5, 5, 5).
Bytes OneBlockShipImage() {
  Ship ship;
  InitEmptyShip(ship, 0);
  SetBlockRaw(NetWorldTest::CubeBlock(), 5, 5, 5, ship);
  Bytes image;
  BuildShipFileImage(ship, &image);
  DestroyShip(ship);
  return image;
}

// The gzip stream of a ship file of the given inflated size: a header, then zeros (a record of
// count 0, which ends the records). Deflated a step at a time, so the inflated bytes are never
// held.
Bytes GzippedHeaderAndZeros(size_t inflated) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes step(1u << 20, 0), gz;
  const Bytes header{ShipFileVersion, 4, 'H', 'u', 'g', 'e', 0};
  std::copy(header.begin(), header.end(), step.begin());
  uint8_t out[65536];
  for (size_t done = 0; done < inflated;) {
    const size_t take = std::min(step.size(), inflated - done);
    done += take;
    stream.next_in = step.data();
    stream.avail_in = static_cast<uInt>(take);
    const int flush = done == inflated ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = out;
      stream.avail_out = sizeof out;
      deflate(&stream, flush);
      gz.insert(gz.end(), out, out + (sizeof out - stream.avail_out));
    } while (stream.avail_out == 0);
    std::fill(step.begin(), step.begin() + header.size(), 0);
  }
  deflateEnd(&stream);
  return gz;
}

// Files this process writes stop at a size (EFBIG), as on a disk quota; restored at the end.
class FileSizeLimit {
 public:
  void Set(rlim_t bytes) {
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
    previousSignal_ = signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    set_ = true;
  }
  void Restore() {
    if (!set_) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousSignal_);
    set_ = false;
  }
  ~FileSizeLimit() { Restore(); }

 private:
  rlimit saved_{};
  sighandler_t previousSignal_ = SIG_DFL;
  bool set_ = false;
};

// One case: what the server sends, and what the client then holds and logged.
struct TrafficCase {
  const char* name;
  std::function<void()> prepare;  // the client's own state first (may be empty)
  std::function<std::vector<Bytes>()> packets;
  std::function<void()> check;
};

class ServerTrafficTest : public NetPlayersTest {
 protected:
  // Back to a world of one empty ship, an empty log and nothing counted, for the next case.
  void FreshWorld() {
    for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
    free(ShipList.ships);
    ShipList.ships = static_cast<Ship*>(calloc(1, sizeof(Ship)));
    InitEmptyShip(ShipList.ships[0], 0);
    ShipList.count = 1;
    body_ = PlayerBody{};
    FreeRemotePlayers();
    AllocateRemotePlayers();
    ClearMessageLog();
    InitErrorLog();
    ResetServerBudgets();
    RemoveTree("saves");
  }

  // The server sends the packets in order, a few hundred at a time as a server streams a
  // long run of edits; the client's service step takes each batch in before the next is sent
  // (waiting as long as packets keep being taken in).
  void Relay(LoopbackServer& server, const std::vector<Bytes>& packets) {
    constexpr size_t Batch = 256;
    for (size_t first = 0; first < packets.size(); first += Batch) {
      size_t count = std::min(Batch, packets.size() - first);
      uint64_t start = PacketsHandled;
      for (size_t i = first; i < first + count; ++i) server.SendToClients(packets[i], ENET_PACKET_FLAG_RELIABLE);
      ServiceUntilHandled(start, count);
      ASSERT_EQ(PacketsHandled - start, count) << "the client did not take in every packet";
      ASSERT_TRUE(IsConnectedToServer());
    }
  }

  // Each case on a connection of its own, which no timeout ends however long the service
  // step takes (under the sanitizers, a ship list that loads four large ships takes a minute
  // on a busy machine), so a case never inherits what the last one left queued.
  void Run(const std::vector<TrafficCase>& cases) {
    for (const TrafficCase& c : cases) {
      SCOPED_TRACE(c.name);
      // The world is emptied and the packets built before the connection opens: under the
      // sanitizers freeing the last case's large ships takes seconds.
      FreshWorld();
      if (c.prepare) c.prepare();
      const std::vector<Bytes> packets = c.packets();
      LoopbackServer server(std::chrono::seconds(300));
      ConnectTo(server);
      Relay(server, packets);
      c.check();
      CloseNetworkHost();
    }
  }

  std::string Log() { return ReadFile("errors.txt"); }

};

std::vector<std::string> NewestLines(int count) {
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  std::vector<std::string> newest;
  for (int i = count - 1; i >= 0; --i) newest.push_back(lines[i]);  // oldest first
  return newest;
}

// The reach rule refused what real servers send (of a ring of 240 blocks sent in ship-file
// order, 137; the second piece of a ship; a block placed against one our older copy lacks),
// the ship list cap refused lists of more than 256 ships and every new ship after them, and the
// player list line kept 255 bytes. All of it is applied whole.
TEST_F(ServerTrafficTest, OrdinaryTrafficIsAppliedWhole) {
  std::vector<Cell> ring;
  // A ring of 240 blocks (radius 30) round a mega chunk corner, in the order its file holds them.
  for (int i = 0; i < 4000; ++i) {
    double angle = i * 2 * 3.14159265358979 / 4000;
    Cell c{static_cast<uint16_t>(5000 + std::floor(30 * std::cos(angle) + 0.5)),
           static_cast<uint16_t>(5000 + std::floor(30 * std::sin(angle) + 0.5)), 5000};
    bool known = false;
    for (const Cell& r : ring) known = known || (r.x == c.x && r.y == c.y);
    if (!known) ring.push_back(c);
  }
  ASSERT_EQ(ring.size(), 240u);
  SortInShipFileOrder(&ring);

  std::vector<Cell> pieces;  // two 3 x 3 x 3 pieces with 50 empty cells between them
  for (int piece = 0; piece < 2; ++piece)
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
          pieces.push_back(Cell{static_cast<uint16_t>(200 + piece * 53 + x), static_cast<uint16_t>(200 + y),
                                static_cast<uint16_t>(200 + z)});

  auto allPresent = [](const std::vector<Cell>& cells) {
    int present = 0;
    for (const Cell& c : cells) present += IsBlockPresentSilent(c.x, c.y, c.z, ShipList.ships[0]);
    EXPECT_EQ(present, static_cast<int>(cells.size()));
  };
  auto nothingRefused = [this] { EXPECT_EQ(Log().find("refused"), std::string::npos) << Log(); };

  std::vector<std::string> players;
  for (int i = 1; i <= 64; ++i) players.push_back("Astronaut_" + std::to_string(100 + i).substr(1));
  std::vector<std::string> longNames;
  for (int i = 0; i < 64; ++i) {
    longNames.push_back(std::string(OptionWordMax - 2, static_cast<char>('A' + i % 26)) + std::to_string(10 + i));
  }

  std::vector<TrafficCase> cases = {
      {"a 240-block ring placed block by block in ship-file order", nullptr,
       [&] { return PlacementsOf(ring); },
       [&] {
         allPresent(ring);
         nothingRefused();
       }},
      {"a ship in two pieces 50 cells apart", nullptr, [&] { return PlacementsOf(pieces); },
       [&] {
         allPresent(pieces);
         nothingRefused();
       }},
      {"a block placed against one our older copy lacks",
       [] { ASSERT_EQ(PlaceBlock(NetWorldTest::CubeBlock(), 300, 300, 300, ShipList.ships[0]), 1); },
       [] { return std::vector<Bytes>{BuildPlaceBlockPacket(0, 311, 300, 300, NetWorldTest::CubeBlock())}; },
       [&] {
         allPresent({{300, 300, 300}, {311, 300, 300}});
         nothingRefused();
       }},
      {"a list of 300 ships, then a new one",
       nullptr,
       [] {
         Bytes image = OneBlockShipImage();
         std::vector<std::string> names(300, "NULL");
         names[7] = "Cargo";
         return std::vector<Bytes>{ShipFilePacketOf("Cargo", Gzipped(image)), ShipListPacketOf(names),
                                   NewShipPacketOf(301, "NULL"), BuildPlaceBlockPacket(300, 9, 9, 9, NetWorldTest::CubeBlock())};
       },
       [&] {
         ASSERT_EQ(ShipList.count, 301);
         EXPECT_EQ(IsBlockPresentSilent(5, 5, 5, ShipList.ships[7]), 1);
         EXPECT_EQ(ShipList.ships[299].posX, 29900);
         EXPECT_EQ(ShipList.ships[300].posX, 7);
         // A ship without blocks costs its record: only the cargo ship and the one built on
         // hold tables, and the count of their store is what they hold.
         EXPECT_EQ(IsBlockPresentSilent(9, 9, 9, ShipList.ships[300]), 1);
         EXPECT_EQ(ShipsHoldingBlocks(), 2);
         EXPECT_EQ(ServerStoreBytes(), MeasureShipStore(ShipList.ships[7]) + MeasureShipStore(ShipList.ships[300]));
         EXPECT_EQ(AwaitingServerSync, 0);
         nothingRefused();
       }},
      {"a full server's 64 players", nullptr,
       [&] { return std::vector<Bytes>{PlayerListPacketOf(players)}; },
       [&] {
         ShowPlayerList();  // the Tab key
         std::string whole = "Players: ";
         for (size_t i = 0; i < players.size(); ++i) whole += (i ? ", " : "") + players[i];
         EXPECT_EQ(NewestLines(1)[0], whole);
         EXPECT_GT(whole.size(), 255u);
         nothingRefused();
       }},
      {"a full server's 64 players with the longest names this game's name option takes", nullptr,
       [&] { return std::vector<Bytes>{PlayerListPacketOf(longNames)}; },
       [&] {
         ShowPlayerList();
         std::vector<std::string> lines = PlayerListLines();
         ASSERT_GT(lines.size(), 1u);
         ASSERT_LE(lines.size(), static_cast<size_t>(MessageLogLines));
         std::vector<std::string> shown = NewestLines(static_cast<int>(lines.size()));
         EXPECT_EQ(shown, lines);
         std::string all;
         for (const std::string& line : shown) {
           EXPECT_LE(line.size(), MaxShownLineBytes);
           all += line;
         }
         EXPECT_EQ(all.rfind("Players: ", 0), 0u);
         for (const std::string& name : longNames) {
           EXPECT_NE(all.find(name), std::string::npos) << name;
           EXPECT_NE(Log().find("\t " + name + " \n"), std::string::npos) << name;
         }
         nothingRefused();
       }},
  };
  Run(cases);
}

std::vector<std::string> HeldPlayerNames() {
  std::vector<PlayerBody> bodies;
  std::vector<std::string> names;
  CopyRemotePlayers(&bodies, &names, nullptr);
  return names;
}

std::string JoinedWith(const std::vector<std::string>& parts, const std::string& between) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? between : "") + parts[i];
  return joined;
}

// Names as long as a login can give are held whole; longer ones are cut to that with one line
// for the list, and a list with nothing cut has no such line. The Tab key shows every name whole,
// exactly as held, on lines the message window can show, each line but the last ending with the
// "," after its last name; and the lines it logs are the lines it shows.
TEST_F(ServerTrafficTest, PlayerNamesAreHeldWholeAndTheTabListShowsThemExactly) {
  const std::string cutLine = "names were cut to the";
  auto tabListIsExact = [this](const std::vector<std::string>& held) {
    ShowPlayerList();
    std::vector<std::string> lines = PlayerListLines();
    EXPECT_EQ(JoinedWith(lines, " "), "Players: " + JoinedWith(held, ", "));
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), MaxShownLineBytes) << i;
      if (i + 1 < lines.size()) {
        EXPECT_EQ(lines[i].back(), ',') << i;
      }
    }
    size_t shown = std::min(lines.size(), static_cast<size_t>(MessageLogLines));
    lines.resize(shown);
    EXPECT_EQ(NewestLines(static_cast<int>(shown)), lines);
    for (const std::string& line : lines) EXPECT_EQ(CountOf(Log(), "info: Msg: " + line + " \n"), 1u);
    return lines;
  };
  auto namesOf = [](std::initializer_list<std::pair<size_t, char>> sizes) {
    std::vector<std::string> names;
    for (const auto& [bytes, letter] : sizes) names.push_back(std::string(bytes, letter));
    return names;
  };

  const std::vector<std::string> loginLengths = {std::string(64, 'a'), std::string(100, 'b'),
                                                 std::string(255, 'c'), "E\x1b[31mvil"};
  const std::vector<std::string> pastLogin = namesOf({{256, 'd'}, {1000, 'e'}, {65535, 'f'}, {2, 'g'}});
  // 15 names of 63 bytes with their ", " fill a line to 982 bytes: a 41-byte name after them
  // would make it 1,025, and a 39-byte one 1,023 with no room for the "," before the next.
  std::vector<std::string> fullLine(15), fullLineAndOne(15);
  for (int i = 0; i < 15; ++i) fullLine[i] = fullLineAndOne[i] = std::string(62, static_cast<char>('A' + i)) + "~";
  fullLine.push_back(std::string(41, 'z'));
  fullLineAndOne.push_back(std::string(39, 'y'));
  fullLineAndOne.push_back("Zed");
  // Lists held whole whose Tab list takes two lines, the second as given.
  auto fullLineCase = [&](const char* label, const std::vector<std::string>& names, std::string second) {
    return TrafficCase{label, nullptr, [&names] { return std::vector<Bytes>{PlayerListPacketOf(names)}; },
                       [&names, second, tabListIsExact] {
                         EXPECT_EQ(HeldPlayerNames(), names);
                         std::vector<std::string> lines = tabListIsExact(names);
                         ASSERT_EQ(lines.size(), 2u);
                         EXPECT_EQ(lines[1], second);
                       }};
  };
  std::vector<std::string> longest;  // a full server's 64 players at the login's longest names
  for (int i = 0; i < 64; ++i) {
    longest.push_back(std::string(MaxPlayerNameBytes - 2, static_cast<char>('a' + i % 26)) + std::to_string(10 + i));
  }

  std::vector<TrafficCase> cases = {
      {"names of 64, 100 and 255 bytes, and one made displayable", nullptr,
       [&] { return std::vector<Bytes>{PlayerListPacketOf(loginLengths)}; },
       [&] {
         std::vector<std::string> held = loginLengths;
         held[3] = "E?[31mvil";
         EXPECT_EQ(HeldPlayerNames(), held);
         EXPECT_EQ(CountOf(Log(), cutLine), 0u) << Log();
         EXPECT_EQ(tabListIsExact(held).size(), 1u);
       }},
      {"names past the login's longest", nullptr,
       [&] { return std::vector<Bytes>{PlayerListPacketOf(pastLogin)}; },
       [&] {
         std::vector<std::string> held = namesOf({{255, 'd'}, {255, 'e'}, {255, 'f'}, {2, 'g'}});
         EXPECT_EQ(HeldPlayerNames(), held);
         EXPECT_EQ(CountOf(Log(), cutLine), 1u) << Log();
         EXPECT_EQ(CountOf(Log(), "WARN: Player list from the server: 3 names were cut to the 255 bytes"), 1u);
         tabListIsExact(held);
       }},
      fullLineCase("15 names of 63 bytes and one of 41", fullLine, fullLine.back()),
      fullLineCase("15 names of 63 bytes, one of 39 and one more", fullLineAndOne,
                   std::string(39, 'y') + ", Zed"),
      {"a full server's 64 players at the login's longest names", nullptr,
       [&] { return std::vector<Bytes>{PlayerListPacketOf(longest)}; },
       [&] {
         EXPECT_EQ(HeldPlayerNames(), longest);
         EXPECT_EQ(CountOf(Log(), cutLine), 0u);
         for (const std::string& name : longest) EXPECT_EQ(CountOf(Log(), "\t " + name + " \n"), 1u) << name;
         // Three such names fill a line: the list takes 22 lines, and the message log keeps the
         // first 16 of them with one line that the rest was not shown.
         tabListIsExact(longest);
         EXPECT_EQ(PlayerListLines().size(), 22u);
         EXPECT_EQ(CountOf(Log(), "WARN: The player list was shown in part: its 22 lines are more than the 16"), 1u);
       }},
      {"the most players a list may count, at the login's longest names", nullptr,
       [] { return std::vector<Bytes>{PlayerListPacketOf(std::vector<std::string>(MaxNetworkPlayers, std::string(255, 'q')))}; },
       [&] {
         EXPECT_EQ(RemotePlayerCount, MaxNetworkPlayers);
         EXPECT_EQ(HeldPlayerNames().back(), std::string(255, 'q'));
         EXPECT_EQ(CountOf(Log(), "Dropped"), 0u);
       }},
  };
  Run(cases);
}

// A ship file image of the records given: each a chunk's level indices and its block numbers.
typedef std::map<std::tuple<uint16_t, uint16_t, uint16_t>, std::vector<uint16_t>> ChunkBlocks;

Bytes ImageOfChunks(const ChunkBlocks& byChunk) {
  Bytes image{ShipFileVersion, 4, 'T', 'e', 's', 't', 0};
  for (const auto& [levels, blocks] : byChunk) {
    PutU16(&image, std::get<0>(levels));
    PutU16(&image, std::get<1>(levels));
    PutU16(&image, std::get<2>(levels));
    PutU16(&image, static_cast<uint16_t>(blocks.size()));
    for (uint16_t block : blocks) {
      PutU16(&image, PackBlockLook(1, 0, 1));
      PutU16(&image, 1);
      PutU16(&image, block);
    }
  }
  return image;
}

// The cells of a ship, sorted into the chunk records its file holds.
template <class Cells>
Bytes ImageOfCells(Cells&& forEachCell) {
  ChunkBlocks byChunk;
  forEachCell([&](int x, int y, int z) {
    CellIndices at = CellIndicesOf(static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z));
    byChunk[{at.mega, at.super, at.chunk}].push_back(at.block);
  });
  for (auto& [levels, blocks] : byChunk) std::sort(blocks.begin(), blocks.end());
  return ImageOfChunks(byChunk);
}

// A solid cube of side n with its lowest corner at (at, at, at); hollow keeps its faces only.
Bytes CubeImage(int at, int n, bool hollow) {
  return ImageOfCells([&](auto cell) {
    for (int z = at; z < at + n; ++z)
      for (int y = at; y < at + n; ++y)
        for (int x = at; x < at + n; ++x) {
          bool face = x == at || y == at || z == at || x == at + n - 1 || y == at + n - 1 || z == at + n - 1;
          if (face || !hollow) cell(x, y, z);
        }
  });
}

size_t BlocksOf(const Ship& ship) {
  size_t blocks = 0;
  ForEachPresentBlock(ship, [&](const Block&, const GraphicBlock*, CellIndices) { ++blocks; });
  return blocks;
}

size_t StoreOfImage(const Bytes& image) { return ShipImageStoreBytes(image.data(), image.size(), SIZE_MAX); }

// The blocks a whole image holds: its records' counts.
size_t BlocksInImage(const Bytes& image) {
  ByteCursor cursor = MakeCursor(image.data(), image.size());
  SkipBytes(&cursor, 2 + image[1] + 1);
  size_t blocks = 0;
  while (CursorLeft(cursor) >= ChunkHeaderBytes) {
    SkipBytes(&cursor, 6);
    uint16_t count = ReadU16(&cursor);
    SkipBytes(&cursor, count * BlockEntryBytes);
    blocks += count;
  }
  return blocks;
}

// A block placed into a mega chunk a ship does not have yet: its tables down to the cells.
constexpr size_t StoreOfAFarPlacement = SuperChunkTableBytes + ChunkTableBytes + CellTablesBytes;

uint64_t AvailableMemoryBytes() {
  std::string info = ReadFile("/proc/meminfo");
  size_t at = info.find("MemAvailable:");
  return at == std::string::npos ? 0 : std::stoull(info.substr(at + 13)) * 1024;
}

// What one byte the client holds costs the process under the build's sanitizer, and how much
// of the machine's free memory a test may take beside the other tests of a parallel run.
// Under a sanitizer the pace sets the most store a case holds and the share of a row's listed
// ships it sends, so that even beside four times as many busy threads as cores a test takes a
// small share of ctest's limit: each ship costs a download, a written file and a load, each
// held table an allocation and its filling, and a sanitizer slows both several times over.
// The plain build holds the busy server's whole world the machine gives a test; only the
// floods, which fill the budget again for each of their cases, keep a pace there.
// Under ThreadSanitizer the peak is not checked: its shadow is mapped as threads touch memory
// and what is freed stays in its caches, so the peak says little of what the client holds.
#if defined(__SANITIZE_THREAD__)
constexpr uint64_t TestMemoryShare = 128;     // its shadow takes four bytes for each byte held
constexpr uint64_t PaceStoreBytes = 96u << 20;
constexpr uint64_t WorldPaceStoreBytes = PaceStoreBytes;
constexpr int ListedShipsShare = 10;
constexpr double ResidentPerHeldByte = 0;
constexpr uint64_t SanitizerKeeps = 0;
constexpr bool PeakMemoryChecked = false;
constexpr size_t AnnouncedFileBytes = MaxShipFileBytes / 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr uint64_t TestMemoryShare = 32;      // a slower pace, and a shadow of one byte in eight
constexpr uint64_t PaceStoreBytes = 128u << 20;
constexpr uint64_t WorldPaceStoreBytes = PaceStoreBytes;
constexpr int ListedShipsShare = 10;
constexpr double ResidentPerHeldByte = 1.25;
constexpr uint64_t SanitizerKeeps = 256u << 20;  // freed memory it holds back from reuse
constexpr bool PeakMemoryChecked = true;
constexpr size_t AnnouncedFileBytes = MaxShipFileBytes / 4;
#else
constexpr uint64_t TestMemoryShare = 4;
constexpr uint64_t PaceStoreBytes = 512u << 20;
constexpr uint64_t WorldPaceStoreBytes = UINT64_MAX;  // no pace: the whole world this machine holds
constexpr int ListedShipsShare = 1;
constexpr double ResidentPerHeldByte = 1.0;
constexpr uint64_t SanitizerKeeps = 0;
constexpr bool PeakMemoryChecked = true;
// What the file a flood of new ships announces inflates to: the largest a ship file may be,
// and a quarter of it under a sanitizer, whose one read of it would take a large share of the
// patience a packet is given on a busy machine.
constexpr size_t AnnouncedFileBytes = MaxShipFileBytes;
#endif

// The store a case may make the client hold here: the budget the client computed, unless the
// machine running the tests cannot give that much to one test beside the others, or the
// build's pace (at most `pace` bytes) would make holding it take too long.
size_t TestStoreAllowance(uint64_t pace) {
  uint64_t share = AvailableMemoryBytes() / TestMemoryShare;
  if (share == 0 || share > pace) share = pace;
  return share < ServerStoreBudgetBytes() ? static_cast<size_t>(share) : ServerStoreBudgetBytes();
}

// What the peak memory of a case may rise by over the store it made the client hold: the
// packets as ENet and the service step hold them, a file's inflated image while it loads, and
// what the allocator keeps beside the tables.
constexpr uint64_t PeakMemoryMargin = 160u << 20;
uint64_t MostPeakMemory(uint64_t residentBefore, size_t held) {
  return residentBefore + static_cast<uint64_t>(static_cast<double>(held) * ResidentPerHeldByte) + PeakMemoryMargin +
         SanitizerKeeps;
}

// The store the client computed its budget from, and the budget the cases here may use.
class BusyServerTest : public ServerTrafficTest {
 protected:
  void SetUp() override {
    ServerTrafficTest::SetUp();
    allowance_ = TestStoreAllowance(PaceStoreBytes);
    worldAllowance_ = TestStoreAllowance(WorldPaceStoreBytes);
    if (worldAllowance_ < ServerStoreBudgetBytes() || allowance_ < ServerStoreBudgetBytes()) {
      printf("The client's store budget is %.0f MiB; this machine and build give a busy world %.0f MiB and a flood "
             "%.0f MiB: cases are scaled to it\n",
             ServerStoreBudgetBytes() / 1048576.0, worldAllowance_ / 1048576.0, allowance_ / 1048576.0);
    }
  }
  void TearDown() override {
    SetServerStoreBudgetBytes(0);
    ServerTrafficTest::TearDown();
  }
  size_t allowance_ = 0;       // what a flood's case may hold
  size_t worldAllowance_ = 0;  // what a busy server's world may hold
};

// Records over several mega chunks that share their super and chunk indices: each mega chunk
// has tables of its own, and the estimate counts every one as the load makes it.
TEST_F(ServerTrafficTest, TheStoreEstimateOfAFileIsTheStoreItsLoadHolds) {
  struct Case {
    const char* name;
    Bytes image;
  };
  ChunkBlocks sameIndices;
  for (uint16_t mega = 0; mega < 5; ++mega) sameIndices[{mega, 3, 7}] = {0, 1, 999};
  ChunkBlocks spread;
  for (uint16_t mega = 0; mega < 3; ++mega)
    for (uint16_t super = 0; super < 3; ++super)
      for (uint16_t chunk = 0; chunk < 4; ++chunk) spread[{static_cast<uint16_t>(mega * 100), super, chunk}] = {5};
  std::vector<Case> cases = {
      {"five mega chunks, each with super chunk 3 and chunk 7", ImageOfChunks(sameIndices)},
      {"three mega chunks of three super chunks of four chunks", ImageOfChunks(spread)},
      // The largest ship the benchmarks build, off the chunk grid: 1,331 chunks in 8 super chunks.
      {"a million-block cube off the chunk grid", CubeImage(5005, 100, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ship ship;
    memset(&ship, 0, sizeof ship);
    InitShip(ship, 0);
    ASSERT_EQ(ApplyShipFileBytes(ship, c.image.data(), c.image.size(), ShipReadBlocks, ShipBytesWhole, "test", nullptr), 1);
    RebuildDerivedShipData(ship);
    EXPECT_EQ(StoreOfImage(c.image), MeasureShipStore(ship));
    DestroyShip(ship);
  }
  EXPECT_EQ(StoreOfImage(ImageOfChunks(sameIndices)),
            MegaChunkTableBytes + 5 * (SuperChunkTableBytes + ChunkTableBytes + CellTablesBytes));
}

// Figures a file system gives, and whether a file of them is written.
TEST(SavesBudget, AFileIsRefusedOnlyWhereItWouldLeaveLessThanTheMarginFree) {
  const uint64_t GiB = 1ull << 30, MiB = 1ull << 20;
  struct Case {
    uint64_t length, freeBytes, total;
    int fits;
  };
  const Case cases[] = {
      {16 * MiB, 100 * GiB, 250 * GiB, 1},           // a large disk keeps 1 GiB
      {16 * MiB, GiB + 16 * MiB, 250 * GiB, 1},      // exactly the margin left
      {16 * MiB, GiB + 16 * MiB - 1, 250 * GiB, 0},  // a byte short of it
      {MiB, 60 * MiB, GiB, 1},                       // a 1 GiB disk keeps 5 %: 51.2 MiB
      {MiB, 52 * MiB, GiB, 0},
      {0, 0, GiB, 0},  // nothing free: not even an empty file
      {1, 10, 0, 1},   // a file system that reports no size keeps nothing back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " into " + std::to_string(c.freeBytes) + " of " + std::to_string(c.total));
    EXPECT_EQ(SavesFitRoom(c.length, c.freeBytes, c.total), c.fits);
  }
  EXPECT_EQ(SavesKeptFreeBytes(250 * GiB), GiB);
  EXPECT_EQ(SavesKeptFreeBytes(10 * GiB), GiB / 2);
}

// The store budget is a quarter of the memory this process may have: a cgroup's limit below the
// machine's memory lowers it; "max", or a limit above the memory, leaves the machine's.
TEST(StoreBudget, IsAQuarterOfTheMemoryTheProcessMayHave) {
  const uint64_t physical = PhysicalMemoryBytes();
  ASSERT_GT(physical, 0u);
  const uint64_t GiB = 1ull << 30;
  struct Case {
    std::string limit;
    uint64_t memory;
    std::string parentLimit = "max\n";  // the cgroup above the process's
  };
  const Case cases[] = {
      {"1073741824\n", std::min(physical, GiB)},
      {std::to_string(physical / 2) + "\n", physical / 2},
      {"max\n", physical},
      {std::to_string(physical * 2) + "\n", physical},
      // A parent's lower limit holds for the process too.
      {std::to_string(physical / 2) + "\n", physical / 4, std::to_string(physical / 4) + "\n"},
  };
  FreshDirectory directory;
  WriteFile("cgroup", "0::/game\n");
  MakeDirectory("fs");
  MakeDirectory("fs/game");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit.substr(0, c.limit.size() - 1) + " below " + c.parentLimit.substr(0, c.parentLimit.size() - 1));
    WriteFile("fs/memory.max", c.parentLimit);
    WriteFile("fs/game/memory.max", c.limit);
    SetStoreBudgetCgroupFiles("cgroup", "fs");  // the budget is read afresh
    EXPECT_EQ(ServerStoreBudgetBytes(), c.memory / ServerStoreShareOfMemory);
  }
  SetStoreBudgetCgroupFiles(nullptr, nullptr);
  EXPECT_EQ(ServerStoreBudgetBytes(), StoreBudgetOfMemory(ProcessMemoryLimitBytes()));
}

// What a busy server ordinarily sends: hundreds of listed ships with their files, ships far
// larger than any benchmark cube, a full server of long names, and block edits on every listed
// ship afterwards. Each is held whole.
TEST_F(BusyServerTest, ABusyServersWorldIsHeldWhole) {
  struct Busy {
    const char* name;
    int ships;
    std::function<Bytes(int)> image;  // ship i's file image
  };
  auto asteroid = [&](int i) {
    // Three rocks of the server's default largest size, each listed a hundred times.
    static Bytes rocks[3];
    Bytes& rock = rocks[i % 3];
    if (rock.empty()) {
      // A rock's rough shape: a ball of radius 37 with 1,000-cell satellites, as the generator
      // grows at size 200 (some 211,000 blocks over some 480 chunks).
      rock = ImageOfCells([&](auto cell) {
        const int r = 37 + i % 3;
        for (int z = -r; z <= r; ++z)
          for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
              if (x * x + y * y + z * z <= r * r) cell(5000 + x, 5000 + y, 5000 + z);
        for (int s = 0; s < 8; ++s)
          for (int z = 0; z < 10; ++z)
            for (int y = 0; y < 10; ++y)
              for (int x = 0; x < 10; ++x)
                cell(5000 + (s & 1 ? 60 : -70) + x, 5000 + (s & 2 ? 60 : -70) + y, 5000 + (s & 4 ? 60 : -70) + z);
      });
    }
    return rock;
  };
  const std::vector<Busy> busy = {
      {"300 ships, each an 8,000-block cube off the chunk grid", 300, [](int) { return CubeImage(5005, 20, false); }},
      {"300 ships, each a 5,048-block hollow hull", 300, [](int) { return CubeImage(4995, 30, true); }},
      {"300 asteroids of the server's largest default size", 300, asteroid},
      {"one 237,608-block hollow hull", 1, [](int) { return CubeImage(4900, 200, true); }},
      {"one 1,000 x 1,000 plate", 1,
       [](int) {
         return ImageOfCells([](auto cell) {
           for (int y = 4500; y < 5500; ++y)
             for (int x = 4500; x < 5500; ++x) cell(x, y, 5000);
         });
       }},
  };
  for (const Busy& b : busy) {
    SCOPED_TRACE(b.name);
    FreshWorld();
    std::vector<Bytes> images;
    size_t store = 0;
    int ships = 0;
    const int listed = std::max(1, b.ships / ListedShipsShare);
    if (listed < b.ships) printf("%s: %d of its %d ships are listed at this build's pace\n", b.name, listed, b.ships);
    for (int i = 0; i < listed; ++i) {
      Bytes image = b.image(i);
      size_t more = StoreOfImage(image) + StoreOfAFarPlacement;
      if (store + more > worldAllowance_) break;
      store += more;
      images.push_back(std::move(image));
      ++ships;
    }
    if (ships < listed) {
      printf("%s: %d of the %d ships fit the %.0f MiB this test may hold (they would need more)\n", b.name, ships,
             listed, worldAllowance_ / 1048576.0);
    }
    if (ships == 0) {
      printf("%s: not run: its one ship needs more than the %.0f MiB this test may hold here\n", b.name,
             worldAllowance_ / 1048576.0);
      continue;
    }
    SetServerStoreBudgetBytes(worldAllowance_);
    std::vector<Bytes> packets;
    std::vector<std::string> names;
    // The same image packs the same: each distinct image (a row repeats a few) is packed once.
    std::vector<std::pair<size_t, Bytes>> packed;  // an image's first index, and its packed bytes
    for (int i = 0; i < ships; ++i) {
      auto same = std::find_if(packed.begin(), packed.end(), [&](const auto& p) { return images[p.first] == images[i]; });
      if (same == packed.end()) same = packed.insert(packed.end(), {static_cast<size_t>(i), Gzipped(images[i])});
      names.push_back("Ship" + std::to_string(i));
      packets.push_back(ShipFilePacketOf(names.back(), same->second));
    }
    packets.push_back(ShipListPacketOf(names));
    // Then a block edit on every listed ship, into a chunk none of them has yet.
    for (int i = 0; i < ships; ++i) packets.push_back(BuildPlaceBlockPacket(i, 9000, 9000, 9000, NetWorldTest::CubeBlock()));
    std::vector<size_t> blocks;
    for (const Bytes& image : images) blocks.push_back(BlocksInImage(image));
    images.clear();
    // A full server of the longest names a login may give.
    std::vector<std::string> players;
    for (int i = 0; i < 64; ++i) players.push_back(std::string(253, static_cast<char>('a' + i % 26)) + std::to_string(10 + i));
    packets.push_back(PlayerListPacketOf(players));

    uint64_t residentBefore = ProcessMemoryBytes("VmRSS:");
    RestartPeakMemory();
    LoopbackServer server(std::chrono::seconds(300));
    ConnectTo(server);
    Relay(server, packets);
    uint64_t peak = ProcessMemoryBytes("VmHWM:");
    CloseNetworkHost();

    ASSERT_EQ(ShipList.count, ships);
    size_t held = 0;
    for (int i = 0; i < ships; ++i) {
      const Ship& ship = ShipList.ships[i];
      EXPECT_EQ(IsBlockPresentSilent(9000, 9000, 9000, ship), 1) << "ship " << i;
      EXPECT_EQ(BlocksOf(ship), blocks[i] + 1) << "ship " << i;
      held += MeasureShipStore(ship);
    }
    EXPECT_EQ(held, ServerStoreBytes());
    EXPECT_EQ(held, store);
    std::vector<PlayerBody> bodies;
    std::vector<std::string> heldNames;
    CopyRemotePlayers(&bodies, &heldNames, nullptr);
    ASSERT_EQ(heldNames.size(), players.size());
    for (size_t i = 0; i < players.size(); ++i) EXPECT_TRUE(heldNames[i] == players[i]) << "player " << i << " is held as " << heldNames[i].size() << " bytes";
    EXPECT_EQ(Log().find("refused"), std::string::npos) << Log().substr(0, 2000);
    printf("%s: %d ships, %.1f MiB of store, peak memory %.1f MiB over the %.1f MiB before\n", b.name, ships,
           held / 1048576.0, (peak - std::min(peak, residentBefore)) / 1048576.0, residentBefore / 1048576.0);
    if (PeakMemoryChecked && peak > 0) {
      EXPECT_LE(peak, MostPeakMemory(residentBefore, held));
    }
  }
}

// Measured before: a 2,140-byte ship file listed 16 times held 1.41 GB; placements two cells
// apart walking into new chunks, 148 MB for 207 KB; 15 player names of 65,535 bytes logged 983 KB;
// 16 MiB ship files under new names, 134 MB of saves/ for 130 KB. Each stops at its budget.
TEST_F(BusyServerTest, FloodsStopAtTheirBudgetsWithOneLineEachTime) {
  // The floods run against the budget this machine gives a test, taken down to an even count
  // of MiB and a half: the refusal lines print it with %.0f, which rounds that half to even.
  size_t evenMiB = allowance_ / 1048576 - 1;
  evenMiB -= evenMiB % 2;
  const size_t budget = evenMiB * 1048576 + 1048576 / 2;
  char budgetMiB[32];  // the figure as the refusal line prints it
  snprintf(budgetMiB, sizeof budgetMiB, "%.0f", static_cast<double>(budget) / 1048576.0);
  const std::string allShips = std::string("MiB of store, past the ") + budgetMiB + " MiB they may have";
  // A file of this many one-block chunks passes the budget alone; four of the other fit it, five do not.
  const int past = static_cast<int>(budget / CellTablesBytes) + 1000;
  int quarter = static_cast<int>(budget / 4 / CellTablesBytes);
  while (StoreOfImage(ImageOfOneBlockChunks(quarter)) > budget / 4) quarter -= 10;
  // Each step walks into the next chunk along x, row after row of chunks: every 26-byte
  // placement asks for a chunk's 46 KB of tables (and every tenth for a chunk table), until
  // the walk has asked for more than the budget.
  std::vector<Cell> walk;
  const size_t steps = budget / CellTablesBytes + 500;
  for (int y = 5; walk.size() < steps; y += 10)
    for (int x = 5; x <= 9995 && walk.size() < steps; x += 10) walk.push_back(Cell{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 5});
  size_t logBefore = 0;
  SetServerStoreBudgetBytes(budget);
  // Files of the player's own, or of an earlier session, that a refused download must leave whole.
  const Bytes older = OneBlockShipImage();
  const char* const ownSaves[] = {"Default", "Default.new", "Default.new.7"};
  auto writeOlder = [&](const std::string& name) {
    ASSERT_EQ(EnsureFolderOf("saves/x.hvb"), 1);
    ASSERT_EQ(WriteFileWhole(("saves/" + name + ".hvb").c_str(), older.data(), older.size()), 1);
  };
  // A file refused this run, then listed: the ship stays empty and the older file as it was.
  auto listedEmptyBesideOlder = [&](const std::string& name) {
    const std::string path = "saves/" + name + ".hvb";
    EXPECT_EQ(ReadFile(path), std::string(older.begin(), older.end()));
    ASSERT_EQ(ShipList.count, 1);
    EXPECT_EQ(ShipsHoldingBlocks(), 0);
    EXPECT_EQ(CountOf(Log(), "WARN: Listed ship not loaded: its file " + path + " from the server was refused this run"), 1u)
        << Log();
  };
  FileSizeLimit sizeLimit;
  std::chrono::steady_clock::time_point announced;
  // The reads of files the store refuses, under a budget of 4 MiB: a list may read 1 MiB.
  constexpr size_t RefusedReadsBudget = 4u << 20;
  std::unique_ptr<FileReads> reads;

  std::vector<TrafficCase> cases = {
      {"a small file whose records each open a chunk, past the budget alone, listed 16 times", nullptr,
       [&] {
         return std::vector<Bytes>{ShipFilePacketOf("Small", Gzipped(ImageOfOneBlockChunks(past))),
                                   ShipListPacketOf(std::vector<std::string>(16, "Small"))};
       },
       [&] {
         ASSERT_EQ(ShipList.count, 16);
         EXPECT_EQ(ShipsHoldingBlocks(), 0);
         // The count stopped early: the line says how far it got.
         EXPECT_EQ(CountOf(Log(), "WARN: Loading listed ship saves/Small.hvb refused: the server's ships would hold more than "), 16u)
             << Log().substr(0, 4000);
         // Its store was measured once: the 15 ships after the first are refused unread.
         EXPECT_EQ(CountOf(Log(), "Loading Ship: saves/Small.hvb"), 1u);
         EXPECT_EQ(CountOf(Log(), allShips), 16u);
       }},
      {"a small file whose records each open a chunk, a quarter of the budget, listed 16 times", nullptr,
       [&] {
         return std::vector<Bytes>{ShipFilePacketOf("Small", Gzipped(ImageOfOneBlockChunks(quarter))),
                                   ShipListPacketOf(std::vector<std::string>(16, "Small"))};
       },
       [&] {
         ASSERT_EQ(ShipList.count, 16);
         size_t held = 0;
         for (int i = 0; i < ShipList.count; ++i) held += MeasureShipStore(ShipList.ships[i]);
         EXPECT_LE(held, budget);
         EXPECT_EQ(held, ServerStoreBytes());
         EXPECT_EQ(ShipsHoldingBlocks(), 4);
         EXPECT_EQ(IsBlockPresentSilent(10, 0, 0, ShipList.ships[3]), 1);  // record 1
         EXPECT_EQ(CountOf(Log(), "WARN: Loading listed ship saves/Small.hvb refused: the server's ships would hold "), 12u)
             << Log().substr(0, 4000);
         // Its store was measured at the first read: the ships past the budget are refused unread.
         EXPECT_EQ(CountOf(Log(), "Loading Ship: saves/Small.hvb"), 4u);
         EXPECT_EQ(CountOf(Log(), allShips), 12u);
       }},
      {"placements walking into new chunks", nullptr,
       [&] {
         // Past the budget, placements into the store the ship holds still land.
         std::vector<Bytes> packets = PlacementsOf(walk);
         packets.push_back(BuildPlaceBlockPacket(0, 6, 5, 5, NetWorldTest::CubeBlock()));
         packets.push_back(BuildPlaceBlockPacket(0, 9998, 11, 5, NetWorldTest::CubeBlock()));
         return packets;
       },
       [&] {
         const Ship& ship = ShipList.ships[0];
         size_t placed = 0;
         for (const Cell& c : walk) placed += IsBlockPresentSilent(c.x, c.y, c.z, ship);
         EXPECT_GT(placed, walk.size() / 2);
         EXPECT_LT(placed, walk.size());
         // It stops at the budget: the next chunk would not fit.
         EXPECT_LE(MeasureShipStore(ship), budget);
         EXPECT_GT(MeasureShipStore(ship) + CellTablesBytes, budget);
         EXPECT_EQ(CountOf(Log(), "WARN: Block edit from the server refused: the server's ships would hold "), walk.size() - placed);
         EXPECT_EQ(CountOf(Log(), allShips), walk.size() - placed);
         EXPECT_EQ(IsBlockPresentSilent(6, 5, 5, ship), 1);
         EXPECT_EQ(IsBlockPresentSilent(9998, 11, 5, ship), 1);
       }},
      {"player names of 65,535 bytes", [&] { logBefore = Log().size(); },
       [] { return std::vector<Bytes>{PlayerListPacketOf(std::vector<std::string>(15, std::string(65535, 'n')))}; },
       [&] {
         std::vector<PlayerBody> bodies;
         std::vector<std::string> names;
         CopyRemotePlayers(&bodies, &names, nullptr);
         ASSERT_EQ(names.size(), 15u);
         for (const std::string& name : names) EXPECT_EQ(name, std::string(MaxPlayerNameBytes, 'n'));
         // A line for each name as held, one for the list and one that names were cut.
         EXPECT_LT(Log().size() - logBefore, 15 * (MaxPlayerNameBytes + 20) + 300);
         EXPECT_EQ(CountOf(Log(), "WARN: Player list from the server: 15 names were cut to the 255 bytes"), 1u) << Log();
       }},
      {"4,096 players of the longest names this game's name option takes", [&] { logBefore = Log().size(); },
       [] { return std::vector<Bytes>{PlayerListPacketOf(std::vector<std::string>(4096, std::string(OptionWordMax, 'p')))}; },
       [&] {
         EXPECT_EQ(RemotePlayerCount, 4096);
         EXPECT_LE(Log().size() - logBefore, MaxLoggedBytesPerPacket + 1000);
         EXPECT_EQ(CountOf(Log(), "WARN: The rest of this player list packet's lines are not logged"), 1u);
         ShowPlayerList();
         std::string lines[MessageLogLines];
         EXPECT_EQ(CopyMessageLog(lines), MessageLogLines);
         EXPECT_EQ(CountOf(Log(), "WARN: The player list was shown in part"), 1u);
       }},
      {"ship files of 16 MiB under new names, as far as the disk keeps room", nullptr,
       [] {
         std::vector<Bytes> packets;
         Bytes data((16u << 20) - 64, 'b');
         for (int i = 1; i <= 6; ++i) packets.push_back(ShipFilePacketOf("Big" + std::to_string(i), data));
         packets.push_back(ShipFilePacketOf("Big1", data));  // a name sent again counts once
         return packets;
       },
       [&] {
         // Each is written unless it would leave less than the margin free, with a line when not.
         size_t written = 0;
         for (int i = 1; i <= 6; ++i) written += FileExists("saves/Big" + std::to_string(i) + ".hvb");
         EXPECT_EQ(CountOf(Log(), "WARN: Ship file from the server refused: writing its 16.00 MiB would leave less than "), 6 - written)
             << Log();
         uint64_t freeBytes = 0, total = 0;
         ASSERT_EQ(FileSystemRoom("saves", &freeBytes, &total), 1);
         if (written < 6) {
           EXPECT_FALSE(SavesFitRoom(16u << 20, freeBytes, total));
         }
         if (written == 6) {  // a name sent again is written again
           EXPECT_EQ(CountOf(Log(), "Downloading ship Big1"), 2u);
         }
       }},
      {"a file refused this run, listed beside one the server never sent",
       [] {
         // An earlier session's files of both names.
         Bytes image = OneBlockShipImage();
         ASSERT_EQ(EnsureFolderOf("saves/Rock250.hvb"), 1);
         ASSERT_EQ(WriteFileWhole("saves/Rock250.hvb", image.data(), image.size()), 1);
         ASSERT_EQ(WriteFileWhole("saves/Old7.hvb", image.data(), image.size()), 1);
       },
       [] {
         // Past the size one ship file may have: sent plain, as a large file is.
         Bytes tooLarge(MaxNetworkShipFileBytes + 1, 'r');
         return std::vector<Bytes>{BuildShipFilePacket("Rock250", tooLarge.data(), tooLarge.size()),
                                   ShipListPacketOf({"Rock250", "Old7"})};
       },
       [&] {
         ASSERT_EQ(ShipList.count, 2);
         EXPECT_EQ(ShipsHoldingBlocks(), 1);
         EXPECT_EQ(IsBlockPresentSilent(5, 5, 5, ShipList.ships[1]), 1);
         EXPECT_EQ(CountOf(Log(), "WARN: Listed ship not loaded: its file saves/Rock250.hvb from the server was refused this run"), 1u)
             << Log();
         EXPECT_TRUE(FileExists("saves/Rock250.hvb"));  // the older file is the player's to keep
       }},
      {"downloads under the player's own save names", [&] { for (const char* name : ownSaves) writeOlder(name); },
       [&] {
         std::vector<Bytes> packets;
         for (const char* name : ownSaves) packets.push_back(ShipFilePacketOf(name, Gzipped(CubeImage(100, 3, false))));
         return packets;
       },
       [&] {
         for (const std::string name : ownSaves) {
           EXPECT_EQ(ReadFile("saves/" + name + ".hvb"), std::string(older.begin(), older.end())) << name;
           EXPECT_EQ(CountOf(Log(), "WARN: Ship file from the server refused: " + name +
                                        " is the name of one of the player's own ship files\n"),
                     1u)
               << Log();
         }
         EXPECT_EQ(CountOf(Log(), "Downloading ship"), 0u);
       }},
      {"a compressed ship file past its cap, then a list naming it", [&] { writeOlder("Capped"); },
       [] {
         return std::vector<Bytes>{ShipFilePacketOf("Capped", Bytes(MaxInflatedShipFileBytes, 'c')),
                                   ShipListPacketOf({"Capped"})};
       },
       [&] {
         EXPECT_EQ(CountOf(Log(), "WARN: Dropped a ship file packet from the server: it does not inflate within "), 1u);
         listedEmptyBesideOlder("Capped");
       }},
      {"a compressed ship file past its cap under the longest name a server may give, then a list naming it",
       [&] { writeOlder(std::string(MaxDownloadNameBytes, 'L')); },
       [] {
         const std::string name(MaxDownloadNameBytes, 'L');
         return std::vector<Bytes>{ShipFilePacketOf(name, Bytes(MaxInflatedShipFileBytes, 'c')), ShipListPacketOf({name})};
       },
       [&] { listedEmptyBesideOlder(std::string(MaxDownloadNameBytes, 'L')); }},
      {"a ship file the disk has no room for, then a list naming it",
       [&] {
         writeOlder("Roomless");
         SetSavesRoomBytes(1u << 20, 1ull << 30);  // 1 MiB free where 51 MiB are kept free
       },
       [] {
         return std::vector<Bytes>{ShipFilePacketOf("Roomless", Gzipped(CubeImage(100, 3, false))),
                                   ShipListPacketOf({"Roomless"})};
       },
       [&] {
         EXPECT_EQ(CountOf(Log(), "WARN: Ship file from the server refused: writing its "), 1u) << Log();
         listedEmptyBesideOlder("Roomless");
       }},
      {"a ship file whose write fails, then a list naming it",
       [&] {
         writeOlder("Unwritten");
         sizeLimit.Set(4u << 20);
       },
       [] {
         return std::vector<Bytes>{ShipFilePacketOf("Unwritten", Bytes(8u << 20, 'u')), ShipListPacketOf({"Unwritten"})};
       },
       [&] {
         sizeLimit.Restore();
         EXPECT_EQ(CountOf(Log(), "Error writing ship file"), 1u) << Log();
         listedEmptyBesideOlder("Unwritten");
       }},
      {"1,000 new-ship announcements of a file that inflates to 256 MiB (64 MiB under a sanitizer)",
       // The ships hold nothing: a budget whose allowance of reads is one such file keeps the
       // case to one read of it wherever it runs.
       [] { SetServerStoreBudgetBytes(4 * AnnouncedFileBytes); },
       [&] {
         std::vector<Bytes> packets{ShipFilePacketOf("Huge", GzippedHeaderAndZeros(AnnouncedFileBytes))};
         for (int i = 0; i < 1000; ++i) packets.push_back(NewShipPacketOf(2 + i, "Huge"));
         announced = std::chrono::steady_clock::now();
         return packets;
       },
       [&] {
         const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - announced).count();
         // The file is read while some of the one allowance is left; the read that passes it is the last.
         const size_t reads = (ShipFileReadAllowanceBytes() + AnnouncedFileBytes - 1) / AnnouncedFileBytes;
         SetServerStoreBudgetBytes(budget);
         ASSERT_EQ(ShipList.count, 1001);
         for (int i = 1; i < ShipList.count; ++i) ASSERT_EQ(MegaChunkTable(ShipList.ships[i]), nullptr) << i;
         EXPECT_EQ(CountOf(Log(), "Loading Ship: saves/Huge.hvb"), reads);
         EXPECT_EQ(CountOf(Log(), "WARN: New ship not loaded: saves/Huge.hvb: the ship files of the last ship list and "
                                  "the new ships after it passed the "),
                   1000 - reads)
             << Log().substr(0, 3000);
         printf("1,000 new ships announcing a file that inflates to %zu MiB: it was inflated for %zu of them, in %.1f s\n",
                AnnouncedFileBytes >> 20, reads, seconds);
       }},
      {"new ships that read the whole allowance, then a ship list", [] { SetServerStoreBudgetBytes(16u << 20); },
       [] {
         // The list's ships replace the new ones: it reads within an allowance of its own.
         std::vector<Bytes> packets{ShipFilePacketOf("Zeros", GzippedHeaderAndZeros(4u << 20)),
                                    ShipFilePacketOf("Cargo", Gzipped(OneBlockShipImage()))};
         for (int i = 0; i < 3; ++i) packets.push_back(NewShipPacketOf(2 + i, "Zeros"));
         packets.push_back(ShipListPacketOf({"Cargo", "Zeros"}));
         return packets;
       },
       [&] {
         SetServerStoreBudgetBytes(budget);
         EXPECT_EQ(CountOf(Log(), "WARN: New ship not loaded: saves/Zeros.hvb: the ship files of the last ship list"), 2u)
             << Log();
         ASSERT_EQ(ShipList.count, 2);
         EXPECT_EQ(IsBlockPresentSilent(5, 5, 5, ShipList.ships[0]), 1) << Log();
         EXPECT_EQ(CountOf(Log(), "Loading Ship: saves/Zeros.hvb"), 2u);
       }},
      {"16 files the store refuses, listed",
       [&] {
         SetServerStoreBudgetBytes(RefusedReadsBudget);
         ASSERT_EQ(EnsureFolderOf("saves/x.hvb"), 1);
         reads = std::make_unique<FileReads>("saves");
       },
       [] {
         // Each inflates to an eighth of the budget: the reads of refused ships may take a store
         // budget's bytes, 8 of them, then what a list may read, a quarter of the budget, 2 more.
         const Bytes refused = Gzipped(PastTheStorePaddedTo(RefusedReadsBudget, RefusedReadsBudget / 8));
         std::vector<Bytes> packets;
         std::vector<std::string> names;
         for (int i = 0; i < 16; ++i) {
           names.push_back("Refused" + std::to_string(i));
           packets.push_back(ShipFilePacketOf(names.back(), refused));
         }
         packets.push_back(ShipListPacketOf(names));
         return packets;
       },
       [&] {
         SetServerStoreBudgetBytes(budget);
         ASSERT_EQ(ShipList.count, 16);
         EXPECT_EQ(ShipsHoldingBlocks(), 0);
         size_t filesRead = 0;
         for (int i = 0; i < 16; ++i) {
           const size_t read = reads->Of("Refused" + std::to_string(i) + ".hvb");
           EXPECT_EQ(read, i < 8 + 2 ? 1u : 0u) << "Refused" << i;
           filesRead += read;
         }
         EXPECT_EQ(filesRead, 8u + 2u) << "of the 16 files the store refuses, " << filesRead << " were read";
         EXPECT_EQ(CountOf(Log(), "WARN: Loading listed ship saves/Refused"), 8u + 2u) << Log().substr(0, 4000);
         EXPECT_EQ(CountOf(Log(), ": the list's ship files passed the 1 MiB one list may read"), 6u);
       }},
      {"a listed file cut at 60 %", nullptr,
       [] {
         Bytes gz = Gzipped(CubeImage(100, 40, false));
         gz.resize(gz.size() * 6 / 10);
         return std::vector<Bytes>{ShipFilePacketOf("Cut", gz), ShipListPacketOf({"Cut"})};
       },
       [&] {
         // What the player's own ship would load of the same file.
         Ship own;
         memset(&own, 0, sizeof own);
         InitShip(own, 0);
         AllocateMegaChunkTable(own);
         ASSERT_EQ(LoadBinaryShipFile(own, "saves/Cut.hvb", ShipReadBlocks, false), 1);
         size_t expected = BlocksOf(own);
         DestroyShip(own);
         EXPECT_GT(expected, 10000u);
         EXPECT_LT(expected, 64000u);
         ASSERT_EQ(ShipList.count, 1);
         EXPECT_EQ(BlocksOf(ShipList.ships[0]), expected);
       }},
      {"a file of records that hold nothing, listed 16 times", [] { SetServerStoreBudgetBytes(64u << 20); },
       [] {
         // 4 MiB of records of a mega chunk past the grid: each is skipped, so the file costs
         // no store, only the reading; a list may read a quarter of the budget, 16 MiB.
         ChunkBlocks pastTheGrid;
         std::vector<uint16_t> blocks(1000);
         for (int b = 0; b < 1000; ++b) blocks[b] = static_cast<uint16_t>(b);
         for (uint16_t chunk = 0; chunk < 699; ++chunk) pastTheGrid[{1000, 0, chunk}] = blocks;
         Bytes image = ImageOfChunks(pastTheGrid);
         EXPECT_GE(image.size(), 4u << 20);
         EXPECT_LT(image.size(), (4u << 20) + 6008);
         return std::vector<Bytes>{ShipFilePacketOf("Hollow", Gzipped(image)),
                                   ShipListPacketOf(std::vector<std::string>(16, "Hollow"))};
       },
       [&] {
         ASSERT_EQ(ShipList.count, 16);
         EXPECT_EQ(ShipsHoldingBlocks(), 0);
         EXPECT_EQ(CountOf(Log(), "Loading Ship: saves/Hollow.hvb"), 4u);
         EXPECT_EQ(CountOf(Log(), "WARN: Listed ship not loaded: saves/Hollow.hvb: the list's ship files passed the 16 MiB"), 12u)
             << Log().substr(0, 3000);
         SetServerStoreBudgetBytes(budget);
       }},
      {"a packet past its log budget, then one within it", nullptr,
       [] {
         return std::vector<Bytes>{PlayerListPacketOf(std::vector<std::string>(4096, std::string(63, 'p'))),
                                   ShipListPacketOf({"First", "Second"})};
       },
       [&] {
         EXPECT_EQ(CountOf(Log(), "WARN: The rest of this player list packet's lines are not logged"), 1u);
         EXPECT_NE(Log().find("Loading Ship: saves/First.hvb"), std::string::npos) << Log().substr(Log().size() - 2000);
         EXPECT_NE(Log().find("Loading Ship: saves/Second.hvb"), std::string::npos);
       }},
  };
  // Every flood stops at the budget: the peak of each, measured from what the process held once
  // the case before it was freed, never passes it by more than the margin.
  for (TrafficCase& c : cases) {
    auto residentBefore = std::make_shared<uint64_t>(0);
    c.prepare = [prepare = c.prepare, residentBefore] {
      *residentBefore = ProcessMemoryBytes("VmRSS:");
      RestartPeakMemory();
      if (prepare) prepare();
    };
    c.check = [check = c.check, residentBefore, budget, name = c.name] {
      uint64_t peak = ProcessMemoryBytes("VmHWM:");
      printf("%s: peak memory %.1f MiB over the %.1f MiB before, against a budget of %.1f MiB\n", name,
             (peak - std::min(peak, *residentBefore)) / 1048576.0, *residentBefore / 1048576.0, budget / 1048576.0);
      if (PeakMemoryChecked && peak > 0) {
        EXPECT_LE(peak, MostPeakMemory(*residentBefore, budget));
      }
      check();
    };
  }
  Run(cases);

}

// Measured before: 36 new ships with 2.94 MiB files of 512,000 blocks each, then 20 new ships of
// 8,000 blocks, under the store budget of a container of 512 MiB (128 MiB): the reads of the
// large ships the store refused spent what the ships after them may read, and none of the small
// ones loaded though the store had room for them. Every ship that fits loads, whatever the store
// refused before it.
TEST_F(ServerTrafficTest, ShipsTheStoreRefusesDoNotShutOutTheShipsThatFit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr size_t Budget = 32u << 20;  // the same figures scaled to a quarter, at a sanitizer's pace
#else
  constexpr size_t Budget = 128u << 20;
#endif
  struct RestoreBudget {
    ~RestoreBudget() { SetServerStoreBudgetBytes(0); }
  } restore;
  constexpr int LargeShips = 36, SmallShips = 20;
  // A large ship of whole chunks, 512 of them for a budget of 128 MiB (2.94 MiB of file); a small
  // one a 20-block cube on the chunk grid.
  ChunkBlocks chunks;
  std::vector<uint16_t> full(LevelEntries);
  for (int b = 0; b < LevelEntries; ++b) full[b] = static_cast<uint16_t>(b);
  const int largeChunks = static_cast<int>(512 * (Budget >> 20) / 128);
  for (int n = 0; n < largeChunks; ++n) chunks[{555, static_cast<uint16_t>(n / 100), static_cast<uint16_t>(n % 100)}] = full;
  const Bytes large = ImageOfChunks(chunks), small = CubeImage(5000, 20, false);
  ASSERT_EQ(BlocksInImage(large), 1000u * largeChunks);
  ASSERT_EQ(BlocksInImage(small), 8000u);
  const size_t largeStore = StoreOfImage(large), smallStore = StoreOfImage(small);
  Ship first;  // the world's one ship before the new ones, which the server's ships count too
  InitEmptyShip(first, 0);
  const size_t firstStore = MeasureShipStore(first);
  DestroyShip(first);
  const int largeFit = static_cast<int>((Budget - firstStore) / largeStore);
  const int smallFit =
      std::min<int>(SmallShips, static_cast<int>((Budget - firstStore - largeFit * largeStore) / smallStore));
  ASSERT_GT(smallFit, 0);
  ASSERT_LT(largeFit, LargeShips);
  printf("%d new ships of %.2f MiB files (%d blocks, %.1f MiB of store), then %d of 8,000 blocks, under %zu MiB: "
         "%d and %d fit\n",
         LargeShips, large.size() / 1048576.0, 1000 * largeChunks, largeStore / 1048576.0, SmallShips, Budget >> 20,
         largeFit, smallFit);

  // A later list's case, under a budget of 4 MiB, whose reads the kernel counts.
  constexpr size_t LaterBudget = 4u << 20;
  std::unique_ptr<FileReads> reads;

  std::vector<TrafficCase> cases = {
      {"large new ships past the store, then small ones", [] { SetServerStoreBudgetBytes(Budget); },
       [&] {
         std::vector<Bytes> packets;
         const Bytes largeGz = Gzipped(large), smallGz = Gzipped(small);
         for (int i = 0; i < LargeShips; ++i) packets.push_back(ShipFilePacketOf("Large" + std::to_string(i), largeGz));
         for (int i = 0; i < SmallShips; ++i) packets.push_back(ShipFilePacketOf("Small" + std::to_string(i), smallGz));
         for (int i = 0; i < LargeShips; ++i) packets.push_back(NewShipPacketOf(2 + i, "Large" + std::to_string(i)));
         for (int i = 0; i < SmallShips; ++i) {
           packets.push_back(NewShipPacketOf(2 + LargeShips + i, "Small" + std::to_string(i)));
         }
         return packets;
       },
       [&] {
         ASSERT_EQ(ShipList.count, 1 + LargeShips + SmallShips);
         int largeHeld = 0, smallHeld = 0;
         for (int i = 0; i < LargeShips; ++i) largeHeld += MegaChunkTable(ShipList.ships[1 + i]) != nullptr;
         for (int i = 0; i < SmallShips; ++i) {
           const Ship& ship = ShipList.ships[1 + LargeShips + i];
           const bool held = MegaChunkTable(ship) != nullptr;
           smallHeld += held;
           if (held) {
             EXPECT_EQ(BlocksOf(ship), 8000u) << i;
           }
         }
         EXPECT_EQ(largeHeld, largeFit);
         EXPECT_EQ(smallHeld, smallFit) << Log().substr(0, 4000);
         EXPECT_EQ(ServerStoreBytes(), firstStore + largeFit * largeStore + smallFit * smallStore);
         EXPECT_EQ(CountOf(Log(), "WARN: Loading new ship saves/Large"), static_cast<size_t>(LargeShips - largeFit));
         EXPECT_EQ(CountOf(Log(), "WARN: Loading new ship saves/Small"), static_cast<size_t>(SmallShips - smallFit));
         EXPECT_EQ(CountOf(Log(), "passed the"), 0u);
         EXPECT_EQ(CountOf(Log(), "cannot inflate within"), 0u);
       }},
      {"a list's ships the store refuses, then a later list's, then ships that fit",
       [&] {
         SetServerStoreBudgetBytes(LaterBudget);
         ASSERT_EQ(EnsureFolderOf("saves/x.hvb"), 1);
         reads = std::make_unique<FileReads>("saves");
       },
       [&] {
         // Each list names 8 files the store refuses, each inflating to an eighth of the budget:
         // together they read just the allowance of refused reads, which each list starts afresh.
         const Bytes refused = Gzipped(PastTheStorePaddedTo(LaterBudget, LaterBudget / 8));
         std::vector<Bytes> packets;
         std::vector<std::string> first, later;
         for (int i = 0; i < 16; ++i) {
           (i < 8 ? first : later).push_back("Refused" + std::to_string(i));
           packets.push_back(ShipFilePacketOf("Refused" + std::to_string(i), refused));
         }
         for (int i = 0; i < 2; ++i) {
           later.push_back("Fits" + std::to_string(i));
           packets.push_back(ShipFilePacketOf(later.back(), Gzipped(OneBlockShipImage())));
         }
         packets.push_back(ShipListPacketOf(first));
         packets.push_back(ShipListPacketOf(later));
         return packets;
       },
       [&] {
         ASSERT_EQ(ShipList.count, 8 + 2);
         for (int i = 0; i < 16; ++i) EXPECT_EQ(reads->Of("Refused" + std::to_string(i) + ".hvb"), 1u) << "Refused" << i;
         for (int i = 0; i < 2; ++i) {
           EXPECT_EQ(reads->Of("Fits" + std::to_string(i) + ".hvb"), 1u) << "Fits" << i;
           EXPECT_EQ(IsBlockPresentSilent(5, 5, 5, ShipList.ships[8 + i]), 1) << "Fits" << i << "\n" << Log().substr(0, 4000);
         }
         EXPECT_EQ(CountOf(Log(), "WARN: Loading listed ship saves/Refused"), 16u);
         EXPECT_EQ(CountOf(Log(), "passed the"), 0u);
       }},
  };
  Run(cases);
}

}  // namespace
