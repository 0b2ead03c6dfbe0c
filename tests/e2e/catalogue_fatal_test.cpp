// Start-up without its catalogues: the game logs the fatal line and ends with a status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

// Runs the real program in a game directory and judges start-up by its exit status and by what
// errors.txt holds afterwards. One test deletes a single file per case and expects both the
// loader's line and start-up's; the other leaves the directory whole and expects neither failure.
struct FatalCase {
  const char* label;
  const char* removed;  // relative to the game directory
  const char* cause;    // the loader's own line
  const char* fatal;    // start-up's line
};

TEST(CatalogueFiles, AMissingCatalogueFileEndsStartUpWithAStatus) {
  // The last two cases end in the same fatal line, since one missing picture fails the whole
  // components array; only the cause tells them apart.
  const FatalCase cases[] = {
      {"materials", "config/text/materials", "*ERR: Unable to open Materials file \n",
       "*ERR: Unable to load Materials Array \n"},
      {"components", "config/text/components", "*ERR: Unable to open Components file \n",
       "*ERR: Unable to load Components Array in main program \n"},
      {"a picture", "config/graphics/components/cube_plain.3mp",
       "*ERR: config/graphics/components/cube_plain.3mp - Unable to open Component Graphic file \n",
       "*ERR: Unable to load Components Array in main program \n"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.label);
    GameDirectory game;
    // A path that no longer exists stops the test here, instead of starting a game with nothing
    // missing.
    ASSERT_EQ(std::remove(game.File(c.removed).c_str()), 0);
    ProgramOptions options;
    options.runSeconds = 0.5;
    ProgramRun run = RunProgramIn(game.path(), options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.exitStatus, 0);
    const std::string log = ReadFile(game.File("errors.txt"));
    EXPECT_NE(log.find(c.cause), std::string::npos) << log;
    EXPECT_NE(log.find(c.fatal), std::string::npos) << log;
  }
}

TEST(CatalogueFiles, TheShippedCataloguesLoadAtStartUp) {
  GameDirectory game;
  ProgramOptions options;
  options.runSeconds = 0.5;
  ProgramRun run = RunProgramIn(game.path(), options);
  EXPECT_EQ(run.exitStatus, 0);
  const std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_NE(log.find("info: Successfully loaded language file! \n"), std::string::npos) << log;
  // These words begin both fatal lines above, so one search covers either array.
  EXPECT_EQ(log.find("Unable to load"), std::string::npos) << log;
}

}  // namespace
