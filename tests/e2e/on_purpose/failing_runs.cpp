// Game runs that fail on purpose, for the play-test harness's own test (tests/e2e/harness_test.cpp),
// which starts this program and checks what the failures left behind. Not a test of the game.
#include <gtest/gtest.h>

#include "e2e/program_runner.h"

namespace {

TEST(OnPurpose, AGameWhoseScreenshotIsNeverAcceptedIsKilledAfterItsPatience) {
  GameDirectory game;
  ProgramOptions options;
  options.screenshotSeconds = 0;
  options.timeoutSeconds = 2.0;
  options.screenshotAccepted = [](const ProgramRun&) { return false; };
  RunProgramIn(game.path(), options);
}

TEST(OnPurpose, AGameThatDrawsNoFrameInTimeIsKilled) {
  GameDirectory game;
  ProgramOptions options;
  options.startupSeconds = 0;
  RunProgramIn(game.path(), options);
}

TEST(OnPurpose, APassingRunKeepsNothing) {
  GameDirectory game;
  ProgramOptions options;
  options.withDisplay = false;
  EXPECT_NE(RunProgramIn(game.path(), options).exitStatus, 0);
}

}  // namespace
