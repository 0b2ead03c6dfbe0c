// The materials catalogue reader and its block-selector categories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/helpers.h"
#include "ship/materials.h"
#include "support/test_support.h"

namespace {

// A line of 15 integers with the given id and red value, then the class word and categories.
std::string MaterialLine(int id, const std::string& categories, int red = 10,
                         const std::string& word = "metal") {
  // The red value is the 12th integer, after the id and the ten fixed columns. The last three
  // integers are green, blue and opacity.
  return std::to_string(id) + " 1 2 3 4 5 6 7 8 9 10 " + std::to_string(red) + " 12 13 255 " +
         word + " " + categories + "\n";
}

// Loads go into a table owned by the fixture, not into the global one. The category builder takes
// no table argument, so a test calls UseTable between Load and BuildMaterialCategories.
class MaterialsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroed memory makes unused entries read as id 0 with no display name, so TearDown can free
    // the name of every entry.
    table_ = static_cast<Material*>(calloc(MaterialTableSize, sizeof(Material)));
  }
  void TearDown() override {
    FreeMaterialCategories();
    for (int i = 0; i < MaterialTableSize; ++i) free(table_[i].displayName);
    // The globals are reset only if UseTable pointed them at this table. Otherwise they would keep
    // pointing at memory freed just below.
    if (Materials == table_) {
      Materials = nullptr;
      MaterialCount = 0;
    }
    free(table_);
  }
  // Returns 0 on failure, otherwise the number of records plus one, since records start at entry
  // 1.
  uint8_t Load(const std::string& text) {
    WriteFile("config/text/materials", text);
    return LoadMaterials(table_);
  }
  // Makes the loaded table the global one and gives each material a display name.
  void UseTable(uint8_t count, const char* const* names) {
    Materials = table_;
    MaterialCount = count;
    // names[0] belongs to entry 1. A null array or a null element leaves the display name unset,
    // which the sorting test relies on.
    for (int i = 1; i < count; ++i) {
      if (names && names[i - 1]) table_[i].displayName = CopyString(names[i - 1]);
    }
  }
  std::string Log() const { return ReadFile("errors.txt"); }

  FreshDirectory directory_;
  Material* table_ = nullptr;
};

TEST_F(MaterialsFile, MissingFileFails) {
  EXPECT_EQ(LoadMaterials(table_), 0);
  EXPECT_NE(Log().find("*ERR: Unable to open Materials file"), std::string::npos);
}

TEST_F(MaterialsFile, CommentsOnlyGiveAnEmptyTableWithTwoEmptyCategories) {
  // A file without records is a success, so the result is 1 and not the 0 that means failure.
  ASSERT_EQ(Load("# one\n# two\n"), 1);
  EXPECT_EQ(table_[1].id, 0);
  UseTable(1, nullptr);
  BuildMaterialCategories();
  ASSERT_EQ(MaterialCategoryCount, 2);
  EXPECT_STREQ(MaterialCategories[0].name, "debug");
  EXPECT_STREQ(MaterialCategories[1].name, "Common");
  EXPECT_EQ(MaterialCategories[0].count, 0);
  EXPECT_EQ(MaterialCategories[1].count, 0);
}

