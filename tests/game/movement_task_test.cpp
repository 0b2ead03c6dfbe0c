// The Movement task in each UI mode: the control step runs outside the menu, the held-button
// repeat only in play, and the velocity request is integrated in every mode.
#include <gtest/gtest.h>

#include "control/input_fixture.h"
#include "game/tasks.h"

namespace {

using MovementTask = InputTest;

TEST_F(MovementTask, TheControlStepSkipsTheMenuAndTheHeldButtonRepeatsOnlyInPlay) {
  // The player holds the main button (the press placed a block and armed the repeat) and a
  // movement key, with a velocity request left over from before; then the UI mode changes and
  // the repeat comes due. Outside play the request is integrated as it was.
  struct Case {
    const char* name;
    uint8_t mode;
    bool thrusts;
    bool repeats;
  };
  const Case cases[] = {
      {"play", UiPlay, true, true},
      {"chat", UiChat, false, false},
      {"menu", UiMenu, false, false},
  };
  constexpr int32_t LeftOver = 40;
  int x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(x, 100, 100, Cube);
    Stand(x + 0.5f, 100.5f, 107.5f);
    body().vx = body().vy = body().vz = 0;
    UpdateLocalBlockTarget();
    HoldButton(Options.MainMouse);
    HandleMouseButton(Options.MainMouse, PRESS);
    const int blocks = CountBlocks();
    if (c.mode == UiChat) {
      Press('T');
    } else {
      UiMode = c.mode;
    }
    ASSERT_EQ(UiMode, c.mode);
    Hold(Options.MoveForward);
    PendingAcceleration = Acceleration{0, 0, static_cast<float>(LeftOver)};
    FakeInput::now += 0.21;
    double due = 0;
    RunMovementTask(&due);
    EXPECT_GT(due, FakeInput::now) << "the task ran";
    if (c.thrusts) {
      EXPECT_NE(body().vz, 0);
      EXPECT_NE(body().vz, LeftOver) << "the step builds a fresh request";
    } else {
      EXPECT_EQ(body().vx, 0);
      EXPECT_EQ(body().vy, 0);
      EXPECT_EQ(body().vz, LeftOver);
    }
    EXPECT_EQ(CountBlocks(), blocks + (c.repeats ? 1 : 0));
    // Back to play with nothing held.
    if (c.mode == UiChat) Press(KEY_ESC);
    UiMode = UiPlay;
    Release(Options.MoveForward);
    HoldButton(Options.MainMouse, false);
    HandleMouseButton(Options.MainMouse, RELEASE);
    x += 10;
  }
}

TEST_F(MovementTask, InChatTheStepRepeatsAHeldBackspace) {
  Press('T');
  Type("tabc");
  Press(KEY_BACKSPACE);  // deletes 'c' and arms the repeat
  ASSERT_EQ(ChatText(), "ab|");
  FakeInput::now += 0.31;
  double due = 0;
  RunMovementTask(&due);
  EXPECT_EQ(ChatText(), "a|");
}

