#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/play_at_rock.h"
#include "e2e/program_runner.h"
#include "e2e/screen_reading.h"
#include "support/test_support.h"

// Xlib after gtest: its None macro clashes with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

// Holds W until the rock stops the player: half a second of play (counted in the game's steps)
// in which the eye went on less than a sixteenth of a block in the way it flew, after it flew
// half a block at least. A face met at a slant stops the flight while the eye slides along it,
// so the slide does not count; W is let go at once, before the jets carry the player along
// the face and off its edge. False when nothing stopped the flight within the bound.
bool FlyIntoTheRock(PlaySession& session) {
  constexpr long long MostSteps = 20 * StepsPerSecond;
  struct Eye {
    double x, y, z;
  };
  auto eyeOf = [](const GameProgress& p) { return Eye{p.eyeX, p.eyeY, p.eyeZ}; };
  auto along = [](const Eye& a, const Eye& b, const Eye& way) {
    return (b.x - a.x) * way.x + (b.y - a.y) * way.y + (b.z - a.z) * way.z;
  };
  const GameProgress from = session.Progress();
  const Eye start = eyeOf(from);
  session.Key(XK_w, true);
  Eye way{0, 0, 0}, anchor = start;
  long long anchorSteps = from.steps;
  bool flying = false, stopped = false;
  while (!stopped && session.Progress().steps - from.steps < MostSteps) {
    if (!session.WaitForProgress(1, 3, Patience)) break;
    const GameProgress now = session.Progress();
    const Eye eye = eyeOf(now);
    if (!flying) {
      const Eye d{eye.x - start.x, eye.y - start.y, eye.z - start.z};
      const double flown = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (flown < 0.5) continue;
      way = Eye{d.x / flown, d.y / flown, d.z / flown};
      flying = true;
    }
    if (along(anchor, eye, way) > 1.0 / 16) {
      anchor = eye;
      anchorSteps = now.steps;
    } else {
      stopped = now.steps - anchorSteps >= StepsPerSecond / 2;
    }
  }
  session.Key(XK_w, false);
  return stopped;
}

// Turns the view square to the grid's faces, down its -z axis as a fresh start sets it: the
// pointer's first motion into the window turns it askew by as much as the game lets one motion
// turn it, and a flight along an askew view slides off the face it meets. The turn undoes the
// yaw and the pitch the game reports, at the default sensitivity (20 pixels a degree, so 5
// hundredths a pixel) and the default inverted pitch (a pointer moved down lowers the pitch),
// in moves below the game's per-event turn limit. False when the game did not come to report
// the view square.
bool SquareTheView(PlaySession& session) {
  constexpr long long HundredthsPerPixel = 5;
  constexpr long long MostPerMove = 60;
  const GameProgress now = session.Progress();
  long long dx = now.yaw / HundredthsPerPixel, dy = now.pitch / HundredthsPerPixel;
  while (dx || dy) {
    const long long mx = std::clamp(dx, -MostPerMove, MostPerMove), my = std::clamp(dy, -MostPerMove, MostPerMove);
    session.MovePointer(static_cast<int>(mx), static_cast<int>(my));
    dx -= mx, dy -= my;
  }
  return session.WaitUntil(
      [&session] {
        const GameProgress p = session.Progress();
        return std::llabs(p.yaw) < HundredthsPerPixel && std::llabs(p.pitch) < HundredthsPerPixel;
      },
      Patience);
}

// Esc in play opens the menu, which saves the ship before it shows; Esc again closes it, and
// the frames after it show play. The menu is told by its Options button, as its tint is not
// told apart over rock that fills the view. The blocks the save holds, -1 when the menu did not
// show or play did not come back.
int SaveThroughTheMenu(PlaySession& session) {
  ProgramRun shot;
  Tap(session, XK_Escape);
  auto menuShows = [](const ProgramRun& s) { return ButtonPale(s, OptionsButton[0], OptionsButton[1]); };
  if (!session.WaitForPicture(menuShows, Patience, &shot)) return -1;
  const int blocks = CountSavedBlocks(session.directory + "/saves/Default.hvb");
  Tap(session, XK_Escape);
  if (!session.WaitForProgress(3, 0, Patience)) return -1;
  return blocks;
}

