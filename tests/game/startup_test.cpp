/*
 * Checks what start-up takes from the command line and how it connects the game to the network
 * client. The command-line tests pass argument arrays and compare the options, the returned count
 * and the logged warnings. The wiring test first clears the hooks that start-up is meant to set,
 * then shows their effect through a loopback server: a block conversion is sent out, a location
 * packet moves the player, and a player list reaches the scene.
 */
#include <gtest/gtest.h>

#include "control/player.h"
#include "core/byte_cursor.h"
#include "core/log.h"
#include "core/options.h"
#include "game/startup.h"
#include "net/block_edits.h"
#include "net/dispatcher.h"
#include "net/net_fixture.h"
#include "net/packets.h"
#include "render/scene.h"
#include "ship/heat.h"
#include "ship/placement.h"
#include "support/test_support.h"

namespace {

class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    InitErrorLog();
    SetDefaultOptions();
  }
  FreshDirectory dir_;
};

// The word is matched whole and in any letter case, so "singles" counts as an address and clears
// the flag.
TEST_F(CommandLine, ServerAddressClearsSinglePlayerUnlessItSaysSingle) {
  struct Case {
    const char* server;
    int singlePlayer;
  };
  const Case cases[] = {{"single", 1}, {"Single", 1}, {"SINGLE", 1}, {"0", 1},
                        {"10.0.0.1", 0}, {"singles", 0}};
  for (const Case& c : cases) {
    // Restored for every row, because an address in one row would leave SinglePlayer cleared for
    // the next.
    SetDefaultOptions();
    char program[] = "tesselcraft";
    char* argv[] = {program, const_cast<char*>(c.server), nullptr};
    EXPECT_EQ(ApplyCommandLine(2, argv), 1);
    EXPECT_STREQ(Options.ServerURL, c.server);
    EXPECT_EQ(Options.SinglePlayer, c.singlePlayer) << c.server;
  }
}

TEST_F(CommandLine, NameIsTheSecondArgumentAndNoArgumentsChangeNothing) {
  char program[] = "tesselcraft", server[] = "single", name[] = "Ada";
  char* argv[] = {program, server, name, nullptr};
  EXPECT_EQ(ApplyCommandLine(3, argv), 2);
  EXPECT_STREQ(Options.PlayerName, "Ada");
  SetDefaultOptions();
  // Only the count differs from the call above; the array still holds both values, which must not
  // be read.
  EXPECT_EQ(ApplyCommandLine(1, argv), 0);
  EXPECT_STREQ(Options.PlayerName, "Unknown");
  EXPECT_STREQ(Options.ServerURL, "localhost");
}

// The address contains a space and the name has 64 characters. Each is refused separately, so the
// returned count is 0, and a refused address does not clear SinglePlayer either.
TEST_F(CommandLine, ValuesTheOptionsFileCannotHoldAreRefused) {
  std::string tooLong(64, 'x');
  char program[] = "tesselcraft", server[] = "two words";
  char* argv[] = {program, server, tooLong.data(), nullptr};
  EXPECT_EQ(ApplyCommandLine(3, argv), 0);
  EXPECT_STREQ(Options.ServerURL, "localhost");
  EXPECT_STREQ(Options.PlayerName, "Unknown");
  EXPECT_EQ(Options.SinglePlayer, 1);
  std::string log = ReadFile("errors.txt");
  EXPECT_NE(log.find("WARN: Server address on the command line refused"), std::string::npos);
  EXPECT_NE(log.find("WARN: Player name on the command line refused"), std::string::npos);
}

// The wiring start-up gives the client, checked through what it makes the game do: the heat
// conversions reach a connected server, the server's packets move the local player, and the
// scene finds the players the server lists.
class ClientWiring : public NetWorldTest {
 protected:
  void SetUp() override {
    NetWorldTest::SetUp();
    savedChange_ = HeatComponentChange;
    savedBody_ = NetworkPlayerBody;
    savedAvatars_ = SceneAvatarSource;
    savedPhase_ = PhaseChangeComponentIndices[PhaseSlot850];
    savedPlayer_ = LocalPlayer.body;
    // As before start-up: the local change only, no player moved, no avatars.
    HeatComponentChange = SetBlockComponent;
    NetworkPlayerBody = nullptr;
    SceneAvatarSource = nullptr;
  }
  // Undoes SetUp in reverse, with the base fixture last. The hooks and the player are globals that
  // other tests would otherwise inherit.
  void TearDown() override {
    HeatComponentChange = savedChange_;
    NetworkPlayerBody = savedBody_;
    SceneAvatarSource = savedAvatars_;
    PhaseChangeComponentIndices[PhaseSlot850] = savedPhase_;
    LocalPlayer.body = savedPlayer_;
    NetWorldTest::TearDown();
  }
  ComponentChangeFunction savedChange_;
  PlayerBody* savedBody_;
  AvatarListSource savedAvatars_;
  uint16_t savedPhase_;
  PlayerBody savedPlayer_;
};

TEST_F(ClientWiring, StartUpPointsTheGameAtTheClient) {
  // SetUp has cleared the hooks, so whatever works from here on was connected by this call.
  WireNetworkClient();
  LoopbackServer server;
  ConnectTo(server);
  Ship& ship = ShipList.ships[0];
  ASSERT_EQ(PlaceBlockNetworked(CubeBlock(), 21, 22, 23, ship), 1);
  // Makes component 1 the result of the conversion, the value expected as the last argument of the
  // packet below.
  PhaseChangeComponentIndices[PhaseSlot850] = 1;
  CellIndices at = CellIndicesOf(21, 22, 23);
  EXPECT_EQ(ConvertBlockToType850(at.mega, at.super, at.chunk, at.block, ship), 1);
  // Stops the test if fewer than four packets arrive, since the next line reads the fourth, the
  // one sent by the conversion.
  ASSERT_TRUE(server.WaitForPackets(4));
  EXPECT_EQ(server.Received()[3].bytes, BuildChangeBlockPacket(0, 21, 22, 23, 1));

  // Three 64-bit positions come first and three 32-bit velocities after them; the first and last
  // are checked, so a wrong width in between would show.
  std::vector<uint8_t> move{LocationChangePacket};
  for (int64_t v : {7, 8, 9}) PutS64(&move, v);
  for (int32_t v : {1, 2, 3}) PutS32(&move, v);
  ASSERT_EQ(HandlePacket(move.data(), move.size()), 1);
  EXPECT_EQ(LocalPlayer.body.x, 7);
  EXPECT_EQ(LocalPlayer.body.vz, 3);

  std::vector<uint8_t> players{PlayerListPacket};
  PutS16(&players, 1);
  PutS16(&players, 0);
  WriteString(&players, "Ada");
  for (int i = 0; i < 3; ++i) PutS64(&players, 0);
  ASSERT_EQ(HandlePacket(players.data(), players.size()), 1);
  // Checked first because the source is called below and was null before the wiring.
  ASSERT_NE(SceneAvatarSource, nullptr);
  std::vector<PlayerBody> bodies;
  std::vector<std::string> names;
  int16_t own = -1;
  SceneAvatarSource(&bodies, &names, &own);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "Ada");
}

}  // namespace
