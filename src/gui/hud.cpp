/*
 * Draws the frame's 2D pass: the menu in menu mode, otherwise the HUD from a copy of the player.
 * TerminalRows wraps a text in pixels, and DrawTerminalRows then centres its rows inside a span.
 * The chat line is laid out first, because the rows it takes push the message lines up. With the
 * suit on, the tool mode picks the lights, crosshair and shown block, and StepHudBoxes moves the
 * sliding boxes before they are drawn. Their positions, directions and contents stay in GuiState
 * between frames.
 */
#include "gui/hud.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/helpers.h"
#include "core/options.h"
#include "gui/gui_draw.h"
#include "gui/text.h"
#include "gui/text_rows.h"
#include "gui/tutorial.h"
#include "net/message_log.h"
#include "platform/window.h"
#include "render/graphics.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/player_record.h"
#include "ship/ship.h"

bool (*HudChatLineSource)(HudChatView* view) = nullptr;

// Every message line the log keeps is short enough to be drawn.
static_assert(MaxShownLineBytes <= static_cast<size_t>(MaxDrawnTextChars), "a message line the HUD cannot draw");

namespace {

const float LightX[4] = {55, 123, 194, 260};
// The block display's panel (its frame, the widest of its pictures) is drawn at this x from
// the screen's left edge; text keeps this far from it and from the screen's edges.
constexpr float BlockPanelX = -1;
constexpr float TextMargin = 12;
// Rows of terminal text lie this far apart, as the message lines always have.
constexpr float TerminalRowPitch = 30;
// The message lines go up from the bottom; an older line whose rows would reach above this
// height is left out with all older ones (the newest is always shown), so that they never run
// up over the crosshair.
constexpr float MessageRowsTop = -100;

const char* MaterialName(const Block& block) {
  if (!Materials || block.material > MaterialCount) return "";
  const char* name = Materials[block.material].displayName;
  return name ? name : "";
}

const char* ComponentName(const Block& block) {
  if (!Components || block.component > ComponentCount) return "";
  const char* name = Components[block.component].displayName;
  return name ? name : "";
}

// One box's slide: out while the shown name differs or nothing is shown, a pause out of
// sight, the new name taken once out, and back in.
template <typename Slide, typename Step>
void StepBox(Slide* slide, Step* step, int limit, int stepSize, bool present, bool differs,
             const auto& takeNew) {
  // A step of 0 means at rest. The call that starts a slide only sets its direction, and a change
  // while the box comes back in waits until it has arrived.
  if (*step != 0) {
    // With limit -251 and step 25 the box passes -250, still above the limit, and ends at -275.
    // The turn puts it back at -250, above the limit again; otherwise the next call would take the
    // turn branch once more.
    if (*slide > limit) {
      *slide = static_cast<Slide>(*slide + *step);
    } else if (present) {
      *step = static_cast<Step>(stepSize);
      // Taken at the turn, so a name that changed several times on the way out shows only its
      // latest value.
      takeNew();
      *slide = static_cast<Slide>(*slide + stepSize);
    }
    if (*slide >= 0) {
      *slide = 0;
      *step = 0;
    }
  } else if (!present || differs) {
    *step = static_cast<Step>(-stepSize);
  }
}

// The box owns its string; name must not point into it, because it is freed before the copy is
// made.
void TakeName(char** box, const char* name) {
  free(*box);
  *box = CopyString(name);
}

void DrawPicture(uint8_t slot, float x, float y, int8_t anchor, float angle, const char* label) {
  const GuiTexture& texture = GuiTextures[slot];
  DrawGuiElement(255, x, y, texture.width, texture.height, slot, label, texture.labelOffset, anchor, angle);
}

}  // namespace

TextSpan BottomLinesSpan(int screenWidth, float scale, int panelWidth) {
  // At width 1920, scale 1 and a panel 300 wide, the span runs from -960 + (-1 + 300 + 12) = -649
  // to 960 - 12 = 948.
  const float half = static_cast<float>(screenWidth / 2);
  // The panel is drawn from one unit left of the screen's edge.
  return TextSpan{-half + (BlockPanelX + panelWidth + TextMargin) * scale, half - TextMargin * scale};
}

