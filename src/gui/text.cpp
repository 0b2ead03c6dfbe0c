#include "gui/text.h"

#include <GL/glew.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/file_bytes.h"
#include "core/helpers.h"
#include "core/log.h"
#include "gui/text_rows.h"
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
// Each face's file bytes: FreeType reads a memory face from them for the face's whole life.
std::vector<uint8_t> FontFileBytes[2];
GLuint TextTexture = 0;  // the scratch texture of uncached drawing
int ModelLocation = -1;
unsigned int ModelProgram = 0;  // the program ModelLocation belongs to

// One rasterised glyph: its metrics and, when cached, its place in an atlas.
struct CachedGlyph {
  int width, rows, left, top;
  int advanceX, advanceY;  // whole pixels
  float u0, v0, u1, v1;    // its rectangle in the atlas
  bool drawable;           // the face had the glyph
};

// The glyphs of one face, pixel size and colour in one texture, so that a whole text is one
// draw. The colour is baked in because the 2D shader draws textures as they are; every texel
// holds it, and each glyph is framed by a copy of its own edge, so filtering reads what a
// texture of the glyph alone, clamped at its edges, would give.
constexpr int AtlasSide = 512;
struct GlyphAtlas {
  GLuint texture = 0;
  int colour = 0;
  int shelfX = 0, shelfY = 0, shelfHeight = 0;
  std::unordered_map<uint32_t, CachedGlyph> glyphs;
};

uint64_t AtlasKey(int faceIndex, int pixels, int colour) {
  return (static_cast<uint64_t>(faceIndex & 1) << 40) | (static_cast<uint64_t>(pixels & 0xFFFF) << 24) |
         static_cast<uint64_t>(colour & 0xFFFFFF);
}

std::unordered_map<uint64_t, GlyphAtlas> Atlases;
// The advances measured for laying text out, by face, pixel size and character: the same
// whole pixels DrawText moves its pen by.
std::unordered_map<uint64_t, int> Advances;
constexpr size_t AtlasLimit = 48;
int CurrentPixels[2] = {0, 0};

void SetFacePixels(FT_Face face, int faceIndex, int pixels) {
  if (CurrentPixels[faceIndex] == pixels) return;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  CurrentPixels[faceIndex] = pixels;
}

