/*
 * Checks the arithmetic and state changes behind motion: thrust added to a velocity under a speed
 * limit, ships drifting, the jet sound with its movement mode, and the choice of the ship the
 * player belongs to. The first groups pass values in and compare results. The jet sound keeps its
 * state and deadline in globals between calls, so those tests depend on the order and times of
 * their steps. The ship selection tests place boxes around a player and also read the error log to
 * see which path was taken.
 */
#include <gtest/gtest.h>

#include "core/options.h"
#include "game/scheduler.h"
#include "control/ui_mode.h"
#include "game/ship_motion.h"

namespace {

// Speed is the sum of the axes' magnitudes and has to stay below the limit. Thrust of 5 and -6 on
// top of 90 makes 101 and is refused as a whole, while -95 turns 90 into -5, a speed of 5.
TEST(VelocityIntegration, TheSpeedLimitHoldsThrustBack) {
  struct Case {
    int32_t maxSpeed;
    int32_t vx;
    Acceleration push;
    bool applied;
    int32_t speed;
  };
  const Case cases[] = {
      {0, 90, {50, 0, 0}, true, 140},         // no limit
      {100, 90, {9, 0, 0}, true, 99},
      {100, 90, {10, 0, 0}, false, 90},       // reaching the limit is refused
      {100, 90, {0, 5, -6}, false, 90},       // magnitudes add up per axis
      {100, 90, {-95, 0, 0}, true, 5},
      {-1, 90, {1000000, 0, 0}, true, 1000090},  // -1 is the largest unsigned limit
  };
  for (const Case& c : cases) {
    PlayerBody body{};
    body.vx = c.vx;
    body.speed = c.vx;
    Acceleration pending = c.push;
    EXPECT_EQ(IntegrateVelocity(&body, &pending, c.maxSpeed), c.applied ? 1 : 0) << c.maxSpeed;
    EXPECT_EQ(body.speed, c.speed);
    if (c.applied) {
      // Applied thrust is used up, so the next step cannot add it again.
      EXPECT_EQ(pending.x, 0);
    } else {
      EXPECT_EQ(pending.x, c.push.x);  // stays pending for the next step
    }
  }
}

// 1e12 is far outside the range of int32_t, where a plain conversion from float is undefined, so
// the result has to be clamped first. The limit of 0 keeps the thrust from being refused.
TEST(VelocityIntegration, HugeThrustSaturatesInsteadOfOverflowing) {
  PlayerBody body{};
  Acceleration pending{1e12f, -1e12f, 0};
  IntegrateVelocity(&body, &pending, 0);
  EXPECT_EQ(body.vx, INT32_MAX);
  EXPECT_EQ(body.vy, INT32_MIN);
}

// The velocity is subtracted: 100 - 7 = 93, and -5 - (-3) = -2.
TEST(ShipDrift, ShipsMoveAgainstTheirVelocity) {
  Ship ships[2] = {};
  ships[0].posX = 100;
  ships[0].velX = 7;
  ships[1].posZ = -5;
  ships[1].velZ = -3;
  ShipListRecord list{nullptr, ships, 2};
  MoveShips(list);
  EXPECT_EQ(ships[0].posX, 93);
  EXPECT_EQ(ships[1].posZ, -2);
}

// The sound's state and the movement mode are globals, so each test starts them from silence and
// free movement. The states seen here are 0 for silent, 1 for starting, 2 for looping and 4 for
// stopping.
class JetSound : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultOptions();
    JetSoundState = 0;
    JetSoundDeadline = 0;
    MovementState = MovementFree;
    player_ = Player{};
    player_.body.assistReserve = 100;
  }
  Player player_;
};

