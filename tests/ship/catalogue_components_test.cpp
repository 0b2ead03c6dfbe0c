// The components catalogue reader, its family check and its block-selector categories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/helpers.h"
#include "ship/components.h"
#include "support/test_support.h"

namespace {

// Builds a whole .3mp file in memory: 3 + 7 x 4 + 1 = 32 header bytes, then 4,096 voxels of 4
// bytes, 16,416 bytes in all. The first `filled` voxels get kind 254, which counts as opaque, and
// the rest get kind 0, which is empty.
std::string Picture(int filled) {
  std::string bytes = "3MP";
  // The header numbers are written low byte first, whatever the byte order of the machine running
  // the test.
  for (uint32_t v : {2u, 16u, 16u, 16u, 0u, 0u, 0u})
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
  bytes.push_back(0);
  for (int i = 0; i < 4096; ++i) {
    // Empty voxels get the same colour as filled ones, so only the kind byte tells them apart.
    bytes += std::string(3, '\x40');
    bytes.push_back(i < filled ? static_cast<char>(254) : 0);
  }
  return bytes;
}

// The values of one catalogue record that the tests vary. Members are set by position in braces,
// so changing their order changes the meaning of calls such as Text({6, "block", 0, "A", 0,
// "absent"}).
struct Line {
  int typeId;
  std::string kind = "block";
  int baseLink = 0;
  std::string categories = "Common";
  int nextFrame = 0;
  std::string graphic = "cube";
  int light = 0;
};

// Writes the 13 fields in file order, which is not the member order of Line. Text({5}) gives "5 5
// 6 7 0 0 0 cube block 0 note 0 Common".
std::string Text(const Line& l) {
  return std::to_string(l.typeId) + " 5 6 7 " + std::to_string(l.light) + " 0 0 " + l.graphic + " " +
         l.kind + " " + std::to_string(l.baseLink) + " note " + std::to_string(l.nextFrame) + " " +
         l.categories + "\n";
}

// Each test works on the global component table, which is allocated in SetUp and released in
// TearDown. Because the table is shared state, a test that loads twice must deal with what the
// first load left there.
class ComponentsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AllocateComponents(), 1);
    // The loader reads the pictures named by the records, so they must exist before a load. The
    // full one gives a fill of 100 percent and the half one 50.
    WriteFile("config/graphics/components/cube.3mp", Picture(4096));
    WriteFile("config/graphics/components/half.3mp", Picture(2048));
  }
  // Frees whatever a load left in the table, so the next load starts clean.
  void ClearTable() {
    for (int i = 0; i < ComponentTableSize; ++i) {
      free(Components[i].displayName);
      free(Components[i].graphic);
      free(Components[i].visibleVoxels);
      // Resetting the entry also clears its pointers, so calling this again, as TearDown does,
      // frees nothing twice.
      Components[i] = Component{};
    }
  }
  void TearDown() override {
    ComponentCount = 0;
    // The entries must be cleared while the table still exists, since their strings and pictures
    // are reached only through it.
    ClearTable();
    FreeComponentCategories();
    free(Components);
    Components = nullptr;
  }
  // Returns 0 on failure, otherwise the number of records plus one, because entry 0 is not used
  // for a record.
  uint16_t Load(const std::string& text) {
    WriteFile("config/text/components", text);
    return LoadComponentsFile();
  }
  std::string Log() const { return ReadFile("errors.txt"); }
  // ClearTable later releases the copy with free, so a string literal must not be stored here
  // directly.
  void Name(int index, const char* name) { Components[index].displayName = CopyString(name); }

  FreshDirectory directory_;
};

TEST_F(ComponentsFile, MissingFileFails) {
  EXPECT_EQ(LoadComponentsFile(), 0);
  EXPECT_NE(Log().find("*ERR: Unable to open Components file"), std::string::npos);
}

