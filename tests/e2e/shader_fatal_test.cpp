/*
 * Runs the real program without one of its shader files and checks that it ends by itself with a
 * failure status and logged errors.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

TEST(ShaderFiles, AMissingShaderFileEndsStartUpWithAStatus) {
  GameDirectory game;
  // Stops here if the file was not there to remove, as after a rename.
  ASSERT_EQ(std::remove(game.File("config/shaders/MainFragShader.txt").c_str()), 0);
  ProgramOptions options;
  options.runSeconds = 0.5;
  ProgramRun run = RunProgramIn(game.path(), options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.exitStatus, 0);
  const std::string log = ReadFile(game.File("errors.txt"));
  // The failure is logged at three levels, from file to graphics system; their order goes
  // unchecked.
  EXPECT_NE(log.find("*ERR: Cannot open shader file \n"), std::string::npos) << log;
  EXPECT_NE(log.find("*ERR: Unable to initialize 3D shaders \n"), std::string::npos);
  EXPECT_NE(log.find("*ERR: Unable to initialize graphics system \n"), std::string::npos);
}

}  // namespace
