/*
 * Checks the rules behind graphics set-up by calling them directly: how a GL version string is
 * read and judged, how a window size turns into GUI scales and projection matrices, and what the
 * preview light and debris array hold at the start. Results are largely read back from globals
 * such as Options, WindowSize and QuitFlag, or from errors.txt, so a test puts the state it
 * depends on in order before the call. The table-driven tests name the failing row through
 * SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "core/options.h"
#include "core/run_flags.h"
#include "render/graphics.h"
#include "render/scene.h"
#include "ship/block.h"
#include "ship/debris.h"
#include "support/test_support.h"

namespace {

TEST(GLVersion, Parsing) {
  struct Case {
    const char* text;
    int major, minor;
  };
  // Text after the numbers is ignored, a missing minor counts as 0, and text with no leading
  // number gives 0.0.
  const Case cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5},
      {"3.1.0", 3, 1},
      {"3.0 Mesa", 3, 0},
      {"4.6.0 NVIDIA 535.1", 4, 6},
      {"0.0.0", 0, 0},
      {"3", 3, 0},
      {"", 0, 0},
      {"garbage", 0, 0},
      {"99999999999999999999.7", 65535, 7},  // saturates instead of overflowing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting at -1 shows that the parser writes both results even for empty or unreadable text,
    // where 0 is expected.
    int major = -1, minor = -1;
    ParseGLVersion(c.text, &major, &minor);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
  }
}

TEST(GLVersion, CheckAcceptsThreePointOneAndLater) {
  FreshDirectory dir;
  const std::string tooOld =
      "*ERR: Tesselcraft requires at least opengl 3.1 to run. If this is NOT an integrated card, "
      "you may be able to update your opengl version by updating your drivers from ATI/AMD or "
      "Nvidia. \n";
  struct Case {
    const char* version;
    int result;
    bool complains;
  };
  const Case cases[] = {{"3.0 Mesa", 0, true}, {"2.1", 0, true}, {"3.1.0", 1, false},
                        {"4.6.0", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The log has to start afresh for each row: a complaint left over from 2.1 would fail the
    // 3.1.0 row, which expects none.
    InitErrorLog();
    EXPECT_EQ(CheckGLVersionStrings(c.version, "Card"), c.result);
    const std::string log = ReadFile("errors.txt");
    EXPECT_EQ(log.find(tooOld) != std::string::npos, c.complains);
    EXPECT_NE(log.find(std::string("info: OpenGL Version: ") + c.version + " \n"), std::string::npos);
  }
  InitErrorLog();
  // A missing version string is let through with 1, although it is logged as 0.0.0 and as an
  // error; the text "3.0 Mesa" is refused.
  EXPECT_EQ(CheckGLVersionStrings(nullptr, nullptr), 1);
  const std::string log = ReadFile("errors.txt");
  EXPECT_NE(log.find("info: OpenGL Version: 0.0.0 \n"), std::string::npos);
  EXPECT_NE(log.find("info: Graphics Card : Unknown Renderer - This may be a bad sign. \n"),
            std::string::npos);
  EXPECT_NE(log.find("*ERR: I have no idea what version of Opengl we're on."), std::string::npos);
}

TEST(WindowSizeRule, SmallWindowsAreDrawnAtTheMinimum) {
  SetDefaultOptions();
  struct Case {
    int width, height;
    int appliedWidth, appliedHeight;
    float scaleX, scaleY, scale;
  };
  // Each side is clamped by itself, so -5 x 700 becomes 640 x 700. GuiScale is the smaller of the
  // two ratios to 1920 x 1080: 1280 x 1024 gives 0.6667 and 0.9481, hence 0.6667.
  const Case cases[] = {
      {300, 200, 640, 480, 640 / 1920.0f, 480 / 1080.0f, 640 / 1920.0f},
      {1920, 1080, 1920, 1080, 1.0f, 1.0f, 1.0f},
      {1280, 1024, 1280, 1024, 0.6667f, 0.9481f, 0.6667f},
      {0, 0, 640, 480, 640 / 1920.0f, 480 / 1080.0f, 640 / 1920.0f},
      {-5, 700, 640, 700, 640 / 1920.0f, 700 / 1080.0f, 640 / 1920.0f},
      {100000, 2000, MaxWindowSide, 2000, MaxWindowSide / 1920.0f, 2000 / 1080.0f, 2000 / 1080.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ApplyWindowSize(c.width, c.height);
    EXPECT_EQ(Options.ScreenWidth, c.appliedWidth);
    EXPECT_EQ(Options.ScreenHeight, c.appliedHeight);
    EXPECT_EQ(WindowSize[0], c.appliedWidth);
    EXPECT_EQ(WindowSize[1], c.appliedHeight);
    EXPECT_NEAR(Options.GuiScaleX, c.scaleX, 1e-4f);
    EXPECT_NEAR(Options.GuiScaleY, c.scaleY, 1e-4f);
    EXPECT_NEAR(GuiScale, c.scale, 1e-4f);
    // The 2D projection follows the applied size.
    EXPECT_FLOAT_EQ(ScreenMatrix[0], 2.0f / c.appliedWidth);
    EXPECT_FLOAT_EQ(ScreenMatrix[5], 2.0f / c.appliedHeight);
  }
}

TEST(WindowSizeRule, ProjectionStaysFiniteForAnyFov) {
  SetDefaultOptions();
  // The plain cotangent of half the angle breaks down at 0, where it divides by zero, and turns
  // negative past 180; 255 is the most a uint8_t holds.
  for (int fov : {0, 1, 75, 179, 180, 255}) {
    SCOPED_TRACE(fov);
    Options.FOV = static_cast<uint8_t>(fov);
    ApplyWindowSize(1024, 768);
    for (float v : ProjectionMatrix) EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(ProjectionMatrix[5], 0.0f);
  }
  Options.FOV = 75;
  ApplyWindowSize(1024, 768);
  // 1 / tan(37.5 degrees) is 1.3032; the horizontal entry is that times 768 / 1024, which is
  // 0.9774.
  EXPECT_NEAR(ProjectionMatrix[5], 1.3032f, 1e-4f);
  EXPECT_NEAR(ProjectionMatrix[0], 0.9774f, 1e-4f);
}

TEST(WindowCallbacks, CloseRequestSetsTheQuitFlagAndKeepsTheWindow) {
  QuitFlag = 0;
  EXPECT_EQ(OnWindowClose(), 0);
  EXPECT_EQ(QuitFlag, 1);
  // The flag is global, so it is cleared again lest a later test in this process start with a quit
  // pending.
  QuitFlag = 0;
}

TEST(PreviewLight, OneWhiteLightAtItsOwnCell) {
  GraphicBlock graphic{};
  ASSERT_EQ(GivePreviewLight(&graphic), 1);
  ASSERT_NE(graphic.lights, nullptr);
  EXPECT_EQ(graphic.lightCount, 1);
  const LightEntry& light = graphic.lights[0];
  EXPECT_EQ(light.dx, 0);
  EXPECT_EQ(light.dy, 0);
  EXPECT_EQ(light.dz, 0);
  EXPECT_EQ(light.r, 255);
  EXPECT_EQ(light.g, 255);
  EXPECT_EQ(light.b, 255);
  EXPECT_EQ(light.occluders, 0);
  // The light list is on the C heap and the caller owns it, so it goes back with free.
  free(graphic.lights);
}

}  // namespace

namespace {

TEST(ShipRenderRecords, EmptyDebrisArrayAndALitPreview) {
  ASSERT_EQ(InitShipRenderRecords(), 1);
  EXPECT_EQ(DebrisParticles.count, 0u);
  EXPECT_EQ(DebrisParticles.capacity, 4096u);
  EXPECT_NE(DebrisParticles.particles, nullptr);
  // Releasing the particles leaves the preview block alone: its light is read next and is still
  // there when set-up runs again.
  FreeDebrisParticles();
  ASSERT_NE(PreviewGraphicBlock.lights, nullptr);
  EXPECT_EQ(PreviewGraphicBlock.lightCount, 1);
  EXPECT_EQ(PreviewGraphicBlock.lights[0].r, 255);
  // Setting up twice keeps one light, not a leaked second list.
  ASSERT_EQ(InitShipRenderRecords(), 1);
  EXPECT_EQ(PreviewGraphicBlock.lightCount, 1);
  FreeDebrisParticles();
}

}  // namespace
