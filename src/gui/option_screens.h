// The options menu: a bar of five tabs with OK, each tab a screen of toggles and sliders that
// change the options at once; OK writes config/text/options and closes the menu.
#pragma once
#include <cstdint>

void BuildOptionsTabBar(uint8_t tab);
void BuildGraphicsOptionsTab(int32_t unused = 0);
void BuildGameplayOptionsTab(int32_t unused = 0);
void BuildControlsOptionsTab(int32_t unused = 0);
void BuildSoundOptionsTab(int32_t unused = 0);
void BuildAdvancedOptionsTab(int32_t unused = 0);
void ResetGraphicsOptions(int32_t unused = 0);
void AcceptOptions(int32_t unused = 0);

// Toggle callbacks (their own widget index) and slider steps (their arrow's index).
void ToggleFullScreen(int32_t index);
void ToggleHighQualityTransparency(int32_t index);
void ToggleHighQualityFlashlight(int32_t index);
void ToggleLevelOfDetail(int32_t index);
void ToggleQuadCacheLevels(int32_t index);
void ToggleCrosshair(int32_t index);
void ToggleShowReticle(int32_t index);
void ToggleInvertMouse(int32_t index);
void ToggleThreadedInput(int32_t index);
void ToggleDisableSound(int32_t index);
void TogglePlayerCollision(int32_t index);
void IncreaseAntiAliasing(int32_t index);
void DecreaseAntiAliasing(int32_t index);
void IncreaseMaxVoxels(int32_t index);
void DecreaseMaxVoxels(int32_t index);
void IncreaseCachePerFrame(int32_t index);
void DecreaseCachePerFrame(int32_t index);
void IncreaseFov(int32_t index);
void DecreaseFov(int32_t index);
void IncreaseMouseSensitivity(int32_t index);
void DecreaseMouseSensitivity(int32_t index);
void IncreaseSoundVolume(int32_t index);
void DecreaseSoundVolume(int32_t index);
void IncreaseMusicVolume(int32_t index);
void DecreaseMusicVolume(int32_t index);
void IncreaseInertialDampening(int32_t index);
void DecreaseInertialDampening(int32_t index);
void IncreaseTargetFps(int32_t index);
void DecreaseTargetFps(int32_t index);

// The most voxels the options may ask for: what the texture buffers made at start-up hold.
int32_t MaxVoxelsCap();
