// Test catalogues and ships: the loaded catalogue put aside while a test installs a small one
// of its own in the globals, an empty ship ready for blocks, the ship list's side record freed.
#pragma once
#include <cstdlib>
#include <cstring>

#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"

// The catalogue globals as they were before a test replaced them.
struct SavedCatalogue {
  Component* components;
  uint16_t componentCount;
  Material* materials;
  uint8_t materialCount;
};

inline SavedCatalogue SaveCatalogue() {
  return SavedCatalogue{Components, ComponentCount, Materials, MaterialCount};
}

inline void RestoreCatalogue(const SavedCatalogue& saved) {
  Components = saved.components;
  ComponentCount = saved.componentCount;
  Materials = saved.materials;
  MaterialCount = saved.materialCount;
}

// Zeroed material records 0..materialCount and component records 0..componentCount (the last
// of each is the terminator); the counts are set to match.
inline void InstallEmptyCatalogue(uint16_t componentCount, uint8_t materialCount) {
  Materials = static_cast<Material*>(calloc(materialCount + 1, sizeof(Material)));
  MaterialCount = materialCount;
  Components = static_cast<Component*>(calloc(componentCount + 1, sizeof(Component)));
  ComponentCount = componentCount;
}

inline void SetTestMaterial(uint16_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t opacity) {
  Material& m = Materials[index];
  m.id = index;
  m.red = r;
  m.green = g;
  m.blue = b;
  m.opacity = opacity;
}

// Materials first..last: opaque, density 10, conductivity 2, heat capacity 1, changing form at
// 1000 (the 800 forms) and 2000 (the 850 forms).
inline void SetPlainTestMaterials(int first, int last) {
  for (int i = first; i <= last; ++i) {
    Material& m = Materials[i];
    m.id = static_cast<uint16_t>(i);
    m.opacity = 255;
    m.density = 10;
    m.conductivity = 2;
    m.heatCapacity = 1;
    m.transitionTemp800 = 1000;
    m.transitionTemp850 = 2000;
  }
}

// Frees an installed catalogue: every component record's picture and visible-voxel list up to
// the current count, then both tables.
inline void FreeInstalledCatalogue() {
  if (Components) {
    for (int i = 0; i <= ComponentCount; ++i) {
      free(Components[i].graphic);
      free(Components[i].visibleVoxels);
    }
  }
  free(Components);
  free(Materials);
  Components = nullptr;
  Materials = nullptr;
}

// Frees a hand-made catalogue of `records` material and component records: each record's
// display name, then both tables (the counts are left to the caller).
inline void FreeNamedTestCatalogue(int records) {
  for (int i = 0; i < records; ++i) {
    free(Materials[i].displayName);
    free(Components[i].displayName);
  }
  free(Materials);
  free(Components);
  Materials = nullptr;
  Components = nullptr;
}

// A zeroed ship, prepared and given its mega chunk table.
inline void InitEmptyShip(Ship& ship, int32_t listIndex) {
  memset(&ship, 0, sizeof ship);
  InitShip(ship, listIndex);
  AllocateMegaChunkTable(ship);
}

// Frees the side record InitShipList allocates.
inline void FreeShipListAux(ShipListRecord& list) {
  if (!list.aux) return;
  free(list.aux->values);
  free(list.aux->shipsA);
  free(list.aux->shipsB);
  free(list.aux);
  list.aux = nullptr;
}
