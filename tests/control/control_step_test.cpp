// The control step: grab, brake and thrust per key, the push-off table.
#include <gtest/gtest.h>

#include <vector>

#include "input_fixture.h"

namespace {

using Step = InputTest;

TEST_F(Step, StopBesideABlockGrabsTheHull) {
  const int sides[7][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}};
  int x = 100;
  for (const auto& s : sides) {
    SCOPED_TRACE(x);
    Put(x + s[0], 50 + s[1], 50 + s[2], Cube);
    Stand(x + 0.5f, 50.5f, 50.5f);
    body().status &= static_cast<uint8_t>(~BodyHoldingHull);
    body().vx = 300;
    body().vz = -20;
    ship_.velX = 7;
    Hold(Options.Stop);
    Hold('W');
    MovementState = MovementDampening;
    UpdatePlayerControl();
    EXPECT_TRUE(body().status.load() & BodyHoldingHull);
    EXPECT_EQ(body().vx, 7);
    EXPECT_EQ(body().vz, 0);
    EXPECT_EQ(MovementState, MovementFree);
    EXPECT_EQ(PendingAcceleration.z, 0.0f) << "thrust adds nothing while grabbing";
    x += 10;
  }
}

TEST_F(Step, StopInOpenSpaceBrakesOnlyWhenMoving) {
  Stand(50.5f, 50.5f, 50.5f);
  Hold(Options.Stop);
  body().speed = 0;
  UpdatePlayerControl();
  EXPECT_EQ(MovementState, MovementFree);
  body().speed = 30000;
  UpdatePlayerControl();
  EXPECT_EQ(MovementState, MovementBraking);
  EXPECT_TRUE(LocalPlayer.target.modeFlags.load() & TargetFast);
  // The Movement task then slows the player by 120 a tick toward the ship.
  body().vx = 1000;
  body().vy = body().vz = 0;
  DampenPlayerVelocity();
  EXPECT_EQ(body().vx, 880);
  body().vx = 100;
  DampenPlayerVelocity();
  EXPECT_EQ(body().vx, 0);
  EXPECT_EQ(MovementState, MovementFree);
  // Pushing off does not brake.
  MovementState = MovementFree;
  LocalPlayer.controlFlags |= ControlPushOff;
  UpdatePlayerControl();
  EXPECT_EQ(MovementState, MovementFree);
}

// Stop let go when no hold was taken lets go of nothing: with a movement key held, the key
// goes on jetting its way, where a push-off with no surface to push gives no thrust at all
// until the key is let go. Each case lets Stop go in open space, at rest or braking at speed.
TEST_F(Step, StopLetGoWithNoHoldTakenLeavesAHeldMovementKeyJetting) {
  struct Case {
    const char* name;
    int32_t speed;
  };
  const Case cases[] = {{"at rest", 0}, {"braking at speed", 30000}};
  PlayThroughTheWindowLayer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stand(50.5f, 50.5f, 50.5f);
    body().speed = c.speed;
    PressInWindow('W');
    PressInWindow(Options.Stop);
    UpdatePlayerControl();
    ReleaseInWindow(Options.Stop);
    EXPECT_FALSE(LocalPlayer.controlFlags.load() & ControlPushOff);
    UpdatePlayerControl();
    EXPECT_FLOAT_EQ(PendingAcceleration.z, 85) << "W held after Stop was let go gives no jet thrust";
    ReleaseEveryKeyInWindow();
  }
}

TEST_F(Step, EachMovementKeyThrustsAlongItsDirection) {
  struct Case {
    int key;
    float x, y, z;  // unit direction at yaw 0, pitch 0
  };
  const Case cases[] = {{'W', 0, 0, 1}, {'S', 0, 0, -1}, {'A', 1, 0, 0},
                        {'D', -1, 0, 0}, {'Z', 0, 1, 0}, {'X', 0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.key));
    memset(FakeInput::keys, 0, sizeof FakeInput::keys);
    Hold(c.key);
    UpdatePlayerControl();
    EXPECT_FLOAT_EQ(PendingAcceleration.x, 85 * c.x);
    EXPECT_FLOAT_EQ(PendingAcceleration.y, 85 * c.y);
    EXPECT_FLOAT_EQ(PendingAcceleration.z, 85 * c.z);
    EXPECT_FLOAT_EQ(JetThrust.load(), 85);
    EXPECT_TRUE(LocalPlayer.controlFlags.load() & ControlJetting);
  }
  Hold(KEY_LSHIFT);
  UpdatePlayerControl();
  EXPECT_FLOAT_EQ(PendingAcceleration.y, -120);
  body().assistReserve = 1;
  UpdatePlayerControl();
  EXPECT_FLOAT_EQ(PendingAcceleration.y, -40);
  Hold(KEY_LSHIFT, false);
  EXPECT_FLOAT_EQ(SelectJetThrust(LocalPlayer), 28.333334f);
  // Opposite keys cancel.
  body().assistReserve = 32000;
  Hold('Z');
  UpdatePlayerControl();
  EXPECT_FLOAT_EQ(PendingAcceleration.y, 0);
  body().thrustReserve = 1;
  UpdatePlayerControl();
  EXPECT_FLOAT_EQ(JetThrust.load(), 0);
}

