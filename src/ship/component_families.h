// The component families that the placement tools index into: the type ids of each family's
// members and how far a tool may step from a member, checked against the loaded catalogue.
#pragma once
#include <cstdint>

enum FamilyReach : uint8_t {
  FamilyFromHead = 0,     // tools step forward from the head member only (boxes, looks, plating)
  FamilyFromMember = 1,   // tools step between all members (airlocks, connectors)
  FamilyFromBase = 2,     // tools step from the member's base variant (doors)
};

struct ComponentFamily {
  const char* name;
  uint16_t firstType;  // the head member's typeId
  uint8_t members;     // consecutive catalogue entries, typeIds firstType, firstType + 1, ...
  FamilyReach reach;
  uint8_t typeSpan;    // typeIds from firstType that the family's placer handles
  int8_t strayStep;    // how far forward a handled typeId past the members steps; -1 none
};

extern const ComponentFamily ComponentFamilies[];
extern const int ComponentFamilyCount;

// Checks every loaded component (records 1 to count - 1 of Components) against the families,
// and every base and frame link: no index a tool can compute from a record may leave the
// records 1 to count - 1. Logs one line for the first offender and returns 0; else 1.
int CheckComponentFamilies(uint16_t count);
