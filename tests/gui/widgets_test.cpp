// The widget table and the click dispatch, with a fake cursor layer and click sound: hovered
// widgets in index order, rebuilds in the middle of a pass, quitting, the close request, the
// slider bar, screen rules only where they belong, and the UI-mode toggle and its requests.
#include <thread>

#include "control/input.h"
#include "gui/language.h"
#include "gui/option_screens.h"
#include "gui/selectors.h"
#include "gui_fixture.h"
#include "render/graphics.h"

namespace {

// Widget callbacks are plain functions that receive only a parameter, so they report through these
// globals. Tests set the call counts back to 0 before the click they measure.
int FirstCalls = 0, SecondCalls = 0, LastParam = 0;
// Replaces the whole widget table while HandleGuiClick is still going through it, which is the
// case the pass has to survive.
void RebuildOnClick(int32_t param) {
  ++FirstCalls;
  LastParam = param;
  BuildMainMenu();
}
// Leaves the widget table alone, so a pass goes on to the next hovered widget after it.
void CountSecond(int32_t param) {
  ++SecondCalls;
  LastParam = param;
}

using Widgets = HeadlessGui;

// A line number inside the language table wins over the given text. With 0 the text is used, but
// only from two characters up, so "x" gives an empty label and "OK" stays. Numbers outside the
// table, 5000 and -3, give an empty label too.
TEST_F(Widgets, AddWidgetTakesTheLanguageLineOrATextOfTwoCharactersOrNothing) {
  BeginScreen(ScreenBlank);
  AddWidget(&GuiState, KindLabel, 14, "ignored", 0, 0, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 0, "x", 0, 0, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 0, "OK", 0, 0, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 5000, nullptr, 0, 0, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, -3, nullptr, 0, 0, nullptr, ParamOwnIndex);
  EXPECT_STREQ(LabelOf(0), LanguageLine(14));
  EXPECT_STREQ(LabelOf(1), "");
  EXPECT_STREQ(LabelOf(2), "OK");
  EXPECT_STREQ(LabelOf(3), "") << "a line number past the table";
  EXPECT_STREQ(LabelOf(4), "");
}

// An eight-bit count that wrapped would end at 300 - 256 = 44. The count stops at 255 instead and
// the later widgets are dropped.
TEST_F(Widgets, AFullTableDropsFurtherWidgetsWithoutWrappingTheCount) {
  BeginScreen(ScreenBlank);
  for (int i = 0; i < 300; ++i) AddWidget(&GuiState, KindLabel, 0, "row", 0, 0, nullptr, ParamOwnIndex);
  EXPECT_EQ(GuiState.widgetCount, 255);
}

// The pass looks at the table as it stands at each index. After the first callback builds the main
// menu, index 1 is a new widget without a hover mark, so CountSecond is not reached. One click
// makes one sound, however many widgets are hovered.
TEST_F(Widgets, TwoHoveredWidgetsActInOrderAndARebuildClearsTheSecond) {
  BeginScreen(ScreenBlank);
  AddWidget(&GuiState, KindButton, 0, "first", 0, 0, RebuildOnClick, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 0, "second", 0, 0, CountSecond, 7);
  Hover(0);
  Hover(1);
  FirstCalls = SecondCalls = 0;
  EXPECT_EQ(HandleGuiClick(1), 1);
  EXPECT_EQ(FirstCalls, 1);
  EXPECT_EQ(LastParam, 0) << "the parameter -1 passes the widget's own index";
  EXPECT_EQ(SecondCalls, 0) << "index 1 is a widget of the new, un-hovered table";
  EXPECT_EQ(GuiState.screen, ScreenMainMenu);
  EXPECT_EQ(gui_fixture::ClickSounds, 1);

  // Without a rebuild both callbacks run in index order: the first passes 11, then the second
  // passes its own index 1, which is the value left in LastParam.
  BeginScreen(ScreenBlank);
  AddWidget(&GuiState, KindButton, 0, "a", 0, 0, CountSecond, 11);
  AddWidget(&GuiState, KindButton, 0, "b", 0, 0, CountSecond, ParamOwnIndex);
  Hover(0);
  Hover(1);
  SecondCalls = 0;
  HandleGuiClick(1);
  EXPECT_EQ(SecondCalls, 2);
  EXPECT_EQ(LastParam, 1);
}

// Without a callback, ParamQuit ends the pass at once with -1: the later hovered widget is not
// called and a pending close request stays. With a callback it is an ordinary parameter, handed
// over while the click returns 1.
TEST_F(Widgets, TheQuitParameterQuitsWithoutACallbackAndIsPassedWithOne) {
  BeginScreen(ScreenBlank);
  AddWidget(&GuiState, KindButton, 0, "quit", 0, 0, nullptr, ParamQuit);
  AddWidget(&GuiState, KindButton, 0, "later", 0, 0, CountSecond, 3);
  Hover(0);
  Hover(1);
  GuiState.requests |= GuiRequestClose;
  SecondCalls = 0;
  EXPECT_EQ(HandleGuiClick(1), -1);
  EXPECT_EQ(SecondCalls, 0);
  EXPECT_EQ(gui_fixture::ClickSounds, 1);
  EXPECT_TRUE(GuiState.requests & GuiRequestClose) << "the close request is not looked at";
  // Cleared by hand because the quit left it pending; the next click, which finishes its pass,
  // would otherwise act on it.
  GuiState.requests &= static_cast<uint8_t>(~GuiRequestClose);

  BeginScreen(ScreenBlank);
  AddWidget(&GuiState, KindButton, 0, "quit", 0, 0, CountSecond, ParamQuit);
  Hover(0);
  EXPECT_EQ(HandleGuiClick(1), 1);
  EXPECT_EQ(LastParam, ParamQuit);
}

// Both screens use slot 2, the title screen for quitting and the main menu for its options button.
// Building the menu must overwrite the parameter, or a click on options would return -1.
TEST_F(Widgets, AQuitLeftOnTheTitleScreenNeverFiresOnTheMainMenu) {
  BuildTitleScreen();
  EXPECT_EQ(GuiWidgets[2].param, ParamQuit);
  BuildMainMenu();
  EXPECT_EQ(GuiWidgets[2].param, ParamOwnIndex);
  EXPECT_EQ(GuiWidgets[2].callback, nullptr);
  Hover(2);  // the options button
  EXPECT_EQ(HandleGuiClick(1), 1);
  EXPECT_EQ(GuiState.screen, ScreenGraphicsTab);
}

// The main menu's buttons have no work of their own in this table of cases beyond their index: 3
// quits and leaves the screen as it is, 2 opens the graphics tab, and the others lead to the
// notice.
TEST_F(Widgets, TheMainMenuRulesByIndex) {
  struct Case {
    int index;
    int result;
    uint8_t screen;
  } cases[] = {{0, 1, ScreenNotice}, {1, 1, ScreenNotice}, {2, 1, ScreenGraphicsTab}, {3, -1, ScreenMainMenu},
               {4, 1, ScreenNotice}};
  for (const Case& c : cases) {
    // Built again for each case, because the click before may have switched to another screen.
    BuildMainMenu();
    Hover(c.index);
    EXPECT_EQ(HandleGuiClick(1), c.result) << c.index;
    EXPECT_EQ(GuiState.screen, c.screen) << c.index;
  }
}

// All five rows are hovered in one pass, so a rule that went by the index alone would quit at
// index 3 and return -1.
TEST_F(Widgets, TheMainMenuRuleDoesNotReachOtherScreens) {
  BuildRowMenu();
  for (int i = 0; i < 5; ++i) Hover(i);
  EXPECT_EQ(HandleGuiClick(1), 1) << "index 3 of the row menu does not quit";
  EXPECT_EQ(GuiState.screen, ScreenRowMenu);
}

// The graphics tab clears GuiMenuClosable, so the toggle is refused with 0. Clicking OK asks for
// the close instead, which is carried out once the pass is over; the request bit is then cleared,
// so the next click does not close the menu again.
TEST_F(Widgets, ACloseRequestClosesTheMenuOnceAfterThePass) {
  ToggleUIMode(&UiMode, &player_.target);
  BuildGraphicsOptionsTab();
  EXPECT_FALSE(GuiState.flags & GuiMenuClosable);
  EXPECT_EQ(ToggleUIMode(&UiMode, &player_.target), 0);
  EXPECT_EQ(UiMode, UiMenu) << "an options tab cannot be left but by OK";
  // Sends the file that OK saves to a name the test can check. The usual path is put back at the
  // end.
  OptionsFilePath = "options";
  Hover(5);  // OK
  HandleGuiClick(1);
  EXPECT_EQ(UiMode, UiPlay);
  EXPECT_FALSE(GuiState.requests & GuiRequestClose);
  EXPECT_TRUE(FileExists("options"));
  // Nothing left to close: a further pass over nothing hovered keeps the mode.
  GuiWidgets[5].kind &= WidgetKindMask;
  UiMode = UiMenu;
  HandleGuiClick(1);
  EXPECT_EQ(UiMode, UiMenu);
  OptionsFilePath = "config/text/options";
}

TEST_F(Widgets, TheNoticeClosesOnAnyClick) {
  UiMode = UiMenu;
  BuildNoticeScreen();
  Hover(3);
  HandleGuiClick(1);
  EXPECT_EQ(UiMode, UiPlay);
  EXPECT_EQ(gui_fixture::CursorShown, 0);
}

class SliderClicks : public HeadlessGui {
 protected:
  // The order matters: the field of view is set before the tab is built, because the knob is
  // placed by its value, and the knob's position is read only after that. A scale of 1 makes mouse
  // and design coordinates the same size.
  void SetUp() override {
    HeadlessGui::SetUp();
    GuiScale = 1.0f;
    Options.FOV = 75;
    BuildGraphicsOptionsTab();  // FOV slider: 22 left, 23 bar, 24 knob, 25 right
    knobX_ = GuiWidgets[24].x;
  }
  // Calls the slider bar's handler directly, so no widget has to be hovered and only the mouse
  // position decides the outcome.
  void ClickAt(float designX) {
    GuiState.mouseX = static_cast<int16_t>(-designX);  // mirrored
    ClickSliderBar(23);
  }
  // The knob's x with the field of view at 75; the tests click 50 to either side of it or right on
  // it.
  int16_t knobX_ = 0;
};

// One click on the bar counts as two steps of 5, so 75 becomes 65.
TEST_F(SliderClicks, LeftOfTheKnobStepsDownTwice) {
  ClickAt(knobX_ - 50.0f);
  EXPECT_EQ(Options.FOV, 65);
}

// Two steps up give 85. The change must also ask for a new projection and renew the value shown in
// the label of widget 25, or the view and the text would keep the old number.
TEST_F(SliderClicks, RightOfTheKnobStepsUpTwice) {
  ClickAt(knobX_ + 50.0f);
  EXPECT_EQ(Options.FOV, 85);
  EXPECT_TRUE(GuiState.requests & GuiRequestProjection);
  EXPECT_STREQ(LabelOf(25), "85");
}

TEST_F(SliderClicks, OnTheKnobNothingHappens) {
  ClickAt(knobX_);
  EXPECT_EQ(Options.FOV, 75);
}

using UiModeToggle = HeadlessGui;

// The toggle returns 1 when it opens the menu and 0 when it closes it. Mode, cursor and the
// target's menu flag must change together both ways. The notice is built in between to show that
// closing builds no screen.
TEST_F(UiModeToggle, PlayOpensTheMenuAndMenuClosesIt) {
  EXPECT_EQ(ToggleUIMode(&UiMode, &player_.target), 1);
  EXPECT_EQ(UiMode, UiMenu);
  EXPECT_EQ(gui_fixture::CursorShown, 1);
  EXPECT_TRUE(player_.target.stateFlags & TargetMenuOpen);
  EXPECT_EQ(GuiState.screen, ScreenMainMenu);
  EXPECT_EQ(GuiState.widgetCount, 5);
  BuildNoticeScreen();
  EXPECT_EQ(ToggleUIMode(&UiMode, &player_.target), 0);
  EXPECT_EQ(UiMode, UiPlay);
  EXPECT_EQ(gui_fixture::CursorShown, 0);
  EXPECT_FALSE(player_.target.stateFlags & TargetMenuOpen);
  EXPECT_EQ(GuiState.screen, ScreenNotice) << "closing leaves the table as it was";
}

// The menu shows only the failure of the save its own opening made (Esc's, after the toggle):
// an opening that saves nothing (the window losing the focus) shows none from earlier.
TEST_F(UiModeToggle, AnOpeningOfTheMenuShowsNoEarlierSavesFailure) {
  KeepMenuSaveFailure("Could not save saves/Default.hvb: no space left on device");
  ASSERT_EQ(ToggleUIMode(&UiMode, &player_.target), 1);
  EXPECT_EQ("", MenuSaveFailureLine());
  ToggleUIMode(&UiMode, &player_.target);
}

// In chat mode the toggle only logs a line. In play mode with GuiMenuClosable cleared it does
// nothing either. The cursor value of -1 shows that neither call touched the cursor.
TEST_F(UiModeToggle, ChatOnlyWarnsAndAClosedMenuBitChangesNothing) {
  UiMode = UiChat;
  EXPECT_EQ(ToggleUIMode(&UiMode, &player_.target), 0);
  EXPECT_EQ(UiMode, UiChat);
  EXPECT_NE(Log().find("Problem setting UI Mode"), std::string::npos);
  UiMode = UiPlay;
  GuiState.flags &= static_cast<uint8_t>(~GuiMenuClosable);
  EXPECT_EQ(ToggleUIMode(&UiMode, &player_.target), 0);
  EXPECT_EQ(UiMode, UiPlay);
  EXPECT_EQ(gui_fixture::CursorShown, -1);
}

// The worker only leaves a request; the thread that calls ServiceUIModeRequest changes the mode.
// The first service opens the menu and returns 1, the second finds nothing left and returns 0.
TEST_F(UiModeToggle, AWorkersRequestIsCarriedOutOnceOnTheServicingThread) {
  std::thread worker([] {
    CheckWindowFocus(false, false);
    CheckWindowFocus(true, true);
  });
  // Joined before the checks, so that the worker's request is complete and visible to this thread.
  worker.join();
  EXPECT_EQ(UiMode, UiPlay) << "the worker changed nothing itself";
  EXPECT_EQ(gui_fixture::CursorShown, -1);
  EXPECT_EQ(ServiceUIModeRequest(), 1);
  EXPECT_EQ(UiMode, UiMenu);
  EXPECT_EQ(ServiceUIModeRequest(), 0);
  EXPECT_EQ(UiMode, UiMenu);
  // A request that finds the menu already open does not close it.
  RequestUIModeToggle();
  EXPECT_EQ(ServiceUIModeRequest(), 0);
  EXPECT_EQ(UiMode, UiMenu);
  CheckWindowFocus(false, false);  // in the menu a focus loss asks nothing
  EXPECT_FALSE(UIModeToggleRequested());
}

// The request comes from the change from focused to unfocused, not from being unfocused. A second
// report without focus asks nothing, and only after the focus has come back does losing it ask
// again.
TEST_F(UiModeToggle, OnlyAWindowThatHadTheFocusAsksWhenItLosesIt) {
  CheckWindowFocus(true, false);
  CheckWindowFocus(false, false);  // lost
  EXPECT_EQ(ServiceUIModeRequest(), 1);
  ToggleUIMode(&UiMode, &player_.target);  // back to play, the window still without focus
  CheckWindowFocus(false, false);
  EXPECT_FALSE(UIModeToggleRequested()) << "no focus to lose: the menu does not reopen";
  CheckWindowFocus(true, false);
  CheckWindowFocus(false, false);
  EXPECT_TRUE(UIModeToggleRequested());
  // Uses up the request just checked, so that it is not left pending after the test.
  ServiceUIModeRequest();
}

}  // namespace
