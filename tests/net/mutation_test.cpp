// A hostile server: a session of well-formed packets applied end to end over ENet, then more
// than 100,000 mutated packets (cuts, bit flips, huge counts and lengths, false compression).
// The client must survive them all and leave the player's own ship file untouched.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "ship/placement.h"
#include "net/dispatcher.h"
#include "net/packets.h"
#include "net/remote_players.h"
#include "net_fixture.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Under a sanitizer each packet costs several times as much: a share of the run keeps the
// test a small part of ctest's limit on a busy machine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int MutatedPackets = 20000;
#else
constexpr int MutatedPackets = 100000;
#endif
constexpr int BatchSize = 500;

void PutMotion(Bytes* out, int64_t base) {
  PutS64(out, base);
  PutS64(out, base + 1);
  PutS64(out, base + 2);
  PutS32(out, 3);
  PutS32(out, -4);
  PutS32(out, 5);
}

// One well-formed packet of every kind a server sends, in a session's order.
std::vector<Bytes> GoldenSession(const Bytes& shipFile) {
  Block block{};
  block.flags = 2 | (1 << 2);
  block.material = 1;
  block.component = 1;
  std::vector<Bytes> session;
  session.push_back(BuildShipFilePacket("Cargo", shipFile.data(), shipFile.size()));
  Bytes list{ShipListPacket};
  PutS32(&list, 2);
  WriteString(&list, "NULL");
  WriteString(&list, "Cargo");
  PutMotion(&list, 0);
  PutMotion(&list, 1000);
  session.push_back(list);
  Bytes players{PlayerListPacket};
  PutS16(&players, 2);
  PutS16(&players, 0);
  WriteString(&players, "Me");
  PutS64(&players, 1);
  PutS64(&players, 2);
  PutS64(&players, 3);
  WriteString(&players, "Other");
  PutS64(&players, 4);
  PutS64(&players, 5);
  PutS64(&players, 6);
  session.push_back(players);
  Bytes remote{RemotePlayerStatePacket};
  PutU16(&remote, 1);
  PutMotion(&remote, 70000);
  session.push_back(remote);
  session.push_back(BuildShipStatePacket(1, 9, 8, 7, 1, 1, 1));
  Bytes location{LocationChangePacket};
  PutMotion(&location, 123);
  session.push_back(location);
  session.push_back(BuildPlaceBlockPacket(0, 20, 21, 22, block));
  session.push_back(BuildChangeBlockPacket(0, 20, 21, 22, 1));
  session.push_back(BuildPlaceBlockPacket(1, 30, 31, 32, block));
  session.push_back(BuildRemoveBlockPacket(1, 30, 31, 32));
  Bytes chat{ChatPacket};
  WriteString(&chat, "welcome");
  session.push_back(chat);
  session.push_back(CompressedPacket(chat));
  session.push_back(Bytes{KeepAlivePacket});
  session.push_back(Bytes{NudgePacket});
  Bytes newShip{NewShipPacket};
  PutS32(&newShip, 3);
  WriteString(&newShip, "NULL");
  PutMotion(&newShip, 5);
  session.push_back(newShip);
  return session;
}

