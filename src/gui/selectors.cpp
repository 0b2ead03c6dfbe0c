/*
 * Builds the component and material selectors and several small menu screens, and applies the
 * clicks made on them. A selector builder lays down the frame, then ListCategories turns the
 * categories and their members, from a scroll offset on, into widgets. Scrolling, opening a
 * category and picking an entry each change one piece of state and build the whole screen again.
 * That state is the open bit of each category, the two list offsets in GuiState and the player's
 * selection. Choosing a language stores the option, loads its texts, saves the options and returns
 * to the title screen.
 */
#include "gui/selectors.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/player.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "gui/gui_state.h"
#include "gui/language.h"
#include "gui/ui_mode.h"
#include "gui/widgets.h"
#include "ship/components.h"
#include "ship/catalogue_categories.h"
#include "ship/materials.h"
#include "ship/player_record.h"

namespace {

// The pointer leads into the live player, so callers copy the block before changing it. Null means
// there is no player.
const Block* Selection() { return GuiPlayer ? &GuiPlayer->selection : nullptr; }

// The selection is changed on a copy and stored whole under the movement lock, as other
// threads copy the player with it.
void StoreSelection(const Block& selection) {
  if (GuiPlayer) SetPlayerSelection(GuiPlayer, selection);
}

void AddSelectorFrame(bool components) {
  BeginScreen(components ? ScreenComponentSelector : ScreenMaterialSelector);
  // 1 stands for components and 2 for materials; OpenLastSelector reads the same numbers.
  Options.LastSelectorTab = components ? 1 : 2;
  if (components) {
    // The selector builders take no argument and return int, so a lambda adapts them to the
    // callback form.
    AddWidget(&GuiState, KindTab, 62, nullptr, -680, 450, [](int32_t) { BuildMaterialSelector(); }, ParamOwnIndex);
  } else {
    AddWidget(&GuiState, KindTab, 63, nullptr, -380, 458, [](int32_t) { BuildComponentSelector(); }, ParamOwnIndex);
  }
  AddWidget(&GuiState, KindPanelLarge, 0, nullptr, 0, -50, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindPanelSide, 0, nullptr, 560, -50, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindPanelSmall, 0, nullptr, 200, -220, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindTabDivider, 0, nullptr, 200, -50, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindTabBackground, 0, nullptr, 0, -55, nullptr, ParamOwnIndex);
  if (components) {
    AddWidget(&GuiState, KindTab, 63, nullptr, -380, 458, nullptr, ParamOwnIndex);
    const Block* selection = Selection();
    // Facing 0 stands for automatic rotation, and without a player the toggle shows automatic too.
    const bool automatic = !selection || BlockFacingOf(selection->flags) == 0;
    // The 7 is this toggle's own index, which ToggleAutoRotation uses to change its look: seven
    // widgets are added above it, at 0 to 6. Adding or removing one of them means changing this
    // number.
    AddWidget(&GuiState, automatic ? KindToggleOn : KindToggleOff, 61, nullptr, 600, -380, ToggleAutoRotation, 7);
  } else {
    AddWidget(&GuiState, KindTab, 62, nullptr, -680, 450, nullptr, ParamOwnIndex);
  }
}

// Lists the categories from the offset; the shown rows become widgets.
int ListCategories(const CatalogueCategory* categories, int count, int offset, int selected, bool components) {
  int r = 1, v = 0;
  // The first shown line is at 284 and the eighteenth at 284 - 42 * 17 = -430.
  auto lineY = [&]() { return static_cast<int16_t>(FloatToInt(284.0f - 42.0f * v)); };
  for (int k = 0; categories && k < count; ++k) {
    const CatalogueCategory& category = categories[k];
    const bool open = (category.open & 1) != 0;
    if (r > offset && v < SelectorVisibleLines) {
      AddWidget(&GuiState, open ? KindCategoryOpen : KindCategoryClosed, 0, category.name, -690, lineY(),
                components ? ToggleComponentCategory : ToggleMaterialCategory, k);
      ++v;
    }
    ++r;
    // A closed or empty category takes up just its heading line.
    if (!open || category.count == 0 || !category.members) continue;
    for (int m = 0; m < category.count; m += 3) {
      // Worked out once per row, as v must not move until all three columns are placed.
      const bool shown = r > offset && v < SelectorVisibleLines;
      for (int column = 0; column < 3 && m + column < category.count; ++column) {
        if (!shown) continue;
        const int member = category.members[m + column];
        // Stays null when the catalogue is not loaded or the member lies past its count; the
        // widget then gets an empty text.
        const char* name = nullptr;
        if (components && Components && member <= ComponentCount) name = Components[member].displayName;
        if (!components && Materials && member <= MaterialCount) name = Materials[member].displayName;
        // The columns start at -570, -280 and 10. The member's catalogue index is the parameter,
        // which is what SelectComponent and SelectMaterial expect.
        AddWidget(&GuiState, member == selected ? KindListRowSelected : KindListRow, 0, name ? name : "",
                  static_cast<int16_t>(290 * column - 570), lineY(), components ? SelectComponent : SelectMaterial,
                  member);
      }
      // A row takes one line however many columns it fills, so a category of seven members adds
      // three lines.
      if (r > offset && v < SelectorVisibleLines) ++v;
      ++r;
    }
  }
  // After the loop r is one more than the number of lines. With 40 lines and offset 12, r is 41
  // and f is 12 / 24 = 0.5. When v reaches 18 at least 18 lines follow the offset, so r - 17 is at
  // least offset + 2 and the division is sound.
  const float f = (offset <= 1 || v < SelectorVisibleLines) ? 0.0f : static_cast<float>(offset) / static_cast<float>(r - 17);
  GuiCallback scroll = components ? ScrollComponentList : ScrollMaterialList;
  AddWidget(&GuiState, KindScrollBar, 0, nullptr, -761, -10, nullptr, ParamOwnIndex);
  // The parameter is the direction handed on to ScrollList: 1 for up, 0 for down.
  AddWidget(&GuiState, KindScrollUp, 0, nullptr, -761, 280, scroll, 1);
  AddWidget(&GuiState, KindScrollDown, 0, nullptr, -761, -300, scroll, 0);
  // f = 0 puts the knob at 220 and f = 0.5 at -5; the lower stop is -230.
  const int16_t knobY = f > 1.0f ? -230 : static_cast<int16_t>(FloatToInt(220.0f - 450.0f * f));
  AddWidget(&GuiState, KindScrollKnob, 0, nullptr, -761, knobY, nullptr, ParamOwnIndex);
  // 1 means that the list ran out before the 18 lines were filled, which ScrollList takes as
  // having gone one step too far.
  return v < SelectorVisibleLines ? 1 : 0;
}

// One scroll step of a list offset; the builder's result tells when the end is on screen.
void ScrollList(int16_t* offset, int up, int (*build)()) {
  int next = *offset;
  if (up) {
    if (next >= 2) --next;
  } else {
    ++next;
  }
  // Scrolling up from offset 0 ends here, without a rebuild.
  if (next <= 0) return;
  *offset = static_cast<int16_t>(next);
  if (build() == 1 && !up && next > 1) {
    *offset = static_cast<int16_t>(next - 1);
    build();
  }
}

}  // namespace

