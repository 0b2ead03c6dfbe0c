#include "gui/text.h"

#include <GL/glew.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/helpers.h"
#include "core/log.h"
#include "render/graphics.h"
#include "render/matrices.h"
#include "render/shaders.h"

const char* const GuiFontPath = "config/fonts/Short_Stack/ShortStack-Regular.ttf";
const char* const TerminalFontPath = "config/fonts/VT323/VT323.ttf";
bool GlyphCacheEnabled = true;

namespace {

FT_Library FontLibrary = nullptr;
FT_Face GuiFontFace = nullptr;
FT_Face TerminalFontFace = nullptr;
GLuint TextTexture = 0;  // the scratch texture of uncached drawing
int ModelLocation = -1;
unsigned int ModelProgram = 0;  // the program ModelLocation belongs to

// One rasterised glyph, kept as a texture in the colour it was drawn in.
struct CachedGlyph {
  GLuint texture;
  int width, rows, left, top;
  int advanceX, advanceY;  // whole pixels
  bool drawable;           // the face had the glyph
};

// Key: face, pixel size, colour and character. The colour is part of the key because the
// glyph's colour is baked into its texture, as the 2D shader draws textures as they are.
uint64_t GlyphKey(int faceIndex, int pixels, int colour, uint32_t character) {
  return (static_cast<uint64_t>(faceIndex & 1) << 63) | (static_cast<uint64_t>(pixels & 0x3FF) << 53) |
         (static_cast<uint64_t>(colour & 0xFFFFFF) << 29) | (character & 0x1FFFFFFFu);
}

std::unordered_map<uint64_t, CachedGlyph> GlyphCache;
constexpr size_t GlyphCacheLimit = 4096;
int CurrentPixels[2] = {0, 0};

void SetFacePixels(FT_Face face, int faceIndex, int pixels) {
  if (CurrentPixels[faceIndex] == pixels) return;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  CurrentPixels[faceIndex] = pixels;
}

// The glyph bitmap as RGBA: the colour in every pixel, the coverage as alpha.
void UploadGlyph(const FT_Bitmap& bitmap, int colour) {
  const int width = static_cast<int>(bitmap.width), rows = static_cast<int>(bitmap.rows);
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * rows * 4);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < width; ++c) {
      uint8_t* p = &rgba[(static_cast<size_t>(r) * width + c) * 4];
      p[0] = static_cast<uint8_t>(colour & 0xFF);
      p[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
      p[2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
      p[3] = bitmap.buffer[r * bitmap.pitch + c];
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

void SetTextTextureParameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Loads and renders a glyph into the face's slot; fills the metrics. With upload, the
// bitmap goes into the texture bound now.
bool RenderGlyph(FT_Face face, uint32_t character, CachedGlyph* glyph) {
  if (FT_Load_Char(face, character, FT_LOAD_RENDER) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  glyph->width = static_cast<int>(slot->bitmap.width);
  glyph->rows = static_cast<int>(slot->bitmap.rows);
  glyph->left = slot->bitmap_left;
  glyph->top = slot->bitmap_top;
  glyph->advanceX = static_cast<int>(slot->advance.x / 64);
  glyph->advanceY = static_cast<int>(slot->advance.y / 64);
  glyph->drawable = true;
  return true;
}

// The cached glyph for the key, rasterised and uploaded on first use. Null when the face
// cannot load the character.
const CachedGlyph* FindGlyph(FT_Face face, int faceIndex, int pixels, int colour, uint32_t character) {
  const uint64_t key = GlyphKey(faceIndex, pixels, colour, character);
  auto found = GlyphCache.find(key);
  if (found != GlyphCache.end()) return found->second.drawable ? &found->second : nullptr;
  if (GlyphCache.size() >= GlyphCacheLimit) ClearGlyphCache();
  CachedGlyph glyph = {};
  SetFacePixels(face, faceIndex, pixels);
  if (!RenderGlyph(face, character, &glyph)) {
    glyph.drawable = false;
    GlyphCache.emplace(key, glyph);
    return nullptr;
  }
  if (glyph.width > 0 && glyph.rows > 0) {
    glGenTextures(1, &glyph.texture);
    glBindTexture(GL_TEXTURE_2D, glyph.texture);
    SetTextTextureParameters();
    UploadGlyph(face->glyph->bitmap, colour);
  }
  return &GlyphCache.emplace(key, glyph).first->second;
}

// Decodes the next UTF-8 character; malformed bytes are taken one by one as they are.
uint32_t NextCharacter(const char** cursor) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*cursor);
  uint32_t c = p[0];
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra > 0) {
    uint32_t value = c & (0x3F >> extra);
    int i = 1;
    for (; i <= extra && (p[i] & 0xC0) == 0x80; ++i) value = (value << 6) | (p[i] & 0x3F);
    if (i > extra) {
      *cursor += extra + 1;
      return value;
    }
  }
  *cursor += 1;
  return c;
}

}  // namespace

int Projection2DModelLocation() {
  if (ModelProgram != Program2D) {
    ModelProgram = Program2D;
    ModelLocation = Program2D != 0 ? glGetUniformLocation(Program2D, "Projection2DModel") : -1;
  }
  return ModelLocation;
}

