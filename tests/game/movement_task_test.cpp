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

}  // namespace
