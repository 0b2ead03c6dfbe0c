// Play tests: the real program driven with synthetic input. A click on the asteroid adds a
// block to the saved ship, a secondary click removes one, a held button places several, the
// forward key flies toward the asteroid, each movement key moves the view its own way, a
// restarted game shows its ship in the middle, and the tutorial goes step by step with the
// keys and clicks its steps ask for, stays finished after a restart, and comes and goes with F1.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "e2e/play_at_rock.h"
#include "e2e/program_runner.h"
#include "e2e/screen_reading.h"
#include "shipfiles/ship_file_io.h"
#include "support/test_support.h"

namespace {

// A restart of the saved game that plays `act` at the rock and must then quit cleanly.
void PlayAtRock(const GameDirectory& game, std::function<void(PlaySession&)> act) {
  ExpectCleanExit(RunAtRock(game, std::move(act)), game);
}

TEST(Play, AClickAddsABlockAndASecondaryClickRemovesOne) {
  GameDirectory game;
  const int generated = StartFreshAndQuit(game);
  ASSERT_GT(generated, 0);
  PlayAtRock(game, [](PlaySession& session) { session.Click(1); });
  EXPECT_EQ(CountSavedBlocks(game.File("saves/Default.hvb")), generated + 1);
  PlayAtRock(game, [](PlaySession& session) { session.Click(3); });
  EXPECT_EQ(CountSavedBlocks(game.File("saves/Default.hvb")), generated);
}

TEST(Play, AHeldButtonPlacesSeveralBlocks) {
  GameDirectory game;
  const int before = StartFreshAndQuit(game);
  ASSERT_GT(before, 0);
  // Held for a second of play: the press places one and the repeat, which the movement task
  // runs, one every 0.2 s after it, so at least one in every seven steps; the new blocks come
  // toward the player until the cursor has no place cell left.
  PlayAtRock(game, [](PlaySession& session) {
    EXPECT_TRUE(session.HoldButtonForSteps(1, StepsPerSecond, Patience)) << "the game ran no second of play";
  });
  EXPECT_GE(CountSavedBlocks(game.File("saves/Default.hvb")), before + 3);
}

// Where the rock lies in a picture: the share of lit rock pixels in it and their centre, in
// pixels from the top left. The HUD corners (tutorial window, block display) and the crosshair's
// strip are left out.
struct RockView {
  double share = 0, x = 0, y = 0;
};

RockView RockIn(const ProgramRun& shot) {
  RockView view;
  const int w = shot.screenshotWidth, h = shot.screenshotHeight;
  long lit = 0, all = 0;
  double sumX = 0, sumY = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((x > w * 2 / 3 && y < h / 3) || (x < w / 4 && y > h * 3 / 5)) continue;
      if (y > h / 2 - 24 && y < h / 2 + 24 && x > w / 2 - 24 && x < w / 2 + 24) continue;
      const unsigned char* p = &shot.screenshot[(static_cast<size_t>(y) * w + x) * 3];
      ++all;
      if (p[0] + p[1] + p[2] > 30 && p[0] > p[2] + 10) {
        ++lit;
        sumX += x;
        sumY += y;
      }
    }
  }
  if (lit == 0) return view;
  view.share = static_cast<double>(lit) / all;
  view.x = sumX / lit;
  view.y = sumY / lit;
  return view;
}

// How a movement key moves the view, seen in the rock: moving the view left slides the rock
// right across the picture, moving it down slides the rock up, moving forward makes it larger.
struct KeyEffect {
  unsigned long keysym;
  const char* name;
  const char* view;  // which way the view moves
  double dx, dy, grows;  // the expected sign of the rock's move: right, down (rows), larger
};

// A picture without the rock shows no move of it: what is left lit there is a few HUD pixels
// (a share near 0.001, centred below and right of the middle), whose place says nothing of
// where the view went. The player that drifted the rock out of the view shows nothing.
constexpr double RockInView = 0.01;

bool ShowsEffect(const RockView& before, const RockView& after, const KeyEffect& effect) {
  constexpr double Pixels = 12, Growth = 0.1;
  if (after.share < RockInView) return false;
  if (effect.dx != 0) return (after.x - before.x) * effect.dx > Pixels;
  if (effect.dy != 0) return (after.y - before.y) * effect.dy > Pixels;
  return (after.share - before.share) * effect.grows > before.share * Growth;
}

bool SameView(const RockView& a, const RockView& b) {
  return std::fabs(a.x - b.x) < 1 && std::fabs(a.y - b.y) < 1 && std::fabs(a.share - b.share) < 0.002;
}

