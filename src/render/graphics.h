// The game's single window with its OpenGL 3.1 context, the fixed GL state, the projections
// kept in step with the window size, and the labelled GL error check.
#pragma once
#include <cstdint>

struct GraphicBlock;

extern uint8_t CompatibilityMode;   // 1 when the fixed-function pipeline may be used
extern uint16_t WindowSize[2];      // width, height last applied by OnWindowResize
extern float GuiScale;              // min(GuiScaleX, GuiScaleY)
extern float ProjectionMatrix[16];  // perspective projection of the 3D pass
extern float ScreenMatrix[16];      // pixel projection of the 2D pass
extern unsigned int SkyboxTextures[6];  // star-field faces, stars1.png to stars6.png

// The smallest and largest window the game applies; a smaller window is drawn as 640 x 480.
constexpr int MinWindowWidth = 640;
constexpr int MinWindowHeight = 480;
constexpr int MaxWindowSide = 16384;
// Side of a skybox face in pixels.
constexpr uint32_t SkyboxFaceSize = 1024;
extern const char* const SkyboxFacePaths[6];

int InitGraphics();
void ShutdownGraphics();
int OnWindowClose();
void OnWindowResize(int width, int height);
int CheckGLError(const char* label);
int CheckGLVersion();
// Loads the six star-field faces into SkyboxTextures on texture unit 2; a face that cannot be
// read is logged and drawn black. 0 only when the face buffer cannot be allocated.
int InitSkyboxTextures();
// Tries many context and pixel-format combinations until a window opens; method and modifier
// are the caller's counters. Not used by the game's start-up.
int OpenWindowWithFallbacks(int8_t* method, int8_t* modifier);

// Applies the size rule of OnWindowResize to the options, scales and matrices without
// touching GL.
void ApplyWindowSize(int width, int height);
// Parses "major.minor..." as the version check does; missing fields count as 0.
void ParseGLVersion(const char* version, int* major, int* minor);
// The version check on the two strings GL reports (null when it reports none).
int CheckGLVersionStrings(const char* version, const char* renderer);
// The field of view the projections use: the FOV option brought into 1..179 degrees.
float UsableFov();
// The width of the window over its height, as the 3D projection takes it (1 before a size).
float ViewAspect();
// The records the renderer sets up for the ship model: the empty debris particle array and the
// placement preview's one white light. Needs no GL. 1, or 0 after logging.
int InitShipRenderRecords();
// Gives a graphic block the one white light at its own cell that the placement preview uses.
// 1 on success, 0 when the light list cannot be allocated.
int GivePreviewLight(GraphicBlock* graphic);