// A tap as a player makes one, but let go while the Movement task's step reads the key (the
// release on the main thread falls between the step's read and its end): the Movement and
// SoundUpdates tasks still bring the player to rest with Inertial Dampening on, a later tap
// still comes to rest, and Space held while moving still brakes: with dampening off, as at the
// default dampening it alone stops the player as fast as braking does.
TEST_F(MovementTask, EveryTapLetGoWhileTheStepReadsItComesToRestAndSpaceStillBrakes) {
  struct Case {
    const char* name;
    int key;
    int heldSteps;  // the steps that ran with the key held before the one it is let go in
    bool besideHull;
  };
  const Case cases[] = {
      {"W", 'W', 1, false}, {"S", 'S', 2, false}, {"A", 'A', 3, false},          {"D", 'D', 4, false},
      {"Z", 'Z', 5, false}, {"X", 'X', 6, false}, {"Space", KEY_SPACE, 0, true},
  };
  ASSERT_EQ(Options.Stop, KEY_SPACE);
  const float dampening = Options.InertialDampening;
  PlayThroughTheWindowLayer();
  double movementDue = 0, soundDue = 0;
  auto step = [&] {
    FakeInput::now += PeriodFast;
    RunMovementTask(&movementDue);
    RunSoundUpdatesTask(&soundDue);
  };
  // At most two seconds of steps: a tap's thrust is matched at 120 a step.
  auto comesToRest = [&] {
    for (int i = 0; i < 60; ++i) {
      step();
      if (body().vx == 0 && body().vy == 0 && body().vz == 0) return true;
    }
    return false;
  };
  int x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.besideHull) Put(x, 100, 99, Cube);
    Stand(x + 0.5f, 100.5f, 100.5f);
    body().vx = body().vy = body().vz = 0;
    PressInWindow(c.key);
    for (int i = 0; i < c.heldSteps; ++i) step();
    ReleaseWhileStepReads::letGo = {c.key};
    step();
    ASSERT_TRUE(ReleaseWhileStepReads::letGo.empty()) << "the step read the key";
    EXPECT_TRUE(comesToRest()) << "after the tap: velocity " << body().vx << " " << body().vy << " " << body().vz;
    // Away from the hull, a tap of S and then Space held at speed.
    Stand(x + 0.5f, 100.5f, 120.5f);
    PressInWindow('S');
    for (int i = 0; i < 3; ++i) step();
    ReleaseInWindow('S');
    EXPECT_TRUE(comesToRest()) << "after a later tap: velocity " << body().vz;
    Options.InertialDampening = 0;
    body().vz = 3000;
    PressInWindow(KEY_SPACE);
    EXPECT_TRUE(comesToRest()) << "Space held: velocity " << body().vz;
    ReleaseInWindow(KEY_SPACE);
    Options.InertialDampening = dampening;
    x += 10;
  }
}

// Braking judged where nothing else stops the player: with Inertial Dampening at 0 a drift goes
// on. Held at speed in open space, the Stop key brakes the player to rest, whichever key it is
// bound to; let go while braking, braking ends and what is left of the drift goes on; another
// key, Space among them once Stop is bound elsewhere, brakes nothing.
TEST_F(MovementTask, TheStopKeyAloneBrakesWhicheverKeyItIsAndItsOwnReleaseEndsTheBrake) {
  struct Case {
    const char* name;
    int stop;
    int notStop;  // held at speed before Stop: it must not brake
  };
  const Case cases[] = {
      {"Stop on Space", KEY_SPACE, 'B'},
      {"Stop on B", 'B', KEY_SPACE},
      {"Stop on Right Ctrl", KEY_RCTRL, KEY_SPACE},
  };
  constexpr int32_t Drift = 3000;
  Options.InertialDampening = 0;
  PlayThroughTheWindowLayer();
  double movementDue = 0, soundDue = 0;
  auto run = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      FakeInput::now += PeriodFast;
      RunMovementTask(&movementDue);
      RunSoundUpdatesTask(&soundDue);
    }
  };
  int x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options.Stop = c.stop;
    Stand(x + 0.5f, 100.5f, 100.5f);
    body().vx = body().vy = 0;
    body().vz = Drift;
    run(5);
    ASSERT_EQ(body().vz, Drift) << "with dampening off the drift goes on by itself";
    PressInWindow(c.notStop);
    run(5);
    EXPECT_EQ(body().vz, Drift) << "a key that is not Stop braked";
    ReleaseInWindow(c.notStop);
    PressInWindow(c.stop);
    run(5);
    const int32_t atRelease = body().vz;
    EXPECT_LT(atRelease, Drift) << "Stop held did not brake";
    ReleaseInWindow(c.stop);
    run(5);
    EXPECT_EQ(body().vz, atRelease) << "braking went on after Stop was let go";
    // Two seconds of steps: far more than braking needs to take the drift off.
    PressInWindow(c.stop);
    run(60);
    EXPECT_EQ(body().vz, 0) << "Stop held did not bring the player to rest";
    ReleaseInWindow(c.stop);
    x += 10;
  }
}

}  // namespace