TEST_F(Step, ThePushOffTable) {
  Stand(50.5f, 50.5f, 50.5f);
  // Forward's thrust vector points along +z at yaw 0: a wall 1.5 blocks behind on +z.
  Put(50, 50, 52, Cube);
  EXPECT_FLOAT_EQ(ComputeSurfacePushThrust(LocalPlayer, ship_, 'W'), 0.8f);
  struct Case {
    int neighbours;
    float thrust;
  };
  const Case cases[] = {{0, 0.0f}, {1, 10000.0f / 30}, {2, 20000.0f / 30}, {4, 40000.0f / 30}, {5, 0.2f}};
  const int sides[5][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}};
  int x = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.neighbours);
    for (int i = 0; i < c.neighbours; ++i) Put(x + sides[i][0], 50 + sides[i][1], 50 + sides[i][2], Cube);
    Stand(x + 0.5f, 50.5f, 50.5f);
    EXPECT_FLOAT_EQ(ComputeSurfacePushThrust(LocalPlayer, ship_, 'W'), c.thrust);
    x += 20;
  }
  // With pushOff, the key uses the push thrust and lets go of the hull; 0 adds nothing.
  Stand(400.5f, 50.5f, 50.5f);
  LocalPlayer.controlFlags |= ControlPushOff;
  body().status |= BodyHoldingHull;
  Hold('W');
  UpdatePlayerControl();
  EXPECT_EQ(PendingAcceleration.z, 0.0f);
  EXPECT_FALSE(body().status.load() & BodyHoldingHull);
}

// What the step sets from a key it read as held, when the key's release comes between that read
// and the step's end: the release has then ended nothing, and once no key is held nothing the
// key started may stay. Each case holds its keys beside a block of the hull or in open space
// at speed; the keys in `letGo` are let go at the step's first read of them.
TEST_F(Step, AKeyLetGoWhileTheStepReadsItLeavesNothingOn) {
  struct Case {
    const char* name;
    bool besideHull;
    std::vector<int> held;
    std::vector<int> letGo;
    bool jetting, pushOff;  // what stays on with the keys still held
  };
  const int stop = Options.Stop;
  const Case cases[] = {
      {"W", false, {'W'}, {'W'}, false, false},
      {"S", false, {'S'}, {'S'}, false, false},
      {"A", false, {'A'}, {'A'}, false, false},
      {"D", false, {'D'}, {'D'}, false, false},
      {"Z", false, {'Z'}, {'Z'}, false, false},
      {"X", false, {'X'}, {'X'}, false, false},
      {"A let go, D still held", false, {'A', 'D'}, {'A'}, true, false},
      {"Stop braking", false, {stop}, {stop}, false, false},
      {"Stop grabbing", true, {stop}, {stop}, false, false},
      {"Stop grabbing, then W", true, {stop, 'W'}, {stop, 'W'}, false, false},
      {"Stop grabbing, W still held", true, {stop, 'W'}, {stop}, false, true},
  };
  PlayThroughTheWindowLayer();
  int x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.besideHull) Put(x, 50, 49, Cube);
    Stand(x + 0.5f, 50.5f, 50.5f);
    body().speed = 30000;
    for (int key : c.held) PressInWindow(key);
    ReleaseWhileStepReads::letGo = c.letGo;
    UpdatePlayerControl();
    EXPECT_TRUE(ReleaseWhileStepReads::letGo.empty()) << "the step read every key the case lets go";
    EXPECT_EQ((LocalPlayer.controlFlags.load() & ControlJetting) != 0, c.jetting);
    EXPECT_EQ((LocalPlayer.controlFlags.load() & ControlPushOff) != 0, c.pushOff);
    EXPECT_FALSE(body().status.load() & BodyHoldingHull) << "Stop is let go";
    EXPECT_NE(static_cast<int>(MovementState.load()), MovementBraking) << "Stop is let go";
    // The keys still held are let go in the usual order, after the step.
    ReleaseEveryKeyInWindow();
    EXPECT_EQ(LocalPlayer.controlFlags.load() & (ControlJetting | ControlPushOff), 0);
    LocalPlayer.controlFlags &= static_cast<uint8_t>(~(ControlJetting | ControlPushOff));
    body().status &= static_cast<uint8_t>(~BodyHoldingHull);
    MovementState = MovementFree;
    x += 10;
  }
}

TEST_F(Step, ProbesOutsideTheGridAreSilent) {
  // The x+1 neighbour of x = -1.5 is at -0.5: outside the grid, not cell 0.
  Stand(-1.5f, 9999.5f, 0.5f);
  Put(0, 9999, 0, Cube);
  WriteFile("errors.txt", "");
  EXPECT_FLOAT_EQ(ComputeSurfacePushThrust(LocalPlayer, ship_, 'D'), 0.0f);
  EXPECT_FLOAT_EQ(ComputeSurfacePushThrust(LocalPlayer, ship_, 'A'), 0.8f) << "1.5 blocks along +x";
  Hold(Options.Stop);
  UpdatePlayerControl();
  EXPECT_FALSE(body().status.load() & BodyHoldingHull);
  EXPECT_EQ(Log(), "");
}

}  // namespace