int ListComponentCategories(Block selection) {
  return ListCategories(ComponentCategories, ComponentCategoryCount, GuiState.componentListOffset, selection.component,
                        true);
}

int ListMaterialCategories(Block selection) {
  return ListCategories(MaterialCategories, MaterialCategoryCount, GuiState.materialListOffset, selection.material,
                        false);
}

int BuildComponentSelector() {
  // The frame has to come first: it begins the screen, and its rotation toggle counts on a fixed
  // index that list rows would shift.
  AddSelectorFrame(true);
  const Block* selection = Selection();
  return ListComponentCategories(selection ? *selection : Block{});
}

int BuildMaterialSelector() {
  AddSelectorFrame(false);
  const Block* selection = Selection();
  return ListMaterialCategories(selection ? *selection : Block{});
}

void ScrollComponentList(int32_t up) { ScrollList(&GuiState.componentListOffset, up, BuildComponentSelector); }
// The material list's offset has a field of its own, wide enough for any list.
void ScrollMaterialList(int32_t up) { ScrollList(&GuiState.materialListOffset, up, BuildMaterialSelector); }

void ToggleComponentCategory(int32_t category) {
  // Flips bit 0 only, the bit that ListCategories tests. The scroll offset is kept, although the
  // number of lines changes.
  if (category >= 0 && category < ComponentCategoryCount) ComponentCategories[category].open ^= 1;
  BuildComponentSelector();
}

