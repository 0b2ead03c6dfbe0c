#include "render/images.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

namespace {

// The largest side either loader accepts, whatever the caller asks for.
constexpr uint32_t MaxImageSide = 16384;

bool IsUsableSize(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width <= MaxImageSide && height <= MaxImageSide;
}

void LogSizeMismatch(const char* message, uint32_t width, uint32_t height, uint32_t wantedWidth,
                     uint32_t wantedHeight) {
  LogError(message);
  LogInfoXYZ("Image size found", static_cast<int>(width), static_cast<int>(height), 0);
  LogInfoXYZ("Image size expected", static_cast<int>(wantedWidth), static_cast<int>(wantedHeight),
             0);
}

// Writes one decoded row of `channels` bytes per pixel as RGBA.
void ExpandRowToRgba(const uint8_t* row, int channels, uint32_t width, uint8_t* out) {
  for (uint32_t k = 0; k < width; k++) {
    uint8_t* pixel = out + 4 * k;
    switch (channels) {
      case 1:
        pixel[0] = pixel[1] = pixel[2] = row[k];
        pixel[3] = 255;
        break;
      case 2:
        pixel[0] = pixel[1] = pixel[2] = row[2 * k];
        pixel[3] = row[2 * k + 1];
        break;
      case 3:
        pixel[0] = row[3 * k];
        pixel[1] = row[3 * k + 1];
        pixel[2] = row[3 * k + 2];
        pixel[3] = 255;
        break;
      default:
        memcpy(pixel, row + 4 * k, 4);
        break;
    }
  }
}

// libpng reports through longjmp, so the reading part keeps no C++ objects with destructors
// and everything it must release after a jump lives in this record.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* pixels = nullptr;
  png_bytep* rows = nullptr;
};

void ReleasePngState(PngReadState* state) {
  png_destroy_read_struct(&state->png, state->info ? &state->info : nullptr, nullptr);
  free(state->rows);
  free(state->pixels);
  state->rows = nullptr;
  state->pixels = nullptr;
}

// Decodes the opened file; 1 on success. Any libpng error lands at the setjmp below.
int DecodePng(PngReadState* state, FILE* file, uint8_t* destination, uint32_t wantedWidth,
              uint32_t wantedHeight) {
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!state->png) return LogError("Cannot create png Read Struct. PNG Library error?");
  state->info = png_create_info_struct(state->png);
  if (!state->info) return LogError("Cannot create png Info Struct. PNG Library error?");
  if (setjmp(png_jmpbuf(state->png))) return LogError("PNG IO error");

  png_init_io(state->png, file);
  png_set_sig_bytes(state->png, 8);
  png_read_info(state->png, state->info);
  const uint32_t width = png_get_image_width(state->png, state->info);
  const uint32_t height = png_get_image_height(state->png, state->info);
  if (width != wantedWidth || height != wantedHeight) {
    LogSizeMismatch("PNG image does not have the expected size", width, height, wantedWidth,
                    wantedHeight);
    return 0;
  }
  png_set_packing(state->png);
  png_set_expand(state->png);
  png_set_strip_16(state->png);
  png_set_interlace_handling(state->png);
  png_read_update_info(state->png, state->info);
  const int channels = png_get_channels(state->png, state->info);
  const size_t rowBytes = png_get_rowbytes(state->png, state->info);
  if (png_get_bit_depth(state->png, state->info) != 8 || channels < 1 || channels > 4 ||
      rowBytes < static_cast<size_t>(width) * channels) {
    return LogError("PNG image has a pixel format that cannot be converted");
  }
  state->pixels = static_cast<uint8_t*>(malloc(rowBytes * height));
  state->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
  if (!state->pixels || !state->rows) return LogError("Cannot allocate memory for png image");
  for (uint32_t r = 0; r < height; r++) state->rows[r] = state->pixels + r * rowBytes;
  png_read_image(state->png, state->rows);
  png_read_end(state->png, nullptr);

  for (uint32_t r = 0; r < height; r++) {
    ExpandRowToRgba(state->rows[r], channels, width, destination + 4 * static_cast<size_t>(r) * width);
  }
  return 1;
}