TextSpan ScreenSpan(int screenWidth, float scale) {
  const float half = static_cast<float>(screenWidth / 2);
  return TextSpan{-half + TextMargin * scale, half - TextMargin * scale};
}

float RowCentreInSpan(float wanted, float rowWidth, const TextSpan& span) {
  const float half = rowWidth / 2;
  if (wanted + half > span.right) wanted = span.right - half;
  // Tested last so that the left edge wins. In a span from -649 to 948, a row 1400 wide wanted at
  // 0 moves to 51; one 1600 wide goes to 151 and passes the right edge by 3.
  if (wanted - half < span.left) wanted = span.left + half;
  return wanted;
}

std::vector<std::string> TerminalRows(const char* text, const TextSpan& span) {
  if (!text || !text[0] || !GuiTextures) return {};
  const GuiTexture& carrier = GuiTextures[SlotTerminalText];
  const int colour = PackColour(carrier.labelR, carrier.labelG, carrier.labelB);
  // DrawTerminalRows must use this same slot, colour and size, or rows would be wrapped at other
  // widths than they are drawn.
  const uint8_t size = LabelFontSize(carrier.labelSize, GuiScale);
  return SplitIntoRows(text, span.right - span.left,
                       [colour, size](uint32_t c) { return GlyphAdvance(c, colour, size); });
}

void DrawTerminalRows(const std::vector<std::string>& rows, float x, float y, const TextSpan& span) {
  if (!GuiTextures || !(GuiScale > 0)) return;
  const GuiTexture& carrier = GuiTextures[SlotTerminalText];
  const int colour = PackColour(carrier.labelR, carrier.labelG, carrier.labelB);
  const uint8_t size = LabelFontSize(carrier.labelSize, GuiScale);
  for (const std::string& row : rows) {
    float width = 0;
    for (const char* p = row.c_str(); *p;) width += GlyphAdvance(NextTextCharacter(&p), colour, size);
    // The span is in pixels but DrawGuiElement takes design units, so x is scaled up, moved and
    // scaled back; the GuiScale test above protects this division.
    const float centre = RowCentreInSpan(x * GuiScale, width, span) / GuiScale;
    DrawGuiElement(255, centre, y, carrier.width, carrier.height, SlotTerminalText, row.c_str(), 0, 2, 0);
    y -= TerminalRowPitch;
  }
}

int DrawTerminalLine(const char* text, float x, float y, const TextSpan& span) {
  const std::vector<std::string> rows = TerminalRows(text, span);
  // Needed before the arithmetic below: size() is unsigned, so 0 - 1 would wrap to a huge number.
  if (rows.empty()) return 0;
  DrawTerminalRows(rows, x, y + TerminalRowPitch * static_cast<float>(rows.size() - 1), span);
  return static_cast<int>(rows.size());
}

std::vector<float> MessageLineTops(const int* rowsOfLine, int lines, int rowsAbove) {
  std::vector<float> tops;
  for (int i = 0; i < lines; ++i) {
    const int taken = rowsOfLine[i] > 0 ? rowsOfLine[i] : 1;
    // Lines of 1, 2 and 1 rows with none above get the tops -470, -410 and -380. Thirteen rows in
    // all reach -110 and fit; a fourteenth would reach -80, above the limit.
    const float top = -470 + TerminalRowPitch * static_cast<float>(rowsAbove + taken - 1);
    // Stopping rather than skipping keeps entry i of the result the place of line i, as DrawHud
    // expects.
    if (i > 0 && top > MessageRowsTop) break;
    tops.push_back(top);
    rowsAbove += taken;
  }
  return tops;
}

