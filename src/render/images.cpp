#include "render/images.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/byte_cursor.h"
#include "core/file_bytes.h"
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

// libpng's read callback: the next bytes of the cursor, or a libpng error when they run out.
// A short read touches nothing of libpng's buffer, which may be as large as a chunk claims.
void ReadPngBytes(png_structp png, png_bytep out, size_t length) {
  ByteCursor* cursor = static_cast<ByteCursor*>(png_get_io_ptr(png));
  if (CursorLeft(*cursor) < length || !ReadBytes(cursor, out, length)) {
    png_error(png, "PNG data is cut short");
  }
}

uint32_t ReadBigEndian32(const uint8_t* at) {
  return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
         (static_cast<uint32_t>(at[2]) << 8) | at[3];
}

// 1 when every chunk up to IEND lies within the file's bytes. libpng sets aside the length a
// chunk claims before it reads the chunk, and for some chunks it only warns when that length
// is past its limit, so a 100-byte file whose chunk claims 1.6 GB cost 1.6 GB. libpng reads or
// skips every chunk before IEND in full, so a file refused here is one it would fail on anyway.
// A chunk header cut short is left to libpng, which reports it when it gets there.
int PngChunksFitTheFile(const uint8_t* data, size_t length, size_t firstChunk) {
  constexpr size_t ChunkFrame = 12;  // length, type and CRC around the chunk's data
  size_t at = firstChunk;
  while (length - at >= 8) {  // at never passes length: each step stays within it
    const uint64_t chunkBytes = ChunkFrame + static_cast<uint64_t>(ReadBigEndian32(data + at));
    if (chunkBytes > length - at) return LogError("PNG chunk runs past the end of the file");
    if (memcmp(data + at + 4, "IEND", 4) == 0) return 1;
    at += static_cast<size_t>(chunkBytes);
  }
  return 1;
}

// Decodes the bytes after the signature; 1 on success. Any libpng error lands at the setjmp
// below.
int DecodePng(PngReadState* state, ByteCursor* file, uint8_t* destination, uint32_t wantedWidth,
              uint32_t wantedHeight) {
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!state->png) return LogError("Cannot create png Read Struct. PNG Library error?");
  state->info = png_create_info_struct(state->png);
  if (!state->info) return LogError("Cannot create png Info Struct. PNG Library error?");
  if (setjmp(png_jmpbuf(state->png))) return LogError("PNG IO error");

  png_set_read_fn(state->png, file, ReadPngBytes);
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

// The TGA header: 12 bytes, then 6 more with the size and pixel depth.
struct TgaHeader {
  uint8_t idLength;
  uint8_t colourMapType;
  uint8_t imageType;
  uint16_t colourMapFirst;
  uint16_t colourMapLength;
  uint8_t colourMapEntryBits;
  uint16_t originX;
  uint16_t originY;
  uint16_t width;
  uint16_t height;
  uint8_t bitsPerPixel;
  uint8_t descriptor;
};
constexpr size_t TgaFirstHeaderBytes = 12;
constexpr size_t TgaHeaderBytes = 18;


TgaHeader ReadTgaHeader(ByteCursor* cursor) {
  TgaHeader header{};
  header.idLength = ReadU8(cursor);
  header.colourMapType = ReadU8(cursor);
  header.imageType = ReadU8(cursor);
  header.colourMapFirst = ReadU16(cursor);
  header.colourMapLength = ReadU16(cursor);
  header.colourMapEntryBits = ReadU8(cursor);
  header.originX = ReadU16(cursor);
  header.originY = ReadU16(cursor);
  header.width = ReadU16(cursor);
  header.height = ReadU16(cursor);
  header.bitsPerPixel = ReadU8(cursor);
  header.descriptor = ReadU8(cursor);
  return header;
}

