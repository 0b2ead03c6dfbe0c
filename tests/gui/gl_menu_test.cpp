// The menus under Xvfb: the main menu over its tinted screen, and a player's way through the
// options with real hit rectangles: the options button, a toggle, OK writing the options file.
// The pictures are kept in the build tree's tests/ folder for a look.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "gui/gui_draw.h"
#include "gui/option_screens.h"
#include "gui/selectors.h"
#include "gui/text.h"
#include "gui/tutorial.h"
#include "gui/ui_mode.h"
#include "gui/widgets.h"
#include "platform/window.h"
#include "render/graphics.h"
#include "render/shaders.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/player_record.h"
#include "support/test_support.h"

namespace {

void NoCursor(bool) {}

class MenuGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultOptions();
    Options.ScreenWidth = 960;
    Options.ScreenHeight = 540;
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    for (const char* part : {"config/shaders", "config/graphics/gui", "config/graphics/hud", "config/graphics/misc",
                             "config/fonts", "config/language", "config/text/materials", "config/text/components",
                             "config/graphics/components"})
      dir_.CopyFromSource(part);
    SetOptionString(&Options.Language, "english");
    ASSERT_EQ(InitGraphics(), 1) << ReadFile("errors.txt");
    ASSERT_TRUE(InitMaterials() && AllocateComponents() && InitComponents());
    InitGui();
    BuildComponentCategories();
    BuildMaterialCategories();
    OptionsFilePath = "options";
    GuiSetMouseCursor = NoCursor;
    player_ = Player{};
    player_.selection.flags = 2;
    player_.selection.material = 1;
    player_.selection.component = 2;
    GuiPlayer = &player_;
  }
  void TearDown() override {
    ClearWidgets();
    UiMode = UiPlay;
    OptionsFilePath = "config/text/options";
    ClearGlyphCache();
    FreeComponents();
    FreeMaterials();
    PlatformCloseWindow();
    PlatformTerminate();
  }
  void Draw() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);
    glBindVertexArray(Vao2D);
    glUseProgram(Program2D);
    DrawGuiScreen();
    glFinish();
  }
  // The pixel at design units (x, y), y up from the centre.
  std::vector<uint8_t> PixelAt(float x, float y) {
    std::vector<uint8_t> p(4);
    glReadPixels(480 + static_cast<int>(x * GuiScale), 270 + static_cast<int>(y * GuiScale), 1, 1, GL_RGBA,
                 GL_UNSIGNED_BYTE, p.data());
    return p;
  }
  void Save(const std::string& name) {
    std::vector<uint8_t> pixels(960 * 540 * 4);
    glReadPixels(0, 0, 960, 540, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 960;
    image.height = 540;
    image.format = PNG_FORMAT_RGBA;
    const std::string path = std::string(TESSELCRAFT_BINARY_DIR) + "/tests/" + name;
    // Rows bottom first, as GL reads them: a negative stride flips them.
    png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), -960 * 4, nullptr);
  }
  // Points the mouse at design units (x, y), as the mouse-position callback does, and clicks.
  int32_t ClickAt(float x, float y) {
    GuiState.mouseX = static_cast<int16_t>(-x * GuiScale);
    GuiState.mouseY = static_cast<int16_t>(y * GuiScale);
    UpdateGuiHover();
    const int32_t result = HandleGuiClick(1);
    UpdateGuiHover();
    Draw();
    return result;
  }
  FreshDirectory dir_;
  Player player_;
};

TEST_F(MenuGlTest, TheMainMenuShowsItsButtonsOverATintedScreen) {
  ASSERT_EQ(ToggleUIMode(&UiMode, &player_.target), 1);
  Draw();
  Save("menu_main.png");
  const std::vector<uint8_t> tint = PixelAt(-800, -300);
  EXPECT_GT(tint[0], tint[2]) << "the tint is a warm brown";
  EXPECT_GT(tint[0], 15);
  EXPECT_LT(tint[0], 60);
  for (float y : {400.0f, 200.0f, 0.0f, -200.0f, -400.0f}) {
    const std::vector<uint8_t> button = PixelAt(-90, y + 30);
    EXPECT_GT(button[0] + button[1] + button[2], 3 * 110) << "no light button at y " << y;
  }
  EXPECT_EQ(ReadFile("errors.txt").find("Could not load button"), std::string::npos);
}

// The tutorial's green terminal text in the top right quarter of the window's top.
int TutorialTextPixels() {
  std::vector<uint8_t> pixels(320 * 135 * 4);
  glReadPixels(640, 405, 320, 135, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  int green = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) green += pixels[i + 1] > 140 && pixels[i] < 110 && pixels[i + 2] < 110;
  return green;
}

TEST_F(MenuGlTest, TheMainMenuShowsTheTutorialWindowWhileTheTutorialRuns) {
  ToggleUIMode(&UiMode, &player_.target);
  Options.Tutorial = 0;
  Draw();
  EXPECT_LT(TutorialTextPixels(), 20) << "no tutorial, no window";
  StartTutorial();
  AdvanceTutorial(&player_);
  Draw();
  Save("menu_main_tutorial.png");
  EXPECT_GT(TutorialTextPixels(), 100) << "a step about the menu could not be read in the menu";
  EndTutorial();
}

