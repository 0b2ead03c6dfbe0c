// Play tests of what outlasts a screen: the pointer's one move onto a button after the menu was
// left and opened again, and keys held from play and let go in the chat line or the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "e2e/screen_reading.h"
#include "support/test_support.h"

// Xlib after gtest: its None macro clashes with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr double Patience = 60.0;

// Where the Controls tab keeps its widgets, in design units.
constexpr float ControlsTab[2] = {0, 450};
constexpr float InvertMouseToggle[2] = {-500, 350};

// The pointer hidden over OK when a click on it leaves the menu is put back there when the menu
// opens again; the one move that a player makes onto OK later, after a click that rebuilds
// nothing, must light it and the click must go to it.
TEST(PlayPointer, OneMoveOntoOkAfterAToggleClickLightsItAndTheClickClosesTheOptions) {
  GameDirectory game;
  bool okLit = false, closed = false;
  ProgramOptions options;
  options.timeoutSeconds = 300.0;
  options.play = [&](PlaySession& session) {
    ASSERT_TRUE(session.WaitForLog("threading system", Patience));
    ASSERT_TRUE(session.WaitForPointerInWindow(Patience));
    ProgramRun shot;
    // First visit: OK closes the options unchanged, the pointer on it.
    OpenTheOptions(session, &shot, Patience);
    {
      SCOPED_TRACE("the first visit");
      CloseTheOptionsWithOk(session, &shot, Patience);
    }
    if (testing::Test::HasFatalFailure()) return;
    // Second visit: the Controls tab, Invert Mouse clicked, then one move onto OK and a click.
    OpenTheOptions(session, &shot, Patience);
    MoveTo(session, shot, ControlsTab[0], ControlsTab[1]);
    session.Click(1);
    ASSERT_TRUE(session.WaitForPicture(
        [](const ProgramRun& s) { return GreenAt(s, InvertMouseToggle[0], InvertMouseToggle[1]); }, Patience, &shot))
        << "the Controls tab did not show Invert Mouse on";
    MoveTo(session, shot, InvertMouseToggle[0], InvertMouseToggle[1]);
    session.Click(1);
    ASSERT_TRUE(session.WaitForPicture(
        [](const ProgramRun& s) { return !GreenAt(s, InvertMouseToggle[0], InvertMouseToggle[1]); }, Patience, &shot))
        << "the click did not turn Invert Mouse off";
    MoveTo(session, shot, OkButton[0], OkButton[1]);
    okLit = session.WaitForPicture([](const ProgramRun& s) { return ButtonLit(s, OkButton[0], OkButton[1]); },
                                   Patience / 2, &shot);
    session.Click(1);
    closed = session.WaitForPicture([](const ProgramRun& s) { return TintedShare(s) < 0.2; }, Patience / 2, &shot);
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_TRUE(okLit) << "OK stayed dark after the pointer's one move onto it";
  EXPECT_TRUE(closed) << "the click on OK did not close the options";
  const std::string saved = ReadFile(game.File("config/text/options"));
  EXPECT_NE(saved.find("\nInvertMouse 0\n"), std::string::npos) << "Invert Mouse did not flip exactly once:\n"
                                                                  << saved;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
}

// Where the main menu and the notice keep their buttons: a face is read a little above a
// button's centre, clear of its label.
constexpr float PlayOnlineButton[2] = {0, 430};  // on the main menu
constexpr float QuitButton[2] = {0, -370};
constexpr float BackButton[2] = {0, -370};       // on the notice, where Quit is on the menu
// A screen that opens takes its hover from the pointer by the frames after its first.
constexpr long long FramesToLight = 6;

// A menu that opens with the pointer already on a button lights it without any motion, and
// the first click goes to it: Options, where the pointer was hidden when Esc left the menu;
// and Quit, under the pointer left where Back was clicked (Esc, Play Online, Back, Esc).
TEST(PlayPointer, AMenuOpenedWithThePointerOnAButtonLightsItAndTakesTheFirstClick) {
  GameDirectory game;
  bool optionsLit = false, optionsOpened = false, quitLit = false, quit = false;
  ProgramOptions options;
  options.timeoutSeconds = 300.0;
  options.play = [&](PlaySession& session) {
    ASSERT_TRUE(session.WaitForLog("threading system", Patience));
    ASSERT_TRUE(session.WaitForPointerInWindow(Patience));
    ProgramRun shot;
    auto menuShown = [](const ProgramRun& s) { return TintedShare(s) > 0.8; };
    auto inPlay = [](const ProgramRun& s) { return TintedShare(s) < 0.2; };
    auto lit = [](const float* at) { return [at](const ProgramRun& s) { return ButtonLit(s, at[0], at[1]); }; };
    // The pointer on Options, Esc to play and Esc back to the menu.
    Tap(session, XK_Escape);
    ASSERT_TRUE(session.WaitForPicture(menuShown, Patience, &shot)) << "Esc showed no menu";
    MoveTo(session, shot, OptionsButton[0], OptionsButton[1]);
    ASSERT_TRUE(session.WaitForPicture(lit(OptionsButton), Patience, &shot)) << "Options did not light";
    Tap(session, XK_Escape);
    ASSERT_TRUE(session.WaitForPicture(inPlay, Patience, &shot)) << "Esc did not return to play";
    Tap(session, XK_Escape);
    ASSERT_TRUE(session.WaitForPicture(menuShown, Patience, &shot)) << "Esc showed no menu the second time";
    optionsLit = session.WaitForPictureWithin(lit(OptionsButton), FramesToLight, 0, Patience, &shot);
    session.Click(1);
    optionsOpened = session.WaitForPictureWithin(
        [](const ProgramRun& s) {
          return GreenAt(s, GlassToggle[0], GlassToggle[1]) && ButtonPale(s, OkButton[0], OkButton[1]);
        },
        FramesToLight, 0, Patience, &shot);
    ASSERT_TRUE(optionsOpened) << "the first click on Options did not open them";
    MoveTo(session, shot, OkButton[0], OkButton[1]);
    ASSERT_TRUE(session.WaitForPicture(lit(OkButton), Patience, &shot)) << "OK did not light";
    session.Click(1);
    ASSERT_TRUE(session.WaitForPicture(inPlay, Patience, &shot)) << "OK did not close the options";
    // Esc, Play Online, Back, Esc: the menu opens with the pointer on Quit.
    Tap(session, XK_Escape);
    ASSERT_TRUE(session.WaitForPicture(menuShown, Patience, &shot));
    MoveTo(session, shot, PlayOnlineButton[0], PlayOnlineButton[1]);
    ASSERT_TRUE(session.WaitForPicture(lit(PlayOnlineButton), Patience, &shot)) << "Play Online did not light";
    session.Click(1);
    ASSERT_TRUE(session.WaitForPicture([](const ProgramRun& s) { return ButtonPale(s, BackButton[0], BackButton[1]); },
                                       Patience, &shot))
        << "Play Online showed no notice with Back";
    MoveTo(session, shot, BackButton[0], BackButton[1]);
    ASSERT_TRUE(session.WaitForPicture(lit(BackButton), Patience, &shot)) << "Back did not light";
    session.Click(1);
    ASSERT_TRUE(session.WaitForPicture(inPlay, Patience, &shot)) << "Back did not return to play";
    Tap(session, XK_Escape);
    ASSERT_TRUE(session.WaitForPicture(menuShown, Patience, &shot));
    quitLit = session.WaitForPictureWithin(lit(QuitButton), FramesToLight, 0, Patience, &shot);
    session.Click(1);
    quit = session.WaitForLog("Exiting Main Thread", Patience);
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_TRUE(optionsLit) << "the menu opened with the pointer on Options left it unlit";
  EXPECT_TRUE(quitLit) << "the menu opened with the pointer on Quit left it unlit";
  EXPECT_TRUE(quit) << "the first click on Quit did not quit";
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
}

// The first start's tutorial waits for Space let go ("Press the space bar"), a release that
// acts in play. Space tapped inside the menu is menu work and leaves the step; Space pressed
// in play and let go in the chat line is a play key's release and takes the step.
TEST(PlayRelease, SpaceTappedInTheMenuLeavesTheTutorialStepAndSpaceHeldFromPlayTakesItInTheChatLine) {
  GameDirectory game;
  bool menuShown = false, backInPlay = false, stepKept = false, stepTaken = false;
  ProgramOptions options;
  options.timeoutSeconds = 240.0;
  options.play = [&](PlaySession& session) {
    ASSERT_TRUE(session.WaitForLog("threading system", Patience));
    ASSERT_TRUE(session.WaitForPointerInWindow(Patience));
    ProgramRun shot;
    ASSERT_TRUE(session.WaitForPicture([](const ProgramRun& s) { return Lit(TutorialText(s)) > ShownText; },
                                       Patience, &shot))
        << "the first start showed no tutorial step";
    const std::vector<bool> spaceStep = TutorialText(shot);
    // Esc, Space tapped in the menu, Esc: back in play, the same step.
    Tap(session, XK_Escape);
    menuShown = session.WaitForPicture([](const ProgramRun& s) { return TintedShare(s) > 0.8; }, Patience, &shot);
    Tap(session, XK_space);
    Tap(session, XK_Escape);
    backInPlay = session.WaitForPicture([](const ProgramRun& s) { return TintedShare(s) < 0.2; }, Patience, &shot);
    const std::vector<bool> afterMenu = TutorialText(shot);
    stepKept = Lit(afterMenu) > ShownText && Changed(afterMenu, spaceStep) < 30;
    // Space held in play, T, Space let go in the line, Enter: the shown step is done.
    session.Key(XK_space, true);
    Tap(session, XK_t);
    session.Key(XK_space, false);
    Tap(session, XK_Return);
    stepTaken = session.WaitForPicture(
        [&](const ProgramRun& s) {
          const std::vector<bool> text = TutorialText(s);
          return Lit(text) > ShownText && Changed(text, afterMenu) > ChangedText;
        },
        Patience, &shot);
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_TRUE(menuShown) << "Esc showed no menu";
  EXPECT_TRUE(backInPlay) << "Esc in the menu did not return to play";
  EXPECT_TRUE(stepKept) << "Space pressed and let go in the menu moved the tutorial on";
  EXPECT_TRUE(stepTaken) << "Space pressed in play and let go in the chat line did not act as in play";
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
