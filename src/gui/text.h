// GUI text: the two TrueType faces, the choice between them by colour, and text drawing with
// a per-face, per-size cache of glyph textures.
#pragma once
#include <cstdint>

extern const char* const GuiFontPath;
extern const char* const TerminalFontPath;
constexpr int FontStartPixels = 30;

// Opens the font library and both faces; a failure is logged and drawing goes on without it.
void InitFonts();
// The part of InitFonts that needs no GL context: the library and the two faces, each read
// through the shared opener. Returns the number of faces opened.
int OpenFontFaces();
// The largest font file read: an eighth of the machine's memory (MachineFileCapBytes).
uint64_t FontFileCapBytes();

// True for pure terminal green (green at least 200, red and blue 0): the terminal face.
bool UsesTerminalFont(int colour);
// The face's pixel size for a label size at the given scale, never below 1.
int TextPixelSize(int size, float scale);
// Packs a colour as DrawText takes it: red in bits 0-7, green 8-15, blue 16-23.
constexpr int PackColour(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// Draws text with its baseline at (x, y) pixels from the centre (dropped by size / 4) and
// returns the pen's advance to the right of x. alignment 0 left, 1 centred, 2 right.
// Needs the 2D program bound. A text of more than MaxDrawnTextChars characters draws nothing.
constexpr int MaxDrawnTextChars = 1023;
float DrawText(const char* text, float x, float y, int colour, uint8_t alignment, uint8_t size);
// How far DrawText moves its pen for one character in the face of the colour at the size, in
// pixels; 0 without the face.
float GlyphAdvance(uint32_t character, int colour, uint8_t size);

// When off, every glyph is rasterised and uploaded each time it is drawn (for measuring the
// cache against); the pixels drawn are the same either way.
extern bool GlyphCacheEnabled;
// Frees every cached glyph texture.
void ClearGlyphCache();
int CachedGlyphCount();

// The location of Projection2DModel in the 2D program, looked up once.
int Projection2DModelLocation();
// Writes one quad of four (x, y, u, v) corners and draws it with the given model matrix.
void DrawGuiQuad(const float corners[16], const float model[16]);
