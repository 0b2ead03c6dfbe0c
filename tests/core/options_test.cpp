#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/file_write.h"
#include "core/log.h"
#include "core/options.h"
#include "support/child_deadline.h"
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
  // Start-up's write-back then makes it with the defaults, as for every missing file.
  EXPECT_EQ(OptionsFileIsKept(), 0);
  ASSERT_EQ(SaveOptionsFile(), 1);
  EXPECT_EQ(ReadFile("config/text/options"), DefaultFile);
  EXPECT_EQ(Log().find("could not be read"), std::string::npos) << Log();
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

std::vector<std::string> SaveLinesShown;

// Each failed save keeps the old file and shows the player one line naming the file and why, as
// a failed ship save does; a save that works shows none.
TEST_F(OptionsFile, AFailedWriteKeepsTheOldFileAndShowsOneLineForEachFailure) {
  ASSERT_EQ(SaveOptionsFile(), 1);
  const std::string before = ReadFile("config/text/options");
  const struct {
    const char* cause;
    const char* path;
    long failAfterBytes;
    const char* line;
  } cases[] = {
      {"a full disk", "config/text/options", 0, "Could not save config/text/options: no space left on device"},
      {"a missing folder", "missing-directory/options", -1,
       "Could not save missing-directory/options: no such file or directory"},
  };
  SaveLinesShown.clear();
  OptionsPlayerNotice = [](const char* shown) { SaveLinesShown.push_back(shown); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    SaveLinesShown.clear();
    const char* saved = OptionsFilePath;
    OptionsFilePath = c.path;
    FileWriteFailsAfterBytes = c.failAfterBytes;
    EXPECT_EQ(SaveOptionsFile(), 0);
    EXPECT_EQ(SaveOptionsFile(), 0);
    FileWriteFailsAfterBytes = -1;
    OptionsFilePath = saved;
    EXPECT_EQ(ReadFile("config/text/options"), before);
    EXPECT_EQ(std::vector<std::string>({c.line, c.line}), SaveLinesShown);
    EXPECT_NE(Log().find("WARN: Unable to write config/text/options \n"), std::string::npos);
  }
  SaveLinesShown.clear();
  EXPECT_EQ(SaveOptionsFile(), 1);
  EXPECT_TRUE(SaveLinesShown.empty()) << "a save that worked was told as failed";
  OptionsPlayerNotice = nullptr;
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

// ---- an options file that is there but cannot be read ------------------------------------

const char* PlayerSettings = "InvertMouse 0\nFOV 90\nSwitchToChar 1\nPlayerName Ada\nEnd 1\n";

// What lies at a path, to tell that nothing touched it: its kind, a regular file's bytes, a
// link's target, a folder's one file.
struct PathState {
  mode_t kind = 0;
  std::string contents;
  bool operator==(const PathState&) const = default;
};

PathState StateOf(const char* path) {
  PathState state;
  struct stat info;
  if (lstat(path, &info) != 0) return state;
  state.kind = info.st_mode & S_IFMT;
  if (S_ISREG(info.st_mode)) state.contents = ReadFile(path);  // the test reads as the owner
  if (S_ISDIR(info.st_mode)) state.contents = ReadFile(std::string(path) + "/inside");
  if (S_ISLNK(info.st_mode)) {
    char target[256] = {};
    state.contents = std::string(target, std::max<ssize_t>(0, readlink(path, target, sizeof target - 1)));
  }
  return state;
}

std::vector<std::string> NoticesShown;

// Drops to an account that owns none of the test's files; the files' own modes then decide, as
// they do for a player (root reads every file whatever its mode).
bool BecomeAnotherAccount() {
  if (geteuid() != 0) return true;
  const passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

// Why a start-up with a kept options file went wrong, as the child's exit status.
enum KeptRunFault {
  KeptRunFine = 0,
  ReadAsIfItWasRead = 1,
  DefaultsNotUsed = 2,
  NotHeldBack = 3,
  LineNotShownOnce = 4,
  ChangesWereWritten = 5,
  NoOtherAccount = 6,
};

// Start-up's options step, then the run's option changes and every save they make (the
// command-line write-back, the menu's OK, the tutorial's end, ...): each goes through
// SaveOptionsFile.
int StartWithKeptOptionsFile(const std::string& line) {
  NoticesShown.clear();
  OptionsPlayerNotice = [](const char* shown) { NoticesShown.push_back(shown); };
  if (InitOptions() != 0) return ReadAsIfItWasRead;
  if (Options.FOV != 75 || Options.InvertMouse != 1 || strcmp(Options.PlayerName, "Unknown") != 0) {
    return DefaultsNotUsed;
  }
  if (!OptionsFileIsKept()) return NotHeldBack;
  if (NoticesShown != std::vector<std::string>{line}) return LineNotShownOnce;
  Options.FOV = 100;
  Options.Tutorial = 0;
  SetOptionString(&Options.PlayerName, "Grace");
  for (int save = 0; save < 3; ++save) {
    if (SaveOptionsFile() != 0) return ChangesWereWritten;
  }
  return KeptRunFine;
}

struct KeptFileCase {
  const char* label;
  void (*make)(const char* path);
  const char* reason;       // as the line gives it
  bool byAnotherAccount;    // read by an account the file does not let in
  bool needsRoot;           // the file must belong to another account
};

TEST_F(OptionsFile, AFileThatIsThereButCannotBeReadIsLeftAsItIs) {
  const std::string overCap = "it is larger than " + std::to_string(MaxOptionsFileBytes) + " bytes";
  const KeptFileCase cases[] = {
      {"mode 000", [](const char* p) { WriteFile(p, PlayerSettings), chmod(p, 0); }, "Permission denied", true, false},
      {"another account's file", [](const char* p) { WriteFile(p, PlayerSettings), chmod(p, 0600); },
       "Permission denied", true, true},
      {"a file over the cap",
       [](const char* p) { WriteFile(p, PlayerSettings), truncate(p, static_cast<off_t>(MaxOptionsFileBytes) + 1); },
       overCap.c_str(), false, false},
      {"a folder", [](const char* p) { mkdir(p, 0755), WriteFile(std::string(p) + "/inside", PlayerSettings); },
       "it is a folder, not a regular file", false, false},
      {"a FIFO", [](const char* p) { mkfifo(p, 0644); }, "it is a FIFO, not a regular file", false, false},
      {"a link to a device", [](const char* p) { symlink("/dev/zero", p); }, "it is a device, not a regular file",
       false, false},
      {"a link to nothing", [](const char* p) { symlink("synced/options", p); },
       "it is a link to a file that is not there", false, false},
  };
  // Every account may write the log and the folder, so that a save would get through.
  ASSERT_EQ(0, chmod(".", 0777));
  ASSERT_EQ(0, chmod("config", 0777));
  ASSERT_EQ(0, chmod("config/text", 0777));
  const char* path = "config/text/options";
  for (const KeptFileCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsRoot && geteuid() != 0) {
      printf("note: \"%s\" needs root to give the file to another account\n", c.label);
      continue;
    }
    InitErrorLog();
    ASSERT_EQ(0, chmod("errors.txt", 0666));
    c.make(path);
    const PathState before = StateOf(path);
    ASSERT_NE(before.kind, 0u);
    const std::string line = std::string(path) + " could not be read (" + c.reason +
                             "): this run uses the defaults and will not write over it";
    const bool other = c.byAnotherAccount;
    const int status = RunInChildBeforeAlarm([&] {
      if (other && !BecomeAnotherAccount()) return static_cast<int>(NoOtherAccount);
      return StartWithKeptOptionsFile(line);
    });
    EXPECT_EQ(status, KeptRunFine) << "1 read, 2 no defaults, 3 not held back, 4 line not shown once, "
                                      "5 changes written, 6 no other account, -1 blocked";
    EXPECT_TRUE(StateOf(path) == before) << "the player's options file was touched";
    EXPECT_FALSE(FileExists("config/text/options.tmp"));
    EXPECT_NE(Log().find("WARN: " + line + " \n"), std::string::npos) << Log();
    std::filesystem::remove_all(path);
  }
}

// The options file the last round refused for its size: 70,964 bytes of the player's settings
// and notes. It is read, its settings are used and written back, and a file at the cap's edge
// is read as well.
TEST_F(OptionsFile, ALongOptionsFileIsStillThePlayers) {
  std::string notes = "SwitchToControls 1\n";
  while (notes.size() < 70964 - strlen(PlayerSettings)) notes += "NoteOnMyKeys 1\n";
  const std::string longFile = std::string(PlayerSettings).insert(strlen(PlayerSettings) - 6, notes);
  ASSERT_GT(longFile.size(), 64u * 1024u);
  struct {
    const char* label;
    std::string bytes;
    off_t length;  // the file is grown to this with a hole after its text
  } cases[] = {
      {"70,964 bytes", longFile, 0},
      {"at the cap", PlayerSettings, static_cast<off_t>(MaxOptionsFileBytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetDefaultOptions();
    WriteFile("config/text/options", c.bytes);
    if (c.length) {
      ASSERT_EQ(0, truncate("config/text/options", c.length));
    }
    ASSERT_EQ(InitOptions(), 1);
    EXPECT_EQ(Options.InvertMouse, 0);
    EXPECT_EQ(Options.FOV, 90);
    EXPECT_STREQ(Options.PlayerName, "Ada");
    EXPECT_EQ(OptionsFileIsKept(), 0);
    // Start-up's own write-back after the command line keeps them too.
    ASSERT_EQ(SaveOptionsFile(), 1);
    const std::string written = ReadFile("config/text/options");
    EXPECT_NE(written.find("InvertMouse 0\nFOV 90\n"), std::string::npos) << written;
    EXPECT_NE(written.find("PlayerName Ada\n"), std::string::npos) << written;
  }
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