// Waits until the rock has kept still over a second of play and a few frames: the inertial
// dampening stops the player after a key. Stillness counts the game's progress, not the clock:
// a starved game that draws nothing new, or runs no step, for a second is not still, only
// slow. The view must match the first picture of the still stretch, so a slow drift ends it.
// `shows`, when given, is asked of every picture taken on the way and `*seen` tells whether one
// showed it.
bool WaitUntilStill(PlaySession& session, ProgramRun* shot,
                    const std::function<bool(const ProgramRun&)>* shows = nullptr, bool* seen = nullptr) {
  constexpr long long StillFrames = 3;
  RockView anchor = RockIn(*shot);
  GameProgress anchorProgress = shot->progressAfter;  // the anchor's frame had at most these steps
  return session.WaitForPicture(
      [&](const ProgramRun& s) {
        if (shows && (*shows)(s)) *seen = true;
        const RockView now = RockIn(s);
        if (!SameView(now, anchor) || anchorProgress.frames < 0) {
          anchor = now;
          anchorProgress = s.progressAfter;
          return false;
        }
        // This frame was drawn with at least progressBefore's steps.
        return s.progressBefore.stepsShown - anchorProgress.stepsShown >= StepsPerSecond &&
               s.progressBefore.frames - anchorProgress.frames >= StillFrames;
      },
      Patience, shot);
}

// Pushes the player with a movement key until the view, once still again, shows what it
// should. A push holds the key for a few of the game's movement steps, counted by the game: the
// game reads keys at its buffer swaps, so a hold measured in frames gives a fast machine, whose
// frames are fewer steps apart, less thrust, and one measured in seconds gives a starved game
// fewer steps. A push that moved too little is followed by another, until the pushes together
// have held the key for a bound of steps. One long hold would go on until a picture showed the
// effect, and the pictures lag the steps by a frame or more: the player would fly on far past
// it, the rock out of view (the distance grows with the square of the hold). Returns the pushes
// it took, 0 when none showed the effect. On a loaded machine the frames come slowly, and the
// key is held for the steps of the two frames that deliver the press before its own steps are
// counted: a push may then carry the rock far, out of the view before the player rests. So every
// picture taken while the view settles is asked whether it shows the effect, not only the
// still one at the end.
int PushUntil(PlaySession& session, unsigned long keysym, const std::function<bool(const ProgramRun&)>& shows,
              ProgramRun* shot) {
  constexpr long long PushSteps = 3;
  constexpr long long MostHeldSteps = 4 * StepsPerSecond;
  long long held = 0;
  for (int push = 1; held < MostHeldSteps; ++push) {
    const GameProgress before = session.Progress();
    if (!session.HoldKeyForSteps(keysym, PushSteps, Patience)) return 0;
    held += session.Progress().steps - before.steps;
    bool seen = false;
    if (!WaitUntilStill(session, shot, &shows, &seen)) return 0;
    if (seen || shows(*shot)) return push;
  }
  return 0;
}

// Turns the view until the rock's centre lies near the picture's, so that a push to any side
// has the most room before the rock leaves the view: on a loaded machine a push holds its key
// for the steps of the frames that deliver its press and release, and may carry the player
// blocks past the rock, which after earlier pushes may already lie near an edge. The keys move
// the player relative to the view, so a turned view changes nothing of what they should show.
// With Invert Mouse on (the default), a pointer moved right looks right and one moved down
// looks down: both bring the rock that way toward the centre. Each turn moves the pointer by at
// most a turn's worth below the game's per-event limit and by less than the rock's offset, which
// turns the view by about half of it, so the rock closes in on the centre without passing it.
// Returns whether the rock lies in the middle part of the picture, `shot` showing it there.
bool CentreTheRock(PlaySession& session, ProgramRun* shot) {
  constexpr int MostPointerStep = 60;
  constexpr int Turns = 16;
  for (int turn = 0;; ++turn) {
    const RockView rock = RockIn(*shot);
    if (rock.share < RockInView) return false;
    const int w = shot->screenshotWidth, h = shot->screenshotHeight;
    const int dx = static_cast<int>(rock.x) - w / 2, dy = static_cast<int>(rock.y) - h / 2;
    if (std::abs(dx) < w / 10 && std::abs(dy) < h / 10) return true;
    if (turn == Turns) return false;
    session.MovePointer(std::clamp(dx, -MostPointerStep, MostPointerStep),
                        std::clamp(dy, -MostPointerStep, MostPointerStep));
    // The swap after the move delivers it and the next frame shows the turned view.
    if (!session.WaitForProgress(3, 0, Patience)) return false;
    *shot = session.Screenshot();
  }
}

