// Connects player control with the GUI above it: the tutorial and menu hover calls of the key
// map and mouse handlers, and the chat line the HUD draws.
#pragma once

// Fills ControlHooks with what the GUI offers and gives the HUD the chat line. Once, at start.
void InstallControlHooks();
