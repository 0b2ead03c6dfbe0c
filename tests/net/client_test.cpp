// The client against a real ENet server on loopback: log-on, the senders' packets and their
// delivery, the unconnected case, the chat rules and a server that does not answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/options.h"
#include "net/block_edits.h"
#include "net/client.h"
#include "net/message_log.h"
#include "net/packets.h"
#include "net_fixture.h"

namespace {

using std::chrono::milliseconds;

struct ChatCase {
  const char* typed;
  const char* sent;  // null: dropped
};

TEST(ChatRulesTest, TypedLinesBecomeTheirSentTexts) {
  std::string longLine(256, 'a');
  std::string longest(255, 'a');
  const ChatCase cases[] = {
      {"/me waves", "|waves"},    {"/ME waves", "|waves"}, {"/mE waves", "|waves"},
      {"/Me", nullptr},           {"/mex", nullptr},       {"/quit", nullptr},
      {"/", nullptr},             {": hello", "|hello"},   {":hello", ":hello"},
      {"hello", "hello"},         {"", ""},                {longLine.c_str(), nullptr},
      {longest.c_str(), longest.c_str()},
  };
  for (const ChatCase& c : cases) {
    std::string sent;
    bool sends = ChatTextToSend(c.typed, &sent);
    EXPECT_EQ(sends, c.sent != nullptr) << c.typed;
    if (c.sent && sends) {
      EXPECT_EQ(sent, c.sent) << c.typed;
    }
  }
}

TEST(FormatIpAddressTest, TheLowByteComesFirst) {
  char* text = FormatIpAddress(0x0100007F);
  EXPECT_STREQ(text, "127.0.0.1");
  free(text);
  text = FormatIpAddress(0xFFFFFFFF);
  EXPECT_STREQ(text, "255.255.255.255");
  free(text);
}

class ClientTest : public NetWorldTest {
 protected:
  void SetUp() override {
    NetWorldTest::SetUp();
    SetOptionString(&Options.PlayerName, "Bob");
  }
};

TEST_F(ClientTest, ConnectingLogsOnAsBobThenAnnouncesIt) {
  LoopbackServer server;
  ConnectTo(server);
  EXPECT_TRUE(IsConnectedToServer());
  std::vector<ReceivedPacket> received = server.Received();
  std::vector<uint8_t> login{42, 12};
  for (char c : std::string("0.23.0 Demo ")) login.push_back(static_cast<uint8_t>(c));
  login.insert(login.end(), {3, 'B', 'o', 'b', 0});
  ASSERT_EQ(login.size(), 19u);
  EXPECT_EQ(received[0].bytes, login);
  EXPECT_TRUE(received[0].flags & ENET_PACKET_FLAG_RELIABLE);
  std::vector<uint8_t> chat{45, 10};
  for (char c : std::string("|logged on")) chat.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(received[1].bytes, chat);
  EXPECT_TRUE(received[1].flags & ENET_PACKET_FLAG_RELIABLE);
  EXPECT_NE(ReadFile("errors.txt").find("Connected to server successfully!"), std::string::npos);
  EXPECT_NE(ReadFile("errors.txt").find("Connecting to: 127.0.0.1"), std::string::npos);
}

TEST_F(ClientTest, PlayerStateArrivesUnreliableIn37Bytes) {
  LoopbackServer server;
  ConnectTo(server);
  SendPlayerState(-1, 2, 3, 4, -5, 6);
  ASSERT_TRUE(server.WaitForPackets(3));
  ReceivedPacket state = server.Received()[2];
  EXPECT_EQ(state.bytes.size(), 37u);
  EXPECT_EQ(state.bytes[0], PlayerStatePacket);
  EXPECT_FALSE(state.flags & ENET_PACKET_FLAG_RELIABLE);
  EXPECT_EQ(state.channel, 0);
  std::vector<uint8_t> payload = BuildPlayerStatePayload(-1, 2, 3, 4, -5, 6);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), state.bytes.begin() + 1));
}

