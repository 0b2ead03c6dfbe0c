// Velocity matching, impact damage with an injected generator, and the collision step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "control/player_body.h"
#include "input_fixture.h"
#include "render/drawn_near_view.h"
#include "render/matrices.h"
#include "render/near_plane.h"
#include "ship/subvoxel.h"

namespace {

using Body = InputTest;

TEST_F(Body, MatchVelocity) {
  struct Case {
    const char* name;
    int32_t vx, vy, vz;
    float step;
    int32_t tx, ty, tz;
    bool reached;
    int32_t wx, wy, wz, speed;
  };
  const Case cases[] = {
      {"within the step snaps", 60, -60, 0, 120, 0, 0, 0, true, 0, 0, 0, -1},
      {"one axis", 1000, 0, 0, 120, 0, 0, 0, false, 880, 0, 0, 880},
      {"small axes snap", 1000, 50, 0, 120, 0, 0, 0, false, 885, 0, 0, 885},
      {"toward a moving ship", 500, 0, 0, 120, 100, 0, 0, false, 380, 0, 0, 380},
      {"no step changes nothing", 1000, 0, 0, 0, 0, 0, 0, false, 1000, 0, 0, -1},
      {"a negative step changes nothing", 1000, 0, 0, -120, 0, 0, 0, false, 1000, 0, 0, -1},
      {"a negative step at the target", 7, 0, 0, -120, 7, 0, 0, true, 7, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body().vx = c.vx;
    body().vy = c.vy;
    body().vz = c.vz;
    body().speed = -1;
    EXPECT_EQ(MatchVelocity(&LocalPlayer, c.step, c.tx, c.ty, c.tz), c.reached);
    EXPECT_EQ(body().vx, c.wx);
    EXPECT_EQ(body().vy, c.wy);
    EXPECT_EQ(body().vz, c.wz);
    EXPECT_EQ(body().speed, c.speed);
  }
}

uint32_t drawValues[2];
int drawIndex = 0;
uint32_t FixedDraw(dsfmt_t*) { return drawValues[drawIndex++ % 2]; }

class Impacts : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    saved_ = ImpactDraw;
    ImpactDraw = FixedDraw;
    drawIndex = 0;
  }
  void TearDown() override {
    ImpactDraw = saved_;
    InputTest::TearDown();
  }
  std::string Impact(float dv) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    drawIndex = 0;
    ApplyImpactDamage(&LocalPlayer, dv);
    return testing::internal::GetCapturedStdout();
  }
  uint32_t (*saved_)(dsfmt_t*) = nullptr;
};

