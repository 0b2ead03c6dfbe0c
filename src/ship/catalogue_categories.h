// The block-selector category lists shared by the materials and components catalogues:
// "debug" and "Common" first, then new names in catalogue order, members sorted by name.
#pragma once
#include <cstdint>

// One block-selector category of either catalogue.
struct CatalogueCategory {
  char* name;
  uint16_t* members;  // material or component indices, sorted by display name
  uint8_t open;       // bit 0: expanded in the block selector
  uint16_t count;
};

struct CategoryListBuilder {
  CatalogueCategory* entries;
  uint16_t count;
  uint32_t capacity;
};

// Room for a first batch of entries, then "debug" and "Common". 0 when out of memory.
int StartCategoryList(CategoryListBuilder* builder);
// Adds an entry for name unless one exists or the name is empty. 0 when out of memory or the
// list is full.
int EnsureCategory(CategoryListBuilder* builder, const char* name);
// Shrinks the entry array to its count.
void FinishCategoryEntries(CategoryListBuilder* builder);
// Appends a member, growing the member array as needed. 0 when out of memory.
int AppendCategoryMember(CatalogueCategory* entry, uint16_t index);
// Shrinks the members to their count and sorts them with the comparison.
void FinishCategoryMembers(CatalogueCategory* entry, int (*compare)(const void*, const void*));
void FreeCategoryList(CatalogueCategory* entries, uint16_t count);
