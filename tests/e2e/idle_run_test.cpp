#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

// The lines a sanitizer the program was built with prints when it finds a fault.
const char* const SanitizerReports[] = {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
                                        "ERROR: LeakSanitizer", "runtime error:"};

// Under ThreadSanitizer the uninstrumented GL driver's own threads are not ours to report.
void UseSanitizerSuppressions() {
  std::string options = "suppressions=" + SourceDir() + "/tests/e2e/tsan_suppressions.txt";
  if (const char* given = getenv("TSAN_OPTIONS")) options = std::string(given) + " " + options;
  setenv("TSAN_OPTIONS", options.c_str(), 1);
}

// The game started, left to draw frames for a few seconds and closed: every thread runs its
// tasks side by side, so a build with ThreadSanitizer reports any race among them (make test
// runs this against that build too).
TEST(IdleRun, DrawsFramesForSecondsThenQuitsOnACloseRequestWithoutASanitizerReport) {
  UseSanitizerSuppressions();
  GameDirectory game;
  ProgramOptions options;
  options.runSeconds = 0;
  options.screenshotSeconds = 0;
  options.timeoutSeconds = 100;
  // Three seconds of play after the first frame, counted in the game's own work: the movement
  // step runs at most 30 times a second, and a starved game takes as long as it needs.
  constexpr long long StepsOfPlay = 90, FramesOfPlay = 10;
  GameProgress first;
  options.screenshotAccepted = [&first](const ProgramRun& shot) {
    if (!ShowsADrawnFrame(shot) || shot.progressBefore.frames < 0) return false;
    if (first.frames < 0) first = shot.progressBefore;
    return shot.progressBefore.steps - first.steps >= StepsOfPlay &&
           shot.progressBefore.frames - first.frames >= FramesOfPlay;
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  EXPECT_TRUE(run.sawWindow);
  EXPECT_GE(first.frames, 0) << "no frame was drawn";
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  for (const char* report : SanitizerReports) {
    EXPECT_EQ(run.errorOutput.find(report), std::string::npos) << run.errorOutput;
  }
  EXPECT_NE(ReadFile(game.File("errors.txt")).find("WARN: Exiting Main Thread \n"),
            std::string::npos);
}

}  // namespace
