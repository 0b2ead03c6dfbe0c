/*
 * Builds the five options tabs and handles the clicks on them. A tab builder starts its screen
 * through BeginTab and BuildOptionsTabBar, then adds toggles and sliders whose first state is read
 * from the global Options. A click on a toggle or a slider arrow passes a widget index to its
 * callback, which changes Options at once and then updates that widget in place through
 * SetToggleKind or UpdateSlider. The file is written when AcceptOptions runs, which also makes the
 * menu closable again. The slider code relies on the four widgets of a slider being added one
 * after the other, left arrow first.
 */
#include "gui/option_screens.h"

#include <cstdio>

#include "core/helpers.h"
#include "core/options.h"
#include "gui/gui_state.h"
#include "gui/language.h"
#include "gui/widgets.h"
#include "render/texture_buffers.h"

namespace {

// The arrows sit 305 to either side of the bar. The controls tab keeps the same spacing around its
// own bar at 300, which gives -5 and 605.
constexpr int16_t LeftArrowX = -305, RightArrowX = 305, BarX = 0;


// Overwrites the whole kind, so the toggle changes its look without a rebuild of the screen. An
// index outside the widget list is ignored.
void SetToggleKind(int index, bool on) {
  if (GuiWidgets && index >= 0 && index < GuiState.widgetCount) GuiWidgets[index].kind = on ? KindToggleOn : KindToggleOff;
}

void AddToggle(bool on, int line, int16_t x, int16_t y, GuiCallback callback) {
  AddWidget(&GuiState, on ? KindToggleOn : KindToggleOff, line, nullptr, x, y, callback, ParamOwnIndex);
}

// The four widgets of a slider: name on the left arrow, the value text on the right one.
void AddSlider(int line, int16_t leftX, int16_t barX, int16_t rightX, int16_t y, GuiCallback down, GuiCallback up,
               const char* value, float f) {
  // SliderStart finds the left arrow as the right one minus 3, so these four calls must stay in
  // this order with nothing added between them.
  AddWidget(&GuiState, KindSliderLeft, line, nullptr, leftX, y, down, ParamOwnIndex);
  AddWidget(&GuiState, KindSliderBar, 0, nullptr, barX, y, ClickSliderBar, ParamOwnIndex);
  AddWidget(&GuiState, KindSliderKnob, 0, nullptr, SliderKnobX(barX, f), y, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindSliderRight, 0, nullptr, rightX, y, up, ParamOwnIndex);
  // Written directly: a one-digit value is a whole text, not a missing one.
  SetWidgetLabel(GuiState.widgetCount - 1, value);
}

// The slider group an arrow belongs to: the left arrow's index.
int SliderStart(int32_t arrowIndex) {
  // -1 makes UpdateSlider do nothing; the option itself has already been stepped by then.
  if (!GuiWidgets || arrowIndex < 0 || arrowIndex >= GuiState.widgetCount) return -1;
  // With the left arrow at 10 the right one is 13, and 13 - 3 gives 10. Any other kind comes back
  // unchanged, so the index has to be that of an arrow.
  return (GuiWidgets[arrowIndex].kind & WidgetKindMask) == KindSliderRight ? arrowIndex - 3 : arrowIndex;
}

void UpdateSlider(int32_t arrowIndex, const char* text, float f) {
  const int start = SliderStart(arrowIndex);
  if (start >= 0) SetSliderValueText(static_cast<uint16_t>(start), f, text);
}

// The size is fixed here and not passed in, so callers must bring at least 32 bytes. The longest
// int, -2147483648, needs 12 with its terminator.
void IntText(char* out, int value) { snprintf(out, 32, "%d", value); }

// Value texts and knob positions, shared by the builders and the steps.
float AntiAliasingF() { return Options.AntiAliasing * 0.25f; }
// 1000000 voxels put the knob at 0.5 and 2000000 at 1.
float MaxVoxelsF() { return static_cast<float>(Options.MaxVoxels.load()) / 2000000.0f; }
// Maps 25 to 200 onto 0 to 1; the reset value 75 gives 50 / 175, about 0.29.
float CachePerFrameF() { return (static_cast<float>(Options.CachePerFrame.load()) - 25.0f) / 175.0f; }
// Maps 60 to 90 onto 0 to 1; the reset value 75 gives 0.5.
float FovF() { return (static_cast<float>(Options.FOV.load()) - 60.0f) / 30.0f; }

void PercentText(char* out, float value) { snprintf(out, 32, "%d%%", FloatToInt(value * 100.0f)); }
void HundredsText(char* out, float value) { snprintf(out, 32, "%d", FloatToInt(value * 100.0f)); }

// Needs a buffer of 256 bytes, unlike the 32 of the other texts, because a language line of up to
// 191 characters follows the number.
void AntiAliasingStepText(char* out) {
  snprintf(out, 256, "%d - %s", static_cast<int>(Options.AntiAliasing.load()), LanguageLine(72));
}

void BeginTab(uint8_t tab) {
  GuiState.screen = tab;
  BuildOptionsTabBar(tab);
}

// The sign of delta picks the direction and the clamps come after the step: 0.995 + 0.01 ends at
// 1, 0.004 - 0.01 at 0. The option is stored once, after clamping, so a reader of the atomic does
// not see the unclamped sum.
void StepVolume(std::atomic<float>& volume, int32_t index, float delta) {
  float v = volume;
  if (delta > 0 && v < 1.0f) v += delta;
  if (delta < 0 && v > 0.0f) v += delta;
  if (v > 1.0f) v = 1.0f;
  if (v < 0.0f) v = 0.0f;
  volume = v;
  char text[32];
  HundredsText(text, v);
  UpdateSlider(index, text, v);
}

}  // namespace

