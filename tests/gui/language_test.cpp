// The language file: numbered texts, the name sections and the choice of file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/helpers.h"
#include "core/options.h"
#include "gui/language.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"

namespace {

// Builds small material and component tables by hand, feeds texts through the loader and reads
// back what it stored. The tables, their counts, the numbered lines and the language option are
// all globals, so SetUp and TearDown together must leave nothing behind for the next test. Load
// writes its text to one fixed path, so a second call in a test replaces the first file.
class LanguageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entry 0 stays zeroed and the real entries start at 1, so a count of 5 covers four materials.
    // The allocation holds eight, which lets a test look at entry 5, one past the counted ones.
    Materials = static_cast<Material*>(calloc(8, sizeof(Material)));
    const int ids[] = {12, 4464, 7, 30};
    for (int i = 0; i < 4; ++i) Materials[i + 1].id = ids[i];
    MaterialCount = 5;
    Components = static_cast<Component*>(calloc(8, sizeof(Component)));
    const uint16_t types[] = {2, 40, 41, 42, 50};
    // A negative link points back by that many entries: entry 3 with -1 and entry 4 with -2 both
    // lead to entry 2, type 40.
    const int8_t links[] = {0, 0, -1, -2, 0};
    for (int i = 0; i < 5; ++i) {
      Components[i + 1].typeId = types[i];
      Components[i + 1].baseLink = links[i];
    }
    ComponentCount = 6;
    // Tests replace the option's string, so a copy of its own is needed to put the old value back.
    savedLanguage_ = Options.Language ? CopyString(Options.Language) : nullptr;
  }
  void TearDown() override {
    FreeNamedTestCatalogue(8);
    MaterialCount = 0;
    ComponentCount = 0;
    // A load overwrites only the lines its file has, so texts left here would show through in the
    // next test.
    for (char*& line : LanguageLines) {
      free(line);
      line = nullptr;
    }
    SetOptionString(&Options.Language, savedLanguage_ ? savedLanguage_ : "english");
    free(savedLanguage_);
  }
  int Load(const std::string& text) {
    WriteFile("config/language/test", text);
    return LoadLanguageFileFrom("config/language/test");
  }
  std::string Log() const { return ReadFile("errors.txt"); }
  static const char* MaterialName(int i) { return Materials[i].displayName; }
  static const char* ComponentName(int i) { return Components[i].displayName; }

  FreshDirectory directory_;
  char* savedLanguage_ = nullptr;
};

const std::string FiveLines = "Play\nLoad\nSave\nQuit\nOptions\n0 #MatStart\n";

TEST_F(LanguageFile, TextLinesAreNumberedFromOneUpToTheMarker) {
  ASSERT_EQ(Load(FiveLines + "0 #ComStart\n0 #CatStart\n"), 1);
  EXPECT_STREQ(LanguageLine(0), "");
  EXPECT_STREQ(LanguageLine(1), "Play");
  EXPECT_STREQ(LanguageLine(5), "Options");
  EXPECT_STREQ(LanguageLine(6), "0 #MatStart");
  EXPECT_STREQ(LanguageLine(7), "");
  EXPECT_STREQ(LanguageLine(5000), "");
  EXPECT_NE(Log().find("info: Successfully loaded language file! "), std::string::npos);
}

TEST_F(LanguageFile, LongLinesAreCutWithoutShiftingTheNumbersAndCarriageReturnsGo) {
  // The 300 letters exceed the 191 kept. The other 109 must be dropped, for if they counted as a
  // line of their own, "third" would move to number 4.
  std::string text = "first\r\n" + std::string(300, 'x') + "\nthird\r\n0 #MatStart\r\n0 #ComStart\r\n";
  ASSERT_EQ(Load(text), 1);
  EXPECT_STREQ(LanguageLine(1), "first");
  EXPECT_EQ(strlen(LanguageLine(2)), 191u);
  EXPECT_STREQ(LanguageLine(3), "third");
  EXPECT_STREQ(LanguageLine(4), "0 #MatStart");
  EXPECT_NE(Log().find("Language file line cut to 191 characters: line 2"), std::string::npos);
}

