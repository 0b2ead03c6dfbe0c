/*
 * Opens the game's window, checks that its OpenGL context can run the renderer, and sets up the
 * state, shaders and textures the frames rely on. InitGraphics leads through this in a fixed
 * order: the window comes first because GL calls need its context, and GLEW's entry points come
 * before the version and function checks. Sizes pass through ApplyWindowSize, which updates
 * options, WindowSize, scales and matrices together, while OnWindowResize adds the GL viewport and
 * the fixed-function projection. CompatibilityMode records whether old-style calls may be used.
 */
#include "render/graphics.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/options.h"
#include "core/run_flags.h"
#include "platform/window.h"
#include "render/images.h"
#include "render/matrices.h"
#include "render/near_plane.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "ship/block.h"
#include "ship/debris.h"

uint8_t CompatibilityMode = 0;
uint16_t WindowSize[2] = {0, 0};
float GuiScale = 0.5f;
float ProjectionMatrix[16];
float ScreenMatrix[16];
unsigned int SkyboxTextures[6];

const char* const SkyboxFacePaths[6] = {
    "config/graphics/stars/stars1.png", "config/graphics/stars/stars2.png",
    "config/graphics/stars/stars3.png", "config/graphics/stars/stars4.png",
    "config/graphics/stars/stars5.png", "config/graphics/stars/stars6.png",
};

namespace {


int ClampSide(int value, int lowest) {
  if (value < lowest) return lowest;
  if (value > MaxWindowSide) return MaxWindowSide;
  return value;
}

// Reads a decimal number at *text, stopping at the first non-digit; large values saturate.
int ReadDecimal(const char** text) {
  int value = 0;
  while (**text >= '0' && **text <= '9') {
    value = value * 10 + (**text - '0');
    // Capping after each digit keeps the next step in int range, however long the number is: 65535
    // * 10 + 9 is 655359.
    if (value > 65535) value = 65535;
    ++*text;
  }
  return value;
}

}  // namespace

float ViewAspect() {
  if (WindowSize[0] == 0 || WindowSize[1] == 0) return 1.0f;
  return static_cast<float>(WindowSize[0]) / static_cast<float>(WindowSize[1]);
}

float UsableFov() {
  int fov = Options.FOV;
  if (fov < 1) fov = 1;
  if (fov > 179) fov = 179;
  return static_cast<float>(fov);
}

int CheckGLError(const char* label) {
  // glGetError hands out one error and clears it, so the label names a stretch of calls, not one
  // call: the error arose somewhere since the previous check. Further pending errors wait for the
  // next check.
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR) return 1;
  const GLubyte* described = gluErrorString(error);
  const char* text = described ? reinterpret_cast<const char*>(described) : "unknown GL error";
  printf("WARN: %s: %s \n", label, text);
  fflush(stdout);
  FILE* file = fopen(ErrorLogPath, "a+");
  if (file) {
    fprintf(file, "%s: %s\n", label, text);
    fclose(file);
  }
  return 0;
}

int OnWindowClose() {
  QuitFlag = 1;
  return 0;
}

void ApplyWindowSize(int width, int height) {
  const int w = ClampSide(width, MinWindowWidth);
  const int h = ClampSide(height, MinWindowHeight);
  Options.ScreenWidth = static_cast<uint16_t>(w);
  Options.ScreenHeight = static_cast<uint16_t>(h);
  WindowSize[0] = static_cast<uint16_t>(w);
  WindowSize[1] = static_cast<uint16_t>(h);
  const float scaleY = static_cast<float>(h) / 1080.0f;
  const float scaleX = static_cast<float>(w) / 1920.0f;
  Options.GuiScaleY = scaleY;
  Options.GuiScaleX = scaleX;
  // The smaller scale lets a 1920 x 1080 layout fit both ways: 1600 x 1200 gives scaleX 0.833 and
  // scaleY 1.111, so GuiScale is 0.833.
  GuiScale = scaleX < scaleY ? scaleX : scaleY;
  const float aspect = static_cast<float>(w) / static_cast<float>(h);
  MakePerspective(ProjectionMatrix, UsableFov(), aspect, ViewNearPlane, ViewFarPlane);
  MakeScreenOrtho(ScreenMatrix);
}

