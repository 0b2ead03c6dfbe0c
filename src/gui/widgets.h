// The widget table's screens and kinds, adding and clearing widgets, the slider group and
// the click dispatch that runs a hovered widget's callback or its screen's rule.
#pragma once
#include <cstdint>

#include "gui/gui_state.h"

enum WidgetKind : uint8_t {
  KindButton = 1,
  KindToggleOn = 3,
  KindToggleOff = 5,
  KindSliderLeft = 7,
  KindSliderRight = 9,
  KindSliderBar = 11,
  KindSliderKnob = 13,
  KindScrollUp = 15,
  KindScrollDown = 17,
  KindScrollKnob = 19,
  KindScrollBar = 21,
  KindLabel = 22,
  KindListRow = 23,
  KindListRowSelected = 25,
  KindWhiteLabel = 27,
  KindTitleLogo = 28,
  KindTabBackground = 57,
  KindTabDivider = 58,
  KindTab = 59,
  KindPanelLarge = 65,
  KindPanelSide = 66,
  KindPanelSmall = 67,
  KindCrtPicture = 69,
  KindTerminalText = 70,
  KindCategoryClosed = 72,
  KindCategoryOpen = 74,
};

enum ScreenId : uint8_t {
  ScreenMainMenu = 0,
  ScreenLegacyOptions = 1,
  ScreenDualSelector = 2,
  ScreenRowMenu = 3,
  ScreenSaveBrowser = 4,
  ScreenLanguageList = 5,
  ScreenNotice = 6,
  ScreenGraphicsTab = 7,
  ScreenGameplayTab = 8,
  ScreenControlsTab = 9,
  ScreenSoundTab = 10,
  ScreenAdvancedTab = 11,
  ScreenMaterialSelector = 12,
  ScreenComponentSelector = 13,
  ScreenTabFrame = 14,
  ScreenTitle = 20,
  ScreenInfo = 21,
  ScreenBlank = 22,
  ScreenNoticeAlt = 23,
  ScreenBackupBrowser = 24,
  ScreenFontTest = 30,
  ScreenShipName = 40,
};

// Parameters with a meaning of their own.
constexpr int32_t ParamOwnIndex = -1;  // the callback receives the widget's index
constexpr int32_t ParamQuit = -2;      // without a callback: quit the game

// Appends one widget; its label is language line n when n is not 0, else a copy of text when
// it has at least two characters, else empty. A full table drops the widget.
void AddWidget(GuiStateRecord* state, uint8_t kind, int32_t languageLine, const char* text, int16_t x, int16_t y,
               GuiCallback callback, int32_t param);
// Frees the labels and callbacks of the widgets in use and empties the table.
void ClearWidgets();
// The start of every screen builder: the table emptied and the screen set.
void BeginScreen(uint8_t screen);
// Replaces a widget's label with a copy of text.
void SetWidgetLabel(int index, const char* text);

// The knob's x for a value at position f on the bar at barX.
int16_t SliderKnobX(int16_t barX, float f);
// The slider group at i: the value text on i + 3 and the knob i + 2 moved to f.
void SetSliderValueText(uint16_t index, float f, const char* text);
// The bar's callback: two steps toward the click.
void ClickSliderBar(int32_t barIndex);

// The click sound of every widget a click acts on; tests replace it.
extern void (*GuiClickSound)();

// The click pass over the hovered widgets: -1 asks to quit, 1 otherwise. Then the close
// request set during the pass is carried out once.
int32_t HandleGuiClick(int32_t click);
