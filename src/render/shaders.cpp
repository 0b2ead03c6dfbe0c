/*
 * Turns shader text files into linked GL programs and prepares the GL state for the voxel cube and
 * the 2D quads. Each file is read, stripped of its own comment syntax, compiled and linked; a
 * failure on the way travels up as null or 0, so the two start-up functions test only the linked
 * program. Both need a current GL context with the GLEW function pointers loaded. The 3D one also
 * has the voxel texture buffers created, and ends with its program, its vertex array and texture
 * units 0 and 1 bound.
 */
#include "render/shaders.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/file_bytes.h"
#include "core/log.h"
#include "core/text_cursor.h"
#include "render/graphics.h"
#include "render/texture_buffers.h"

const char* const MainVertShaderPath = "config/shaders/MainVertShader.txt";
const char* const MainFragShaderPath = "config/shaders/MainFragShader.txt";
const char* const VertShader2DPath = "config/shaders/2DVertShader.txt";
const char* const FragShader2DPath = "config/shaders/2DFragShader.txt";

namespace {
// Half the cube's side, 1/32 of a unit, so sixteen unscaled cubes in a row span one unit.
constexpr float H = 0.03125f;
}  // namespace

// Corners 8, 9 and 10 repeat 0, 5 and 2 so the whole cube is one strip.
const float CubeVertices[33] = {
    +H, +H, +H,  +H, -H, +H,  -H, -H, +H,  -H, +H, +H,  +H, +H, -H,  +H, -H, -H,
    -H, -H, -H,  -H, +H, -H,  +H, +H, +H,  +H, -H, -H,  -H, -H, +H,
};
// Fourteen indices give 12 triangles, two for each face. The first (3, 7, 6) and the last (3, 2,
// 6) together make the x = -H face. The indices are bytes, so a draw has to name GL_UNSIGNED_BYTE
// as their type.
const uint8_t CubeStrip[14] = {3, 7, 6, 9, 10, 1, 0, 5, 4, 7, 8, 3, 2, 6};

unsigned int MainProgram = 0;
unsigned int MainVao = 0;
unsigned int CubeVertexBuffer = 0;
unsigned int CubeStripBuffer = 0;
// GL silently ignores a uniform write to location -1, so these are harmless until InitShaders3D
// has looked them up.
int ProjectionModelLocation = -1;
int CamLocLocation = -1;
unsigned int Program2D = 0;
unsigned int Vao2D = 0;
unsigned int QuadBuffer = 0;

// Copies the kept part of each line into one block. Because a comment also removes its line feed,
// "a@b", line feed, "c" becomes "ac": the next line joins directly onto whatever stood before the
// '@'. Empty input gives an empty text; null means only that the allocation failed.
char* ParseShaderSource(const uint8_t* bytes, size_t count, size_t* length) {
  // The text is never longer than the bytes, so one block with room for the NUL serves.
  char* text = static_cast<char*>(malloc(count + 1));
  if (!text) return nullptr;
  size_t used = 0;
  TextCursor cursor = MakeTextCursor(bytes, count);
  while (!TextAtEnd(cursor)) {
    const TextLine line = ReadTextLine(&cursor, SIZE_MAX);
    // The end byte is searched first and limits the search for '@', so an '@' behind it counts for
    // nothing.
    const char* end = static_cast<const char*>(memchr(line.text, 255, line.length));
    const size_t usable = end ? static_cast<size_t>(end - line.text) : line.length;
    const char* comment = static_cast<const char*>(memchr(line.text, '@', usable));
    const size_t kept = comment ? static_cast<size_t>(comment - line.text) : usable;
    if (kept) memcpy(text + used, line.text, kept);
    used += kept;
    // Leaves before the line feed is added, but after the part of the line in front of the end
    // byte was copied.
    if (end) break;
    // A comment takes its line's line feed with it.
    if (!comment && line.hasLineFeed) text[used++] = '\n';
  }
  text[used] = 0;
  if (length) *length = used;
  return text;
}

char* ReadShaderSource(const char* path, size_t* length) {
  std::vector<uint8_t> bytes;
  const int read = ReadFileBytes(path, MaxShaderFileBytes, &bytes);
  if (read == 0) {
    LogError("Cannot open shader file");
    LogInfoString("Shader file:", path);
    return nullptr;
  }
  if (read == 2) {
    LogError("Shader file is too large");
    LogInfoString("Shader file:", path);
    return nullptr;
  }
  // The result is a separate heap block, so it outlives the byte vector.
  char* text = ParseShaderSource(bytes.data(), bytes.size(), length);
  if (!text) LogError("Cannot allocate memory for shader file");
  return text;
}

