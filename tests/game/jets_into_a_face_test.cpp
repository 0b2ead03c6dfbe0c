// Holding W into the face of a wall, played through the game's own movement tasks (the control
// step, the jet sound's dampening switch and the collision step, in the order one pass runs
// them). The face stops the motion into it, and the eye stays outside it, seeing no block's
// inside; but it stops only that motion: with the view off square to the face, the jets' push
// along it goes on, so the player slides along the face faster and faster, until a block
// standing out of it holds them in the corner, or off its edge and on past the wall. Letting go
// of W there, the suit's dampening brings the player to rest at the face; and after a grab, W
// pushes off into the face and keeps the player at it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "control/input_fixture.h"
#include "control/player_body.h"
#include "game/tasks.h"
#include "render/drawn_near_view.h"
#include "render/matrices.h"
#include "render/near_plane.h"
#include "ship/placement.h"
#include "ship/subvoxel.h"

namespace {

constexpr float FaceZ = 50.0f;                 // the wall fills z 49..50, its face looks along +z
constexpr float FaceLeft = 48.0f, FaceRight = 53.0f;  // the face's span on x, five blocks
constexpr float AtTheFace = 1.0f / 8;           // an eye this near the face's plane is at it
constexpr float StartX = 50.5f, StartZ = 56.0f;  // six blocks out, in front of the middle
constexpr int TicksPerSecond = 30;

class JetsIntoAFace : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    for (int y = 45; y <= 55; ++y)
      for (int x = 48; x <= 52; ++x) Put(x, y, 49, Cube);
    Begin();
  }

  // The player fresh, at rest six blocks out, no key held.
  void Begin() {
    memset(FakeInput::keys, 0, sizeof FakeInput::keys);
    ForgetPressedKeys();
    LocalPlayer = Player{};
    ResetPlayer(&LocalPlayer);
    LocalPlayer.target.stateFlags = 0;
    MovementState = MovementFree;
    PendingAcceleration = Acceleration{0, 0, 0};
    ResetJetSound();
    StuckFlag = 0;
    Stand(StartX, 50.5f, StartZ);
    ticks_ = 0;
  }

  // The view turned by yaw degrees from square to the face (positive yaw slides toward -x).
  void Look(float yawDegrees) {
    body().yaw = yawDegrees;
    body().pitch = 0;
    const float yaw = yawDegrees * 0.017453292f;
    body().sinYaw = std::sin(yaw);
    body().cosYaw = std::cos(yaw);
    body().sinPitch = 0;
    body().cosPitch = 1;
  }

  // One pass of the movement tasks, then a check of what the frame drawn after it would show:
  // the eye outside solid material, and no solid material in the part of the view that the
  // frame's projection (built as the frame draw builds it, with the fitted near plane) cuts
  // away in front of the eye, judged by the play tests' frame judge, which owes nothing to the
  // fit.
  void Step() {
    double due = 0;
    RunMovementTask(&due);
    RunSoundUpdatesTask(&due);
    RunMoveBackendTask(&due);
    FakeInput::now += 0.033;
    ++ticks_;
    const float fov = 75.0f, aspect = 1024.0f / 768.0f;
    ASSERT_FALSE(IsPointSolidSilent(body().relX, body().relY, body().relZ, ship_)) << Where();
    const float nearPlane = FitViewNearPlane(body(), ship_, fov, aspect);
    float rotation[16], projection[16], viewProjection[16];
    BuildViewRotation(rotation, body().pitch, body().yaw);
    MakePerspective(projection, fov, aspect, nearPlane, ViewFarPlane);
    MultiplyMatrices(projection, rotation, viewProjection);
    ASSERT_FALSE(DrawnViewCutsIntoSolid(viewProjection, body().relX, body().relY, body().relZ, ship_))
        << "the frame shows the inside of a block: " << Where() << ", near plane " << nearPlane;
  }

  // W held from the start until the eye first comes within AtTheFace of the face.
  void FlyToTheFace() {
    Press(Options.MoveForward);
    for (int i = 0; i < 10 * TicksPerSecond && !AtFace(); ++i) ASSERT_NO_FATAL_FAILURE(Step());
    ASSERT_TRUE(AtFace()) << "the flight never reached the face: " << Where();
  }

  bool AtFace() const {
    const PlayerBody& b = LocalPlayer.body;
    // Rounded blocks leave pits below the face's plane: an eye in one is at the face too.
    return std::fabs(b.relZ - FaceZ) < AtTheFace && b.relX > FaceLeft && b.relX < FaceRight;
  }

  std::string Where() const {
    char text[120];
    snprintf(text, sizeof text, "tick %d, eye at %.5f %.5f %.5f, velocity %d %d %d", ticks_, LocalPlayer.body.relX,
             LocalPlayer.body.relY, LocalPlayer.body.relZ, LocalPlayer.body.vx, LocalPlayer.body.vy,
             LocalPlayer.body.vz);
    return text;
  }

  int ticks_ = 0;
};

