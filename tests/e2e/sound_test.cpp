#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

// The audio back end the program is started with; the previous choice comes back afterwards.
class AudioDrivers {
 public:
  explicit AudioDrivers(const char* drivers) {
    const char* previous = getenv("ALSOFT_DRIVERS");
    hadPrevious_ = previous != nullptr;
    if (previous) previous_ = previous;
    setenv("ALSOFT_DRIVERS", drivers, 1);
  }
  ~AudioDrivers() {
    if (hadPrevious_) {
      setenv("ALSOFT_DRIVERS", previous_.c_str(), 1);
    } else {
      unsetenv("ALSOFT_DRIVERS");
    }
  }

 private:
  bool hadPrevious_ = false;
  std::string previous_;
};

TEST(Sound, TheGameStartsWithSoundAndMusicAndLogsNoSoundError) {
  AudioDrivers drivers("null");
  GameDirectory game;
  // The first song starts on the sound task's thread, which a loaded machine may start well
  // after the first frame: the run lasts until it has.
  ProgramOptions options;
  options.play = [](PlaySession& session) { session.WaitForLog("info: Playing song ", 40.0); };
  ProgramRun run = RunProgramIn(game.path(), options);
  EXPECT_TRUE(run.sawWindow);
  EXPECT_EQ(run.exitStatus, 0);
  std::string log = ReadFile(game.File("errors.txt"));
  for (const char* line : {"Unable to initialize sound system", "Could not", "Unable to generate sources",
                           "Unable to set up sound update thread", "Cannot stream song", "Cannot s"}) {
    EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The first song starts with the scheduler.
  EXPECT_NE(log.find("info: Playing song "), std::string::npos) << log;
}

TEST(Sound, WithoutAUsableDeviceTheGameRunsSilent) {
  AudioDrivers drivers("no-such-driver");
  GameDirectory game;
  ProgramRun run = RunProgramIn(game.path(), {});
  EXPECT_TRUE(run.sawWindow);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_NE(log.find("WARN: Could not initialize sound device \n"), std::string::npos) << log;
  EXPECT_NE(log.find("WARN: Unable to initialize sound system \n"), std::string::npos) << log;
  EXPECT_NE(log.find("info: Sound Devices "), std::string::npos) << log;
  EXPECT_EQ(log.find("Playing song"), std::string::npos) << log;
  EXPECT_NE(log.find("WARN: Exiting Main Thread \n"), std::string::npos) << log;
}

}  // namespace
