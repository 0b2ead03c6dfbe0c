// The menu with synthetic input: Esc in play shows the main menu over the tinted screen and
// saves the ship; Esc again returns to play.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>

#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

constexpr double Patience = 60.0;

const unsigned char* Pixel(const ProgramRun& run, int x, int y) {
  return &run.screenshot[(static_cast<size_t>(y) * run.screenshotWidth + x) * 3];
}

// The share of the top-left corner in the menu's warm tint.
double TintedShare(const ProgramRun& run) {
  int tinted = 0, pixels = 0;
  for (int y = 0; y < run.screenshotHeight / 8; ++y)
    for (int x = 0; x < run.screenshotWidth / 8; ++x) {
      const unsigned char* p = Pixel(run, x, y);
      tinted += p[0] >= 18 && p[0] <= 90 && p[0] > p[2] + 8;
      ++pixels;
    }
  return static_cast<double>(tinted) / pixels;
}

// Light button faces down the middle column.
int ButtonPixels(const ProgramRun& run) {
  int count = 0;
  const int cx = run.screenshotWidth / 2;
  for (int y = 0; y < run.screenshotHeight; ++y)
    for (int x = cx - 40; x < cx + 40; ++x) {
      const unsigned char* p = Pixel(run, x, y);
      count += p[0] > 150 && p[1] > 150 && p[2] > 160;
    }
  return count;
}

TEST(Menu, EscShowsTheMainMenuAndSavesTheShipAndEscAgainReturnsToPlay) {
  GameDirectory game;
  bool menuShown = false, playAgain = false, saved = false;
  ProgramOptions options;
  options.timeoutSeconds = 240.0;
  options.play = [&](PlaySession& session) {
    ASSERT_TRUE(session.WaitForLog("threading system", Patience));
    ASSERT_TRUE(session.WaitForPointerInWindow(Patience));
    session.Key(XK_Escape, true);
    session.Key(XK_Escape, false);
    ProgramRun shot;
    menuShown = session.WaitForPicture(
        [](const ProgramRun& s) { return TintedShare(s) > 0.8 && ButtonPixels(s) > 2000; }, Patience, &shot);
    saved = FileExists(game.File("saves/Default.hvb"));
    session.Key(XK_Escape, true);
    session.Key(XK_Escape, false);
    playAgain = session.WaitForPicture([](const ProgramRun& s) { return TintedShare(s) < 0.2; }, Patience, &shot);
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_TRUE(menuShown) << "no tinted menu with its buttons after Esc";
  EXPECT_TRUE(saved) << "Esc that opens the menu saves the ship";
  EXPECT_TRUE(playAgain) << "Esc again did not return to play";
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
