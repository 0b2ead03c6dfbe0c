// The shipped catalogues, pictures and language file: they load with the game's own readers,
// and every lookup and family of the game finds what it expects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/options.h"
#include "gui/language.h"
#include "ship/component_families.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "support/test_support.h"

namespace {

// Loads the shipped tree once for all cases. The pictures come from the build's assets step,
// which the data tests depend on.
class ShippedCatalogues : public ::testing::Test {
 protected:
  // Runs once before the first case and only records how loading went. SetUp asserts the two flags
  // before each case, so a failed load is reported there together with the error log.
  static void SetUpTestSuite() {
    directory_ = new FreshDirectory();
    directory_->CopyFromSource("config/text/materials");
    directory_->CopyFromSource("config/text/components");
    directory_->CopyFromSource("config/language");
    // Looked up in the source tree first, so that pictures not yet built get their own message
    // from SetUp instead of showing up as a failed load.
    picturesPresent_ = FileExists(SourceDir() + "/config/graphics/components");
    if (picturesPresent_) directory_->CopyFromSource("config/graphics/components");
    SetOptionString(&Options.Language, "english");
    // The chain stops at the first loader that fails, so each one runs only after those before it
    // succeeded. The categories are built only from a complete load.
    loaded_ = InitMaterials() && AllocateComponents() && InitComponents() && LoadLanguageFile();
    if (loaded_) {
      BuildComponentCategories();
      BuildMaterialCategories();
    }
  }
  static void TearDownTestSuite() {
    FreeComponents();
    FreeMaterials();
    delete directory_;
  }
  void SetUp() override {
    ASSERT_TRUE(picturesPresent_) << "config/graphics/components is missing: build the assets target";
    ASSERT_TRUE(loaded_) << ReadFile(directory_->path() + "/errors.txt");
  }
  // Returns the first record with this type. The search starts at 1, which leaves 0 free to mean
  // not found; callers must compare with 0 before they trust the index.
  static int IndexOfType(uint16_t typeId) {
    for (int i = 1; i < ComponentCount; ++i)
      if (Components[i].typeId == typeId) return i;
    return 0;
  }
  // Same convention as IndexOfType: 0 means that no material has this id.
  static int IndexOfMaterial(int id) {
    for (int i = 1; i < MaterialCount; ++i)
      if (Materials[i].id == id) return i;
    return 0;
  }