// Esc opens the menu and Esc closes it again, each taken by the game before the next key: the
// menu's tint is not told apart over rock that fills the view, so this waits for frames.
bool OpenAndCloseTheMenu(PlaySession& session) {
  Tap(session, XK_Escape);
  if (!session.WaitForProgress(3, 0, Patience)) return false;
  Tap(session, XK_Escape);
  return session.WaitForProgress(3, 0, Patience);
}

// The game played as a player plays it: a click places a block on the rock, the menu saves, a
// right click takes the block away again and the menu saves once more; then, in a second start
// of the same folder (whose view is square to the rock's faces), the jets fly the player into
// the rock at a block placed where the cursor shows, Space grabs it, W pushes off, and the menu
// opens and closes. The input callbacks, the movement steps, the scene builder and the saves
// all meet the player's record, so a build with ThreadSanitizer reports any of them reading it
// while another writes it (make test runs this against that build too).
TEST(PlayRun, PlacesRemovesFliesGrabsAndSavesWithoutASanitizerReport) {
  UseSanitizerSuppressions();
  GameDirectory game;
  int withPlaced = -1, afterRemoval = -1;
  bool stopped = false, pushed = false, menu = false;
  ProgramOptions options = PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    AimAtRock(session);
    session.Click(1);
    // A click is taken in the swap after it came; the frame after that shows its block.
    ASSERT_TRUE(session.WaitForProgress(3, 0, Patience));
    withPlaced = SaveThroughTheMenu(session);
    ASSERT_GT(withPlaced, 0) << "the menu did not save";
    // The menu let the pointer go: the view may have turned off the rock.
    AimAtRock(session);
    session.Click(3);
    ASSERT_TRUE(session.WaitForProgress(3, 0, Patience));
    afterRemoval = SaveThroughTheMenu(session);
  });
  const ProgramRun building = RunProgramIn(game.path(), options);
  ExpectCleanExit(building, game);
  EXPECT_EQ(afterRemoval, withPlaced - 1) << "the right click removed no block";
  // The turns that aimed the clicks leave the view askew, where the flight may pass the
  // rock's edge into a gap; a start of the saved ship looks square at it again.
  const ProgramRun flying = RunLinedUpOnTheRock(game, [&](PlaySession& session) {
    stopped = FlyIntoTheRock(session);
    session.Key(XK_space, true);
    pushed = session.WaitForProgress(2, 3, Patience);
    session.Key(XK_w, true);
    pushed = session.WaitForProgress(2, 3, Patience) && pushed;
    session.Key(XK_space, false);
    pushed = session.WaitForProgress(2, 3, Patience) && pushed;
    session.Key(XK_w, false);
    menu = OpenAndCloseTheMenu(session);
  });
  ExpectCleanExit(flying, game);
  EXPECT_TRUE(stopped) << "the rock never stopped the player";
  EXPECT_TRUE(pushed) << "the game ran no steps with Space and W held";
  EXPECT_TRUE(menu) << "the game drew no frames with the menu open or closed";
  for (const ProgramRun* run : {&building, &flying}) {
    for (const char* report : SanitizerReports) {
      EXPECT_EQ(run->errorOutput.find(report), std::string::npos) << run->errorOutput;
    }
  }
}

// The component selector's Auto-Rotate toggle, on (lit green) until clicked.
constexpr float AutoRotateToggle[2] = {600, -380};

// Q opens the component selector; its Auto-Rotate toggle clicked off, the pointer taken back
// to the middle where it was, Esc returns to play. Null when the toggle went off and play came
// back, else what did not happen.
const char* TurnAutoRotateOff(PlaySession& session) {
  ProgramRun shot;
  Tap(session, XK_q);
  auto toggleOn = [](const ProgramRun& s) { return GreenAt(s, AutoRotateToggle[0], AutoRotateToggle[1]); };
  if (!session.WaitForPicture(toggleOn, Patience, &shot)) return "Q showed no lit Auto-Rotate toggle";
  MoveTo(session, shot, AutoRotateToggle[0], AutoRotateToggle[1]);
  // The swap after the move delivers it; the frame after that is drawn with the new hover.
  if (!session.WaitForProgress(2, 0, Patience)) return "no frames after the pointer moved";
  session.Click(1);
  if (!session.WaitForPicture([&](const ProgramRun& s) { return !toggleOn(s); }, Patience, &shot))
    return "the click left the Auto-Rotate toggle lit";
  MoveTo(session, shot, 0, 0);
  if (!session.WaitForProgress(2, 0, Patience)) return "no frames after the pointer moved back";
  // The menu's tint is not told apart over empty space: the frames after Esc show play.
  Tap(session, XK_Escape);
  if (!session.WaitForProgress(3, 0, Patience)) return "no frames after Esc";
  return nullptr;
}