TEST_F(LanguageFile, NamesGoToTheMaterialsAndComponentsTheyNumber) {
  ASSERT_EQ(Load(FiveLines +
                 "12 Steel\n70000 Glass\n 7 Light Steel\n0 ignored\n99 Stray\n0 #ComStart\n"
                 "2 Block\n40 Door\n50 Pipe\n777 Ghost\n0 #CatStart\n0 #DemoTutorialStart\n3 Never\n"),
            1);
  EXPECT_STREQ(MaterialName(1), "Steel");
  EXPECT_STREQ(MaterialName(2), "Glass");  // 70000 taken as 16 bits is 4464
  EXPECT_STREQ(MaterialName(3), "Light");  // names are one word
  EXPECT_STREQ(MaterialName(4), "Unknown");
  EXPECT_STREQ(MaterialName(5), "Unknown");  // the terminator took the stray number
  EXPECT_STREQ(ComponentName(1), "Block");
  EXPECT_STREQ(ComponentName(2), "Door");
  EXPECT_STREQ(ComponentName(3), "Door");  // variants take their base's name
  EXPECT_STREQ(ComponentName(4), "Door");
  EXPECT_STREQ(ComponentName(5), "Pipe");
  EXPECT_STREQ(ComponentName(6), "Unknown");
  std::string log = Log();
  EXPECT_NE(log.find("info: Error in language file in Material section "), std::string::npos);
  EXPECT_NE(log.find("info: Excess UID in language file: 777 "), std::string::npos);
}

TEST_F(LanguageFile, AFileThatEndsEarlyKeepsTheNamesReadSoFar) {
  // Neither later marker is present, yet the load counts as a success, and entries the file did
  // not reach are named "Unknown".
  ASSERT_EQ(Load(FiveLines + "12 Steel\n"), 1);
  EXPECT_STREQ(MaterialName(1), "Steel");
  EXPECT_STREQ(MaterialName(2), "Unknown");
  EXPECT_STREQ(ComponentName(1), "Unknown");
}

TEST_F(LanguageFile, OverLongNamesAreCut) {
  ASSERT_EQ(Load(FiveLines + "12 " + std::string(200, 'n') + "\n0 #ComStart\n"), 1);
  EXPECT_EQ(strlen(MaterialName(1)), 127u);
}

TEST_F(LanguageFile, AReloadReplacesTheTextsAndNames) {
  ASSERT_EQ(Load(FiveLines + "12 Steel\n0 #ComStart\n"), 1);
  ASSERT_EQ(Load("Spielen\n0 #MatStart\n12 Stahl\n0 #ComStart\n"), 1);
  EXPECT_STREQ(LanguageLine(1), "Spielen");
  EXPECT_STREQ(LanguageLine(2), "0 #MatStart");
  EXPECT_STREQ(LanguageLine(5), "Options");  // beyond the new marker: the old text stays
  EXPECT_STREQ(MaterialName(1), "Stahl");
}

TEST_F(LanguageFile, TheLanguageOptionCannotLeaveTheLanguageFolder) {
  WriteFile("config/language/english", "English\n0 #MatStart\n0 #ComStart\n");
  WriteFile("config/secret", "Secret\n0 #MatStart\n");
  for (const char* language : {"../secret", "/etc/passwd", ".hidden", ""}) {
    SCOPED_TRACE(language);
    SetOptionString(&Options.Language, language);
    ASSERT_EQ(LoadLanguageFile(), 1);
    EXPECT_STREQ(LanguageLine(1), "English");
  }
  EXPECT_NE(Log().find("Language option refused"), std::string::npos);
}

TEST_F(LanguageFile, AMissingFileChangesNothing) {
  // The name is acceptable but has no file. The material's name stays null, not "Unknown", which
  // shows that naming never began.
  SetOptionString(&Options.Language, "klingon");
  EXPECT_EQ(LoadLanguageFile(), 0);
  EXPECT_NE(Log().find("*ERR: Could not open language file! "), std::string::npos);
  EXPECT_EQ(MaterialName(1), nullptr);
}

}  // namespace