  // Static because the suite's set-up and tear-down run without a fixture object, and every case
  // shares the one loaded tree.
  static FreshDirectory* directory_;
  static bool picturesPresent_;
  static bool loaded_;
};
FreshDirectory* ShippedCatalogues::directory_ = nullptr;
bool ShippedCatalogues::picturesPresent_ = false;
bool ShippedCatalogues::loaded_ = false;

TEST_F(ShippedCatalogues, EveryRecordIsLoadedWithItsPictureAndNoWarnings) {
  EXPECT_GT(MaterialCount, 20);
  EXPECT_GT(ComponentCount, 150);
  for (int i = 1; i < ComponentCount; ++i) {
    SCOPED_TRACE(Components[i].typeId);
    ASSERT_NE(Components[i].graphic, nullptr);
    EXPECT_GT(Components[i].opaque + Components[i].translucent, 0) << "an empty picture";
  }
  // A load that returned success is not enough: the log must also hold none of these four marks.
  std::string log = ReadFile(directory_->path() + "/errors.txt");
  EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
  EXPECT_EQ(log.find("*ERR"), std::string::npos) << log;
  EXPECT_EQ(log.find("Excess UID"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error in language file"), std::string::npos) << log;
}

TEST_F(ShippedCatalogues, TypeIdsAndMaterialIdsAreUniqueAndNamed) {
  std::set<int> types, ids;
  for (int i = 1; i < ComponentCount; ++i) {
    // insert reports false in second when the value is already in the set, so a repeated id fails
    // at its second record and the message names it.
    EXPECT_TRUE(types.insert(Components[i].typeId).second) << "type " << Components[i].typeId;
    ASSERT_NE(Components[i].displayName, nullptr);
    // A record whose name is the text "Unknown" counts as unnamed, although its pointer is not
    // null.
    EXPECT_STRNE(Components[i].displayName, "Unknown") << "type " << Components[i].typeId;
  }
  for (int i = 1; i < MaterialCount; ++i) {
    EXPECT_TRUE(ids.insert(Materials[i].id).second) << "material " << Materials[i].id;
    ASSERT_NE(Materials[i].displayName, nullptr);
    EXPECT_STRNE(Materials[i].displayName, "Unknown") << "material " << Materials[i].id;
  }
}

// These positions are part of the catalogue's contract: inserting or moving a record near the
// start of either file shifts the ones after it and fails here.
TEST_F(ShippedCatalogues, RecordPositionsTheGameReliesOn) {
  // The cursor looks and the default selection sit at fixed records.
  for (int i : {1, 3, 4}) EXPECT_STREQ(Components[i].kind, "debug") << i;
  EXPECT_NE(Components[1].opaque + Components[1].translucent, 0);
  EXPECT_EQ(Components[2].typeId, 2);
  EXPECT_EQ(Components[2].fillPercent, 100);
  EXPECT_STRNE(Components[2].category1, "debug");
  EXPECT_EQ(Materials[1].opacity, 255);
  EXPECT_STREQ(Materials[5].name, "stone");  // asteroids are made of material 5
  EXPECT_NE(IndexOfMaterial(260), 0);
  EXPECT_NE(IndexOfMaterial(270), 0);
}

TEST_F(ShippedCatalogues, LookedUpComponentsExist) {
  EXPECT_NE(IndexOfType(10), 0);  // asteroid core
  EXPECT_NE(RockComponentIndex, 0);
  EXPECT_EQ(Components[RockComponentIndex].typeId, 215);
  EXPECT_NE(AvatarComponentIndex, 0);
  EXPECT_EQ(Components[AvatarComponentIndex].typeId, 160);
  for (uint16_t phase : {800, 850, 900}) {
    int index = IndexOfType(phase);
    EXPECT_NE(index, 0) << phase;
    // Another record has to follow each of these forms, so finding the type is not enough.
    EXPECT_LT(index, ComponentCount - 1) << "phase-change form " << phase << " is the last record";
  }
  // Mounted fittings and the other placement classes have their components.
  for (uint16_t t : {70, 80, 83, 94, 240, 250, 270, 360, 362, 450, 550, 551, 600, 601, 330})
    EXPECT_NE(IndexOfType(t), 0) << t;
}

// A family has to be one unbroken run of records. With a first type of 100, three members and the
// head at index 50, records 50, 51 and 52 must hold types 100, 101 and 102, and their base links
// must be 0, -1 and -2.
TEST_F(ShippedCatalogues, FamiliesSitWhereThePlacementToolsExpectThem) {
  for (int f = 0; f < ComponentFamilyCount; ++f) {
    const ComponentFamily& family = ComponentFamilies[f];
    SCOPED_TRACE(family.firstType);
    int head = IndexOfType(family.firstType);
    ASSERT_NE(head, 0) << family.name;
    // Checks that the last member lies inside the catalogue before the loop below indexes up to
    // it.
    ASSERT_LE(head + family.members - 1, ComponentCount - 1);
    EXPECT_EQ(Components[head].baseLink, 0);
    for (int n = 0; n < family.members; ++n) {
      const Component& member = Components[head + n];
      EXPECT_EQ(member.typeId, family.firstType + n) << family.name << " member " << n;
      // Plating members are exempt from the link rule; the loop further down checks their order by
      // kind instead.
      if (strcmp(family.name, "plating") != 0 && n > 0) {
        EXPECT_EQ(member.baseLink, -n) << "variants point back to the head";
      }
    }
  }
  // Plating: the plate, the three-way piece right after it, then an edge piece.
  for (uint16_t t : {251, 261, 510, 520, 530, 560, 570, 580, 610, 620, 630}) {
    int head = IndexOfType(t);
    SCOPED_TRACE(t);
    EXPECT_STREQ(Components[head].kind, "plating");
    EXPECT_STREQ(Components[head + 1].kind, "platingcor");
    EXPECT_STREQ(Components[head + 2].kind, "platingedg");
  }
  // Only the first type is looked up; the rest are reached by position, so the five airlock
  // records and the seven door records must each stand together.
  for (int n = 0; n < 5; ++n) EXPECT_STREQ(Components[IndexOfType(20) + n].kind, "airlock");
  for (int n = 0; n < 7; ++n) EXPECT_STREQ(Components[IndexOfType(40) + n].kind, "door");
}

TEST_F(ShippedCatalogues, AnimationsFormClosedFrameChains) {
  int chains = 0;
  for (int i = 1; i < ComponentCount; ++i) {
    const Component& c = Components[i];
    // Picks the first frame of each chain: it has a link to a next frame and no base. Later frames
    // carry a base link and are visited through the chain.
    if (c.nextFrameLink == 0 || c.baseLink != 0) continue;
    ++chains;
    SCOPED_TRACE(c.typeId);
    int at = i, steps = 0;
    // Links are relative. Frames at 10, 11 and 12 with links 1, 1 and -2 go 10, 11, 12 and back to
    // 10. The step limit ends a walk that circles without meeting its start, such as 10, 11, 12,
    // 11, and the check after the loop then fails.
    do {
      ASSERT_NE(Components[at].nextFrameLink, 0);
      at += Components[at].nextFrameLink;
      // Both bounds are asserted before the next pass uses the position as an index.
      ASSERT_GE(at, 1);
      ASSERT_LT(at, ComponentCount);
    } while (at != i && ++steps < 64);
    EXPECT_EQ(at, i) << "the chain returns to its first frame";
    // The second frame must also be the very next record and point back to an earlier one.
    EXPECT_STREQ(Components[i + 1].kind, "animation");
    EXPECT_LT(Components[i + 1].baseLink, 0);
  }
  EXPECT_GE(chains, 2);
}

TEST_F(ShippedCatalogues, ThePaletteHasLightsGlassAndEverySoundClass) {
  int lights = 0;
  for (int i = 1; i < ComponentCount; ++i)
    if (Components[i].lightR || Components[i].lightG || Components[i].lightB) ++lights;
  EXPECT_GE(lights, 5);
  int seeThrough = 0, opaque = 0;
  std::set<std::string> classes;
  // Full opacity of 255 counts as opaque and every other value as see-through. Names go into a set
  // because several materials may share one sound class.
  for (int i = 1; i < MaterialCount; ++i) {
    (Materials[i].opacity == 255 ? opaque : seeThrough)++;
    classes.insert(Materials[i].name);
  }
  EXPECT_GE(seeThrough, 2);
  EXPECT_GE(opaque, 10);
  for (const char* word : {"soft", "organic", "medium", "plastic", "hard", "ceramic", "stone", "crystal",
                           "metal", "magnetic", "tech"})
    EXPECT_EQ(classes.count(word), 1u) << word;
  bool translucentPicture = false;
  for (int i = 1; i < ComponentCount; ++i) translucentPicture |= Components[i].translucent > 0;
  EXPECT_TRUE(translucentPicture);
}

TEST_F(ShippedCatalogues, CategoriesListEveryBaseComponentAndMaterial) {
  ASSERT_GE(ComponentCategoryCount, 5);
  EXPECT_STREQ(ComponentCategories[0].name, "debug");
  EXPECT_STREQ(ComponentCategories[1].name, "Common");
  EXPECT_GT(ComponentCategories[1].count, 3);
  for (int c = 0; c < ComponentCategoryCount; ++c) EXPECT_GT(ComponentCategories[c].count, 0) << ComponentCategories[c].name;
  // Starts at 1, unlike the component loop above, so material category 0 is allowed to be empty.
  for (int c = 1; c < MaterialCategoryCount; ++c) EXPECT_GT(MaterialCategories[c].count, 0) << MaterialCategories[c].name;
  EXPECT_GT(MaterialCategories[1].count, 3);
}

TEST_F(ShippedCatalogues, TheLanguageFileHasItsMarkersInOrder) {
  std::string text = ReadFile(SourceDir() + "/config/language/english");
  // The line feeds on both sides make each marker match only as a whole line, not as part of a
  // longer one.
  size_t mat = text.find("\n0 #MatStart\n"), com = text.find("\n0 #ComStart\n"),
         cat = text.find("\n0 #CatStart\n"), demo = text.find("\n0 #DemoTutorialStart\n");
  ASSERT_NE(mat, std::string::npos);
  ASSERT_NE(com, std::string::npos);
  ASSERT_NE(cat, std::string::npos);
  ASSERT_NE(demo, std::string::npos);
  EXPECT_LT(mat, com);
  EXPECT_LT(com, cat);
  EXPECT_LT(cat, demo);
  // The GUI reads lines up to 89 by number, all before the material names.
  int marker = 0;
  // Asks the loaded table rather than the file, so this also checks the numbering the game sees.
  // If no line matches, marker stays 0 and the check below fails.
  for (int n = 1; n < LanguageLineCount; ++n)
    if (strcmp(LanguageLine(n), "0 #MatStart") == 0) marker = n;
  EXPECT_GT(marker, 89);
}

}  // namespace