// Turns the view in 3-degree steps of yaw (as AimAtRock does) until neither the cursor nor lit
// rock shows in the middle for the frames a turn takes to show: the crosshair points at
// nothing within reach, so the main button places nothing. False when a whole turn found no
// such view.
bool LookAwayFromTheRock(PlaySession& session) {
  constexpr int Step = 60, StepsAround = 120;
  constexpr long long FramesToShowATurn = 4;
  auto clear = [](const ProgramRun& s) { return CursorShare(s) == 0 && LitShare(s, 1.0 / 6) < 0.02; };
  for (int i = 0; i < StepsAround; ++i) {
    ProgramRun shot;
    if (session.WaitForPictureWithin(clear, FramesToShowATurn, 0, Patience, &shot)) {
      // Seen once: the view the last turn gave holds it for the frames a turn takes to show.
      if (!session.WaitForProgress(FramesToShowATurn, 0, Patience)) return false;
      shot = session.Screenshot();
      if (clear(shot)) return true;
    }
    session.MovePointer(Step, 0);
  }
  return false;
}

// The selection changed as a player changes it while the main button is held: with Auto-Rotate
// off each wheel notch turns the selected block on the main thread, while the held button's
// repeat copies the player with its selection on the movement thread every step and the scene
// builder copies it on its own. The crosshair points at nothing, so the held button places
// nothing and the ship stays as it was.
TEST(PlayRun, TurnsTheSelectionWhileTheMainButtonIsHeldWithoutASanitizerReport) {
  UseSanitizerSuppressions();
  GameDirectory game;
  constexpr int Notches = 16;
  int notched = 0;
  bool away = false, turnedOff = false, quit = false;
  ProgramOptions options = PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    away = LookAwayFromTheRock(session);
    ASSERT_TRUE(away);
    const char* missed = TurnAutoRotateOff(session);
    turnedOff = !missed;
    ASSERT_TRUE(turnedOff) << missed;
    session.Button(1, true);
    for (int i = 0; i < Notches; ++i) {
      session.Click(i % 2 ? 5 : 4);
      if (session.WaitForProgress(1, 2, Patience)) ++notched;
    }
    session.Button(1, false);
    ASSERT_TRUE(session.WaitForProgress(2, 0, Patience));
    // The run ends on one of the quit keys the README lists, Left Alt + F4 (the run of every
    // listed key below ends on the other).
    session.Key(XK_Alt_L, true);
    Tap(session, XK_F4);
    quit = session.WaitUntil([&session] { return session.HasEnded(); }, Patience);
    session.Key(XK_Alt_L, false);
  });
  ProgramRun run = RunProgramIn(game.path(), options);
  ExpectCleanExit(run, game);
  EXPECT_TRUE(quit) << "Left Alt + F4 did not end the game";
  EXPECT_TRUE(away) << "the view found no way clear of the rock";
  EXPECT_TRUE(turnedOff) << "the selector's Auto-Rotate toggle did not go off";
  EXPECT_EQ(notched, Notches) << "the game ran no steps after a wheel notch";
  for (const char* report : SanitizerReports) {
    EXPECT_EQ(run.errorOutput.find(report), std::string::npos) << run.errorOutput;
  }
}

// One of the inputs the README lists: a key tapped, a key held for some movement steps or a
// button clicked (4 and 5 are the wheel's notches), with a modifier held around it or none.
struct ListedInput {
  const char* name;
  unsigned long modifier;  // X keysym, or 0
  unsigned long key;       // X keysym, or 0
  unsigned int button;     // X button, or 0
  long long heldSteps;     // 0: tapped
  bool intoTheChatLine = false;  // typed into the open chat line, which takes no F7 or F8
};

