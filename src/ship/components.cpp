/*
 * Turns the catalogue text into the global Components table, gives each record its picture and
 * visible-voxel list, and groups base variants into selector categories. AllocateComponents comes
 * first, then InitComponents, which loads the table and shrinks it; BuildComponentCategories sorts
 * by display name, so the names must be set before it runs. LoadComponentsFromBytes takes each
 * record through ScanComponentLine, StoreComponentLine and LoadComponentPicture, and a failure in
 * one of them frees what was loaded. The category loops walk from record 1 to the first typeId 0
 * rather than using ComponentCount, so that terminator must stay in place.
 */
#include "ship/components.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "ship/catalogue_categories.h"
#include "core/text_cursor.h"
#include "ship/catalogue_text.h"
#include "ship/component_families.h"

Component* Components = nullptr;
uint16_t ComponentCount = 0;
CatalogueCategory* ComponentCategories = nullptr;
uint16_t ComponentCategoryCount = 0;
uint16_t RockComponentIndex = 0;
uint16_t AvatarComponentIndex = 0;

namespace {

constexpr const char* ComponentsPath = "config/text/components";
constexpr int ComponentIntegerFields = 7;
constexpr int CategoryWordSize = 128;
constexpr uint16_t RockTypeId = 215;
constexpr uint16_t AvatarTypeId = 160;

void FreeComponentRecord(Component* component) {
  free(component->displayName);
  free(component->graphic);
  free(component->visibleVoxels);
  component->displayName = nullptr;
  component->graphic = nullptr;
  component->visibleVoxels = nullptr;
}

void FreeComponentRecords(int upTo) {
  for (int i = 0; i < upTo; ++i) FreeComponentRecord(&Components[i]);
}

struct ComponentLine {
  int64_t integers[ComponentIntegerFields];
  char graphicName[GraphicNameSize];
  char kind[ComponentKindSize];
  int64_t baseLink;
  char column11[ComponentColumn11Size];
  int64_t nextFrameLink;
  char categoryWord[CategoryWordSize];
};

// Scans the 13 fields of one record. 1 when all were read; 0 after logging the reason with
// the record's first line.
int ScanComponentLine(TextCursor* text, ComponentLine* line) {
  const int recordLine = text->line;
  bool tooLong = false;
  // An over-long word is only noted, so the scan goes on and a missing field, if there is one, is
  // reported instead. The && chain below stops at the first missing field.
  auto word = [&](char* buffer, size_t size) {
    WordResult result = ReadTextWord(text, buffer, size);
    if (result == WordTooLong) tooLong = true;
    return result != WordMissing;
  };
  bool complete = true;
  for (int i = 0; complete && i < ComponentIntegerFields; ++i) {
    complete = ReadTextInteger(text, &line->integers[i]);
  }
  complete = complete && word(line->graphicName, sizeof line->graphicName) &&
             word(line->kind, sizeof line->kind) && ReadTextInteger(text, &line->baseLink) &&
             word(line->column11, sizeof line->column11) &&
             ReadTextInteger(text, &line->nextFrameLink) &&
             word(line->categoryWord, sizeof line->categoryWord);
  if (!complete) {
    LogInfoInt("Error in Components file on line", recordLine);
    return 0;
  }
  if (tooLong) {
    LogInfoInt("Over-long word in Components file on line", recordLine);
    return 0;
  }
  return 1;
}

int StoreComponentLine(const ComponentLine& line, Component* component, int recordLine) {
  component->typeId = static_cast<uint16_t>(line.integers[0]);
  component->column2 = static_cast<int32_t>(line.integers[1]);
  component->column3 = static_cast<uint16_t>(line.integers[2]);
  component->column4 = static_cast<uint16_t>(line.integers[3]);
  component->lightR = static_cast<uint8_t>(line.integers[4]);
  component->lightG = static_cast<uint8_t>(line.integers[5]);
  component->lightB = static_cast<uint8_t>(line.integers[6]);
  memcpy(component->kind, line.kind, sizeof component->kind);
  component->baseLink = static_cast<int8_t>(line.baseLink);
  memcpy(component->column11, line.column11, sizeof component->column11);
  component->nextFrameLink = static_cast<int8_t>(line.nextFrameLink);
  component->frameDuration = component->nextFrameLink != 0 ? 17 : 255;
  // Room for three names although two are kept: the third is how a surplus name gets noticed.
  // Zeroing leaves category2 blank when the word holds one name.
  char names[3][ComponentCategoryNameSize] = {};
  int found = SplitCategoryWord(line.categoryWord, &names[0][0], 3, ComponentCategoryNameSize);
  if (found < 0) {
    LogInfoInt("Over-long category name in Components file on line", recordLine);
    return 0;
  }
  if (found > 2) LogInfoInt("Only two categories are kept for the component on line", recordLine);
  memcpy(component->category1, names[0], sizeof component->category1);
  memcpy(component->category2, names[1], sizeof component->category2);
  // Loading carries on and later records still count towards the total, but loops that stop at
  // typeId 0 don't reach them.
  if (component->typeId == 0) {
    LogInfoInt("Component with type id 0 ends the components table early; on line", recordLine);
  }
  return 1;
}

// On failure the allocated pictures stay in the record for FailComponentLoad to free. The picture
// pointers are overwritten without being freed, so the record must be blank beforehand.
int LoadComponentPicture(Component* component, const char* graphicName) {
  component->graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  component->visibleVoxels = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  if (!component->graphic || !component->visibleVoxels) {
    return LogError("Couldn't allocate enough memory for graphics data");
  }
  component->fillPercent = LoadComponentGraphic(component->graphic, graphicName,
                                                &component->opaque, &component->translucent);
  if (component->fillPercent == 0) return LogError("Couldn't load graphics file");
  BuildVisibleVoxelList(component->graphic, component->visibleVoxels,
                        &component->visibleOpaque, &component->visibleTranslucent);
  return 1;
}

// loaded is the last index to free: callers pass index when the current record may hold pictures,
// and index - 1 when it has not been started.
int FailComponentLoad(int loaded) {
  FreeComponentRecords(loaded + 1);
  return 0;
}

}  // namespace

