// Test pictures written with libpng and by hand for TGA: any colour type, bit depth, palette,
// transparency and interlacing, so the loaders meet the files a player might drop in.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PngFixture {
  uint32_t width = 1;
  uint32_t height = 1;
  int bitDepth = 8;
  int colourType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  std::vector<png_color> palette;  // for PNG_COLOR_TYPE_PALETTE
  std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
  std::vector<uint8_t> rows;  // packed rows as libpng takes them, height x rowBytes
};

// libpng's error path jumps here, so this function holds no C++ objects.
inline int EncodePngFixture(png_structp png, png_infop info, FILE* file, const PngFixture* f,
                            png_bytep* rowPointers) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_init_io(png, file);
  png_set_IHDR(png, info, f->width, f->height, f->bitDepth, f->colourType,
               f->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f->palette.empty()) {
    png_set_PLTE(png, info, f->palette.data(), static_cast<int>(f->palette.size()));
  }
  if (!f->paletteAlpha.empty()) {
    png_set_tRNS(png, info, f->paletteAlpha.data(), static_cast<int>(f->paletteAlpha.size()),
                 nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, rowPointers);
  png_write_end(png, nullptr);
  return 1;
}

inline bool WritePngFixture(const std::string& path, const PngFixture& f) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const size_t rowBytes = f.rows.size() / f.height;
  std::vector<png_bytep> pointers(f.height);
  for (uint32_t r = 0; r < f.height; r++) {
    pointers[r] = const_cast<png_bytep>(f.rows.data() + r * rowBytes);
  }
  const int ok = EncodePngFixture(png, info, file, &f, pointers.data());
  png_destroy_write_struct(&png, &info);
  fclose(file);
  return ok == 1;
}

// A solid RGB picture of one colour.
inline PngFixture SolidRgbPng(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  PngFixture f;
  f.width = width;
  f.height = height;
  f.rows.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < f.rows.size(); i += 3) {
    f.rows[i] = r;
    f.rows[i + 1] = g;
    f.rows[i + 2] = b;
  }
  return f;
}

// An uncompressed true-colour TGA (type 2) with an optional ID field; pixels in file order
// (B, G, R[, A]).
inline std::string TgaBytes(uint16_t width, uint16_t height, uint8_t bitsPerPixel,
                            const std::vector<uint8_t>& pixels, const std::string& id = "",
                            uint8_t imageType = 2) {
  std::string out;
  out.push_back(static_cast<char>(id.size()));
  out.push_back(0);  // no colour map
  out.push_back(static_cast<char>(imageType));
  out.append(5, '\0');  // colour map description
  out.append(4, '\0');  // x and y origin
  out.push_back(static_cast<char>(width & 0xFF));
  out.push_back(static_cast<char>(width >> 8));
  out.push_back(static_cast<char>(height & 0xFF));
  out.push_back(static_cast<char>(height >> 8));
  out.push_back(static_cast<char>(bitsPerPixel));
  out.push_back(0);  // descriptor
  out += id;
  out.append(pixels.begin(), pixels.end());
  return out;
}
