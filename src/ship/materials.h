// The materials catalogue: what every block is made of (density, heat values, colour, opacity,
// sound class word, selector categories), read from config/text/materials, and its categories.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ship/catalogue_categories.h"

constexpr int MaterialTableSize = 1024;      // records allocated at start-up
constexpr int MaxMaterialRecords = 254;      // MaterialCount is one byte: N + 1 <= 255
constexpr int MaterialNameSize = 64;         // class word, 63 characters and a NUL
constexpr int MaterialCategoryNameSize = 32; // each category name, 31 characters and a NUL
constexpr int MaterialCategorySlots = 4;

// One line of the materials file; each field names the column of the line it holds.
struct Material {
  int32_t id;          // column 1: identifier in files and the language file; 0 ends the table
  char* displayName;   // set by the language file; null until then
  uint16_t column2;    // column 2: hardness 0-100 (kept for later use)
  uint16_t density;    // column 3: mass in kg of a full block
  uint16_t conductivity;       // column 4: heat flow between neighbouring blocks
  uint16_t heatCapacity;       // column 5: heat a block takes up per degree
  uint16_t transitionTemp800;  // column 6: melting temperature in degrees
  uint16_t transitionTemp850;  // column 7: boiling temperature in degrees
  uint8_t column8;     // column 8: a spare flags byte
  uint8_t column9;     // column 9: a second spare flags byte
  uint16_t column10;   // column 10: reflectance (kept for later use)
  uint16_t column11;   // column 11: price (kept for later use)
  uint8_t red;         // columns 12-14: the material's colour
  uint8_t green;
  uint8_t blue;
  uint8_t opacity;     // column 15: 255 opaque; anything else is see-through
  char name[MaterialNameSize];  // column 16: class word for the placement sound
  // column 17: up to four selector category names joined by '|' in the file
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
// The same from the file's bytes.
uint8_t LoadMaterialsFromBytes(Material* table, const uint8_t* data, size_t length);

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