// Returns the terminator's index: three records give 4, with Components[4].typeId 0, and a
// catalogue with no records gives 1, which keeps 0 for failure.
uint16_t LoadComponentsFromBytes(const uint8_t* data, size_t length) {
  if (!Components) return static_cast<uint16_t>(LogError("The components table was not allocated"));
  TextCursor text = MakeTextCursor(data, length);
  RockComponentIndex = 0;
  AvatarComponentIndex = 0;
  int index = 1;
  while (!TextAtEnd(text)) {
    if (PeekTextByte(text) == '#' || RestOfLineIsBlank(text)) {
      SkipTextLine(&text);
      continue;
    }
    // Tested only when another record is found, so a full table may still be followed by comments.
    // The limit of 16,382 leaves slot 16,383, the last one allocated, for the terminator.
    if (index > MaxComponentRecords) {
      LogInfoInt("Too many components in Components file; the most that can be loaded is",
                 MaxComponentRecords);
      return static_cast<uint16_t>(FailComponentLoad(index - 1));
    }
    const int recordLine = text.line;
    ComponentLine line;
    Component* component = &Components[index];
    if (!ScanComponentLine(&text, &line) || !StoreComponentLine(line, component, recordLine) ||
        !LoadComponentPicture(component, line.graphicName)) {
      return static_cast<uint16_t>(FailComponentLoad(index));
    }
    // If a typeId occurs twice, the later record wins; if it is absent, the index stays 0, the
    // empty record.
    if (component->typeId == RockTypeId) RockComponentIndex = static_cast<uint16_t>(index);
    if (component->typeId == AvatarTypeId) AvatarComponentIndex = static_cast<uint16_t>(index);
    ++index;
    SkipTextLine(&text);
  }
  Components[index].typeId = 0;
  // Runs once the whole catalogue is in, because links and family members may lie ahead of the
  // record that refers to them.
  if (!CheckComponentFamilies(static_cast<uint16_t>(index))) {
    return static_cast<uint16_t>(FailComponentLoad(index - 1));
  }
  return static_cast<uint16_t>(index);
}

