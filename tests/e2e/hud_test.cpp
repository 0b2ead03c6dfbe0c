// A fresh start shows the HUD over the asteroid: the build tool's orange crosshair at the centre
// of the window and the tutorial window, with its green terminal text, at the top right.
#include <gtest/gtest.h>

#include <string>

#include "e2e/program_runner.h"
#include "e2e/screen_reading.h"
#include "support/test_support.h"

namespace {

// Orange of the build crosshair: strong red, middle green, little blue.
bool IsOrange(const unsigned char* p) { return p[0] > 180 && p[1] > 80 && p[1] < 200 && p[2] < 110; }
// The terminal text: bright green alone.
bool IsTerminalGreen(const unsigned char* p) { return p[1] > 140 && p[0] < 110 && p[2] < 110; }

int CountIn(const ProgramRun& run, int x0, int y0, int x1, int y1, bool (*test)(const unsigned char*)) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) count += test(Pixel(run, x, y));
  return count;
}

int CrosshairPixels(const ProgramRun& run) {
  const int cx = run.screenshotWidth / 2, cy = run.screenshotHeight / 2;
  return CountIn(run, cx - 16, cy - 16, cx + 16, cy + 16, IsOrange);
}

int TutorialTextPixels(const ProgramRun& run) {
  const int w = run.screenshotWidth, h = run.screenshotHeight;
  return CountIn(run, w * 2 / 3, 0, w, h / 4, IsTerminalGreen);
}

TEST(Hud, AFreshStartShowsTheCrosshairAtTheCentreAndTheTutorialAtTheTopRight) {
  GameDirectory game;
  ProgramOptions options;
  options.screenshotSeconds = 3.0;
  options.runSeconds = 2.0;
  options.timeoutSeconds = 90.0;
  options.screenshotAccepted = [](const ProgramRun& shot) {
    return CrosshairPixels(shot) > 8 && TutorialTextPixels(shot) > 100;
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_FALSE(run.screenshot.empty());
  EXPECT_GT(CrosshairPixels(run), 8) << "no orange crosshair at the centre";
  EXPECT_GT(TutorialTextPixels(run), 100) << "no tutorial text at the top right";
  const std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_EQ(log.find("Could not load button"), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to open font"), std::string::npos) << log;
}

}  // namespace