// Each value that is too large shows the width of its field: the id keeps 70000, but 65537 becomes
// 1 in 16 bits and 257 becomes 1 in 8 bits.
TEST_F(MaterialsFile, FieldsAreStoredInOrderAndCutToTheirWidths) {
  ASSERT_EQ(Load("# header\n70000 65537 2 3 4 5 6 257 9 10 11 300 -1 13 254 crystal A|B|C|D|E\n"), 2);
  const Material& m = table_[1];
  EXPECT_EQ(m.id, 70000);
  EXPECT_EQ(m.column2, 1);
  EXPECT_EQ(m.density, 2);
  EXPECT_EQ(m.conductivity, 3);
  EXPECT_EQ(m.heatCapacity, 4);
  EXPECT_EQ(m.transitionTemp800, 5);
  EXPECT_EQ(m.transitionTemp850, 6);
  EXPECT_EQ(m.column8, 1);  // 257 cut to 8 bits
  EXPECT_EQ(m.column9, 9);
  EXPECT_EQ(m.column10, 10);
  EXPECT_EQ(m.column11, 11);
  EXPECT_EQ(m.red, 44);  // 300 cut to 8 bits
  // -1 cut to 8 bits is 255.
  EXPECT_EQ(m.green, 255);
  EXPECT_EQ(m.blue, 13);
  EXPECT_EQ(m.opacity, 254);
  EXPECT_STREQ(m.name, "crystal");
  EXPECT_STREQ(m.category[0], "A");
  EXPECT_STREQ(m.category[3], "D");  // the fifth name is ignored
  EXPECT_EQ(m.displayName, nullptr);
  EXPECT_EQ(table_[2].id, 0);
}

// Line breaks inside a record count as plain spaces until the category word is read. The rest of
// that line is then skipped, otherwise "trailing" would be read as the next record's id.
TEST_F(MaterialsFile, ARecordMayRunOverLinesAndTheRestOfItsLastLineIsDropped) {
  ASSERT_EQ(Load("10 1 2 3 4 5 6 7\n 8 9 10 11 12 13 255\nmetal Common trailing words\n" +
                 MaterialLine(20, "Metals")),
            3);
  EXPECT_EQ(table_[1].id, 10);
  EXPECT_STREQ(table_[1].category[0], "Common");
  EXPECT_EQ(table_[2].id, 20);
}

TEST_F(MaterialsFile, BlankLinesAndCarriageReturnsDoNotFailTheLoad) {
  // Built by appending: g++ 12 at -O3 warns falsely about prepending a literal to a string.
  ASSERT_EQ(Load(std::string("\n") + MaterialLine(10, "Common") + "   \n\r\n" + MaterialLine(20, "Metals\r") + "\n\n"), 3);
  // The carriage return after the word must not become part of the stored name.
  EXPECT_STREQ(table_[2].category[0], "Metals");
}

// An empty name still takes up its slot, so "C" stays third and does not move up.
TEST_F(MaterialsFile, EmptyNamesBetweenBarsLeaveTheirSlotsEmpty) {
  ASSERT_EQ(Load(MaterialLine(10, "A||C")), 2);
  EXPECT_STREQ(table_[1].category[0], "A");
  EXPECT_STREQ(table_[1].category[1], "");
  EXPECT_STREQ(table_[1].category[2], "C");
}

// One broken file with the message it must log. The line is counted from 1 and includes comment
// lines.
struct BadMaterialsCase {
  const char* label;
  std::string text;
  const char* message;
  int line;
};

TEST_F(MaterialsFile, BrokenRecordsFailWithTheirLineNumbers) {
  const std::string good = MaterialLine(10, "Common");
  // The over-long words have lengths that are already refused: 64 characters for the class word,
  // 32 for one category name and 128 for the whole category word. The second case ends before its
  // category word, and is reported on the line where the file stops.
  const BadMaterialsCase cases[] = {
      {"too few integers", "# c\n" + good + "10 1 2 3 x 5 6 7 8 9 10 11 12 13 255 metal A\n",
       "Error in Materials file on line", 3},
      {"cut at the end of the file", good + good + "10 1 2 3 4 5 6 7 8 9 10 11 12 13 255 metal",
       "Error in Materials file on line", 3},
      {"over-long class word", good + MaterialLine(20, "A", 1, std::string(64, 'w')),
       "Over-long word in Materials file on line", 2},
      {"over-long category name", "#\n#\n" + good + MaterialLine(20, std::string(32, 'c')),
       "Over-long category name in Materials file on line", 4},
      {"over-long category word", MaterialLine(20, std::string(128, 'c')),
       "Over-long word in Materials file on line", 1},
  };
  for (const BadMaterialsCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Emptied for each case so that an earlier message cannot match.
    WriteFile("errors.txt", "");
    EXPECT_EQ(Load(c.text), 0);
    std::string expected = std::string("info: ") + c.message + " " + std::to_string(c.line) + " ";
    EXPECT_NE(Log().find(expected), std::string::npos) << Log();
  }
}