void OnWindowResize(int width, int height) {
  ApplyWindowSize(width, height);
  // Takes the clamped size, not the arguments: a 320 x 200 window gets a 640 x 480 viewport and
  // the matching aspect.
  const int w = WindowSize[0];
  const int h = WindowSize[1];
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, w, h);
  // gluPerspective multiplies onto the current matrix, so the identity has to be loaded first;
  // without it each resize would pile onto the last.
  gluPerspective(UsableFov(), static_cast<float>(w) / static_cast<float>(h), ViewNearPlane, ViewFarPlane);
  // Model-view stays selected on return because RenderFrame loads and rotates the current matrix
  // without choosing one.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Reads digits from the very start: "4.6.0 build" gives 4 and 6, "3" gives 3 and 0, and text that
// begins with a letter, or a null pointer, gives 0 and 0.
void ParseGLVersion(const char* version, int* major, int* minor) {
  const char* cursor = version ? version : "";
  *major = ReadDecimal(&cursor);
  *minor = 0;
  if (*cursor == '.') {
    ++cursor;
    *minor = ReadDecimal(&cursor);
  }
}

int CheckGLVersionStrings(const char* version, const char* renderer) {
  if (!version) version = "0.0.0";
  if (!renderer) renderer = "Unknown Renderer - This may be a bad sign.";
  int major = 0;
  int minor = 0;
  ParseGLVersion(version, &major, &minor);
  LogInfoString("OpenGL Version:", version);
  LogInfoString("Graphics Card :", renderer);
  // A version that cannot be read is let through with a log line; only a readable one that is too
  // low is refused.
  if ((major & 0xFFFF) == 0) {
    LogError("I have no idea what version of Opengl we're on. This is probably bad new. I'm going "
             "to try to run anyway, though. Good luck!");
    return 1;
  }
  if (major < 3 || (major == 3 && minor == 0)) {
    return LogError("Tesselcraft requires at least opengl 3.1 to run. If this is NOT an integrated "
                    "card, you may be able to update your opengl version by updating your drivers "
                    "from ATI/AMD or Nvidia.");
  }
  return 1;
}

