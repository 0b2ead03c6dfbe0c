// The window and input layer: GLFW 3 presented with GLFW 2's behaviour. Nothing else in the
// game calls GLFW. Callbacks take no window argument and receive GLFW 2 key codes; polls
// from worker threads are answered from an atomic mirror filled on the main thread; window
// requests from workers are queued and applied after the next event poll.
#pragma once
#include <cstdint>

#include "platform/keys.h"

// Window parameters, as GLFW 2 named them.
enum WindowParam {
  PARAM_OPENED = 1,
  PARAM_ACTIVE,
  PARAM_ICONIFIED,
  PARAM_OPENGL_VERSION_MAJOR,
  PARAM_OPENGL_VERSION_MINOR,
  PARAM_OPENGL_FORWARD_COMPAT,
  PARAM_OPENGL_PROFILE,  // 0 default, 1 core, 2 compatibility
  PARAM_FSAA_SAMPLES,
};

constexpr int PROFILE_DEFAULT = 0;
constexpr int PROFILE_CORE = 1;
constexpr int PROFILE_COMPAT = 2;

// Hints for the next window, as GLFW 2 named them. -1 leaves a hint at GLFW's default.
struct WindowHints {
  int fsaaSamples = 0;
  int versionMajor = 1;
  int versionMinor = 0;
  int profile = -1;         // PROFILE_* or -1 for no hint
  int forwardCompat = -1;   // 0, 1 or -1 for no hint
  int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8;
  int depthBits = 24, stencilBits = 0;
  bool fullScreen = false;
  bool visible = true;
};

typedef int (*WindowCloseCallback)();
typedef void (*WindowSizeCallback)(int width, int height);
typedef void (*KeyCallback)(int key, int action);
typedef void (*CharCallback)(int character, int action);
typedef void (*MouseButtonCallback)(int button, int action);
typedef void (*MousePosCallback)(int x, int y);
typedef void (*MouseWheelCallback)(int position);

int PlatformInit();         // 1 on success
// The window library's own description of its latest error, for the line that tells why a
// start failed; "no reason given" when it gave none.
const char* PlatformErrorDescription();
void PlatformTerminate();
// Opens the one window with the given hints; 1 on success.
int PlatformOpenWindow(int width, int height, const WindowHints& hints);
void PlatformCloseWindow();
bool PlatformWindowIsOpen();
void PlatformGetDesktopMode(int* width, int* height);
void PlatformSetWindowTitle(const char* title);
void PlatformSwapInterval(int interval);
int PlatformGetWindowParam(int param);

// Callbacks run on the main thread inside PlatformSwapBuffers. The size callback is called
// once with the current size when it is installed, as GLFW 2 did.
void PlatformSetWindowCloseCallback(WindowCloseCallback callback);
void PlatformSetWindowSizeCallback(WindowSizeCallback callback);
void PlatformSetKeyCallback(KeyCallback callback);
void PlatformSetCharCallback(CharCallback callback);
void PlatformSetMouseButtonCallback(MouseButtonCallback callback);
void PlatformSetMousePosCallback(MousePosCallback callback);
void PlatformSetMouseWheelCallback(MouseWheelCallback callback);

// The display is gone: another client destroyed the window, the X server closed the
// connection, or any other X error came (Xlib's own handler would end the process there). The
// callback gets the cause as a short text and must not return: it ends the process. It runs
// on the thread that met the error (the main thread, where every X call is made), inside Xlib,
// so it must make no X or GL call. Installed with the window, and again at every buffer swap
// (GLFW puts Xlib's default handler back after some of its own calls). Without a callback the
// process ends with status 1.
typedef void (*DisplayLostCallback)(const char* cause);
void PlatformSetDisplayLostCallback(DisplayLostCallback callback);

// Swaps the buffers, then polls events, so every callback runs inside this call.
void PlatformSwapBuffers();
void PlatformPollEvents();

// Safe from any thread.
int PlatformGetKey(int key);          // PRESS or RELEASE, GLFW 2 code
int PlatformGetMouseButton(int button);
void PlatformGetMousePos(int* x, int* y);
void PlatformSetMousePos(int x, int y);      // queued when called off the main thread
void PlatformSetMouseWheel(int position);
void PlatformEnableMouseCursor(bool enabled);  // queued when called off the main thread
void PlatformSleep(double seconds);

// The clock in seconds. Tests may replace the source.
double PlatformGetTime();
extern double (*PlatformClockSource)();

// The window system's events as GLFW 3 reports them (GLFW 3 codes and actions); the layer's
// own handlers, also fed directly by tests.
void PlatformDeliverKey(int glfw3Key, int glfw3Action);
void PlatformDeliverMouseButton(int button, int glfw3Action);
void PlatformDeliverClose();
// A focus change; the window reports it (PARAM_ACTIVE) from the end of the poll it came in.
void PlatformDeliverFocus(int focused);
