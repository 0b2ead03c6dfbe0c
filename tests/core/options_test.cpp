#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/log.h"
#include "core/options.h"
#include "support/test_support.h"

namespace {

const char* DefaultFile =
    "AntiAliasing 2\nFullScreen 0\nScreenWidth 1024\nScreenHeight 768\nInvertMouse 1\nFOV 75\n"
    "FrustumCull 0\nTutorial 1\nShowReticle 1\nThreadedInput 0\nExplosionBounce 1\n"
    "ExplosionFade 12\nHighResDiameter 100\nMidResDiameter 900\nLowResDiameter 1000\n"
    "HighResBlocks 1000\nMidResBlocks 3000\nLowResBlocks 9000\nExperimentalLight 0\n"
    "Flashlight 1\nCrosshair 1\nHighQualityTransparency 1\nHighQualityFlashlight 0\n"
    "TargetFPS 25\nMesaGPU 0\nDisableSound 0\nDistanceScale 1\nMaxSpeed 0\nSinglePlayer 1\n"
    "EightCache 1\nQuadCache 1\nMaxVoxels 1000000\nLevelOfDetail 1\nCachePerFrame 75\n"
    "StealCpu 0\nSwitchToFloat 1\nMouseSensitivity 0.050000\nGuiScaleX 0.500000\n"
    "GuiScaleY 0.500000\nSoundVolume 1.000000\nMusicVolume 0.700000\n"
    "InertialDampening 1.000000\nExplosionScale 4.000000\nSwitchToChar 1\nLanguage english\n"
    "PlayerName Unknown\nServerURL localhost\nSwitchToControls 1\nUse 69\nBlockSelect 81\n"
    "MoveForward 87\nMoveBackward 83\nMoveLeft 65\nMoveRight 68\nMoveUp 90\nMoveDown 88\n"
    "Stop 32\nMainMouse 0\nSecondaryMouse 1\nThirdMouse 2\nEnd 1\n";

class OptionsFile : public testing::Test {
 protected:
  void SetUp() override {
    InitErrorLog();
    MakeConfig();
    SetDefaultOptions();
  }
  void MakeConfig() { WriteFile("config/text/.keep", ""); }
  std::string Log() { return ReadFile("errors.txt"); }
  FreshDirectory dir_;
};

TEST_F(OptionsFile, DefaultsAreWrittenInOrder) {
  ASSERT_EQ(SaveOptionsFile(), 1);
  EXPECT_EQ(ReadFile("config/text/options"), DefaultFile);
  EXPECT_FALSE(FileExists("config/text/options.tmp"));
}

TEST_F(OptionsFile, SaveLoadSaveIsByteIdentical) {
  Options.FOV = 90;
  Options.MouseSensitivity = 0.2f;
  SetOptionString(&Options.PlayerName, "Ada");
  Options.MoveUp = 287;
  ASSERT_EQ(SaveOptionsFile(), 1);
  std::string first = ReadFile("config/text/options");
  SetDefaultOptions();
  ASSERT_EQ(LoadOptionsFile(), 1);
  EXPECT_EQ(Options.FOV, 90);
  EXPECT_STREQ(Options.PlayerName, "Ada");
  EXPECT_EQ(Options.MoveUp, 287);
  ASSERT_EQ(SaveOptionsFile(), 1);
  EXPECT_EQ(ReadFile("config/text/options"), first);
}

TEST_F(OptionsFile, AFewLinesChangeOnlyTheirMembers) {
  WriteFile("config/text/options", "SwitchToFloat 1\nMouseSensitivity 0.2\nEnd 1\n");
  ASSERT_EQ(LoadOptionsFile(), 1);
  EXPECT_FLOAT_EQ(Options.MouseSensitivity, 0.2f);
  EXPECT_EQ(Options.ScreenWidth, 1024);
  EXPECT_STREQ(Options.Language, "english");
  ASSERT_EQ(SaveOptionsFile(), 1);
  std::string expected = DefaultFile;
  expected.replace(expected.find("MouseSensitivity 0.050000"), 25, "MouseSensitivity 0.200000");
  EXPECT_EQ(ReadFile("config/text/options"), expected);
}

struct ValueCase {
  const char* line;
  int expected;
  int (*read)();
};

TEST_F(OptionsFile, ValuesAreCutToTheirMemberWidths) {
  const ValueCase cases[] = {
      {"AntiAliasing 33", 1, [] { return int(Options.AntiAliasing); }},
      {"FullScreen 2", 0, [] { return int(Options.FullScreen); }},
      {"FullScreen 3", 1, [] { return int(Options.FullScreen); }},
      {"ScreenWidth 70000", 4464, [] { return int(Options.ScreenWidth); }},
      {"FOV 300", 44, [] { return int(Options.FOV); }},
      {"DistanceScale 17", 1, [] { return int(Options.DistanceScale); }},
      {"MaxVoxels -5", -5, [] { return int(Options.MaxVoxels); }},
      // Numbers beyond the int range saturate instead of overflowing.
      {"MaxVoxels 99999999999999999999", 2147483647, [] { return int(Options.MaxVoxels); }},
      {"ScreenHeight 12abc", 12, [] { return int(Options.ScreenHeight); }},
  };
  for (const ValueCase& c : cases) {
    SetDefaultOptions();
    WriteFile("config/text/options", std::string(c.line) + "\nEnd 1\n");
    ASSERT_EQ(LoadOptionsFile(), 1) << c.line;
    EXPECT_EQ(c.read(), c.expected) << c.line;
  }
}

TEST_F(OptionsFile, UnknownAndBrokenEntriesAreReportedWithTheirEntryNumber) {
  WriteFile("config/text/options",
            "SwitchToInt 1\n"       // 0: a switch to its own section is an unknown key
            "Bogus 4\n"             // 1
            "FOV\n"                 // 2: no value
            "FOV abc\n"             // 3: not a number
            "\n"                    // blank lines hold no entry
            "SwitchToFloat 1\n"     // 4
            "GuiScaleX x\n"         // 5
            "SwitchToChar 1\n"      // 6
            "Language\n"            // 7
            "SwitchToControls 1\n"  // 8
            "Unheard 3\n"           // 9: unknown controls are skipped silently
            "Use\n"                 // 10
            "MoveUp 300\n"          // 11
            "End 1\n");
  ASSERT_EQ(LoadOptionsFile(), 1);
  EXPECT_EQ(Options.FOV, 75);
  EXPECT_EQ(Options.MoveUp, 300);
  std::string log = Log();
  EXPECT_NE(log.find("info: Unknown option on line 0 \n"), std::string::npos);
  EXPECT_NE(log.find("info: Unknown option on line 1 \n"), std::string::npos);
  EXPECT_NE(log.find("info: Error in int section of config/text/options on line 2 \n"),
            std::string::npos);
  EXPECT_NE(log.find("info: Error in int section of config/text/options on line 3 \n"),
            std::string::npos);
  EXPECT_NE(log.find("info: Error in float section of config/text/options on line 5 \n"),
            std::string::npos);
  EXPECT_NE(log.find("info: Error in String section of config/text/options on line 7 \n"),
            std::string::npos);
  EXPECT_NE(log.find("info: Error in controls section of config/text/options on line 10 \n"),
            std::string::npos);
  EXPECT_EQ(log.find("line 9 "), std::string::npos);
}

TEST_F(OptionsFile, AFileWithoutEndAppliesWhatItHolds) {
  WriteFile("config/text/options", "FOV 60\nScreenWidth 800");
  EXPECT_EQ(LoadOptionsFile(), 0);
  EXPECT_EQ(Options.FOV, 60);
  EXPECT_EQ(Options.ScreenWidth, 800);
}

// A NUL byte ends the words of its line only: the next line is still read.
TEST_F(OptionsFile, ANulByteDoesNotHideTheNextLine) {
  WriteFile("config/text/options", std::string("FOV 60\0junk\nScreenWidth 800\nEnd 1\n", 34));
  EXPECT_EQ(LoadOptionsFile(), 1);
  EXPECT_EQ(Options.FOV, 60);
  EXPECT_EQ(Options.ScreenWidth, 800);
}

// The reader behind the file takes bytes, so the same text gives the same options.
TEST_F(OptionsFile, BytesReadLikeTheFile) {
  const std::string text = "FOV 61\nSwitchToFloat 1\nMouseSensitivity 0.5\nEnd 1\n";
  EXPECT_EQ(LoadOptionsFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 1);
  EXPECT_EQ(Options.FOV, 61);
  EXPECT_FLOAT_EQ(Options.MouseSensitivity, 0.5f);
  EXPECT_EQ(LoadOptionsFromBytes(nullptr, 0), 0);
}

TEST_F(OptionsFile, MissingFileKeepsTheDefaultsAndWritesNothing) {
  Options.ScreenWidth = 1024;
  EXPECT_EQ(InitOptions(), 0);  // so start-up leaves the window size alone
  EXPECT_FALSE(FileExists("config/text/options"));
}

TEST_F(OptionsFile, InitOptionsWritesBackAReadFile) {
  WriteFile("config/text/options", "ScreenWidth 800\nScreenHeight 600\nEnd 1\n");
  EXPECT_EQ(InitOptions(), 1);  // start-up applies the window size when the file was read
  EXPECT_EQ(Options.ScreenWidth, 800);
  EXPECT_EQ(Options.ScreenHeight, 600);
  std::string written = ReadFile("config/text/options");
  EXPECT_EQ(written.rfind("AntiAliasing 2\nFullScreen 0\nScreenWidth 800\nScreenHeight 600\n", 0),
            0u);
  EXPECT_NE(written.find("ThirdMouse 2\nEnd 1\n"), std::string::npos);
}

TEST_F(OptionsFile, OverlongWordsAreCutAndNeverOverrun) {
  std::string longName(200, 'n');
  WriteFile("config/text/options", "SwitchToChar 1\nPlayerName " + longName + "\nEnd 1\n");
  ASSERT_EQ(LoadOptionsFile(), 1);
  EXPECT_EQ(std::string(Options.PlayerName), std::string(OptionWordMax, 'n'));
  std::string longKey(5000, 'k');
  WriteFile("config/text/options", longKey + " 1\nFOV 61\nEnd 1\n");
  ASSERT_EQ(LoadOptionsFile(), 1);
  EXPECT_EQ(Options.FOV, 61);
}

TEST_F(OptionsFile, AFailedWriteKeepsTheOldFile) {
  ASSERT_EQ(SaveOptionsFile(), 1);
  std::string before = ReadFile("config/text/options");
  const char* saved = OptionsFilePath;
  OptionsFilePath = "missing-directory/options";
  EXPECT_EQ(SaveOptionsFile(), 0);
  OptionsFilePath = saved;
  EXPECT_EQ(ReadFile("config/text/options"), before);
  EXPECT_NE(Log().find("WARN: Unable to write config/text/options \n"), std::string::npos);
}

// The file is written through a temporary file with the game's mark beside the file it
// replaces: a file of the player's named like the old fixed temporary name is neither taken
// nor written over, and an options file that is a link stays a link to the file it names.
TEST_F(OptionsFile, AWriteTakesNoOtherFileAndKeepsALink) {
  WriteFile("config/text/options.tmp", "the player's own");
  WriteFile("mine/options", "ScreenWidth 800\nEnd 1\n");
  ASSERT_EQ(0, symlink("../../mine/options", "config/text/options"));
  ASSERT_EQ(SaveOptionsFile(), 1);
  EXPECT_EQ(ReadFile("config/text/options.tmp"), "the player's own");
  char target[64] = {};
  ASSERT_GT(readlink("config/text/options", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "../../mine/options");
  EXPECT_EQ(ReadFile("mine/options"), DefaultFile);
  auto entries = [](const char* folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  };
  EXPECT_EQ(entries("config/text"), (std::set<std::string>{".keep", "options", "options.tmp"}));
  EXPECT_EQ(entries("mine"), std::set<std::string>{"options"});
}

TEST(OptionWords, CommandLineValuesMustFitTheFile) {
  EXPECT_TRUE(IsValidOptionWord("127.0.0.1"));
  EXPECT_TRUE(IsValidOptionWord(std::string(63, 'a').c_str()));
  EXPECT_FALSE(IsValidOptionWord(std::string(64, 'a').c_str()));
  EXPECT_FALSE(IsValidOptionWord(""));
  EXPECT_FALSE(IsValidOptionWord("two words"));
  EXPECT_FALSE(IsValidOptionWord("line\nbreak"));
}

}  // namespace
