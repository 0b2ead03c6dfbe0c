// The GUI's per-frame cost and its start: the HUD pass with four message lines and the tutorial
// window, with cached glyphs against glyphs rasterised and uploaded every time, and InitGui
// with every picture decoded and uploaded. Needs a display (run under Xvfb); without one the
// benchmarks report an error and skip.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>

#include "core/log.h"
#include "core/options.h"
#include "gui/gui_draw.h"
#include "gui/hud.h"
#include "gui/language.h"
#include "gui/selectors.h"
#include "gui/ui_mode.h"
#include "gui/widgets.h"
#include "gui/text.h"
#include "gui/tutorial.h"
#include "net/message_log.h"
#include "render/graphics.h"
#include "render/shaders.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/player_record.h"

namespace {

// Both flags stay false until InitGraphics has been tried; after that exactly one is true for the
// rest of the run, so the benchmarks share a single attempt.
bool GraphicsReady = false;
bool GraphicsFailed = false;

bool OpenGraphics() {
  if (GraphicsReady) return true;
  if (GraphicsFailed) return false;
  if (chdir(TESSELCRAFT_SOURCE_DIR) != 0) return false;
  ErrorLogPath = "/tmp/tesselcraft-bench-gui-errors.txt";
  InitErrorLog();
  SetDefaultOptions();
  // Set after the defaults and before InitGraphics, so the fixed size is already in place when
  // graphics start.
  Options.ScreenWidth = 1280;
  Options.ScreenHeight = 720;
  GraphicsReady = InitGraphics() == 1;
  GraphicsFailed = !GraphicsReady;
  if (GraphicsReady) InitGui();
  return GraphicsReady;
}

const char* const Messages[4] = {"Kestrel docked at bay two", "Welcome to the station",
                                 "Orion: anyone selling quartz?", "Autosave complete"};

// The library may call this several times while it settles the iteration count, so each call sets
// up the log, options and tutorial again.
void HudPass(benchmark::State& state, bool cached) {
  if (!OpenGraphics()) {
    state.SkipWithError("no display: run under Xvfb");
    return;
  }
  GlyphCacheEnabled = cached;
  ClearMessageLog();
  for (const char* message : Messages) AddMessageLine(message);
  Options.HudVisible = 1;
  Options.Tutorial = 1;
  Options.Crosshair = 1;
  SetTutorialAnchor(4);
  char lines[TutorialWindowLines][TutorialLineBytes];
  const int count = WrapTutorialText(
      "Welcome aboard, pilot! $Your suit jets keep you drifting through space. $Press the space bar to brake.\n",
      lines);
  memcpy(TutorialState.lines, lines, sizeof lines);
  // The line count goes in the high four bits and 4 in the low four: a count of 3 gives 3 * 16 + 4
  // = 52.
  TutorialState.layout = static_cast<uint8_t>((count << 4) | 4);
  Player player{};
  player.body.status = BodySuitOn;
  player.selection.flags = 2;
  player.selection.material = 1;
  player.selection.component = 2;
  glDisable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glBindVertexArray(Vao2D);
  glUseProgram(Program2D);
  DrawHud(player);  // fills the cache and settles the boxes
  // Waits for the warm-up frame to finish, so that its work isn't charged to the first timed one.
  glFinish();
  for (auto _ : state) {
    DrawHud(player);
    // Submits the commands without waiting for them, so the time is mainly the CPU's share of a
    // frame. The glFinish after the loop drains the queue untimed.
    glFlush();
  }
  glFinish();
  // Puts the shared globals back, since the next benchmark runs in the same process.
  ClearMessageLog();
  Options.Tutorial = 0;
  GlyphCacheEnabled = true;
}

void BM_HudPassCachedGlyphs(benchmark::State& state) { HudPass(state, true); }
void BM_HudPassUncachedGlyphs(benchmark::State& state) { HudPass(state, false); }
BENCHMARK(BM_HudPassCachedGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HudPassUncachedGlyphs)->Unit(benchmark::kMicrosecond);

// Building and drawing the component selector with every category open, once per frame.
void BM_OpenComponentSelector(benchmark::State& state) {
  if (!OpenGraphics()) {
    state.SkipWithError("no display: run under Xvfb");
    return;
  }
  // Kept across calls, so a successful load happens once. The && chain stops at the first failure
  // and leaves this false.
  static bool catalogues = false;
  if (!catalogues) {
    catalogues = InitMaterials() && AllocateComponents() && InitComponents() && LoadLanguageFile();
    BuildComponentCategories();
    BuildMaterialCategories();
  }
  if (!catalogues) {
    state.SkipWithError("catalogues did not load");
    return;
  }
  for (int k = 0; k < ComponentCategoryCount; ++k) ComponentCategories[k].open = 1;
  // Static because GuiPlayer keeps pointing at it after this function returns.
  static Player player{};
  player.selection.flags = 2;
  player.selection.material = 1;
  player.selection.component = 2;
  GuiPlayer = &player;
  GuiState.componentListOffset = 1;
  Options.Tutorial = 0;
  glDisable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glBindVertexArray(Vao2D);
  glUseProgram(Program2D);
  BuildComponentSelector();
  DrawGuiScreen();
  glFinish();
  for (auto _ : state) {
    BuildComponentSelector();
    DrawGuiScreen();
    glFlush();
  }
  glFinish();
  // The count left by the last build, which shows how many widgets the time covers.
  state.counters["widgets"] = GuiState.widgetCount;
}
BENCHMARK(BM_OpenComponentSelector)->Unit(benchmark::kMicrosecond);

void BM_InitGui(benchmark::State& state) {
  if (!OpenGraphics()) {
    state.SkipWithError("no display: run under Xvfb");
    return;
  }
  for (auto _ : state) {
    InitGui();
    // Inside the timed part, so the uploads are counted to completion and not just queued.
    glFinish();
    state.PauseTiming();
    // Untimed clean-up, so that textures don't pile up from one iteration to the next.
    for (int slot = 1; slot <= GuiLastLoadedSlot; ++slot) {
      glDeleteTextures(1, &GuiTextures[slot].texture);
      GuiTextures[slot].texture = 0;
    }
    state.ResumeTiming();
  }
}
// Registered last for a reason: it leaves the texture slots at 0, and OpenGraphics won't load them
// again once GraphicsReady is set.
BENCHMARK(BM_InitGui)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
