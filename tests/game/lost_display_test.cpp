// The ends of a run from a copy, each in a child process, as the game ends: a display lost
// during start-up leaves the player's saved ship as it was, and a lost display whose save never
// returns still ends the process within its bound, with its line, letting the folder go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "control/input_fixture.h"
#include "core/file_write.h"
#include "core/game_folder.h"
#include "game/lost_display.h"
#include "support/test_support.h"

namespace {

struct ChildEnd {
  bool ended = false;  // false: still running past the guard, then killed
  int status = -1;     // its exit status; -1 when a signal ended it
};

// Runs `body` in a child process (which must end the process itself) and waits for it. The guard
// lies long past every bound of an end from a copy: only a hang reaches it.
ChildEnd RunInChild(const std::function<void()>& body) {
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(99);  // the end returned, which it never may
  }
  ChildEnd end;
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(LostDisplayEndSeconds + 60);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return end;
  }
  end.ended = true;
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  return end;
}

class LostDisplayEnd : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    Options.SinglePlayer = 1;
    StartupFlag = 0;
    std::filesystem::create_directories("saves");
  }
  void TearDown() override {
    StartupFlag = 0;
    InputTest::TearDown();
  }
};

TEST_F(LostDisplayEnd, ADisplayLostDuringStartUpLeavesTheSavedShipByteForByteAndEndsWithItsLine) {
  // The player's ship on disk; in memory still the empty ship start-up makes before loading it.
  const std::string saved = "the player's ship as the last run saved it";
  WriteFile("saves/Default.hvb", saved);
  const ChildEnd end = RunInChild([] {
    StartupFlag = 1;
    EndRunOnLostDisplay("a test");
  });
  ASSERT_TRUE(end.ended) << "the end never came";
  EXPECT_EQ(LostDisplayExitStatus, end.status);
  EXPECT_EQ(saved, ReadFile("saves/Default.hvb"));
  EXPECT_NE(std::string::npos,
            Log().find("*ERR: The display was lost (a test) before play began; the game ends with nothing saved\n"))
      << Log();
}

TEST_F(LostDisplayEnd, ALostDisplayWhoseSaveNeverReturnsEndsWithinItsBoundAndLetsTheFolderGo) {
  Put(10, 10, 10, Cube);
  WriteFile("saves/Default.hvb", "the last whole save");
  const ChildEnd end = RunInChild([] {
    std::string refusal;
    if (!HoldGameFolder(&refusal)) _exit(98);
    FileWriteHangs = true;  // a disk that takes the write and never answers
    EndRunOnLostDisplay("a test");
  });
  ASSERT_TRUE(end.ended) << "the process stayed on with its save hung";
  EXPECT_EQ(LostDisplayExitStatus, end.status);
  EXPECT_EQ("the last whole save", ReadFile("saves/Default.hvb"));
  EXPECT_NE(std::string::npos,
            Log().find("*ERR: The save after the display was lost did not finish in time; the game ends without it \n"))
      << Log();
  // The folder is free for the next run.
  std::string refusal;
  EXPECT_EQ(1, HoldGameFolder(&refusal)) << refusal;
  ReleaseGameFolder();
}

}  // namespace
