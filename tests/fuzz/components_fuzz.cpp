// Fuzzes the components catalogue reader. A few pictures exist, so that lines naming them
// get as far as the family checks; the pictures are read from files, as the catalogue names
// them.
#include <sys/stat.h>

#include "fuzz_support.h"

namespace {

// A picture file as the asset generator writes it: "3MP", version 2, 16 x 16 x 16, not
// compressed, then the voxels (blue, green, red, kind).
void WritePicture(const char* name, uint8_t kind) {
  std::string bytes(32 + ComponentGraphicSlots * 4, '\0');
  memcpy(&bytes[0], "3MP", 3);
  bytes[3] = 2;
  for (int axis = 0; axis < 3; ++axis) bytes[7 + 4 * axis] = 16;
  for (int i = 0; i < ComponentGraphicSlots; ++i) bytes[32 + i * 4 + 3] = static_cast<char>(kind);
  WriteFuzzFile((std::string("config/graphics/components/") + name + ".3mp").c_str(), bytes);
}

// The catalogue table, allocated once: a fresh table of 16,384 records per input would cost
// more than reading the input.
Component* Table = nullptr;

// Frees what a load left in the table and zeroes it for the next input.
void ClearTable() {
  for (int i = 0; i < ComponentTableSize; ++i) {
    free(Table[i].displayName);
    free(Table[i].graphic);
    free(Table[i].visibleVoxels);
  }
  memset(Table, 0, ComponentTableSize * sizeof(Component));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  mkdir("config", 0755);
  mkdir("config/graphics", 0755);
  mkdir("config/graphics/components", 0755);
  WritePicture("cube_plain", 255);
  WritePicture("cursor_none", 250);
  WritePicture("cursor_place", 250);
  WritePicture("cursor_blocked", 250);
  WritePicture("wedge", 100);
  WritePicture("a", 255);
  Table = static_cast<Component*>(calloc(ComponentTableSize, sizeof(Component)));
  if (!Table) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Components = Table;
  ComponentCount = 0;
  uint16_t count = LoadComponentsFromBytes(data, size);
  if (count > 0) {
    ComponentCount = count;
    BuildComponentCategories();
  }
  FreeComponentCategories();
  ClearTable();
  Components = nullptr;
  ComponentCount = 0;
  return 0;
}
