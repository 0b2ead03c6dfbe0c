// The GUI, HUD and misc pictures: buttons, toggles, sliders, tabs, list rows, the crosshairs,
// tool lights, name boxes, rotation boxes, gauges, the tutorial window and the CRT frame. One
// look throughout: gunmetal panels with a light bevel and a teal rim, anti-aliased shapes drawn
// from distance functions. Pictures that the game tilts or rotates keep a transparent margin.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "assetgen.h"

namespace {

struct Colour {
  float r, g, b, a;  // 0..1, straight alpha
};

// Interpolates the four channels, alpha included. t is not clamped here, so callers keep it within
// 0..1. Mix(Plate, PlateDark, 0.5f) has the red level (196 + 120) / 2 = 158.
Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
// The colour channels are 0..255 but alpha is already 0..1.
Colour Rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// The palette every picture draws from.
const Colour Steel = Rgb(58, 66, 78);
const Colour SteelDark = Rgb(30, 35, 44);
const Colour SteelLight = Rgb(168, 180, 196);
const Colour Plate = Rgb(196, 206, 218);
const Colour PlateDark = Rgb(120, 132, 148);
const Colour Teal = Rgb(40, 200, 190);
const Colour TealDark = Rgb(18, 96, 92);
const Colour Glow = Rgb(120, 255, 150);
const Colour Alarm = Rgb(235, 70, 60);
const Colour Screen = Rgb(8, 22, 14);

// Pixels are four floats each, row by row from the top, and start fully clear. What is drawn later
// lies over what was drawn earlier, so the order of the fills in a picture is its order of layers.
struct Canvas {
  int width, height;
  std::vector<float> rgba;  // premultiplied
  Canvas(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0.0f) {}

  // Source-over for one pixel: the straight colour is multiplied by its effective alpha here, and
  // what lies below is weakened by the rest. Opaque white at coverage 0.5 over a clear pixel
  // stores 0.5 in all four channels. Pixels outside the canvas are dropped, so shapes and glyphs
  // may overhang its edges.
  void Blend(int x, int y, Colour c, float coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0.0f) return;
    const float a = std::min(1.0f, coverage) * c.a;
    float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = c.r * a + p[0] * (1 - a);
    p[1] = c.g * a + p[1] * (1 - a);
    p[2] = c.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
  }

  // Fills where the distance function (pixels, negative inside) says, with a colour that may
  // vary over the picture.
  void Fill(const std::function<float(float, float)>& distance,
            const std::function<Colour(float, float)>& colour) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The distance is taken at the pixel's centre, so a shape edge at a whole coordinate falls
        // between two pixels and stays sharp.
        const float px = x + 0.5f, py = y + 0.5f;
        const float d = distance(px, py);
        // Coverage falls from 1 at d = -0.5 through 0.5 at d = 0 to 0 at d = 0.5, a ramp one pixel
        // wide. Skipping beyond 1.0 therefore changes no pixel; it only saves the colour call.
        if (d > 1.0f) continue;
        Blend(x, y, colour(px, py), std::clamp(0.5f - d, 0.0f, 1.0f));
      }
    }
  }
  void Fill(const std::function<float(float, float)>& distance, Colour colour) {
    Fill(distance, [colour](float, float) { return colour; });
  }
  // Makes clear what the distance function covers, with an anti-aliased edge.
  void Clear(const std::function<float(float, float)>& distance) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The complement of the coverage that Fill would use for the same shape. Because the
        // pixels are premultiplied, scaling the four channels alike fades a pixel without changing
        // its straight colour.
        const float keep = 1.0f - std::clamp(0.5f - distance(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
        float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        for (int c = 0; c < 4; ++c) p[c] *= keep;
      }
    }
  }

  // Turns the premultiplied floats into 8-bit RGBA with straight alpha, which PNG stores. The
  // colour is divided by alpha again, and a fully clear pixel becomes black to avoid a division by
  // zero. Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < out.size() / 4; ++i) {
      const float a = rgba[i * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        const float straight = a > 0.0f ? rgba[i * 4 + c] / a : 0.0f;
        out[i * 4 + c] = static_cast<uint8_t>(std::clamp(straight, 0.0f, 1.0f) * 255.0f + 0.5f);
      }
      out[i * 4 + 3] = static_cast<uint8_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    return out;
  }
};

// Distance functions, in pixels, negative inside.
std::function<float(float, float)> RoundBox(float x0, float y0, float x1, float y1, float radius) {
  return [=](float x, float y) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The box is shrunk by the radius and the distance to that inner box is reduced by the radius
    // again, which rounds the corners. For RoundBox(0, 0, 20, 10, 2) hx is 8 and hy is 3; the
    // point (10, 0) has qy = 2, so its result is 2 - 2 = 0, on the edge. The radius may be at most
    // half the shorter side; at exactly half, the ends become half circles.
    const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}
std::function<float(float, float)> Circle(float cx, float cy, float radius) {
  return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}
