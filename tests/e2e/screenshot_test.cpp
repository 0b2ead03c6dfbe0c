// The real program in a fresh directory: it generates its asteroid and, a few seconds later, its
// window shows the rock, lit by its glowing core, straight ahead in the middle of the star field. The picture
// is kept as a PNG in the build tree's tests/ folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

struct RegionStats {
  int pixels = 0;
  int marked = 0;  // anything brighter than the empty sky: a star, or a lit voxel
  int warm = 0;    // marked and clearly redder than blue: lit rock, never a star
};

bool IsMarked(const unsigned char* p) { return p[0] + p[1] + p[2] > 30; }
// The rock's colour is brown and the core's light is orange, so a lit rock voxel is warm. An
// unlit voxel gets almost none of its material colour (about 1/255 of it): black, like the sky.
bool IsWarm(const unsigned char* p) { return IsMarked(p) && p[0] > p[2] + 10; }

RegionStats Measure(const ProgramRun& run, int x0, int y0, int x1, int y1) {
  RegionStats stats;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = &run.screenshot[(static_cast<size_t>(y) * run.screenshotWidth + x) * 3];
      ++stats.pixels;
      stats.marked += IsMarked(p);
      stats.warm += IsWarm(p);
    }
  }
  return stats;
}

std::string ScreenshotPath() {
  std::filesystem::path tests = std::filesystem::path(TESSELCRAFT_PROGRAM).parent_path() / "tests";
  return (tests / "screenshot_asteroid.png").string();
}

// The sky is black with scattered stars. The rock lies in the middle third, and the glowing core
// lights every face the camera sees (the camera is six blocks from the centre, well inside the
// light's reach): every pixel of rock there is warm. Were the lighting lost, the same rock would
// be black with a star or two showing through its gaps, which this tells apart. The rock lies
// straight ahead, so it shows on both sides of the crosshair's column.
struct Picture {
  double sky;        // share of marked pixels in the four corners
  double skyWarm;    // share of warm pixels there
  double litRock;    // share of warm pixels in the middle third
  double leftRock;   // the same in its half left of the crosshair's column
  double rightRock;  // and right of it
};

Picture Inspect(const ProgramRun& run) {
  const int w = run.screenshotWidth, h = run.screenshotHeight;
  // The HUD covers the top-right (tutorial) and bottom-left (block display) corners; the
  // other two show the sky. The crosshair at the very centre is left out of the middle.
  RegionStats corners;
  const int cornerPairs[2][2] = {{0, 0}, {w * 7 / 8, h * 7 / 8}};
  for (const auto& corner : cornerPairs) {
    RegionStats one = Measure(run, corner[0], corner[1], corner[0] + w / 8, corner[1] + h / 8);
    corners.pixels += one.pixels;
    corners.marked += one.marked;
    corners.warm += one.warm;
  }
  RegionStats halves[2];
  const int columns[3] = {w / 3, w / 2, w * 2 / 3};
  for (int side = 0; side < 2; ++side) {
    const RegionStats upper = Measure(run, columns[side], h / 3, columns[side + 1], h / 2 - 24);
    const RegionStats lower = Measure(run, columns[side], h / 2 + 24, columns[side + 1], h * 2 / 3);
    halves[side].pixels = upper.pixels + lower.pixels;
    halves[side].warm = upper.warm + lower.warm;
  }
  auto share = [](const RegionStats& r) { return static_cast<double>(r.warm) / r.pixels; };
  return Picture{static_cast<double>(corners.marked) / corners.pixels,
                 static_cast<double>(corners.warm) / corners.pixels,
                 static_cast<double>(halves[0].warm + halves[1].warm) / (halves[0].pixels + halves[1].pixels),
                 share(halves[0]), share(halves[1])};
}

bool ShowsStarField(const Picture& picture) {
  return picture.sky > 0.002 && picture.sky < 0.3 && picture.skyWarm < 0.05;
}

// The asteroid's shape is random, so its gaps let a varying share of sky through the middle;
// what every asteroid has there is its core, about five blocks ahead, whose face alone covers
// an eighth of the middle third (seen with the core alone: 0.125). Lit, the rock around it only
// adds to that; unlit, the share of warm pixels there is near 0 (seen: 0.0001). The bar lies
// well between, so that no shape of the rock around the core decides the verdict.
constexpr double LitRockShare = 0.05;
// Straight ahead, the core's face reaches across the crosshair's column: seen with the core
// alone, 0.15 of the left half and 0.10 of the right are lit. Rock a few blocks to the side
// fills one half and leaves the other as bare as the sky (seen with the rock three blocks
// to the right: 0.001 on the left, with 0.39 to 0.42 over the middle third).
constexpr double AheadShare = 0.04;

bool ShowsLitRockAhead(const Picture& picture) {
  return picture.leftRock > AheadShare && picture.rightRock > AheadShare;
}

bool ShowsLitRockInStars(const Picture& picture) {
  return ShowsStarField(picture) && picture.litRock > LitRockShare && ShowsLitRockAhead(picture);
}

TEST(Screenshot, TheGeneratedAsteroidAppearsInTheMiddleOfTheStarField) {
  GameDirectory game;
  ProgramOptions options;
  options.screenshotSeconds = 3.0;
  options.runSeconds = 3.0;
  options.timeoutSeconds = 90.0;
  options.screenshotAccepted = [](const ProgramRun& shot) {
    return ShowsLitRockInStars(Inspect(shot));
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  const std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_NE(log.find("info: Generating asteroid for player \n"), std::string::npos) << log;

  ASSERT_FALSE(run.screenshot.empty());
  EXPECT_TRUE(WritePng(run, ScreenshotPath())) << ScreenshotPath();
  Picture picture = Inspect(run);
  EXPECT_GT(picture.sky, 0.002) << "no star field in the corners";
  EXPECT_LT(picture.sky, 0.3) << "the corners are not sky";
  EXPECT_LT(picture.skyWarm, 0.05) << "the corners are not sky";
  EXPECT_GT(picture.litRock, LitRockShare) << "the rock in the middle is not lit (sky " << picture.sky << ")";
  EXPECT_TRUE(ShowsLitRockAhead(picture)) << "the lit rock is not straight ahead: " << picture.leftRock
                                          << " of the middle's left half, " << picture.rightRock << " of its right";
}

}  // namespace
