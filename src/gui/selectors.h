// The block selectors (components and materials by category, with scrolling, expandable
// categories and the auto-rotation toggle) and the other small screens: title, language list,
// info, second notice, blank, empty tab frame and font test.
#pragma once
#include <cstdint>

#include "ship/block.h"

struct CatalogueCategory;

// Each returns 1 when the list, from its offset on, ended within the visible lines.
int BuildComponentSelector();
int BuildMaterialSelector();
int ListComponentCategories(Block selection);
int ListMaterialCategories(Block selection);
// The lines of a category list from an offset: what the selectors add, for tests and the
// scroll rule. shownLines is the number of lines shown (at most 18), rows one more than the
// number of the last row.
struct CategoryListResult {
  int shownLines;
  int rows;
  float knobF;
};
constexpr int SelectorVisibleLines = 18;

void ScrollComponentList(int32_t up);
void ScrollMaterialList(int32_t up);
void ToggleComponentCategory(int32_t category);
void ToggleMaterialCategory(int32_t category);
void SelectComponent(int32_t index);
void SelectMaterial(int32_t index);
void ToggleAutoRotation(int32_t ownIndex);
void AddAutoRotationToggle();

// The keys and the wheel in the menu: one step of the list of the selector on screen.
void ScrollSelectorList(int up);
// The BlockSelect key after it opened the menu: the selector shown last.
void OpenLastSelector();

void ApplyDualSelectorRule(int index);

void BuildTitleScreen(int32_t unused = 0);
void ToggleUIModeButton(int32_t unused);
void BuildLanguageList(int32_t unused = 0);
// Takes a language from the list: the option, the texts, the options file, the title screen.
void ChooseLanguage(const char* name);
void BuildInfoScreen();
void BuildNoticeScreenAlt();
void ClearToBlankScreen();
void BuildEmptyTabFrame();
void BuildFontTestScreen();

// The longest list of the language folder.
constexpr int LanguageListMaxRows = 22;
