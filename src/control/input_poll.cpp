// The key and button polls of player control.
#include "control/input_poll.h"

#include "platform/window.h"

int (*ControlPollKey)(int key) = PlatformGetKey;
int (*ControlPollButton)(int button) = PlatformGetMouseButton;

static int WindowHasFocus() { return PlatformGetWindowParam(PARAM_ACTIVE); }
int (*ControlWindowActive)() = WindowHasFocus;

// The range test runs first, so a code outside 0 to KEY_LAST counts as not held and never reaches
// the poll, whichever function is installed there.
bool IsKeyHeld(int key) { return key >= 0 && key <= KEY_LAST && ControlPollKey(key) == PRESS; }
bool IsButtonHeld(int button) {
  return button >= 0 && button <= MOUSE_BUTTON_LAST && ControlPollButton(button) == PRESS;
}