// While VoxelBufferInstances is not positive, the cap falls back to 33000000 /
// LocBytesPerInstance, rounded down.
int32_t MaxVoxelsCap() {
  return VoxelBufferInstances > 0 ? VoxelBufferInstances : static_cast<int32_t>(33000000u / LocBytesPerInstance);
}

void BuildOptionsTabBar(uint8_t tab) {
  ClearWidgets();
  GuiState.screen = tab;
  // AcceptOptions sets this bit again, so the menu stays locked while the user moves between tabs.
  GuiState.flags &= static_cast<uint8_t>(~GuiMenuClosable);
  // The tab builders serve directly as callbacks: a default argument is not part of a function's
  // type.
  struct TabEntry {
    uint8_t screen;
    int line;
    int16_t x;
    GuiCallback build;
  } tabs[5] = {{ScreenGraphicsTab, 40, -700, BuildGraphicsOptionsTab},
               {ScreenGameplayTab, 70, -350, BuildGameplayOptionsTab},
               {ScreenControlsTab, 69, 0, BuildControlsOptionsTab},
               {ScreenSoundTab, 47, 350, BuildSoundOptionsTab},
               {ScreenAdvancedTab, 82, 700, BuildAdvancedOptionsTab}};
  for (const TabEntry& entry : tabs) {
    AddWidget(&GuiState, entry.screen == tab ? KindListRowSelected : KindListRow, entry.line, nullptr, entry.x, 450,
              entry.build, ParamOwnIndex);
  }
  AddWidget(&GuiState, KindButton, 78, nullptr, 0, -450, AcceptOptions, ParamOwnIndex);
}

void BuildGraphicsOptionsTab(int32_t) {
  BeginTab(ScreenGraphicsTab);
  AddToggle(Options.FullScreen, 71, 305, 350, ToggleFullScreen);
  AddToggle(Options.HighQualityTransparency, 74, -305, 350, ToggleHighQualityTransparency);
  AddToggle(Options.HighQualityFlashlight, 86, -305, 250, ToggleHighQualityFlashlight);
  AddToggle(Options.LevelOfDetail, 89, 305, 250, ToggleLevelOfDetail);
  char text[32];
  IntText(text, Options.AntiAliasing);
  AddSlider(54, LeftArrowX, BarX, RightArrowX, 150, DecreaseAntiAliasing, IncreaseAntiAliasing, text, AntiAliasingF());
  IntText(text, Options.MaxVoxels);
  AddSlider(73, LeftArrowX, BarX, RightArrowX, 50, DecreaseMaxVoxels, IncreaseMaxVoxels, text, MaxVoxelsF());
  IntText(text, Options.CachePerFrame);
  AddSlider(76, LeftArrowX, BarX, RightArrowX, -50, DecreaseCachePerFrame, IncreaseCachePerFrame, text,
            CachePerFrameF());
  IntText(text, Options.FOV);
  AddSlider(77, LeftArrowX, BarX, RightArrowX, -150, DecreaseFov, IncreaseFov, text, FovF());
  AddWidget(&GuiState, KindButton, 79, nullptr, 650, -320, ResetGraphicsOptions, ParamOwnIndex);
}

