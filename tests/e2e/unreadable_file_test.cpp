// The real program with its options file or its language file replaced by a FIFO or a link to
// /dev/zero: it used to hang before its window opened (or at full processor on the device).
// Now it refuses the file with a line naming it, starts, runs and quits as without that file.
// A FIFO is then replaced by a fresh options file; a link and what it leads to stay.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

struct UnreadableCase {
  const char* label;
  const char* path;      // relative to the game directory
  bool fifo;             // else a link to /dev/zero
  const char* fallback;  // the line start-up logs for that file missing
};

TEST(UnreadableFiles, AFifoOrADeviceInPlaceOfTheOptionsOrLanguageFileNeitherHangsNorEndsStartUp) {
  const UnreadableCase cases[] = {
      {"options file as a FIFO", "config/text/options", true, nullptr},
      {"options file as /dev/zero", "config/text/options", false, nullptr},
      {"language file as a FIFO", "config/language/english", true, "*ERR: Could not open language file! \n"},
      {"language file as /dev/zero", "config/language/english", false, "*ERR: Could not open language file! \n"},
  };
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.label);
    GameDirectory game;
    const std::string path = game.File(c.path);
    unlink(path.c_str());
    // As root the link leads to a zero device of the game folder's own, so that a writer that
    // followed it could replace nothing of the machine's; without root /dev/zero serves.
    const std::string zero = game.File("zero");
    const std::string device = mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 ? zero : "/dev/zero";
    ASSERT_EQ(0, c.fifo ? mkfifo(path.c_str(), 0644) : symlink(device.c_str(), path.c_str()));
    ProgramOptions options;
    options.runSeconds = 0.5;
    options.startupSeconds = 60.0;
    ProgramRun run = RunProgramIn(game.path(), options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.sawWindow);
    EXPECT_EQ(0, run.exitStatus);
    const std::string log = ReadFile(game.File("errors.txt"));
    const std::string refused = std::string("WARN: File ") + c.path + " refused: it is a " + (c.fifo ? "FIFO" : "device");
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    if (c.fallback) {
      EXPECT_NE(log.find(c.fallback), std::string::npos) << log;
    } else if (!c.fifo) {
      // The link is the player's, and what it leads to is no file: neither is written over.
      struct stat info;
      ASSERT_EQ(0, lstat(path.c_str(), &info));
      EXPECT_TRUE(S_ISLNK(info.st_mode));
      ASSERT_EQ(0, stat(device.c_str(), &info));
      EXPECT_TRUE(S_ISCHR(info.st_mode));
      EXPECT_NE(log.find("*ERR: Could not save config/text/options: it is a link to " + device +
                         ", which is not a regular file"),
                std::string::npos)
          << log;
    } else {
      // As for a missing file, start-up wrote a fresh options file in its place.
      struct stat info;
      ASSERT_EQ(0, lstat(path.c_str(), &info));
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_NE(ReadFile(path).find("AntiAliasing 2\n"), std::string::npos);
    }
  }
}

}  // namespace
