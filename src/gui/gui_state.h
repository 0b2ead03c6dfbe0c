// The GUI's shared records: the texture slots with their label styles, the widget table, the
// one GuiState record and the UI mode. Drawing, screens and the input handlers all read these.
#pragma once
#include <atomic>
#include <cstdint>

// The three modes of the game's screen (UiMode) come from the input layer.
#include "control/ui_mode.h"

// One texture slot: what a widget kind or HUD element draws with, and how its label looks.
struct GuiTexture {
  uint32_t texture;       // GL texture name
  int16_t width, height;  // design units; the picture file has this size in pixels
  uint8_t labelR, labelG, labelB;
  uint8_t flags;          // bits 0-1: a widget of this kind can be hovered
  float labelSize;        // label font size before scaling; a fill's alpha
  float labelOffset;      // label placement; below -4200 a solid fill; -4243 covers the screen
};

constexpr int GuiTextureSlots = 256;
constexpr int GuiLastLoadedSlot = 75;
constexpr uint8_t GuiHoverableMask = 0x03;
constexpr float GuiFillBelow = -4200.0f;
constexpr int GuiWholeScreenOffset = -4243;

// Slots the HUD and tutorial draw by number.
enum GuiSlot : uint8_t {
  SlotCrosshairBuild = 29,
  SlotCrosshairLaser = 30,
  SlotCrosshairPlace = 31,
  SlotCrosshairPick = 32,
  SlotCrosshairRemove = 33,
  SlotCrosshairOther = 34,
  SlotBlockFrame = 39,
  SlotComponentBox = 40,
  SlotMaterialBox = 41,
  SlotRotationAuto = 42,
  SlotLightOff = 52,
  SlotLightRed = 53,
  SlotLightGreen = 54,
  SlotLightBlue = 55,
  SlotLightYellow = 56,
  SlotInfoWindow = 68,
  SlotTerminalText = 70,
  SlotScreenTint = 71,
};

typedef void (*GuiCallback)(int32_t param);

// One widget of the current screen.
struct GuiWidget {
  uint8_t kind;  // bits 0-6 the texture slot, bit 7 hovered
  GuiCallback callback;
  int16_t x, y;  // centre in design units
  int16_t hitMinX, hitMaxX, hitMinY, hitMaxY;  // mirrored pixels, written when drawn
  char* label;   // owned
  int32_t param;
  uint16_t labelWidth;
};
constexpr int GuiWidgetSlots = 256;
constexpr uint8_t WidgetHovered = 0x80;
constexpr uint8_t WidgetKindMask = 0x7F;

// GuiState flags and requests bits.
constexpr uint8_t GuiMenuClosable = 0x80;
constexpr uint8_t GuiTextEntry = 0x40;
constexpr uint8_t GuiRequestClose = 0x01;
constexpr uint8_t GuiRequestProjection = 0x02;

struct GuiStateRecord {
  uint8_t screen;       // ScreenId of the widget table
  uint8_t widgetCount;
  uint8_t flags;        // menu closable, text entry
  std::atomic<uint8_t> requests;  // close after the click pass, projection changed
  GuiTexture* textures;
  GuiWidget* widgets;
  int16_t mouseX, mouseY;  // mirrored pixels from the centre
  char** saveNames;        // 1024 entries
  int16_t saveFirstRow;
  int16_t componentListOffset;
  int16_t materialListOffset;  // first listed row of the material selector
  int16_t selectedSave;
  uint8_t saveVisibleRows;
  int16_t matBoxSlide;
  int8_t matBoxStep;
  char* matBoxName;
  int16_t compBoxSlide;
  int8_t compBoxStep;
  char* compBoxName;
  int8_t rotBoxSlide;
  int8_t rotBoxStep;
  int8_t rotBoxFacing;
};

extern GuiTexture* GuiTextures;  // GuiTextureSlots records
extern GuiWidget* GuiWidgets;    // GuiWidgetSlots records
extern GuiStateRecord GuiState;
constexpr int GuiSaveNameSlots = 1024;
