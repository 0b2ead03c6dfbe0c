#include <gtest/gtest.h>

#include <string>

#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

TEST(Startup, OpensItsWindowRunsAndQuitsOnACloseRequest) {
  GameDirectory game;
  ProgramRun run = RunProgramIn(game.path(), {});
  EXPECT_TRUE(run.sawWindow);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_EQ(log.rfind("info: Error System Initialized \ninfo: Version 0.23.0 Demo  \n", 0), 0u)
      << log;
  EXPECT_NE(log.find("info: Number of Cores: "), std::string::npos);
  EXPECT_NE(log.find("WARN: Exiting Main Thread \n"), std::string::npos);
  EXPECT_NE(log.find("WARN: Exiting Thread 2/"), std::string::npos);
  // The options file is written with every key, ending with its End line.
  std::string options = ReadFile(game.File("config/text/options"));
  EXPECT_EQ(options.rfind("AntiAliasing 2\nFullScreen 0\n", 0), 0u);
  EXPECT_NE(options.find("\nEnd 1\n"), std::string::npos);
  // The log goes to standard output too.
  EXPECT_NE(run.output.find("info: Error System Initialized \n"), std::string::npos);
  EXPECT_TRUE(FileExists(game.File("saves")));
  EXPECT_TRUE(FileExists(game.File("cache")));
}

TEST(Startup, CommandLineServerIsWrittenButTheGameStaysSinglePlayer) {
  GameDirectory game;
  ProgramOptions options;
  options.arguments = {"127.0.0.1", "Ada"};
  options.runSeconds = 0.5;
  ProgramRun run = RunProgramIn(game.path(), options);
  EXPECT_EQ(run.exitStatus, 0);
  std::string file = ReadFile(game.File("config/text/options"));
  EXPECT_NE(file.find("\nSinglePlayer 0\n"), std::string::npos);
  EXPECT_NE(file.find("\nServerURL 127.0.0.1\n"), std::string::npos);
  EXPECT_NE(file.find("\nPlayerName Ada\n"), std::string::npos);
}

TEST(Startup, WithoutADisplayItFailsWithAStatusAndALogLine) {
  GameDirectory game;
  ProgramOptions options;
  options.withDisplay = false;
  ProgramRun run = RunProgramIn(game.path(), options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.exitStatus, 0);
  const std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_NE(log.find("*ERR: Unable to initialize graphics system \n"), std::string::npos) << log;
  // The window library's line says why, in the library's own words: here the display it lacks.
  const size_t at = log.find("*ERR: Failed to Initialize glfw");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("DISPLAY"), std::string::npos) << "the line gives no reason: " << line;
}

}  // namespace
