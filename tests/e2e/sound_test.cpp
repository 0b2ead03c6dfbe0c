#include <gtest/gtest.h>

#include <algorithm>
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

// The first song starts as the scheduler starts: on the sound task's thread (created before
// the movement task's) or before the main loop's first pass. However slowly a loaded machine
// runs the game, it has run far fewer movement steps than two seconds of play by then.
constexpr long long FirstSongLatestSteps = 60;

TEST(Sound, TheGameStartsWithSoundAndMusicAndLogsNoSoundError) {
  AudioDrivers drivers("null");
  GameDirectory game;
  ProgramOptions options;
  bool songLogged = false;
  long long stepsWithoutSong = -1;  // the most steps the game had run when the log still lacked the song
  options.play = [&](PlaySession& session) {
    // The progress is read before the log: a log without the line then shows the song had not
    // started when the game had made that progress, however late the test read either.
    session.WaitUntil(
        [&] {
          const long long steps = session.Progress().steps;
          if (ReadFile(game.File("errors.txt")).find("info: Playing song ") != std::string::npos) {
            songLogged = true;
            return true;
          }
          stepsWithoutSong = std::max(stepsWithoutSong, steps);
          return steps > FirstSongLatestSteps;
        },
        40.0);
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  EXPECT_TRUE(songLogged) << "the first song never started";
  EXPECT_LE(stepsWithoutSong, FirstSongLatestSteps)
      << "the game ran " << stepsWithoutSong << " movement steps before its first song started";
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