TEST_F(Impacts, TheDamageTable) {
  struct Case {
    float dv;
    uint32_t draw;
    const char* damage;  // nullptr: nothing printed
  };
  const Case cases[] = {
      {20000, 0, "for 24 damage"}, {20000, 1, "for 12 damage"}, {-20000, 2, "for 8 damage"},
      {20000, 3, "for 6 damage"},  {13000, 0, nullptr},         {1.0e9f, 0, "for 200 damage"},
      {3.0e8f, 0, "for 200 damage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dv);
    drawValues[0] = c.draw;
    drawValues[1] = 1000;  // no puncture: 1000 % (201 - shown) is above 29 for these
    body().status = BodySuitOn;
    std::string printed = Impact(c.dv);
    if (!c.damage) {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_NE(printed.find("Ouch! "), std::string::npos);
      EXPECT_NE(printed.find(c.damage), std::string::npos) << printed;
    }
    EXPECT_EQ(body().health, 200) << "health never drops";
  }
}

TEST_F(Impacts, APunctureNeedsTheSuitAndALowDraw) {
  drawValues[0] = 0;   // damage 24
  drawValues[1] = 29;  // 29 % 177 = 29: punctured
  body().status = BodySuitOn;
  EXPECT_NE(Impact(20000).find("Oh no! Suit Puncture! \n"), std::string::npos);
  EXPECT_TRUE(body().status.load() & BodyPunctured);
  body().status = 0;
  EXPECT_EQ(Impact(20000).find("Puncture"), std::string::npos);
  EXPECT_FALSE(body().status.load() & BodyPunctured);
  body().status = BodySuitOn;
  drawValues[1] = 30;
  EXPECT_EQ(Impact(20000).find("Puncture"), std::string::npos);
}

using Collision = InputTest;

TEST_F(Collision, TheStuckSequence) {
  Put(50, 50, 50, Cube);
  Stand(50.5f, 50.5f, 50.5f);
  StuckFlag = 0;
  body().vx = 0;
  body().vy = 250;
  body().vz = -40;
  CollidePlayer(&LocalPlayer, ship_, 0, 0, 0);
  EXPECT_EQ(StuckFlag, 1);
  EXPECT_EQ(body().vx, -100);
  EXPECT_EQ(body().vy, -250);
  EXPECT_EQ(body().vz, 100);
  CollidePlayer(&LocalPlayer, ship_, 0, 0, 0);
  EXPECT_EQ(body().vx, -110);
  EXPECT_EQ(body().vy, -275);
  EXPECT_EQ(body().vz, 110);
  body().vx = INT32_MAX - 5;
  CollidePlayer(&LocalPlayer, ship_, 0, 0, 0);
  EXPECT_EQ(body().vx, INT32_MAX) << "the push saturates";
  Stand(60.5f, 50.5f, 50.5f);
  CollidePlayer(&LocalPlayer, ship_, 0, 0, 0);
  EXPECT_EQ(StuckFlag, 0);
}

TEST_F(Collision, ABounceReversesTheDifferenceByItsSize) {
  struct Case {
    int32_t v;
    int32_t after;
  };
  // The ship moves at 1000 along z; the body's difference is v - 1000.
  const Case cases[] = {{1100, 950}, {1101, 990}, {4001, 850}, {900, 1050}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    ShipListRecord list = ShipList;
    Ship ship;
    InitEmptyShip(ship, 0);
    ship.velZ = 1000;
    Block cube = MakeBlock(Cube, FacePlusZ);
    const bool towardMinusZ = c.v > 1000;
    // The body starts 0.5 block from the wall it moves toward.
    PlaceToolBlock(cube, 50, 50, towardMinusZ ? 49 : 51, &ship);
    body().relX = 50.5f;
    body().relY = 50.5f;
    body().relZ = towardMinusZ ? 50.1f : 50.9f;
    body().vx = body().vy = 0;
    body().vz = c.v;
    ship.velX = ship.velY = 0;
    // A step long enough to reach the wall, found by the ray (the probes reach 1/16 only).
    CollidePlayer(&LocalPlayer, ship, 0, 0, towardMinusZ ? 0.3f : -0.3f);
    EXPECT_EQ(body().vz, c.after);
    EXPECT_FALSE(IsPointSolidSilent(body().relX, body().relY, body().relZ, ship));
    DestroyShip(ship);
    ShipList = list;
  }
}

TEST_F(Collision, MovingIntoAWallNeverEndsInsideIt) {
  for (int z = 30; z <= 70; ++z)
    for (int x = 30; x <= 70; ++x) Put(x, 50, z, Cube);  // a floor at y = 50, one block thick
  for (int32_t speed : {300, 2000, 9000, 30000}) {
    SCOPED_TRACE(speed);
    Stand(50.3f, 53.7f, 50.2f);
    body().status = 0;
    StuckFlag = 0;
    for (int tick = 0; tick < 100; ++tick) {
      body().vx = speed / 50;
      body().vy = speed;  // down: positions lose the velocity
      body().vz = -speed / 40;
      CollideLocalPlayer(ship_);
      ASSERT_FALSE(IsPointSolidSilent(body().relX, body().relY, body().relZ, ship_))
          << "tick " << tick << " at " << body().relX << " " << body().relY << " " << body().relZ;
    }
    EXPECT_GE(body().relY, 51.0f);
  }
}

// A push-off toward a wall, held tick after tick, from where a flight into it left the body
// and from 1/32 and 1/16 of a block off its face, in the open and along the face of a column
// beside it (where the game's start puts the player: on the grid's lines): every tick ends
// outside solid material, and the frame drawn from there has a near plane that reaches none,
// whichever way the eye looks.
TEST_F(Collision, APushOffTowardAWallNeverEndsInItNorShowsItsInside) {
  for (int y = 40; y <= 60; ++y)
    for (int x = 40; x <= 60; ++x) Put(x, y, 49, Cube);  // a wall filling z 49..50
  for (int y = 40; y <= 60; ++y) Put(54, y, 50, Cube);  // a column on it, its +x face at x = 55
  struct Push {
    int32_t vx, vy, vz;  // positions lose the velocity: positive vz moves toward the wall
  };
  const Push pushes[] = {{0, 0, 333}, {0, 0, 667}, {0, 0, 1333}, {0, 0, 3000}, {0, 0, 12000},
                         {200, -150, 900}, {-2500, 0, 400}, {0, 3000, 3000}};
  struct View {
    float yaw, pitch;
  };
  const View views[] = {{0, 0}, {30, -20}, {-45, 35}, {0, 80}};
  const float aspect = 1280.0f / 1024.0f, fov = 75.0f;
  auto aim = [&](const View& v) {
    body().sinYaw = std::sin(v.yaw * 0.017453292f);
    body().cosYaw = std::cos(v.yaw * 0.017453292f);
    body().sinPitch = std::sin(v.pitch * 0.017453292f);
    body().cosPitch = std::cos(v.pitch * 0.017453292f);
  };
  // Where a flight into the wall comes to rest: the start called touching.
  Stand(50.4f, 50.5f, 53.0f);
  body().status = 0;
  StuckFlag = 0;
  for (int tick = 0; tick < 200; ++tick) {
    body().vx = body().vy = 0;
    body().vz = 900;
    CollideLocalPlayer(ship_);
  }
  const float touching = body().relZ - 50.0f;
  ASSERT_LT(touching, 0.1f) << "the flight never reached the wall";
  // Beyond the usual plane's reach the view keeps it: the hull looks as it always did.
  Stand(50.4f, 50.5f, 50.25f);
  for (const View& view : views) {
    aim(view);
    EXPECT_EQ(FitViewNearPlane(body(), ship_, fov, aspect), ViewNearPlane) << view.yaw << " " << view.pitch;
  }
  struct Start {
    float x, gap;
  };
  std::vector<Start> starts;
  for (float x : {50.4f, 55.0f})
    for (float gap : {touching, 1.0f / 32, 1.0f / 16}) starts.push_back(Start{x, gap});
  for (const Start& start : starts) {
    const float x = start.x, gap = start.gap;
    for (const Push& push : pushes) {
      SCOPED_TRACE(testing::Message() << "x " << x << ", gap " << gap << ", push " << push.vx << " " << push.vy << " "
                                      << push.vz);
      Stand(x, 50.5f, 50.0f + gap);
      body().status = 0;
      StuckFlag = 0;
      for (int tick = 0; tick < 30; ++tick) {
        body().vx = push.vx;
        body().vy = push.vy;
        body().vz = push.vz;
        CollideLocalPlayer(ship_);
        ASSERT_FALSE(IsPointSolidSilent(body().relX, body().relY, body().relZ, ship_))
            << "tick " << tick << " at " << body().relX << " " << body().relY << " " << body().relZ;
        for (const View& view : views) {
          aim(view);
          const float nearPlane = FitViewNearPlane(body(), ship_, fov, aspect);
          ASSERT_FALSE(NearPlaneReachesSolid(body(), ship_, nearPlane, fov, aspect))
              << "tick " << tick << ", view " << view.yaw << " " << view.pitch << ", eye "
              << body().relZ - 50.0f << " off the wall, near plane " << nearPlane;
        }
      }
    }
  }
}

// A wall beside the view, or above it, at a distance from the eye below the usual plane's
// reach: the near rectangle's corners, worked out here from the field of view (75 degrees,
// vertical) and the aspect (1280 x 1024), must stay on the eye's side of the wall and 1/1024
// block clear of it, or the screen's strips along that side show the wall's inside (a corner
// that grazes the face lands on it once a float far out in the grid rounds it); and the plane
// keeps the largest halving that clears it. At the usual plane the corners lie 0.0959 block
// beside the view's centre and 0.0767 block above it.
TEST_F(Collision, ANearPlaneBesideAWallKeepsTheScreensEdgesOutsideIt) {
  for (int a = 40; a <= 60; ++a)
    for (int b = 40; b <= 60; ++b) {
      Put(51, a, b, Cube);  // a wall filling x 51..52: beside the view looking down -z
      Put(a, 51, b, Cube);  // a ceiling filling y 51..52: above it
      Put(a, b, 39, Cube);  // a wall filling z 39..40: beside the view looking down -x
    }
  const float fov = 75.0f, aspect = 1280.0f / 1024.0f;
  const double halfHeightPerDistance = 0.76732698797896;  // tan(37.5 degrees)
  const double halfWidthPerDistance = halfHeightPerDistance * 1.25;
  const double clearance = 1.0 / 1024;
  enum Where { Side, Above, SideTurned };
  struct Case {
    Where where;
    double distance;  // from the eye to the wall
  };
  const Case cases[] = {{Side, 0.078},  {Side, 0.085},  {Side, 0.092},  {Side, 0.06},  {Side, 0.03},
                        {Side, 0.1},    {Side, 0.12},   {Above, 0.07},  {Above, 0.078}, {Above, 0.085},
                        {Above, 0.092}, {Above, 0.03},  {SideTurned, 0.078}, {SideTurned, 0.092},
                        {SideTurned, 0.1},
                        // The usual plane's corners would graze the wall, 0.0005 block off it.
                        {Side, 0.0964}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wall " << (c.where == Above ? "above" : "beside") << " at " << c.distance
                                    << (c.where == SideTurned ? ", view turned" : ""));
    const float yaw = c.where == SideTurned ? 90.0f : 0.0f;  // 90: the view looks down -x
    body().sinYaw = std::sin(yaw * 0.017453292f);
    body().cosYaw = std::cos(yaw * 0.017453292f);
    body().sinPitch = 0;
    body().cosPitch = 1;
    const float d = static_cast<float>(c.distance);
    if (c.where == Side) Stand(51.0f - d, 50.5f, 50.5f);
    if (c.where == Above) Stand(50.5f, 51.0f - d, 50.5f);
    if (c.where == SideTurned) Stand(50.5f, 50.5f, 40.0f + d);
    const double across = c.where == Above ? halfHeightPerDistance : halfWidthPerDistance;
    double expected = ViewNearPlane;
    while (expected * across + clearance >= c.distance) expected /= 2;
    const float nearPlane = FitViewNearPlane(body(), ship_, fov, aspect);
    EXPECT_LT(nearPlane * across + clearance, c.distance)
        << "the corners at plane " << nearPlane << " reach " << nearPlane * across << " toward the wall";
    EXPECT_FLOAT_EQ(nearPlane, static_cast<float>(expected));
  }
}

