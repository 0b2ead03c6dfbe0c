// The components catalogue: each block's shape and behaviour (kind word, light colour, base
// and animation links, categories) with its 16x16x16 picture and visible-voxel list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/byte_cursor.h"
#include "ship/catalogue_categories.h"
#include "ship/materials.h"

constexpr int ComponentTableSize = 16384;    // records allocated at start-up
constexpr int MaxComponentRecords = ComponentTableSize - 2;  // leaves record 0 and the terminator
constexpr int ComponentGraphicSlots = 4096;  // 16 x 16 x 16, slot = i*256 + j*16 + k
constexpr int ComponentSlotBytes = 6;
constexpr int ComponentKindSize = 64;
constexpr int ComponentColumn11Size = 128;
constexpr int ComponentCategoryNameSize = 32;
constexpr int GraphicNameSize = 64;          // longest graphic name, with its NUL

// One picture slot: blue, green, red, kind, then a 16-bit run length (visible-voxel list).
struct ComponentVoxel {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t kind;  // 0 empty, 1-249 translucent alpha, 250+ opaque, 254 material colour
  uint8_t run[2];  // little-endian run length minus 1 in the first slot of a skipped run
};
static_assert(sizeof(ComponentVoxel) == ComponentSlotBytes, "picture slot is 6 bytes");

// A component picture or a visible-voxel list: 4,096 slots.
struct ComponentGraphic {
  ComponentVoxel voxels[ComponentGraphicSlots];
};
static_assert(sizeof(ComponentGraphic) == ComponentGraphicSlots * ComponentSlotBytes,
              "picture is 4,096 six-byte slots");

// One line of the components file with its picture; fields read from the file name the
// column of the line they hold.
struct Component {
  uint16_t typeId;    // column 1: identifier in files and the language file; 0 ends the table
  char* displayName;  // set by the language file
  int32_t column2;    // column 2: hit points (kept for later use)
  uint16_t column3;   // column 3: a spare integer
  uint16_t column4;   // column 4: a second spare integer
  uint8_t fillPercent;  // share of non-empty picture voxels, 1-100
  uint16_t visibleOpaque;
  uint16_t visibleTranslucent;
  uint16_t opaque;
  uint16_t translucent;
  ComponentGraphic* graphic;        // the picture named by column 8
  ComponentGraphic* visibleVoxels;  // the visible-voxel list
  uint8_t lightR;     // columns 5-7: colour of the light given off (0 0 0 for none)
  uint8_t lightG;
  uint8_t lightB;
  char kind[ComponentKindSize];           // column 9: behaviour word
  char column11[ComponentColumn11Size];   // column 11: a one-word note for authors (unused)
  int8_t baseLink;  // column 10: 0 for a base; else offset to the base variant's index
  // column 13: one or two selector category names joined by '|' in the file
  char category1[ComponentCategoryNameSize];
  char category2[ComponentCategoryNameSize];
  int8_t nextFrameLink;  // column 12: 0 still; else offset to the next animation frame
  uint8_t frameDuration; // 17 when animated, else 255
};

extern Component* Components;   // record 0 empty, 1..N loaded, N + 1 the terminator
extern uint16_t ComponentCount; // N + 1
extern CatalogueCategory* ComponentCategories;
extern uint16_t ComponentCategoryCount;
extern uint16_t RockComponentIndex;    // index of typeId 215, the asteroid rock
extern uint16_t AvatarComponentIndex;  // index of typeId 160, another player's block

// Reads config/text/components and every picture into Components (ComponentTableSize zeroed
// records). Returns N + 1, 0 on failure.
uint16_t LoadComponentsFile();
// The same from a given catalogue path; pictures come from config/graphics/components/.
uint16_t LoadComponentsFileFrom(const char* path);
// The same from the catalogue file's bytes.
uint16_t LoadComponentsFromBytes(const uint8_t* data, size_t length);

// Reads config/graphics/components/<name>.3mp. Returns the fill percentage 1-100, 0 on
// failure.
uint8_t LoadComponentGraphic(ComponentGraphic* graphic, const char* name, uint16_t* opaque,
                             uint16_t* translucent);
// The same from a .3mp file's bytes; source names the file in the log lines.
uint8_t LoadComponentGraphicBytes(ComponentGraphic* graphic, const uint8_t* data, size_t length,
                                  const char* source, uint16_t* opaque, uint16_t* translucent);
// Builds the visible-voxel list of a picture; returns the number of visible voxels.
uint16_t BuildVisibleVoxelList(const ComponentGraphic* graphic, ComponentGraphic* list,
                               uint16_t* opaque, uint16_t* translucent);

// The .cgc picture cache (gz): version byte 1 and the 4,096 voxels.
int SaveComponentGraphicCache(const ComponentGraphic* graphic, const char* name);
uint8_t LoadComponentGraphicCache(ComponentGraphic* graphic, const char* name,
                                  uint16_t* opaque, uint16_t* translucent);
// The same from the cache's inflated bytes.
uint8_t LoadComponentGraphicCacheBytes(ComponentGraphic* graphic, const uint8_t* data,
                                       size_t length, const char* source, uint16_t* opaque,
                                       uint16_t* translucent);

// Builds ComponentCategories from Components; run after the language file. Returns 1.
int BuildComponentCategories();
int CompareComponentNames(const void* a, const void* b);

// Start-up's components steps. AllocateComponents makes room for ComponentTableSize zeroed
// records (0 when that fails); InitComponents loads and shrinks the table to the loaded
// records (0 when the load fails). Start-up logs its fatal lines for either.
int AllocateComponents();
int InitComponents();
void FreeComponents();
void FreeComponentCategories();

// Run length stored in a visible-voxel list slot.
inline uint16_t VoxelRunLength(const ComponentVoxel& voxel) { return LoadU16(voxel.run); }
