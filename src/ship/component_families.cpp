#include "ship/component_families.h"

#include <cstdio>

#include "core/log.h"
#include "ship/components.h"

// Head typeIds and member counts follow the placement tools: the airlock steps between types
// 20 and 24, the door from its base up to base + 6, the connectors up to their junction
// member, boxes over their blocks, random looks over their looks and plating over the eight
// entries starting at the plate.
const ComponentFamily ComponentFamilies[] = {
    {"airlock", 20, 5, FamilyFromMember, 10, -1},
    {"door", 40, 7, FamilyFromBase, 10, -1},
    {"connector", 310, 4, FamilyFromMember, 10, 2},
    {"three-look connector", 340, 5, FamilyFromMember, 10, 3},
    {"1x1x2 box", 30, 2, FamilyFromHead, 2, -1},
    {"1x2x1 box", 120, 2, FamilyFromHead, 2, -1},
    {"1x2x1 box", 122, 2, FamilyFromHead, 2, -1},
    {"1x2x1 box", 124, 2, FamilyFromHead, 2, -1},
    {"2x2x2 box", 350, 8, FamilyFromHead, 8, -1},
    {"random look", 200, 12, FamilyFromHead, 12, -1},
    {"random look", 320, 3, FamilyFromHead, 3, -1},
    {"random look", 370, 3, FamilyFromHead, 3, -1},
    {"random look", 420, 4, FamilyFromHead, 4, -1},
    {"random look", 3520, 5, FamilyFromHead, 5, -1},
    {"asteroid rock", 215, 5, FamilyFromHead, 5, -1},
    {"plating", 251, 8, FamilyFromHead, 8, -1},
    {"plating", 261, 8, FamilyFromHead, 8, -1},
    {"plating", 510, 8, FamilyFromHead, 8, -1},
    {"plating", 520, 8, FamilyFromHead, 8, -1},
    {"plating", 530, 8, FamilyFromHead, 8, -1},
    {"plating", 560, 8, FamilyFromHead, 8, -1},
    {"plating", 570, 8, FamilyFromHead, 8, -1},
    {"plating", 580, 8, FamilyFromHead, 8, -1},
    {"plating", 610, 8, FamilyFromHead, 8, -1},
    {"plating", 620, 8, FamilyFromHead, 8, -1},
    {"plating", 630, 8, FamilyFromHead, 8, -1},
};
const int ComponentFamilyCount = sizeof(ComponentFamilies) / sizeof(ComponentFamilies[0]);

namespace {

int ReportOutside(const char* what, uint16_t typeId, int index) {
  char message[200];
  snprintf(message, sizeof message,
           "Component catalogue refused: the %s of type %u at catalogue index %d reaches past "
           "the catalogue",
           what, static_cast<unsigned>(typeId), index);
  return LogError(message);
}

bool Inside(int index, uint16_t count) { return index >= 1 && index < count; }

// The reach of one record within one family: every index a tool computes from it.
bool FamilyReachFits(const ComponentFamily& family, int index, uint16_t count) {
  const Component& component = Components[index];
  int member = component.typeId - family.firstType;
  int last = family.members - 1;
  switch (family.reach) {
    case FamilyFromHead:
      return member != 0 || (Inside(index, count) && Inside(index + last, count));
    case FamilyFromMember:
      if (member <= last) return Inside(index - member, count) && Inside(index + (last - member), count);
      // A stray typeId past the members may step forward, or back to the head.
      if (family.strayStep < 0) return true;
      return Inside(index - member, count) && Inside(index + family.strayStep, count);
    case FamilyFromBase: {
      int base = index + component.baseLink;
      int link = component.baseLink < 0 ? -component.baseLink : component.baseLink;
      return Inside(base, count) && Inside(base + last, count) && Inside(index - link, count) &&
             Inside(index - link + last, count);
    }
  }
  return true;
}

}  // namespace

int CheckComponentFamilies(uint16_t count) {
  for (int index = 1; index < count; ++index) {
    const Component& component = Components[index];
    if (!Inside(index + component.baseLink, count)) {
      return ReportOutside("base link", component.typeId, index);
    }
    if (!Inside(index + component.nextFrameLink, count)) {
      return ReportOutside("next-frame link", component.typeId, index);
    }
    for (int f = 0; f < ComponentFamilyCount; ++f) {
      const ComponentFamily& family = ComponentFamilies[f];
      if (component.typeId < family.firstType ||
          component.typeId >= family.firstType + family.typeSpan) {
        continue;
      }
      if (!FamilyReachFits(family, index, count)) {
        return ReportOutside(family.name, component.typeId, index);
      }
    }
  }
  return 1;
}