// half is half the width of the stroke: the band reaches from radius - half to radius + half.
std::function<float(float, float)> Ring(float cx, float cy, float radius, float half) {
  return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - radius) - half; };
}
// A convex polygon given counter-clockwise or clockwise; the distance is the largest of the
// edges' signed distances (exact enough for anti-aliased edges).
std::function<float(float, float)> Polygon(std::vector<std::pair<float, float>> points) {
  // Sums twice the signed area. Its sign tells the winding, and multiplying the edge distances by
  // it makes the inside negative for either order. The unit square (0,0), (1,0), (1,1), (0,1) sums
  // to 2, so sign is 1, and its centre gets -0.5 from the first edge.
  float area = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % points.size()];
    area += a.first * b.second - b.first * a.second;
  }
  const float sign = area > 0 ? 1.0f : -1.0f;
  return [points, sign](float x, float y) {
    // Starts below any real distance so that the first edge replaces it. Taking the largest value
    // intersects the half planes of the edges, which is why a concave outline would not come out
    // as given.
    float d = -1e9f;
    for (size_t i = 0; i < points.size(); ++i) {
      const auto& a = points[i];
      const auto& b = points[(i + 1) % points.size()];
      const float ex = b.first - a.first, ey = b.second - a.second;
      // Used as a divisor, so two neighbouring points must not coincide.
      const float length = std::hypot(ex, ey);
      const float edge = sign * ((x - a.first) * ey - (y - a.second) * ex) / length;
      d = std::max(d, edge);
    }
    return d;
  };
}
std::function<float(float, float)> Segment(float x0, float y0, float x1, float y1, float half) {
  return [=](float x, float y) {
    const float ex = x1 - x0, ey = y1 - y0;
    // t is the place along the segment nearest to the point. Clamping it to the two ends gives
    // round caps: with Segment(0, 0, 10, 0, 2) the point (13, 0) gets t = 1 and the distance 3 - 2
    // = 1. The ends must differ, since the squared length is the divisor.
    const float t = std::clamp(((x - x0) * ex + (y - y0) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    return std::hypot(x - (x0 + ex * t), y - (y0 + ey * t)) - half;
  };
}
// Turns a filled shape into a stroke centred on its edge, 2 * half pixels wide, with half of the
// width inside the shape and half outside.
std::function<float(float, float)> Outline(std::function<float(float, float)> shape, float half) {
  return [shape, half](float x, float y) { return std::fabs(shape(x, y)) - half; };
}

// A vertical gradient between two colours over the rows top..bottom.
std::function<Colour(float, float)> Vertical(Colour top, Colour bottom, float y0, float y1) {
  // Rows above y0 keep the top colour and rows below y1 the bottom one. y0 and y1 must differ,
  // since their difference is the divisor.
  return [=](float, float y) { return Mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f)); };
}

// The common panel: a dark rim, a body gradient, a light top bevel line and an accent rim.
void Panel(Canvas& c, float x0, float y0, float x1, float y1, float radius, Colour top, Colour bottom,
           Colour rim) {
  // Painted from the outside in. This fill covers the whole box; the body, inset by 2, leaves a
  // dark border of 2 pixels, and the accent line is centred 4 pixels in. The radii shrink by the
  // same insets, so the corners stay concentric, and they are held at 1 or more for small radii.
  c.Fill(RoundBox(x0, y0, x1, y1, radius), SteelDark);
  c.Fill(RoundBox(x0 + 2, y0 + 2, x1 - 2, y1 - 2, std::max(1.0f, radius - 2)), Vertical(top, bottom, y0, y1));
  c.Fill(Outline(RoundBox(x0 + 4, y0 + 4, x1 - 4, y1 - 4, std::max(1.0f, radius - 4)), 0.9f), rim);
  // Bevel highlight along the top edge.
  Colour shine = {1, 1, 1, 0.35f};
  // Begins and ends one radius away from the sides, so the line stays on the straight part of the
  // top edge. The panel must be wider than two radii.
  c.Fill(RoundBox(x0 + radius, y0 + 5, x1 - radius, y0 + 7, 1.0f), shine);
}

// Rivets in the corners of a panel.
void Rivets(Canvas& c, float x0, float y0, float x1, float y1, float inset, float radius) {
  // The inset is measured from the box's corner to the centre of the rivet, not to its rim.
  const float xs[2] = {x0 + inset, x1 - inset};
  const float ys[2] = {y0 + inset, y1 - inset};
  for (float x : xs)
    for (float y : ys) {
      c.Fill(Circle(x, y, radius), PlateDark);
      // The white spot sits up and to the left of the centre, the same side as the highlight in
      // Light.
      c.Fill(Circle(x - radius * 0.3f, y - radius * 0.3f, radius * 0.45f), Colour{1, 1, 1, 0.5f});
    }
}

bool WriteRgbaPng(const std::string& path, const Canvas& canvas) {
  std::vector<uint8_t> bytes = canvas.Bytes();
  return WritePngFile(path, bytes.data(), canvas.width, canvas.height, 4);
}

// ---- the pictures ----

void Button(Canvas& c, bool pressed) {
  // A 16-pixel clear margin so the tilted quad keeps clean edges.
  const float m = 16;
  // Both states use the same geometry and differ only in colours, so the button does not shift
  // when one picture replaces the other.
  if (pressed) {
    Panel(c, m, m, c.width - m, c.height - m, 22, Rgb(34, 92, 98), Rgb(14, 44, 50), Glow);
  } else {
    Panel(c, m, m, c.width - m, c.height - m, 22, Plate, PlateDark, Teal);
  }
  Rivets(c, m, m, c.width - m, c.height - m, 16, 4);
}

