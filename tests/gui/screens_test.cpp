// The screens' builders and callbacks without a display: the option tabs and their clamps,
// the legacy ladders, the block selectors' lists and scrolling, the ship browsers and the
// language list over temporary folders.
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "control/player.h"
#include "core/helpers.h"
#include "core/threads.h"
#include "gui/language.h"
#include "gui/option_screens.h"
#include "gui/selectors.h"
#include "gui_fixture.h"
#include "render/texture_buffers.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "support/catalogue_fixture.h"

namespace {

using OptionTabs = HeadlessGui;

// Widgets 0 to 4 are the tabs, with the sound tab at index 3, and widget 5 is a button. The sound
// and advanced tabs' own controls therefore start at 6, the index later tests pass to the
// callbacks.
TEST_F(OptionTabs, TheTabBarMarksItsTabAndLocksTheMenu) {
  BuildSoundOptionsTab();
  EXPECT_EQ(GuiState.screen, ScreenSoundTab);
  EXPECT_FALSE(GuiState.flags & GuiMenuClosable);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(KindOf(i), i == 3 ? KindListRowSelected : KindListRow) << i;
  EXPECT_EQ(KindOf(5), KindButton);
  EXPECT_STREQ(LabelOf(5), LanguageLine(78));
}

TEST_F(OptionTabs, AntiAliasingLadderAndItsSuffix) {
  Options.AntiAliasing = 4;
  BuildGraphicsOptionsTab();  // 10 left, 11 bar, 12 knob, 13 right
  EXPECT_STREQ(LabelOf(13), "4");
  // A refused raise still changes the label: the value stays 4 while text 72 is added behind it.
  IncreaseAntiAliasing(13);
  EXPECT_EQ(Options.AntiAliasing, 4) << "4 cannot be raised";
  EXPECT_EQ(std::string(LabelOf(13)), std::string("4 - ") + LanguageLine(72));
  Options.AntiAliasing = 16;
  // Each step halves the value, 16 to 8, 4 and 2, then goes to 0, where a further step changes
  // nothing.
  const int expected[] = {8, 4, 2, 0, 0};
  for (int value : expected) {
    DecreaseAntiAliasing(10);
    EXPECT_EQ(Options.AntiAliasing, value);
  }
  // 6 is not on the ladder, so neither direction moves it.
  Options.AntiAliasing = 6;
  IncreaseAntiAliasing(13);
  DecreaseAntiAliasing(10);
  EXPECT_EQ(Options.AntiAliasing, 6);
  Options.AntiAliasing = 16;
  BuildGraphicsOptionsTab();
  EXPECT_GT(GuiWidgets[12].x, GuiWidgets[11].x + 186) << "the knob for 16 stands past the bar's end";
}

TEST_F(OptionTabs, MaxVoxelsStaysWithinWhatTheTextureBuffersHold) {
  // The buffers' capacity is set by hand and put back to 0 at the end, since it is a global. At
  // 2062500 it lies above the ladder's end of 2000000, so the ladder is what stops the first
  // raises.
  VoxelBufferInstances = 2062500;
  Options.MaxVoxels = 1950000;
  BuildGraphicsOptionsTab();  // 14-17
  IncreaseMaxVoxels(17);
  EXPECT_EQ(Options.MaxVoxels, 2000000);
  IncreaseMaxVoxels(17);
  EXPECT_EQ(Options.MaxVoxels, 2000000);
  // The ladder's end is compared with the value before the step: 1999999 is still below 2000000,
  // so the full 50000 is added and the result passes the end.
  Options.MaxVoxels = 1999999;
  IncreaseMaxVoxels(17);
  EXPECT_EQ(Options.MaxVoxels, 2049999);
  // Buffers made smaller at start-up cap the option below the ladder's end.
  VoxelBufferInstances = 1200000;
  // 1180000 + 50000 would be 1230000, which is cut to the 1200000 the buffers hold.
  Options.MaxVoxels = 1180000;
  IncreaseMaxVoxels(17);
  EXPECT_EQ(Options.MaxVoxels, 1200000);
  IncreaseMaxVoxels(17);
  EXPECT_EQ(Options.MaxVoxels, 1200000);
  EXPECT_STREQ(LabelOf(17), "1200000");
  // One step gives 120000 - 50000 = 70000. A second would give 20000 and is not taken.
  Options.MaxVoxels = 120000;
  DecreaseMaxVoxels(14);
  EXPECT_EQ(Options.MaxVoxels, 70000);
  DecreaseMaxVoxels(14);
  EXPECT_EQ(Options.MaxVoxels, 70000);
  Options.MaxVoxels = 3000000;  // more than the buffers hold, from the file
  // Lowering applies the buffers' limit too: 2950000 after the step is still too much, so the
  // option drops straight to 1200000.
  DecreaseMaxVoxels(14);
  EXPECT_EQ(Options.MaxVoxels, 1200000);
  VoxelBufferInstances = 0;
}

TEST_F(OptionTabs, InertialDampeningStepsSkipTenPercentOnTheWayDown) {
  Options.InertialDampening = 1.0f;
  BuildGameplayOptionsTab();  // 8-11
  EXPECT_STREQ(LabelOf(11), "100%");
  // Going down, 20% is followed by 0%, though the way up below does stop at 10%.
  const char* down[] = {"90%", "80%", "70%", "60%", "50%", "40%", "30%", "20%", "0%"};
  for (const char* text : down) {
    DecreaseInertialDampening(8);
    EXPECT_STREQ(LabelOf(11), text);
  }
  EXPECT_EQ(Options.InertialDampening, 0.0f);
  for (int i = 1; i <= 10; ++i) {
    IncreaseInertialDampening(11);
    // Steps of a tenth have no exact float form, so the values on the way are compared with a
    // tolerance. Both ends must be exact.
    EXPECT_NEAR(Options.InertialDampening, i / 10.0f, 0.001f);
  }
  IncreaseInertialDampening(11);
  EXPECT_EQ(Options.InertialDampening, 1.0f);
}

TEST_F(OptionTabs, FieldOfViewRunsFromSixtyToNinety) {
  Options.FOV = 75;
  BuildGraphicsOptionsTab();
  // Ten calls are more than the range needs in either direction, so the surplus ones test that the
  // value holds at 90 and at 60.
  for (int i = 0; i < 10; ++i) IncreaseFov(25);
  EXPECT_EQ(Options.FOV, 90);
  for (int i = 0; i < 10; ++i) DecreaseFov(22);
  EXPECT_EQ(Options.FOV, 60);
  EXPECT_TRUE(GuiState.requests & GuiRequestProjection);
}

TEST_F(OptionTabs, LevelOfDetailTogglesDecideByTheirOwnFlag) {
  BuildGraphicsOptionsTab();
  // The three flags start out mixed, so the result shows which one decides. LevelOfDetail is 0, so
  // all three become 1, the already set QuadCache included.
  Options.LevelOfDetail = 0;
  Options.QuadCache = 1;
  Options.EightCache = 0;
  ToggleLevelOfDetail(9);
  EXPECT_EQ(Options.LevelOfDetail, 1);
  EXPECT_EQ(Options.QuadCache, 1);
  EXPECT_EQ(Options.EightCache, 1);
  EXPECT_EQ(KindOf(9), KindToggleOn);
  // Now QuadCache is 1 and LevelOfDetail 0. Its toggle turns everything off; had it gone by
  // LevelOfDetail, everything would have come on.
  Options.LevelOfDetail = 0;
  ToggleQuadCacheLevels(9);
  EXPECT_EQ(Options.LevelOfDetail, 0);
  EXPECT_EQ(Options.QuadCache, 0);
  EXPECT_EQ(Options.EightCache, 0);
}

TEST_F(OptionTabs, TheResetTouchesOnlyTheGraphicsOptions) {
  Options.FullScreen = 1;
  Options.FOV = 60;
  Options.AntiAliasing = 0;
  Options.CachePerFrame = 200;
  Options.Crosshair = 0;
  Options.MouseSensitivity = 0.3f;
  // Cleared first, so that finding the request set afterwards proves the reset raised it.
  GuiState.requests &= static_cast<uint8_t>(~GuiRequestProjection);
  ResetGraphicsOptions();
  EXPECT_EQ(Options.FOV, 75);
  EXPECT_EQ(Options.AntiAliasing, 2);
  EXPECT_EQ(Options.CachePerFrame, 75);
  EXPECT_EQ(Options.MaxVoxels, 1000000);
  EXPECT_EQ(Options.FullScreen, 1);
  EXPECT_EQ(Options.Crosshair, 0);
  EXPECT_FLOAT_EQ(Options.MouseSensitivity, 0.3f);
  EXPECT_TRUE(GuiState.requests & GuiRequestProjection);
  EXPECT_EQ(GuiState.screen, ScreenGraphicsTab);
}

TEST_F(OptionTabs, TogglesShowTheirStateAndSoundAndCollisionShowTheOpposite) {
  // The option says "disable", so the value 0 is shown as on. PlayerCollision is inverted in the
  // same way below: 1 is shown as off.
  Options.DisableSound = 0;
  BuildSoundOptionsTab();
  EXPECT_EQ(KindOf(6), KindToggleOn);
  ToggleDisableSound(6);
  EXPECT_EQ(Options.DisableSound, 1);
  EXPECT_EQ(KindOf(6), KindToggleOff);
  EXPECT_EQ(std::string(LabelOf(6)), std::string(LanguageLine(81)) + " - " + LanguageLine(72));
  Options.PlayerCollision = 1;
  BuildAdvancedOptionsTab();
  EXPECT_EQ(KindOf(6), KindToggleOff);
  TogglePlayerCollision(6);
  EXPECT_EQ(KindOf(6), KindToggleOn);
  // 0.995 and 0.005 lie less than one step from their ends, so the step must be clamped to land on
  // exactly 1 and 0.
  Options.SoundVolume = 0.995f;
  BuildSoundOptionsTab();
  IncreaseSoundVolume(10);
  EXPECT_EQ(Options.SoundVolume, 1.0f);
  Options.MusicVolume = 0.005f;
  DecreaseMusicVolume(11);
  EXPECT_EQ(Options.MusicVolume, 0.0f);
}

using LegacyScreen = HeadlessGui;

// The rule takes the index of the clicked widget: 8 lowers the speed and 9 raises it. The ladder
// is 0, 1000, 10000, 100000, 1000000, and its two ends are labelled with texts 30 and 53 instead
// of a number.
TEST_F(LegacyScreen, TopSpeedLadderStopsAtItsEndsAndSkipsValuesOffIt) {
  Options.MaxSpeed = 0;
  BuildLegacyOptionsScreen();
  EXPECT_STREQ(LabelOf(9), LanguageLine(30));
  ApplyLegacyOptionsRule(8);
  EXPECT_EQ(Options.MaxSpeed, 0);
  const int up[] = {1000, 10000, 100000, 1000000, 1000000};
  for (int value : up) {
    ApplyLegacyOptionsRule(9);
    EXPECT_EQ(Options.MaxSpeed, value);
  }
  EXPECT_STREQ(LabelOf(9), LanguageLine(53));
  EXPECT_EQ(GuiWidgets[11].x, GuiWidgets[10].x + 190);
  // 5000 lies between two rungs, so neither button moves it, and a rebuilt screen labels it
  // "ERROR".
  Options.MaxSpeed = 5000;
  ApplyLegacyOptionsRule(9);
  ApplyLegacyOptionsRule(8);
  EXPECT_EQ(Options.MaxSpeed, 5000);
  Options.MaxSpeed = 5000;
  BuildLegacyOptionsScreen();
  EXPECT_STREQ(LabelOf(9), "ERROR");
}

TEST_F(LegacyScreen, DistanceStepsSetTheDiameter) {
  Options.DistanceScale = 0;
  BuildLegacyOptionsScreen();
  // Scales 1 to 4 give 60, 120, 256 and 512. The fifth raise finds the scale at 4 already and
  // changes nothing.
  const uint16_t diameters[] = {60, 120, 256, 512, 512};
  for (uint16_t d : diameters) {
    ApplyLegacyOptionsRule(15);
    EXPECT_EQ(Options.HighResDiameter, d);
  }
  EXPECT_EQ(Options.DistanceScale, 4);
  EXPECT_STREQ(LabelOf(15), LanguageLine(45));
}

TEST_F(LegacyScreen, VolumesStepByFiveThenByOne) {
  // This close to the end a step is 0.01, so the first click gives 0.02 and not silence at once.
  Options.MusicVolume = 0.03f;
  BuildLegacyOptionsScreen();
  ApplyLegacyOptionsRule(18);
  EXPECT_NEAR(Options.MusicVolume, 0.02f, 1e-5);
  ApplyLegacyOptionsRule(18);
  EXPECT_EQ(Options.MusicVolume, 0.0f) << "below 0.02 becomes silence";
  Options.SoundVolume = 0.97f;
  ApplyLegacyOptionsRule(23);
  ApplyLegacyOptionsRule(23);
  ApplyLegacyOptionsRule(23);
  ApplyLegacyOptionsRule(23);
  EXPECT_EQ(Options.SoundVolume, 1.0f);
  EXPECT_STREQ(LabelOf(23), "100%");
}

// Fake catalogues: components and materials with names and a set of categories.
class Selectors : public HeadlessGui {
 protected:
  // The tables are filled after the base set-up. Entry 0 stays zeroed, and the names are heap
  // copies because TearDown frees each of them. Both list offsets start at 1, the topmost position
  // the scroll tests return to.
  void SetUp() override {
    HeadlessGui::SetUp();
    Components = static_cast<Component*>(calloc(16, sizeof(Component)));
    for (int i = 1; i < 12; ++i) {
      Components[i].typeId = static_cast<uint16_t>(100 + i);
      Components[i].displayName = CopyString(("Part" + std::to_string(i)).c_str());
    }
    ComponentCount = 12;
    Materials = static_cast<Material*>(calloc(8, sizeof(Material)));
    for (int i = 1; i < 6; ++i) {
      Materials[i].id = i * 10;
      Materials[i].displayName = CopyString(("Mat" + std::to_string(i)).c_str());
    }
    MaterialCount = 6;
    GuiState.componentListOffset = 1;
    GuiState.materialListOffset = 1;
  }
  void TearDown() override {
    HeadlessGui::TearDown();
    FreeCategories(&ComponentCategories, &ComponentCategoryCount);
    FreeCategories(&MaterialCategories, &MaterialCategoryCount);
    // Runs over all the allocated slots, not just the counted ones. Unfilled slots hold null from
    // calloc, which free accepts.
    for (int i = 0; i < 16; ++i) free(Components[i].displayName);
    for (int i = 0; i < 8; ++i) free(Materials[i].displayName);
    free(Components);
    free(Materials);
    Components = nullptr;
    Materials = nullptr;
  }
  // Fills a list with closed categories, the first named "debug" and the others "Cat" and their
  // index. Members follow from both indexes: category 1 with four members holds 1 + (1 + m) % 11,
  // so 2, 3, 4 and 5. They stay within 1 to 11, the component entries SetUp fills. The member
  // array has one zeroed element more than the count.
  static void MakeCategories(CatalogueCategory** list, uint16_t* count, int categories, int membersEach) {
    *list = static_cast<CatalogueCategory*>(calloc(categories, sizeof(CatalogueCategory)));
    *count = static_cast<uint16_t>(categories);
    for (int k = 0; k < categories; ++k) {
      (*list)[k].name = CopyString(k == 0 ? "debug" : ("Cat" + std::to_string(k)).c_str());
      (*list)[k].count = static_cast<uint16_t>(membersEach);
      (*list)[k].members = static_cast<uint16_t*>(calloc(membersEach + 1, sizeof(uint16_t)));
      for (int m = 0; m < membersEach; ++m) (*list)[k].members[m] = static_cast<uint16_t>(1 + (k + m) % 11);
    }
  }
  // Accepts a list that was never made, so TearDown can call it for both kinds whatever the test
  // built. Names and member arrays go before the list that points to them.
  static void FreeCategories(CatalogueCategory** list, uint16_t* count) {
    for (int k = 0; *list && k < *count; ++k) {
      free((*list)[k].name);
      free((*list)[k].members);
    }
    free(*list);
    *list = nullptr;
    *count = 0;
  }
  // The category rows shown, in order, by their names.
  std::string CategoryRows() const {
    std::string rows;
    for (int i = 0; i < GuiState.widgetCount; ++i) {
      const uint8_t kind = KindOf(i);
      // The space after each name also ends it, so that a search for "Cat1 " cannot match "Cat19
      // ".
      if (kind == KindCategoryOpen || kind == KindCategoryClosed) rows += std::string(LabelOf(i)) + " ";
    }
    return rows;
  }
  int KnobY() const {
    for (int i = GuiState.widgetCount - 1; i >= 0; --i)
      if (KindOf(i) == KindScrollKnob) return GuiWidgets[i].y;
    // No position the tests expect: without a knob both the equality with 220 and the check for
    // less than -200 fail.
    return 9999;
  }
};

TEST_F(Selectors, TwentyClosedCategoriesScrollOneStepAndStop) {
  // The window has 18 lines. From offset 1 it ends at category 18 and from offset 2 at 19, the
  // last one, so exactly one step is possible.
  MakeCategories(&ComponentCategories, &ComponentCategoryCount, 20, 2);
  EXPECT_EQ(BuildComponentSelector(), 0);
  EXPECT_EQ(CategoryRows().substr(0, 5), "Cat1 ") << "row 1, the debug category, is never shown";
  EXPECT_EQ(KnobY(), 220);
  ScrollComponentList(0);
  EXPECT_EQ(GuiState.componentListOffset, 2);
  EXPECT_NE(CategoryRows().find("Cat19 "), std::string::npos);
  ScrollComponentList(0);
  EXPECT_EQ(GuiState.componentListOffset, 2) << "a step that would show 17 lines is taken back";
  ScrollComponentList(1);
  ScrollComponentList(1);
  EXPECT_EQ(GuiState.componentListOffset, 1);
}

TEST_F(Selectors, ManyCategoriesScrollPastSixtyFourWithoutWrapping) {
  MakeCategories(&MaterialCategories, &MaterialCategoryCount, 100, 1);
  BuildMaterialSelector();
  // The way from offset 1 to 82 takes 81 steps, and the nine left over must change nothing. From
  // 82 the 18 lines show categories 82 to 99.
  for (int i = 0; i < 90; ++i) ScrollMaterialList(0);
  EXPECT_EQ(GuiState.materialListOffset, 100 - 18) << "the last row sits on the 18th line";
  EXPECT_NE(CategoryRows().find("Cat99 "), std::string::npos);
  EXPECT_LT(KnobY(), -200);
}

TEST_F(Selectors, ASelectionInAClosedCategoryIsMarkedOnceItOpens) {
  MakeCategories(&ComponentCategories, &ComponentCategoryCount, 3, 4);
  // The last of category 1's four members, which is component 5. While the category is closed it
  // has no row, so nothing may be marked.
  player_.selection.component = ComponentCategories[1].members[3];
  BuildComponentSelector();
  for (int i = 0; i < GuiState.widgetCount; ++i) EXPECT_NE(KindOf(i), KindListRowSelected);
  ToggleComponentCategory(1);
  int rows = 0, selected = 0;
  for (int i = 0; i < GuiState.widgetCount; ++i) {
    rows += KindOf(i) == KindListRow || KindOf(i) == KindListRowSelected;
    selected += KindOf(i) == KindListRowSelected;
  }
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(selected, 1);
  // Four members take two lines: three, then one.
  int lastRow = -1;
  for (int i = 0; i < GuiState.widgetCount; ++i)
    if (KindOf(i) == KindListRow || KindOf(i) == KindListRowSelected) lastRow = i;
  // The fourth member starts a new line, so it stands in the first column, on the second member
  // line at 284 - 84 = 200.
  EXPECT_EQ(GuiWidgets[lastRow].x, -570);
  EXPECT_EQ(GuiWidgets[lastRow].y, 284 - 42 * 2);
}

TEST_F(Selectors, PickingARowSetsTheSelectionAndTheTabRemembersTheSelector) {
  MakeCategories(&MaterialCategories, &MaterialCategoryCount, 3, 2);
  // Only this category is open, so every material row belongs to it, and the search below ends on
  // the last of them.
  MaterialCategories[2].open = 1;
  BuildMaterialSelector();
  EXPECT_EQ(Options.LastSelectorTab, 2);
  int row = -1;
  for (int i = 0; i < GuiState.widgetCount; ++i)
    if (KindOf(i) == KindListRow) row = i;
  ASSERT_GE(row, 0);
  // Read before the click, since the click can rebuild the widgets and the row's index may then
  // mean another one.
  const int32_t material = GuiWidgets[row].param;
  Hover(row);
  HandleGuiClick(1);
  EXPECT_EQ(player_.selection.material, material);
  EXPECT_EQ(GuiState.screen, ScreenMaterialSelector);
  // Changing tabs also stores the selector now shown, so the option goes from 2 to 1.
  Hover(0);  // the components tab
  HandleGuiClick(1);
  EXPECT_EQ(GuiState.screen, ScreenComponentSelector);
  EXPECT_EQ(Options.LastSelectorTab, 1);
}

TEST_F(Selectors, AutoRotationTogglesBetweenAutomaticAndFacingOne) {
  MakeCategories(&ComponentCategories, &ComponentCategoryCount, 2, 1);
  // The flags pack three fields: state 2 in the low two bits, facing 3 from bit 2 and spin 2 from
  // bit 5, so 2 + 12 + 64 = 78. All three start non-zero, to show which ones the toggle clears.
  player_.selection.flags = static_cast<uint8_t>(2 | (3 << 2) | (2 << 5));
  BuildComponentSelector();
  EXPECT_EQ(KindOf(7), KindToggleOff);
  ToggleAutoRotation(7);
  EXPECT_EQ(BlockFacingOf(player_.selection.flags), 0);
  EXPECT_EQ(player_.selection.flags & BlockSpinMask, 0);
  EXPECT_EQ(KindOf(7), KindToggleOn);
  // Facing 0 means automatic. Leaving it gives facing 1, not the earlier 3, which is not
  // remembered; the state bits survive both toggles.
  ToggleAutoRotation(7);
  EXPECT_EQ(BlockFacingOf(player_.selection.flags), 1);
  EXPECT_EQ(player_.selection.flags & BlockSpinMask, 0);
  EXPECT_EQ(player_.selection.flags & BlockStateMask, 2);
}

// The selectors change the selection on the main thread while other threads copy the player
// under the movement lock: a ThreadSanitizer build reports a change stored without that lock.
TEST_F(Selectors, ChangeTheSelectionWhileAnotherThreadCopiesThePlayer) {
  MakeCategories(&ComponentCategories, &ComponentCategoryCount, 2, 1);
  BuildComponentSelector();
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0};
  // The copier runs without pause until told to stop. It uses a field of each copy before counting
  // it, and the count is what the main thread waits on.
  std::thread copier([&] {
    while (!stop) {
      const Player copy = CopyPlayerUnderMovementLock(player_);
      if (copy.selection.component <= ComponentCount) copies.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // After each change the other thread copies the player at least once; the count is read
  // relaxed, so that waiting for it orders none of the copies after a change.
  auto copied = [&copies](int before) {
    while (copies.load(std::memory_order_relaxed) < before + 2) std::this_thread::yield();
  };
  for (int i = 0; i < 100; ++i) {
    // The count is taken before the change and then has to grow by two, because the first copy
    // counted may have begun before the change was made.
    int before = copies.load(std::memory_order_relaxed);
    ToggleAutoRotation(7);
    copied(before);
    before = copies.load(std::memory_order_relaxed);
    // The argument alternates between 0 and 1, so each call asks for another value than the one
    // before it.
    SelectMaterial(i % 2);
    copied(before);
    before = copies.load(std::memory_order_relaxed);
    SelectComponent(i % 2);
    copied(before);
  }
  // The flag must be set before the join, or the copier never ends. A test that returned before
  // this point, as a failed ASSERT does, would destroy a joinable thread and terminate the
  // program.
  stop = true;
  copier.join();
  EXPECT_GT(copies, 0);
}

TEST_F(Selectors, TheDualSelectorPairsBodyPartsWithFlesh) {
  // The rule looks for a material by its id but selects it by its index: 270 is put in entry 5,
  // and 5 is what the selection holds. A component of kind "cube" gets material 1 instead.
  Materials[5].id = 270;
  strcpy(Components[3].kind, "organ");
  player_.selection.component = 3;
  ApplyDualSelectorRule(7);
  EXPECT_EQ(player_.selection.material, 5);
  strcpy(Components[4].kind, "cube");
  player_.selection.component = 4;
  ApplyDualSelectorRule(7);
  EXPECT_EQ(player_.selection.material, 1);
}

class Browsers : public HeadlessGui {
 protected:
  // The files cover each way into or out of a listing: two ship files, one backup, a name with a
  // space, a hidden name and a foreign extension. One byte is enough because the listings go by
  // name, and it also makes every load fail. A selectedSave of -1 means no entry is chosen.
  void SetUp() override {
    HeadlessGui::SetUp();
    mkdir("saves", 0775);
    for (const char* name : {"alpha.hvb", "beta.hvt", "gamma.bak", "bad name.hvb", ".hidden.hvb", "notes.txt"})
      WriteFile(std::string("saves/") + name, "x");
    GuiState.saveFirstRow = 0;
    GuiState.selectedSave = -1;
  }
  void TearDown() override {
    // Only some tests create a ship list. The ships are destroyed before the array that holds
    // them, and the record is emptied so that the next test does not find freed pointers.
    if (ShipList.ships) {
      for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
      free(ShipList.ships);
      FreeShipListAux(ShipList);
      ShipList = ShipListRecord{};
    }
    HeadlessGui::TearDown();
  }
  std::string Rows() const {
    std::string rows;
    for (int i = 0; i < GuiState.widgetCount; ++i)
      if (KindOf(i) == KindListRow || KindOf(i) == KindListRowSelected) rows += std::string(LabelOf(i)) + " ";
    return rows;
  }
};

TEST_F(Browsers, TheSaveBrowserListsShipFilesItCanLoad) {
  BuildSaveBrowser();
  const std::string rows = Rows();
  EXPECT_NE(rows.find("alpha.hvb"), std::string::npos);
  EXPECT_NE(rows.find("beta.hvt"), std::string::npos);
  EXPECT_EQ(rows.find("gamma"), std::string::npos);
  EXPECT_EQ(rows.find("bad name"), std::string::npos) << "a name the loaders refuse is not offered";
  EXPECT_EQ(rows.find("hidden"), std::string::npos);
  // The "EOF" entry that closes the listing is not counted: two files fill slots 0 and 1, and the
  // marker is in slot 2.
  EXPECT_EQ(SaveListCount(), 2);
  EXPECT_STREQ(GuiState.saveNames[2], "EOF");
  EXPECT_EQ(GuiState.saveVisibleRows, 16);
  // A shorter listing over a longer one: one backup and its marker fill slots 0 and 1, so slot 2,
  // which held the old marker, has to be cleared.
  BuildBackupBrowser();
  EXPECT_EQ(Rows(), "gamma.bak ");
  EXPECT_EQ(GuiState.saveNames[1], std::string("EOF"));
  EXPECT_EQ(GuiState.saveNames[2], nullptr) << "the earlier, longer listing is gone";
}

TEST_F(Browsers, SelectingARowRebuildsTheListWithItMarked) {
  BuildSaveBrowser();
  int row = -1;
  for (int i = 0; i < GuiState.widgetCount; ++i)
    if (KindOf(i) == KindListRow) row = i;
  ASSERT_GE(row, 0);
  // The row's parameter is its place in the listing, which is not its widget index, and the
  // selection stores the former.
  const int32_t entry = GuiWidgets[row].param;
  Hover(row);
  HandleGuiClick(1);
  EXPECT_EQ(GuiState.selectedSave, entry);
  int marked = 0;
  for (int i = 0; i < GuiState.widgetCount; ++i) marked += KindOf(i) == KindListRowSelected;
  EXPECT_EQ(marked, 1);
  // Every row has the browser's own callback, none a stale one.
  for (int i = 0; i < GuiState.widgetCount; ++i) {
    if (KindOf(i) == KindListRow || KindOf(i) == KindListRowSelected) {
      EXPECT_EQ(GuiWidgets[i].callback, SelectSaveEntry);
    }
  }
}

TEST_F(Browsers, ScrollingStopsAtTheEndAndAtTheTop) {
  // With the fixture's alpha and beta these make 32 entries. Forty steps each way are more than
  // the 16 possible, so the surplus ones must be ignored.
  for (int i = 0; i < 30; ++i) WriteFile("saves/ship" + std::to_string(i) + ".hvb", "x");
  BuildSaveBrowser();
  EXPECT_EQ(SaveListCount(), 32);
  for (int i = 0; i < 40; ++i) ScrollSaveList(0);
  EXPECT_EQ(GuiState.saveFirstRow, 32 - 16) << "the end marker is the last entry the window shows";
  for (int i = 0; i < 40; ++i) ScrollSaveList(1);
  EXPECT_EQ(GuiState.saveFirstRow, 0);
}

TEST_F(Browsers, LoadingAFailedFileTakesTheLockOnceAndAddsNoShip) {
  ASSERT_EQ(CreateDefaultShipList(), 1);
  InitMutex(&WorldMutex, 4);
  const uint16_t before = ShipList.count;
  // Starts in the menu so that the change to play is visible. Even a failed load leaves the menu
  // and clears the selection.
  UiMode = UiMenu;
  BuildSaveBrowser();
  GuiState.selectedSave = 0;  // a file of one byte: it does not load
  LoadSelectedSave();
  EXPECT_EQ(ShipList.count, before);
  EXPECT_EQ(GuiState.selectedSave, -1);
  EXPECT_EQ(UiMode, UiPlay);
  // The try takes the lock itself when it succeeds, so it has to be given back before the next
  // load.
  EXPECT_EQ(TryLockMutex(&WorldMutex), ThreadSuccess) << "the lock was released";
  UnlockMutex(&WorldMutex);
  // The listing has only two entries, so 40 passes the check for "nothing selected" but is still
  // out of range.
  GuiState.selectedSave = 40;  // past the listing: nothing
  LoadSelectedSave();
  EXPECT_EQ(ShipList.count, before);
}

TEST_F(Browsers, ATypedShipNameBecomesAFileNameOnlyWhenTheShipFilesAcceptIt) {
  ASSERT_EQ(CreateDefaultShipList(), 1);
  player_.body.shipIndex = 0;
  UiMode = UiMenu;
  BuildShipNameScreen();
  // The builder makes widgets 0 and 1, so this row becomes number 2 and stands for the name field.
  // Rule 2 starts typing in it and rule 1 confirms the name.
  AddWidget(&GuiState, KindListRow, 0, "my ship", 0, 0, nullptr, ParamOwnIndex);  // widget 2
  ApplyShipNameRule(2);
  EXPECT_STREQ(LabelOf(2), "my ship|");
  EXPECT_TRUE(GuiState.flags & GuiTextEntry);
  // The space makes the name unfit for a file. The ship keeps its old name, the refusal is logged
  // and text entry ends all the same.
  ApplyShipNameRule(1);
  EXPECT_STREQ(ShipList.ships[0].fileName, "Default");
  EXPECT_NE(Log().find("Ship name refused"), std::string::npos);
  EXPECT_FALSE(GuiState.flags & GuiTextEntry);
  BuildShipNameScreen();
  AddWidget(&GuiState, KindListRow, 0, "Kestrel", 0, 0, nullptr, ParamOwnIndex);
  UiMode = UiMenu;
  ApplyShipNameRule(2);
  ApplyShipNameRule(1);
  // Typing had put a "|" behind the label, as the first attempt shows. It must be taken off before
  // the text becomes the ship's name and file name.
  EXPECT_STREQ(ShipList.ships[0].fileName, "Kestrel");
  EXPECT_STREQ(ShipList.ships[0].name, "Kestrel");
  EXPECT_EQ(UiMode, UiPlay);
}

using LanguageList = HeadlessGui;

TEST_F(LanguageList, ListsTheLanguagesItCanKeepAndChoosingOneReloads) {
  // The first two names must not be listed, one for its leading dot and one for its space. The
  // third is a copy of a real language file, so choosing it can load.
  WriteFile("config/language/.backup", "x");
  WriteFile("config/language/two words", "x");
  WriteFile("config/language/pirate", ReadFile("config/language/english"));
  BuildLanguageList();
  std::string rows;
  int selected = -1;
  for (int i = 1; i < GuiState.widgetCount; ++i) {
    rows += std::string(LabelOf(i)) + " ";
    if (KindOf(i) == KindListRowSelected) selected = i;
  }
  // Widget 0 is not a language, so three widgets mean two languages.
  EXPECT_EQ(GuiState.widgetCount, 3) << rows;
  ASSERT_GE(selected, 1);
  EXPECT_STREQ(LabelOf(selected), "english");
  // Choosing a language saves the options, so the path is pointed at a file in the temporary
  // folder first. Path and language are globals and are put back at the end.
  OptionsFilePath = "options";
  // The order of files in a folder is not fixed, so "english" may be row 1 or row 2, and the other
  // row is the one to click.
  const int other = selected == 1 ? 2 : 1;
  Hover(other);
  HandleGuiClick(1);
  EXPECT_STREQ(Options.Language, "pirate");
  EXPECT_NE(ReadFile("options").find("pirate"), std::string::npos);
  EXPECT_EQ(GuiState.screen, ScreenTitle);
  OptionsFilePath = "config/text/options";
  SetOptionString(&Options.Language, "english");
}

}  // namespace