void BuildGameplayOptionsTab(int32_t) {
  BeginTab(ScreenGameplayTab);
  AddToggle(Options.Crosshair, 48, -305, 350, ToggleCrosshair);
  AddToggle(Options.ShowReticle, 27, 305, 350, ToggleShowReticle);
  char text[32];
  PercentText(text, Options.InertialDampening);
  AddSlider(28, LeftArrowX, BarX, RightArrowX, 250, DecreaseInertialDampening, IncreaseInertialDampening, text,
            Options.InertialDampening);
}

void BuildControlsOptionsTab(int32_t) {
  BeginTab(ScreenControlsTab);
  AddToggle(Options.InvertMouse, 26, -500, 350, ToggleInvertMouse);
  char text[32];
  HundredsText(text, Options.MouseSensitivity);
  // The arrows keep the sensitivity within about 0.01 to 0.5, so doubling it gives the knob
  // fraction: 0.25 puts the knob at 0.5.
  AddSlider(80, -5, 300, 605, 350, DecreaseMouseSensitivity, IncreaseMouseSensitivity, text,
            Options.MouseSensitivity * 2.0f);
}

void BuildSoundOptionsTab(int32_t) {
  BeginTab(ScreenSoundTab);
  // The option says disabled but the toggle shows enabled, so the value is inverted here and again
  // in ToggleDisableSound. Both places must agree.
  AddToggle(!Options.DisableSound, 81, 150, 300, ToggleDisableSound);
  char text[32];
  HundredsText(text, Options.SoundVolume);
  AddSlider(47, LeftArrowX, BarX, RightArrowX, 100, DecreaseSoundVolume, IncreaseSoundVolume, text,
            Options.SoundVolume);
  HundredsText(text, Options.MusicVolume);
  AddSlider(46, LeftArrowX, BarX, RightArrowX, -100, DecreaseMusicVolume, IncreaseMusicVolume, text,
            Options.MusicVolume);
}

void BuildAdvancedOptionsTab(int32_t) {
  BeginTab(ScreenAdvancedTab);
  // Shown inverted as well: the toggle is on while PlayerCollision is 0.
  AddToggle(!Options.PlayerCollision, 83, 0, 0, TogglePlayerCollision);
  AddToggle(Options.ThreadedInput, 84, 0, 250, ToggleThreadedInput);
}

// Changes the options in memory only, and leaves FullScreen as it is. The rebuild at the end is
// what makes the toggles, texts and knobs show the new values.
void ResetGraphicsOptions(int32_t) {
  Options.AntiAliasing = 2;
  Options.FOV = 75;
  // If the cap is 600000, the reset gives 600000 and not 1000000.
  Options.MaxVoxels = 1000000 < MaxVoxelsCap() ? 1000000 : MaxVoxelsCap();
  Options.HighQualityTransparency = 1;
  Options.HighQualityFlashlight = 0;
  Options.CachePerFrame = 75;
  Options.EightCache = 1;
  Options.QuadCache = 1;
  Options.LevelOfDetail = 1;
  GuiState.requests |= GuiRequestProjection;
  BuildGraphicsOptionsTab();
}

void AcceptOptions(int32_t) {
  // Releases the lock that BuildOptionsTabBar put on the menu, before the close is requested.
  GuiState.flags |= GuiMenuClosable;
  GuiState.requests |= GuiRequestClose;
  SaveOptionsFile();
}

namespace {
// Any nonzero value counts as on, so the option ends as exactly 0 or 1.
void FlipAndShow(std::atomic<uint8_t>& option, int32_t index) {
  option = option ? 0 : 1;
  SetToggleKind(index, option != 0);
}
void SuffixLabel(int32_t index, int line) {
  // Two language lines of at most 191 characters, the separator of three and the terminator come
  // to 386 bytes.
  char text[512];
  snprintf(text, sizeof text, "%s - %s", LanguageLine(line), LanguageLine(72));
  SetWidgetLabel(index, text);
}
}  // namespace