TEST_F(JetSound, AShortBurstStartsAndStopsAtTheNextRun) {
  player_.controlFlags = ControlJetting;
  StepJetSound(&player_, 10.0, 10.0);
  EXPECT_EQ(JetSoundState, 1);
  EXPECT_DOUBLE_EQ(JetSoundDeadline, 10.5);
  player_.controlFlags = 0;  // released after 0.3 seconds
  StepJetSound(&player_, 10.3, 10.3);
  EXPECT_EQ(JetSoundState, 4);
  // The deadline is set before the moment of release, so it has already passed when the next step
  // comes and that step ends the sound.
  EXPECT_DOUBLE_EQ(JetSoundDeadline, 9.9);
  StepJetSound(&player_, 10.33, 10.33);
  EXPECT_EQ(JetSoundState, 0);
}

TEST_F(JetSound, ALongBurstLoopsThenStops) {
  player_.controlFlags = ControlJetting;
  StepJetSound(&player_, 10.0, 10.0);
  // The start deadline of 10.5 has passed with the jet still on, which turns the starting sound
  // into the loop.
  StepJetSound(&player_, 10.6, 10.6);
  EXPECT_EQ(JetSoundState, 2);
  player_.controlFlags = 0;
  StepJetSound(&player_, 11.0, 11.0);
  EXPECT_EQ(JetSoundState, 4);
  EXPECT_DOUBLE_EQ(JetSoundDeadline, 10.8);
  StepJetSound(&player_, 11.03, 11.03);
  EXPECT_EQ(JetSoundState, 0);
}

TEST_F(JetSound, DriftingSwitchesDampeningOnAndJettingOff) {
  player_.body.speed = 500;
  StepJetSound(&player_, 1.0, 1.0);
  EXPECT_EQ(MovementState, MovementDampening);
  player_.controlFlags = ControlJetting;
  StepJetSound(&player_, 1.1, 1.1);
  EXPECT_EQ(MovementState, MovementFree);
  // With the option off, the same drift at speed 500 that switched dampening on above leaves the
  // movement free.
  Options.InertialDampening = 0;
  player_.controlFlags = 0;
  StepJetSound(&player_, 1.2, 1.2);
  EXPECT_EQ(MovementState, MovementFree);
}

TEST_F(JetSound, JettingInTheMenuLeavesDampeningAndTheFastBitAlone) {
  // Fast enough to set the bit in play, so finding it clear afterwards shows that the menu
  // suppressed the update.
  player_.body.speed = 30000;
  MovementState = MovementDampening;
  player_.controlFlags = ControlJetting;
  UiMode = UiMenu;
  StepJetSound(&player_, 1.0, 1.0);
  // SetUp does not reset UiMode, so it is restored here, before the checks.
  UiMode = UiPlay;
  EXPECT_EQ(MovementState, MovementDampening);
  EXPECT_EQ(player_.target.modeFlags & TargetFast, 0);
}

// While jetting, the bit is set above 25000 and cleared at or below it. While drifting, a set bit
// survives 25000 and is cleared at 24999.
TEST_F(JetSound, TheFastBitFollowsTheSpeed) {
  struct Case {
    bool jetting;
    int32_t speed;
    bool before;
    bool after;
  };
  const Case cases[] = {
      {true, 25001, false, true},  {true, 25000, true, false},
      {false, 25000, true, true},  // drifting leaves it
      {false, 24999, true, false},
  };
  for (const Case& c : cases) {
    player_.controlFlags = c.jetting ? ControlJetting : 0;
    player_.body.speed = c.speed;
    player_.target.modeFlags = c.before ? TargetFast : 0;
    StepJetSound(&player_, 1.0, 1.0);
    EXPECT_EQ((player_.target.modeFlags & TargetFast) != 0, c.after) << c.speed;
  }
}

// The distance to the nearer face loses its fraction: 12.5 is 2.5 past 10 and gives 2. 100000 lies
// 99990 past it, more than 16 bits hold, and gives 65535 instead of wrapping.
TEST(BoxDistance, InsideIsZeroAndFarAwaySaturates) {
  struct Case {
    float p, lo, hi;
    uint16_t distance;
  };
  const Case cases[] = {
      {5, 0, 10, 0},   {10, 0, 10, 0},  // on the upper face: nearer distance is 0
      {12.5f, 0, 10, 2}, {-3.7f, 0, 10, 3},
      {100000, 0, 10, 65535}, {-1e9f, 0, 10, 65535},
  };
  for (const Case& c : cases) EXPECT_EQ(BoxAxisDistance(c.p, c.lo, c.hi), c.distance) << c.p;
}

}  // namespace

