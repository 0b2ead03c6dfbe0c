// Play test of pushing off the hull: the player places a block on the asteroid's rock where
// the cursor shows and flies to it until it stops them, grabs it with Space, holds a movement
// key and lets Space go. The game tests every frame it draws (its progress report counts
// them): the frames drawn with the eye in solid material and those drawn with solid material
// between the eye and the near plane, which shows the insides of the blocks. None may be, for
// W toward the rock, S away from it, and A, D, Z and X along it, nor while the view turns at
// rest against the rock.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "e2e/play_at_rock.h"
#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

struct Eye {
  double x, y, z;
};

Eye EyeOf(const GameProgress& p) { return Eye{p.eyeX, p.eyeY, p.eyeZ}; }

double Distance(const Eye& a, const Eye& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

std::string Text(const GameProgress& p) {
  char text[160];
  snprintf(text, sizeof text, "eye at (%.5f, %.5f, %.5f), %lld frames from inside solid, %lld cutting into it", p.eyeX,
           p.eyeY, p.eyeZ, p.framesFromInsideSolid, p.framesCuttingIntoSolid);
  return text;
}

// Flies forward with the jets, from an eye lined up on the rock (LineUpOnTheRock), until the
// rock stops the player: a second of play (counted in the game's steps) in which the eye moved
// less than a sixteenth of a block. False when it never came to rest within the bound.
bool FlyUntilTheRockStopsUs(PlaySession& session) {
  constexpr long long MostSteps = 20 * StepsPerSecond;
  constexpr double Flown = 0.5;  // the rock lies blocks away: resting at the start is no stop
  const Eye from = EyeOf(session.Progress());
  session.Key(XK_w, true);
  const long long start = session.Progress().steps;
  bool resting = false;
  Eye anchor = from;
  long long anchorSteps = start;
  while (!resting && session.Progress().steps - start < MostSteps) {
    if (!session.WaitForProgress(1, 3, Patience)) break;
    const GameProgress now = session.Progress();
    if (Distance(EyeOf(now), anchor) > 1.0 / 16) {
      anchor = EyeOf(now);
      anchorSteps = now.steps;
    } else {
      resting = now.steps - anchorSteps >= StepsPerSecond && Distance(EyeOf(now), from) > Flown;
    }
  }
  session.Key(XK_w, false);
  return resting;
}

// Turns the view by `moves` pointer moves of (dx, dy) pixels, each drawn in a frame before the
// next: the swap after a move delivers it and the frame drawn after that shows it.
bool TurnFrameByFrame(PlaySession& session, int dx, int dy, int moves) {
  for (int i = 0; i < moves; ++i) {
    session.MovePointer(dx, dy);
    if (!session.WaitForProgress(2, 0, Patience)) return false;
  }
  return true;
}

// At rest against the rock, the eye a few hundredths of a block off its face, the view turns
// from square to the face until it looks along it, and back, and then askew, up and sideways
// at once: every frame on the way has the face somewhere across the near rectangle, beside it
// (where the screen's width reaches further than its height) or at its corners. None may
// show the face from inside.
TEST(LookingAlongTheRock, NoFrameCutsIntoTheFaceTheEyeRestsAgainst) {
  GameDirectory game;
  ASSERT_GT(StartFreshAndQuit(game), 0);
  bool resting = false, turned = false;
  GameProgress atRest, atEnd;
  ProgramRun run = RunLinedUpOnTheRock(game, [&](PlaySession& session) {
    resting = FlyUntilTheRockStopsUs(session);
    if (!resting) return;
    atRest = session.Progress();
    // 3 degrees a move at the default sensitivity: a quarter turn sideways and back, then
    // 60 degrees sideways with 48 up and back.
    turned = TurnFrameByFrame(session, 60, 0, 30) && TurnFrameByFrame(session, -60, 0, 30) &&
             TurnFrameByFrame(session, 60, 48, 20) && TurnFrameByFrame(session, -60, -48, 20);
    atEnd = session.Progress();
  });
  ExpectCleanExit(run, game);
  ASSERT_TRUE(resting) << "the rock never stopped the player";
  ASSERT_TRUE(turned) << "the game showed no frames while the view turned";
  std::printf("at rest %s; at the end %s\n", Text(atRest).c_str(), Text(atEnd).c_str());
  EXPECT_LT(Distance(EyeOf(atRest), EyeOf(atEnd)), 1.0 / 64) << "the eye moved while the view turned";
  EXPECT_GE(atEnd.frames - atRest.frames, 200) << "fewer frames than turns";
  EXPECT_EQ(atEnd.framesFromInsideSolid, 0) << Text(atEnd);
  EXPECT_EQ(atEnd.framesCuttingIntoSolid, 0) << Text(atEnd);
}

struct PushOff {
  unsigned long keysym;
  const char* name;
};

class PushOffTheRock : public testing::TestWithParam<PushOff> {};

TEST_P(PushOffTheRock, NoFrameLooksFromInsideTheHullOrCutsIntoIt) {
  const PushOff push = GetParam();
  GameDirectory game;
  ASSERT_GT(StartFreshAndQuit(game), 0);
  bool resting = false, held = false;
  GameProgress atRest, atEnd;
  ProgramRun run = RunLinedUpOnTheRock(game, [&](PlaySession& session) {
    resting = FlyUntilTheRockStopsUs(session);
    if (!resting) return;
    atRest = session.Progress();
    // Grab: Space held until the game has run steps with it, then the key, then Space let go
    // while the key stays down, and the key held on for two seconds of play.
    session.Key(XK_space, true);
    held = session.WaitForProgress(2, 3, Patience);
    session.Key(push.keysym, true);
    held = held && session.WaitForProgress(2, 3, Patience);
    session.Key(XK_space, false);
    held = held && session.WaitForProgress(2, 2 * StepsPerSecond, Patience);
    session.Key(push.keysym, false);
    held = held && session.WaitForProgress(2, StepsPerSecond, Patience);
    atEnd = session.Progress();
  });
  ExpectCleanExit(run, game);
  ASSERT_TRUE(resting) << "the rock never stopped the player";
  ASSERT_TRUE(held) << "the game ran no steps with the keys held";
  std::printf("%s: at rest %s; at the end %s\n", push.name, Text(atRest).c_str(), Text(atEnd).c_str());
  ASSERT_GE(atEnd.framesFromInsideSolid, 0) << "the game reported no view";
  EXPECT_EQ(atEnd.framesFromInsideSolid, 0) << push.name << ": " << Text(atEnd);
  EXPECT_EQ(atEnd.framesCuttingIntoSolid, 0) << push.name << ": " << Text(atEnd);
}

const PushOff Pushes[] = {{XK_w, "W"}, {XK_s, "S"}, {XK_a, "A"}, {XK_d, "D"}, {XK_z, "Z"}, {XK_x, "X"}};

INSTANTIATE_TEST_SUITE_P(Keys, PushOffTheRock, testing::ValuesIn(Pushes),
                         [](const testing::TestParamInfo<PushOff>& info) { return std::string(info.param.name); });

}  // namespace
