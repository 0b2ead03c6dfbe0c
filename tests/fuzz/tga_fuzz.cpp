// Fuzzes the TGA loader.
#include "core/byte_cursor.h"
#include "image_fuzz.h"
#include "render/images.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The header's little-endian width and height at bytes 12 and 14.
  uint32_t width = size >= 16 ? LoadU16(data + 12) : 0;
  uint32_t height = size >= 16 ? LoadU16(data + 14) : 0;
  LoadFuzzImage(data, size, width, height, LoadTgaBytes);
  return 0;
}