// The play tests' judge of a drawn frame, given the projection a frame would be drawn with:
// beside a wall 0.085 block away, the usual plane at the screen's aspect shows the wall's
// inside in the side strips, while a square screen, or the plane halved, does not; turned
// toward the wall (yaw -90) only a plane beyond it does, turned away from it none.
TEST_F(Collision, TheDrawnFramesJudgeSeesTheSideStripsOfTheScreen) {
  for (int a = 40; a <= 60; ++a)
    for (int b = 40; b <= 60; ++b) Put(51, a, b, Cube);  // a wall filling x 51..52
  struct Case {
    float yaw, aspect, nearPlane;
    bool cuts;
  };
  const Case cases[] = {{0, 1.25f, 0.1f, true},      {0, 1.0f, 0.1f, false},     {0, 1.25f, 0.05f, false},
                        {180, 1.25f, 0.1f, true},    {90, 1.25f, 0.1f, false},   {-90, 1.25f, 0.1f, true},
                        {-90, 1.25f, 0.08f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << ", aspect " << c.aspect << ", plane " << c.nearPlane);
    float rotation[16], projection[16], viewProjection[16];
    BuildViewRotation(rotation, 0.0f, c.yaw);
    MakePerspective(projection, 75.0f, c.aspect, c.nearPlane, ViewFarPlane);
    MultiplyMatrices(projection, rotation, viewProjection);
    EXPECT_EQ(DrawnViewCutsIntoSolid(viewProjection, 50.915f, 50.5f, 50.5f, ship_), c.cuts);
  }
}

