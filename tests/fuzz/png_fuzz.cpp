// Fuzzes the PNG loader.
#include "image_fuzz.h"
#include "render/images.h"

namespace {
uint32_t BigEndian32(const uint8_t* at) {
  return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
         (static_cast<uint32_t>(at[2]) << 8) | at[3];
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The width and height of the IHDR chunk, right after the signature and chunk header.
  uint32_t width = size >= 24 ? BigEndian32(data + 16) : 0;
  uint32_t height = size >= 24 ? BigEndian32(data + 20) : 0;
  LoadFuzzImage(data, size, width, height, LoadPngBytes);
  return 0;
}
