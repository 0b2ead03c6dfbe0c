// The alternative scheduler's pure rules: the step scaling, the heat decay with its guard, and
// the statistics table's lines.
#include <gtest/gtest.h>

#include <string>

#include "game/alternative_scheduler.h"

namespace {

// One call of AdaptStepScaling: the step count and prs going in, and the prs and factor expected
// back. The factor restarts from 1 for each row, so no row depends on another.
struct ScalingCase {
  int32_t steps;
  int32_t prsBefore;
  int32_t prsAfter;
  float factorAfter;  // from 1
};

TEST(AlternativeSchedulerTest, StepScalingFollowsTheStepCount) {
  // The expected factor is 30 / steps: 20 steps give 1.5 and 60 give 0.5, while 0 steps leave it
  // at 1 although prs still drops. The rows with prs 0 and 20 steps, and with prs 4 and 30 steps,
  // pin the ends of its range, 0 and 4.
  const ScalingCase cases[] = {
      {27, 2, 2, 30.0f / 27}, {20, 2, 1, 1.5f}, {20, 0, 0, 1.5f}, {30, 3, 4, 1.0f},
      {30, 4, 4, 1.0f},       {26, 1, 0, 30.0f / 26}, {0, 1, 0, 1.0f}, {60, 0, 1, 0.5f},
  };
  for (const ScalingCase& c : cases) {
    int32_t prs = c.prsBefore;
    float factor = 1.0f;
    AdaptStepScaling(c.steps, &prs, &factor);
    EXPECT_EQ(prs, c.prsAfter) << c.steps;
    EXPECT_FLOAT_EQ(factor, c.factorAfter) << c.steps;
  }
}

TEST(AlternativeSchedulerTest, HeatDecaysByItsTruncatedStepAndTheGuardHolds) {
  EXPECT_EQ(DecayedHeat(50, 100), 48);   // 200 / 100 + 0.6 = 2.6 -> 2
  // The step is 2 here as well, more than the heat of 1, so the result stops at 0 and does not go
  // negative.
  EXPECT_EQ(DecayedHeat(1, 100), 0);     // below the step
  EXPECT_EQ(DecayedHeat(250, 1), 50);    // 200.6 -> 200
  EXPECT_EQ(DecayedHeat(250, 0x81), 50); // bit 7 is not part of the divisor
  EXPECT_EQ(DecayedHeat(250, 0), 0);     // no divisor: no bound on the step
  // With bit 7 masked off the divisor is 0, the same case as the line before.
  EXPECT_EQ(DecayedHeat(250, 0x80), 0);
  Player player{};
  // Bit 7 set over a count of 2: the count runs down while bit 7 stays.
  player.heatCountdown = 0x82;
  player.heat = 10;
  // Gives a step of 2, as in the first check, so the heat goes 10, 8, 6.
  player.heatDecay = 100;
  StepPlayerHeat(&player);
  EXPECT_EQ(player.heatCountdown, 0x81);
  EXPECT_EQ(player.heat, 8);
  StepPlayerHeat(&player);
  StepPlayerHeat(&player);  // the countdown has run out: nothing more
  EXPECT_EQ(player.heatCountdown, 0x80);
  EXPECT_EQ(player.heat, 6);
}

TEST(AlternativeSchedulerTest, TheTableHasItsLinesForScreenAndFile) {
  AlternativeStatistics s{};
  s.loops = 120;
  s.seconds = 7;
  s.mainSecond = 1.0;
  // The screen table shows this on its Time line, the file table on its first Second line.
  s.frames = 0;
  s.uploads = 0;
  s.prsAmt = 2;
  s.voxelsShown = 10;
  s.maxVoxels = 500000;
  s.speed = 1.5f;
  s.vx = 100000;
  // Too large for 32 bits, so the solar line must print it at full 64-bit width.
  s.playerX = -9000000000000LL;
  std::string screen = FormatStatisticsTable(s, false);
  // rfind from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(screen.rfind("\nName  :Thr:  Total :   Avg : fps \n", 0), 0u);
  EXPECT_NE(screen.find("Loops : 1 : 120 : 7 \n"), std::string::npos);
  EXPECT_NE(screen.find("Time  : 1 : 1.000000 :       : \n"), std::string::npos);
  // With no frames counted the average must still print as a plain zero.
  EXPECT_NE(screen.find("Render: 1 : 0.000000 : 0.000000 :  0 \n"), std::string::npos);
  EXPECT_NE(screen.find("Parse : 1 : 0.000000 : 0.000000 :  1 \n"), std::string::npos);
  EXPECT_NE(screen.find("Heat+ : 3 : "), std::string::npos);
  EXPECT_NE(screen.find("PrsAmt: 2 \n"), std::string::npos);
  EXPECT_NE(screen.find("Voxels: 10 / 500000 \n"), std::string::npos);
  EXPECT_NE(screen.find("Limit : 0 \n"), std::string::npos);
  EXPECT_NE(screen.find("Speed : 1.50m/s 0.00G's (+1.00000x +0.00000y +0.00000z) \n"),
            std::string::npos);
  std::string file = FormatStatisticsTable(s, true);
  EXPECT_NE(file.find("Second: 1 : 1.000000 :       : \n"), std::string::npos);
  EXPECT_NE(file.find("Second: 2 : "), std::string::npos);
  EXPECT_NE(file.find("Heat+ : 2 : "), std::string::npos);
  EXPECT_EQ(file.find("Time  :"), std::string::npos);
  EXPECT_EQ(file.back(), '\n');
  std::string solar = FormatSolarLocations(s);
  EXPECT_EQ(solar.rfind("PlayerSolarLoc: \t-9000000000000 0 0 \n", 0), 0u);
  EXPECT_NE(solar.find("PlayerShipSolarLoc:\t0 0 0 \n"), std::string::npos);
}

}  // namespace