void Toggle(Canvas& c, bool on) {
  const float m = 4;
  // A radius of half the height turns the box into a capsule. The track below is inset by 3 and
  // its radius is reduced by 3 as well, so its ends stay round.
  c.Fill(RoundBox(m, m, c.width - m, c.height - m, (c.height - 2 * m) / 2), SteelDark);
  const Colour track = on ? Rgb(30, 150, 80) : Rgb(150, 40, 36);
  c.Fill(RoundBox(m + 3, m + 3, c.width - m - 3, c.height - m - 3, (c.height - 2 * m) / 2 - 3),
         Vertical(Mix(track, Colour{1, 1, 1, 1}, 0.2f), Mix(track, SteelDark, 0.4f), m, c.height - m));
  // The knob keeps 7 pixels from the end of the capsule on either side. In a 200 x 83 picture r is
  // 37.5 - 7 = 30.5, which puts the centre at x = 41.5 when off and at 158.5 when on.
  const float r = (c.height - 2 * m) / 2 - 7;
  const float kx = on ? c.width - m - 7 - r : m + 7 + r;
  c.Fill(Circle(kx, c.height / 2.0f, r + 2), SteelDark);
  c.Fill(Circle(kx, c.height / 2.0f, r), Vertical(Plate, PlateDark, c.height / 2.0f - r, c.height / 2.0f + r));
  c.Fill(Ring(kx, c.height / 2.0f, r * 0.5f, 1.2f), on ? Glow : Alarm);
}

// A square key with an arrow pointing dx, dy (one of them 0).
void ArrowKey(Canvas& c, int dx, int dy, bool lit) {
  const float w = c.width, h = c.height;
  Panel(c, 2, 2, w - 2, h - 2, std::min(w, h) * 0.18f, lit ? Rgb(34, 92, 98) : Steel,
        lit ? Rgb(14, 44, 50) : SteelDark, lit ? Glow : TealDark);
  // s scales with the shorter side, so one function serves the wide and the small square keys. The
  // tip lies s from the centre and the base 0.7 s behind it. At 86 x 78 s is 21.84, so an arrow to
  // the right runs from about x = 27.7 to 64.8.
  const float cx = w / 2, cy = h / 2, s = std::min(w, h) * 0.28f;
  std::vector<std::pair<float, float>> tri;
  if (dx != 0) {
    tri = {{cx + dx * s, cy}, {cx - dx * s * 0.7f, cy - s}, {cx - dx * s * 0.7f, cy + s}};
  } else {
    // Rows count downwards, so dy = -1 points up.
    tri = {{cx, cy + dy * s}, {cx - s, cy - dy * s * 0.7f}, {cx + s, cy - dy * s * 0.7f}};
  }
  c.Fill(Polygon(tri), lit ? Glow : SteelLight);
}

void SliderBar(Canvas& c) {
  const float h = c.height;
  Panel(c, 2, h * 0.18f, c.width - 2, h * 0.82f, 12, Steel, SteelDark, TealDark);
  // The groove in which the knob appears to run, 8 pixels high with a radius of 4, so its ends are
  // half circles.
  c.Fill(RoundBox(24, h / 2 - 4, c.width - 24, h / 2 + 4, 4), Rgb(8, 12, 16));
  for (int i = 0; i <= 10; ++i) {
    // Eleven ticks that keep 50 pixels from either side. At a width of 475 the step is 37.5 and
    // the ticks run from x = 50 to x = 425.
    const float x = 50 + i * (c.width - 100) / 10.0f;
    c.Fill(Segment(x, h * 0.26f, x, h * 0.34f, 1.0f), SteelLight);
  }
}

void SliderKnob(Canvas& c) {
  Panel(c, 6, 2, c.width - 6, c.height - 2, 10, Plate, PlateDark, Teal);
  for (int i = -1; i <= 1; ++i) {
    const float x = c.width / 2.0f + i * 10;
    c.Fill(Segment(x, c.height * 0.3f, x, c.height * 0.7f, 1.5f), SteelDark);
  }
}

void ScrollKnob(Canvas& c) {
  Panel(c, 2, 4, c.width - 2, c.height - 4, 8, Plate, PlateDark, Teal);
  // The grip lines of SliderKnob turned by a quarter, 8 pixels apart.
  for (int i = -1; i <= 1; ++i) {
    const float y = c.height / 2.0f + i * 8;
    c.Fill(Segment(c.width * 0.3f, y, c.width * 0.7f, y, 1.5f), SteelDark);
  }
}

void ScrollBar(Canvas& c) {
  // The gradient runs from dark to lighter here, the reverse of the knob's, so the two stand
  // apart.
  Panel(c, 4, 2, c.width - 4, c.height - 2, 10, SteelDark, Steel, TealDark);
  c.Fill(RoundBox(c.width / 2.0f - 3, 14, c.width / 2.0f + 3, c.height - 14, 3), Rgb(8, 12, 16));
}

// A list row or label field: nearly clear, with a thin underline, so label colours read on
// the dark tint behind the menus.
void BlankRow(Canvas& c) {
  // The fill has an alpha of 0.55, so what is behind the row still shows through.
  c.Fill(RoundBox(1, 2, c.width - 1, c.height - 2, 6), Rgb(20, 26, 34, 0.55f));
  c.Fill(Segment(8, c.height - 4.0f, c.width - 8.0f, c.height - 4.0f, 0.8f), Rgb(40, 200, 190, 0.6f));
}