// F8 or F7 steps the ship's looks by this much: 0.05 of scruffiness, in the thousandths the
// progress report gives.
constexpr long long LooksStep = 50;

// Before each input the view turns a degree (20 pixels at the default sensitivity) and back,
// so that the input acts with the view where it was aimed; before every second one the ship's
// looks also take a step, up (F8) and down (F7) in turn, each freeing every mesh, which the
// scene builder rebuilds on its own thread (a few at a time) over the frames in which the next
// inputs act. The looks start at the lower bound, where F7 does nothing, so F8 goes first.
// Every so often the steps so far are seen taken.
struct TurnsAndRestyles {
  std::vector<std::string>* missed = nullptr;
  int inputs = 0;
  int restyles = 0;
  long long looks = -1;  // what the steps so far add up to

  // The looks of the game's first scenes; false when it reported none.
  bool TakeLooks(PlaySession& session) {
    session.WaitUntil([&session] { return session.Progress().looks >= 0; }, Patience);
    looks = session.Progress().looks;
    if (looks < 0) missed->push_back("the game reported no looks of a scene");
    return looks >= 0;
  }
  // Taps F8 or F7, in turn.
  void Restyle(PlaySession& session) {
    const bool up = restyles++ % 2 == 0;
    Tap(session, up ? XK_F8 : XK_F7);
    looks += up ? LooksStep : -LooksStep;
  }
  // Sees the steps so far taken: the scene builder comes to build scenes with the looks they
  // add up to (the progress report says which), or the run says what it built them with. A
  // step up goes last, so that a key that did nothing leaves the looks off that sum: F8 doing
  // nothing leaves them at the lower bound, under the step up; F7 doing nothing, above it.
  bool SeeTheLooksTaken(PlaySession& session) {
    if (restyles % 2 == 0) Restyle(session);
    const bool built = session.WaitUntil([&] { return session.Progress().looks == looks; }, Patience);
    if (!built) {
      missed->push_back("after " + std::to_string(restyles) + " taps of F8 and F7 in turn the scenes are built with " +
                        std::to_string(session.Progress().looks) + " thousandths of scruffiness, not " +
                        std::to_string(looks));
    }
    return built;
  }
  void Before(PlaySession& session, bool intoTheChatLine = false) {
    session.MovePointer(20, 0);
    if (inputs++ % 2 == 0 && !intoTheChatLine) Restyle(session);
    session.MovePointer(-20, 0);
  }
};

