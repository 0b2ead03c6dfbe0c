// A headless GUI: the records without GL, the shipped language texts, a fake mouse-cursor
// layer and click sound, and a player of the test's own.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/log.h"
#include "core/options.h"
#include "gui/gui_draw.h"
#include "gui/ui_mode.h"
#include "gui/widgets.h"
#include "ship/player_record.h"
#include "support/test_support.h"

namespace gui_fixture {
inline int ClickSounds = 0;
inline int CursorShown = -1;  // last request: 1 shown, 0 hidden, -1 none
inline void CountClick() { ++ClickSounds; }
inline void RecordCursor(bool shown) { CursorShown = shown ? 1 : 0; }
}  // namespace gui_fixture

class HeadlessGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    SetDefaultOptions();
    dir_.CopyFromSource("config/language");
    SetOptionString(&Options.Language, "english");
    InitGuiRecords();
    // The hover-able kinds, as the texture table has them.
    for (int slot : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 23, 24, 25, 26, 59, 60,
                     61, 62, 63, 64, 70, 72, 73, 74, 75})
      GuiTextures[slot].flags = 1;
    GuiState.flags |= GuiMenuClosable;
    gui_fixture::ClickSounds = 0;
    gui_fixture::CursorShown = -1;
    GuiClickSound = gui_fixture::CountClick;
    GuiSetMouseCursor = gui_fixture::RecordCursor;
    player_ = Player{};
    player_.selection.flags = 2;
    player_.selection.material = 1;
    player_.selection.component = 2;
    GuiPlayer = &player_;
    UiMode = UiPlay;
  }
  void TearDown() override {
    ClearWidgets();
    GuiClickSound = nullptr;
    GuiSetMouseCursor = nullptr;
    UiMode = UiPlay;
  }
  void Hover(int index) { GuiWidgets[index].kind |= WidgetHovered; }
  uint8_t KindOf(int index) const { return GuiWidgets[index].kind & WidgetKindMask; }
  const char* LabelOf(int index) const { return GuiWidgets[index].label; }
  std::string Log() const { return ReadFile("errors.txt"); }

  FreshDirectory dir_;
  Player player_;
};
