// The menu calls of the input layer below: the UI-mode toggle, the selectors, the menu click
// and the menu's scrolling keys and wheel; start-up installs them in the input hook table.
#pragma once

void InstallGuiControlHooks();