int CheckGLVersion() {
  return CheckGLVersionStrings(reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                               reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

int GivePreviewLight(GraphicBlock* graphic) {
  // The new light is allocated before the old list is freed, so a failure leaves the graphic as it
  // was. calloc zeroes the remaining fields. The graphic block owns the list, which must come from
  // malloc or calloc, since it is freed here.
  LightEntry* light = static_cast<LightEntry*>(calloc(1, sizeof(LightEntry)));
  if (!light) return LogError("Could not allocate the placement preview's light.");
  light->r = light->g = light->b = 255;
  free(graphic->lights);
  graphic->lights = light;
  graphic->lightCount = 1;
  return 1;
}

int InitShipRenderRecords() {
  if (!InitDebrisParticles()) return 0;
  return GivePreviewLight(&PreviewGraphicBlock);
}

namespace {

// The hints every window of the game asks for: OpenGL 3.1 without a profile or a
// forward-compatibility request, so that drivers hand out a compatibility context.
WindowHints GameWindowHints() {
  WindowHints hints;
  hints.fsaaSamples = Options.AntiAliasing;
  hints.versionMajor = 3;
  hints.versionMinor = 1;
  hints.profile = -1;
  hints.forwardCompat = -1;
  return hints;
}

int OpenGameWindow() {
  WindowHints hints = GameWindowHints();
  int width = ClampSide(Options.ScreenWidth, MinWindowWidth);
  int height = ClampSide(Options.ScreenHeight, MinWindowHeight);
  if (Options.FullScreen) {
    // Zeros mark an unknown desktop mode; the window size from the options is then kept, still in
    // full screen.
    int desktopWidth = 0;
    int desktopHeight = 0;
    PlatformGetDesktopMode(&desktopWidth, &desktopHeight);
    if (desktopWidth > 0 && desktopHeight > 0) {
      width = ClampSide(desktopWidth, 1);
      height = ClampSide(desktopHeight, 1);
    }
    Options.ScreenWidth = static_cast<uint16_t>(width);
    Options.ScreenHeight = static_cast<uint16_t>(height);
    hints.fullScreen = true;
  }
  return PlatformOpenWindow(width, height, hints);
}

// Title, callbacks, swap interval and the first projection of a freshly opened window. The
// size callback reports the opened size as it is installed, so the projection applied next
// matches the window in every mode.
void SetUpOpenedWindow(bool withCloseCallback) {
  if (withCloseCallback) PlatformSetWindowCloseCallback(OnWindowClose);
  PlatformSetWindowTitle("Tesselcraft");
  PlatformSetWindowSizeCallback(OnWindowResize);
  PlatformSwapInterval(0);
  OnWindowResize(WindowSize[0], WindowSize[1]);
}

void DecideContextKind() {
  const bool forwardCompat = PlatformGetWindowParam(PARAM_OPENGL_FORWARD_COMPAT) == 1;
  const bool core = PlatformGetWindowParam(PARAM_OPENGL_PROFILE) == PROFILE_CORE;
  // This can only lower CompatibilityMode. Core and forward-compatible contexts lack the
  // fixed-function calls, so a driver that hands out one of them forces strict mode even when
  // compatibility was wanted.
  if (CompatibilityMode == 1 && !forwardCompat && !core) {
    LogInfo("Got compatibility mode");
  } else {
    LogWarning("We're in strict mode. Disabling old-style opengl calls");
    CompatibilityMode = 0;
  }
}

int LoadGLEntryPoints() {
  // Without this flag GLEW may leave entry points null in a core context. glewInit itself needs a
  // current context, so the window must be open by now.
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
  if (result != GLEW_OK) {
    LogInfoString("Glew Error:", reinterpret_cast<const char*>(glewGetErrorString(result)));
    return LogError("Unable to load the OpenGL entry points.");
  }
  LogInfoInt("glfw GL Major Version:", PlatformGetWindowParam(PARAM_OPENGL_VERSION_MAJOR));
  LogInfoInt("glfw GL Minor Version:", PlatformGetWindowParam(PARAM_OPENGL_VERSION_MINOR));
  return 1;
}

// Every frame calls these; a driver without one of them would crash the first draw, so
// start-up ends instead.
int HasRendererEntryPoints() {
  if (!glDrawElementsInstanced) {
    return LogError("We weren't able to grab full opengl access to glDrawElementsInstanced. We're "
                    "probably going to crash and burn now.");
  }
  struct EntryPoint {
    const void* function;
    const char* name;
  };
  const EntryPoint needed[] = {
      {reinterpret_cast<const void*>(glTexBuffer), "glTexBuffer"},
      {reinterpret_cast<const void*>(glGenBuffers), "glGenBuffers"},
      {reinterpret_cast<const void*>(glBufferData), "glBufferData"},
      {reinterpret_cast<const void*>(glBufferSubData), "glBufferSubData"},
      {reinterpret_cast<const void*>(glActiveTexture), "glActiveTexture"},
      {reinterpret_cast<const void*>(glCreateShader), "glCreateShader"},
      {reinterpret_cast<const void*>(glCreateProgram), "glCreateProgram"},
      {reinterpret_cast<const void*>(glUniformMatrix4fv), "glUniformMatrix4fv"},
      {reinterpret_cast<const void*>(glVertexAttribPointer), "glVertexAttribPointer"},
  };
  for (const EntryPoint& entry : needed) {
    if (!entry.function) {
      LogInfoString("Missing OpenGL function:", entry.name);
      return LogError("The OpenGL driver lacks functions the game needs.");
    }
  }
  return 1;
}

void SetFixedGLState() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  CheckGLError("Clear init");
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LEQUAL);
  glDepthRange(0.0, 1.0);
  glShadeModel(GL_FLAT);
  CheckGLError("Opengl misc settings");
  if (Options.AntiAliasing != 0) glEnable(GL_MULTISAMPLE);
  CheckGLError("Antialias init");
  glEnable(GL_BLEND);
  // Alpha 0.25 mixes a quarter of the new colour with three quarters of what is already there, so
  // translucent results depend on the drawing order.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  CheckGLError("Blend init");
  glEnable(GL_CULL_FACE);
  // Front faces are the ones dropped: with clockwise as front, the counter-clockwise triangles
  // stay visible. RenderFrame switches to GL_CCW for the 2D pass, where the clockwise ones stay
  // visible instead.
  glCullFace(GL_FRONT);
  glFrontFace(GL_CW);
  glPolygonMode(GL_BACK, GL_FILL);
  CheckGLError("Cull init");

  struct HintStep {
    GLenum target;
    const char* label;
  };
  static const HintStep Hints[] = {
      {GL_PERSPECTIVE_CORRECTION_HINT, "glhint1"},
      {GL_FRAGMENT_SHADER_DERIVATIVE_HINT, "glhint2"},
      {GL_CLIP_VOLUME_CLIPPING_HINT_EXT, "glhint3"},
      {GL_GENERATE_MIPMAP_HINT, "glhint4"},
      {GL_LINE_SMOOTH_HINT, "glhint5"},
      {GL_POINT_SMOOTH_HINT, "glhint6"},
      {GL_POLYGON_SMOOTH_HINT, "glhint7"},
      {GL_TEXTURE_COMPRESSION_HINT, "glhint8"},
  };
  for (const HintStep& step : Hints) {
    glHint(step.target, GL_FASTEST);
    // Some of these targets do not exist in every context. Such a hint only raises an error,
    // logged under its own label, and start-up goes on.
    CheckGLError(step.label);
  }
  glDisable(GL_DITHER);
  CheckGLError("DisableDither");
  glDisable(GL_SAMPLE_SHADING);
  CheckGLError("DisableSampleShading");
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  CheckGLError("InitialShaderProgram");
}

// Loads one face into buffer; a face that cannot be read is logged and drawn black.
void LoadSkyboxFace(uint8_t* buffer, const char* path) {
  if (LoadPng(buffer, path, SkyboxFaceSize, SkyboxFaceSize)) return;
  LogWarning("Skybox face could not be loaded; it is drawn black.");
  LogInfoString("Skybox face:", path);
  // The buffer may still hold the previous face, so without clearing it a failed face would repeat
  // that one's stars.
  memset(buffer, 0, static_cast<size_t>(SkyboxFaceSize) * SkyboxFaceSize * 4);
}

}  // namespace