// A damaged copy of a packet: cut, bit-flipped, with counts and lengths blown up, with its
// compression flag toggled, or a new type byte.
Bytes Mutate(const Bytes& original, std::mt19937& random) {
  Bytes p = original;
  auto pick = [&random](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
  int kinds = 1 + static_cast<int>(random() % 3);
  for (int k = 0; k < kinds; ++k) {
    switch (random() % 6) {
      case 0:  // cut
        p.resize(pick(p.size() + 1));
        break;
      case 1:  // bit flips
        for (int i = 0, n = 1 + static_cast<int>(random() % 4); i < n && !p.empty(); ++i) {
          p[pick(p.size())] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        break;
      case 2:  // a huge count or length somewhere
        if (p.size() > 1) {
          size_t at = 1 + pick(p.size() - 1);
          for (size_t i = at; i < p.size() && i < at + 4; ++i) p[i] = (random() & 1) ? 0xFF : 0x7F;
        }
        break;
      case 3:  // the compression flag
        if (!p.empty()) p[0] ^= 0x80;
        break;
      case 4:  // another type
        if (!p.empty()) p[0] = static_cast<uint8_t>(random());
        break;
      default:  // bytes appended
        for (int i = 0, n = static_cast<int>(random() % 40); i < n; ++i) p.push_back(static_cast<uint8_t>(random()));
        break;
    }
  }
  if (p.empty()) p.push_back(static_cast<uint8_t>(random()));  // ENet sends no empty packet
  return p;
}

class HostileServerTest : public NetWorldTest {
 protected:
  void SetUp() override {
    NetWorldTest::SetUp();
    body_ = PlayerBody{};
    NetworkPlayerBody = &body_;
    AllocateRemotePlayers();
  }
  void TearDown() override {
    NetworkPlayerBody = nullptr;
    FreeRemotePlayers();
    NetWorldTest::TearDown();
  }

  // Sends packets from the server and services the client until all were handled.
  bool Deliver(LoopbackServer& server, const std::vector<Bytes>& packets) {
    uint64_t start = PacketsHandled;
    for (const Bytes& p : packets) server.SendToClients(p, ENET_PACKET_FLAG_RELIABLE);
    return ServiceUntilHandled(start, packets.size());
  }

  PlayerBody body_;
};

TEST_F(HostileServerTest, AGoldenSessionAppliesAndMutatedPacketsAreSurvived) {
  MakeDirectory("saves");
  const std::string own = "the player's own ship file";
  WriteFile("saves/Default.hvb", own);
  Ship source;
  InitEmptyShip(source, 0);
  SetBlockRaw(CubeBlock(), 5, 5, 5, source);
  std::vector<uint8_t> image, shipFile;
  ASSERT_EQ(BuildShipFileImage(source, &image), 1);
  ASSERT_EQ(GzipBytes(image.data(), image.size(), &shipFile), 1);
  DestroyShip(source);

  LoopbackServer server(std::chrono::seconds(280));
  ConnectTo(server);
  std::vector<Bytes> session = GoldenSession(shipFile);
  ASSERT_TRUE(Deliver(server, session));
  // The session end to end: three ships (the last announced after the list), the downloaded
  // ship's block, the players, the edits, the chat and the keep-alive reply.
  ASSERT_EQ(ShipList.count, 3);
  EXPECT_EQ(IsBlockPresentSilent(5, 5, 5, ShipList.ships[1]), 1);
  EXPECT_EQ(IsBlockPresentSilent(20, 21, 22, ShipList.ships[0]), 1);
  EXPECT_EQ(IsBlockPresentSilent(30, 31, 32, ShipList.ships[1]), 0);
  EXPECT_EQ(ShipList.ships[1].posX, 9);
  EXPECT_EQ(body_.x, 123);
  EXPECT_EQ(body_.speed, 12);
  EXPECT_EQ(BuildPlayerListLine(), "Players: Me, Other");
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], "welcome");
  EXPECT_EQ(lines[1], "welcome");
  ASSERT_TRUE(server.WaitForPackets(3));
  EXPECT_EQ(server.Received()[2].bytes, Bytes{KeepAliveReplyPacket});

  std::mt19937 random(1234567);
  int sent = 0;
  while (sent < MutatedPackets) {
    std::vector<Bytes> batch;
    for (int i = 0; i < BatchSize; ++i) batch.push_back(Mutate(session[random() % session.size()], random));
    ASSERT_TRUE(Deliver(server, batch)) << "after " << sent << " mutated packets";
    sent += BatchSize;
  }
  EXPECT_TRUE(IsConnectedToServer());
  EXPECT_GE(sent, MutatedPackets);
  EXPECT_EQ(ReadFile("saves/Default.hvb"), own);
  printf("hostile server: %d mutated packets survived, %llu dropped in all\n", sent,
         static_cast<unsigned long long>(PacketsDropped.load()));
}

}  // namespace
