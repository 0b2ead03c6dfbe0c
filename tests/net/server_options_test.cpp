// The server settings file: defaults, the reader's matching and bounds, the writer's order and
// a round trip that keeps the addresses.
#include <gtest/gtest.h>

#include <string>

#include "core/helpers.h"
#include "core/log.h"
#include "net/client.h"
#include "net/server_options.h"
#include "support/test_support.h"

namespace {

// Checks how settings text becomes a ServerOptions record and how the record becomes a file again.
// Each test starts from the defaults and a new error log; it feeds text to the parser through
// Apply, or writes and loads the file named by the global ServerOptionsPath. Refusals are checked
// twice where they are logged: by the unchanged field and by the line in errors.txt.
class ServerOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    InitServerOptions(&options_);
  }
  void TearDown() override { FreeServerOptions(&options_); }

  // Returns how many lines were stored, so a single refused or unknown line gives 0 and four good
  // ones give 4.
  int Apply(const std::string& text) {
    return ApplyServerOptionsText(&options_, text.data(), text.size());
  }

  // Constructed before SetUp runs and destroyed after TearDown, so the log and settings files have
  // their directory throughout.
  FreshDirectory directory_;
  ServerOptions options_;
};

TEST_F(ServerOptionsTest, DefaultsAreTheDocumentedOnes) {
  EXPECT_EQ(options_.address.host, 0u);
  EXPECT_EQ(options_.address.port, 18150);
  EXPECT_EQ(options_.dataAddress.port, 18160);
  EXPECT_EQ(options_.players, 64);
  EXPECT_EQ(options_.flags, 1);
  EXPECT_EQ(options_.runDataServer, 1);
  EXPECT_EQ(options_.maxAsteroidSize, 200);
  EXPECT_EQ(options_.irc, 0);
  EXPECT_EQ(options_.ircPort, 6667);
  EXPECT_STREQ(options_.ircNick, "UnknownTesselServerBot");
  EXPECT_STREQ(options_.ircChannel, "#tesselcraft");
  EXPECT_EQ(options_.ircMumble, 1);
}

struct LineCase {
  const char* line;
  int applied;
};

TEST_F(ServerOptionsTest, LinesAreMatchedByTheirBeginning) {
  // Not the default, so that the hexadecimal line has to store its value to pass.
  options_.address.port = 1;
  // All lines go to the same record in this order, so a refused line must also leave the value an
  // earlier one stored: "Players -1" comes after "Players 12".
  const LineCase cases[] = {
      {"Port 0x46E6", 1},       {"DataPort 017", 1},     {"Players 12", 1},
      {"IRCfoo 1", 1},          {"IRCNick Helper", 1},   {"IRCMumble 0", 1},
      {"MaxAsteroidSize 99", 1}, {"Comment line", 0},    {"", 0},
      {"Port 70000", 0},        {"Players -1", 0},       {"Port", 0},
      {"RunDataServer 99999999999", 0},
  };
  for (const LineCase& c : cases) EXPECT_EQ(Apply(c.line), c.applied) << c.line;
  EXPECT_EQ(options_.address.port, 18150);  // 0x46E6; 70000 refused
  // A leading 0 makes the number octal: 017 is 1 * 8 + 7 = 15.
  EXPECT_EQ(options_.dataAddress.port, 15);
  EXPECT_EQ(options_.players, 12);
  // Set by "IRCfoo 1". The later "IRCMumble 0" would have cleared it if the shorter IRC key had
  // claimed that line.
  EXPECT_EQ(options_.irc, 1);
  EXPECT_STREQ(options_.ircNick, "Helper");
  EXPECT_EQ(options_.ircMumble, 0);
  EXPECT_EQ(options_.maxAsteroidSize, 99);
  EXPECT_EQ(options_.runDataServer, 1);
  EXPECT_EQ(options_.flags, 1);
}

TEST_F(ServerOptionsTest, OverLongLinesAndWordsAreRefused) {
  std::string longWord = "IRCNick " + std::string(64, 'n');
  EXPECT_EQ(Apply(longWord), 0);
  // The word is one character long, so only the length of the whole line, 309 characters, can
  // cause this refusal.
  std::string longLine = "IRCNick x" + std::string(300, ' ');
  EXPECT_EQ(Apply(longLine), 0);
  EXPECT_STREQ(options_.ircNick, "UnknownTesselServerBot");
  EXPECT_NE(ReadFile("errors.txt").find("serveroptions: line 1 refused"), std::string::npos);
}

