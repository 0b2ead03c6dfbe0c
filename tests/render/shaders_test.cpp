/*
 * Checks that shader text is stripped of @ comments, that failed file reads return null and leave
 * a log line, and that the shipped shaders and cube data keep the shape their users rely on.
 * Parsing cases run on in-memory bytes through one helper, while the file cases go through the
 * reader, which applies the same stripping. Both routes hand back a malloc-style buffer plus a
 * length, and the caller must free the buffer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/log.h"
#include "render/shaders.h"
#include "support/test_support.h"

namespace {

std::string Parse(const std::string& bytes) {
  // Starts at a wrong value so that a parser that leaves the length unset shows up, even for empty
  // input.
  size_t length = 99;
  char* text = ParseShaderSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 &length);
  std::string out(text, length);
  // The terminator sits just past the reported length and is not counted in it.
  EXPECT_EQ(text[length], '\0');
  free(text);
  return out;
}

TEST(ShaderSource, CommentsAndTheEndByte) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // A comment runs from the first @ through its newline, so "a@b@c\nd" gives "ad". The \xff
  // literal is split because the d of "drop" would otherwise be read as another hex digit.
  const Case cases[] = {
      {"plain text passes", "void main() {}\n", "void main() {}\n"},
      {"a comment line vanishes with its newline", "a\n@ remark\nb\n", "a\nb\n"},
      {"code before a comment joins the next line", "x = 1; @ set x\ny = 2;\n", "x = 1; y = 2;\n"},
      {"a second @ inside a comment changes nothing", "a@b@c\nd", "ad"},
      {"a byte 255 ends the text", std::string("keep\xff" "drop"), "keep"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.in), c.out);
  }
}

TEST(ShaderSource, LongFilesGrowTheBuffer) {
  std::string in;
  for (int i = 0; i < 500; i++) in += "line " + std::to_string(i) + " @ comment\n";
  std::string expected;
  // Each newline goes with its comment, so the 500 lines join into one of 4390 bytes.
  for (int i = 0; i < 500; i++) expected += "line " + std::to_string(i) + " ";
  EXPECT_EQ(Parse(in), expected);
}

TEST(ShaderSource, ReadsFilesAndLogsMissingOnes) {
  FreshDirectory dir;
  InitErrorLog();
  WriteFile("shader.txt", "#version 140\n@ note\nvoid main() {}\n");
  size_t length = 0;
  char* text = ReadShaderSource("shader.txt", &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, length), "#version 140\nvoid main() {}\n");
  free(text);

  EXPECT_EQ(ReadShaderSource("nowhere.txt", &length), nullptr);
  EXPECT_NE(ReadFile("errors.txt").find("*ERR: Cannot open shader file \n"), std::string::npos);

  // One byte over the limit is the smallest size that must be refused.
  WriteFile("huge.txt", std::string(MaxShaderFileBytes + 1, 'x'));
  EXPECT_EQ(ReadShaderSource("huge.txt", &length), nullptr);
  EXPECT_NE(ReadFile("errors.txt").find("*ERR: Shader file is too large \n"), std::string::npos);
}

TEST(ShaderSource, ShippedShadersUseTheInterfaceNames) {
  struct Case {
    const char* file;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"config/shaders/MainVertShader.txt",
       {"in vec3 CubeVertices", "samplerBuffer LocTexture", "samplerBuffer ColTexture",
        "mat4 ProjectionModel", "vec3 CamLoc"}},
      {"config/shaders/2DVertShader.txt", {"in vec4 SquareVertices", "mat4 Projection2DModel"}},
      {"config/shaders/MainFragShader.txt", {"void main()"}},
      {"config/shaders/2DFragShader.txt", {"sampler2D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    size_t length = 0;
    char* text = ReadShaderSource((SourceDir() + "/" + c.file).c_str(), &length);
    ASSERT_NE(text, nullptr);
    const std::string source(text, length);
    free(text);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(source.rfind("#version 140\n", 0), 0u);
    EXPECT_EQ(source.find('@'), std::string::npos);
    for (const std::string& name : c.names) EXPECT_NE(source.find(name), std::string::npos) << name;
  }
}

TEST(CubeGeometry, ElevenCornersAndAFourteenIndexStrip) {
  // 11 corners * 3 floats * 4 bytes = 132.
  EXPECT_EQ(sizeof(CubeVertices), 132u);
  // A strip of 14 one-byte indices yields 12 triangles, two per cube face.
  EXPECT_EQ(sizeof(CubeStrip), 14u);
  // 0.03125 is 1/32, exact in binary, so plain equality works.
  for (float v : CubeVertices) EXPECT_EQ(std::abs(v), 0.03125f);
  // The repeated corners 8, 9 and 10 are corners 0, 5 and 2.
  const int repeats[3][2] = {{8, 0}, {9, 5}, {10, 2}};
  for (const auto& pair : repeats) {
    for (int axis = 0; axis < 3; axis++) {
      EXPECT_EQ(CubeVertices[3 * pair[0] + axis], CubeVertices[3 * pair[1] + axis]);
    }
  }
  for (uint8_t index : CubeStrip) EXPECT_LT(index, 11);
}

}  // namespace