uint16_t ReadLittle16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Skips count bytes of the file; 1 when they were there.
int SkipBytes(FILE* file, uint32_t count) {
  uint8_t scratch[256];
  while (count > 0) {
    const uint32_t step = count < sizeof(scratch) ? count : static_cast<uint32_t>(sizeof(scratch));
    if (fread(scratch, 1, step, file) != step) return 0;
    count -= step;
  }
  return 1;
}

int ReadTgaPixels(FILE* file, uint8_t* destination, uint32_t width, uint32_t height,
                  uint32_t bytesPerPixel) {
  uint8_t* row = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * bytesPerPixel));
  if (!row) return LogError("Cannot allocate memory for tga image");
  int ok = 1;
  for (uint32_t r = 0; r < height && ok; r++) {
    if (fread(row, bytesPerPixel, width, file) != width) {
      ok = LogError("Cannot read in image data");
      break;
    }
    uint8_t* out = destination + 4 * static_cast<size_t>(r) * width;
    for (uint32_t k = 0; k < width; k++) {
      const uint8_t* pixel = row + bytesPerPixel * k;
      out[4 * k] = pixel[2];
      out[4 * k + 1] = pixel[1];
      out[4 * k + 2] = pixel[0];
      out[4 * k + 3] = bytesPerPixel == 4 ? pixel[3] : 255;
    }
  }
  free(row);
  return ok;
}

}  // namespace

int LoadPng(uint8_t* destination, const char* path, uint32_t width, uint32_t height) {
  if (!IsUsableSize(width, height)) return LogError("PNG image requested with an unusable size");
  FILE* file = fopen(path, "rb");
  if (!file) return LogError("Unable to open png file");
  uint8_t signature[8];
  if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    fclose(file);
    return 0;
  }
  PngReadState state;
  const int result = DecodePng(&state, file, destination, width, height);
  ReleasePngState(&state);
  fclose(file);
  return result;
}

int LoadTga(uint8_t* destination, const char* path, uint32_t width, uint32_t height) {
  if (!IsUsableSize(width, height)) return LogError("TGA image requested with an unusable size");
  FILE* file = fopen(path, "rb");
  if (!file) return LogError("Unable to open tga file");
  uint8_t header[12];
  uint8_t more[6];
  int result = 0;
  if (fread(header, 1, 12, file) != 12) {
    LogError("Unable to read tga header");
  } else if (fread(more, 1, 6, file) != 6) {
    LogError("Unable to read more of tga header");
  } else {
    const uint8_t idLength = header[0];
    const uint8_t colourMapType = header[1];
    const uint8_t imageType = header[2];
    const uint16_t colourMapLength = ReadLittle16(header + 5);
    const uint8_t colourMapEntryBits = header[7];
    const uint32_t fileWidth = ReadLittle16(more);
    const uint32_t fileHeight = ReadLittle16(more + 2);
    const uint8_t bitsPerPixel = more[4];
    const uint32_t colourMapBytes =
        colourMapType ? colourMapLength * ((colourMapEntryBits + 7u) / 8u) : 0;
    if (imageType != 2) {
      LogError("Only uncompressed true-colour TGA files can be read");
    } else if (bitsPerPixel != 24 && bitsPerPixel != 32) {
      LogError("Wrong TGA bits per pixel. I need 24 or 32.");
    } else if (fileWidth != width || fileHeight != height) {
      LogSizeMismatch("TGA image does not have the expected size", fileWidth, fileHeight, width,
                      height);
    } else if (!SkipBytes(file, idLength + colourMapBytes)) {
      LogError("Unable to read more of tga header");
    } else {
      result = ReadTgaPixels(file, destination, width, height, bitsPerPixel / 8u);
    }
  }
  fclose(file);
  return result;
}
