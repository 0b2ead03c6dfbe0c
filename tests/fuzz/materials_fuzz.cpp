// Fuzzes the materials catalogue reader (and the category lists built from it).
#include "fuzz_support.h"

namespace {
// Allocated once at start-up and reused by every input.
Material* Table = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  Table = static_cast<Material*>(calloc(MaterialTableSize, sizeof(Material)));
  if (!Table) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The table outlives the call, so the previous input's records are zeroed first.
  memset(Table, 0, MaterialTableSize * sizeof(Material));
  uint8_t count = LoadMaterialsFromBytes(Table, data, size);
  if (count > 0) {
    // The category builder takes no arguments, so the table reaches it through these globals.
    Materials = Table;
    MaterialCount = count;
    BuildMaterialCategories();
    FreeMaterialCategories();
    Materials = nullptr;
    MaterialCount = 0;
  }
  return 0;
}
