// A save that fails is told on screen: the message log gets one line naming the file and the
// reason for each failed save, from Esc, the autosave and a save redirected beside a file the
// run keeps; a save that works adds none.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control/input_fixture.h"
#include "game/tasks.h"
#include "net/message_log.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_choice.h"
#include "shipfiles/ship_file_io.h"

namespace {

int ToggleMenu() {
  UiMode = UiMode == UiMenu ? UiPlay : UiMenu;
  return UiMode == UiMenu ? 1 : 0;
}

std::vector<std::string> ShownLines() {
  std::string lines[MessageLogLines];
  const int count = CopyMessageLog(lines);
  return std::vector<std::string>(lines, lines + count);
}

class SaveNotices : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ClearMessageLog();
    ControlHooks.toggleUiMode = ToggleMenu;
    Options.SinglePlayer = 1;
    Put(10, 10, 10, Cube);
  }
  void TearDown() override {
    FileWriteFailsAfterBytes = -1;
    FileSyncFails = false;
    ShipFilePlayerNotice = nullptr;
    ForgetShipFileRuns();
    ClearMessageLog();
    InputTest::TearDown();
  }
};

struct Saver {
  const char* name;
  std::function<void()> save;
};

struct Cause {
  const char* name;
  std::function<void()> fail;
  std::function<void()> mend;
  const char* reason;
};

const Cause Causes[] = {
    {"a full disk", [] { FileWriteFailsAfterBytes = 0; }, [] { FileWriteFailsAfterBytes = -1; },
     "no space left on device"},
    {"a disk that cannot flush", [] { FileSyncFails = true; }, [] { FileSyncFails = false; }, "input/output error"},
    {"a plain file named saves",
     [] {
       std::filesystem::remove_all("saves");
       WriteFile("saves", "the player's own file");
     },
     [] { std::filesystem::remove("saves"); }, "not a directory"},
};

TEST_F(SaveNotices, EachFailedSaveOfEscAndTheAutosaveShowsOneLineWithTheFileAndTheReason) {
  const Saver savers[] = {
      {"Esc",
       [this] {
         UiMode = UiPlay;
         Press(KEY_ESC);
         Release(KEY_ESC);
       }},
      {"the autosave",
       [] {
         double due = 0;
         RunSaveTask(&due);
       }},
  };
  for (const Saver& saver : savers) {
    for (const Cause& cause : Causes) {
      SCOPED_TRACE(std::string(saver.name) + ", " + cause.name);
      ClearMessageLog();
      cause.fail();
      saver.save();
      saver.save();
      cause.mend();
      const std::string line = std::string("Could not save saves/Default.hvb: ") + cause.reason;
      EXPECT_EQ(std::vector<std::string>({line, line}), ShownLines());
      saver.save();
      EXPECT_EQ(2u, ShownLines().size()) << "a save that worked was told as failed";
      EXPECT_TRUE(FileExists("saves/Default.hvb"));
      EXPECT_NE(std::string::npos, Log().find("info: Msg: " + line + " \n")) << Log();
    }
  }
}

// The message lines are hidden while the menu is up: the menu Esc opened shows the failure of
// the save it made, and no line once a later opening saved.
TEST_F(SaveNotices, TheMenuEscOpenedKeepsTheFailureOfItsSaveForItsScreen) {
  auto esc = [this] {
    Press(KEY_ESC);
    Release(KEY_ESC);
  };
  for (const Cause& cause : Causes) {
    SCOPED_TRACE(cause.name);
    UiMode = UiPlay;
    cause.fail();
    esc();
    ASSERT_EQ(UiMenu, UiMode);
    EXPECT_EQ(std::string("Could not save saves/Default.hvb: ") + cause.reason, MenuSaveFailureLine());
    esc();  // back to play
    cause.mend();
    esc();
    ASSERT_EQ(UiMenu, UiMode);
    EXPECT_EQ("", MenuSaveFailureLine()) << "the menu still tells of a save that was made since";
  }
}

TEST_F(SaveNotices, AFailedSaveBesideAKeptFileNamesTheFileItWasWriting) {
  // saves/Default.hvb cannot be read (a folder of the player's): the run's saves go beside it,
  // and the player is told so first.
  std::filesystem::create_directories("saves/Default.hvb");
  ShipFilePlayerNotice = AddMessageLine;
  Ship scratch;
  InitEmptyShip(scratch, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, LoadSavedShip(scratch, "Default", ShipReadBlocks, true));
  testing::internal::GetCapturedStdout();
  DestroyShip(scratch);
  const std::vector<std::string> redirected = ShownLines();
  ASSERT_EQ(1u, redirected.size());
  FileWriteFailsAfterBytes = 0;
  double due = 0;
  RunSaveTask(&due);
  FileWriteFailsAfterBytes = -1;
  EXPECT_EQ(std::vector<std::string>(
                {"Could not save saves/Default.new.hvb: no space left on device", redirected[0]}),
            ShownLines());
  EXPECT_TRUE(std::filesystem::is_directory("saves/Default.hvb"));
}

}  // namespace