int InitSkyboxTextures() {
  glActiveTexture(GL_TEXTURE2);
  // One buffer of 1024 * 1024 * 4 bytes, 4 MiB, serves all six faces in turn; GL copies the pixels
  // during each upload, so it can be reused and then freed.
  uint8_t* buffer =
      static_cast<uint8_t*>(calloc(static_cast<size_t>(SkyboxFaceSize) * SkyboxFaceSize, 4));
  if (!buffer) return LogError("Could not allocate memory for skybox texture.");
  glGenTextures(6, SkyboxTextures);
  CheckGLError("Skybox pre-init");
  for (int i = 0; i < 6; i++) {
    LoadSkyboxFace(buffer, SkyboxFacePaths[i]);
    glBindTexture(GL_TEXTURE_2D, SkyboxTextures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, SkyboxFaceSize, SkyboxFaceSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, buffer);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, SkyboxFaceSize, SkyboxFaceSize, GL_RGBA,
                      GL_UNSIGNED_BYTE, buffer);
    // This filter samples smaller levels, so it needs the full mipmap chain built above; a texture
    // without one is incomplete and would not be drawn with its image.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  CheckGLError("Skybox init");
  free(buffer);
  return 1;
}

int InitGraphics() {
  if (!PlatformInit()) {
    LogErrorFormat("Failed to Initialize glfw: %s", PlatformErrorDescription());
    return 0;
  }
  // The MesaGPU option starts in strict mode at once; otherwise compatibility is a wish that
  // DecideContextKind checks against the opened window.
  CompatibilityMode = Options.MesaGPU ? 0 : 1;
  if (!OpenGameWindow()) {
    return LogError("Unable to open a window with an OpenGL 3.1 context.");
  }
  SetUpOpenedWindow(true);
  DecideContextKind();
  // The shader, buffer and multitexture functions are pointers that GLEW fills in here, so nothing
  // before this line may call them.
  if (!LoadGLEntryPoints()) return 0;
  if (!CheckGLVersion()) return LogError("Absolutely unable to get an appropriate window. Sorry.");
  if (!HasRendererEntryPoints()) return 0;
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  LogInfoXYZ("FSAA", Options.AntiAliasing, PlatformGetWindowParam(PARAM_FSAA_SAMPLES), samples);
  CheckGLError("Early init");

  SetFixedGLState();

  if (!InitShaders3D()) return LogError("Unable to initialize 3D shaders");
  CheckGLError("PostInit3dShaders");
  if (!InitShaders2D()) return LogError("Unable to initialize 2D shaders");
  CheckGLError("PostInit2dShaders");

  GLint maxTextureSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  CheckGLError("Max Texture Size");

  if (!InitSkyboxTextures()) return 0;
  if (!InitShipRenderRecords()) return 0;

  CheckGLError("Init");
  return 1;
}

void ShutdownGraphics() {}

