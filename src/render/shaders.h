// Shader programs of the 3D and the 2D pass: reading and compiling the shader files, linking,
// the voxel cube's vertex and index buffers and the two vertex arrays.
#pragma once
#include <cstddef>
#include <cstdint>

// The shader files, relative to the working directory.
extern const char* const MainVertShaderPath;
extern const char* const MainFragShaderPath;
extern const char* const VertShader2DPath;
extern const char* const FragShader2DPath;

// The one cube every voxel instance draws: 11 corners (side 1/16, centred on the origin) and a
// 14-index triangle strip over them.
extern const float CubeVertices[33];
extern const uint8_t CubeStrip[14];

extern unsigned int MainProgram;
extern unsigned int MainVao;
extern unsigned int CubeVertexBuffer;
extern unsigned int CubeStripBuffer;
extern int ProjectionModelLocation;  // uniform ProjectionModel of MainProgram
extern int CamLocLocation;           // uniform CamLoc of MainProgram
extern unsigned int Program2D;
extern unsigned int Vao2D;
extern unsigned int QuadBuffer;  // stays bound to GL_ARRAY_BUFFER; the GUI writes each quad

// A shader file's text: '@' starts a comment to the end of the line (its newline dropped too)
// and a byte 255 ends the text. Returns a heap text the caller frees and sets *length, or
// null after logging "Cannot open shader file" (or that the file is too large).
char* ReadShaderSource(const char* path, size_t* length);
// Parses the same rules from bytes in memory; the reader uses it for the file's contents.
char* ParseShaderSource(const uint8_t* bytes, size_t count, size_t* length);
// The largest shader file accepted.
constexpr size_t MaxShaderFileBytes = 1u << 20;

// The compiled shader's name, or 0 after logging why.
unsigned int CompileShaderFile(unsigned int shaderType, const char* path);
// Links and validates; the program's name, or 0 after logging. A shader name 0 fails at once.
unsigned int LinkShaderProgram(int count, const unsigned int* shaders);
// Logs a program's info log as an error.
void LogProgramInfo(unsigned int program);

int InitShaders3D();
int InitShaders2D();