// Beside and above the end of a built column, with the eye at least the collision's clearance
// off every face, a frame looking any way has a near plane that leaves the whole of the view in
// front of the eye clear of the column: judged from the projection the frame would be drawn
// with. A near rectangle tested only at sample points let the column's edge through between
// them, and the frame showed the column's face cut by a triangle of its inside.
TEST_F(Collision, AColumnsEdgeNeverCutsIntoTheView) {
  for (int y = 40; y <= 60; ++y)
    for (int x = 40; x <= 60; ++x) Put(x, y, 49, Cube);  // a wall filling z 49..50
  for (int y = 40; y <= 60; ++y)
    for (int z = 50; z <= 51; ++z) Put(54, y, z, Cube);  // a column on it, its end at z = 52
  const float fov = 75.0f, aspect = 1280.0f / 1024.0f, clearance = 1.0f / 64;
  int frames = 0;
  for (float x = 54.85f; x <= 55.15f; x += 0.05f)
    for (float z = 51.85f; z <= 52.15f; z += 0.05f) {
      bool near = false;  // the collision keeps the eye this far off the hull
      for (int i = -1; i <= 1; ++i)
        for (int k = -1; k <= 1; ++k) near = near || IsPointSolidSilent(x + i * clearance, 50.4f, z + k * clearance, ship_);
      if (near) continue;
      for (float yaw = -180; yaw < 180; yaw += 20)
        for (float pitch = -75; pitch <= 75; pitch += 15) {
          body().yaw = yaw;
          body().pitch = pitch;
          body().sinYaw = std::sin(yaw * 0.017453292f);
          body().cosYaw = std::cos(yaw * 0.017453292f);
          body().sinPitch = std::sin(pitch * 0.017453292f);
          body().cosPitch = std::cos(pitch * 0.017453292f);
          Stand(x, 50.4f, z);
          const float nearPlane = FitViewNearPlane(body(), ship_, fov, aspect);
          float rotation[16], projection[16], viewProjection[16];
          BuildViewRotation(rotation, pitch, yaw);
          MakePerspective(projection, fov, aspect, nearPlane, ViewFarPlane);
          MultiplyMatrices(projection, rotation, viewProjection);
          ++frames;
          ASSERT_FALSE(DrawnViewCutsIntoSolid(viewProjection, x, 50.4f, z, ship_))
              << "eye " << x << " " << z << ", yaw " << yaw << ", pitch " << pitch << ", near plane " << nearPlane;
        }
    }
  EXPECT_GT(frames, 5000);
}

