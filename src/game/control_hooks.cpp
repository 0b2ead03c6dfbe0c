// The control hooks the game installs.
#include "game/control_hooks.h"

#include "control/chat_line.h"
#include "control/input_hooks.h"
#include "control/player.h"
#include "gui/gui_draw.h"
#include "gui/gui_state.h"
#include "gui/hud.h"
#include "gui/tutorial.h"

namespace {

uint8_t CurrentTutorialWait() { return TutorialWait.load(); }
void AdvanceLocalTutorial() { AdvanceTutorial(&LocalPlayer); }

// UpdateGuiHover takes no arguments, so the position, narrowed to 16 bits, has to be in GuiState
// before the call.
void HoverAt(int mouseX, int mouseY) {
  GuiState.mouseX = static_cast<int16_t>(mouseX);
  GuiState.mouseY = static_cast<int16_t>(mouseY);
  UpdateGuiHover();
}

// Fills the view's own buffer, bounded by its size, so the HUD draws from a snapshot.
bool HudChatLine(HudChatView* view) {
  return SnapshotChatLine(view->text, sizeof view->text, &view->cursor, &view->blinkTime);
}

}  // namespace

// Until this runs, the hooks set here do not lead to the GUI.
void InstallControlHooks() {
  ControlHooks.tutorialWait = CurrentTutorialWait;
  ControlHooks.advanceTutorial = AdvanceLocalTutorial;
  ControlHooks.startTutorial = StartTutorial;
  ControlHooks.endTutorial = EndTutorial;
  ControlHooks.updateGuiHover = HoverAt;
  HudChatLineSource = HudChatLine;
}