void ToggleMaterialCategory(int32_t category) {
  if (category >= 0 && category < MaterialCategoryCount) MaterialCategories[category].open ^= 1;
  BuildMaterialSelector();
}

void SelectComponent(int32_t index) {
  // An index out of range leaves the selection alone, but the screen is still rebuilt. On success
  // the rebuild moves the highlight to the new entry.
  if (const Block* selection = Selection(); selection && index >= 0 && index <= ComponentCount) {
    Block changed = *selection;
    changed.component = static_cast<uint16_t>(index);
    StoreSelection(changed);
  }
  BuildComponentSelector();
}

void SelectMaterial(int32_t index) {
  if (const Block* selection = Selection(); selection && index >= 0 && index <= MaterialCount) {
    Block changed = *selection;
    changed.material = static_cast<uint16_t>(index);
    StoreSelection(changed);
  }
  BuildMaterialSelector();
}

void ToggleAutoRotation(int32_t ownIndex) {
  const Block* selection = Selection();
  if (!selection) return;
  Block changed = *selection;
  // Bits outside the facing and spin masks survive the change.
  const uint8_t keep = changed.flags & static_cast<uint8_t>(~(BlockFacingMask | BlockSpinMask));
  const bool automatic = BlockFacingOf(changed.flags) == 0;
  // Turning automatic off puts bit 2 into the cleared flags; turning it on leaves facing and spin
  // at zero, which reads as automatic.
  changed.flags = automatic ? static_cast<uint8_t>(keep | (1 << 2)) : keep;
  StoreSelection(changed);
  // automatic holds the state from before the click, so the kinds look swapped here compared with
  // the builders.
  if (GuiWidgets && ownIndex >= 0 && ownIndex < GuiState.widgetCount)
    GuiWidgets[ownIndex].kind = automatic ? KindToggleOff : KindToggleOn;
}

void AddAutoRotationToggle() {
  const Block* selection = Selection();
  const bool automatic = !selection || BlockFacingOf(selection->flags) == 0;
  // The count is read before the widget is added, so it equals the index that the new toggle will
  // get.
  AddWidget(&GuiState, automatic ? KindToggleOn : KindToggleOff, 61, nullptr, 600, -380, ToggleAutoRotation,
            GuiState.widgetCount);
}

// On any other screen nothing happens.
void ScrollSelectorList(int up) {
  if (GuiState.screen == ScreenMaterialSelector) ScrollMaterialList(up);
  if (GuiState.screen == ScreenComponentSelector) ScrollComponentList(up);
}

void OpenLastSelector() {
  // Any value other than 1 or 2 opens no selector.
  if (Options.LastSelectorTab == 2) BuildMaterialSelector();
  if (Options.LastSelectorTab == 1) BuildComponentSelector();
}

