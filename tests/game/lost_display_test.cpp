// The ends of a run from a copy, each in a child process, as the game ends: a display lost
// during start-up leaves the player's saved ship as it was, a lost display whose save never
// returns still ends the process within its bound, with its line, letting the folder go, and a
// display lost once the run's own end has begun still saves and ends. The watcher of signals
// sleeps on a sleep the test drives: it leaves a run that reached its own end alone, and a later
// signal that cuts its sleep short does not cut the time the run has to answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/input_fixture.h"
#include "core/file_bytes.h"
#include "core/file_write.h"
#include "core/game_folder.h"
#include "core/run_flags.h"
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

// The blocks of a binary ship file: the header and name, then chunks of counted blocks; -1 when
// the file cannot be read as one.
int CountSavedBlocks(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (ReadGzFile(path.c_str(), 1 << 26, &bytes) != 1 || bytes.size() < 2) return -1;
  size_t at = 2 + static_cast<size_t>(bytes[1]) + 1;
  int blocks = 0;
  while (at + 8 <= bytes.size()) {
    const int count = bytes[at + 6] | (bytes[at + 7] << 8);
    at += 8 + static_cast<size_t>(count) * 6;
    if (at > bytes.size()) return -1;
    blocks += count;
  }
  return blocks;
}

// Whether a thread of this process is still there, as the kernel lists them: a thread that has
// returned is gone.
bool ThreadStillRuns(pid_t thread) { return std::filesystem::exists("/proc/self/task/" + std::to_string(thread)); }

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

TEST_F(LostDisplayEnd, ADisplayLostOnceTheRunsOwnEndHasBegunSavesAndEndsWithItsLineLettingTheFolderGo) {
  // Shutting the window down after the save at quit is what finds the display gone: the ship
  // is saved once more, and the process ends instead of holding the folder for good.
  Put(10, 10, 10, Cube);
  WriteFile("saves/Default.hvb", "the last whole save");
  const ChildEnd end = RunInChild([] {
    std::string refusal;
    if (!HoldGameFolder(&refusal)) _exit(98);
    BeginOwnRunEnd();
    EndRunOnLostDisplay("a test");
  });
  ASSERT_TRUE(end.ended) << "the lost display waited for good for the run's own end";
  EXPECT_EQ(LostDisplayExitStatus, end.status);
  EXPECT_EQ(1, CountSavedBlocks("saves/Default.hvb")) << "the ship was not saved";
  EXPECT_NE(std::string::npos, Log().find("*ERR: The display was lost (a test); the ship was saved and the game ends\n"))
      << Log();
  std::string refusal;
  EXPECT_EQ(1, HoldGameFolder(&refusal)) << refusal;
  ReleaseGameFolder();
}

// The sleep the watcher of signals sleeps through the time the run has to answer, as the test
// drives it: each call is written down, and it sleeps (or is cut short) as the test says.
struct DrivenSleep {
  static inline std::atomic<bool> timeIsUp{false};  // the sleep asked for may end
  static inline std::atomic<int> calls{0};
  static inline long cutAfterSeconds = -1;  // >= 0: the first sleep is cut short after this
  static inline std::atomic<pid_t> sleeper{0};  // the thread that slept (the watcher's)

