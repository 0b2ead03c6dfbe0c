/*
 * Holds the GUI's texture table, widget table and shared state record, and turns them into what
 * the player sees and can point at. Start-up allocates the records first and then loads one
 * picture or solid fill for each slot, because loading writes into the table. Each frame draws the
 * widgets in list order, and drawing a widget with a label also measures its text and stores the
 * rectangle that the mouse is tested against. The hover test therefore relies on an earlier draw,
 * and the mark it leaves in a widget's kind picks the picture for the next frame.
 */
#include "gui/gui_draw.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/input.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "gui/hud.h"
#include "gui/language.h"
#include "gui/text.h"
#include "gui/tutorial.h"
#include "gui/widgets.h"
#include "render/graphics.h"
#include "render/images.h"
#include "render/matrices.h"

// Both tables stay null until InitGuiRecords allocates them, and the loading, drawing and hover
// functions return early while a table they need is null.
GuiTexture* GuiTextures = nullptr;
GuiWidget* GuiWidgets = nullptr;
GuiStateRecord GuiState = {};

namespace {

// Where the main menu shows a failed save of its opening: below its lowest button (centred at
// -400), about where the newest message line is drawn in play.
constexpr float MenuSaveFailureY = -505;

// One row of the loading table. A widget's kind holds the slot of its normal picture and the
// hovered picture is taken from the next slot, so such pairs must stay adjacent: 1 and 2 for the
// button, 72 and 73 for the plus sign.
struct SlotSpec {
  uint8_t slot;
  const char* path;  // under config/graphics/; null for a solid fill
  int16_t width, height;
  // For a picture these place and size the label, as SplitLabelOffset and LabelFontSize read them.
  // In a solid-fill row the large negative offset marks the fill and labelSize is its alpha.
  float labelOffset, labelSize;
  // The colour is the label's for a picture and the panel's own for a solid fill. LoadGuiTexture
  // keeps only the flag bits inside GuiHoverableMask.
  uint8_t r, g, b, flags;
};

// Every loaded slot, in loading order.
const SlotSpec SlotTable[] = {
    {1, "gui/button.png", 300, 142, 0, 30, 0, 0, 0, 1},
    {2, "gui/buttondown.png", 300, 142, 0, 30, 255, 255, 255, 1},
    {3, "gui/togglegreen.png", 200, 83, 120, 30, 255, 255, 255, 1},
    {4, "gui/togglegreen.png", 200, 83, 120, 30, 255, 255, 255, 1},
    {5, "gui/togglered.png", 200, 83, 120, 30, 255, 255, 255, 1},
    {6, "gui/togglered.png", 200, 83, 120, 30, 255, 255, 255, 1},
    {7, "gui/sliderarrowleftdark.png", 86, 78, 60, 30, 255, 255, 255, 1},
    {8, "gui/sliderarrowleftgreen.png", 86, 78, 60, 30, 255, 255, 255, 1},
    {9, "gui/sliderarrowrightdark.png", 86, 78, -60, 30, 255, 255, 255, 1},
    {10, "gui/sliderarrowrightgreen.png", 86, 78, -60, 30, 255, 255, 255, 1},
    {11, "gui/sliderbackground.png", 475, 83, 0, 30, 0, 0, 0, 1},
    {12, "gui/sliderbackground.png", 475, 83, 0, 30, 0, 0, 0, 1},
    {13, "gui/slider.png", 68, 81, 0, 30, 0, 0, 0, 1},
    {14, "gui/slider.png", 68, 81, 0, 30, 0, 0, 0, 1},
    {15, "gui/sliderarrowupdark.png", 40, 41, 0, 30, 0, 0, 0, 1},
    {16, "gui/sliderarrowupgreen.png", 40, 41, 0, 30, 0, 0, 0, 1},
    {17, "gui/sliderarrowdowndark.png", 40, 41, 0, 30, 0, 0, 0, 1},
    {18, "gui/sliderarrowdowngreen.png", 40, 41, 0, 30, 0, 0, 0, 1},
    {19, "gui/slidervert.png", 42, 69, 0, 30, 0, 0, 0, 1},
    {20, "gui/slidervert.png", 42, 69, 0, 30, 0, 0, 0, 1},
    {21, "gui/sliderbackgroundvert2.png", 36, 552, 0, 30, 0, 0, 0, 0},
    {22, "gui/blankbutton2.png", 200, 40, 0, 36, 150, 150, 255, 0},
    {23, "gui/blankbutton2.png", 200, 40, 0, 30, 150, 150, 150, 1},
    {24, "gui/blankbutton2.png", 200, 40, 0, 30, 255, 255, 255, 1},
    {25, "gui/blankbutton2.png", 200, 40, 0, 30, 0, 200, 200, 1},
    {26, "gui/blankbutton2.png", 200, 40, 0, 30, 0, 255, 255, 1},
    {27, "gui/blankbutton2.png", 200, 40, 0, 30, 255, 255, 255, 0},
    {28, "gui/titlelogo.png", 920, 186, 0, 30, 255, 255, 255, 0},
    {29, "hud/crosshairorange.png", 50, 50, 0, 30, 255, 255, 255, 0},
    {30, "hud/crosshairred.png", 50, 50, 0, 30, 255, 255, 255, 0},
    {31, "hud/crosshairgreen.png", 50, 50, 0, 30, 255, 255, 255, 0},
    {32, "hud/crosshairblue.png", 50, 50, 0, 30, 255, 255, 255, 0},
    {33, "hud/crosshairyellow.png", 50, 50, 0, 30, 255, 255, 255, 0},
    {34, "hud/crosshairrainbow.png", 50, 50, 0, 30, 255, 255, 255, 0},
    {35, "hud/gauge.png", 358, 376, 0, 30, 255, 255, 255, 0},
    {36, "hud/gaugedialblack.png", 22, 162, 0, 30, 255, 255, 255, 0},
    {37, "hud/gaugedialyellow.png", 22, 172, 0, 30, 255, 255, 255, 0},
    {38, "hud/gaugedialblue.png", 27, 170, 0, 30, 255, 255, 255, 0},
    {39, "hud/blockselect.png", 438, 520, 0, 30, 255, 255, 255, 0},
    {40, "hud/componentselect.png", 281, 53, 30, 24, 0, 0, 0, 0},
    {41, "hud/materialselect.png", 283, 57, 30, 24, 0, 0, 0, 0},
    {42, "hud/rotationselectauto.png", 113, 116, 0, 30, 255, 255, 255, 0},
    {43, "hud/rotationselectright.png", 113, 116, 0, 30, 255, 255, 255, 0},
    {44, "hud/rotationselectleft.png", 113, 116, 0, 30, 255, 255, 255, 0},
    {45, "hud/rotationselectup.png", 113, 116, 0, 30, 255, 255, 255, 0},
    {46, "hud/rotationselectdown.png", 113, 116, 0, 30, 255, 255, 255, 0},
    {47, "hud/rotationselectfront.png", 113, 116, 0, 30, 255, 255, 255, 0},
    {48, "hud/rotationselectback.png", 113, 116, 0, 30, 255, 255, 255, 0},
    {49, "hud/temperatureindicator.png", 20, 22, 0, 30, 255, 255, 255, 0},
    {50, "hud/temperatureindicatorred.png", 41, 17, 0, 30, 255, 255, 255, 0},
    {51, "hud/temperatureover.png", 22, 25, 0, 30, 255, 255, 255, 0},
    {52, "hud/offlight.png", 49, 46, 0, 30, 255, 255, 255, 0},
    {53, "hud/redlight.png", 49, 46, 0, 30, 255, 255, 255, 0},
    {54, "hud/greenlight.png", 49, 46, 0, 30, 255, 255, 255, 0},
    {55, "hud/bluelight.png", 49, 46, 0, 30, 255, 255, 255, 0},
    {56, "hud/yellowlight.png", 49, 46, 0, 30, 255, 255, 255, 0},
    {57, "gui/tabbackground.png", 1893, 957, 0, 30, 255, 255, 255, 0},
    {58, "gui/tabdivider.png", 145, 882, 0, 30, 255, 255, 255, 0},
    {59, "gui/tabtab.png", 270, 120, -1010, 32, 0, 0, 0, 1},
    {60, "gui/tabtab.png", 270, 120, -1010, 32, 0, 0, 0, 1},
    {61, "gui/tabokdull.png", 102, 106, 0, 30, 255, 255, 255, 1},
    {62, "gui/tabokbright.png", 102, 106, 0, 30, 255, 255, 255, 1},
    {63, "gui/tabcanceldull.png", 102, 106, 0, 30, 255, 255, 255, 1},
    {64, "gui/tabcancelbright.png", 102, 106, 0, 30, 255, 255, 255, 1},
    {65, nullptr, 1800, 874, -4242, 255, 85, 85, 85, 0},
    {66, nullptr, 700, 874, -4242, 255, 62, 62, 62, 0},
    {67, nullptr, 50, 50, -4242, 255, 85, 85, 85, 0},
    {68, "misc/infowindow.png", 620, 384, 310, 30, 0, 230, 0, 0},
    {69, "misc/crt.png", 1920, 1080, 0, 30, 0, 230, 0, 0},
    {70, "misc/clear.png", 1, 1, 0, 39, 0, 230, 0, 1},
    {71, nullptr, 1, 1, -4243, 100, 74, 38, 28, 0},
    {72, "gui/expandplusdull.png", 25, 25, -20, 30, 150, 150, 150, 2},
    {73, "gui/expandplusbright.png", 25, 25, -20, 30, 255, 255, 255, 2},
    {74, "gui/expandminusdull.png", 25, 25, -20, 30, 150, 150, 150, 2},
    {75, "gui/expandminusbright.png", 25, 25, -20, 30, 255, 255, 255, 2},
};

// What a slot shows when its picture cannot be read: a dim, half-clear panel with a light
// border, so the element stays visible and clickable.
void FillPlaceholder(uint8_t* pixels, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The cast makes the whole index calculation run in size_t, four bytes to a pixel.
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      // The border is two pixels deep on every side, so a picture four pixels or less in either
      // direction, such as the 1 by 1 slot 70, becomes all border.
      const bool border = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      p[0] = border ? 200 : 70;
      p[1] = border ? 200 : 70;
      p[2] = border ? 200 : 80;
      p[3] = border ? 230 : 150;
    }
  }
}