TEST(Play, FlyingForwardMakesTheAsteroidGrow) {
  GameDirectory game;
  double before = 0, after = 0;
  ProgramRun run = RunProgramIn(game.path(), PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    before = LitShare(shot, 0.375);
    PushUntil(session, XK_w, [&](const ProgramRun& s) { return LitShare(s, 0.375) > before * 1.3; }, &shot);
    after = LitShare(shot, 0.375);
  }));
  ExpectCleanExit(run, game);
  EXPECT_GT(after, before * 1.3) << "before " << before << ", after " << after;
}

TEST(Play, EachMovementKeyMovesTheViewItsWay) {
  // Z and X are the up and down jets by name, but their thrust moves the player the other way.
  // Backward first, so that the sideways pushes have room; forward last: on a loaded machine
  // one push may carry the player blocks on, to the rock and past its side or through a gap,
  // after which no later key would have rock to show its move.
  const KeyEffect effects[] = {
      {XK_s, "S", "backward", 0, 0, -1}, {XK_a, "A", "left", 1, 0, 0}, {XK_d, "D", "right", -1, 0, 0},
      {XK_z, "Z", "down", 0, -1, 0},     {XK_x, "X", "up", 0, 1, 0},   {XK_w, "W", "forward", 0, 0, 1},
  };
  GameDirectory game;
  std::vector<std::string> failed;
  ProgramRun run = RunProgramIn(game.path(), PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    for (const KeyEffect& effect : effects) {
      if (!WaitUntilStill(session, &shot)) {
        failed.push_back(std::string("the view never kept still before ") + effect.name);
        continue;
      }
      if (!CentreTheRock(session, &shot)) {
        const RockView lost = RockIn(shot);
        failed.push_back(std::string("the view could not be turned to the rock before ") + effect.name +
                         ": rock at (" + std::to_string(lost.x) + ", " + std::to_string(lost.y) + ", share " +
                         std::to_string(lost.share) + ")");
        continue;
      }
      const RockView before = RockIn(shot);
      const bool shown =
          PushUntil(session, effect.keysym, [&](const ProgramRun& s) { return ShowsEffect(before, RockIn(s), effect); },
                    &shot) > 0;
      const RockView after = RockIn(shot);
      if (!shown) {
        failed.push_back(std::string(effect.name) + " did not move the view " + effect.view + ": rock from (" +
                         std::to_string(before.x) + ", " + std::to_string(before.y) + ", share " +
                         std::to_string(before.share) + ") to (" + std::to_string(after.x) + ", " +
                         std::to_string(after.y) + ", share " + std::to_string(after.share) + ")");
      }
    }
  }));
  ExpectCleanExit(run, game);
  for (const std::string& f : failed) ADD_FAILURE() << f;
}

// --- The tutorial -----------------------------------------------------------------------


// The chat line's green text at the bottom middle of the HUD.
int ChatLinePixels(const ProgramRun& shot) {
  const int w = shot.screenshotWidth, h = shot.screenshotHeight;
  int count = 0;
  for (int y = h * 4 / 5; y < h * 9 / 10; ++y)
    for (int x = w / 3; x < w * 2 / 3; ++x) {
      const unsigned char* p = &shot.screenshot[(static_cast<size_t>(y) * w + x) * 3];
      count += p[1] > 140 && p[0] < 110 && p[2] < 110;
    }
  return count;
}

// Waits for the next step: text other than the shown step's, with a step in it; returns it.
std::vector<bool> WaitForNextStep(PlaySession& session, const std::vector<bool>& shown, const char* what) {
  ProgramRun shot;
  const bool next = session.WaitForPicture(
      [&](const ProgramRun& s) {
        const std::vector<bool> text = TutorialText(s);
        return Lit(text) > ShownText && Changed(text, shown) > ChangedText;
      },
      Patience, &shot);
  EXPECT_TRUE(next) << what;
  return TutorialText(shot);
}