// W held for up to twenty seconds, square to the face, at slants either way, and at a slant
// toward a block standing out of the face on the eye's row.
TEST_F(JetsIntoAFace, TheFaceStopsOnlyTheMotionIntoIt) {
  struct Case {
    float yaw;
    float towardEdge;  // the way along x the jets push: 0 square to the face
    int stepX;         // 0, or the cell on x of a block standing out of the face, at y 50
  };
  const Case cases[] = {{0.0f, 0, 0}, {1.5f, -1, 0}, {-1.5f, +1, 0}, {3.0f, -1, 0}, {1.5f, -1, 49}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << c.yaw << " degrees off square, step " << c.stepX);
    if (c.stepX) Put(c.stepX, 50, 50, Cube);
    Begin();
    Look(c.yaw);
    ASSERT_NO_FATAL_FAILURE(FlyToTheFace());
    const int reached = ticks_;
    const float reachedX = body().relX;
    // At the face: the eye keeps at it, and its motion along the face grows every tick (after
    // the tick that met it), never taken away by the face; only a block in the way ends it.
    float lastStep = 0;
    int alongTicks = 0, heldFrom = 0;
    while (AtFace() && ticks_ - reached < 20 * TicksPerSecond) {
      const float x = body().relX;
      ASSERT_NO_FATAL_FAILURE(Step());
      if (!AtFace()) break;
      const float moved = (body().relX - x) * c.towardEdge;
      if (c.towardEdge == 0 || heldFrom) {
        ASSERT_EQ(body().relX, x) << "held at the face: " << Where();
        continue;
      }
      if (c.stepX && moved == 0) {
        heldFrom = ticks_;
        continue;
      }
      ASSERT_GT(moved, 0.0f) << "the jets push along the face: " << Where();
      if (++alongTicks > 1) {
        ASSERT_GT(moved, lastStep) << "faster and faster: " << Where();
      }
      lastStep = moved;
    }
    if (c.towardEdge == 0) {
      EXPECT_TRUE(AtFace()) << "square to the face, W keeps the player at it: " << Where();
      EXPECT_EQ(body().relX, reachedX);
    } else if (c.stepX) {
      // Held in the corner of the face and the block's side, which lies at x = stepX + 1.
      EXPECT_TRUE(AtFace()) << Where();
      EXPECT_GT(heldFrom, 0) << Where();
      EXPECT_GT(body().relX, c.stepX + 1.0f) << Where();
      EXPECT_LT(body().relX, c.stepX + 1.0f + AtTheFace) << Where();
      std::printf("view %.1f degrees off square: at the face from tick %d at x %.3f, held by the block from tick %d\n",
                  static_cast<double>(c.yaw), reached, static_cast<double>(reachedX), heldFrom);
    } else {
      // Off its edge, and the jets carry the player on past the wall.
      const float edge = c.towardEdge < 0 ? FaceLeft : FaceRight;
      EXPECT_LT((body().relX - edge) * -c.towardEdge, 1.0f / 8) << "left the face before its edge: " << Where();
      const int leftFace = ticks_;
      for (int i = 0; i < 5 * TicksPerSecond && body().relZ > FaceZ - 2; ++i) ASSERT_NO_FATAL_FAILURE(Step());
      EXPECT_LT(body().relZ, FaceZ - 2) << "the jets did not carry the player past the wall: " << Where();
      std::printf("view %.1f degrees off square: at the face from tick %d at x %.3f, off its edge at tick %d\n",
                  static_cast<double>(c.yaw), reached, static_cast<double>(reachedX), leftFace);
    }
    if (c.stepX) RemoveBlockUnlocked(static_cast<uint16_t>(c.stepX), 50, 50, ship_);
  }
}

