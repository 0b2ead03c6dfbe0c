#include "gui/control_hooks.h"

#include <cstring>
#include <mutex>

#include "control/chat_line.h"
#include "control/input_hooks.h"
#include "control/ui_mode.h"
#include "gui/gui_draw.h"
#include "gui/hud.h"
#include "gui/selectors.h"
#include "gui/tutorial.h"
#include "gui/ui_mode.h"
#include "gui/widgets.h"
#include "ship/player_record.h"

namespace {

int ToggleForLocalPlayer() { return GuiPlayer ? ToggleUIMode(&UiMode, &GuiPlayer->target) : 0; }
void MaterialSelectorHook() { BuildMaterialSelector(); }
void ComponentSelectorHook() { BuildComponentSelector(); }
uint8_t TutorialWaitHook() { return TutorialWait.load(); }
void AdvanceTutorialForPlayer() { AdvanceTutorial(GuiPlayer); }

int ClickHook(int) {
  const int result = HandleGuiClick(1);
  UpdateGuiHover();  // the pass may have built a new screen under the mouse
  return result;
}

void HoverHook(int mouseX, int mouseY) {
  GuiState.mouseX = static_cast<int16_t>(mouseX);
  GuiState.mouseY = static_cast<int16_t>(mouseY);
  UpdateGuiHover();
}

// The arrows, page keys and wheel in the menu: the selector's list, or the save list for the
// wheel on a browser.
void ScrollHook(int up, int fromWheel) {
  if (GuiState.screen == ScreenMaterialSelector || GuiState.screen == ScreenComponentSelector) {
    ScrollSelectorList(up);
  } else if (fromWheel && GuiState.saveVisibleRows != 0) {
    ScrollSaveList(up);
  }
}

// A copy of the open chat line, taken under its lock.
bool ChatSource(HudChatView* view) {
  std::lock_guard<std::mutex> lock(ChatLineMutex);
  if (!ChatLine.text || ChatLine.cursor == ChatCursorClosed) return false;
  strncpy(view->text, ChatLine.text, sizeof view->text - 1);
  view->text[sizeof view->text - 1] = 0;
  view->cursor = ChatLine.cursor;
  view->blinkTime = ChatLine.blinkTime;
  return true;
}

}  // namespace

void InstallGuiControlHooks() {
  ControlHooks.toggleUiMode = ToggleForLocalPlayer;
  ControlHooks.buildMaterialSelector = MaterialSelectorHook;
  ControlHooks.buildComponentSelector = ComponentSelectorHook;
  ControlHooks.tutorialWait = TutorialWaitHook;
  ControlHooks.advanceTutorial = AdvanceTutorialForPlayer;
  ControlHooks.startTutorial = StartTutorial;
  ControlHooks.endTutorial = EndTutorial;
  ControlHooks.handleGuiClick = ClickHook;
  ControlHooks.updateGuiHover = HoverHook;
  ControlHooks.scrollMenuList = ScrollHook;
  HudChatLineSource = ChatSource;
}