ToolDisplay ToolDisplayFor(uint8_t toolMode) {
  switch (toolMode) {
    case ToolBuild: return {{SlotLightYellow, SlotLightGreen, SlotLightOff, SlotLightOff}, SlotCrosshairBuild, 1};
    case ToolRemove: return {{SlotLightYellow, SlotLightOff, SlotLightOff, SlotLightOff}, SlotCrosshairRemove, 0};
    case ToolPlace: return {{SlotLightOff, SlotLightGreen, SlotLightOff, SlotLightOff}, SlotCrosshairPlace, 1};
    case ToolPick: return {{SlotLightOff, SlotLightOff, SlotLightBlue, SlotLightOff}, SlotCrosshairPick, 2};
    case ToolLaser: return {{SlotLightOff, SlotLightOff, SlotLightOff, SlotLightRed}, SlotCrosshairLaser, 0};
    default: return {{SlotLightOff, SlotLightOff, SlotLightOff, SlotLightOff}, SlotCrosshairOther, 0};
  }
}

uint8_t RotationBoxSlot(int facing) {
  static const uint8_t slots[7] = {42, 48, 46, 47, 44, 45, 43};
  return facing >= 0 && facing <= 6 ? slots[facing] : 0;
}

// A null block and one whose state is 0 both count as nothing shown: the boxes slide out and keep
// their old contents until a block appears.
void StepHudBoxes(const Block* shown) {
  const bool present = shown && BlockStateOf(shown->flags) != 0;
  const char* materialName = present ? MaterialName(*shown) : "";
  const char* componentName = present ? ComponentName(*shown) : "";
  const int facing = present ? BlockFacingOf(shown->flags) : 0;
  const char* currentMaterial = GuiState.matBoxName ? GuiState.matBoxName : "";
  const char* currentComponent = GuiState.compBoxName ? GuiState.compBoxName : "";
  // The strcmp argument is evaluated before StepBox runs, while currentMaterial is still valid;
  // TakeName frees that buffer.
  StepBox(&GuiState.matBoxSlide, &GuiState.matBoxStep, -251, 25, present,
          strcmp(currentMaterial, materialName) != 0, [&] { TakeName(&GuiState.matBoxName, materialName); });
  StepBox(&GuiState.compBoxSlide, &GuiState.compBoxStep, -251, 24, present,
          strcmp(currentComponent, componentName) != 0, [&] { TakeName(&GuiState.compBoxName, componentName); });
  // This slide is an int8_t: from -100 it goes on to -110, close to the type's -128, so a longer
  // travel needs a wider field.
  StepBox(&GuiState.rotBoxSlide, &GuiState.rotBoxStep, -101, 10, present, facing != GuiState.rotBoxFacing,
          [&] { GuiState.rotBoxFacing = static_cast<int8_t>(facing); });
}

bool ChatMarkShown(double clock, double blinkTime) {
  if (clock <= blinkTime) return true;
  // With blinkTime 10 the mark is steady up to 10.0, off at 10.4 (phase 0), on at 10.9 (phase 1)
  // and off at 11.7 (phase 2).
  const long phase = static_cast<long>(std::floor((clock - blinkTime) / 0.8));
  return (phase % 2) == 1;
}

void ComposeChatText(const HudChatView& view, bool markShown, char out[256]) {
  memcpy(out, view.text, 256);
  out[255] = 0;
  // The mark replaces a byte and is not inserted; a cursor on the terminator changes nothing, so
  // the text does not grow.
  if (view.cursor >= 0 && view.cursor < 255 && out[view.cursor] != 0) out[view.cursor] = markShown ? '|' : ' ';
}