// Moves a list offset for index 0, 1 or 5, then for every index makes the selected material fit
// the selected component. It does not rebuild a screen, so the new offset shows at the next build.
void ApplyDualSelectorRule(int index) {
  int16_t& offset = GuiState.materialListOffset;
  // Goes back five lines but not below 1: 12 becomes 7, and 4 becomes 1.
  if (index == 0 && offset >= 2) offset = static_cast<int16_t>(offset - 5 < 1 ? 1 : offset - 5);
  if (index == 1) {
    // With a MaterialCount of 100, offset 75 moves to 80 and offset 78 also ends at 80, which is
    // MaterialCount - 20. From 80 on nothing moves.
    if (offset + 25 <= MaterialCount) {
      offset = static_cast<int16_t>(offset + 5);
    } else if (offset + 20 < MaterialCount) {
      offset = static_cast<int16_t>(MaterialCount - 20);
    }
  }
  if (index == 5 && GuiState.componentListOffset >= 2) {
    GuiState.componentListOffset =
        static_cast<int16_t>(GuiState.componentListOffset - 5 < 1 ? 1 : GuiState.componentListOffset - 5);
  }
  const Block* selection = Selection();
  if (!selection || !Components || !Materials || selection->component > ComponentCount) return;
  Block changed = *selection;
  const Component& component = Components[changed.component];
  // The selection stores a catalogue index, not an id, so the id has to be looked up. -1 means not
  // found, and the material is then left as it is.
  auto firstWithId = [](int id) {
    for (int i = 0; i < MaterialCount; ++i)
      if (Materials[i].id == id) return i;
    return -1;
  };
  // These kinds, and type 360, take the material with id 270; carapace takes 260. Any other
  // component may not keep either of the two and falls back to index 1.
  if (strcmp(component.kind, "flesh") == 0 || strcmp(component.kind, "organ") == 0 ||
      strcmp(component.kind, "artery") == 0 || component.typeId == 360) {
    const int found = firstWithId(270);
    if (found >= 0) changed.material = static_cast<uint16_t>(found);
  } else if (strcmp(component.kind, "carapace") == 0) {
    const int found = firstWithId(260);
    if (found >= 0) changed.material = static_cast<uint16_t>(found);
  } else if (changed.material <= MaterialCount &&
             (Materials[changed.material].id == 260 || Materials[changed.material].id == 270)) {
    changed.material = 1;
  }
  // Stores only a real change, so a selection that already fits does not go through
  // SetPlayerSelection.
  if (changed.material != selection->material) StoreSelection(changed);
}

void BuildTitleScreen(int32_t) {
  BeginScreen(ScreenTitle);
  AddWidget(&GuiState, KindTitleLogo, 0, nullptr, 0, 400, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 87, nullptr, 0, -100, ToggleUIModeButton, ParamOwnIndex);
  // Has no callback; the button is told apart by its parameter, ParamQuit.
  AddWidget(&GuiState, KindButton, 15, nullptr, 0, -300, nullptr, ParamQuit);
  AddWidget(&GuiState, KindListRow, 49, nullptr, -800, -480, BuildLanguageList, ParamOwnIndex);
}

void ToggleUIModeButton(int32_t) {
  if (GuiPlayer) ToggleUIMode(&UiMode, &GuiPlayer->target);
}

void BuildLanguageList(int32_t) {
  BeginScreen(ScreenLanguageList);
  AddWidget(&GuiState, KindLabel, 49, nullptr, 0, 450, nullptr, ParamOwnIndex);
  DIR* folder = opendir("config/language");
  // Without the folder the screen keeps just its heading.
  if (!folder) return;
  int row = 1;
  while (struct dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    // Skips the entries for the folder itself and its parent, along with hidden files.
    if (name[0] == '.') continue;
    // The options file keeps the language as one word, and the file is opened by name: a
    // name that cannot make that trip is not offered.
    if (!IsSafeFileName(name, OptionWordMax) || !IsValidOptionWord(name)) continue;
    // Checked after the name tests, so refused names do not use up rows. The 22nd row lies at 440
    // - 42 * 22 = -484. Rows follow the order of readdir and are not sorted.
    if (row > LanguageListMaxRows) break;
    const bool current = Options.Language && strcmp(name, Options.Language) == 0;
    AddWidget(&GuiState, current ? KindListRowSelected : KindListRow, 0, name, 0, static_cast<int16_t>(440 - 42 * row),
              nullptr, ParamOwnIndex);
    ++row;
  }
  closedir(folder);
}