TEST_F(ComponentsFile, FieldsPicturesAndFramesAreStored) {
  std::string text = "# a comment\n\n" + Text({5}) +
                     std::string("70002 -3 65537 4 300 2 1 half animation -1 long_note 1 Lights|Machines|Extra\n") +
                     Text({6});
  ASSERT_EQ(Load(text), 4);
  const Component& c = Components[2];
  EXPECT_EQ(c.typeId, 4466);  // 70002 cut to 16 bits
  EXPECT_EQ(c.column2, -3);
  EXPECT_EQ(c.column3, 1);
  EXPECT_EQ(c.column4, 4);
  EXPECT_EQ(c.lightR, 44);
  EXPECT_EQ(c.lightG, 2);
  EXPECT_EQ(c.lightB, 1);
  EXPECT_STREQ(c.kind, "animation");
  EXPECT_EQ(c.baseLink, -1);
  EXPECT_STREQ(c.column11, "long_note");
  EXPECT_EQ(c.nextFrameLink, 1);
  EXPECT_EQ(c.frameDuration, 17);
  EXPECT_STREQ(c.category1, "Lights");
  EXPECT_STREQ(c.category2, "Machines");
  // 2,048 of 4,096 voxels are filled.
  EXPECT_EQ(c.fillPercent, 50);
  EXPECT_EQ(c.opaque, 2048);
  EXPECT_EQ(c.translucent, 0);
  ASSERT_NE(c.graphic, nullptr);
  ASSERT_NE(c.visibleVoxels, nullptr);
  EXPECT_EQ(c.visibleTranslucent, 0);
  EXPECT_GT(c.visibleOpaque, 0);
  // The plain block gets a duration of 255, while the animation with a frame link above gets 17.
  EXPECT_EQ(Components[3].frameDuration, 255);
  EXPECT_EQ(Components[3].fillPercent, 100);
  // A full cube shows only its surface: 16 cubed less the hidden 14 cubed is 4,096 - 2,744 =
  // 1,352.
  EXPECT_EQ(Components[3].visibleOpaque, 1352);
  // The entry after the last record keeps type id 0, which marks the end of the table.
  EXPECT_EQ(Components[4].typeId, 0);
  EXPECT_NE(Log().find("Only two categories are kept for the component on line 4"), std::string::npos);
}