unsigned int CompileShaderFile(unsigned int shaderType, const char* path) {
  size_t length = 0;
  char* source = ReadShaderSource(path, &length);
  if (!source) return 0;
  const GLuint shader = glCreateShader(shaderType);
  const GLchar* sources[1] = {source};
  // The length is passed explicitly, so GL does not search for the terminating NUL.
  const GLint lengths[1] = {static_cast<GLint>(length)};
  glShaderSource(shader, 1, sources, lengths);
  glCompileShader(shader);
  // glShaderSource has already copied the text, so it can be freed here once for both outcomes.
  free(source);
  // Starts as failure: if the query itself fails and writes nothing, the shader is still rejected.
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return shader;

  LogError("Couldn't compile shader!");
  LogInfoString("Shader file:", path);
  GLint logLength = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 0) {
    // The extra zeroed byte keeps the log terminated whatever length the driver reports.
    char* log = static_cast<char*>(calloc(static_cast<size_t>(logLength) + 1, 1));
    if (log) {
      glGetShaderInfoLog(shader, logLength, nullptr, log);
      LogError(log);
      free(log);
    }
  }
  glDeleteShader(shader);
  return 0;
}

void LogProgramInfo(unsigned int program) {
  GLint logLength = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength <= 0) return;
  char* log = static_cast<char*>(calloc(static_cast<size_t>(logLength) + 1, 1));
  if (!log) return;
  glGetProgramInfoLog(program, logLength, nullptr, log);
  LogError(log);
  free(log);
}

// Takes the results of CompileShaderFile unchecked, since a 0 among them abandons the program.
// Deleting the program also detaches the shaders attached so far.
unsigned int LinkShaderProgram(int count, const unsigned int* shaders) {
  const GLuint program = glCreateProgram();
  for (int i = 0; i < count; i++) {
    if (shaders[i] == 0) {
      glDeleteProgram(program);
      return 0;
    }
    glAttachShader(program, shaders[i]);
  }
  glLinkProgram(program);
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    LogError("Couldn't link program!");
  } else {
    // Validation judges the program against the GL state of the moment, so what is bound before
    // this call can affect the result.
    glValidateProgram(program);
    glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
    if (status == GL_TRUE) return program;
    LogError("Program failed validation!");
  }
  // The log belongs to the program object and must be read before the deletion.
  LogProgramInfo(program);
  glDeleteProgram(program);
  return 0;
}

namespace {

// Records whichever buffer is bound to GL_ARRAY_BUFFER into the bound vertex array, so
// CubeVertexBuffer and MainVao must both be bound first. Stride 0 means tightly packed corners of
// three floats.
void PointCubeVertices(GLint attribute) {
  glVertexAttribPointer(static_cast<GLuint>(attribute), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
}

}  // namespace

int InitShaders3D() {
  GLint maxTexels = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &maxTexels);
  // Must be stored before InitVoxelTextureBuffers, which caps its buffers by this value.
  MaxTextureBufferSize = maxTexels;
  LogInfoInt("Max Texture Buffer size: ", MaxTextureBufferSize);
  CheckGLError("InitShaders0");

  InitVoxelTextureBuffers();

  // GLEW leaves the pointer null when the driver lacks the function, and calling it would crash.
  if (!glGenVertexArrays) {
    return LogError("Glew failed to find VAO support. Please contact Quendrick.");
  }
  glGenVertexArrays(1, &MainVao);
  // Bound before the buffers below, because the vertex array records the index buffer binding and
  // the attribute set-up.
  glBindVertexArray(MainVao);
  CheckGLError("InitShaders VBO");

  unsigned int shaders[2];
  shaders[0] = CompileShaderFile(GL_VERTEX_SHADER, MainVertShaderPath);
  shaders[1] = CompileShaderFile(GL_FRAGMENT_SHADER, MainFragShaderPath);
  MainProgram = LinkShaderProgram(2, shaders);
  if (MainProgram == 0) return 0;
  CheckGLError("InitShaders MakeShaders");

  glUseProgram(MainProgram);
  CheckGLError("InitShaders Use shaders");

