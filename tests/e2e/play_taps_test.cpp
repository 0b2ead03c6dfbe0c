// Play test: taps of every movement key and of Space, each held a few of the game's movement
// steps, as a player taps to line up; after every tap the player comes to rest (Inertial
// Dampening is on from the start). Then, with the dampening turned to 0 in the options, a tap
// drifts on until Space held brakes it to rest, as it does after every tap.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/play_at_rock.h"
#include "e2e/program_runner.h"
#include "e2e/screen_reading.h"
#include "support/test_support.h"

namespace {

// The lag by which the game's worker threads find a held key (TESSELCRAFT_HELD_KEY_LAG): as a
// worker preempted between its read of a key and what it does with it, so that the key's
// release comes in between on any machine, not only on a loaded one.
constexpr const char* HeldKeyLagMilliseconds = "20";

bool SameEye(const GameProgress& a, const GameProgress& b) {
  return a.eyeX == b.eyeX && a.eyeY == b.eyeY && a.eyeZ == b.eyeZ;
}

// Waits until the eye the game's frames were drawn from has kept its place over a second of
// play and a few frames. The dampening stops a tap's drift within a second, however long the
// hold was; a drift that goes on for ten seconds of play never stops (the guard counts the
// game's steps and frames, not the clock). The frames shown may lag the steps, so stillness
// counts the steps run while the frames showed one place.
bool ComesToRest(PlaySession& session) {
  constexpr long long StillFrames = 3;
  constexpr double MostDriftSeconds = 10;
  GameProgress anchor = session.Progress();
  return session.WaitUntil(
      [&] {
        const GameProgress now = session.Progress();
        if (!SameEye(now, anchor)) {
          anchor = now;
          return false;
        }
        return now.steps - anchor.steps >= StepsPerSecond && now.frames - anchor.frames >= StillFrames;
      },
      MostDriftSeconds, 0.02);
}

std::string EyeText(const GameProgress& p) {
  char text[96];
  snprintf(text, sizeof text, "(%.3f, %.3f, %.3f)", p.eyeX, p.eyeY, p.eyeZ);
  return text;
}

// Whether the eye still moves between a second and two seconds of play from now: with no
// dampening, a tap's drift goes on until something stops it.
bool DriftsOn(PlaySession& session) {
  if (!session.WaitForProgress(3, StepsPerSecond, Patience)) return false;
  const GameProgress later = session.Progress();
  if (!session.WaitForProgress(3, StepsPerSecond, Patience)) return false;
  return !SameEye(later, session.Progress());
}

// Where the options keep Inertial Dampening, in design units: its tab, whose Show Reticle
// toggle is on by default where the graphics tab has Full Screen off, and its slider's left
// arrow, a tenth down a click.
constexpr float GameplayTab[2] = {-350, 450};
constexpr float ShowReticleToggle[2] = {305, 350};
constexpr float DampeningDown[2] = {-305, 250};

// Clicks at design units (x, y), once the frames after the pointer's move have taken it.
bool ClickAt(PlaySession& session, const ProgramRun& shot, const float* at) {
  MoveTo(session, shot, at[0], at[1]);
  if (!session.WaitForProgress(2, 0, Patience)) return false;
  session.Click(1);
  return session.WaitForProgress(2, 0, Patience);
}

// Inertial Dampening down to 0 through the options, and back to play; the options file the
// game writes at OK holds it.
void TurnTheDampeningOff(PlaySession& session) {
  ProgramRun shot;
  OpenTheOptions(session, &shot, Patience);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(ClickAt(session, shot, GameplayTab));
  ASSERT_TRUE(session.WaitForPicture(
      [](const ProgramRun& s) { return GreenAt(s, ShowReticleToggle[0], ShowReticleToggle[1]); }, Patience, &shot))
      << "the Gameplay tab did not show";
  for (int click = 0; click < 12; ++click) ASSERT_TRUE(ClickAt(session, shot, DampeningDown));
  CloseTheOptionsWithOk(session, &shot, Patience);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(session.WaitForFileHolding("config/text/options", "\nInertialDampening 0.000000\n", Patience))
      << "the options did not take the dampening to 0:\n"
      << ReadFile(session.directory + "/config/text/options");
}

struct Tap {
  unsigned long keysym;
  const char* name;
};

// A round of taps, each held one to four steps, counted by the game from the frame that took
// the press; with `thenSpace`, Space is pressed at the release and held until the player rests.
// What went wrong goes to `failed`.
void TapARound(PlaySession& session, const std::vector<Tap>& taps, int round, bool thenSpace, int* tapped,
               std::vector<std::string>* failed) {
  for (const Tap& tap : taps) {
    const long long steps = 1 + (round + *tapped) % 4;
    ++*tapped;
    const std::string what = std::string(tap.name) + (thenSpace ? " then Space" : "") + " held " +
                             std::to_string(steps) + " steps in round " + std::to_string(round + 1);
    const GameProgress before = session.Progress();
    if (!session.HoldKeyForSteps(tap.keysym, steps, Patience)) {
      failed->push_back(what + ": the game ran no steps with the key held");
      continue;
    }
    if (thenSpace) session.Key(XK_space, true);
    const bool rested = ComesToRest(session);
    if (thenSpace) session.Key(XK_space, false);
    const GameProgress after = session.Progress();
    if (!rested) {
      failed->push_back(what + ": the player drifts on from " + EyeText(before) + ", at " + EyeText(after) + " after " +
                        std::to_string(after.steps - before.steps) + " steps");
    } else if (thenSpace && !ComesToRest(session)) {
      failed->push_back(what + ": the player moved again once Space was let go");
    }
  }
}

TEST(PlayTaps, EveryTapComesToRestWithDampeningAndWithSpaceOnceTheDampeningIsOff) {
  // Backward before forward, so that the forward taps keep clear of the rock; opposite keys in
  // turn, so that the taps keep the player near where it started.
  const std::vector<Tap> taps = {
      {XK_a, "A"}, {XK_d, "D"}, {XK_z, "Z"}, {XK_x, "X"}, {XK_space, "Space"}, {XK_s, "S"}, {XK_w, "W"},
  };
  const std::vector<Tap> tapsThenSpace = {{XK_s, "S"}, {XK_w, "W"}};
  constexpr int Rounds = 4;
  setenv("TESSELCRAFT_HELD_KEY_LAG", HeldKeyLagMilliseconds, 1);
  GameDirectory game;
  std::vector<std::string> failed;
  int tapped = 0;
  bool drifted = false, braked = false;
  ProgramRun run = RunProgramIn(game.path(), PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    ASSERT_TRUE(ComesToRest(session)) << "the player never rested before the first tap";
    for (int round = 0; round < Rounds; ++round) TapARound(session, taps, round, false, &tapped, &failed);
    // Without dampening only braking stops the player: a tap drifts on, and Space stops it.
    TurnTheDampeningOff(session);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(session.HoldKeyForSteps(XK_s, 2, Patience));
    drifted = DriftsOn(session);
    session.Key(XK_space, true);
    braked = ComesToRest(session);
    session.Key(XK_space, false);
    if (!braked) return;
    for (int round = 0; round < Rounds; ++round) TapARound(session, tapsThenSpace, round, true, &tapped, &failed);
  }));
  unsetenv("TESSELCRAFT_HELD_KEY_LAG");
  ExpectCleanExit(run, game);
  EXPECT_EQ(tapped, Rounds * static_cast<int>(taps.size() + tapsThenSpace.size()));
  EXPECT_TRUE(drifted) << "with the dampening off, a tap's drift stopped by itself";
  EXPECT_TRUE(braked) << "with the dampening off, Space held did not bring the drifting player to rest";
  for (const std::string& f : failed) ADD_FAILURE() << f;
}

}  // namespace