// A service step that keeps the client from its socket longer than any timeout ENet keeps
// (under a sanitizer on a busy machine a ship list can take a minute to load): ENet's clock
// moves on an hour between a reliable packet the client sent and its next step, which then
// finds every acknowledgement overdue. The loopback connection stays, both ways.
TEST_F(ClientTest, ALoopbackConnectionOutlastsAServiceStepLongerThanEveryTimeout) {
  LoopbackServer server;
  ConnectTo(server);
  SendChat("still here");
  {
    const std::unique_lock<std::mutex> held = server.HoldService();
    LockMutex(&NetworkMutex);
    enet_time_set(enet_time_get() + 3600u * 1000u);
    UnlockMutex(&NetworkMutex);
  }
  server.SendToClients({KeepAlivePacket}, ENET_PACKET_FLAG_RELIABLE);
  EXPECT_TRUE(ServiceUntilHandled(PacketsHandled, 1)) << "the keep-alive was not taken in";
  ASSERT_TRUE(IsConnectedToServer());
  ASSERT_TRUE(server.WaitForPackets(4));
  std::vector<ReceivedPacket> received = server.Received();
  EXPECT_EQ(received[2].bytes[0], ChatPacket);
  EXPECT_EQ(received[3].bytes, std::vector<uint8_t>{KeepAliveReplyPacket});
  EXPECT_EQ(ReadFile("errors.txt").find("Disconnected"), std::string::npos);
}

// Little-endian bytes of a value, for writing a packet by its offsets.
std::vector<uint8_t> Le(uint64_t value, int width) {
  std::vector<uint8_t> out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// A ship state sent as x, z, y (or with its velocities or index out of place) once kept every
// test green: the sender's packet is checked against the layout's offsets, each field a value
// of its own.
TEST_F(ClientTest, ShipStateArrivesUnreliableIn41BytesWithEachFieldAtItsOffset) {
  LoopbackServer server;
  ConnectTo(server);
  const int64_t x = -5000000001LL, y = 0x0102030405060708LL, z = 42;
  const int32_t vx = -7, vy = 0x11223344, vz = 1;
  SendShipState(x, y, z, vx, vy, vz, 3);
  SendPositionMessage(NetworkHost, ServerPeer, z, x, y, vz, vx, vy, 9);
  ASSERT_TRUE(server.WaitForPackets(4));
  // 1-4 ship index; 5-12 x; 13-20 y; 21-28 z; 29-32 vx; 33-36 vy; 37-40 vz.
  auto layout = [](int32_t index, int64_t px, int64_t py, int64_t pz, int32_t qx, int32_t qy, int32_t qz) {
    std::vector<uint8_t> bytes{ShipStatePacket};
    for (const std::vector<uint8_t>& field :
         {Le(static_cast<uint32_t>(index), 4), Le(static_cast<uint64_t>(px), 8), Le(static_cast<uint64_t>(py), 8),
          Le(static_cast<uint64_t>(pz), 8), Le(static_cast<uint32_t>(qx), 4), Le(static_cast<uint32_t>(qy), 4),
          Le(static_cast<uint32_t>(qz), 4)}) {
      bytes.insert(bytes.end(), field.begin(), field.end());
    }
    return bytes;
  };
  std::vector<ReceivedPacket> received = server.Received();
  EXPECT_EQ(received[2].bytes, layout(3, x, y, z, vx, vy, vz));
  EXPECT_EQ(received[3].bytes, layout(9, z, x, y, vz, vx, vy));
  for (int i = 2; i < 4; ++i) {
    EXPECT_EQ(received[i].bytes.size(), 41u) << i;
    EXPECT_FALSE(received[i].flags & ENET_PACKET_FLAG_RELIABLE) << i;
    EXPECT_EQ(received[i].channel, 0) << i;
  }
}

TEST_F(ClientTest, BlockEditsArriveReliableAndAreMadeLocally) {
  LoopbackServer server;
  ConnectTo(server);
  Ship& ship = ShipList.ships[0];
  ASSERT_EQ(PlaceBlockNetworked(CubeBlock(), 10, 11, 12, ship), 1);
  ASSERT_EQ(IsBlockPresentSilent(10, 11, 12, ship), 1);
  ASSERT_EQ(SetBlockComponentNetworked(1, 10, 11, 12, ship), 1);
  ASSERT_EQ(RemoveBlockNetworked(10, 11, 12, ship), 1);
  EXPECT_EQ(IsBlockPresentSilent(10, 11, 12, ship), 0);
  ASSERT_TRUE(server.WaitForPackets(5));
  std::vector<ReceivedPacket> received = server.Received();
  EXPECT_EQ(received[2].bytes, BuildPlaceBlockPacket(0, 10, 11, 12, CubeBlock()));
  EXPECT_EQ(received[3].bytes, BuildChangeBlockPacket(0, 10, 11, 12, 1));
  EXPECT_EQ(received[4].bytes, BuildRemoveBlockPacket(0, 10, 11, 12));
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(received[i].flags & ENET_PACKET_FLAG_RELIABLE) << i;
}

TEST_F(ClientTest, ABadShipIndexLogsAndStillEditsLocally) {
  LoopbackServer server;
  ConnectTo(server);
  Ship& ship = ShipList.ships[0];
  ship.listIndex = 5;
  EXPECT_EQ(PlaceBlockNetworked(CubeBlock(), 3, 3, 3, ship), 1);
  EXPECT_EQ(IsBlockPresentSilent(3, 3, 3, ship), 1);
  EXPECT_NE(ReadFile("errors.txt").find("Non-existant ship specified."), std::string::npos);
  // A chat sent afterwards is the next packet the server sees: nothing was sent between.
  SendChat("after");
  ASSERT_TRUE(server.WaitForPackets(3));
  EXPECT_EQ(server.Received()[2].bytes[0], ChatPacket);
}

TEST_F(ClientTest, ChatIsSentByItsRulesAndLongLinesGoCompressed) {
  LoopbackServer server;
  ConnectTo(server);
  SendChat("/quit");
  SendChat(std::string(300, 'x').c_str());
  SendChat("/ME waves");
  SendChat(std::string(100, 'y').c_str());
  ASSERT_TRUE(server.WaitForPackets(4));
  std::vector<ReceivedPacket> received = server.Received();
  ASSERT_EQ(received.size(), 4u);
  std::vector<uint8_t> waves{45, 6, '|', 'w', 'a', 'v', 'e', 's'};
  EXPECT_EQ(received[2].bytes, waves);
  EXPECT_EQ(received[3].bytes[0], 173);
}

TEST_F(ClientTest, ShipFilesAreSentWithTheirNameAndBytes) {
  LoopbackServer server;
  ConnectTo(server);
  WriteFile("ship.hvb", std::string("\x1f\x8b\x08rest", 7));
  EXPECT_EQ(SendFile(NetworkHost, ServerPeer, "missing.hvb", "Ship"), 0);
  EXPECT_NE(ReadFile("errors.txt").find("Problem sending file."), std::string::npos);
  SendFile("ship.hvb", "Ship");
  ASSERT_TRUE(server.WaitForPackets(3));
  std::vector<uint8_t> expected{12, 4, 'S', 'h', 'i', 'p', 0x1f, 0x8b, 0x08, 'r', 'e', 's', 't'};
  EXPECT_EQ(server.Received()[2].bytes, expected);
}

TEST_F(ClientTest, UnconnectedEditsAreLocalAndNothingIsSent) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(CreateClientHost());
  // A host and even a peer exist, but without a connection nothing may go out.
  Ship& ship = ShipList.ships[0];
  EXPECT_EQ(PlaceBlockNetworked(CubeBlock(), 4, 4, 4, ship), 1);
  EXPECT_EQ(IsBlockPresentSilent(4, 4, 4, ship), 1);
  EXPECT_EQ(RemoveBlockNetworked(4, 4, 4, ship), 1);
  SendChat("hello");
  SendPlayerState(1, 2, 3, 4, 5, 6);
  EXPECT_FALSE(server.WaitForPackets(1, milliseconds(150)));
  EXPECT_EQ(server.connections(), 0);
}

