// The menus, selectors, tutorial and chat line as the input layer below reaches them: start-up
// fills the input layer's hook table and the HUD's chat-line source with these.
#pragma once

void InstallGuiControlHooks();