TEST_F(MenuGlTest, APlayerChangesAToggleAndOkKeepsIt) {
  Options.HighQualityTransparency = 1;
  ToggleUIMode(&UiMode, &player_.target);
  Draw();  // the hit rectangles come from drawing
  EXPECT_EQ(ClickAt(0, 200), 1);
  ASSERT_EQ(GuiState.screen, ScreenGraphicsTab);
  Save("menu_graphics_tab.png");
  ClickAt(-305, 350);  // the transparency toggle
  EXPECT_EQ(Options.HighQualityTransparency, 0);
  EXPECT_EQ(GuiWidgets[7].kind & WidgetKindMask, KindToggleOff);
  EXPECT_EQ(ToggleUIMode(&UiMode, &player_.target), 0) << "the tab holds the menu open";
  EXPECT_EQ(UiMode, UiMenu);
  ClickAt(0, -450);  // OK
  EXPECT_EQ(UiMode, UiPlay);
  EXPECT_NE(ReadFile("options").find("HighQualityTransparency 0"), std::string::npos) << ReadFile("options");
}

TEST_F(MenuGlTest, TheComponentSelectorListsOpenCategoriesAndPicksAComponent) {
  for (int k = 0; k < ComponentCategoryCount; ++k) ComponentCategories[k].open = 1;
  Options.Tutorial = 0;
  ToggleUIMode(&UiMode, &player_.target);
  BuildComponentSelector();
  Draw();
  Save("menu_component_selector.png");
  int row = -1;
  for (int i = 0; i < GuiState.widgetCount; ++i)
    if ((GuiWidgets[i].kind & WidgetKindMask) == KindListRow) {
      row = i;
      break;
    }
  ASSERT_GE(row, 0);
  const int32_t component = GuiWidgets[row].param;
  ClickAt(GuiWidgets[row].x, GuiWidgets[row].y);
  EXPECT_EQ(player_.selection.component, component);
  EXPECT_EQ(GuiState.screen, ScreenComponentSelector);
}

// The selectors draw their solid panels and divider first and the tab background over them:
// the background's middle must let them show. Each point well inside a panel or the divider
// must look the same with the background drawn as without it.
TEST_F(MenuGlTest, ThePanelsAndDividerShowThroughTheTabBackground) {
  Options.Tutorial = 0;
  ToggleUIMode(&UiMode, &player_.target);
  struct Case {
    const char* name;
    void (*build)();
  };
  const Case cases[] = {
      {"component selector", [] { BuildComponentSelector(); }},
      {"material selector", [] { BuildMaterialSelector(); }},
      {"empty tab frame", BuildEmptyTabFrame},
  };
  for (const Case& c : cases) {
    c.build();
    int background = -1;
    for (int i = 0; i < GuiState.widgetCount && background < 0; ++i)
      if ((GuiWidgets[i].kind & WidgetKindMask) == KindTabBackground) background = i;
    ASSERT_GT(background, 0) << c.name;
    const int count = GuiState.widgetCount;
    // Only the pieces up to the background, once without it and once with it.
    GuiState.widgetCount = static_cast<uint8_t>(background);
    Draw();
    std::vector<uint8_t> under(960 * 540 * 4), over(960 * 540 * 4);
    glReadPixels(0, 0, 960, 540, GL_RGBA, GL_UNSIGNED_BYTE, under.data());
    GuiState.widgetCount = static_cast<uint8_t>(background + 1);
    Draw();
    glReadPixels(0, 0, 960, 540, GL_RGBA, GL_UNSIGNED_BYTE, over.data());
    GuiState.widgetCount = static_cast<uint8_t>(count);
    for (int i = 0; i < background; ++i) {
      const GuiWidget& piece = GuiWidgets[i];
      const int kind = piece.kind & WidgetKindMask;
      // The tab of the other screen goes behind the frame on purpose.
      if (kind == KindTab) continue;
      const GuiTexture& texture = GuiTextures[piece.kind & WidgetKindMask];
      // A grid of points inside the piece, clear of the frame's rim along its edges.
      const float margin = 16;
      for (int gx = 0; gx <= 4; ++gx) {
        for (int gy = 0; gy <= 4; ++gy) {
          const float x = piece.x - texture.width / 2.0f + margin + (texture.width - 2 * margin) * gx / 4.0f;
          const float y = piece.y - texture.height / 2.0f + margin + (texture.height - 2 * margin) * gy / 4.0f;
          const size_t at = (static_cast<size_t>(270 + static_cast<int>(y * GuiScale)) * 960 +
                             static_cast<size_t>(480 + static_cast<int>(x * GuiScale))) * 4;
          for (int channel = 0; channel < 3; ++channel)
            ASSERT_NEAR(over[at + channel], under[at + channel], 6)
                << c.name << ": widget " << i << " (kind " << kind << ") is hidden at "
                << x << ", " << y;
        }
      }
    }
  }
  // On the selector itself the side panel's own grey shows beside the list.
  BuildComponentSelector();
  Draw();
  Save("menu_component_selector_frame.png");
  const GuiTexture& side = GuiTextures[KindPanelSide];
  const std::vector<uint8_t> pixel = PixelAt(560, 100);
  EXPECT_NEAR(pixel[0], side.labelR, 3);
  EXPECT_NEAR(pixel[1], side.labelG, 3);
  EXPECT_NEAR(pixel[2], side.labelB, 3);
}

}  // namespace