TEST_F(Collision, CollisionOffPassesThrough) {
  Options.PlayerCollision = 0;
  Put(50, 50, 50, Cube);
  Stand(50.5f, 52.5f, 50.5f);
  body().vy = 10000;
  for (int tick = 0; tick < 4; ++tick) CollideLocalPlayer(ship_);
  EXPECT_FLOAT_EQ(body().relY, 48.5f);
}

TEST_F(Collision, HoldingTheHullTakesTheShipsVelocity) {
  body().status = BodyHoldingHull;
  ship_.velX = 40;
  body().vx = 900;
  Stand(10.5f, 10.5f, 10.5f);
  CollidePlayer(&LocalPlayer, ship_, 0.09f, 0, 0);
  EXPECT_EQ(body().vx, 40);
  EXPECT_FLOAT_EQ(body().relX, 10.41f);
}

TEST_F(Collision, TheWorldPositionStaysExactFarFromTheOrigin) {
  ship_.posX = 4000000000000000LL;
  ship_.posY = -4000000000000000LL;
  ship_.posZ = 123456789012345LL;
  Stand(10.5f, 20.25f, 0.0625f);
  CollidePlayer(&LocalPlayer, ship_, 0, 0, 0);
  EXPECT_EQ(body().x, 4000000000105000LL);
  EXPECT_EQ(body().y, -3999999999797500LL);
  EXPECT_EQ(body().z, 123456789012970LL);
}

}  // namespace