// Clamps before narrowing, so a rectangle far off the screen sticks at the limit and does not wrap
// to the other side: 40000 becomes 32767.
int16_t ToInt16(float value) {
  const int v = FloatToInt(value);
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace

// Can run again: the tables and the save-name array are allocated just once and keep their
// addresses, while the screen, list positions and sliding boxes go back to their start values.
void InitGuiRecords() {
  UiMode = UiPlay;
  if (!GuiTextures) GuiTextures = static_cast<GuiTexture*>(calloc(GuiTextureSlots, sizeof(GuiTexture)));
  if (!GuiWidgets) GuiWidgets = static_cast<GuiWidget*>(calloc(GuiWidgetSlots, sizeof(GuiWidget)));
  GuiState.textures = GuiTextures;
  GuiState.widgets = GuiWidgets;
  GuiState.screen = 0;
  GuiState.componentListOffset = 1;
  GuiState.materialListOffset = 1;
  // Text entry is the one flag that survives a reset; every other bit is dropped and the menu
  // starts out closable.
  GuiState.flags = static_cast<uint8_t>((GuiState.flags & GuiTextEntry) | GuiMenuClosable);
  GuiState.saveFirstRow = 0;
  // -1 is below any row index, so no save starts out selected.
  GuiState.selectedSave = -1;
  // Clears just these two requests and leaves other bits pending. The field is atomic, so a bit
  // that another thread sets at the same moment is not lost.
  GuiState.requests &= static_cast<uint8_t>(~(GuiRequestClose | GuiRequestProjection));
  SetTutorialAnchor(4);

  LoadLanguageFile();
  if (!GuiState.saveNames) GuiState.saveNames = static_cast<char**>(calloc(GuiSaveNameSlots, sizeof(char*)));

  GuiState.matBoxSlide = 0;
  GuiState.matBoxStep = 0;
  // The name is null on the first run, where free does nothing; on a later run this releases the
  // previous copy. The field must therefore always hold a heap string of its own, never a literal.
  // The same holds for compBoxName.
  free(GuiState.matBoxName);
  GuiState.matBoxName = CopyString("");
  GuiState.compBoxSlide = 0;
  GuiState.compBoxStep = 0;
  free(GuiState.compBoxName);
  GuiState.compBoxName = CopyString("");
  GuiState.rotBoxSlide = 0;
  GuiState.rotBoxStep = 0;
  GuiState.rotBoxFacing = 0;
}

// Needs a current GL context, and the records must come first: without the table LoadGuiTexture
// returns at once and every slot would stay empty.
void InitGui() {
  InitGuiRecords();
  InitFonts();
  // The loads bind their textures on unit 2, so whatever is bound on unit 0, the unit the elements
  // are drawn from, is left alone.
  glActiveTexture(GL_TEXTURE2);
  for (const SlotSpec& spec : SlotTable) {
    // Stays empty for a solid fill, whose branch in LoadGuiTexture opens no file.
    char path[128] = "";
    if (spec.path) snprintf(path, sizeof path, "config/graphics/%s", spec.path);
    LoadGuiTexture(spec.slot, path, spec.width, spec.height, spec.labelOffset, spec.labelSize, spec.r, spec.g,
                   spec.b, spec.flags);
  }
  glActiveTexture(GL_TEXTURE0);
}

// Fills a pixel buffer from a fill colour, a file or the placeholder, uploads it and records the
// slot. The slot must be below GuiTextureSlots. The picture is read at exactly the size given
// here, which is also the unscaled size its widgets are drawn at.
void LoadGuiTexture(uint8_t slot, const char* path, int16_t width, int16_t height, float labelOffset,
                    float labelSize, uint8_t r, uint8_t g, uint8_t b, uint8_t flags) {
  if (!GuiTextures) return;
  // Zero or negative sizes become one pixel for the buffer and the upload; the record below still
  // keeps the size as passed.
  const int w = width > 0 ? width : 1, h = height > 0 ? height : 1;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  uint8_t* pixels = static_cast<uint8_t*>(malloc(static_cast<size_t>(w) * h * 4));
  if (!pixels) {
    LogError("Could not load button");
    return;
  }
  if (labelOffset < GuiFillBelow) {
    // Here labelSize is an opacity from 0 to 255: slot 65 passes 255 and is opaque, slot 71 passes
    // 100 and lets the scene show through.
    const uint8_t alpha = static_cast<uint8_t>(FloatToInt(labelSize));
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      pixels[i * 4] = r;
      pixels[i * 4 + 1] = g;
      pixels[i * 4 + 2] = b;
      pixels[i * 4 + 3] = alpha;
    }
  } else if (!LoadPng(pixels, path, w, h) && !LoadTga(pixels, path, w, h)) {
    // Reached only when the file loads neither as PNG nor as TGA. The placeholder then takes the
    // normal upload path, so the slot still gets a texture and a record.
    printf("%s :", path);
    LogError("Could not load button");
    FillPlaceholder(pixels, w, h);
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  // Without clamping, filtering at the border would blend in pixels from the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Set explicitly because the value is GL state that an earlier upload may have changed. With 8,
  // the 1900-byte rows of a 475-pixel picture would be read as padded and the image would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // Must follow the upload, since the smaller levels are computed from level 0; the minifying
  // filter set next reads them when GuiScale shrinks an element.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // glTexImage2D has already copied the pixels, so the buffer is no longer needed.
  free(pixels);

  GuiTexture& record = GuiTextures[slot];
  record.texture = texture;
  record.width = width;
  record.height = height;
  record.labelR = r;
  record.labelG = g;
  record.labelB = b;
  record.flags = flags & GuiHoverableMask;
  record.labelSize = labelSize;
  record.labelOffset = labelOffset;
}

// Returns the centre in pixels from the middle of the screen, y upwards. Anchor 0 is the middle, 2
// bottom right, 3 bottom left, 4 top right and 5 top left. x and y are unscaled, W and H already
// scaled. At 1920 by 1080 and scale 1, anchor 4 with x -20, y -10 and a 100 by 50 element gives
// 960 - 20 - 50 = 890 and 540 - 10 - 25 = 505.
GuiPoint ElementCentre(int8_t anchor, float x, float y, float W, float H, float scale, int screenW, int screenH) {
  const float halfW = static_cast<float>(screenW / 2), halfH = static_cast<float>(screenH / 2);
  const float sx = x * scale, sy = y * scale;
  switch (anchor) {
    case 0: return {sx, sy};
    case 2: return {halfW + sx - W / 2, sy - halfH + H / 2};
    case 3: return {sx - halfW + W / 2, sy - halfH + H / 2};
    case 4: return {halfW + sx - W / 2, halfH + sy - H / 2};
    case 5: return {sx - halfW + W / 2, halfH + sy - H / 2};
    default: return {-960.0f, 0.0f};
  }
}

// Derives the tilt from index and position, so it is the same in every frame and does not jitter.
// A hash value of 0.75 gives 0.75 * 24 - 12 = 6. Elements whose sums agree share a tilt: at scale
// 1, index 3 at (100, 50) and index 53 at (100, 0) both use 153.
float StableTilt(uint8_t index, float x, float y, float scale) {
  const float seed = static_cast<float>(index) + x * scale + y * scale;
  return HashToUnitFloat(static_cast<uint32_t>(FloatToInt(seed))) * 24.0f - 12.0f;
}

uint8_t LabelFontSize(float labelSize, float scale) {
  const float fourthRoot = FastSqrt(FastSqrt(scale));
  const int size = FloatToInt(labelSize * fourthRoot - 1.0f);
  return static_cast<uint8_t>(size < 1 ? 1 : size > 255 ? 255 : size);
}

// One number carries either a vertical or a horizontal offset, and at least one result is 0. The
// tab's -1010 becomes vertical -10, a toggle's 120 stays horizontal 120, and exactly 1000 or -1000
// still counts as horizontal.
void SplitLabelOffset(float labelOffset, float* vertical, float* horizontal) {
  *vertical = labelOffset > 1000 ? labelOffset - 1000 : labelOffset < -1000 ? labelOffset + 1000 : 0;
  *horizontal = (labelOffset >= -1000 && labelOffset <= 1000) ? labelOffset : 0;
}

// Returns the text position and its alignment: 0 starts at the point, 1 is centred on it, 2 ends
// at it. W and H are already scaled; x, y and the offset are not.
LabelPlacement PlaceLabel(int8_t anchor, float x, float y, float W, float H, float labelOffset, float scale, int screenW,
                          int screenH) {
  float v, hz;
  SplitLabelOffset(labelOffset, &v, &hz);
  const float hS = hz * scale;
  const float halfW = static_cast<float>(screenW / 2), halfH = static_cast<float>(screenH / 2);
  const float sx = x * scale, sy = y * scale;
  if (anchor == 3) return {sx - halfW - hS + W, sy - halfH + H / 3, 2};
  // The two top anchors use fixed distances from the corner, so neither the label offset nor the
  // element's size moves the text.
  if (anchor == 4) return {sx + halfW - 850 * scale, sy + halfH - 90 * scale, 1};
  if (anchor == 5) return {sx - halfW + 200 * scale, sy + halfH - 90 * scale, 1};
  if (hz == 0) return {sx, sy + v * scale, 1};
  // A negative offset puts the text to the right of the element, with a fifth of the offset as the
  // gap. An arrow 86 wide with offset -60 at scale 1 starts its text 12 + 43 = 55 right of its
  // centre.
  if (hz < 0) return {sx - 0.2f * hS + W / 2, sy, 0};
  // A positive offset is the mirror case: a toggle 200 wide with offset 120 ends its text 24 + 100
  // = 124 left of its centre.
  return {sx - 0.2f * hS - W / 2, sy, 2};
}

// Works in mirrored x, where an element drawn at x lies at -x, and must follow the cases of
// PlaceLabel so that the clickable area covers the drawn word. w and h are the unscaled size,
// while labelWidth is the width DrawText returned.
HitRectangle ComputeHitRectangle(float x, float y, int16_t w, int16_t h, float labelOffset, uint16_t labelWidth,
                                 float scale) {
  float v, hz;
  SplitLabelOffset(labelOffset, &v, &hz);
  const float hS = hz * scale;
  const float L = labelWidth;
  float minX, maxX;
  // A label drawn beside its element takes clicks across its word however short the word is
  // (a category's "Hull" is narrower than its "+"); a centred one narrower than its element
  // lies inside it.
  if (hz == 0 && L < w) {
    // A button 300 wide at x 100 and scale 1 spans -250 to 50.
    minX = (-x - w / 2.0f) * scale;
    maxX = (w / 2.0f - x) * scale;
  } else if (hz == 0) {
    // The label is at least as wide as its element, so both widths count. For the 1 by 1 clear
    // picture with a 100-pixel label this is about 50 to each side, the extent of the text.
    minX = (-x - (L + w) / 2.0f) * scale;
    maxX = ((L + w) / 2.0f - x) * scale;
  } else if (hz < 0) {
    // The text right of the element lies on the negative side here. The 86-wide arrow with offset
    // -60 and a 40-pixel label reaches from -43 - 12 - 40 = -95 to 43 at scale 1.
    minX = (-x - w / 2.0f + 0.2f * hS) * scale - L;
    maxX = (w / 2.0f - x) * scale;
  } else {
    // A label right-aligned left of the element (toggles): the rectangle reaches over it,
    // which in mirrored x lies on the positive side.
    minX = (-x - w / 2.0f) * scale;
    // A toggle 200 wide with offset 120 and an 80-pixel label reaches 100 + 24 + 80 = 204 at scale
    // 1, which matches the left end of its drawn text.
    maxX = (w / 2.0f - x) * scale + 0.2f * hS + L;
  }
  HitRectangle rect;
  rect.minX = ToInt16(minX);
  rect.maxX = ToInt16(maxX);
  if (h == 0) {
    // A zero height gives equal limits, and the strict comparisons in UpdateGuiHover then never
    // find the mouse inside.
    rect.minY = rect.maxY = ToInt16(y * scale);
  } else {
    rect.minY = ToInt16((y - h / 2.0f) * scale);
    rect.maxY = ToInt16((y + h / 2.0f) * scale);
  }
  return rect;
}

// Draws one textured quad with its label and, for a real widget index, refreshes that widget's hit
// rectangle. Index 255 means draw only. w and h are unscaled, and labelOffset is the caller's
// value, separate from the one in the texture record.
void DrawGuiElement(uint8_t index, float x, float y, int16_t w, int16_t h, uint8_t slot, const char* label,
                    float labelOffset, int8_t anchor, float angle) {
  if (!GuiTextures) return;
  const float S = GuiScale;
  const int SW = Options.ScreenWidth, SH = Options.ScreenHeight;
  const GuiTexture& texture = GuiTextures[slot];
  float W = w * S, H = h * S;
  // This marker offset makes the quad cover the window exactly, whatever w, h and GuiScale say.
  if (FloatToInt(texture.labelOffset) == GuiWholeScreenOffset) {
    W = static_cast<float>(SW);
    H = static_cast<float>(SH);
  }
  // 42.42 is a marker passed as the angle to ask for the stable tilt; the exact comparison works
  // with that same float literal. The two button pictures are tilted whatever angle the caller
  // gives.
  if (angle == 42.42f || slot == 1 || slot == 2) angle = StableTilt(index, x, y, S);
  const GuiPoint centre = ElementCentre(anchor, x, y, W, H, S, SW, SH);

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture.texture);
  // Four corners of x, y, u, v around the element's own centre; v 0, the first pixel row, goes to
  // the upper edge.
  const float corners[16] = {-W / 2, H / 2, 0, 0, W / 2, H / 2, 1, 0, -W / 2, -H / 2, 0, 1, W / 2, -H / 2, 1, 1};
  float translation[16], rotation[16], moved[16], model[16];
  MakeTranslation(translation, centre.x, centre.y, 0.9f);
  MakeRotationZ(rotation, angle);
  // The rotation is multiplied in last so that it acts on the corners first and turns the quad
  // about its own centre; in the other order the element would swing around the middle of the
  // screen.
  MultiplyMatrices(ScreenMatrix, translation, moved);
  MultiplyMatrices(moved, rotation, model);
  DrawGuiQuad(corners, model);

  // A null label also skips the rectangle update, so the widget keeps its old one. An empty string
  // still goes through and records the element's area.
  if (!label) return;
  const int colour = PackColour(texture.labelR, texture.labelG, texture.labelB);
  const uint8_t size = LabelFontSize(texture.labelSize, S);
  const LabelPlacement place = PlaceLabel(anchor, x, y, W, H, labelOffset, S, SW, SH);
  const float width = DrawText(label, place.x, place.y, colour, place.alignment, size);
  if (index == 255 || !GuiWidgets) return;
  GuiWidget& widget = GuiWidgets[index];
  // Limits the width to what the 16-bit field can hold before the cast.
  const float clamped = width < 0 ? 0 : width > 65535 ? 65535 : width;
  widget.labelWidth = static_cast<uint16_t>(clamped);
  // Takes the unscaled w and h, not W and H, because the function applies the scale itself.
  const HitRectangle rect = ComputeHitRectangle(x, y, w, h, labelOffset, widget.labelWidth, S);
  widget.hitMinX = rect.minX;
  widget.hitMaxX = rect.maxX;
  widget.hitMinY = rect.minY;
  widget.hitMaxY = rect.maxY;
}

