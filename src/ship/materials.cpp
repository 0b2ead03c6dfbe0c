/*
 * Parses the materials text into a table indexed from 1, then groups the material indices by
 * category. InitMaterials allocates a zeroed table, has the file loaded into it, shrinks it and
 * only then sets Materials and MaterialCount. Parsing runs from path to bytes to one record at a
 * time, and a single bad record fails the whole load. BuildMaterialCategories and its sort
 * comparison read the global Materials, so they work only after InitMaterials has succeeded. Loops
 * over the table stop at the first record from 1 up whose low 16 id bits are zero.
 */
#include "ship/materials.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "ship/catalogue_categories.h"
#include "core/text_cursor.h"
#include "ship/catalogue_text.h"

Material* Materials = nullptr;
uint8_t MaterialCount = 0;
CatalogueCategory* MaterialCategories = nullptr;
uint16_t MaterialCategoryCount = 0;

namespace {

constexpr const char* MaterialsPath = "config/text/materials";
constexpr int CategoryWordSize = 128;  // four names of 31 characters and three '|'
constexpr int MaterialIntegerFields = 15;

// The display names are heap blocks owned by the table. Nulling each pointer makes a second pass
// over the same records harmless.
void FreeMaterialNames(Material* table, int count) {
  for (int i = 0; i < count; ++i) {
    free(table[i].displayName);
    table[i].displayName = nullptr;
  }
}

// The casts keep only the low bits of a value too large for its field: 300 in a colour column is
// stored as 44.
void StoreMaterialIntegers(Material* material, const int64_t* v) {
  material->id = static_cast<int32_t>(v[0]);
  material->column2 = static_cast<uint16_t>(v[1]);
  material->density = static_cast<uint16_t>(v[2]);
  material->conductivity = static_cast<uint16_t>(v[3]);
  material->heatCapacity = static_cast<uint16_t>(v[4]);
  material->transitionTemp800 = static_cast<uint16_t>(v[5]);
  material->transitionTemp850 = static_cast<uint16_t>(v[6]);
  material->column8 = static_cast<uint8_t>(v[7]);
  material->column9 = static_cast<uint8_t>(v[8]);
  material->column10 = static_cast<uint16_t>(v[9]);
  material->column11 = static_cast<uint16_t>(v[10]);
  material->red = static_cast<uint8_t>(v[11]);
  material->green = static_cast<uint8_t>(v[12]);
  material->blue = static_cast<uint8_t>(v[13]);
  material->opacity = static_cast<uint8_t>(v[14]);
}

// Scans one record starting at the text's position. 1 when it was stored; 0 after logging
// why not, with the record's first line.
int ScanMaterialRecord(TextCursor* text, Material* material) {
  const int recordLine = text->line;
  int64_t values[MaterialIntegerFields];
  for (int i = 0; i < MaterialIntegerFields; ++i) {
    if (!ReadTextInteger(text, &values[i])) {
      LogInfoInt("Error in Materials file on line", recordLine);
      return 0;
    }
  }
  char name[MaterialNameSize];
  char categoryWord[CategoryWordSize];
  WordResult nameResult = ReadTextWord(text, name, sizeof name);
  WordResult categoryResult =
      nameResult == WordMissing ? WordMissing : ReadTextWord(text, categoryWord, sizeof categoryWord);
  if (nameResult == WordMissing || categoryResult == WordMissing) {
    LogInfoInt("Error in Materials file on line", recordLine);
    return 0;
  }
  if (nameResult == WordTooLong || categoryResult == WordTooLong) {
    LogInfoInt("Over-long word in Materials file on line", recordLine);
    return 0;
  }
  char categories[MaterialCategorySlots][MaterialCategoryNameSize] = {};
  if (SplitCategoryWord(categoryWord, &categories[0][0], MaterialCategorySlots,
                        MaterialCategoryNameSize) < 0) {
    LogInfoInt("Over-long category name in Materials file on line", recordLine);
    return 0;
  }
  // Nothing is written to the record until every column has passed its checks, so a failed scan
  // leaves it as it was.
  StoreMaterialIntegers(material, values);
  memcpy(material->name, name, sizeof name);
  memcpy(material->category, categories, sizeof categories);
  // Only the low 16 bits count, so an id of 65536 ends the table just as 0 does. The record is
  // still stored and later lines still load, but loops that stop at the terminator never reach
  // them.
  if ((material->id & 0xFFFF) == 0) {
    LogInfoInt("Material with id 0 ends the materials table early; on line", recordLine);
  }
  return 1;
}

}  // namespace

