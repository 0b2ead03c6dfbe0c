// Fuzzes the .3mp component picture reader and the visible-voxel list built from a picture.
#include <sys/stat.h>

#include "fuzz_support.h"

namespace {
ComponentGraphic* Picture = nullptr;
ComponentGraphic* VisibleList = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  mkdir("config", 0755);
  mkdir("config/graphics", 0755);
  mkdir("config/graphics/components", 0755);
  Picture = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  VisibleList = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  if (!Picture || !VisibleList) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFuzzFile("config/graphics/components/f.3mp", data, size);
  uint16_t opaque = 0, translucent = 0;
  if (LoadComponentGraphic(Picture, "f", &opaque, &translucent) != 0) {
    BuildVisibleVoxelList(Picture, VisibleList, &opaque, &translucent);
  }
  return 0;
}
