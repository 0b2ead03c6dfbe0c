// The play-test harness itself: a failed game run keeps its screenshot, log and output under
// the build folder and the failure says where and why; a game's patience counts from its
// first drawn frame; a passing run leaves nothing behind. The failing runs are those of a
// separate program that fails on purpose.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs one test of the failing program, with its standard output and error.
Outcome RunOnPurpose(const std::string& test) {
  Outcome outcome;
  const std::string command = std::string(TESSELCRAFT_FAILING_ON_PURPOSE) + " --gtest_filter=OnPurpose." + test + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return outcome;
  char buffer[4096];
  size_t read;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, read);
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

fs::path FailureFolder(const std::string& test) {
  return fs::path(TESSELCRAFT_PROGRAM).parent_path() / "e2e-failures" / ("OnPurpose." + test);
}

// Removes what a failure on purpose kept, and the failures folder when nothing else is in it.
void RemoveFailureFolder(const std::string& test) {
  std::error_code error;
  fs::remove_all(FailureFolder(test), error);
  fs::remove(FailureFolder(test).parent_path(), error);
}

// The harness's note of an event, as seconds after the launch; -1 when it is not there.
double NoteTime(const std::string& notes, const std::string& event) {
  const size_t at = notes.find(" s  " + event);
  if (at == std::string::npos) return -1;
  const size_t start = notes.rfind('\n', at);
  return std::stod(notes.substr(start == std::string::npos ? 0 : start + 1, at));
}

TEST(Harness, AFailedRunKeepsItsArtefactsAndTheFailureSaysWhereAndWhy) {
  const std::string test = "AGameWhoseScreenshotIsNeverAcceptedIsKilledAfterItsPatience";
  const fs::path folder = FailureFolder(test);
  const Outcome outcome = RunOnPurpose(test);
  EXPECT_NE(outcome.status, 0) << outcome.output;
  // Killed for having played 2 s by its own count, or, on a machine so busy that it showed no
  // frame for 2 s, for reporting no progress that long: either reason is named.
  const bool played = outcome.output.find("was killed: it played 2.0 s (") != std::string::npos;
  const bool stalled = outcome.output.find("was killed: it reported no progress for 2.0 s") != std::string::npos;
  EXPECT_TRUE(played || stalled) << outcome.output;
  EXPECT_NE(outcome.output.find(" after its first frame, with no accepted screenshot"), std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("in " + folder.string() + "/"), std::string::npos) << outcome.output;
  for (const char* file : {"screenshot.png", "errors.txt", "stdout.txt", "stderr.txt", "harness.txt", "progress.txt"}) {
    EXPECT_TRUE(fs::exists(folder / file)) << file << "\n" << outcome.output;
    EXPECT_NE(outcome.output.find((folder / file).string()), std::string::npos) << file << "\n" << outcome.output;
  }
  EXPECT_EQ(ReadFile((folder / "screenshot.png").string()).substr(1, 3), "PNG");
  EXPECT_NE(ReadFile((folder / "errors.txt").string()).find("info: Error System Initialized \n"), std::string::npos);
  EXPECT_NE(ReadFile((folder / "stdout.txt").string()).find("info: Error System Initialized \n"), std::string::npos);
  // The patience of 2 s of play counted from the first drawn frame, however long the start
  // took, and no shorter than 2 s however fast the game ran (the notes keep hundredths of a
  // second).
  const std::string notes = ReadFile((folder / "harness.txt").string());
  const double firstFrame = NoteTime(notes, "first drawn frame");
  const double killed = NoteTime(notes, "killed");
  ASSERT_GT(firstFrame, 0) << notes;
  EXPECT_GT(killed - firstFrame, 1.99) << notes;
  RemoveFailureFolder(test);
}

TEST(Harness, AGameThatDrawsNoFrameInTimeIsStoppedWithItsReason) {
  const std::string test = "AGameThatDrawsNoFrameInTimeIsKilled";
  const Outcome outcome = RunOnPurpose(test);
  EXPECT_NE(outcome.status, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("was killed: it drew no frame, and reported no progress for 0.0 s after its launch"),
            std::string::npos)
      << outcome.output;
  EXPECT_NE(ReadFile((FailureFolder(test) / "harness.txt").string()).find("killed: the game drew no frame"),
            std::string::npos);
  RemoveFailureFolder(test);
}

TEST(Harness, APassingRunKeepsNothingAndClearsWhatAnEarlierFailureLeft) {
  const std::string test = "APassingRunKeepsNothing";
  WriteFile((FailureFolder(test) / "errors.txt").string(), "from an earlier failure\n");
  const Outcome outcome = RunOnPurpose(test);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_FALSE(fs::exists(FailureFolder(test))) << outcome.output;
  RemoveFailureFolder(test);
}

}  // namespace
