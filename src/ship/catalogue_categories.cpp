/*
 * Builds a growing array of named categories, each owning a copied name and an array of 16-bit
 * indices. StartCategoryList comes first, then EnsureCategory for further names, and
 * FinishCategoryEntries trims the array. Members are appended next, and FinishCategoryMembers
 * trims and sorts them. Growing or trimming can move the entries, so a pointer to one holds only
 * until then.
 */
#include "ship/catalogue_categories.h"

#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/log.h"

namespace {

constexpr uint32_t FirstEntryRoom = 64;
// The count is a uint16_t, so one more entry would wrap it to 0.
constexpr uint32_t MaxEntries = 65535;
constexpr uint32_t FirstMemberRoom = 1024;

// Members live in an array of FirstMemberRoom, doubled whenever it is full, so the room for a
// given count follows from the count alone.
uint32_t MemberRoom(uint32_t count) {
  // Counts of 0 to 1024 give 1024, and 1025 gives 2048.
  uint32_t room = FirstMemberRoom;
  while (room < count) room *= 2;
  return room;
}

int AddEntry(CategoryListBuilder* builder, const char* name) {
  if (builder->count >= MaxEntries) return LogError("Too many block-selector categories");
  if (builder->count == builder->capacity) {
    uint32_t grown = builder->capacity * 2;
    void* entries = ReallocZeroed(builder->entries, grown * sizeof(CatalogueCategory),
                                  builder->capacity * sizeof(CatalogueCategory));
    if (!entries) return LogError("Out of memory building block-selector categories");
    builder->entries = static_cast<CatalogueCategory*>(entries);
    builder->capacity = grown;
  }
  CatalogueCategory* entry = &builder->entries[builder->count];
  entry->name = CopyString(name);
  entry->members = static_cast<uint16_t*>(malloc(FirstMemberRoom * sizeof(uint16_t)));
  entry->open = 0;
  entry->count = 0;
  if (!entry->name || !entry->members) {
    free(entry->name);
    free(entry->members);
    entry->name = nullptr;
    entry->members = nullptr;
    return LogError("Out of memory building block-selector categories");
  }
  // Counted only once both allocations succeeded, so each counted entry has a name and a member
  // array.
  ++builder->count;
  return 1;
}

}  // namespace

int StartCategoryList(CategoryListBuilder* builder) {
  builder->count = 0;
  builder->capacity = FirstEntryRoom;
  builder->entries = static_cast<CatalogueCategory*>(calloc(FirstEntryRoom, sizeof(CatalogueCategory)));
  if (!builder->entries) return LogError("Out of memory building block-selector categories");
  return AddEntry(builder, "debug") && AddEntry(builder, "Common");
}

// Names must match exactly, case included: "common" would get its own entry beside "Common".
int EnsureCategory(CategoryListBuilder* builder, const char* name) {
  if (name[0] == 0) return 1;
  for (uint16_t i = 0; i < builder->count; ++i) {
    if (strcmp(builder->entries[i].name, name) == 0) return 1;
  }
  return AddEntry(builder, name);
}

void FinishCategoryEntries(CategoryListBuilder* builder) {
  // An empty list is left alone, as realloc to zero bytes may free the block.
  if (builder->count == 0) return;
  void* shrunk = realloc(builder->entries, builder->count * sizeof(CatalogueCategory));
  if (shrunk) {
    builder->entries = static_cast<CatalogueCategory*>(shrunk);
    builder->capacity = builder->count;
  }
}

int AppendCategoryMember(CatalogueCategory* entry, uint16_t index) {
  if (entry->count == UINT16_MAX) return LogError("Too many members in one block-selector category");
  uint32_t room = MemberRoom(entry->count);
  // Count equals room only when the array is full: at 1024 members it grows to 2048.
  if (entry->count == room) {
    void* grown = realloc(entry->members, room * 2 * sizeof(uint16_t));
    if (!grown) return LogError("Out of memory building block-selector categories");
    entry->members = static_cast<uint16_t*>(grown);
  }
  entry->members[entry->count++] = index;
  return 1;
}

// Nothing may be appended afterwards: with 10 members the array holds just 10, while
// AppendCategoryMember would still reckon with 1024. The comparison receives pointers to the
// uint16_t indices, and equal members may end up in either order.
void FinishCategoryMembers(CatalogueCategory* entry, int (*compare)(const void*, const void*)) {
  if (entry->count > 0) {
    void* shrunk = realloc(entry->members, entry->count * sizeof(uint16_t));
    if (shrunk) entry->members = static_cast<uint16_t*>(shrunk);
    qsort(entry->members, entry->count, sizeof(uint16_t), compare);
  }
}

void FreeCategoryList(CatalogueCategory* entries, uint16_t count) {
  if (!entries) return;
  for (uint16_t i = 0; i < count; ++i) {
    free(entries[i].name);
    free(entries[i].members);
  }
  free(entries);
}
