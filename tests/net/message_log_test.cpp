// The message log (16 lines, newest first, its own lock) and the player list line.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/log.h"
#include "net/message_log.h"
#include "net/packets.h"
#include "net/remote_players.h"
#include "support/test_support.h"

namespace {

// Exercises the process-wide message log and player list line through the copied lines and the
// text written to errors.txt. Because that state outlives a single test, setup opens the error log
// and then empties the message log, and teardown clears both the messages and the remote players.
// Index 0 of a copy is the newest line throughout.
class MessageLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    ClearMessageLog();
  }
  void TearDown() override {
    ClearMessageLog();
    FreeRemotePlayers();
  }
  // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the whole
  // use of errors.txt.
  FreshDirectory directory_;
};

TEST_F(MessageLogTest, SeventeenPushesDropTheOldest) {
  for (int i = 1; i <= 17; ++i) AddMessageLine(("line " + std::to_string(i)).c_str());
  std::string lines[MessageLogLines];
  EXPECT_EQ(CopyMessageLog(lines), 16);
  EXPECT_EQ(lines[0], "line 17");
  EXPECT_EQ(lines[15], "line 2");
  for (const std::string& line : lines) EXPECT_NE(line, "line 1");
  EXPECT_NE(ReadFile("errors.txt").find("info: Msg: line 17"), std::string::npos);
}

TEST_F(MessageLogTest, ChatLinesAreStoredAsTheyArriveOrAsErrorWhenUnreadable) {
  std::vector<uint8_t> data;
  WriteString(&data, "|logged on");
  AddChatLine(data.data(), data.size());
  // The leading 9 announces nine bytes of text but only two follow, so the read fails and "Error"
  // is stored instead.
  std::vector<uint8_t> cut{9, 'a', 'b'};
  AddChatLine(cut.data(), cut.size());
  std::string lines[MessageLogLines];
  EXPECT_EQ(CopyMessageLog(lines), 2);
  EXPECT_EQ(lines[1], "|logged on");
  EXPECT_EQ(lines[0], "Error");
  EXPECT_NE(ReadFile("errors.txt").find("info: Chat: |logged on"), std::string::npos);
}

TEST_F(MessageLogTest, ControlCharactersAreReplacedBeforeTheyAreLoggedOrKept) {
  std::vector<uint8_t> data;
  // The newline and the escape byte each become one '?', while the printable "[2J" stays.
  WriteString(&data, "bad\nline\x1b[2J");
  AddChatLine(data.data(), data.size());
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], "bad?line?[2J");
  EXPECT_EQ(ReadFile("errors.txt").find("bad\n"), std::string::npos);
}

TEST_F(MessageLogTest, TheDisconnectNoticeReplacesTheNewestLines) {
  // The log now reads 5, 4, 3, 2, 1, 0. Overwriting the first four in place leaves 1 and 0 at
  // indexes 4 and 5.
  for (int i = 0; i < 6; ++i) AddMessageLine(std::to_string(i).c_str());
  ReplaceNewestMessageLines("gone", 4);
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[i], "gone");
  EXPECT_EQ(lines[4], "1");
  EXPECT_EQ(lines[5], "0");
}

TEST_F(MessageLogTest, ThePlayerListLineJoinsTheNames) {
  EXPECT_EQ(BuildPlayerListLine(), "Players: ");
  PlayerBody bodies[3] = {};
  char a[] = "A", bo[] = "Bo", cid[] = "Cid";
  bodies[0].name = a;
  bodies[1].name = bo;
  bodies[2].name = cid;
  ASSERT_EQ(ReplaceRemotePlayers(bodies, 3, 1), 1);
  EXPECT_EQ(BuildPlayerListLine(), "Players: A, Bo, Cid");
  ShowPlayerList();
  std::string lines[MessageLogLines];
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], "Players: A, Bo, Cid");
}

// One thread pushes while another copies: under ThreadSanitizer this shows that the copy never
// reads a line that a push frees.
TEST_F(MessageLogTest, PushingAndCopyingOnTwoThreadsIsSafe) {
  std::atomic<bool> done{false};
  std::thread pusher([&done] {
    for (int i = 0; i < 2000; ++i) AddChatText(("chat " + std::to_string(i)).c_str());
    done = true;
  });
  std::string lines[MessageLogLines];
  int copies = 0;
  while (!done && copies < 1000000) {
    CopyMessageLog(lines);
    for (const std::string& line : lines) {
      // Copies taken before sixteen pushes have happened still contain empty slots.
      if (!line.empty()) {
        ASSERT_EQ(line.rfind("chat ", 0), 0u);
      }
    }
    ++copies;
  }
  // The loop can also end at its copy limit, so only the join guarantees that chat 1999 has been
  // pushed.
  pusher.join();
  CopyMessageLog(lines);
  EXPECT_EQ(lines[0], "chat 1999");
}

}  // namespace
