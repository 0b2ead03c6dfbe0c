// The materials catalogue: what every block is made of (density, heat values, colour, opacity,
// sound class word, selector categories), read from config/text/materials, and its categories.
#pragma once
#include <cstdint>

#include "ship/catalogue_categories.h"

constexpr int MaterialTableSize = 1024;      // records allocated at start-up
constexpr int MaxMaterialRecords = 254;      // MaterialCount is one byte: N + 1 <= 255
constexpr int MaterialNameSize = 64;         // class word, 63 characters and a NUL
constexpr int MaterialCategoryNameSize = 32; // each category name, 31 characters and a NUL
constexpr int MaterialCategorySlots = 4;

struct Material {
  int32_t id;          // identifier in files and the language file; 0 ends the table
  char* displayName;   // set by the language file; null until then
  uint16_t column2;
  uint16_t density;
  uint16_t conductivity;
  uint16_t heatCapacity;
  uint16_t transitionTemp800;
  uint16_t transitionTemp850;
  uint8_t column8;
  uint8_t column9;
  uint16_t column10;
  uint16_t column11;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t opacity;  // 255 opaque; anything else is see-through
  char name[MaterialNameSize];  // class word for the placement sound
  char category[MaterialCategorySlots][MaterialCategoryNameSize];
};

extern Material* Materials;   // record 0 empty, 1..N loaded, N + 1 the terminator
extern uint8_t MaterialCount; // N + 1
extern CatalogueCategory* MaterialCategories;
extern uint16_t MaterialCategoryCount;

// Reads config/text/materials into a table of MaterialTableSize zeroed records. Returns
// N + 1 after N materials, 0 on failure.
uint8_t LoadMaterials(Material* table);
// The same from a given path (tests and tools).
uint8_t LoadMaterialsFrom(Material* table, const char* path);

// Builds MaterialCategories from Materials; run after the language file set the names.
void BuildMaterialCategories();
// qsort comparison of two uint16_t material indices by display name; a missing name sorts
// as the empty text.
int CompareMaterialNames(const void* a, const void* b);

// Start-up's materials step: allocate MaterialTableSize zeroed records, load, shrink to the
// loaded records. 1 on success, 0 on failure (start-up then ends with its fatal line).
int InitMaterials();
// Frees the materials table and the categories (tests).
void FreeMaterials();
void FreeMaterialCategories();