void ToggleFullScreen(int32_t index) {
  FlipAndShow(Options.FullScreen, index);
  SuffixLabel(index, 71);
}
void ToggleHighQualityTransparency(int32_t index) { FlipAndShow(Options.HighQualityTransparency, index); }
void ToggleHighQualityFlashlight(int32_t index) { FlipAndShow(Options.HighQualityFlashlight, index); }
void ToggleCrosshair(int32_t index) { FlipAndShow(Options.Crosshair, index); }
void ToggleShowReticle(int32_t index) { FlipAndShow(Options.ShowReticle, index); }
void ToggleInvertMouse(int32_t index) { FlipAndShow(Options.InvertMouse, index); }
void ToggleThreadedInput(int32_t index) { FlipAndShow(Options.ThreadedInput, index); }

namespace {
// Keeps the three options equal. Each caller inverts just one of them, and that result overwrites
// the other two even if they differed before.
void SetDetailLevels(bool on, int32_t index) {
  Options.EightCache = on;
  Options.QuadCache = on;
  Options.LevelOfDetail = on;
  SetToggleKind(index, on);
}
}  // namespace

void ToggleLevelOfDetail(int32_t index) { SetDetailLevels(!Options.LevelOfDetail, index); }
void ToggleQuadCacheLevels(int32_t index) { SetDetailLevels(!Options.QuadCache, index); }

void ToggleDisableSound(int32_t index) {
  Options.DisableSound = Options.DisableSound ? 0 : 1;
  SetToggleKind(index, !Options.DisableSound);
  SuffixLabel(index, 81);
}

void TogglePlayerCollision(int32_t index) {
  Options.PlayerCollision = Options.PlayerCollision ? 0 : 1;
  SetToggleKind(index, !Options.PlayerCollision);
}

// Steps 0 to 2 and 2 to 4; a stored 8 or 16 stays. Both tests use the value read at the start, so
// a click at 0 ends at 2 and does not run on to 4.
void IncreaseAntiAliasing(int32_t index) {
  const uint8_t value = Options.AntiAliasing;
  if (value == 0) Options.AntiAliasing = 2;
  if (value == 2) Options.AntiAliasing = 4;
  char text[256];
  AntiAliasingStepText(text);
  UpdateSlider(index, text, AntiAliasingF());
}

// Steps 16, 8, 4, 2, 0. The two highest settings can be left with this arrow but not reached with
// the other one.
void DecreaseAntiAliasing(int32_t index) {
  const uint8_t value = Options.AntiAliasing;
  if (value == 16 || value == 8 || value == 4) Options.AntiAliasing = static_cast<uint8_t>(value / 2);
  if (value == 2) Options.AntiAliasing = 0;
  char text[256];
  AntiAliasingStepText(text);
  UpdateSlider(index, text, AntiAliasingF());
}

void IncreaseMaxVoxels(int32_t index) {
  // Read as unsigned, so a negative setting looks huge and is not raised.
  const uint32_t value = static_cast<uint32_t>(Options.MaxVoxels.load());
  if (value <= 1999999u) {
    // The buffers were sized at start-up; more voxels than they hold would never be drawn.
    int64_t next = static_cast<int64_t>(value) + 50000;
    // With a cap of 1020000, a click at 1000000 gives 1020000 and the next one changes nothing.
    if (next > MaxVoxelsCap()) next = MaxVoxelsCap();
    // A setting already above the cap makes next the smaller one, and the up arrow must not lower
    // it.
    if (next > static_cast<int64_t>(value)) Options.MaxVoxels = static_cast<int32_t>(next);
  }
  char text[32];
  IntText(text, Options.MaxVoxels);
  UpdateSlider(index, text, MaxVoxelsF());
}

void DecreaseMaxVoxels(int32_t index) {
  const uint32_t value = static_cast<uint32_t>(Options.MaxVoxels.load());
  // In steps of 50000 from the reset value, the slider ends at 100000.
  if (value > 100000u) Options.MaxVoxels = static_cast<int32_t>(value - 50000u);
  // A setting above the cap drops to it in one click: 1500000 under a cap of 1000000 becomes
  // 1000000, not 1450000.
  if (Options.MaxVoxels > MaxVoxelsCap()) Options.MaxVoxels = MaxVoxelsCap();
  char text[32];
  IntText(text, Options.MaxVoxels);
  UpdateSlider(index, text, MaxVoxelsF());
}

