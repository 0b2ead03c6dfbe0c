/*
 * Holds the widgets of one screen at a time and turns clicks into actions. A screen builder
 * empties the table with BeginScreen and appends with AddWidget; HandleGuiClick then walks the
 * hovered widgets and runs each one's callback or, without one, the rule its screen has for that
 * index. Either may replace the whole table during the walk. The table owns its labels as heap
 * copies, so they are changed through SetWidgetLabel, which frees the old one.
 */
#include "gui/widgets.h"

#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/options.h"
#include "gui/language.h"
#include "gui/option_screens.h"
#include "gui/selectors.h"
#include "gui/ui_mode.h"
#include "render/graphics.h"
#include "ship/player_record.h"
#include "sound/sound.h"
#include "sound/sound_slots.h"

namespace {
// The click of every widget a click acts on.
void PlayWidgetClick() { PlayClickSound(); }
}  // namespace

void (*GuiClickSound)() = PlayWidgetClick;

void AddWidget(GuiStateRecord* state, uint8_t kind, int32_t languageLine, const char* text, int16_t x, int16_t y,
               GuiCallback callback, int32_t param) {
  if (!state->widgets || state->widgetCount >= GuiWidgetSlots - 1) {
    // widgetCount is one byte: the 256th entry stays free so the count never wraps to 0.
    return;
  }
  GuiWidget& widget = state->widgets[state->widgetCount];
  // The whole byte is replaced, so flags left by the slot's previous widget go too.
  widget.kind = kind & WidgetKindMask;
  widget.callback = callback;
  widget.x = x;
  widget.y = y;
  widget.param = param;
  widget.hitMinX = widget.hitMaxX = widget.hitMinY = widget.hitMaxY = 0;
  widget.labelWidth = 0;
  // The old label is freed before the new one is copied, so text must not point into it.
  free(widget.label);
  if (languageLine != 0) {
    // A line number outside the table gives the empty text.
    widget.label = CopyString(languageLine > 0 && languageLine < LanguageLineCount ? LanguageLine(languageLine) : "");
  } else if (text && strlen(text) >= 2) {
    widget.label = CopyString(text);
  } else {
    widget.label = CopyString("");
  }
  state->widgetCount = static_cast<uint8_t>(state->widgetCount + 1);
}

void ClearWidgets() {
  if (GuiWidgets) {
    for (int i = 0; i < GuiState.widgetCount; ++i) {
      free(GuiWidgets[i].label);
      GuiWidgets[i].label = nullptr;
      GuiWidgets[i].callback = nullptr;
      GuiWidgets[i].param = ParamOwnIndex;
    }
  }
  GuiState.saveVisibleRows = 0;
  GuiState.widgetCount = 0;
}

void BeginScreen(uint8_t screen) {
  ClearWidgets();
  GuiState.screen = screen;
}

void SetWidgetLabel(int index, const char* text) {
  if (!GuiWidgets || index < 0 || index >= GuiState.widgetCount) return;
  free(GuiWidgets[index].label);
  GuiWidgets[index].label = CopyString(text ? text : "");
}

// A value of 0 puts the knob 186 left of the bar's x, 0.5 puts it 1 left and 1 puts it 184 right.
int16_t SliderKnobX(int16_t barX, float f) { return static_cast<int16_t>(FloatToInt(barX - 186.0f + f * 370.0f)); }

void SetSliderValueText(uint16_t index, float f, const char* text) {
  // This group runs left end, bar, knob, right end, the order ClickSliderBar also expects. The
  // legacy options screen orders its sliders differently and moves their knobs itself.
  if (index + 3 >= GuiState.widgetCount) return;
  SetWidgetLabel(index + 3, text);
  GuiWidgets[index + 2].x = SliderKnobX(GuiWidgets[index + 1].x, f);
}

void ClickSliderBar(int32_t barIndex) {
  if (!GuiWidgets || barIndex < 1 || barIndex + 2 >= GuiState.widgetCount) return;
  const float scale = GuiScale > 0 ? GuiScale : 1.0f;
  // The click in design units, un-mirrored.
  const float clickX = -static_cast<float>(GuiState.mouseX) / scale;
  const float knobX = GuiWidgets[barIndex + 1].x;
  if (knobX > clickX) {
    // The callback is copied before the first call, which may rebuild the table, so the second
    // call still runs the same function. The fixed two steps can stop short of the click or pass
    // it.
    GuiCallback down = GuiWidgets[barIndex - 1].callback;
    for (int i = 0; i < 2 && down; ++i) down(barIndex - 1);
  } else if (knobX < clickX) {
    GuiCallback up = GuiWidgets[barIndex + 2].callback;
    for (int i = 0; i < 2 && up; ++i) up(barIndex + 2);
  }
}

namespace {

void CloseMenu() {
  if (GuiPlayer) ToggleUIMode(&UiMode, &GuiPlayer->target);
}

// The rule of the current screen for a hovered widget without a callback; -1 quits.
int ApplyScreenRule(int index) {
  switch (GuiState.screen) {
    case ScreenNotice: CloseMenu(); return 1;
    case ScreenNoticeAlt: if (index == 3) CloseMenu(); return 1;
    case ScreenInfo: if (index == 0) CloseMenu(); return 1;
    case ScreenSaveBrowser:
      if (index == 2) {
        BuildTitleScreen();
      } else if (index >= 3) {
        GuiState.selectedSave = static_cast<int16_t>(GuiState.saveFirstRow + index - 3);
        HighlightSaveRows();
      }
      return 1;
    case ScreenLanguageList:
      if (index >= 1) ChooseLanguage(GuiWidgets[index].label);
      return 1;
    case ScreenDualSelector: ApplyDualSelectorRule(index); return 1;
    case ScreenLegacyOptions: ApplyLegacyOptionsRule(index); return 1;
    case ScreenShipName: ApplyShipNameRule(index); return 1;
    case ScreenMainMenu:
      // The main menu's five buttons by index; no other screen has these meanings.
      if (index == 0 || index == 1 || index == 4) BuildNoticeScreen();
      if (index == 2) BuildGraphicsOptionsTab();
      if (index == 3) return -1;
      return 1;
    default: return 1;
  }
}

}  // namespace

int32_t HandleGuiClick(int32_t click) {
  if (click == 1 && GuiWidgets) {
    // The count is read again on every pass: an action may rebuild the table.
    for (int n = 0; n < GuiState.widgetCount; ++n) {
      GuiWidget& widget = GuiWidgets[n];
      if ((widget.kind & WidgetHovered) == 0) continue;
      if (GuiClickSound) GuiClickSound();
      // The widget is not touched after its callback or rule has run, since that may have rebuilt
      // the table.
      if (widget.callback) {
        widget.callback(widget.param == ParamOwnIndex ? n : widget.param);
        continue;
      }
      if (widget.param == ParamQuit) return -1;
      if (ApplyScreenRule(n) == -1) return -1;
    }
  }
  // fetch_and tests and clears the request in one step. It is cleared even when the menu cannot be
  // closed, so it does not wait for a later pass; a pass that returned -1 leaves it set.
  if (GuiState.requests.fetch_and(static_cast<uint8_t>(~GuiRequestClose)) & GuiRequestClose) {
    if (GuiState.flags & GuiMenuClosable) CloseMenu();
  }
  return 1;
}
