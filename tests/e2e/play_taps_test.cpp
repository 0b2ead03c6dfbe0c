// Play test: taps of every movement key and of Space, each held a few of the game's movement
// steps, as a player taps to line up; after every tap the player comes to rest (Inertial
// Dampening is on from the start), and Space held after a tap brakes.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/play_at_rock.h"
#include "e2e/program_runner.h"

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

struct Tap {
  unsigned long keysym;
  const char* name;
  bool thenSpace;  // Space pressed at the release and held until the player rests
};

TEST(PlayTaps, EveryTapOfAMovementKeyOrSpaceComesToRest) {
  // Backward before forward, so that the forward taps keep clear of the rock; opposite keys in
  // turn, so that the taps keep the player near where it started.
  const Tap taps[] = {
      {XK_a, "A", false}, {XK_d, "D", false}, {XK_z, "Z", false}, {XK_x, "X", false}, {XK_space, "Space", false},
      {XK_s, "S", false}, {XK_w, "W", false}, {XK_s, "S then Space", true}, {XK_w, "W then Space", true},
  };
  constexpr int Rounds = 4;
  setenv("TESSELCRAFT_HELD_KEY_LAG", HeldKeyLagMilliseconds, 1);
  GameDirectory game;
  std::vector<std::string> failed;
  int tapped = 0;
  ProgramRun run = RunProgramIn(game.path(), PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    ASSERT_TRUE(ComesToRest(session)) << "the player never rested before the first tap";
    for (int round = 0; round < Rounds; ++round) {
      for (const Tap& tap : taps) {
        // Holds of one to four steps, counted by the game from the frame that took the press.
        const long long steps = 1 + (round + tapped) % 4;
        ++tapped;
        const std::string what = std::string(tap.name) + " held " + std::to_string(steps) + " steps in round " +
                                 std::to_string(round + 1);
        const GameProgress before = session.Progress();
        if (!session.HoldKeyForSteps(tap.keysym, steps, Patience)) {
          failed.push_back(what + ": the game ran no steps with the key held");
          continue;
        }
        if (tap.thenSpace) session.Key(XK_space, true);
        const bool rested = ComesToRest(session);
        if (tap.thenSpace) session.Key(XK_space, false);
        const GameProgress after = session.Progress();
        if (!rested) {
          failed.push_back(what + ": the player drifts on from " + EyeText(before) + ", at " + EyeText(after) +
                           " after " + std::to_string(after.steps - before.steps) + " steps");
        } else if (tap.thenSpace && !ComesToRest(session)) {
          failed.push_back(what + ": the player moved again once Space was let go");
        }
      }
    }
  }));
  unsetenv("TESSELCRAFT_HELD_KEY_LAG");
  ExpectCleanExit(run, game);
  EXPECT_EQ(tapped, Rounds * static_cast<int>(sizeof taps / sizeof taps[0]));
  for (const std::string& f : failed) ADD_FAILURE() << f;
}

}  // namespace
