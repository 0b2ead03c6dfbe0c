// The six star-field faces of the skybox: 1024 x 1024 RGB pictures of scattered stars of
// varied brightness and tint over a faint nebula haze. Deterministic, so every build writes
// the same files.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assetgen.h"

namespace {

constexpr int FaceSide = 1024;
constexpr int StarsPerFace = 4200;

// A small deterministic generator (xorshift) so the pictures do not depend on the C library.
struct StarRandom {
  // Must not be zero: the shifts and xors would then return zero for ever.
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Keeping the top 24 bits lets a float hold the number exactly, so the result stays below 1 and
  // a pixel position scaled by FaceSide below 1024.
  float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }
};

// Unsigned arithmetic wraps by definition, and the result depends only on point and seed, so
// neighbouring cells agree on the corners they share.
uint32_t HashLattice(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Smooth value noise in 0..1 on a lattice of the given cell size.
float ValueNoise(float x, float y, float cell, uint32_t seed) {
  const float fx = x / cell;
  const float fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx));
  const int iy = static_cast<int>(std::floor(fy));
  const float tx = fx - ix;
  const float ty = fy - iy;
  // This easing curve is flat at 0 and 1, so no crease shows along cell borders; a tx of 0.25
  // becomes about 0.156.
  const float sx = tx * tx * (3 - 2 * tx);
  const float sy = ty * ty * (3 - 2 * ty);
  auto corner = [&](int dx, int dy) {
    return static_cast<float>(HashLattice(ix + dx, iy + dy, seed) & 0xFFFF) / 65535.0f;
  };
  const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * sx;
  const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * sx;
  return top + (bottom - top) * sy;
}

void AddLight(std::vector<uint8_t>& rgb, int x, int y, float r, float g, float b) {
  // The glow of a star on the border reaches outside the face; that part is dropped, not carried
  // to the opposite edge.
  if (x < 0 || y < 0 || x >= FaceSide || y >= FaceSide) return;
  uint8_t* pixel = &rgb[(static_cast<size_t>(y) * FaceSide + x) * 3];
  const float add[3] = {r, g, b};
  for (int c = 0; c < 3; c++) {
    const float value = pixel[c] + add[c];
    // Clamping comes before the cast because converting a float too large for the byte is
    // undefined.
    pixel[c] = static_cast<uint8_t>(value > 255.0f ? 255.0f : value);
  }
}

void PaintNebula(std::vector<uint8_t>& rgb, uint32_t seed) {
  for (int y = 0; y < FaceSide; y++) {
    for (int x = 0; x < FaceSide; x++) {
      // The weights add up to 1, which keeps n within 0..1, and the seed offsets give each octave
      // its own lattice.
      const float n = 0.6f * ValueNoise(x, y, 256.0f, seed) + 0.3f * ValueNoise(x, y, 96.0f, seed + 7) +
                      0.1f * ValueNoise(x, y, 32.0f, seed + 13);
      // Below 0.55 the sky stays black. An n of 0.85 gives a haze of 12, stored as 6, 4 and 10
      // after truncation.
      const float haze = n > 0.55f ? (n - 0.55f) * 40.0f : 0.0f;  // up to about 18
      uint8_t* pixel = &rgb[(static_cast<size_t>(y) * FaceSide + x) * 3];
      pixel[0] = static_cast<uint8_t>(haze * 0.55f);
      pixel[1] = static_cast<uint8_t>(haze * 0.35f);
      pixel[2] = static_cast<uint8_t>(haze * 0.9f);
    }
  }
}

void PaintStars(std::vector<uint8_t>& rgb, StarRandom& random) {
  for (int i = 0; i < StarsPerFace; i++) {
    // Each star takes four draws in a fixed order: x, y, brightness, tint. An added or moved draw
    // changes the stars that follow.
    const int x = static_cast<int>(random.Unit() * FaceSide);
    const int y = static_cast<int>(random.Unit() * FaceSide);
    // Most stars are faint; a few are bright enough to glow into their neighbours.
    const float u = random.Unit();
    // Cubing favours low values: u = 0.5 gives only about 67, and the glow limit of 150 needs u
    // near 0.8, so roughly one star in five glows.
    const float brightness = 40.0f + 215.0f * u * u * u;
    const float tint = random.Unit();
    float r = brightness, g = brightness, b = brightness;
    if (tint < 0.25f) {
      b *= 0.75f;  // warm
      g *= 0.9f;
    } else if (tint > 0.7f) {
      r *= 0.8f;  // cool
    }
    AddLight(rgb, x, y, r, g, b);
    if (brightness > 150.0f) {
      // Rises from 0 at brightness 150 to 0.45 at 255, so the glow sets in without a jump.
      const float glow = (brightness - 150.0f) / 105.0f * 0.45f;
      const int dx[4] = {1, -1, 0, 0};
      const int dy[4] = {0, 0, 1, -1};
      for (int k = 0; k < 4; k++) AddLight(rgb, x + dx[k], y + dy[k], r * glow, g * glow, b * glow);
    }
  }
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb) {
  return WritePngFile(path, rgb.data(), FaceSide, FaceSide, 3);
}

}  // namespace

int GenerateStarfield(const char* root) {
  const std::string config = std::string(root) + "/config";
  const std::string graphics = config + "/graphics";
  const std::string stars = graphics + "/stars";
  mkdir(config.c_str(), 0775);
  mkdir(graphics.c_str(), 0775);
  mkdir(stars.c_str(), 0775);
  std::vector<uint8_t> rgb(static_cast<size_t>(FaceSide) * FaceSide * 3);
  for (int face = 1; face <= 6; face++) {
    // Seeding from the face number alone makes a face independent of those painted before it.
    StarRandom random{0x9E3779B9u * static_cast<uint32_t>(face) + 12345u};
    // Must precede PaintStars: it overwrites every pixel, which also wipes the previous face from
    // the shared buffer, whereas stars are added to what is there.
    PaintNebula(rgb, 1000u + static_cast<uint32_t>(face) * 7919u);
    PaintStars(rgb, random);
    const std::string path = stars + "/stars" + std::to_string(face) + ".png";
    if (!WritePng(path, rgb)) {
      fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
      return 0;
    }
  }
  return 1;
}