int ReadTgaPixels(ByteCursor* cursor, uint8_t* destination, uint32_t width, uint32_t height,
                  uint32_t bytesPerPixel) {
  for (uint32_t r = 0; r < height; r++) {
    if (CursorLeft(*cursor) < static_cast<size_t>(width) * bytesPerPixel) {
      return LogError("Cannot read in image data");
    }
    uint8_t* out = destination + 4 * static_cast<size_t>(r) * width;
    for (uint32_t k = 0; k < width; k++) {
      const uint8_t blue = ReadU8(cursor), green = ReadU8(cursor), red = ReadU8(cursor);
      out[4 * k] = red;
      out[4 * k + 1] = green;
      out[4 * k + 2] = blue;
      out[4 * k + 3] = bytesPerPixel == 4 ? ReadU8(cursor) : 255;
    }
  }
  return 1;
}

}  // namespace

// The PNG format bounds no file: beside its pixels it may carry any number of text, profile
// and private chunks of up to 2 GiB each; a TGA may carry developer and extension areas
// anywhere within 4 GiB. So the bound is what the machine can hold for the file while it is
// decoded. Larger files, or no regular file, are refused unread with a line naming them, and
// the image falls back as for a missing one.
uint64_t ImageFileCapBytes() { return MachineFileCapBytes(); }

int LoadPngBytes(uint8_t* destination, const uint8_t* data, size_t length, uint32_t width,
                 uint32_t height) {
  if (!IsUsableSize(width, height)) return LogError("PNG image requested with an unusable size");
  ByteCursor cursor = MakeCursor(data, length);
  uint8_t signature[8];
  if (!ReadBytes(&cursor, signature, sizeof signature) || png_sig_cmp(signature, 0, 8) != 0) {
    return 0;
  }
  if (!PngChunksFitTheFile(data, length, sizeof signature)) return 0;
  PngReadState state;
  const int result = DecodePng(&state, &cursor, destination, width, height);
  ReleasePngState(&state);
  return result;
}

int LoadPng(uint8_t* destination, const char* path, uint32_t width, uint32_t height) {
  if (!IsUsableSize(width, height)) return LogError("PNG image requested with an unusable size");
  std::vector<uint8_t> bytes;
  if (ReadFileBytes(path, ImageFileCapBytes(), &bytes) != 1) return LogError("Unable to open png file");
  return LoadPngBytes(destination, bytes.data(), bytes.size(), width, height);
}

int LoadTgaBytes(uint8_t* destination, const uint8_t* data, size_t length, uint32_t width,
                 uint32_t height) {
  if (!IsUsableSize(width, height)) return LogError("TGA image requested with an unusable size");
  if (length < TgaFirstHeaderBytes) return LogError("Unable to read tga header");
  if (length < TgaHeaderBytes) return LogError("Unable to read more of tga header");
  ByteCursor cursor = MakeCursor(data, length);
  const TgaHeader header = ReadTgaHeader(&cursor);
  const uint32_t colourMapBytes =
      header.colourMapType ? header.colourMapLength * ((header.colourMapEntryBits + 7u) / 8u) : 0;
  if (header.imageType != 2) {
    return LogError("Only uncompressed true-colour TGA files can be read");
  }
  if (header.bitsPerPixel != 24 && header.bitsPerPixel != 32) {
    return LogError("Wrong TGA bits per pixel. I need 24 or 32.");
  }
  if (header.width != width || header.height != height) {
    LogSizeMismatch("TGA image does not have the expected size", header.width, header.height,
                    width, height);
    return 0;
  }
  if (!SkipBytes(&cursor, header.idLength + colourMapBytes)) {
    return LogError("Unable to read more of tga header");
  }
  return ReadTgaPixels(&cursor, destination, width, height, header.bitsPerPixel / 8u);
}

int LoadTga(uint8_t* destination, const char* path, uint32_t width, uint32_t height) {
  if (!IsUsableSize(width, height)) return LogError("TGA image requested with an unusable size");
  std::vector<uint8_t> bytes;
  // Bytes after the pixels of the size asked for are never looked at.
  if (ReadFileBytes(path, ImageFileCapBytes(), &bytes) != 1) return LogError("Unable to open tga file");
  return LoadTgaBytes(destination, bytes.data(), bytes.size(), width, height);
}
