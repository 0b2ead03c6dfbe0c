// Writing 8-bit RGB or RGBA pictures as PNG files, through a temporary file renamed into place.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assetgen.h"

namespace {

// libpng reports errors by longjmp, so this part holds no C++ objects.
int EncodeRows(png_structp png, png_infop info, FILE* file, png_bytep* rows, int w, int h, int colourType) {
  // setjmp yields 0 on the direct call. A libpng error in any later step jumps back here with a
  // non-zero value, and the 0 returned leaves all cleanup to WritePngFile.
  if (setjmp(png_jmpbuf(png))) return 0;
  png_init_io(png, file);
  png_set_IHDR(png, info, w, h, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return 1;
}

}  // namespace

bool WritePngFile(const std::string& path, const uint8_t* pixels, int width, int height, int channels) {
  const std::string temporary = path + ".tmp";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    fclose(file);
    return false;
  }
  // The row pointers aim into the caller's pixels, which must be tightly packed with the top row
  // first: at 1024 RGB pixels, row 2 starts at byte 6144.
  std::vector<png_bytep> rows(height);
  for (int r = 0; r < height; r++)
    rows[r] = const_cast<png_bytep>(&pixels[static_cast<size_t>(r) * width * channels]);
  const int colourType = channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  bool ok = EncodeRows(png, info, file, rows.data(), width, height, colourType) == 1;
  png_destroy_write_struct(&png, &info);
  // fclose stands first so that it runs even after a failed encode; buffered data may meet its
  // write error only here.
  ok = (fclose(file) == 0) && ok;
  // Renaming waits for a complete, closed file, so a failed write leaves whatever was at the path
  // untouched.
  if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) remove(temporary.c_str());
  return ok;
}