  // Writes the call down in "sleeps" (the test reads it after the child's end): the seconds
  // asked for and those slept.
  static void Note(const timespec* duration, long slept) {
    FILE* file = fopen("sleeps", "a");
    if (!file) return;
    fprintf(file, "%ld %ld\n", static_cast<long>(duration->tv_sec), slept);
    fclose(file);
  }
  static int Sleep(const timespec* duration, timespec* remaining) {
    sleeper = static_cast<pid_t>(gettid());
    const int call = calls++;
    if (call == 0 && cutAfterSeconds >= 0 && cutAfterSeconds < duration->tv_sec) {
      // A second signal landed on the watcher's thread: the sleep returns with what was left.
      Note(duration, cutAfterSeconds);
      *remaining = timespec{duration->tv_sec - cutAfterSeconds, duration->tv_nsec};
      return 0;
    }
    while (!timeIsUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Note(duration, duration->tv_sec);
    *remaining = timespec{0, 0};
    return 1;
  }
};

// The sleeps the watcher asked for, as the driven sleep wrote them down: {asked, slept}.
std::vector<std::pair<long, long>> WatcherSleeps() {
  std::vector<std::pair<long, long>> sleeps;
  FILE* file = fopen("sleeps", "r");
  if (!file) return sleeps;
  long asked = 0, slept = 0;
  while (fscanf(file, "%ld %ld", &asked, &slept) == 2) sleeps.push_back({asked, slept});
  fclose(file);
  return sleeps;
}

long SecondsSlept(const std::vector<std::pair<long, long>>& sleeps) {
  long total = 0;
  for (const auto& sleep : sleeps) total += sleep.second;
  return total;
}

// The status a run's own save at quit ends the child with, as the program's end does after it.
constexpr int OwnEndStatus = 42;

TEST_F(LostDisplayEnd, ASaveAtQuitStillRunningWhenTheSignalsTimeIsUpEndsWithItsOwnStatus) {
  Put(10, 10, 10, Cube);
  const ChildEnd end = RunInChild([] {
    HandleRunEndSignals();
    SignalAnswerSleep = DrivenSleep::Sleep;
    if (!WatchSignalledRunEnd()) _exit(97);
    kill(getpid(), SIGTERM);
    // The loops have ended on the signal and the run's own end begins: its save at quit is
    // still running when the time it had to answer is up.
    BeginOwnRunEnd();
    DrivenSleep::timeIsUp = true;
    // The watcher sees the end is the run's own and goes; the save at quit then ends the run.
    while (DrivenSleep::sleeper == 0 || ThreadStillRuns(DrivenSleep::sleeper))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    _exit(OwnEndStatus);
  });
  ASSERT_TRUE(end.ended) << "the run never ended";
  EXPECT_EQ(OwnEndStatus, end.status) << "the watcher took the end the run's own save had begun";
  EXPECT_EQ(std::string::npos, Log().find("did not end within")) << Log();
  EXPECT_EQ(std::string::npos, Log().find("Quitting on")) << Log();
  const std::vector<std::pair<long, long>> sleeps = WatcherSleeps();
  ASSERT_EQ(1u, sleeps.size()) << "the watcher did not wait on its sleep";
  EXPECT_EQ(static_cast<long>(SignalEndSeconds), sleeps[0].first);
}

TEST_F(LostDisplayEnd, ASecondSignalOnTheWatchersThreadDoesNotCutTheTimeTheRunHasToAnswer) {
  Put(10, 10, 10, Cube);
  const ChildEnd end = RunInChild([] {
    HandleRunEndSignals();
    SignalAnswerSleep = DrivenSleep::Sleep;
    DrivenSleep::cutAfterSeconds = 4;
    DrivenSleep::timeIsUp = true;  // the rest of the time passes as soon as it is slept
    if (!WatchSignalledRunEnd()) _exit(97);
    kill(getpid(), SIGTERM);
    // The run never answers (its display holds the main thread): the watcher ends it.
    for (;;) pause();
  });
  ASSERT_TRUE(end.ended) << "the watcher never ended the run";
  EXPECT_EQ(0, end.status);
  const std::vector<std::pair<long, long>> sleeps = WatcherSleeps();
  // The first sleep was cut short after 4 s; the watcher slept the 6 s left before it ended the run.
  ASSERT_GE(sleeps.size(), 1u);
  EXPECT_EQ(static_cast<long>(SignalEndSeconds), sleeps[0].first);
  EXPECT_EQ(static_cast<long>(SignalEndSeconds), SecondsSlept(sleeps))
      << "the watcher ended the run after " << SecondsSlept(sleeps) << " s of the " << SignalEndSeconds << " s it gives";
  ASSERT_EQ(2u, sleeps.size());
  EXPECT_EQ(static_cast<long>(SignalEndSeconds) - 4, sleeps[1].first);
  EXPECT_NE(std::string::npos,
            Log().find("*ERR: The game did not end within 10 s of SIGTERM; the ship was saved and the game ends\n"))
      << Log();
  EXPECT_EQ(1, CountSavedBlocks("saves/Default.hvb")) << "the ship was not saved";
}

}  // namespace