void DrawGuiQuad(const float corners[16], const float model[16]) {
  glUniformMatrix4fv(Projection2DModelLocation(), 1, GL_FALSE, model);
  glBindBuffer(GL_ARRAY_BUFFER, QuadBuffer);
  glBufferData(GL_ARRAY_BUFFER, 64, corners, GL_DYNAMIC_DRAW);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void InitFonts() {
  // A second start (a new GL context in tests) begins afresh.
  GlyphCache.clear();
  if (GuiFontFace) FT_Done_Face(GuiFontFace);
  if (TerminalFontFace) FT_Done_Face(TerminalFontFace);
  if (FontLibrary) FT_Done_FreeType(FontLibrary);
  GuiFontFace = TerminalFontFace = nullptr;
  CurrentPixels[0] = CurrentPixels[1] = 0;
  if (FT_Init_FreeType(&FontLibrary) != 0) {
    FontLibrary = nullptr;
    LogError("Unable to Initalize font library. I'll try to keep going, but things won't look right");
    return;
  }
  const char* paths[2] = {GuiFontPath, TerminalFontPath};
  FT_Face* faces[2] = {&GuiFontFace, &TerminalFontFace};
  for (int i = 0; i < 2; ++i) {
    if (FT_New_Face(FontLibrary, paths[i], 0, faces[i]) != 0) {
      *faces[i] = nullptr;
      LogError("Unable to open font. I'll try to keep going, but things won't look right.");
      continue;
    }
    FT_Set_Pixel_Sizes(*faces[i], 0, FontStartPixels);
    CurrentPixels[i] = FontStartPixels;
  }
  glGenTextures(1, &TextTexture);
}

bool UsesTerminalFont(int colour) {
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  return g >= 200 && r == 0 && b == 0;
}

int TextPixelSize(int size, float scale) {
  const int pixels = FloatToInt(static_cast<float>(size) * scale - 1.0f);
  return pixels < 1 ? 1 : pixels;
}

void ClearGlyphCache() {
  for (auto& entry : GlyphCache)
    if (entry.second.texture != 0) glDeleteTextures(1, &entry.second.texture);
  GlyphCache.clear();
}

int CachedGlyphCount() { return static_cast<int>(GlyphCache.size()); }

float DrawText(const char* text, float x, float y, int colour, uint8_t alignment, uint8_t size) {
  if (!text) return 0.0f;
  const bool terminal = UsesTerminalFont(colour);
  FT_Face face = terminal ? TerminalFontFace : GuiFontFace;
  const int faceIndex = terminal ? 1 : 0;
  const int count = CountUtf8Chars(text);
  if (!face || count <= 0) return 0.0f;
  const int pixels = TextPixelSize(size, GuiScale);
  colour &= 0xFFFFFF;

  // The glyphs of the text, looked up once for measuring and drawing.
  CachedGlyph uncached[1024];
  const CachedGlyph* glyphs[1024];
  uint32_t characters[1024];
  const char* cursor = text;
  for (int i = 0; i < count; ++i) characters[i] = NextCharacter(&cursor);
  if (GlyphCacheEnabled) {
    for (int i = 0; i < count; ++i) glyphs[i] = FindGlyph(face, faceIndex, pixels, colour, characters[i]);
  } else {
    SetFacePixels(face, faceIndex, pixels);
    for (int i = 0; i < count; ++i) glyphs[i] = RenderGlyph(face, characters[i], &uncached[i]) ? &uncached[i] : nullptr;
  }

  float penX = x, penY = y;
  if (alignment == 1 || alignment == 2) {
    int advanceX = 0, advanceY = 0;
    for (int i = 0; i < count; ++i) {
      if (!glyphs[i]) continue;
      advanceX += glyphs[i]->advanceX;
      advanceY += glyphs[i]->advanceY;
    }
    if (alignment == 2) {
      penX -= static_cast<float>(advanceX);
      penY -= static_cast<float>(advanceY);
    } else {
      penX -= static_cast<float>(advanceX / 2);
      penY -= static_cast<float>(advanceY / 2);
    }
  }

  const float drop = static_cast<float>(size / 4);
  glActiveTexture(GL_TEXTURE0);
  for (int i = 0; i < count; ++i) {
    const CachedGlyph* glyph = glyphs[i];
    if (!glyph) continue;
    if (glyph->width > 0 && glyph->rows > 0) {
      if (GlyphCacheEnabled) {
        glBindTexture(GL_TEXTURE_2D, glyph->texture);
      } else {
        // Rasterise again and upload into the one scratch texture, as uncached drawing does.
        glBindTexture(GL_TEXTURE_2D, TextTexture);
        SetTextTextureParameters();
        CachedGlyph again = {};
        if (RenderGlyph(face, characters[i], &again)) UploadGlyph(face->glyph->bitmap, colour);
      }
      const float l = static_cast<float>(glyph->left), t = static_cast<float>(glyph->top);
      const float w = static_cast<float>(glyph->width), r = static_cast<float>(glyph->rows);
      const float corners[16] = {l, t, 0, 0, l + w, t, 1, 0, l, t - r, 0, 1, l + w, t - r, 1, 1};
      float translation[16], model[16];
      MakeTranslation(translation, penX, penY - drop, 0.9f);
      MultiplyMatrices(ScreenMatrix, translation, model);
      DrawGuiQuad(corners, model);
    }
    penX += static_cast<float>(glyph->advanceX);
    penY += static_cast<float>(glyph->advanceY);
  }
  return penX - x;
}