// The input played after the view's turn and the looks' step; false when the game then showed
// no frame. The game takes the inputs in the order they were sent, so the next one need not
// wait for this one to be taken: the frame only lets the game's threads run with each input.
bool PlayListedInput(PlaySession& session, TurnsAndRestyles& before, const ListedInput& input) {
  before.Before(session, input.intoTheChatLine);
  if (input.modifier) session.Key(input.modifier, true);
  bool taken = true;
  if (input.button) {
    session.Click(input.button);
  } else if (input.heldSteps > 0) {
    taken = session.HoldKeyForSteps(input.key, input.heldSteps, Patience);
  } else {
    Tap(session, input.key);
  }
  if (input.modifier) session.Key(input.modifier, false);
  return session.WaitForProgress(1, 0, Patience) && taken;
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Keys in bursts at the face, sent back to back as a player's fingers send them: each burst
// steps the looks once (F8, then F7) among F5's debug rays, F9's printouts and W, whose jets
// press the eye against the face it looks at, where it stays; a frame goes by between bursts.
// False when the looks' steps were not seen taken.
bool PressInBursts(PlaySession& session, TurnsAndRestyles& before) {
  const unsigned long burst[] = {XK_F5, XK_w, XK_F9, XK_F5, XK_w};
  for (int round = 0; round < 2; ++round) {
    before.Restyle(session);
    for (unsigned long key : burst) Tap(session, key);
    if (!session.WaitForProgress(1, 0, Patience)) return false;
  }
  return before.SeeTheLooksTaken(session);
}

// A click at what the crosshair points at in front of the eye, after the view turned a degree
// and back: the frames after the turn back aim the cursor where it was, and the click acts
// there. False when the game then showed no frames.
bool ClickAfterATurn(PlaySession& session, TurnsAndRestyles& before, unsigned int button) {
  before.Before(session);
  if (!session.WaitForProgress(2, 0, Patience)) return false;
  session.Click(button);
  // The swap after the click delivers it and the block goes or comes at once.
  return session.WaitForProgress(2, 0, Patience);
}

// The main button held while the view turns a degree one way and back, over and over, for the
// steps given; the turns even out, so the view ends where it began. False when the game did
// not run that far.
bool HoldTheMainButtonWhileTheViewTurns(PlaySession& session, long long steps) {
  session.Button(1, true);
  // From the second frame shown after the press, by when the game has read it.
  bool held = session.WaitForProgress(2, 0, Patience);
  const long long from = session.Progress().steps;
  int turns = 0;
  while (held && session.Progress().steps - from < steps) {
    session.MovePointer(turns++ % 2 ? -20 : 20, 0);
    held = session.WaitForProgress(1, 1, Patience);
  }
  if (turns % 2) session.MovePointer(-20, 0);
  session.Button(1, false);
  return held && session.WaitForProgress(2, 0, Patience);
}

// The menu's saves, each of what the inputs before it did: the blocks one holds, or what went
// amiss told to the run.
struct MenuSaves {
  std::vector<std::string>* missed = nullptr;

  // The blocks the save holds, -1 when the menu did not show or play did not come back.
  int After(PlaySession& session, const std::string& what) {
    const int blocks = SaveThroughTheMenu(session);
    if (blocks < 0) missed->push_back("Esc showed no menu, or the second Esc did not close it, after " + what);
    return blocks;
  }
  bool Expect(PlaySession& session, int expected, const std::string& what) {
    const int blocks = After(session, what);
    if (blocks >= 0 && blocks != expected) {
      missed->push_back(what + ": the menu's save holds " + std::to_string(blocks) + " blocks, not " +
                        std::to_string(expected));
    }
    return blocks == expected;
  }
};

// From the start, the view square to the grid, the line of sight runs down the grid column of
// the asteroid's core, six blocks ahead: the left button, clicked twice after a turn of the
// view (and a step of the looks), puts a block on the rock the cursor shows and one more in
// front of it, in that column, which the flight then goes down. The blocks the menu's save
// holds after the clicks; -1 when something missed.
int PlaceTwoOnTheRock(PlaySession& session, TurnsAndRestyles& before, MenuSaves& saves) {
  const int atTheStart = saves.After(session, "the start");
  if (atTheStart < 0) return -1;
  for (int click = 0; click < 2; ++click) {
    if (!ClickAfterATurn(session, before, 1)) {
      saves.missed->push_back("no frames after the left button");
      return -1;
    }
  }
  return saves.Expect(session, atTheStart + 2, "the left button, twice on the rock") ? atTheStart + 2 : -1;
}

// At the face the flight stopped at, the eye a 32nd of a block off the second block placed:
// the right button, clicked twice after a turn of the view, takes that block away and the one
// behind it, and the main button held while the view turns puts both back, the press one on
// the rock and a repeat one in front of it, in the cell in front of the eye's own, where the
// repeats stop (the game places no block in the eye's cell). The turns go one way from the
// square view and back: the eye lies on the grid's lines, and a turn the other way would take
// the line of sight into the next column. Each count is of the menu's save after the inputs.
void RemoveAndRebuildAtTheEye(PlaySession& session, TurnsAndRestyles& before, MenuSaves& saves, int blocks) {
  for (int click = 0; click < 2; ++click) {
    if (!ClickAfterATurn(session, before, 3)) return saves.missed->push_back("no frames after the right button");
  }
  if (!saves.Expect(session, blocks - 2, "the right button, twice at the face")) return;
  // A repeat comes every fifth of a second: two seconds of play hold the button for eight at
  // least.
  if (!HoldTheMainButtonWhileTheViewTurns(session, 2 * StepsPerSecond)) {
    return saves.missed->push_back("no frames while the main button was held");
  }
  saves.Expect(session, blocks, "the main button held at the face");
}

// F2 turns the timing lines on: the log gains one for each task that took more than 4 ms (the
// software renderer takes longer than that to draw a frame); F2 again turns them off, and
// frames go by with none. The lines count those that start with the timing mark.
void SeeTheTimingLinesComeAndGo(PlaySession& session, TurnsAndRestyles& before, std::vector<std::string>* missed) {
  const std::string log = session.directory + "/errors.txt";
  auto timingLines = [&log] {
    const std::string text = ReadFile(log);
    size_t lines = 0;
    for (size_t at = text.find("\n:"); at != std::string::npos; at = text.find("\n:", at + 1)) ++lines;
    return lines;
  };
  const size_t off = timingLines();
  if (!PlayListedInput(session, before, {"F2", 0, XK_F2, 0, 0})) return missed->push_back("no frames after F2");
  if (!session.WaitUntil([&] { return timingLines() > off; }, Patience)) {
    return missed->push_back("F2 logged no timing lines");
  }
  if (!PlayListedInput(session, before, {"F2 again", 0, XK_F2, 0, 0}) || !session.WaitForProgress(3, 0, Patience)) {
    return missed->push_back("no frames after F2 again");
  }
  const size_t stopped = timingLines();
  constexpr long long FramesWithoutATimingLine = 10;
  if (!session.WaitForProgress(FramesWithoutATimingLine, 0, Patience)) return missed->push_back("no frames after F2 again");
  if (timingLines() != stopped) missed->push_back("F2 again did not stop the timing lines");
}

// At the face the flight stopped at: the middle button picks the block in front of the eye,
// F9 prints it, F5 casts the debug ray into the ship, Left Ctrl + F2 blows up the block and
// F12 empties the caches.
const ListedInput AimedInputs[] = {
    {"middle button", 0, 0, 2, 0},  {"F9", 0, XK_F9, 0, 0},  {"F5", 0, XK_F5, 0, 0},
    {"Left Ctrl + F2", XK_Control_L, XK_F2, 0, 0},           {"F12", 0, XK_F12, 0, 0},
};
// The switches twice (on and off again), the tutorial ended and started, the keys that act on
// the tutorial or a server, the wheel's reach steps, the chat line opened and closed both ways
// and the menu opened (it saves the ship) and closed.
const ListedInput PlayInputs[] = {
    {"F3", 0, XK_F3, 0, 0},
    {"F3 again", 0, XK_F3, 0, 0},
    {"F10", 0, XK_F10, 0, 0},
    {"F10 again", 0, XK_F10, 0, 0},
    {"F1", 0, XK_F1, 0, 0},
    {"F1 again", 0, XK_F1, 0, 0},
    {"E", 0, XK_e, 0, 0},
    {"Tab", 0, XK_Tab, 0, 0},
    {"wheel up", 0, 0, 4, 0},
    {"wheel down", 0, 0, 5, 0},
    {"T", 0, XK_t, 0, 0},
    {"a character in the chat line", 0, XK_h, 0, 0, true},
    {"Enter in the chat line", 0, XK_Return, 0, 0, true},
    {"T again", 0, XK_t, 0, 0},
    {"Esc in the chat line", 0, XK_Escape, 0, 0, true},
    {"Esc", 0, XK_Escape, 0, 0},
    {"Esc again", 0, XK_Escape, 0, 0},
};
// With Auto-Rotate off the wheel turns the selection; then the jets and Space, each held a few
// steps.
const ListedInput TurnAndFlyInputs[] = {
    {"Left Ctrl + wheel up", XK_Control_L, 0, 4, 0},
    {"Left Alt + wheel down", XK_Alt_L, 0, 5, 0},
    {"Left Shift + W", XK_Shift_L, XK_w, 0, 2},
    {"S", 0, XK_s, 0, 2},
    {"A", 0, XK_a, 0, 2},
    {"D", 0, XK_d, 0, 2},
    {"Z", 0, XK_z, 0, 2},
    {"X", 0, XK_x, 0, 2},
    {"Space", 0, XK_space, 0, 2},
};

// Every key and button the README's controls list, played while the view turns and the scene
// builder rebuilds the meshes that F7 and F8 free: the input callbacks on the main thread meet
// the scene builder, the movement steps and the saves on theirs, so a build with
// ThreadSanitizer reports any input that changes, frees or reads what another thread uses
// without that thread's lock (make test runs this against that build too). The view turned
// square to the grid, down its -z axis at the asteroid's core, two blocks are put on the rock
// where the cursor shows, the jets fly the player into them, keys go in bursts at the face, and
// there the blocks in front of the eye are removed and placed again, the frame's readers of
// the voxel tree (the cursor's probe, the near plane's fit) meeting the writes of placement
// beside them. Each input is seen taking effect where the game shows it: the blocks in the
// menu's saves, the looks of the scenes after F7 and F8, the menu's Options button after Esc,
// the timing lines of F2, the selector's toggle after Q and the log's and the output's lines of
// F1, F5, F9 and F12. Left Shift + Left Ctrl + Q ends the run (Left Alt + F4 ends the selection
// test's run above).
TEST(PlayRun, PressesEveryListedKeyAndButtonWhileTheViewTurnsAndTheMeshesAreRebuiltWithoutASanitizerReport) {
  UseSanitizerSuppressions();
  GameDirectory game;
  std::vector<std::string> missed;
  bool rebuiltAll = false, quit = false;
  ProgramOptions options = PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    TurnsAndRestyles before;
    before.missed = &missed;
    if (!before.TakeLooks(session)) return;
    if (!SquareTheView(session)) return missed.push_back("the view did not turn square to the grid");
    MenuSaves saves;
    saves.missed = &missed;
    const int blocks = PlaceTwoOnTheRock(session, before, saves);
    if (blocks < 0) return;
    if (!FlyIntoTheRock(session)) return missed.push_back("the blocks on the rock never stopped the player");
    if (!PressInBursts(session, before)) return;
    RemoveAndRebuildAtTheEye(session, before, saves, blocks);
    if (!missed.empty() || !before.SeeTheLooksTaken(session)) return;
    // The inputs stop at the first the game did not take: a game that ended or hangs takes
    // no more.
    auto playAll = [&](const auto& inputs) {
      for (const ListedInput& input : inputs) {
        if (!missed.empty()) return;
        if (!PlayListedInput(session, before, input)) missed.push_back(std::string("no frames after ") + input.name);
      }
      if (missed.empty()) before.SeeTheLooksTaken(session);
    };
    playAll(AimedInputs);
    if (!missed.empty()) return;
    SeeTheTimingLinesComeAndGo(session, before, &missed);
    playAll(PlayInputs);
    if (!missed.empty()) return;
    before.Before(session);
    if (const char* failed = TurnAutoRotateOff(session)) missed.push_back(failed);
    playAll(TurnAndFlyInputs);
    if (!missed.empty()) return;
    // The caches may be emptied only every few seconds: Left Ctrl + F12 goes again until the
    // game says it rebuilt every mesh.
    rebuiltAll = session.WaitUntil(
        [&] {
          if (Holds(ReadFile(game.File("errors.txt")), "then regnerating it ALL.")) return true;
          PlayListedInput(session, before, {"Left Ctrl + F12", XK_Control_L, XK_F12, 0, 0});
          return false;
        },
        Patience, 0.2);
    before.Before(session);
    session.Key(XK_Shift_L, true);
    session.Key(XK_Control_L, true);
    Tap(session, XK_q);
    quit = session.WaitUntil([&session] { return session.HasEnded(); }, Patience);
    session.Key(XK_Control_L, false);
    session.Key(XK_Shift_L, false);
  });
  ProgramRun run = RunProgramIn(game.path(), options);
  ExpectCleanExit(run, game);
  for (const std::string& what : missed) ADD_FAILURE() << what;
  EXPECT_TRUE(quit) << "Left Shift + Left Ctrl + Q did not end the game";
  const std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_TRUE(Holds(log, "info: Emptying Lighting and Graphics Cache \n")) << "F12 emptied no cache";
  EXPECT_TRUE(rebuiltAll) << "Left Ctrl + F12 rebuilt no mesh";
  EXPECT_TRUE(Holds(log, "info: Ending Tutorial \n")) << "F1 did not end the tutorial";
  EXPECT_TRUE(Holds(log, "Found one")) << "F5's debug ray found no block of the ship";
  EXPECT_TRUE(Holds(run.output, "M  C  D  R")) << "F9 printed no block";
  for (const char* report : SanitizerReports) {
    EXPECT_EQ(run.errorOutput.find(report), std::string::npos) << run.errorOutput;
  }
}

}  // namespace