// Draws a text with a FreeType face into the canvas, centred; a missing font draws nothing.
void CentredText(Canvas& c, const char* fontPath, const char* text, int pixelSize, Colour colour,
                 float cx, float baseline, float spacing) {
  // The library and the face are opened anew in each call and released on every way out, so
  // nothing is kept between calls.
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return;
  FT_Face face;
  if (FT_New_Face(library, fontPath, 0, &face) != 0) {
    FT_Done_FreeType(library);
    return;
  }
  // A width of 0 tells FreeType to use the height for both directions.
  FT_Set_Pixel_Sizes(face, 0, pixelSize);
  // The first pass only adds up the advances, because the start of the text depends on its total
  // width. FreeType gives advances in 1/64 pixel, hence the division. A character that fails to
  // load is left out here and in the drawing pass, so both agree.
  float width = 0;
  for (const char* p = text; *p; ++p) {
    if (FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_DEFAULT) == 0)
      width += face->glyph->advance.x / 64.0f + spacing;
  }
  float pen = cx - width / 2;
  for (const char* p = text; *p; ++p) {
    // FT_LOAD_RENDER also makes the glyph's bitmap, one byte of coverage per pixel. It lives in
    // the face's glyph slot and is replaced by the next load, so it must be drawn before the loop
    // goes on.
    if (FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int left = static_cast<int>(pen) + face->glyph->bitmap_left;
    // bitmap_top counts upwards from the baseline to the first row, while canvas rows count
    // downwards, so it is subtracted.
    const int top = static_cast<int>(baseline) - face->glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row)
      for (unsigned col = 0; col < bitmap.width; ++col) {
        // pitch is the number of bytes from one row to the next and may be larger than the width,
        // so it has to be the stride.
        const float coverage = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
        // Each glyph is shaded over its own bitmap, from the given colour in its top row towards a
        // half mix with SteelDark at its bottom.
        c.Blend(left + static_cast<int>(col), top + static_cast<int>(row),
                Mix(colour, Mix(colour, SteelDark, 0.5f), static_cast<float>(row) / bitmap.rows), coverage);
      }
    pen += face->glyph->advance.x / 64.0f + spacing;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

const char* const LogoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

void TitleLogo(Canvas& c) {
  Panel(c, 10, 20, c.width - 10, c.height - 20, 30, Rgb(40, 48, 60, 0.85f), Rgb(16, 20, 28, 0.85f), Teal);
  // A few voxel cubes on the left, the name to their right.
  for (int i = 0; i < 3; ++i) {
    // The squares start at x = 60, 94 and 128, which leaves gaps of 4 pixels, and the middle one
    // sits 30 pixels lower than its neighbours.
    const float x = 60 + i * 34, y = 70 + (i % 2) * 30;
    c.Fill(RoundBox(x, y, x + 30, y + 30, 3), i == 1 ? Teal : SteelLight);
    c.Fill(RoundBox(x + 4, y + 4, x + 26, y + 8, 1), Colour{1, 1, 1, 0.4f});
  }
  // The text is centred 60 pixels right of the middle to leave room for the cubes. At 920 x 186
  // that is x = 520, with the baseline at y = 127.
  CentredText(c, LogoFont, "TESSELCRAFT", 96, Plate, c.width / 2.0f + 60, c.height / 2.0f + 34, 6);
}

// The crosshair, symmetric so a rotation by 45 degrees keeps it inside its square.
void Crosshair(Canvas& c, Colour colour, bool rainbow) {
  const float cx = c.width / 2.0f, cy = c.height / 2.0f;
  // With rainbow set the colour argument is ignored and the angle around the centre picks the hue.
  auto tint = [&](float x, float y) {
    if (!rainbow) return colour;
    const float a = std::atan2(y - cy, x - cx);
    // Three cosines a third of a turn apart. Straight to the right the angle is 0, which gives red
    // 1 and green and blue about 0.25 each.
    return Colour{0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::cos(a + 2.094f), 0.5f + 0.5f * std::cos(a + 4.189f), 1};
  };
  Colour shadow = {0, 0, 0, 0.6f};
  // The arms run from 6 to 17 pixels from the centre. With the shadow's round cap they reach 19.6,
  // which is less than the 25 pixels from the centre to the side of the 50-pixel picture, whatever
  // the rotation.
  const float arm0 = 6, arm1 = 17;
  const float arms[4][4] = {{cx - arm1, cy, cx - arm0, cy}, {cx + arm0, cy, cx + arm1, cy},
                            {cx, cy - arm1, cx, cy - arm0}, {cx, cy + arm0, cx, cy + arm1}};
  // The shadow strokes are 1.2 pixels wider on each side than the coloured ones drawn over them,
  // which leaves a dark outline.
  for (const auto& a : arms) c.Fill(Segment(a[0], a[1], a[2], a[3], 2.6f), shadow);
  for (const auto& a : arms) c.Fill(Segment(a[0], a[1], a[2], a[3], 1.4f), tint);
  c.Fill(Circle(cx, cy, 2.2f), shadow);
  c.Fill(Circle(cx, cy, 1.3f), tint);
}

void Light(Canvas& c, Colour colour, bool lit) {
  // Sized by the shorter side: at 49 x 46 r is 23 - 3 = 20. The dark ring then reaches 22 pixels
  // and the lens 15, with a metal ring 5 pixels wide between them.
  const float cx = c.width / 2.0f, cy = c.height / 2.0f, r = std::min(c.width, c.height) / 2.0f - 3;
  c.Fill(Circle(cx, cy, r + 2), SteelDark);
  c.Fill(Circle(cx, cy, r), Vertical(SteelLight, Steel, cy - r, cy + r));
  // An unlit lens keeps a fifth of its colour, the rest being SteelDark.
  const Colour lens = lit ? colour : Mix(colour, SteelDark, 0.8f);
  c.Fill(Circle(cx, cy, r - 5), [&](float x, float y) {
    // Measured from a point 4 pixels up and left of the centre. There t is 0 and the lens is mixed
    // with white, 55 percent when lit and 10 when not; towards the rim it fades to the plain lens
    // colour.
    const float t = std::clamp(std::hypot(x - cx + 4, y - cy + 4) / r, 0.0f, 1.0f);
    return Mix(Mix(lens, Colour{1, 1, 1, 1}, lit ? 0.55f : 0.1f), lens, t);
  });
  c.Fill(Circle(cx - r * 0.3f, cy - r * 0.3f, r * 0.18f), Colour{1, 1, 1, lit ? 0.7f : 0.25f});
}

// A name box of the HUD's block display: a light plate with a tab on its left.
void NameBox(Canvas& c) {
  Panel(c, 2, 2, c.width - 2, c.height - 2, 12, Plate, PlateDark, Teal);
  c.Fill(RoundBox(8, 10, 20, c.height - 10.0f, 3), Teal);
}

void BlockFrame(Canvas& c) {
  // An L-shaped bracket around the bottom-left block display, open in the middle.
  const float w = c.width, h = c.height;
  // Three strokes along the same path, 10, 6 and 2 pixels wide. The widest must come first, so
  // that each narrower one leaves a border of the one before it.
  c.Fill(Outline(RoundBox(6, 6, w - 6, h - 6, 26), 5), SteelDark);
  c.Fill(Outline(RoundBox(6, 6, w - 6, h - 6, 26), 3), Steel);
  c.Fill(Outline(RoundBox(6, 6, w - 6, h - 6, 26), 1), Teal);
  for (int i = 0; i < 4; ++i) {
    // The marks lie at y = 60, 170, 280 and 390.
    const float y = 60 + i * 110.0f;
    c.Fill(Segment(w - 18, y, w - 6, y, 2), Teal);
  }
  Rivets(c, 6, 6, w - 6, h - 6, 16, 5);
}

// The rotation box: a cube with one marked face, or the word-free automatic ring.
void RotationBox(Canvas& c, int facing) {
  const float w = c.width, h = c.height;
  Panel(c, 3, 3, w - 3, h - 3, 16, Steel, SteelDark, TealDark);
  // The three faces meet at (cx, cy), and steps of s across by s / 2 down give the usual 2:1
  // slope. In a 113 x 116 picture the centre is (56.5, 62), so the cube reaches from y = 36 to y =
  // 88.
  const float cx = w / 2, cy = h / 2 + 4, s = 26;
  // Isometric cube: top, left and right faces.
  std::vector<std::pair<float, float>> top = {{cx, cy - s}, {cx + s, cy - s / 2}, {cx, cy}, {cx - s, cy - s / 2}};
  std::vector<std::pair<float, float>> left = {{cx - s, cy - s / 2}, {cx, cy}, {cx, cy + s}, {cx - s, cy + s / 2}};
  std::vector<std::pair<float, float>> right = {{cx, cy}, {cx + s, cy - s / 2}, {cx + s, cy + s / 2}, {cx, cy + s}};
  c.Fill(Polygon(top), SteelLight);
  c.Fill(Polygon(left), PlateDark);
  c.Fill(Polygon(right), Rgb(90, 100, 116));
  if (facing == 0) {
    // The ring has a radius of 38 around the cube. The triangle below straddles its rightmost
    // point and points up, which makes the ring read as a turning arrow.
    c.Fill(Ring(cx, cy, s + 12, 2.0f), Glow);
    c.Fill(Polygon({{cx + s + 12, cy - 8}, {cx + s + 20, cy + 2}, {cx + s + 4, cy + 2}}), Glow);
    return;
  }
  // The marked direction: an arrow from the cube's centre.
  float dx = 0, dy = 0;
  // Rows count downwards, so a negative dy is up. The two depth directions are drawn as opposite
  // diagonals. facing must be 0 to 6: another value would leave dx and dy at 0 and give Segment
  // two equal ends, a division by zero.
  switch (facing) {
    case 1: dx = -0.6f; dy = 0.5f; break;   // towards the viewer
    case 2: dy = -1; break;                 // up
    case 3: dx = 0.6f; dy = -0.5f; break;   // away
    case 4: dx = 1; break;                  // right
    case 5: dy = 1; break;                  // down
    case 6: dx = -1; break;                 // left
  }
  // The shaft is 44 pixels long sideways and 40 upright, and the head adds up to 10 more. To the
  // right the tip is at 56.5 + 54 = 110.5, still inside the width of 113.
  const float ex = cx + dx * 44, ey = cy + dy * 40;
  c.Fill(Segment(cx, cy, ex, ey, 3.0f), Glow);
  // The direction turned by a quarter, which spreads the base of the arrowhead to both sides of
  // the shaft.
  const float nx = -dy, ny = dx;
  c.Fill(Polygon({{ex + dx * 10, ey + dy * 10}, {ex + nx * 8, ey + ny * 8}, {ex - nx * 8, ey - ny * 8}}), Glow);
}

void Gauge(Canvas& c) {
  // The radius comes from the width alone, so the picture must be at least as high as it is wide.
  // At 358 x 376 r is 171, and the dark ring at 177 stays inside the half width of 179.
  const float cx = c.width / 2.0f, cy = c.height / 2.0f, r = c.width / 2.0f - 8;
  c.Fill(Circle(cx, cy, r + 6), SteelDark);
  c.Fill(Circle(cx, cy, r), Vertical(Steel, SteelDark, cy - r, cy + r));
  for (int i = 0; i <= 20; ++i) {
    // 21 ticks cover 270 degrees in steps of 13.5. The sine is subtracted because rows count
    // downwards: i = 0 is at the lower left, i = 10 at the top and i = 20 at the lower right.
    const float a = 3.92699f - i * 0.23562f;  // 225 to -45 degrees
    // Every fifth tick starts further in and is thicker. The last four, i = 17 to 20, take the
    // Alarm colour.
    const float r0 = i % 5 == 0 ? r - 30 : r - 18;
    c.Fill(Segment(cx + std::cos(a) * r0, cy - std::sin(a) * r0, cx + std::cos(a) * (r - 6), cy - std::sin(a) * (r - 6),
                   i % 5 == 0 ? 2.5f : 1.2f),
           i > 16 ? Alarm : SteelLight);
  }
  c.Fill(Circle(cx, cy, 14), TealDark);
}

void GaugeDial(Canvas& c, Colour colour) {
  const float w = c.width, h = c.height;
  // The needle points straight up in the picture, with its base 20 pixels above the lower edge.
  c.Fill(Polygon({{w / 2, 2}, {w - 3, h - 20}, {3, h - 20}}), colour);
  // The disc overlaps the needle's base so that the two join. At a width of 22 its radius is 10
  // and it ends 1 pixel above the lower edge.
  c.Fill(Circle(w / 2, h - 11.0f, w / 2 - 1.0f), colour);
}

void TemperatureMark(Canvas& c, Colour colour) {
  const float w = c.width, h = c.height;
  // The tip is at the bottom, so the mark points down at its value.
  c.Fill(Polygon({{w / 2, h - 2}, {w - 2, 2}, {2, 2}}), colour);
}

void InfoWindow(Canvas& c) {
  // A dark terminal screen in a steel bezel, room for eight green lines.
  Panel(c, 2, 2, c.width - 2, c.height - 2, 24, Steel, SteelDark, TealDark);
  c.Fill(RoundBox(18, 18, c.width - 18, c.height - 18, 14), [&](float, float y) {
    // y is a pixel centre, so the cast gives the row number; rows 0, 4, 8 and so on are darkened
    // to 85 percent as scan lines.
    const float scan = (static_cast<int>(y) % 4 == 0) ? 0.85f : 1.0f;
    Colour s = Screen;
    return Colour{s.r * scan, s.g * scan + 0.02f, s.b * scan, 0.94f};
  });
  // Drawn after the screen, since the stroke lies half over its edge.
  c.Fill(Outline(RoundBox(18, 18, c.width - 18, c.height - 18, 14), 1.0f), Rgb(0, 120, 40));
  Rivets(c, 2, 2, c.width - 2, c.height - 2, 10, 3);
}

void Crt(Canvas& c) {
  // A monitor bezel around a dark, slightly bulged screen.
  c.Fill(RoundBox(0, 0, c.width, c.height, 40), Vertical(Steel, SteelDark, 0, c.height));
  // The lower border is 110 pixels high against 70 at the top, which leaves room for the green
  // light below the screen.
  c.Fill(RoundBox(90, 70, c.width - 90, c.height - 110, 60), [&](float x, float y) {
    // u and v run from -0.5 to 0.5 over the whole picture. The vignette is 1 in the middle and
    // falls with the squared distance: at x = 90, y = 70 the squares sum to about 0.394, which
    // leaves about 0.01. The constant 0.05 in green keeps the corners from going black.
    const float u = (x - c.width / 2.0f) / c.width, v = (y - c.height / 2.0f) / c.height;
    const float vignette = std::clamp(1.0f - (u * u + v * v) * 2.5f, 0.0f, 1.0f);
    const float scan = (static_cast<int>(y) % 3 == 0) ? 0.8f : 1.0f;
    return Colour{0.02f * vignette * scan, (0.05f + 0.08f * vignette) * scan, 0.03f * vignette * scan, 1};
  });
  c.Fill(Circle(c.width - 160.0f, c.height - 55.0f, 12), Glow);
  Rivets(c, 0, 0, c.width, c.height, 30, 8);
}

// The frame of the block selectors. They draw their solid panels and the divider first and
// this picture over them, so it is a rim around a clear window. The window is the panels'
// rectangle, x -900 to 910 and y -487 to 387 in design units, less a few units by which the
// rim overlaps the panels' hard edges; the picture itself is drawn centred at (0, -55).
void TabBackground(Canvas& c) {
  // Design units count upwards from the middle of the view, canvas rows downwards from the top, so
  // a design height y lies at row centreY + height / 2 - y. That is why top is used for y0 and
  // bottom for y1.
  const float centreY = -55, overlap = 4;
  const float left = -900, right = 910, top = 387, bottom = -487;
  // For the 1893 x 957 picture the window comes out as x 50.5 to 1852.5 and y 40.5 to 906.5.
  const float x0 = left + c.width / 2.0f + overlap, x1 = right + c.width / 2.0f - overlap;
  const float y0 = centreY + c.height / 2.0f - top + overlap, y1 = centreY + c.height / 2.0f - bottom - overlap;
  Panel(c, 2, 2, c.width - 2, c.height - 2, 40, Rgb(48, 55, 66, 0.96f), Rgb(26, 30, 38, 0.96f), Teal);
  // Has to follow Panel, since it cuts through the layers painted so far, and precede the edge
  // lines, which lie just outside the cut and would lose part of their soft edge to it.
  c.Clear(RoundBox(x0, y0, x1, y1, 14));
  // The window's edge: a dark lip and a teal line, like the outer rim.
  c.Fill(Outline(RoundBox(x0 - 2, y0 - 2, x1 + 2, y1 + 2, 16), 1.5f), SteelDark);
  // The offsets 2 and 5 are added to the window's radius of 14 as well, giving 16 and 19, so the
  // corners stay concentric.
  c.Fill(Outline(RoundBox(x0 - 5, y0 - 5, x1 + 5, y1 + 5, 19), 0.9f), Teal);
  Rivets(c, 2, 2, c.width - 2, c.height - 2, 22, 6);
}

// Only a bar 12 pixels wide is painted, in the middle; the rest of the picture stays clear.
void TabDivider(Canvas& c) {
  const float cx = c.width / 2.0f;
  c.Fill(RoundBox(cx - 6, 10, cx + 6, c.height - 10.0f, 6), SteelDark);
  c.Fill(RoundBox(cx - 3, 14, cx + 3, c.height - 14.0f, 3), Vertical(Teal, TealDark, 0, c.height));
}

// The panel runs 30 pixels past the lower edge, where Blend drops the pixels. With a radius of 28
// the lower corners and rim fall outside the picture, so the sides run straight down to its edge.
void TabTab(Canvas& c) {
  // A tab with a rounded top; rests on the panel below.
  Panel(c, 4, 8, c.width - 4, c.height + 30.0f, 28, Plate, PlateDark, Teal);
}

void OkCancel(Canvas& c, bool ok, bool bright) {
  const float w = c.width, h = c.height;
  Panel(c, 3, 3, w - 3, h - 3, 20, bright ? Rgb(34, 92, 98) : Steel, bright ? Rgb(14, 44, 50) : SteelDark,
        bright ? Glow : TealDark);
  // The mark keeps its green or red in the dull state too, so the two keys can be told apart
  // without the highlight.
  const Colour mark = ok ? (bright ? Glow : Rgb(60, 170, 90)) : (bright ? Rgb(255, 110, 90) : Rgb(170, 60, 50));
  if (ok) {
    // The two strokes of the tick share the point (0.43 w, 0.7 h), where their round caps close
    // the joint.
    c.Fill(Segment(w * 0.26f, h * 0.52f, w * 0.43f, h * 0.7f, 6), mark);
    c.Fill(Segment(w * 0.43f, h * 0.7f, w * 0.76f, h * 0.3f, 6), mark);
  } else {
    c.Fill(Segment(w * 0.3f, h * 0.3f, w * 0.7f, h * 0.7f, 6), mark);
    c.Fill(Segment(w * 0.7f, h * 0.3f, w * 0.3f, h * 0.7f, 6), mark);
  }
}

void Expand(Canvas& c, bool plus, bool bright) {
  const float w = c.width, h = c.height;
  c.Fill(RoundBox(1, 1, w - 1, h - 1, 5), SteelDark);
  c.Fill(RoundBox(3, 3, w - 3, h - 3, 4), bright ? Rgb(34, 92, 98) : Steel);
  const Colour mark = bright ? Glow : SteelLight;
  // Minus is this stroke alone and plus adds the upright one. At 25 x 25 both run from 7 to 18 and
  // cross at 12.5.
  c.Fill(Segment(7, h / 2, w - 7, h / 2, 1.6f), mark);
  if (plus) c.Fill(Segment(w / 2, 7, w / 2, h - 7, 1.6f), mark);
}

// draw receives a clear canvas of exactly width x height and takes its measures from it, so one
// function can serve several sizes, as NameBox does for 281 x 53 and 283 x 57.
struct Picture {
  const char* path;  // under config/graphics/
  int width, height;
  std::function<void(Canvas&)> draw;
};

// The lambdas that use these local colours capture them by value, because they are called after
// this function has returned; references would dangle. The palette constants live at namespace
// scope and need no capture.
std::vector<Picture> Pictures() {
  const Colour orange = Rgb(255, 150, 40), red = Rgb(255, 70, 60), green = Rgb(90, 255, 120),
               blue = Rgb(80, 170, 255), yellow = Rgb(255, 230, 60);
  return {
      {"gui/button.png", 300, 142, [](Canvas& c) { Button(c, false); }},
      {"gui/buttondown.png", 300, 142, [](Canvas& c) { Button(c, true); }},
      {"gui/togglegreen.png", 200, 83, [](Canvas& c) { Toggle(c, true); }},
      {"gui/togglered.png", 200, 83, [](Canvas& c) { Toggle(c, false); }},
      {"gui/sliderarrowleftdark.png", 86, 78, [](Canvas& c) { ArrowKey(c, -1, 0, false); }},
      {"gui/sliderarrowleftgreen.png", 86, 78, [](Canvas& c) { ArrowKey(c, -1, 0, true); }},
      {"gui/sliderarrowrightdark.png", 86, 78, [](Canvas& c) { ArrowKey(c, 1, 0, false); }},
      {"gui/sliderarrowrightgreen.png", 86, 78, [](Canvas& c) { ArrowKey(c, 1, 0, true); }},
      {"gui/sliderbackground.png", 475, 83, SliderBar},
      {"gui/slider.png", 68, 81, SliderKnob},
      {"gui/sliderarrowupdark.png", 40, 41, [](Canvas& c) { ArrowKey(c, 0, -1, false); }},
      {"gui/sliderarrowupgreen.png", 40, 41, [](Canvas& c) { ArrowKey(c, 0, -1, true); }},
      {"gui/sliderarrowdowndark.png", 40, 41, [](Canvas& c) { ArrowKey(c, 0, 1, false); }},
      {"gui/sliderarrowdowngreen.png", 40, 41, [](Canvas& c) { ArrowKey(c, 0, 1, true); }},
      {"gui/slidervert.png", 42, 69, ScrollKnob},
      {"gui/sliderbackgroundvert2.png", 36, 552, ScrollBar},
      {"gui/blankbutton2.png", 200, 40, BlankRow},
      {"gui/titlelogo.png", 920, 186, TitleLogo},
      {"gui/tabbackground.png", 1893, 957, TabBackground},
      {"gui/tabdivider.png", 145, 882, TabDivider},
      {"gui/tabtab.png", 270, 120, TabTab},
      {"gui/tabokdull.png", 102, 106, [](Canvas& c) { OkCancel(c, true, false); }},
      {"gui/tabokbright.png", 102, 106, [](Canvas& c) { OkCancel(c, true, true); }},
      {"gui/tabcanceldull.png", 102, 106, [](Canvas& c) { OkCancel(c, false, false); }},
      {"gui/tabcancelbright.png", 102, 106, [](Canvas& c) { OkCancel(c, false, true); }},
      {"gui/expandplusdull.png", 25, 25, [](Canvas& c) { Expand(c, true, false); }},
      {"gui/expandplusbright.png", 25, 25, [](Canvas& c) { Expand(c, true, true); }},
      {"gui/expandminusdull.png", 25, 25, [](Canvas& c) { Expand(c, false, false); }},
      {"gui/expandminusbright.png", 25, 25, [](Canvas& c) { Expand(c, false, true); }},
      {"hud/crosshairorange.png", 50, 50, [=](Canvas& c) { Crosshair(c, orange, false); }},
      {"hud/crosshairred.png", 50, 50, [=](Canvas& c) { Crosshair(c, red, false); }},
      {"hud/crosshairgreen.png", 50, 50, [=](Canvas& c) { Crosshair(c, green, false); }},
      {"hud/crosshairblue.png", 50, 50, [=](Canvas& c) { Crosshair(c, blue, false); }},
      {"hud/crosshairyellow.png", 50, 50, [=](Canvas& c) { Crosshair(c, yellow, false); }},
      {"hud/crosshairrainbow.png", 50, 50, [=](Canvas& c) { Crosshair(c, yellow, true); }},
      {"hud/gauge.png", 358, 376, Gauge},
      {"hud/gaugedialblack.png", 22, 162, [](Canvas& c) { GaugeDial(c, SteelDark); }},
      {"hud/gaugedialyellow.png", 22, 172, [=](Canvas& c) { GaugeDial(c, yellow); }},
      {"hud/gaugedialblue.png", 27, 170, [=](Canvas& c) { GaugeDial(c, blue); }},
      {"hud/blockselect.png", 438, 520, BlockFrame},
      {"hud/componentselect.png", 281, 53, NameBox},
      {"hud/materialselect.png", 283, 57, NameBox},
      {"hud/rotationselectauto.png", 113, 116, [](Canvas& c) { RotationBox(c, 0); }},
      {"hud/rotationselectright.png", 113, 116, [](Canvas& c) { RotationBox(c, 6); }},
      {"hud/rotationselectleft.png", 113, 116, [](Canvas& c) { RotationBox(c, 4); }},
      {"hud/rotationselectup.png", 113, 116, [](Canvas& c) { RotationBox(c, 5); }},
      {"hud/rotationselectdown.png", 113, 116, [](Canvas& c) { RotationBox(c, 2); }},
      {"hud/rotationselectfront.png", 113, 116, [](Canvas& c) { RotationBox(c, 3); }},
      {"hud/rotationselectback.png", 113, 116, [](Canvas& c) { RotationBox(c, 1); }},
      {"hud/temperatureindicator.png", 20, 22, [](Canvas& c) { TemperatureMark(c, Plate); }},
      {"hud/temperatureindicatorred.png", 41, 17, [](Canvas& c) { TemperatureMark(c, Alarm); }},
      {"hud/temperatureover.png", 22, 25, [=](Canvas& c) { TemperatureMark(c, yellow); }},
      {"hud/offlight.png", 49, 46, [](Canvas& c) { Light(c, SteelLight, false); }},
      {"hud/redlight.png", 49, 46, [=](Canvas& c) { Light(c, red, true); }},
      {"hud/greenlight.png", 49, 46, [=](Canvas& c) { Light(c, green, true); }},
      {"hud/bluelight.png", 49, 46, [=](Canvas& c) { Light(c, blue, true); }},
      {"hud/yellowlight.png", 49, 46, [=](Canvas& c) { Light(c, yellow, true); }},
      {"misc/infowindow.png", 620, 384, InfoWindow},
      {"misc/crt.png", 1920, 1080, Crt},
      {"misc/clear.png", 1, 1, [](Canvas&) {}},  // fully transparent carrier of terminal text
  };
}

}  // namespace

int GenerateGuiPictures(const char* root) {
  const std::string base = std::string(root) + "/config/graphics";
  // mkdir makes a single level, so the order is from the root down. Errors are ignored, as the
  // folders may exist from an earlier run; a folder that is really missing shows up when a picture
  // is written.
  mkdir((std::string(root) + "/config").c_str(), 0775);
  mkdir(base.c_str(), 0775);
  for (const char* folder : {"/gui", "/hud", "/misc"}) mkdir((base + folder).c_str(), 0775);
  for (const Picture& picture : Pictures()) {
    // A fresh canvas for each picture, freed before the next one. At 16 bytes per pixel the 1920 x
    // 1080 one takes about 33 MB.
    Canvas canvas(picture.width, picture.height);
    picture.draw(canvas);
    const std::string path = base + "/" + picture.path;
    if (!WriteRgbaPng(path, canvas)) {
      fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
      // The first failure ends the run; pictures already written stay on disk.
      return 0;
    }
  }
  return 1;
}