  glGenBuffers(1, &CubeStripBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, CubeStripBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(CubeStrip), CubeStrip, GL_STATIC_DRAW);
  CheckGLError("InitShaders IBO");

  glGenBuffers(1, &CubeVertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, CubeVertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(CubeVertices), CubeVertices, GL_STATIC_DRAW);
  CheckGLError("InitShaders Bind VBO");

  const GLint cubeAttribute = glGetAttribLocation(MainProgram, "CubeVertices");
  // The location is also negative when the shader declares the attribute but does not use it,
  // since the linker drops it.
  if (cubeAttribute < 0) return LogError("Main vertex shader has no CubeVertices attribute");
  PointCubeVertices(cubeAttribute);
  CheckGLError("InitShaders VertexAttribPointer");
  glEnableVertexAttribArray(static_cast<GLuint>(cubeAttribute));
  CheckGLError("InitShaders VertexAttribArray1");

  // Samplers take unit numbers, not texture names: 0 and 1 match the units InitVoxelTextureBuffers
  // gives the position and colour textures. The program must be in use for these writes to reach
  // it.
  glUniform1i(glGetUniformLocation(MainProgram, "LocTexture"), 0);
  CheckGLError("InitShaders Uniforms1");
  glUniform1i(glGetUniformLocation(MainProgram, "ColTexture"), 1);
  CheckGLError("InitShaders Uniforms2");

  ProjectionModelLocation = glGetUniformLocation(MainProgram, "ProjectionModel");
  CheckGLError("InitShaders CamLoc1");
  CamLocLocation = glGetUniformLocation(MainProgram, "CamLoc");
  CheckGLError("InitShaders CamLoc2");

  glUseProgram(MainProgram);
  CheckGLError("InitShaders use 2");
  // A texture binding belongs to the active unit, so each unit is selected before its texture is
  // bound.
  glActiveTexture(GL_TEXTURE0);
  CheckGLError("InitShaders Bind1");
  glBindBuffer(GL_ARRAY_BUFFER, CubeVertexBuffer);
  CheckGLError("InitShaders Bind2");
  glBindBuffer(GL_TEXTURE_BUFFER, LocTextureBuffer);
  CheckGLError("InitShaders Bind3");
  glBindTexture(GL_TEXTURE_BUFFER, LocTextureId);
  CheckGLError("InitShaders Bind4");
  PointCubeVertices(cubeAttribute);
  CheckGLError("InitShaders Bind5");
  glActiveTexture(GL_TEXTURE1);
  CheckGLError("InitShaders Bind6");
  glBindBuffer(GL_TEXTURE_BUFFER, ColTextureBuffer);
  CheckGLError("InitShaders Bind7");
  glBindTexture(GL_TEXTURE_BUFFER, ColTextureId);
  CheckGLError("InitShaders Bind8");

  return LogInfo("Successfully initialized shaders");
}

int InitShaders2D() {
  glGenBuffers(1, &QuadBuffer);
  // Must still be bound at glVertexAttribPointer below, which ties the attribute to this buffer.
  // No storage is allocated here.
  glBindBuffer(GL_ARRAY_BUFFER, QuadBuffer);

  unsigned int shaders[2];
  shaders[0] = CompileShaderFile(GL_VERTEX_SHADER, VertShader2DPath);
  shaders[1] = CompileShaderFile(GL_FRAGMENT_SHADER, FragShader2DPath);
  Program2D = LinkShaderProgram(2, shaders);
  if (Program2D == 0) return 0;

  if (!glGenVertexArrays) {
    return LogError("Glew failed to find VAO support. Please contact Quendrick.");
  }
  glGenVertexArrays(1, &Vao2D);
  // Replaces any vertex array bound before, so a 3D draw has to bind MainVao again.
  glBindVertexArray(Vao2D);
  // Other set-up can leave another unit active (InitShaders3D ends on unit 1), and the texture
  // parameters below go to the active unit's 2D texture.
  glActiveTexture(GL_TEXTURE0);

  const GLint squareAttribute = glGetAttribLocation(Program2D, "SquareVertices");
  if (squareAttribute < 0) return LogError("2D vertex shader has no SquareVertices attribute");
  glVertexAttribPointer(static_cast<GLuint>(squareAttribute), 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(static_cast<GLuint>(squareAttribute));

  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return 1;
}