// The rock's blocks are rounded lumps, so where four of them meet their corners leave a pit in
// the face. A player sliding along the seam between two rows of them, as the eye starts on the
// grid's lines, drops into a pit on the way and is held there while W pushes on: the first at a
// slight slant; at a steeper one the slide is fast enough to pass over it, and the next holds
// the player, the eye down among the lumps' rounded corners.
TEST_F(JetsIntoAFace, APitWhereRoundedBlocksMeetHoldsASlidingPlayer) {
  Component& lump = Components[ScrapHead];
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < 16; ++k) {
        const float d = std::sqrt((i - 7.5f) * (i - 7.5f) + (j - 7.5f) * (j - 7.5f) + (k - 7.5f) * (k - 7.5f));
        lump.graphic->voxels[i * 256 + j * 16 + k].kind = d < 11.0f ? 255 : 0;  // corners cut away
      }
  for (int y = 45; y <= 55; ++y)
    for (int x = 48; x <= 52; ++x) {
      RemoveBlockUnlocked(static_cast<uint16_t>(x), static_cast<uint16_t>(y), 49, ship_);
      Put(x, y, 49, ScrapHead);
      ASSERT_EQ(At(x, y, 49).component, ScrapHead);
    }
  struct Case {
    float yaw;
    float pitX;  // the seam across whose pit the player is held
  };
  const Case cases[] = {{1.5f, 50.0f}, {15.0f, 49.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << c.yaw << " degrees off square");
    Begin();
    Stand(StartX, 50.0f, StartZ);  // on the seam between the rows y 49 and y 50
    Look(c.yaw);
    ASSERT_NO_FATAL_FAILURE(FlyToTheFace());
    for (int i = 0; i < 5 * TicksPerSecond; ++i) ASSERT_NO_FATAL_FAILURE(Step());
    const float x = body().relX, z = body().relZ;
    EXPECT_LT(std::fabs(x - c.pitX), AtTheFace) << "held at the pit of the seam x = " << c.pitX << ": " << Where();
    for (int i = 0; i < 10 * TicksPerSecond; ++i) ASSERT_NO_FATAL_FAILURE(Step());
    EXPECT_EQ(body().relX, x) << Where();
    EXPECT_EQ(body().relZ, z) << Where();
  }
}

// W let go while sliding along the face: the dampening stops the slide within a few ticks, and
// the player stays at the face.
TEST_F(JetsIntoAFace, LettingGoOfWAtTheFaceComesToRestThere) {
  Look(1.5f);
  ASSERT_NO_FATAL_FAILURE(FlyToTheFace());
  for (int i = 0; i < TicksPerSecond; ++i) ASSERT_NO_FATAL_FAILURE(Step());
  ASSERT_TRUE(AtFace()) << Where();
  ASSERT_NE(body().vx, 0) << "the player was sliding";
  Release(Options.MoveForward);
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(Step());
  EXPECT_EQ(body().speed, 0) << Where();
  const float x = body().relX, z = body().relZ;
  for (int i = 0; i < 3 * TicksPerSecond; ++i) ASSERT_NO_FATAL_FAILURE(Step());
  EXPECT_TRUE(AtFace()) << Where();
  EXPECT_EQ(body().relX, x);
  EXPECT_EQ(body().relZ, z);
}

// Grab with Space at the face, hold W, let Space go and hold W on for ten seconds: the push-off
// presses the player against the face, off square as well, and the player stays where they were.
TEST_F(JetsIntoAFace, APushOffWithWKeepsThePlayerAtTheFace) {
  for (float yaw : {0.0f, 1.5f, 10.0f}) {
    SCOPED_TRACE(testing::Message() << "view " << yaw << " degrees off square");
    Begin();
    Look(yaw);
    ASSERT_NO_FATAL_FAILURE(FlyToTheFace());
    Release(Options.MoveForward);
    for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(Step());
    Press(Options.Stop);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Step());
    ASSERT_TRUE(body().status.load() & BodyHoldingHull) << "the grab: " << Where();
    Press(Options.MoveForward);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Step());
    Release(Options.Stop);
    ASSERT_TRUE(LocalPlayer.controlFlags.load() & ControlPushOff);
    const float x = body().relX, z = body().relZ;
    for (int i = 0; i < 10 * TicksPerSecond; ++i) ASSERT_NO_FATAL_FAILURE(Step());
    EXPECT_TRUE(AtFace()) << Where();
    EXPECT_LT(std::fabs(body().relX - x), 1.0f / 64) << Where();
    EXPECT_LE(body().relZ, z) << "pressed against the face, not away from it: " << Where();
  }
}

}  // namespace
