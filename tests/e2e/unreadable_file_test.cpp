// The real program with its options file or its language file replaced by a FIFO or a link to
// /dev/zero: it used to hang before its window opened (or at full processor on the device).
// Now it refuses the file with a line naming it, starts, runs and quits. Without a language
// file it goes on as when that file is missing; an options file that is there is the player's,
// so the run uses the defaults, tells the player, and leaves it as it is.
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
  const char* fallback;  // the line start-up logs for that file missing; null for the options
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
    // A server and a name on the command line: start-up writes the options back with them.
    if (!c.fallback) options.arguments = {"192.0.2.7", "Grace"};
    ProgramRun run = RunProgramIn(game.path(), options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.sawWindow);
    EXPECT_EQ(0, run.exitStatus);
    const std::string log = ReadFile(game.File("errors.txt"));
    const std::string refused = std::string("WARN: File ") + c.path + " refused: it is a " + (c.fifo ? "FIFO" : "device");
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    if (c.fallback) {
      EXPECT_NE(log.find(c.fallback), std::string::npos) << log;
    } else {
      // The FIFO or the link is the player's: it is left as it is, what it leads to too, the
      // log and the screen (the message log) say so, and the write-back went nowhere.
      const std::string line = std::string(c.path) + " could not be read (it is a " + (c.fifo ? "FIFO" : "device") +
                               ", not a regular file): this run uses the defaults and will not write over it";
      EXPECT_NE(log.find("WARN: " + line + " \n"), std::string::npos) << log;
      EXPECT_NE(log.find("info: Msg: " + line + " \n"), std::string::npos) << log;
      struct stat info;
      ASSERT_EQ(0, lstat(path.c_str(), &info));
      if (c.fifo) {
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
      } else {
        char target[256] = {};
        ASSERT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_EQ(device, std::string(target, readlink(path.c_str(), target, sizeof target - 1)));
        ASSERT_EQ(0, stat(device.c_str(), &info));
        EXPECT_TRUE(S_ISCHR(info.st_mode));
      }
      EXPECT_FALSE(FileExists(path + ".tmp"));
    }
  }
}

}  // namespace
