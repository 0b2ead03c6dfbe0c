#include <gtest/gtest.h>

#include "core/log.h"
#include "core/options.h"
#include "game/startup.h"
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

TEST_F(CommandLine, ServerAddressClearsSinglePlayerUnlessItSaysSingle) {
  struct Case {
    const char* server;
    int singlePlayer;
  };
  const Case cases[] = {{"single", 1}, {"Single", 1}, {"SINGLE", 1}, {"0", 1},
                        {"10.0.0.1", 0}, {"singles", 0}};
  for (const Case& c : cases) {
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
  EXPECT_EQ(ApplyCommandLine(1, argv), 0);
  EXPECT_STREQ(Options.PlayerName, "Unknown");
  EXPECT_STREQ(Options.ServerURL, "localhost");
}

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

}  // namespace
