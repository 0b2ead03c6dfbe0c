// The GUI's drawing under Xvfb: the HUD's message lines, chat line and tool display, the text
// measure of the three alignments, and the glyph cache drawing the same pixels as uncached text.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "gui/gui_draw.h"
#include "gui/hud.h"
#include "gui/text.h"
#include "gui/tutorial.h"
#include "net/message_log.h"
#include "platform/window.h"
#include "render/graphics.h"
#include "render/shaders.h"
#include "ship/player_record.h"
#include "support/test_support.h"

namespace {

class GuiGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultOptions();
    Options.ScreenWidth = 960;
    Options.ScreenHeight = 540;
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    for (const char* part : {"config/shaders", "config/graphics/gui", "config/graphics/hud", "config/graphics/misc",
                             "config/fonts", "config/language"})
      dir_.CopyFromSource(part);
    ASSERT_EQ(InitGraphics(), 1) << ReadFile("errors.txt");
    InitGui();
    Options.HudVisible = 1;
    Options.Tutorial = 0;
    ClearMessageLog();
    player_ = Player{};
  }
  void TearDown() override {
    ClearMessageLog();
    ClearGlyphCache();
    PlatformCloseWindow();
    PlatformTerminate();
  }
  void Begin2D() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);  // as the frame draw sets it for the 2D pass
    glBindVertexArray(Vao2D);
    glUseProgram(Program2D);
  }
  std::vector<uint8_t> Read(int x, int y, int w, int h) {
    glFinish();
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  static int GreenPixels(const std::vector<uint8_t>& pixels) {
    int count = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) count += pixels[i + 1] > 100 && pixels[i] < 60 && pixels[i + 2] < 60;
    return count;
  }
  // Pixels where anything was drawn over the black clear colour.
  static int DrawnPixels(const std::vector<uint8_t>& pixels) {
    int count = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) count += pixels[i] > 40 || pixels[i + 1] > 40 || pixels[i + 2] > 40;
    return count;
  }
  FreshDirectory dir_;
  Player player_;
};

