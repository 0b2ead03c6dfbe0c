// The GUI's drawing layer: start-up of the textures and fonts, one textured element with its
// label and hit rectangle, the menu pass over the widget table, and the hover test.
#pragma once
#include <cstdint>

#include "gui/gui_state.h"

// Builds the GUI state, reads the language file, opens the fonts and loads texture slots
// 1 to 75. Needs the GL context.
void InitGui();
// The GUI state without GL: the records, the language file and the box state. InitGui runs
// it first; headless tests use it alone.
void InitGuiRecords();
// Fills one texture slot; a picture that cannot be read (or has the wrong size) is logged and
// the slot gets a visible placeholder.
void LoadGuiTexture(uint8_t slot, const char* path, int16_t width, int16_t height, float labelOffset,
                    float labelSize, uint8_t r, uint8_t g, uint8_t b, uint8_t flags);

// Draws one element; index is the widget whose labelWidth and hit rectangle it writes, or
// 255 for an element that is no widget.
void DrawGuiElement(uint8_t index, float x, float y, int16_t w, int16_t h, uint8_t slot, const char* label,
                    float labelOffset, int8_t anchor, float angle);
// The menu pass: the screen tint, every widget, and the tutorial window on the selectors.
void DrawGuiScreen();
// Recomputes the hovered bit of every hover-able widget from the mouse.
void UpdateGuiHover();

// The pure steps of drawing, in pixels from the screen centre.
struct GuiPoint {
  float x, y;
};
// The element's centre for an anchor (0 centre, 2 bottom right, 3 bottom left, 4 top right,
// 5 top left; any other value the fixed point (-960, 0)).
GuiPoint ElementCentre(int8_t anchor, float x, float y, float W, float H, float scale, int screenW, int screenH);
// The stable tilt of buttons: within +-12 degrees, the same for the same index and place.
float StableTilt(uint8_t index, float x, float y, float scale);
// The label's font size on an element of the slot's label size.
uint8_t LabelFontSize(float labelSize, float scale);
// Where a label goes: the point and the alignment DrawText takes.
struct LabelPlacement {
  float x, y;
  uint8_t alignment;
};
LabelPlacement PlaceLabel(int8_t anchor, float x, float y, float W, float H, float labelOffset, float scale, int screenW,
                          int screenH);
// The hit rectangle of a widget in mirrored pixels from its element and label width.
struct HitRectangle {
  int16_t minX, maxX, minY, maxY;
};
HitRectangle ComputeHitRectangle(float x, float y, int16_t w, int16_t h, float labelOffset, uint16_t labelWidth,
                                 float scale);
// The vertical and horizontal parts of a label offset.
void SplitLabelOffset(float labelOffset, float* vertical, float* horizontal);