void ChooseLanguage(const char* name) {
  // Applies the same tests as the list, so a name from another caller is held to the same rule.
  if (!name || !IsSafeFileName(name, OptionWordMax) || !IsValidOptionWord(name)) return;
  char* copy = CopyString(name);  // the label goes away with the screen
  // The option must be set before LoadLanguageFile, which picks the file by it, and the title
  // screen is built last so that its labels come from the new texts.
  SetOptionString(&Options.Language, copy);
  free(copy);
  LoadLanguageFile();
  SaveOptionsFile();
  BuildTitleScreen();
}

void BuildInfoScreen() {
  BeginScreen(ScreenInfo);
  AddWidget(&GuiState, KindButton, 37, nullptr, 0, -400, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 0, nullptr, 0, 450, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindWhiteLabel, 1, nullptr, 0, 350, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 2, nullptr, 0, 250, nullptr, ParamOwnIndex);
  for (int line = 3; line <= 8; ++line)
    AddWidget(&GuiState, KindWhiteLabel, line, nullptr, 0, static_cast<int16_t>(150 - 50 * (line - 3)), nullptr,
              ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 9, nullptr, 0, -200, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 10, nullptr, 0, -250, nullptr, ParamOwnIndex);
}

void BuildNoticeScreenAlt() {
  BeginScreen(ScreenNoticeAlt);
  AddWidget(&GuiState, KindLabel, 38, nullptr, 0, 100, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 9, nullptr, 0, 0, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 10, nullptr, 0, -100, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 39, nullptr, 0, -400, nullptr, ParamOwnIndex);
}

void ClearToBlankScreen() { BeginScreen(ScreenBlank); }

void BuildEmptyTabFrame() {
  BeginScreen(ScreenTabFrame);
  // These five panels have the same kinds and positions as those in AddSelectorFrame; a change to
  // one set needs the same change in the other to keep the frames alike.
  AddWidget(&GuiState, KindPanelLarge, 0, nullptr, 0, -50, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindPanelSide, 0, nullptr, 560, -50, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindPanelSmall, 0, nullptr, 200, -220, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindTabDivider, 0, nullptr, 200, -50, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindTabBackground, 0, nullptr, 0, -55, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindTab, 64, nullptr, -80, 455, nullptr, ParamOwnIndex);
}

void BuildFontTestScreen() {
  BeginScreen(ScreenFontTest);
  AddWidget(&GuiState, KindCrtPicture, 0, nullptr, 0, 0, nullptr, ParamOwnIndex);
  const char* lines[5] = {"The quick brown fox jumps over a lazy dog.", "Sphinx of black quartz, judge my vow.",
                          "Pack my box with five dozen liquor jugs.", "Amazingly few discotheques provide jukeboxes. ",
                          "Grumpy wizards make toxic brew for the evil Queen and Jack."};
  // The sample sentences lie at -80, -40, 0, 40 and 80, just below the row of W at 120.
  for (int i = 0; i < 5; ++i)
    AddWidget(&GuiState, KindTerminalText, 0, lines[i], 0, static_cast<int16_t>(-80 + 40 * i), nullptr, ParamOwnIndex);
  // A row of wide letters and a row of narrow ones show how the line width depends on the glyphs.
  const std::string ws(88, 'W'), ls(80, 'l');
  AddWidget(&GuiState, KindTerminalText, 0, ws.c_str(), 0, 120, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindTerminalText, 0, ls.c_str(), 0, 480, nullptr, ParamOwnIndex);
}