uint16_t LoadComponentsFileFrom(const char* path) {
  if (!Components) return static_cast<uint16_t>(LogError("The components table was not allocated"));
  std::vector<uint8_t> bytes;
  if (!ReadCatalogueFile(path, &bytes)) {
    LogError("Unable to open Components file");
    return 0;
  }
  return LoadComponentsFromBytes(bytes.data(), bytes.size());
}

uint16_t LoadComponentsFile() { return LoadComponentsFileFrom(ComponentsPath); }

// a and b point to record indices, not records. A missing display name compares as an empty string
// and so sorts first.
int CompareComponentNames(const void* a, const void* b) {
  const Component& first = Components[*static_cast<const uint16_t*>(a)];
  const Component& second = Components[*static_cast<const uint16_t*>(b)];
  return strcmp(first.displayName ? first.displayName : "",
                second.displayName ? second.displayName : "");
}

void FreeComponentCategories() {
  FreeCategoryList(ComponentCategories, ComponentCategoryCount);
  ComponentCategories = nullptr;
  ComponentCategoryCount = 0;
}

// The first pass makes the entries from category1 alone, so a name used only as a second category
// gets none; the second pass fills them. Returns 1 even when the list can't be started, which
// leaves no categories.
int BuildComponentCategories() {
  FreeComponentCategories();
  CategoryListBuilder builder;
  if (!StartCategoryList(&builder)) return 1;
  for (int i = 1; Components && Components[i].typeId != 0; ++i) {
    if (!EnsureCategory(&builder, Components[i].category1)) break;
  }
  FinishCategoryEntries(&builder);
  for (uint16_t c = 0; c < builder.count; ++c) {
    CatalogueCategory* entry = &builder.entries[c];
    for (int i = 1; Components && Components[i].typeId != 0; ++i) {
      const Component& component = Components[i];
      if (component.baseLink != 0) continue;
      if (strcmp(component.category1, entry->name) == 0 ||
          strcmp(component.category2, entry->name) == 0) {
        AppendCategoryMember(entry, static_cast<uint16_t>(i));
      }
    }
    FinishCategoryMembers(entry, CompareComponentNames);
  }
  ComponentCategories = builder.entries;
  ComponentCategoryCount = builder.count;
  return 1;
}

// Zeroing matters: the freeing code relies on unset pointers being null.
int AllocateComponents() {
  Components = static_cast<Component*>(calloc(ComponentTableSize, sizeof(Component)));
  ComponentCount = 0;
  return Components != nullptr;
}

int InitComponents() {
  uint16_t count = LoadComponentsFile();
  if (count == 0) return 0;
  // Three components give count 4, and the table needs 5 records, 0 to 4, to keep its terminator.
  // If realloc fails, the larger block is still valid and stays in use. If it succeeds the table
  // may move, so pointers into it from before must not be used.
  Component* shrunk =
      static_cast<Component*>(realloc(Components, (count + 1u) * sizeof(Component)));
  if (shrunk) Components = shrunk;
  ComponentCount = count;
  return 1;
}

void FreeComponents() {
  FreeComponentCategories();
  // Covers record 0 through the terminator. After a failed InitComponents ComponentCount is 0 and
  // only record 0 is visited, as FailComponentLoad has already freed the rest.
  if (Components) FreeComponentRecords(ComponentCount + 1);
  free(Components);
  Components = nullptr;
  ComponentCount = 0;
}