// Runs once a frame while a screen is open; the tint goes first so that everything else lies on
// top of it.
void DrawGuiScreen() {
  if (!GuiTextures || !GuiWidgets) return;
  const GuiTexture& tint = GuiTextures[SlotScreenTint];
  DrawGuiElement(255, 0, 0, static_cast<int16_t>(Options.ScreenWidth.load()),
                 static_cast<int16_t>(Options.ScreenHeight.load()), SlotScreenTint, "", tint.labelOffset, 0, 0);
  const int count = GuiState.widgetCount;
  for (int i = 0; i < count && i < GuiWidgetSlots; ++i) {
    const GuiWidget& widget = GuiWidgets[i];
    // A hovered widget shows the next slot's picture, so a button of kind 1 is drawn with slot 2.
    // The mark comes from the previous hover test.
    const int slot = (widget.kind & WidgetKindMask) + ((widget.kind & WidgetHovered) ? 1 : 0);
    const GuiTexture& texture = GuiTextures[slot];
    DrawGuiElement(static_cast<uint8_t>(i), widget.x, widget.y, texture.width, texture.height,
                   static_cast<uint8_t>(slot), widget.label, texture.labelOffset, 0, 0);
  }
  // The rectangles are drawn anew: a screen built since the last frame, or a label that
  // changed its width, takes its hover from where the pointer stands, with no motion needed.
  UpdateGuiHover();
  // The main menu too: the tutorial has steps that the player reads there.
  const uint8_t screen = GuiState.screen;
  const bool tutorialScreen =
      screen == ScreenMainMenu || screen == ScreenMaterialSelector || screen == ScreenComponentSelector;
  if (tutorialScreen && TutorialWindowShown()) DrawTutorialWindow(TutorialAnchor());
  // The message lines are not drawn over a screen: a failed save of the menu's opening is
  // shown below its buttons instead.
  if (screen == ScreenMainMenu)
    DrawTerminalLine(MenuSaveFailureLine().c_str(), 0, MenuSaveFailureY, ScreenSpan(Options.ScreenWidth, GuiScale));
}

// Sets or clears the hover mark from the stored rectangles and the last mouse position. It also
// runs after a menu click, where a newly built screen has not been drawn yet.
void UpdateGuiHover() {
  if (!GuiTextures || !GuiWidgets) return;
  const int count = GuiState.widgetCount;
  const int mx = GuiState.mouseX, my = GuiState.mouseY;
  for (int i = 0; i < count && i < GuiWidgetSlots; ++i) {
    GuiWidget& widget = GuiWidgets[i];
    // Looked up with the mark masked off, so the normal picture's flags decide in both states.
    if ((GuiTextures[widget.kind & WidgetKindMask].flags & GuiHoverableMask) == 0) continue;
    // The limits themselves count as outside, so a rectangle that is still all zero is never
    // hovered.
    const bool inside = mx > widget.hitMinX && mx < widget.hitMaxX && my > widget.hitMinY && my < widget.hitMaxY;
    // Every hover-able widget is tested: one that the mouse left loses its mark even when an
    // earlier widget is hovered.
    widget.kind = static_cast<uint8_t>(inside ? (widget.kind | WidgetHovered) : (widget.kind & WidgetKindMask));
  }
}
