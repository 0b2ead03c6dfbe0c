// Debris particles: bursts, markers, ageing and motion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "placement_fixture.h"
#include "ship/debris.h"
#include "ship/placement.h"

// Drives the global debris particle array through its life: bursts and single markers append to
// it, a move step shifts or stops particles, and an ageing step counts lives down and drops the
// dead. The array keeps a margin of four free slots, grows when an append would eat into it, and
// shrinks again after ageing. Each test starts from a newly initialised array, and TearDown frees
// it and puts the shared explosion scale back to 4.
class DebrisTest : public PlacementTest {
 protected:
  void SetUp() override {
    PlacementTest::SetUp();
    ASSERT_EQ(1, InitDebrisParticles());
  }
  void TearDown() override {
    FreeDebrisParticles();
    Options.ExplosionScale = 4.0f;
    PlacementTest::TearDown();
  }
  // Appends white markers, then overwrites the life of everything in the array, including
  // particles that were there before. The writes are made under the particle lock.
  static void Fill(uint32_t count, uint8_t life) {
    for (uint32_t i = 0; i < count; ++i) AddWhiteParticle(1, 1, 1);
    LockDebrisParticles();
    for (uint32_t i = 0; i < DebrisParticles.count; ++i) DebrisParticles.particles[i].life = life;
    UnlockDebrisParticles();
  }
};

TEST_F(DebrisTest, TheFreshArrayIsEmptyWithRoomFor4096) {
  EXPECT_EQ(0u, DebrisParticles.count);
  EXPECT_EQ(4096u, DebrisParticles.capacity);
  EXPECT_NE(nullptr, DebrisParticles.particles);
}

TEST_F(DebrisTest, BurstSizesFollowTheClampedExplosionScale) {
  const struct {
    float scale;
    uint32_t appended;
  } cases[] = {
      {4.0f, 1200},
      {0.0f, 0},
      {-3.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1.5f, 450},
      {1e30f, 300 * 64},  // clamped to the largest scale
  };
  // The number appended is the requested 300 times the scale: 1.5 gives 450, and 1e30 is cut to 64
  // and gives 19200. Zero, negative and NaN scales append nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    // Starting over sets the count back to zero, so the total below belongs to this case alone.
    ASSERT_EQ(1, InitDebrisParticles());
    Options.ExplosionScale = c.scale;
    EXPECT_EQ(c.appended, SpawnDebrisParticles(10, 10, 10, 300, 12, 0.65f, 9, 9, 9, Steel, 16));
    EXPECT_EQ(c.appended, DebrisParticles.count);
    EXPECT_LE(DebrisParticles.count + 4, DebrisParticles.capacity);
  }
}

TEST_F(DebrisTest, TheArrayStopsGrowingAtItsLimit) {
  Options.ExplosionScale = 64.0f;
  uint32_t total = 0;
  // The calls ask for 100 x 1000 x 64 = 6.4 million particles. The return value is what was really
  // appended, so the sum stops at the limit less the margin.
  for (int i = 0; i < 100; ++i) total += SpawnDebrisParticles(10, 10, 10, 1000, 12, 0.65f, 9, 9, 9, Steel, 16);
  EXPECT_EQ(MaxDebrisCapacity - DebrisCapacityMargin, total);
  EXPECT_EQ(MaxDebrisCapacity, DebrisParticles.capacity);
  EXPECT_EQ(0, AddWhiteParticle(1, 1, 1));
  EXPECT_EQ(total, DebrisParticleCount());
}

TEST_F(DebrisTest, BurstParticlesFlyAwayFromTheCentreWithTheGivenSpeed) {
  Options.ExplosionScale = 1.0f;
  ASSERT_EQ(50u, SpawnDebrisParticles(100, 200, 300, 50, 9, 0.65f, 90, 190, 290, Steel, 16));
  for (uint32_t i = 0; i < DebrisParticles.count; ++i) {
    const DebrisParticle& p = DebrisParticles.particles[i];
    EXPECT_GE(p.x, 100.0f);
    EXPECT_LT(p.x, 102.0f);
    // The speed is shared among the axes by absolute value, so the three parts add up to 0.65; it
    // is not the length of the velocity vector.
    EXPECT_NEAR(0.65f, std::fabs(p.vx) + std::fabs(p.vy) + std::fabs(p.vz), 1e-5f);
    EXPECT_GT(p.vx, 0.0f);
    EXPECT_EQ(9, p.life);
    EXPECT_LE(p.r, 200);
    // Integer arithmetic makes the lower bound 8000 / 255 = 31, so red lies between 31 and 200.
    EXPECT_GE(p.r, 200 * 40 / 255);
    EXPECT_LE(p.b, 50);
  }
}

