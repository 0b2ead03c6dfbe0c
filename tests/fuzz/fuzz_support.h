// Shared set-up of the fuzz harnesses: a private working folder per process (for the few
// files a harness still writes), the log kept quiet, and a small catalogue held in memory.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/helpers.h"
#include "core/log.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "support/catalogue_fixture.h"

// Creates a temporary folder for this process, makes it the working directory (so that the
// readers' relative paths such as saves/ and config/ land inside it) and removes it at exit.
inline void EnterPrivateFuzzDirectory() {
  static char folder[] = "/tmp/tesselcraft-fuzz-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) {
    perror("fuzz: private folder");
    abort();
  }
  atexit([] {
    if (chdir("/") == 0) RemoveTree(folder);
  });
  // Every log line opens and appends to the log file: keep it from growing across runs.
  ErrorLogPath = "/dev/null";
}

// Writes bytes to a file in the working folder, replacing it; aborts when the disk refuses,
// since the harness could not test anything after that.
inline void WriteFuzzFile(const char* path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path, "wb");
  if (!file || (size && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
    perror(path);
    abort();
  }
}

inline void WriteFuzzFile(const char* path, const std::string& text) {
  WriteFuzzFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Component indices of the in-memory fuzz catalogue.
enum FuzzComponent : uint16_t {
  FuzzCube = 1,          // every voxel opaque
  FuzzLamp = 2,          // a lit cube
  FuzzGlass = 3,         // every voxel translucent (kind 100)
  FuzzPlatingEdge = 4,   // old plating edge, translated in version-0 text ship files
  FuzzPlatingCorner = 5, // its variant
  FuzzHalf = 6,          // lower half filled
  FuzzComponentCount = 7,
};

enum FuzzMaterial : uint16_t {
  FuzzSteel = 1,
  FuzzGlassMaterial = 2,
  FuzzMaterialCount = 3,
};

inline void FillFuzzPicture(Component& component, uint8_t kind, int layers) {
  component.graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  component.visibleVoxels = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  if (!component.graphic || !component.visibleVoxels) abort();
  for (int i = 0; i < layers * 256; ++i) {
    component.graphic->voxels[i].kind = kind;
    component.graphic->voxels[i].red = static_cast<uint8_t>(i);
  }
  BuildVisibleVoxelList(component.graphic, component.visibleVoxels, &component.visibleOpaque,
                        &component.visibleTranslucent);
}

// A small catalogue in the globals, enough for blocks of every kind the readers treat apart.
inline void InstallFuzzCatalogue() {
  InstallEmptyCatalogue(FuzzComponentCount, FuzzMaterialCount);
  SetTestMaterial(FuzzSteel, 150, 155, 165, 255);
  Materials[FuzzSteel].id = 10;
  SetTestMaterial(FuzzGlassMaterial, 100, 200, 220, 128);
  Materials[FuzzGlassMaterial].id = 20;
  struct Definition {
    uint16_t typeId;
    const char* kind;
    int8_t baseLink;
    uint8_t voxelKind;
    int layers;
  } definitions[] = {{2, "block", 0, 255, 16},       {3, "light", 0, 255, 16},
                     {4, "block", 0, 100, 16},       {5, "platingedg", 0, 255, 4},
                     {6, "platingcor", -1, 255, 4}, {7, "block", 0, 255, 8}};
  for (int i = 0; i < FuzzComponentCount - 1; ++i) {
    Component& c = Components[i + 1];
    c.typeId = definitions[i].typeId;
    strcpy(c.kind, definitions[i].kind);
    c.baseLink = definitions[i].baseLink;
    FillFuzzPicture(c, definitions[i].voxelKind, definitions[i].layers);
  }
  Components[FuzzLamp].lightR = 200;
  Components[FuzzLamp].lightG = 100;
  Components[FuzzLamp].lightB = 50;
}

// Frees the display names a reader gave the in-memory catalogue, terminators included.
inline void ClearCatalogueNames() {
  for (int i = 0; Materials && i <= MaterialCount; ++i) {
    free(Materials[i].displayName);
    Materials[i].displayName = nullptr;
  }
  for (int i = 0; Components && i <= ComponentCount; ++i) {
    free(Components[i].displayName);
    Components[i].displayName = nullptr;
  }
}