uint8_t LoadMaterialsFromBytes(Material* table, const uint8_t* data, size_t length) {
  if (!table) return static_cast<uint8_t>(LogError("The materials table was not allocated"));
  TextCursor text = MakeTextCursor(data, length);
  // Record 0 is left untouched, so the first material gets index 1.
  int index = 1;
  while (!TextAtEnd(text)) {
    if (PeekTextByte(text) == '#' || RestOfLineIsBlank(text)) {
      SkipTextLine(&text);
      continue;
    }
    // With 254 materials the index ends at 255, the largest value the uint8_t result can hold.
    if (index > MaxMaterialRecords) {
      LogInfoInt("Too many materials in Materials file; the most that can be loaded is",
                 MaxMaterialRecords);
      FreeMaterialNames(table, index);
      return 0;
    }
    if (!ScanMaterialRecord(&text, &table[index])) return 0;
    ++index;
    SkipTextLine(&text);
  }
  // The terminator follows the last material. Text without any materials therefore returns 1,
  // which is distinct from the 0 of a failure.
  table[index].id = 0;
  return static_cast<uint8_t>(index);
}

uint8_t LoadMaterialsFrom(Material* table, const char* path) {
  if (!table) return static_cast<uint8_t>(LogError("The materials table was not allocated"));
  std::vector<uint8_t> bytes;
  if (!ReadCatalogueFile(path, &bytes)) {
    LogError("Unable to open Materials file");
    return 0;
  }
  return LoadMaterialsFromBytes(table, bytes.data(), bytes.size());
}

uint8_t LoadMaterials(Material* table) { return LoadMaterialsFrom(table, MaterialsPath); }

int CompareMaterialNames(const void* a, const void* b) {
  const Material& first = Materials[*static_cast<const uint16_t*>(a)];
  const Material& second = Materials[*static_cast<const uint16_t*>(b)];
  return strcmp(first.displayName ? first.displayName : "",
                second.displayName ? second.displayName : "");
}

void FreeMaterialCategories() {
  FreeCategoryList(MaterialCategories, MaterialCategoryCount);
  MaterialCategories = nullptr;
  MaterialCategoryCount = 0;
}

// Categories come only from each material's first slot, while membership is matched against all
// four. A name that appears solely in later slots gets no category.
void BuildMaterialCategories() {
  FreeMaterialCategories();
  CategoryListBuilder builder;
  if (!StartCategoryList(&builder)) return;
  for (int i = 1; Materials && (Materials[i].id & 0xFFFF) != 0; ++i) {
    if (!EnsureCategory(&builder, Materials[i].category[0])) break;
  }
  FinishCategoryEntries(&builder);
  for (uint16_t c = 0; c < builder.count; ++c) {
    CatalogueCategory* entry = &builder.entries[c];
    for (int i = 1; Materials && (Materials[i].id & 0xFFFF) != 0; ++i) {
      for (int slot = 0; slot < MaterialCategorySlots; ++slot) {
        if (strcmp(Materials[i].category[slot], entry->name) == 0) {
          AppendCategoryMember(entry, static_cast<uint16_t>(i));
          // Stops at the first matching slot, so a material naming the same category twice is
          // listed there once.
          break;
        }
      }
    }
    FinishCategoryMembers(entry, CompareMaterialNames);
  }
  MaterialCategories = builder.entries;
  MaterialCategoryCount = builder.count;
}

int InitMaterials() {
  Material* table = static_cast<Material*>(calloc(MaterialTableSize, sizeof(Material)));
  if (!table) return 0;
  uint8_t count = LoadMaterials(table);
  if (count == 0) {
    free(table);
    return 0;
  }
  // The count is also the terminator's index, hence the extra record: three materials give a count
  // of 4 and keep records 0 to 4.
  Material* shrunk = static_cast<Material*>(realloc(table, (count + 1u) * sizeof(Material)));
  // If the shrink fails, the original larger block is still valid and is used instead.
  Materials = shrunk ? shrunk : table;
  MaterialCount = count;
  return 1;
}

void FreeMaterials() {
  FreeMaterialCategories();
  // The names must go before the table that holds their pointers, and while MaterialCount still
  // gives its length.
  if (Materials) FreeMaterialNames(Materials, MaterialCount + 1);
  free(Materials);
  Materials = nullptr;
  MaterialCount = 0;
}