TEST_F(ServerOptionsTest, TheWriterKeepsItsOrderAndARoundTripKeepsTheAddress) {
  ASSERT_EQ(Apply("Address 127.0.0.1\nDataAddress 10.1.2.3\nIRCServer irc.local\nPort 1234\n"), 4);
  ASSERT_EQ(SaveServerOptions(&options_), 1);
  std::string text = ReadFile("serveroptions");
  // The text applied above gave DataAddress before Port, so this sequence cannot come from echoing
  // the input.
  const char* order[] = {"Address 127.0.0.1\n", "Port 1234\n", "RunDataServer 1\n",
                         "DataAddress 10.1.2.3\n", "DataPort 18160\n", "MaxAsteroidSize 200\n",
                         "Players 64\n", "IRC 0\n", "IRCServer irc.local\n", "IRCPort 6667\n",
                         "IRCNick UnknownTesselServerBot\n", "IRCChannel #tesselcraft\n",
                         "IRCMumble 1\n"};
  size_t at = 0;
  for (const char* line : order) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    // The next search begins past this match's start, so a line written too early is not found and
    // the test fails.
    at = found + 1;
  }
  ServerOptions again;
  InitServerOptions(&again);
  ASSERT_EQ(LoadServerOptions(&again), 1);
  EXPECT_EQ(again.address.host, options_.address.host);
  EXPECT_EQ(again.dataAddress.host, options_.dataAddress.host);
  EXPECT_EQ(again.address.port, 1234);
  EXPECT_STREQ(again.ircServer, "irc.local");
  FreeServerOptions(&again);
}

// The reader cut a larger file at 1 MiB, so a line across the mark lost the end of its number:
// "Port 18150" starting 7 bytes before it was stored as port 18. Such a file is refused whole.
TEST_F(ServerOptionsTest, AFileOverTheCapIsRefusedWholeAndOneAtTheCapIsRead) {
  struct Case {
    size_t portLineStart;  // bytes of comment lines before "Port 18150\n"
    int result;
    uint16_t port;
  } cases[] = {
      {MaxServerOptionsFileBytes - 7, 0, 1},
      {MaxServerOptionsFileBytes - 11, 1, 18150},  // the file ends exactly at the cap
  };
  for (const Case& c : cases) {
    // Starts the log again; otherwise the first case's refusal would still be found in the second.
    InitErrorLog();
    options_.address.port = 1;
    std::string text;
    while (text.size() + 100 < c.portLineStart) text += "#" + std::string(98, '-') + "\n";
    // Pads to exactly portLineStart. The loop adds 100-byte lines and leaves 1 to 100 bytes, so
    // the count of '#' cannot go below zero. With a cap of 1,048,576 the first case starts at
    // 1,048,569: 1,048,500 bytes of full lines, then 68 '#' and a newline.
    text += std::string(c.portLineStart - text.size() - 1, '#') + "\n";
    text += "Port 18150\n";
    WriteFile("serveroptions", text);
    EXPECT_EQ(LoadServerOptions(&options_), c.result) << c.portLineStart;
    EXPECT_EQ(options_.address.port, c.port) << c.portLineStart;
    bool refused = ReadFile("errors.txt").find("serveroptions refused: the file is larger than") != std::string::npos;
    EXPECT_EQ(refused, c.result == 0) << c.portLineStart;
  }
}

// The writer's fixed buffer cut a text too long for it and still reported success.
TEST_F(ServerOptionsTest, ATextTooLongForTheWriterFailsAndKeepsTheOldFile) {
  ASSERT_EQ(SaveServerOptions(&options_), 1);
  std::string before = ReadFile("serveroptions");
  ReplaceText(&options_.ircServer, std::string(1200, 's').c_str());
  // An empty string is the formatter's failure result, which the save below must turn into 0
  // before touching the file.
  EXPECT_EQ(FormatServerOptions(options_), "");
  EXPECT_EQ(SaveServerOptions(&options_), 0);
  EXPECT_EQ(ReadFile("serveroptions"), before);
  EXPECT_NE(ReadFile("errors.txt").find("*ERR: serveroptions not written"), std::string::npos);
}

TEST_F(ServerOptionsTest, AMissingFileLeavesTheRecordUnchanged) {
  ServerOptionsPath = "nowhere/serveroptions";
  EXPECT_EQ(LoadServerOptions(&options_), 0);
  EXPECT_EQ(options_.players, 64);
  // The path is global and SetUp does not reset it. The checks above are EXPECTs, which do not
  // return early, so this line runs even when they fail.
  ServerOptionsPath = "serveroptions";
}

}  // namespace