namespace {

struct FallbackMethod {
  int8_t minor;
  int8_t profile;        // PROFILE_* or -1 for no hint
  int8_t forwardCompat;  // 0, 1 or -1 for no hint
};

// Methods 0 to 17; -2 and -1 are handled in OpenWindowWithFallbacks.
const FallbackMethod FallbackMethods[18] = {
    {3, PROFILE_COMPAT, -1}, {3, PROFILE_DEFAULT, -1}, {3, -1, 1},
    {3, PROFILE_CORE, -1},   {3, PROFILE_CORE, 1},     {3, PROFILE_COMPAT, 0},
    {2, PROFILE_COMPAT, -1}, {2, PROFILE_DEFAULT, -1}, {2, PROFILE_CORE, -1},
    {2, -1, 1},              {2, PROFILE_COMPAT, 0},   {2, PROFILE_CORE, 1},
    {1, PROFILE_COMPAT, 0},  {1, PROFILE_DEFAULT, -1}, {1, PROFILE_CORE, -1},
    {1, -1, 1},              {1, PROFILE_COMPAT, 0},   {1, PROFILE_CORE, 1},
};

// The framebuffer of a pixel-format modifier: red, green, blue, alpha and depth bits.
void ApplyModifier(WindowHints* hints, int modifier) {
  static const int8_t Formats[6][5] = {
      {8, 8, 8, 8, 24}, {8, 8, 8, 8, 16}, {0, 0, 0, 0, 0},
      {5, 6, 5, 8, 8},  {5, 6, 5, 5, 8},  {5, 6, 5, 5, 5},
  };
  // Modifier 0 and values outside 1 to 5 use the first format. Modifier 3, for example, asks for
  // 5-6-5 colour with 8 alpha and 8 depth bits.
  const int8_t* format = (modifier >= 1 && modifier <= 5) ? Formats[modifier] : Formats[0];
  hints->redBits = format[0];
  hints->greenBits = format[1];
  hints->blueBits = format[2];
  hints->alphaBits = format[3];
  hints->depthBits = format[4];
  hints->stencilBits = 0;
}

// Judges by the method that was requested; unlike DecideContextKind it does not ask the window
// what it got.
bool IsCompatibilityMethod(int method) {
  return method == 0 || method == 5 || method == 6 || method == 10 || method == 12;
}

}  // namespace

// Each pass tries one method and advances it. Starting from method -2 and modifier 0, that is 20
// attempts; then method 18 is out of range, so the modifier rises and methods 0 to 17 follow
// again. Modifiers 1 to 5 give 18 attempts each, and reaching 6 gives up with 0. In these later
// rounds method 0 is the attempt without a version request.
int OpenWindowWithFallbacks(int8_t* method, int8_t* modifier) {
  int samples = Options.AntiAliasing;
  for (;;) {
    WindowHints hints;  // the crazy attempt below keeps GLFW's default version request
    if (*method < -2 || *method > 17) {
      LogError("Encountered some problems making an opengl window. Trying some crazy stuff in a "
               "last ditch attempt.");
      *method = 0;
      *modifier = static_cast<int8_t>(*modifier + 1);
      Options.FullScreen = 0;
      Options.ScreenWidth = 640;
      Options.ScreenHeight = 480;
      samples = 0;
      if (*modifier >= 6) {
        return LogError("I tried dozens of ways to get an opengl 3.1+ window, and was "
                        "unsuccessful. Is your graphics card old?");
      }
    } else if (*method < 0) {
      // Method -2 only adds the core, forward-compatible profile and then shares the 3.1 request
      // below with method -1.
      if (*method == -2) {
        LogInfo("Trying MacOSX window method");
        hints.profile = PROFILE_CORE;
        hints.forwardCompat = 1;
      }
      LogInfo("Trying Intel GPU window method");
      hints.versionMajor = 3;
      hints.versionMinor = 1;
    } else {
      const FallbackMethod& entry = FallbackMethods[*method];
      hints.versionMajor = 3;
      hints.versionMinor = entry.minor;
      hints.profile = entry.profile;
      hints.forwardCompat = entry.forwardCompat;
    }
    hints.fsaaSamples = samples;
    int width = Options.ScreenWidth;
    int height = Options.ScreenHeight;
    if (Options.FullScreen) {
      PlatformGetDesktopMode(&width, &height);
      hints.fullScreen = true;
      ApplyModifier(&hints, 0);
    } else {
      ApplyModifier(&hints, *modifier);
    }
    width = ClampSide(width, 1);
    height = ClampSide(height, 1);
    const int opened = PlatformOpenWindow(width, height, hints);
    *method = static_cast<int8_t>(*method + 1);
    if (opened) break;
  }
  // method was advanced after the successful attempt too, so the one used lies one below; a
  // repeated call would carry on with the next method.
  const int used = *method - 1;
  LogInfoInt("I got a window using method", used);
  LogInfoInt("The window uses modifier", *modifier);
  CompatibilityMode = IsCompatibilityMethod(used) ? 1 : 0;
  SetUpOpenedWindow(false);
  return 1;
}
