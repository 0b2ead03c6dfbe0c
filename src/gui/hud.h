// The HUD drawn over the ship in play: chat line, message lines, the ship's file name, the
// tutorial window, the frame counter, and with the suit on the tool lights, the crosshair and
// the bottom-left block display whose name and rotation boxes slide out and back on a change.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// Where rows of terminal text may lie across the screen, in pixels from its centre.
struct TextSpan {
  float left, right;
};
// The span of the lines at the bottom of the play screen (the chat line and the message
// lines): from the right of the block display's panel in the bottom-left corner to the
// screen's right edge, clear of both by a margin. Its width is what the game gives a row.
TextSpan BottomLinesSpan(int screenWidth, float scale, int panelWidth);
// The whole width of the screen, clear of its edges by the same margin.
TextSpan ScreenSpan(int screenWidth, float scale);
// The centre of a row of the given width: the wanted centre, moved just as far as brings the
// row inside the span (to the span's left edge when the row is wider than the span).
float RowCentreInSpan(float wanted, float rowWidth, const TextSpan& span);

// The rows one line of terminal text takes within the span's width (none for a null or empty
// text), broken between words as the terminal font measures them.
std::vector<std::string> TerminalRows(const char* text, const TextSpan& span);
// Draws rows of terminal text 30 design units apart, the first at height y (design units) and
// the rest below it, each centred at x (design units) moved inside the span.
void DrawTerminalRows(const std::vector<std::string>& rows, float x, float y, const TextSpan& span);
// One line of terminal text wrapped onto rows within the span, its last row at height y and
// the rows before it above; an empty or null text draws nothing. Returns the rows drawn.
int DrawTerminalLine(const char* text, float x, float y, const TextSpan& span);

// Where the message lines go, given the rows each of the first `lines` lines of the log takes
// (index 0 the newest; a line without text keeps its one row) and the rows the open chat line
// takes above its own place: the height (design units) of the first row of each line shown,
// newest first. The newest lies lowest, its last row 470 units below the centre (raised by the
// chat line's rows), and each older line's rows lie above the one before it; an older line whose
// rows would reach up toward the crosshair is left out with all older ones, but the newest is
// always shown.
std::vector<float> MessageLineTops(const int* rowsOfLine, int lines, int rowsAbove);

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