TEST(Play, TheTutorialGoesStepByStepWithTheActionsItAsksForAndStaysFinished) {
  GameDirectory game;
  bool chatShown = false, goodbyeShown = false, windowClosed = false;
  std::string optionsAtEnd;
  ProgramRun run = RunProgramIn(game.path(), PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    // The first start begins the tutorial by itself: "Press the space bar".
    ASSERT_TRUE(session.WaitForPicture([](const ProgramRun& s) { return Lit(TutorialText(s)) > ShownText; },
                                       Patience, &shot));
    const std::vector<bool> welcome = TutorialText(shot);
    // Typed into the chat line, the space and the movement keys of "hello world" are text.
    Tap(session, XK_t);
    for (const char* c = "hello world"; *c; ++c) Tap(session, *c == ' ' ? XK_space : XK_a + (*c - 'a'));
    chatShown = session.WaitForPicture([](const ProgramRun& s) { return ChatLinePixels(s) > 150; }, Patience, &shot);
    Tap(session, XK_Return);
    session.WaitForPicture([](const ProgramRun& s) { return ChatLinePixels(s) < 10; }, Patience, &shot);
    // A step the typing wrongly set off would show within a few frames and steps of play.
    EXPECT_TRUE(session.WaitForProgress(3, 10, Patience));
    shot = session.Screenshot();
    EXPECT_LT(Changed(TutorialText(shot), welcome), 30) << "typing in the chat line moved the tutorial on";
    // Space, then a movement key let go, Q (the selector opens), Esc (it closes).
    Tap(session, XK_space);
    const std::vector<bool> move = WaitForNextStep(session, welcome, "Space did not move the tutorial on");
    Tap(session, XK_d);
    const std::vector<bool> select = WaitForNextStep(session, move, "letting go of D did not move it on");
    Tap(session, XK_q);
    const std::vector<bool> selector = WaitForNextStep(session, select, "Q did not move it on");
    Tap(session, XK_Escape);
    const std::vector<bool> place = WaitForNextStep(session, selector, "Esc did not move it on");
    // A block placed on the rock.
    AimAtRock(session);
    session.Click(1);
    const std::vector<bool> placed = WaitForNextStep(session, place, "a placed block did not move it on");
    // Esc opens the menu, whose step shows on the main menu; Esc again closes it.
    Tap(session, XK_Escape);
    const std::vector<bool> menu = WaitForNextStep(session, placed, "no tutorial step on the main menu");
    Tap(session, XK_Escape);
    const std::vector<bool> last = WaitForNextStep(session, menu, "Esc in the menu did not move it on");
    // E: "Goodbye." shows after the end, then the window closes by itself.
    Tap(session, XK_e);
    // The end is logged once the options file records it.
    ASSERT_TRUE(session.WaitForLog("Ending Tutorial", Patience));
    optionsAtEnd = ReadFile(game.File("config/text/options"));
    goodbyeShown = session.WaitForPicture(
        [&](const ProgramRun& s) {
          const std::vector<bool> text = TutorialText(s);
          return Lit(text) > 20 && Changed(text, last) > 20;
        },
        Patience, &shot);
    windowClosed =
        session.WaitForPicture([](const ProgramRun& s) { return Lit(TutorialText(s)) < 5; }, Patience, &shot);
  }));
  ExpectCleanExit(run, game);
  EXPECT_TRUE(chatShown) << "the typed line never showed";
  EXPECT_TRUE(goodbyeShown) << "the last step went before a frame showed it";
  EXPECT_TRUE(windowClosed) << "the window stayed after the last step";
  EXPECT_NE(optionsAtEnd.find("\nTutorial 0\n"), std::string::npos) << "the end did not write the options";

  // Restarted, the finished tutorial stays away; F1 starts it and F1 ends it, each written.
  bool absent = false, started = false, ended = false;
  std::string optionsStarted, optionsEnded;
  run = RunProgramIn(game.path(), PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    absent = Lit(TutorialText(shot)) < 5;
    Tap(session, XK_F1);
    started = session.WaitForPicture([](const ProgramRun& s) { return Lit(TutorialText(s)) > ShownText; }, Patience,
                                     &shot);
    optionsStarted = ReadFile(game.File("config/text/options"));
    Tap(session, XK_F1);
    ended = session.WaitForPicture([](const ProgramRun& s) { return Lit(TutorialText(s)) < 5; }, Patience, &shot);
    optionsEnded = ReadFile(game.File("config/text/options"));
  }));
  ExpectCleanExit(run, game);
  EXPECT_TRUE(absent) << "a finished tutorial came back at the next start";
  EXPECT_TRUE(started) << "F1 did not start the tutorial";
  EXPECT_TRUE(ended) << "F1 did not end the tutorial";
  EXPECT_NE(optionsStarted.find("\nTutorial 1\n"), std::string::npos);
  EXPECT_NE(optionsEnded.find("\nTutorial 0\n"), std::string::npos);
}

}  // namespace
