// The picture at the top of the README: play with the HUD, the tutorial and a built ship, drawn
// by the game's own renderer and GUI. A small cabin is built beside the start-up asteroid, the
// scene is built and uploaded as the Parse and GpuLink tasks do, and one frame is drawn with
// the HUD pass. The picture is kept in the build tree; `make screenshot` sets
// TESSELCRAFT_README_SHOT so that it replaces docs/screenshot.png.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/player.h"
#include "core/log.h"
#include "core/options.h"
#include "core/threads.h"
#include "gui/gui_draw.h"
#include "gui/hud.h"
#include "gui/text.h"
#include "gui/tutorial.h"
#include "platform/window.h"
#include "render/frame.h"
#include "render/graphics.h"
#include "render/scene.h"
#include "ship/asteroid.h"
#include "ship/components.h"
#include "ship/lighting.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"
#include "ship/stats.h"
#include "support/test_support.h"

namespace {

constexpr int ShotWidth = 1024, ShotHeight = 768;

int ComponentOfType(uint16_t typeId) {
  for (int i = 1; i < ComponentCount; ++i)
    if (Components[i].typeId == typeId) return i;
  return 0;
}
int MaterialOfId(int id) {
  for (int i = 1; i < MaterialCount; ++i)
    if (Materials[i].id == id) return i;
  return 1;
}

// Every placed block has a facing of its own (the placement tools resolve automatic facing).
void Place(int component, int material, int x, int y, int z, int facing = 2) {
  Block block{};
  block.component = static_cast<uint16_t>(component);
  block.material = static_cast<uint16_t>(material);
  block.flags = static_cast<uint8_t>(Intact | (facing << 2));
  block.temperature = WrittenTemperature;
  const uint16_t c = AsteroidCentre;
  const int placed = PlaceBlock(block, static_cast<uint16_t>(c + x), static_cast<uint16_t>(c + y),
                                static_cast<uint16_t>(c + z), ShipList.ships[0]);
  (void)placed;
}

// A cabin on a deck in front of the rock: armour deck, steel and white walls, a glass front,
// a red roof edge and a lamp inside.
void BuildCabin() {
  const int panel = ComponentOfType(12), glass = ComponentOfType(141), lamp = ComponentOfType(70),
            armour = ComponentOfType(60);
  const int steel = MaterialOfId(10), clear = MaterialOfId(70), white = MaterialOfId(120), red = MaterialOfId(130);
  for (int x = -3; x <= 3; ++x)
    for (int z = 2; z <= 5; ++z) Place(armour, steel, x, -2, z);
  for (int x = -2; x <= 2; ++x)
    for (int z = 2; z <= 4; ++z) {
      const bool wall = x == -2 || x == 2 || z == 2;
      for (int y = -1; y <= 0 && wall; ++y) Place(panel, y == 0 ? white : steel, x, y, z);
      if (z == 4 && !wall) Place(glass, clear, x, 0, z);
      Place(panel, z == 4 ? red : white, x, 1, z);
    }
  Place(lamp, white, 0, -1, 3, 2);
  // Lights outside, so the hull is seen against the dark sky.
  const int flood = ComponentOfType(240);
  for (int x : {-3, 3}) Place(flood, white, x, -1, 5, 2);
  for (int x : {-3, 3}) Place(lamp, white, x, -1, 2, 2);
  Place(flood, white, 0, 2, 5, 2);
}

void WritePng(const std::string& path, std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = ShotWidth;
  image.height = ShotHeight;
  image.format = PNG_FORMAT_RGBA;
  // GL reads rows bottom first: a negative stride writes them top first.
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), -ShotWidth * 4, nullptr), 0) << path;
}

TEST(ReadmeScreenshot, PlayWithTheHudTheTutorialAndABuiltShip) {
  FreshDirectory dir;
  for (const char* part : {"config/shaders", "config/graphics", "config/fonts", "config/language", "config/text"})
    dir.CopyFromSource(part);
  ErrorLogPath = "errors.txt";
  InitErrorLog();
  SetDefaultOptions();
  SetOptionString(&Options.Language, "english");
  Options.ScreenWidth = ShotWidth;
  Options.ScreenHeight = ShotHeight;
  ASSERT_EQ(InitGraphics(), 1) << ReadFile("errors.txt");
  for (Mutex* mutex : {&WorldMutex, &TempListMutex, &MovementMutex, &RenderListMutex}) InitMutex(mutex, 4);
  ASSERT_TRUE(InitMaterials() && AllocateComponents() && InitComponents());
  InitGui();
  BuildComponentCategories();
  BuildMaterialCategories();
  ResetPlayer(&LocalPlayer);
  ASSERT_EQ(CreateDefaultShipList(), 1);
  PlayerBody& body = LocalPlayer.body;
  ASSERT_NE(GenerateAsteroidSeeded(1, body.x, body.y, body.z - 60000, &ShipList.ships[0], 11), nullptr);
  BuildCabin();
  // As the loaders leave a ship: derived data in their order.
  RecomputeOriginsAndGraphicBlocks(ShipList.ships[0]);
  RelightShip(ShipList.ships[0]);
  RecomputeAllVisibility(ShipList.ships[0]);
  ComputeShipStats(ShipList.ships[0]);
  // Back, up and to the side, looking down at the cabin and the rock behind it.
  body.z += 100000;
  body.y += 70000;
  body.pitch = -24.0f;
  body.yaw = -18.0f;
  body.x -= 40000;
  const Ship& ship = ShipList.ships[0];
  body.relX = static_cast<float>(body.x - ship.posX) / 10000.0f;
  body.relY = static_cast<float>(body.y - ship.posY) / 10000.0f;
  body.relZ = static_cast<float>(body.z - ship.posZ) / 10000.0f;
  LocalPlayer.target.modeFlags = TargetHidden;
  Options.Tutorial = 1;
  StartTutorial();
  AdvanceTutorial(&LocalPlayer);
  InitRenderList(&RenderList);
  FrameOverlayPass = DrawGuiPass;

  // The first frame gives the scene builder its view; then build, upload and draw as the
  // tasks do, a few times so that the name boxes settle.
  RenderFrame(LocalPlayer, RenderList);
  for (int frame = 0; frame < 30; ++frame) {
    if (frame < 12) {
      BuildRenderFrame(&RenderList, LocalPlayer);
      UploadInstanceBuffers(&RenderList);
    }
    RenderFrame(LocalPlayer, RenderList);
  }
  glFinish();
  std::vector<uint8_t> rgba(static_cast<size_t>(ShotWidth) * ShotHeight * 4);
  glReadPixels(0, 0, ShotWidth, ShotHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  const char* target = getenv("TESSELCRAFT_README_SHOT");
  WritePng(target && target[0] ? target : std::string(TESSELCRAFT_BINARY_DIR) + "/tests/readme_play.png", rgba);

  EXPECT_GT(RenderList.drawnLength, 400u) << "the rock and the cabin were drawn";
  int terminalGreen = 0;
  for (int y = ShotHeight * 3 / 4; y < ShotHeight; ++y)
    for (int x = ShotWidth * 2 / 3; x < ShotWidth; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * ShotWidth + x) * 4];
      terminalGreen += p[1] > 140 && p[0] < 110 && p[2] < 110;
    }
  EXPECT_GT(terminalGreen, 100) << "the tutorial window shows at the top right";

  FrameOverlayPass = nullptr;
  EndTutorial();
  ClearGlyphCache();
  FreeRenderList(&RenderList);
  PlatformCloseWindow();
  PlatformTerminate();
}

}  // namespace
