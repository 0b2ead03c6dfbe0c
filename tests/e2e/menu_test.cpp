// The menu with synthetic input: Esc in play shows the main menu over the tinted screen and
// saves the ship; Esc again returns to play.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/program_runner.h"
#include "e2e/screen_reading.h"
#include "support/test_support.h"

// Xlib after gtest: its None macro clashes with gtest's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

constexpr double Patience = 60.0;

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

// The main menu: its tint over the whole screen and its buttons down the middle.
bool ShowsTheMainMenu(const ProgramRun& run) { return TintedShare(run) > 0.8 && ButtonPixels(run) > 2000; }

// Esc once play is ready: whether the main menu showed (`shot` holds the picture of it).
bool OpenTheMenu(const PlaySession& session, ProgramRun* shot) {
  if (!session.WaitForLog("threading system", Patience) || !session.WaitForPointerInWindow(Patience)) return false;
  session.Key(XK_Escape, true);
  session.Key(XK_Escape, false);
  return session.WaitForPicture(ShowsTheMainMenu, Patience, shot);
}

TEST(Menu, EscShowsTheMainMenuAndSavesTheShipAndEscAgainReturnsToPlay) {
  GameDirectory game;
  bool menuShown = false, playAgain = false, saved = false;
  ProgramOptions options;
  options.timeoutSeconds = 240.0;
  options.play = [&](PlaySession& session) {
    ProgramRun shot;
    menuShown = OpenTheMenu(session, &shot);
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

namespace {

// The pointer to design units (x, y) of a 1024 x 768 window, origin at the centre, y up.
void PointAt(const PlaySession& session, const ProgramRun& shot, float x, float y) {
  Display* display = static_cast<Display*>(session.display);
  XWarpPointer(display, None, static_cast<Window>(session.window), 0, 0, 0, 0, PixelX(shot, x), PixelY(shot, y));
  XFlush(display);
}

TEST(Menu, TheOptionsTabChangesAToggleAndOkWritesIt) {
  GameDirectory game;
  bool tabShown = false, toggled = false, closed = false;
  ProgramOptions options;
  options.timeoutSeconds = 240.0;
  options.play = [&](PlaySession& session) {
    ASSERT_TRUE(session.WaitForLog("threading system", Patience));
    ASSERT_TRUE(session.WaitForPointerInWindow(Patience));
    session.Key(XK_Escape, true);
    session.Key(XK_Escape, false);
    ProgramRun shot;
    ASSERT_TRUE(session.WaitForPicture([](const ProgramRun& s) { return ButtonPixels(s) > 2000; }, Patience, &shot));
    PointAt(session, shot, 0, 230);  // the options button
    ASSERT_TRUE(session.WaitForPicture([](const ProgramRun& s) { return ButtonPixels(s) > 0; }, Patience, &shot));
    session.Click(1);
    // The transparency toggle, on by default: green.
    tabShown = session.WaitForPicture([](const ProgramRun& s) { return GreenAt(s, -305, 350); }, Patience, &shot);
    PointAt(session, shot, -305, 350);
    // The swap after the move delivers it; the frame after that is drawn with the new hover.
    ASSERT_TRUE(session.WaitForProgress(2, 0, Patience));
    session.Click(1);
    toggled = session.WaitForPicture([](const ProgramRun& s) { return !GreenAt(s, -305, 350); }, Patience, &shot);
    PointAt(session, shot, 0, -450);  // OK
    ASSERT_TRUE(session.WaitForProgress(2, 0, Patience));
    session.Click(1);
    closed = session.WaitForPicture([](const ProgramRun& s) { return TintedShare(s) < 0.2; }, Patience, &shot);
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_TRUE(tabShown) << "the options button did not open the graphics tab";
  EXPECT_TRUE(toggled) << "the toggle did not change";
  EXPECT_TRUE(closed) << "OK did not close the menu";
  EXPECT_NE(ReadFile(game.File("config/text/options")).find("HighQualityTransparency 0"), std::string::npos)
      << ReadFile(game.File("config/text/options"));
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace

namespace {

// The keyboard focus taken back to the pointer and handed to the window again in one go, as a
// window manager that follows the pointer does: the game sees it go out and come back within
// one poll of its events.
void HandFocusFromThePointer(const PlaySession& session) {
  Display* display = static_cast<Display*>(session.display);
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSetInputFocus(display, static_cast<Window>(session.window), RevertToParent, CurrentTime);
  XFlush(display);
}

TEST(Menu, FocusHandedFromThePointerToTheWindowKeepsThePlayAndEscStillOpensTheMenu) {
  GameDirectory game;
  bool menuOnHandOver = false, menuOnEsc = false;
  ProgramOptions options;
  options.timeoutSeconds = 240.0;
  options.play = [&](PlaySession& session) {
    ASSERT_TRUE(session.WaitForLog("threading system", Patience));
    ASSERT_TRUE(session.WaitForPointerInWindow(Patience));
    // The focus worker looks four times a second. Each hand-over is followed by a screenshot,
    // which keeps the display busy while the game's window system layer waits on it between
    // the two halves of the hand-over, as a loaded machine does: the worker gets many chances
    // to catch the window in between. A menu it opened would stay.
    for (int i = 0; i < 100 && !menuOnHandOver; ++i) {
      HandFocusFromThePointer(session);
      menuOnHandOver = ShowsTheMainMenu(session.Screenshot());
    }
    // A menu opened late would show within three seconds of play (the movement step runs at
    // most 30 times a second, so 90 steps take at least that long) and a few frames.
    ProgramRun shot;
    menuOnHandOver = menuOnHandOver || session.WaitForPictureWithin(ShowsTheMainMenu, 10, 90, Patience, &shot);
    session.Key(XK_Escape, true);
    session.Key(XK_Escape, false);
    menuOnEsc = session.WaitForPicture(ShowsTheMainMenu, Patience, &shot);
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_FALSE(menuOnHandOver) << "the menu opened when the window got the focus back from the pointer";
  EXPECT_TRUE(menuOnEsc) << "no menu after Esc";
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace

namespace {

// Green terminal text in the strip below the main menu's lowest button.
int TextBelowTheButtons(const ProgramRun& shot) {
  int lit = 0;
  for (int y = PixelY(shot, -470); y < shot.screenshotHeight; ++y)
    for (int x = 0; x < shot.screenshotWidth; ++x) {
      const unsigned char* p = Pixel(shot, x, y);
      lit += p[1] > 140 && p[0] < 110 && p[2] < 110;
    }
  return lit;
}

// The message lines are hidden behind the menu: the menu Esc opened shows its failed save below
// its buttons, and nothing there when the save was made.
TEST(Menu, TheMenuEscOpenedShowsItsFailedSaveBelowItsButtons) {
  const struct {
    const char* what;
    bool savesIsAFile;
    bool lineShown;
  } cases[] = {{"a failed save", true, true}, {"a save that was made", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameDirectory game;
    if (c.savesIsAFile) WriteFile(game.File("saves"), "the player's own file named saves");
    int lit = -1;
    ProgramOptions options;
    options.timeoutSeconds = 240.0;
    options.play = [&](PlaySession& session) {
      ProgramRun shot;
      ASSERT_TRUE(OpenTheMenu(session, &shot));
      // The save ran before the menu's first frame was drawn; a later frame shows its line.
      ASSERT_TRUE(session.WaitForProgress(2, 0, Patience));
      shot = session.Screenshot();
      lit = TextBelowTheButtons(shot);
      session.Key(XK_Escape, true);
      session.Key(XK_Escape, false);
    };
    RunProgramIn(game.path(), options);
    if (c.lineShown) {
      EXPECT_GT(lit, ShownText) << "no line below the menu's buttons";
      EXPECT_NE(std::string::npos, ReadFile(game.File("errors.txt")).find("info: Msg: Could not save saves/Default.hvb: "));
    } else {
      EXPECT_EQ(0, lit) << "a line below the menu's buttons after a save that was made";
    }
  }
}

}  // namespace