TEST_F(DebrisTest, ASpawnPointOnTheCentreUsesHalfForThatAxis) {
  Options.ExplosionScale = 1.0f;
  // No spread: the particle sits on the point, whose x and y equal the centre's.
  ASSERT_EQ(1u, SpawnDebrisParticles(5, 5, 7, 1, 3, 1.0f, 5, 5, 5, Steel, 0));
  const DebrisParticle& p = DebrisParticles.particles[0];
  // The offsets from the centre are 0, 0 and 2. The zeros count as 0.5, so the sum is 3 and the
  // speed of 1 splits into 0.5/3, 0.5/3 and 2/3.
  EXPECT_FLOAT_EQ(0.5f / 3.0f, p.vx);
  EXPECT_FLOAT_EQ(0.5f / 3.0f, p.vy);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, p.vz);
}

TEST_F(DebrisTest, MarkersFillTheFreshArrayAndGrowItAtTheMargin) {
  ASSERT_EQ(1, AddColouredParticle(3, 4, 5, 1, 2, 3));
  EXPECT_EQ(1u, DebrisParticles.count);
  EXPECT_EQ(4096u, DebrisParticles.capacity);
  const DebrisParticle& first = DebrisParticles.particles[0];
  EXPECT_EQ(3.0f, first.x);
  EXPECT_EQ(2, first.g);
  EXPECT_EQ(MarkerLife, first.life);
  EXPECT_EQ(0.0f, first.vx);
  // Together with the first marker this makes 4092 particles, which is the capacity of 4096 less
  // the four spare slots, so the next append has to grow the array.
  for (int i = 1; i < 4092; ++i) ASSERT_EQ(1, AddWhiteParticle(1, 1, 1));
  EXPECT_EQ(4096u, DebrisParticles.capacity);
  ASSERT_EQ(1, AddWhiteParticle(7, 7, 7));  // the 4,093rd
  EXPECT_EQ(8192u, DebrisParticles.capacity);
  EXPECT_EQ(7.0f, DebrisParticles.particles[4092].x);
  EXPECT_EQ(255, DebrisParticles.particles[4092].r);
}

TEST_F(DebrisTest, AgeingDropsDeadParticlesAPassAfterTheyReachZero) {
  AddWhiteParticle(1, 0, 0);
  AddWhiteParticle(2, 0, 0);
  AddWhiteParticle(3, 0, 0);
  DebrisParticles.particles[0].life = 3;
  DebrisParticles.particles[1].life = 0;
  DebrisParticles.particles[2].life = 1;
  // Lives 3, 0 and 1 become 2, dropped and 0. A particle is dropped only if it was already at zero
  // when the pass began, and the survivors close up in order.
  AgeDebrisParticles();
  ASSERT_EQ(2u, DebrisParticles.count);
  EXPECT_EQ(2, DebrisParticles.particles[0].life);
  EXPECT_EQ(1.0f, DebrisParticles.particles[0].x);
  EXPECT_EQ(0, DebrisParticles.particles[1].life);
  EXPECT_EQ(3.0f, DebrisParticles.particles[1].x);
  AgeDebrisParticles();
  ASSERT_EQ(1u, DebrisParticles.count);
  EXPECT_EQ(1, DebrisParticles.particles[0].life);
}

TEST_F(DebrisTest, AgeingShrinksTheArrayInSteps) {
  // 16380 is the most that a capacity of 16384 takes with four slots kept free.
  Fill(16380, 200);
  ASSERT_EQ(16384u, DebrisParticles.capacity);
  // Keep 100 alive, let the rest die.
  for (uint32_t i = 100; i < DebrisParticles.count; ++i) DebrisParticles.particles[i].life = 0;
  AgeDebrisParticles();
  EXPECT_EQ(100u, DebrisParticles.count);
  EXPECT_EQ(4096u, DebrisParticles.capacity);
  // The array is back at its starting capacity, and a further pass does not shrink it below that.
  AgeDebrisParticles();
  EXPECT_EQ(4096u, DebrisParticles.capacity);
}

TEST_F(DebrisTest, MovingParticlesDieAtTheGridsEdgeAndBounceOffBlocks) {
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 11, 10, 10, ship_));
  // The next position would be 9999.5 + 0.5 = 10000, just outside the grid, so the particle's life
  // is set to zero and its position stays as it was.
  AddWhiteParticle(9999.5f, 10, 10);
  AddWhiteParticle(10.5f, 10.5f, 10.5f);
  DebrisParticles.particles[0].vx = 0.5f;
  // 10.5 + 0.6 = 11.1 falls in the occupied cell 11. The velocity turns round and keeps 0.6 of its
  // size, giving -0.36, and the particle moves by that in the same step to 10.14.
  DebrisParticles.particles[1].vx = 0.6f;
  MoveDebrisParticles(ship_);
  const DebrisParticle& edge = DebrisParticles.particles[0];
  EXPECT_EQ(0, edge.life);
  EXPECT_EQ(9999.5f, edge.x);
  const DebrisParticle& bounced = DebrisParticles.particles[1];
  EXPECT_FLOAT_EQ(-0.36f, bounced.vx);
  EXPECT_FLOAT_EQ(10.5f - 0.36f, bounced.x);
  EXPECT_EQ(12, bounced.life);
}