void IncreaseCachePerFrame(int32_t index) {
  if (Options.CachePerFrame < 200) Options.CachePerFrame = static_cast<uint16_t>(Options.CachePerFrame + 25);
  char text[32];
  IntText(text, Options.CachePerFrame);
  UpdateSlider(index, text, CachePerFrameF());
}

void DecreaseCachePerFrame(int32_t index) {
  if (Options.CachePerFrame > 25) Options.CachePerFrame = static_cast<uint16_t>(Options.CachePerFrame - 25);
  char text[32];
  IntText(text, Options.CachePerFrame);
  UpdateSlider(index, text, CachePerFrameF());
}

void IncreaseFov(int32_t index) {
  if (Options.FOV < 90) Options.FOV = static_cast<uint8_t>(Options.FOV + 5);
  // Raised on every click, even when FOV is at its end and did not change.
  GuiState.requests |= GuiRequestProjection;
  char text[32];
  IntText(text, Options.FOV);
  UpdateSlider(index, text, FovF());
}

void DecreaseFov(int32_t index) {
  // 65 is the lowest value that still steps, to 60, so the knob fraction from FovF does not go
  // below 0.
  if (Options.FOV >= 65) Options.FOV = static_cast<uint8_t>(Options.FOV - 5);
  GuiState.requests |= GuiRequestProjection;
  char text[32];
  IntText(text, Options.FOV);
  UpdateSlider(index, text, FovF());
}

void IncreaseMouseSensitivity(int32_t index) {
  // The limit lies one step below 0.5, so the rounding that builds up over many steps of 0.01 does
  // not add a further step beyond it.
  if (Options.MouseSensitivity < 0.49f) Options.MouseSensitivity = Options.MouseSensitivity + 0.01f;
  char text[32];
  HundredsText(text, Options.MouseSensitivity);
  UpdateSlider(index, text, Options.MouseSensitivity * 2.0f);
}

void DecreaseMouseSensitivity(int32_t index) {
  // 0.02 goes to about 0.01 and stays there, so the arrow does not bring the sensitivity down to
  // 0.
  if (Options.MouseSensitivity > 0.011f) Options.MouseSensitivity = Options.MouseSensitivity - 0.01f;
  char text[32];
  HundredsText(text, Options.MouseSensitivity);
  UpdateSlider(index, text, Options.MouseSensitivity * 2.0f);
}

void IncreaseSoundVolume(int32_t index) { StepVolume(Options.SoundVolume, index, 0.01f); }
void DecreaseSoundVolume(int32_t index) { StepVolume(Options.SoundVolume, index, -0.01f); }
void IncreaseMusicVolume(int32_t index) { StepVolume(Options.MusicVolume, index, 0.01f); }
void DecreaseMusicVolume(int32_t index) { StepVolume(Options.MusicVolume, index, -0.01f); }

void IncreaseInertialDampening(int32_t index) {
  float v = Options.InertialDampening;
  if (v < 1.0f) v += 0.1f;
  // Repeated steps of 0.1 can land slightly past 1, and this brings them back.
  if (v > 1.0f) v = 1.0f;
  Options.InertialDampening = v;
  char text[32];
  PercentText(text, v);
  UpdateSlider(index, text, v);
}

void DecreaseInertialDampening(int32_t index) {
  float v = Options.InertialDampening;
  // From 1 the values run 0.9001, 0.8002 and so on to 0.2008. The next one, 0.1009, is under 0.11
  // and becomes exactly 0, so the arrow goes from about 20% straight to 0.
  if (v > 0.0f) v -= 0.0999f;
  if (v < 0.11f) v = 0.0f;
  Options.InertialDampening = v;
  char text[32];
  PercentText(text, v);
  UpdateSlider(index, text, v);
}

void IncreaseTargetFps(int32_t index) {
  if (Options.TargetFPS <= 25) Options.TargetFPS = static_cast<uint8_t>(Options.TargetFPS + 5);
  char text[32];
  IntText(text, Options.TargetFPS);
  UpdateSlider(index, text, Options.TargetFPS / 30.0f);
}

void DecreaseTargetFps(int32_t index) {
  // The test keeps the uint8_t from wrapping around: 5 goes to 0, and 3 stays 3.
  if (Options.TargetFPS >= 5) Options.TargetFPS = static_cast<uint8_t>(Options.TargetFPS - 5);
  char text[32];
  IntText(text, Options.TargetFPS);
  UpdateSlider(index, text, Options.TargetFPS / 30.0f);
}