TEST_F(GuiGlTest, EveryPictureAndBothFontsLoad) {
  const std::string log = ReadFile("errors.txt");
  EXPECT_EQ(log.find("Could not load button"), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to open font"), std::string::npos) << log;
  for (int slot = 1; slot <= GuiLastLoadedSlot; ++slot) EXPECT_NE(GuiTextures[slot].texture, 0u) << slot;
  EXPECT_EQ(GuiTextures[68].width, 620);
  EXPECT_EQ(GuiTextures[3].flags, 1);
}

TEST_F(GuiGlTest, AFrameWithAMessageLineShowsItNearTheBottom) {
  // The newest message line is centred 470 design units below the centre: at scale 0.5 that
  // is 235 pixels, 35 above the bottom edge.
  Begin2D();
  DrawHud(player_);
  const int without = GreenPixels(Read(280, 15, 400, 40));
  AddMessageLine("Docking clamps released");
  Begin2D();
  DrawHud(player_);
  const int with = GreenPixels(Read(280, 15, 400, 40));
  EXPECT_EQ(without, 0);
  EXPECT_GT(with, 60) << "no green text where the newest message line goes";
}

TEST_F(GuiGlTest, AHiddenHudDrawsNothing) {
  AddMessageLine("Docking clamps released");
  Options.HudVisible = 0;
  Begin2D();
  DrawHud(player_);
  EXPECT_EQ(GreenPixels(Read(0, 0, 960, 540)), 0);
}

TEST_F(GuiGlTest, TextMeasuresByAlignment) {
  Begin2D();
  const int green = PackColour(0, 230, 0);
  const float left = DrawText("Tesselcraft", 0, 0, green, 0, 30);
  const float centred = DrawText("Tesselcraft", 0, 0, green, 1, 30);
  const float right = DrawText("Tesselcraft", 0, 0, green, 2, 30);
  EXPECT_GT(left, 50.0f);
  EXPECT_NEAR(centred, left / 2, 1.0f);
  EXPECT_FLOAT_EQ(right, 0.0f);
  EXPECT_FLOAT_EQ(DrawText(std::string(1100, 'a').c_str(), 0, 0, green, 0, 30), 0.0f);
}

TEST_F(GuiGlTest, CachedGlyphsDrawTheSamePixelsAsUncachedOnes) {
  GlyphCacheEnabled = false;
  Begin2D();
  DrawText("The quick brown fox", -200, 0, PackColour(255, 255, 255), 0, 36);
  DrawText("jumps over", -200, -60, PackColour(0, 230, 0), 0, 39);
  const std::vector<uint8_t> uncached = Read(0, 0, 960, 540);
  EXPECT_GT(GreenPixels(uncached), 100) << "the text was drawn";
  GlyphCacheEnabled = true;
  for (int pass = 0; pass < 2; ++pass) {  // the first pass fills the cache, the second reads it
    Begin2D();
    DrawText("The quick brown fox", -200, 0, PackColour(255, 255, 255), 0, 36);
    DrawText("jumps over", -200, -60, PackColour(0, 230, 0), 0, 39);
    EXPECT_TRUE(Read(0, 0, 960, 540) == uncached) << "pass " << pass;
  }
  EXPECT_GT(CachedGlyphCount(), 10);
}

TEST_F(GuiGlTest, AWrongSizedPictureIsRefusedAndAPlaceholderDrawn) {
  LoadGuiTexture(200, "config/graphics/hud/offlight.png", 64, 64, 0, 30, 255, 255, 255, 0);
  const std::string log = ReadFile("errors.txt");
  EXPECT_NE(log.find("Could not load button"), std::string::npos) << log;
  EXPECT_NE(GuiTextures[200].texture, 0u);
  Begin2D();
  DrawGuiElement(255, 0, 0, 64, 64, 200, nullptr, 0, 0, 0);
  const std::vector<uint8_t> centre = Read(478, 268, 4, 4);
  EXPECT_GT(centre[0], 20) << "the placeholder is not drawn";
}


TEST_F(GuiGlTest, TheSuitAndTheCrosshairOptionDecideTheToolDisplay) {
  // At scale 0.5 the crosshair sits at the window's centre, the first tool light about 40
  // pixels from the left and 68 from the bottom, inside the block frame of the bottom-left
  // corner.
  struct Case {
    const char* name;
    uint8_t status;
    uint8_t crosshair;
    bool crosshairShown, toolShown;
  };
  const Case cases[] = {
      {"suit on", BodySuitOn, 1, true, true},
      {"crosshair option off: the lights still show the tool", BodySuitOn, 0, false, true},
      {"punctured suit", BodySuitOn | BodyPunctured, 1, true, true},
      {"suit off", BodyPunctured, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_.body.status = c.status;
    Options.Crosshair = c.crosshair;
    Begin2D();
    DrawHud(player_);
    EXPECT_EQ(DrawnPixels(Read(465, 255, 30, 30)) > 20, c.crosshairShown);
    EXPECT_EQ(DrawnPixels(Read(30, 60, 18, 16)) > 50, c.toolShown);
    if (!c.toolShown) {
      EXPECT_EQ(DrawnPixels(Read(0, 0, 960, 540)), 0) << "nothing but the tool display is drawn here";
    }
  }
}

// A chat line source of the test's own: open or closed, always the same text. Closed, it
// leaves the view as the last open frame filled it.
bool TestChatOpen = false;
bool TestChatLine(HudChatView* view) {
  if (!TestChatOpen) return false;
  memset(view, 0, sizeof *view);
  strcpy(view->text, "hello crew");
  view->cursor = -1;
  return true;
}

TEST_F(GuiGlTest, AnOpenChatLineIsDrawnBelowTenMessageLines) {
  // The chat line is centred 500 design units below the centre (20 pixels above the bottom),
  // under the newest message line; message lines 4 to 9 lie 90 to 170 pixels above it.
  for (int i = 0; i < 10; ++i) AddMessageLine(("Message line number " + std::to_string(i)).c_str());
  HudChatLineSource = TestChatLine;
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed after being open");
    TestChatOpen = open;
    Begin2D();
    DrawHud(player_);
    EXPECT_EQ(GreenPixels(Read(380, 6, 200, 16)) > 30, open) << "the chat line";
    EXPECT_GT(GreenPixels(Read(280, 28, 400, 10)), 30) << "the newest message line";
    EXPECT_EQ(GreenPixels(Read(280, 100, 400, 80)) > 100, open) << "the older message lines";
  }
  HudChatLineSource = nullptr;
  TestChatOpen = false;
}

}  // namespace