void DrawHud(const Player& player) {
  if (!Options.HudVisible || !GuiTextures) return;
  // Four of the newest lines are considered, or ten while the chat line is open; neither may
  // exceed MessageLogLines, which sizes the arrays below.
  int messageLines = 4;
  const TextSpan bottom = BottomLinesSpan(Options.ScreenWidth, GuiScale, GuiTextures[SlotBlockFrame].width);
  // Rows the chat line takes above its own place, where the message lines would begin.
  int rowsAbove = 0;
  static HudChatView chat;
  if (HudChatLineSource && HudChatLineSource(&chat)) {
    char shown[256];
    ComposeChatText(chat, ChatMarkShown(PlatformGetTime(), chat.blinkTime), shown);
    const int rows = DrawTerminalLine(shown, 0, -500, bottom);
    // One chat row has its own place below the messages, so three rows raise them by two, or 60
    // units.
    if (rows > 1) rowsAbove = rows - 1;
    messageLines = 10;
  }
  // A copy of the log: a line pushed meanwhile never frees one being drawn.
  static std::string messages[MessageLogLines];
  CopyMessageLog(messages);
  // Each line wrapped within the span; MessageLineTops decides which are shown and where.
  std::vector<std::string> rows[MessageLogLines];
  int rowsOfLine[MessageLogLines];
  for (int i = 0; i < messageLines; ++i) {
    rows[i] = TerminalRows(messages[i].c_str(), bottom);
    rowsOfLine[i] = static_cast<int>(rows[i].size());
  }
  const std::vector<float> tops = MessageLineTops(rowsOfLine, messageLines, rowsAbove);
  for (size_t i = 0; i < tops.size(); ++i) DrawTerminalRows(rows[i], 0, tops[i], bottom);
  if (ShipList.ships && player.body.shipIndex < ShipList.count) {
    // Its rows go down from its place, so that they stay on the screen.
    const TextSpan screen = ScreenSpan(Options.ScreenWidth, GuiScale);
    DrawTerminalRows(TerminalRows(ShipList.ships[player.body.shipIndex].fileName, screen), -860, 500, screen);
  }
  if (TutorialWindowShown()) DrawTutorialWindow(TutorialAnchor());
  if (Options.DebugTimings) {
    char fps[8];
    snprintf(fps, sizeof fps, "%d", static_cast<int>(Options.MeasuredFps.load()));
    DrawTerminalLine(fps, 0, 500, ScreenSpan(Options.ScreenWidth, GuiScale));
  }
  // With the suit off the boxes are not stepped either, so a slide halts where it is and goes on
  // once the suit is back on.
  if ((player.body.status.load() & BodySuitOn) == 0) return;

  const uint8_t toolMode = player.controlFlags.load() & ToolModeMask;
  const ToolDisplay display = ToolDisplayFor(toolMode);
  for (int i = 0; i < 4; ++i) DrawPicture(display.lights[i], LightX[i], 112, 3, 0, nullptr);
  if (Options.Crosshair) DrawPicture(display.crosshair, 0, 0, 0, 45, "");

  const Block* shown = nullptr;
  if (display.shownBlock == 1) shown = &player.selection;
  if (display.shownBlock == 2 && BlockStateOf(player.target.hitBlock.flags) != 0) shown = &player.target.hitBlock;
  // One step for each frame drawn here, so the slide's speed follows the frame rate.
  StepHudBoxes(shown);

  DrawPicture(SlotComponentBox, GuiState.compBoxSlide + 27.0f, 50, 3, 0,
              GuiState.compBoxName ? GuiState.compBoxName : "");
  DrawPicture(SlotMaterialBox, GuiState.matBoxSlide + 25.0f, 168, 3, 0,
              GuiState.matBoxName ? GuiState.matBoxName : "");
  const uint8_t rotation = RotationBoxSlot(GuiState.rotBoxFacing);
  if (rotation != 0) DrawPicture(rotation, GuiState.rotBoxSlide + 52.0f, 260, 3, 0, nullptr);
  DrawPicture(SlotBlockFrame, -1, 0, 3, 0, nullptr);
}

void DrawGuiPass(const Player& player) {
  if (UiMode == UiMenu) {
    DrawGuiScreen();
    return;
  }
  // DrawHud takes pointers into the player it is given, such as the selected block; this copy
  // outlives them.
  const Player copy = player;
  DrawHud(copy);
}
