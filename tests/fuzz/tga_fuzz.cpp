// Fuzzes the TGA loader.
#include "image_fuzz.h"
#include "render/images.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The header's little-endian width and height at bytes 12 and 14.
  uint32_t width = size >= 16 ? static_cast<uint32_t>(data[12] | (data[13] << 8)) : 0;
  uint32_t height = size >= 16 ? static_cast<uint32_t>(data[14] | (data[15] << 8)) : 0;
  LoadFuzzImage(data, size, width, height, "image.tga", LoadTga);
  return 0;
}
