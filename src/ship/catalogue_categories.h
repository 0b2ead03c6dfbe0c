// The block-selector category lists shared by the materials and components catalogues:
// "debug" and "Common" first, then new names in catalogue order, members sorted by name.
#pragma once
#include <cstdint>

#include "ship/materials.h"

struct CategoryListBuilder {
  MaterialCategory* entries;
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
int AppendCategoryMember(MaterialCategory* entry, uint16_t index);
// Shrinks the members to their count and sorts them with the comparison.
void FinishCategoryMembers(MaterialCategory* entry, int (*compare)(const void*, const void*));
void FreeCategoryList(MaterialCategory* entries, uint16_t count);