// The glyph bitmap as RGBA: the colour in every pixel, the coverage as alpha; with pad, a
// frame of one texel copying the nearest edge.
std::vector<uint8_t> GlyphPixels(const FT_Bitmap& bitmap, int colour, int pad) {
  const int width = static_cast<int>(bitmap.width), rows = static_cast<int>(bitmap.rows);
  const int w = width + 2 * pad, h = rows + 2 * pad;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int r = 0; r < h; ++r) {
    const int sr = r - pad < 0 ? 0 : r - pad >= rows ? rows - 1 : r - pad;
    for (int c = 0; c < w; ++c) {
      const int sc = c - pad < 0 ? 0 : c - pad >= width ? width - 1 : c - pad;
      uint8_t* p = &rgba[(static_cast<size_t>(r) * w + c) * 4];
      p[0] = static_cast<uint8_t>(colour & 0xFF);
      p[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
      p[2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
      p[3] = bitmap.buffer[sr * bitmap.pitch + sc];
    }
  }
  return rgba;
}

void SetTextTextureParameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Loads and renders a glyph into the face's slot and fills the metrics.
bool RenderGlyph(FT_Face face, uint32_t character, CachedGlyph* glyph) {
  if (FT_Load_Char(face, character, FT_LOAD_RENDER) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  glyph->width = static_cast<int>(slot->bitmap.width);
  glyph->rows = static_cast<int>(slot->bitmap.rows);
  glyph->left = slot->bitmap_left;
  glyph->top = slot->bitmap_top;
  glyph->advanceX = static_cast<int>(slot->advance.x / 64);
  glyph->advanceY = static_cast<int>(slot->advance.y / 64);
  glyph->u0 = glyph->v0 = 0;
  glyph->u1 = glyph->v1 = 1;
  glyph->drawable = true;
  return true;
}

GlyphAtlas& AtlasFor(int faceIndex, int pixels, int colour) {
  const uint64_t key = AtlasKey(faceIndex, pixels, colour);
  auto found = Atlases.find(key);
  if (found != Atlases.end()) return found->second;
  if (Atlases.size() >= AtlasLimit) ClearGlyphCache();
  GlyphAtlas& atlas = Atlases[key];
  atlas.colour = colour;
  glGenTextures(1, &atlas.texture);
  glBindTexture(GL_TEXTURE_2D, atlas.texture);
  SetTextTextureParameters();
  // Every texel starts clear in the atlas's colour.
  std::vector<uint8_t> clear(static_cast<size_t>(AtlasSide) * AtlasSide * 4);
  for (size_t i = 0; i < clear.size(); i += 4) {
    clear[i] = static_cast<uint8_t>(colour & 0xFF);
    clear[i + 1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
    clear[i + 2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, AtlasSide, AtlasSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, clear.data());
  return atlas;
}

// Empties an atlas that has no room left; its texture is reused.
void ResetAtlas(GlyphAtlas& atlas) {
  atlas.glyphs.clear();
  atlas.shelfX = atlas.shelfY = atlas.shelfHeight = 0;
}

// The cached glyph, rasterised and placed in the atlas on first use. Null when the face
// cannot load the character; *full when the atlas has no room for it.
const CachedGlyph* FindGlyph(FT_Face face, int faceIndex, int pixels, GlyphAtlas& atlas, uint32_t character,
                             bool* full) {
  auto found = atlas.glyphs.find(character);
  if (found != atlas.glyphs.end()) return found->second.drawable ? &found->second : nullptr;
  CachedGlyph glyph = {};
  SetFacePixels(face, faceIndex, pixels);
  if (!RenderGlyph(face, character, &glyph)) {
    glyph.drawable = false;
    atlas.glyphs.emplace(character, glyph);
    return nullptr;
  }
  if (glyph.width > 0 && glyph.rows > 0) {
    const int w = glyph.width + 2, h = glyph.rows + 2;
    if (w > AtlasSide || h > AtlasSide) {
      glyph.drawable = false;  // larger than any atlas: drawn by nobody
      atlas.glyphs.emplace(character, glyph);
      return nullptr;
    }
    if (atlas.shelfX + w > AtlasSide) {
      atlas.shelfX = 0;
      atlas.shelfY += atlas.shelfHeight;
      atlas.shelfHeight = 0;
    }
    if (atlas.shelfY + h > AtlasSide) {
      *full = true;
      return nullptr;
    }
    const std::vector<uint8_t> rgba = GlyphPixels(face->glyph->bitmap, atlas.colour, 1);
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, atlas.shelfX, atlas.shelfY, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glyph.u0 = static_cast<float>(atlas.shelfX + 1) / AtlasSide;
    glyph.v0 = static_cast<float>(atlas.shelfY + 1) / AtlasSide;
    glyph.u1 = static_cast<float>(atlas.shelfX + 1 + glyph.width) / AtlasSide;
    glyph.v1 = static_cast<float>(atlas.shelfY + 1 + glyph.rows) / AtlasSide;
    atlas.shelfX += w;
    if (h > atlas.shelfHeight) atlas.shelfHeight = h;
  }
  return &atlas.glyphs.emplace(character, glyph).first->second;
}

// Two triangles of one glyph at the pen, as (x, y, u, v) corners in pixels from the centre.
void AppendGlyphQuad(std::vector<float>& vertices, const CachedGlyph& g, float penX, float penY) {
  const float l = penX + g.left, t = penY + g.top;
  const float r = l + g.width, b = t - g.rows;
  const float quad[6][4] = {{l, t, g.u0, g.v0}, {r, t, g.u1, g.v0}, {l, b, g.u0, g.v1},
                            {r, t, g.u1, g.v0}, {r, b, g.u1, g.v1}, {l, b, g.u0, g.v1}};
  for (const auto& corner : quad) vertices.insert(vertices.end(), corner, corner + 4);
}

void DrawTriangles(const std::vector<float>& vertices) {
  if (vertices.empty()) return;
  float model[16];
  float translation[16];
  MakeTranslation(translation, 0, 0, 0.9f);
  MultiplyMatrices(ScreenMatrix, translation, model);
  glUniformMatrix4fv(Projection2DModelLocation(), 1, GL_FALSE, model);
  glBindBuffer(GL_ARRAY_BUFFER, QuadBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
               GL_DYNAMIC_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size() / 4));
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

uint64_t FontFileCapBytes() { return MachineFileCapBytes(); }

int OpenFontFaces() {
  // A second start (a new GL context in tests) begins afresh.
  Atlases.clear();
  Advances.clear();
  if (GuiFontFace) FT_Done_Face(GuiFontFace);
  if (TerminalFontFace) FT_Done_Face(TerminalFontFace);
  if (FontLibrary) FT_Done_FreeType(FontLibrary);
  FontLibrary = nullptr;
  GuiFontFace = TerminalFontFace = nullptr;
  CurrentPixels[0] = CurrentPixels[1] = 0;
  for (std::vector<uint8_t>& bytes : FontFileBytes) bytes.clear();
  if (FT_Init_FreeType(&FontLibrary) != 0) {
    FontLibrary = nullptr;
    LogError("Unable to Initalize font library. I'll try to keep going, but things won't look right");
    return 0;
  }
  const char* paths[2] = {GuiFontPath, TerminalFontPath};
  FT_Face* faces[2] = {&GuiFontFace, &TerminalFontFace};
  int opened = 0;
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t>& bytes = FontFileBytes[i];
    // A font's tables lie anywhere within 4 GiB and the face is read from memory for the whole
    // run, so any font the machine can hold is read; a FIFO, a device or a file past that is
    // refused unread and the face is missing.
    if (ReadFileBytes(paths[i], FontFileCapBytes(), &bytes) != 1 ||
        FT_New_Memory_Face(FontLibrary, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, faces[i]) != 0) {
      *faces[i] = nullptr;
      bytes.clear();
      LogError("Unable to open font. I'll try to keep going, but things won't look right.");
      continue;
    }
    FT_Set_Pixel_Sizes(*faces[i], 0, FontStartPixels);
    CurrentPixels[i] = FontStartPixels;
    ++opened;
  }
  return opened;
}

void InitFonts() {
  OpenFontFaces();
  if (!FontLibrary) return;  // logged: drawing goes on without text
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
  for (auto& entry : Atlases)
    if (entry.second.texture != 0) glDeleteTextures(1, &entry.second.texture);
  Atlases.clear();
}

int CachedGlyphCount() {
  size_t count = 0;
  for (const auto& entry : Atlases) count += entry.second.glyphs.size();
  return static_cast<int>(count);
}

float GlyphAdvance(uint32_t character, int colour, uint8_t size) {
  const bool terminal = UsesTerminalFont(colour);
  FT_Face face = terminal ? TerminalFontFace : GuiFontFace;
  if (!face) return 0.0f;
  const int faceIndex = terminal ? 1 : 0;
  const int pixels = TextPixelSize(size, GuiScale);
  const uint64_t key = (static_cast<uint64_t>(faceIndex) << 56) | (static_cast<uint64_t>(pixels & 0xFFFF) << 32) | character;
  const auto found = Advances.find(key);
  if (found != Advances.end()) return static_cast<float>(found->second);
  SetFacePixels(face, faceIndex, pixels);
  // A character the face cannot load draws nothing and moves the pen by nothing.
  int advance = 0;
  if (FT_Load_Char(face, character, FT_LOAD_DEFAULT) == 0) advance = static_cast<int>(face->glyph->advance.x / 64);
  Advances.emplace(key, advance);
  return static_cast<float>(advance);
}

float DrawText(const char* text, float x, float y, int colour, uint8_t alignment, uint8_t size) {
  if (!text) return 0.0f;
  const bool terminal = UsesTerminalFont(colour);
  FT_Face face = terminal ? TerminalFontFace : GuiFontFace;
  const int faceIndex = terminal ? 1 : 0;
  const int count = CountUtf8Chars(text);
  if (!face || count <= 0) return 0.0f;
  const int pixels = TextPixelSize(size, GuiScale);
  colour &= 0xFFFFFF;

  static CachedGlyph uncached[1024];
  const CachedGlyph* glyphs[1024];
  uint32_t characters[1024];
  const char* cursor = text;
  for (int i = 0; i < count; ++i) characters[i] = NextTextCharacter(&cursor);
  GlyphAtlas* atlas = nullptr;
  if (GlyphCacheEnabled) {
    atlas = &AtlasFor(faceIndex, pixels, colour);
    // A full atlas starts afresh and the whole text is looked up again, so every glyph of one
    // draw lies in the same texture.
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool full = false;
      for (int i = 0; i < count; ++i) glyphs[i] = FindGlyph(face, faceIndex, pixels, *atlas, characters[i], &full);
      if (!full) break;
      ResetAtlas(*atlas);
    }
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
  static std::vector<float> vertices;
  vertices.clear();
  for (int i = 0; i < count; ++i) {
    const CachedGlyph* glyph = glyphs[i];
    if (!glyph) continue;
    if (glyph->width > 0 && glyph->rows > 0) {
      if (GlyphCacheEnabled) {
        AppendGlyphQuad(vertices, *glyph, penX, penY - drop);
      } else {
        // Rasterised again and uploaded into the one scratch texture, one draw per glyph.
        glBindTexture(GL_TEXTURE_2D, TextTexture);
        SetTextTextureParameters();
        CachedGlyph again = {};
        if (RenderGlyph(face, characters[i], &again)) {
          const std::vector<uint8_t> rgba = GlyphPixels(face->glyph->bitmap, colour, 0);
          glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
          glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, again.width, again.rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
          vertices.clear();
          AppendGlyphQuad(vertices, *glyph, penX, penY - drop);
          DrawTriangles(vertices);
          vertices.clear();
        }
      }
    }
    penX += static_cast<float>(glyph->advanceX);
    penY += static_cast<float>(glyph->advanceY);
  }
  if (atlas) {
    glBindTexture(GL_TEXTURE_2D, atlas->texture);
    DrawTriangles(vertices);
  }
  return penX - x;
}
