#include "gui/control_hooks.h"

#include "control/input_hooks.h"
#include "control/ui_mode.h"
#include "gui/gui_draw.h"
#include "gui/selectors.h"
#include "gui/ui_mode.h"
#include "gui/widgets.h"
#include "ship/player_record.h"

namespace {

int ToggleForLocalPlayer() { return GuiPlayer ? ToggleUIMode(&UiMode, &GuiPlayer->target) : 0; }
void MaterialSelectorHook() { BuildMaterialSelector(); }
void ComponentSelectorHook() { BuildComponentSelector(); }

int ClickHook(int) {
  const int result = HandleGuiClick(1);
  UpdateGuiHover();  // the pass may have built a new screen under the mouse
  return result;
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

}  // namespace

void InstallGuiControlHooks() {
  ControlHooks.toggleUiMode = ToggleForLocalPlayer;
  ControlHooks.buildMaterialSelector = MaterialSelectorHook;
  ControlHooks.buildComponentSelector = ComponentSelectorHook;
  ControlHooks.handleGuiClick = ClickHook;
  ControlHooks.scrollMenuList = ScrollHook;
}
