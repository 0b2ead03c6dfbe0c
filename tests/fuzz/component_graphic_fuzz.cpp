// Fuzzes the .3mp component picture reader, the .cgc cache reader and the visible-voxel list
// built from a picture. The first byte picks the reader.
#include "fuzz_support.h"

namespace {
ComponentGraphic* Picture = nullptr;
ComponentGraphic* VisibleList = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  Picture = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  VisibleList = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  if (!Picture || !VisibleList) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t opaque = 0, translucent = 0;
  uint8_t fill = 0;
  if (size > 0 && data[0] == 1) {
    fill = LoadComponentGraphicCacheBytes(Picture, data, size, "f.cgc", &opaque, &translucent);
  } else {
    fill = LoadComponentGraphicBytes(Picture, data, size, "f.3mp", &opaque, &translucent);
  }
  if (fill != 0) BuildVisibleVoxelList(Picture, VisibleList, &opaque, &translucent);
  return 0;
}