// How long one wait of ConnectTimeoutMs for an event takes on a host with nobody to answer.
double ConnectWaitAloneSeconds() {
  ENetHost* host = enet_host_create(nullptr, 1, 2, 0, 0);
  EXPECT_NE(host, nullptr);
  if (!host) return 0;
  ENetEvent event;
  auto start = std::chrono::steady_clock::now();
  enet_host_service(host, &event, ConnectTimeoutMs);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  enet_host_destroy(host);
  return took;
}

TEST_F(ClientTest, AGoneServerGivesTheWarningAndTheChatLineWithinAbout600Ms) {
  uint16_t port;
  {
    LoopbackServer server;
    ASSERT_TRUE(server.ok());
    port = server.port();
    server.Stop();
  }
  ASSERT_TRUE(CreateClientHost());
  // The attempt is one wait of ConnectTimeoutMs for the answer: it may take about as long as
  // such a wait on a host of its own takes on this machine now, before and after, and far
  // less than a second attempt would.
  EXPECT_LE(ConnectTimeoutMs, 600u);
  const double before = ConnectWaitAloneSeconds();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ConnectToServer("127.0.0.1", port));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double reference = std::max(before, ConnectWaitAloneSeconds());
  EXPECT_LT(took, 1.5 * reference) << "a wait of " << ConnectTimeoutMs << " ms alone took " << reference << " s";
  EXPECT_FALSE(IsConnectedToServer());
  EXPECT_NE(ReadFile("errors.txt").find("WARN: Failed to connect to server."), std::string::npos);
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], "Could not connect to server");
}

}  // namespace