#include <cstdlib>

#include "core/log.h"
#include "core/threads.h"
#include "ship/stats.h"
#include "support/test_support.h"

namespace {

class ShipSelection : public testing::Test {
 protected:
  void SetUp() override {
    InitErrorLog();
    InitMutex(&MovementMutex, MutexPlain);
    LocalPlayer.body = PlayerBody{};
    for (Ship& ship : ships_) ship = Ship{};
  }
  void TearDown() override {
    // A ship that was given no box still has a null pointer here, which free accepts.
    for (Ship& ship : ships_) free(ship.stats);
  }
  // A ship at the world origin whose blocks fill the box lo..hi on every axis.
  void Box(int i, uint16_t lo, uint16_t hi) {
    Stats* stats = static_cast<Stats*>(calloc(1, sizeof(Stats)));
    stats->minX = stats->minY = stats->minZ = lo;
    stats->maxX = stats->maxY = stats->maxZ = hi;
    stats->centreX = stats->centreY = stats->centreZ = static_cast<uint16_t>((lo + hi) / 2);
    stats->blockCount = 1;
    ships_[i].stats = stats;
  }
  void PlayerAt(float blocks) {
    // Puts the player at the same coordinate on all three axes.
    LocalPlayer.body.x = LocalPlayer.body.y = LocalPlayer.body.z =
        static_cast<int64_t>(blocks * PositionUnitsPerBlock);
  }
  std::string Log() { return ReadFile("errors.txt"); }
  FreshDirectory dir_;
  Ship ships_[2];
  ShipListRecord list_{nullptr, ships_, 2};
};

TEST_F(ShipSelection, ANearbyShipBecomesCurrentAndTheFrameFollows) {
  Box(0, 5000, 5010);
  Box(1, 100, 110);
  ships_[1].posX = 20000;  // two blocks along x
  PlayerAt(120);
  SelectCurrentShip(list_);
  EXPECT_EQ(LocalPlayer.body.shipIndex, 1);
  // The frame is the player's position minus the ship's: 120 - 2 = 118 along x, and an unchanged
  // 120 along y.
  EXPECT_FLOAT_EQ(LocalPlayer.body.relX, 118);
  EXPECT_FLOAT_EQ(LocalPlayer.body.relY, 120);
  EXPECT_NE(Log().find("info: Switching Ships \n"), std::string::npos);
}

TEST_F(ShipSelection, AShipThirtyBlocksAwayOnOneAxisIsNotChosen) {
  Box(0, 5000, 5010);
  Box(1, 100, 110);
  // This is 30.5 blocks past the upper face at 110. Ship 0, set by the cleared body, stays current
  // although it is much farther away.
  PlayerAt(140.5f);
  SelectCurrentShip(list_);
  EXPECT_EQ(LocalPlayer.body.shipIndex, 0);
  EXPECT_EQ(Log().find("Switching"), std::string::npos);
}

// The centres are 200 and 150, so the player at 151 is 49 blocks from the first on each axis and 1
// from the second.
TEST_F(ShipSelection, InsideTwoBoxesTheNearerCentreWins) {
  Box(0, 100, 300);
  Box(1, 140, 160);
  PlayerAt(151);
  SelectCurrentShip(list_);
  EXPECT_EQ(LocalPlayer.body.shipIndex, 1);
  EXPECT_NE(Log().find("*ERR: Inside two ships! \n"), std::string::npos);
}

TEST_F(ShipSelection, AnEmptyListChangesNothing) {
  // The ship pointer is null, so the count has to be checked before any ship is read.
  ShipListRecord empty{nullptr, nullptr, 0};
  LocalPlayer.body.shipIndex = 0;
  SelectCurrentShip(empty);
  EXPECT_EQ(LocalPlayer.body.shipIndex, 0);
}

}  // namespace