TEST_F(ComponentsFile, BrokenRecordsFailWithTheirLineNumbers) {
  const std::string good = Text({5});
  struct Case {
    const char* label;
    std::string text;
    const char* message;
  } cases[] = {
      {"too few fields", "#\n" + good + "6 1 2 3 0 0 0 cube block 0 note\n", "info: Error in Components file on line 3 "},
      {"word for a number", good + good + "7 1 2 x 0 0 0 cube block 0 note 0 A\n", "info: Error in Components file on line 3 "},
      {"missing picture", good + Text({6, "block", 0, "A", 0, "absent"}), "*ERR: Couldn't load graphics file"},
      {"graphic outside the folder", Text({6, "block", 0, "A", 0, "../cube"}), "Component graphic name refused"},
      {"over-long kind", Text({6, std::string(64, 'k')}), "info: Over-long word in Components file on line 1 "},
      {"over-long category", good + Text({6, "block", 0, "A|" + std::string(32, 'c')}),
       "info: Over-long category name in Components file on line 2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Emptied for each case so that a message from an earlier case cannot satisfy this one.
    WriteFile("errors.txt", "");
    EXPECT_EQ(Load(c.text), 0);
    EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
    EXPECT_EQ(Components[1].graphic, nullptr);  // a failed load keeps no pictures
  }
}

TEST_F(ComponentsFile, RockAndAvatarIndicesKeepTheirFullValue) {
  std::string text;
  // Filler ids run from 1001 to 2100. Type id 215 sits at index 1030 and 160 at index 1099, both
  // beyond what 8 or 10 bits can hold.
  for (int i = 1; i <= 1100; ++i) text += Text({i == 1030 ? 215 : i == 1099 ? 160 : 1000 + i});
  // The second 215 lands at index 1101, and ids 216 to 219 follow it because a rock needs its
  // other looks after it. The last record is at 1106, so the count is 1107.
  text += Text({215}) + Text({216, "rock", -1}) + Text({217, "rock", -2}) + Text({218, "rock", -3}) +
          Text({219, "rock", -4}) + Text({5});
  ASSERT_EQ(Load(text), 1107);
  EXPECT_EQ(RockComponentIndex, 1101);  // the last typeId 215 wins
  EXPECT_EQ(AvatarComponentIndex, 1099);
}

TEST_F(ComponentsFile, ATypeIdOfZeroInTheMiddleIsWarnedAbout) {
  // The zero id only causes a warning: the load still succeeds and counts the record after it.
  ASSERT_EQ(Load(Text({5}) + Text({0}) + Text({6})), 4);
  EXPECT_NE(Log().find("Component with type id 0 ends the components table early; on line 2"),
            std::string::npos);
}

// Makes records with consecutive type ids. Each base link counts back to the first member, so
// Family(20, 5, "airlock") gives ids 20 to 24 with links 0, -1, -2, -3 and -4.
std::string Family(int first, int members, const std::string& kind, bool links = true) {
  std::string text;
  for (int n = 0; n < members; ++n) text += Text({first + n, kind, links ? -n : 0, "F"});
  return text;
}

// A family may end exactly on the last record: a box of 8 loads there, and one of 7 is refused. In
// the base link case, -1 from entry 1 leads to entry 0, which holds no record.
TEST_F(ComponentsFile, FamiliesThatReachPastTheCatalogueAreRefused) {
  struct Case {
    const char* label;
    std::string text;
    bool loads;
  } cases[] = {
      {"whole families", Text({2}) + Family(20, 5, "airlock") + Family(40, 7, "door") + Family(310, 4, "pipe") +
                             Family(340, 5, "cable") + Family(350, 8, "box") + Family(251, 8, "plating") + Text({9}),
       true},
      {"families at the very end", Text({2}) + Family(40, 7, "door") + Family(350, 8, "box"), true},
      {"2x2x2 box cut short", Text({2}) + Family(350, 7, "box"), false},
      {"random look cut short", Family(200, 11, "block"), false},
      {"plating cut short", Text({2}) + Family(630, 7, "plating"), false},
      {"door without its corner", Family(40, 6, "door"), false},
      {"airlock member at the start", Text({23, "airlock", 0, "F"}) + Family(24, 1, "airlock") + Text({5}), false},
      {"airlock without its sealed member", Text({2}) + Family(20, 4, "airlock"), false},
      {"connector junction missing", Family(310, 3, "pipe"), false},
      {"stray connector type", Text({2}) + Family(340, 5, "cable") + Text({347, "cable", 0, "F"}), false},
      {"rock looks cut short", Family(215, 4, "rock"), false},
      {"base link outside", Text({5, "block", -1}), false},
      {"frame link outside", Text({5}) + Text({6, "animation", 0, "F", 3}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Unlike a failed load, a successful one leaves its pictures in the table, so they are freed
    // before the next case.
    ClearTable();
    WriteFile("errors.txt", "");
    EXPECT_EQ(Load(c.text) != 0, c.loads);
    if (!c.loads) {
      EXPECT_NE(Log().find("*ERR: Component catalogue refused:"), std::string::npos) << Log();
    }
  }
}

// A record with a nonzero base link is a variant and joins no category, though its first category
// name still creates one. A name that appears only in second place, like NeverFirst, creates none.
TEST_F(ComponentsFile, CategoriesLeaveVariantsOutAndToleratesMissingNames) {
  ASSERT_EQ(Load(Text({5, "block", 0, "Hull|Common"}) + Text({6, "block", -1, "OnlyVariants"}) +
                 Text({7, "block", 0, "Common"}) + Text({8, "block", 0, "Hull|NeverFirst"}) +
                 Text({9, "block", 0, "debug"}) + Text({10, "block", 0, "Hull"})),
            7);
  // Indices follow record order, so 1, 3 and 4 are type ids 5, 7 and 8. Entry 6 is left unnamed on
  // purpose.
  Name(1, "plate");
  Name(3, "Beam");
  Name(4, "Armour");
  BuildComponentCategories();
  ASSERT_EQ(ComponentCategoryCount, 4);
  // debug and Common lead whatever the file says. The others follow in order of first appearance.
  const char* order[] = {"debug", "Common", "Hull", "OnlyVariants"};
  for (int c = 0; c < 4; ++c) EXPECT_STREQ(ComponentCategories[c].name, order[c]);
  EXPECT_EQ(ComponentCategories[3].count, 0);  // named only by a variant
  const CatalogueCategory& hull = ComponentCategories[2];
  ASSERT_EQ(hull.count, 3);
  EXPECT_EQ(hull.members[0], 6);  // no display name: sorts as the empty text
  EXPECT_EQ(hull.members[1], 4);  // "Armour"
  EXPECT_EQ(hull.members[2], 1);  // "plate"
  const CatalogueCategory& common = ComponentCategories[1];
  ASSERT_EQ(common.count, 2);
  EXPECT_EQ(common.members[0], 3);  // "Beam" before "plate"
  EXPECT_EQ(common.members[1], 1);
}

TEST_F(ComponentsFile, CategoriesGrowPastTheirFirstRoom) {
  std::string text;
  for (int i = 1; i <= 1500; ++i) text += Text({i + 1000, "block", 0, "Big"});
  ASSERT_EQ(Load(text), 1501);
  BuildComponentCategories();
  // The three are debug, Common and Big. The first two exist even though no record names them.
  ASSERT_EQ(ComponentCategoryCount, 3);
  EXPECT_EQ(ComponentCategories[2].count, 1500);
}

}  // namespace
