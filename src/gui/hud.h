// The HUD drawn over the ship in play: chat line, message lines, the ship's file name, the
// tutorial window, the frame counter, and with the suit on the tool lights, the crosshair and
// the bottom-left block display whose name and rotation boxes slide out and back on a change.
#pragma once
#include <cstdint>

#include "ship/block.h"

struct Player;

// The tool lights and crosshair of a ToolMode, and whether it shows a block.
struct ToolDisplay {
  uint8_t lights[4];
  uint8_t crosshair;
  uint8_t shownBlock;  // 0 none, 1 the selection, 2 the pointed block
};
ToolDisplay ToolDisplayFor(uint8_t toolMode);
// The rotation box slot of a facing, or 0 for a facing that draws none.
uint8_t RotationBoxSlot(int facing);

// One line of text as the message lines are drawn, centred at (x, y) in design units; an empty
// or null text draws nothing.
void DrawTerminalLine(const char* text, float x, float y);

// One frame of the three boxes' slide for the shown block (null when none is shown).
void StepHudBoxes(const Block* shown);

// A copy of the open chat line for drawing; the input layer fills it.
struct HudChatView {
  char text[256];
  int16_t cursor;    // index of the cursor mark
  double blinkTime;  // the last edit's blink deadline
};
// Set by the game once the input layer's chat line exists; null draws no chat line. It
// returns false while the line is closed.
extern bool (*HudChatLineSource)(HudChatView* view);

// Whether the chat cursor mark shows at the given clock: steady for a moment after each
// edit, then blinking every 0.8 s. The HUD only composes what it draws; it never edits the
// chat line itself.
bool ChatMarkShown(double clock, double blinkTime);
// The chat text as drawn: the byte at the cursor is the mark or a blank.
void ComposeChatText(const HudChatView& view, bool markShown, char out[256]);

// Draws the HUD for a copy of the player; the 2D program must be bound.
void DrawHud(const Player& player);

// The frame's 2D pass: the menu screen in Menu mode, else the HUD for a copy of the player.
void DrawGuiPass(const Player& player);
