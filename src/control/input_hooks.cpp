// The hook table and the UI mode.
#include "control/input_hooks.h"

#include "control/ui_mode.h"
#include "core/options.h"

std::atomic<uint8_t> UiMode{UiPlay};

ControlHookTable ControlHooks{};

// The tests run left to right, so the step is asked for only with the option set and the hook
// installed.
bool TutorialWaitsFor(uint8_t wait) {
  return Options.Tutorial && ControlHooks.tutorialWait && ControlHooks.tutorialWait() == wait;
}

void AdvanceTutorialHook() {
  if (ControlHooks.advanceTutorial) ControlHooks.advanceTutorial();
}
