// The calls the key map and the mouse handlers make into the menus, selectors and tutorial.
// Those live above player control, so start-up installs them here; a hook left null does
// nothing (and a null ToggleUIMode leaves the mode unchanged).
#pragma once
#include <cstdint>

// Tutorial steps the input waits for.
enum TutorialWaits : uint8_t {
  TutorialWaitSpace = 1,
  TutorialWaitEsc = 2,
  TutorialWaitBlockSelect = 3,
  TutorialWaitPlaceBlock = 4,
  TutorialWaitEscOrBlockSelect = 5,
  TutorialWaitMove = 12,
  TutorialWaitLaser = 13,
  TutorialWaitUse = 14,
};

struct ControlHookTable {
  // Switches between Play and Menu for the local player's cursor; 1 when it opened the menu.
  int (*toggleUiMode)();
  // The selector screens opened by the block-select key.
  void (*buildMaterialSelector)();
  void (*buildComponentSelector)();
  // The tutorial: the step it waits for, advancing it, starting and ending it.
  uint8_t (*tutorialWait)();
  void (*advanceTutorial)();
  void (*startTutorial)();
  void (*endTutorial)();
  // A click on the menu; -1 asks to quit.
  int (*handleGuiClick)(int button);
  // The mouse in mirrored pixels (half the window minus the cursor) and the hover update.
  void (*updateGuiHover)(int mouseX, int mouseY);
  // Arrow keys and wheel notches in the menu: the current screen's list scrolls (up 1 or 0);
  // fromWheel also scrolls the save list on screens that show one.
  void (*scrollMenuList)(int up, int fromWheel);
};

extern ControlHookTable ControlHooks;

// The tutorial waits for this step (the Tutorial option set and the wait matching).
bool TutorialWaitsFor(uint8_t wait);
void AdvanceTutorialHook();