// The count is one more than the records and is returned in 8 bits. 254 records give 255, the
// largest value that fits, and one more would wrap to 0.
TEST_F(MaterialsFile, AtMost254MaterialsLoad) {
  std::string text;
  for (int i = 1; i <= 254; ++i) text += MaterialLine(i, "Common");
  EXPECT_EQ(Load(text), 255);
  // Clears the first load's records so that the second starts from an empty table. No display
  // names have been set here, so no pointer to one is lost.
  memset(static_cast<void*>(table_), 0, MaterialTableSize * sizeof(Material));
  EXPECT_EQ(Load(text + MaterialLine(255, "Common")), 0);
  EXPECT_NE(Log().find("Too many materials in Materials file"), std::string::npos);
}

TEST_F(MaterialsFile, AnIdOfZeroInTheMiddleIsWarnedAbout) {
  // The load goes on past the zero id and counts all three records. Only the warning tells that
  // the table seems to end early.
  ASSERT_EQ(Load(MaterialLine(10, "A") + MaterialLine(0, "B") + MaterialLine(30, "C")), 4);
  EXPECT_NE(Log().find("Material with id 0 ends the materials table early; on line 2"), std::string::npos);
}

// A material joins the categories of both its names, but a category is created only from a first
// name. Rare appears only in second place, so five categories result, not six.
TEST_F(MaterialsFile, CategoriesKeepTheirOrderAndSortTheirMembersByName) {
  uint8_t count = Load(MaterialLine(10, "Metals|Common") + MaterialLine(20, "Common") +
                       MaterialLine(30, "Minerals|Rare") + MaterialLine(40, "Metals") +
                       MaterialLine(50, "debug") + MaterialLine(60, "Glass|Metals"));
  ASSERT_EQ(count, 7);
  // Names go to entries 1 to 6 in order, and the null leaves material 6 without one.
  const char* names[] = {"steel", "Zinc", "quartz", "Iron", "Probe", nullptr};
  UseTable(count, names);
  BuildMaterialCategories();
  ASSERT_EQ(MaterialCategoryCount, 5);
  // debug comes first although it is named only by the fifth record. Metals, Minerals and Glass
  // follow in order of first appearance.
  const char* order[] = {"debug", "Common", "Metals", "Minerals", "Glass"};
  for (int c = 0; c < 5; ++c) EXPECT_STREQ(MaterialCategories[c].name, order[c]);
  // Metals: steel (1), Iron (4) and the unnamed material 6, which sorts as the empty text.
  const CatalogueCategory& metals = MaterialCategories[2];
  ASSERT_EQ(metals.count, 3);
  EXPECT_EQ(metals.members[0], 6);
  EXPECT_EQ(metals.members[1], 4);  // "Iron" before "steel": upper case sorts first
  EXPECT_EQ(metals.members[2], 1);
  const CatalogueCategory& common = MaterialCategories[1];
  ASSERT_EQ(common.count, 2);
  // The comparison goes by character code, so the capital Z comes before the small s.
  EXPECT_EQ(common.members[0], 2);  // "Zinc" before "steel"
  EXPECT_EQ(common.members[1], 1);
  EXPECT_EQ(MaterialCategories[0].count, 1);
  EXPECT_EQ(MaterialCategories[0].members[0], 5);
  // A newly built category starts with open at 0.
  for (int c = 0; c < 5; ++c) EXPECT_EQ(MaterialCategories[c].open, 0);
}

}  // namespace
