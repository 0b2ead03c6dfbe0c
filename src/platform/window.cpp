#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <time.h>

#include "platform/display_errors.h"

namespace {

GLFWwindow* Window = nullptr;
std::thread::id MainThread;

WindowCloseCallback CloseCallback = nullptr;
WindowSizeCallback SizeCallback = nullptr;
KeyCallback KeyHandler = nullptr;
CharCallback CharHandler = nullptr;
MouseButtonCallback ButtonHandler = nullptr;
MousePosCallback MousePosHandler = nullptr;
MouseWheelCallback WheelHandler = nullptr;

// The mirror that answers polls from any thread; written on the main thread only.
std::atomic<uint8_t> KeyStates[KEY_LAST + 1];
std::atomic<uint8_t> ButtonStates[MOUSE_BUTTON_LAST + 1];
std::atomic<uint8_t> WindowActive{0};
// The focus as the events of the running poll leave it; published to WindowActive when the
// poll ends. Handing the keyboard focus from the pointer to the window comes as a focus-out
// and a focus-in in one poll, and GLFW waits on the server between the two: a worker reading
// the focus meanwhile would take the window for one in the background.
uint8_t FocusOfPoll = 0;
std::atomic<uint8_t> WindowIconified{0};
std::atomic<int> MouseX{0}, MouseY{0};
// Whether the pointer is shown (GLFW's normal cursor mode, as a window opens); positions are
// then window pixels. Main thread only, as is the flag of a position reported in this poll.
bool CursorShown = true;
bool CursorReportedInPoll = false;
// The pointer was just shown: it stands where it was hidden, which the game has not been told
// as a window position (a hidden pointer reports unbounded motion), so the next read-back
// reports it even when it happens to equal the last position reported.
bool PointerJustShown = false;
std::atomic<int> WheelPosition{0};
std::atomic<int> RequestedSamples{0};

// Window requests from worker threads, applied after the next event poll.
std::atomic<uint8_t> PendingCursor{0};  // 0 none, 1 enable, 2 disable
std::atomic<uint8_t> PendingMousePos{0};
std::atomic<int> PendingMouseX{0}, PendingMouseY{0};

std::atomic<DisplayLostCallback> DisplayLostHandler{nullptr};

// For the play tests only: TESSELCRAFT_HELD_KEY_LAG names milliseconds by which a poll off the
// main thread that finds a key held answers late, as a worker preempted on a busy machine
// between its read and what it does with it would. A player never sets it.
double HeldKeyLagSeconds = 0;

void ReadHeldKeyLag() {
  const char* lag = getenv("TESSELCRAFT_HELD_KEY_LAG");
  HeldKeyLagSeconds = lag ? atof(lag) / 1000.0 : 0;
  if (!(HeldKeyLagSeconds > 0 && HeldKeyLagSeconds < 1)) HeldKeyLagSeconds = 0;
}

double ClockFromGlfw() { return glfwGetTime(); }

[[noreturn]] void EndOnLostDisplay(const char* cause) {
  if (DisplayLostCallback callback = DisplayLostHandler.load()) callback(cause);
  _exit(1);  // a callback that returned, or none: still never the default handler's exit()
}

void InstallDisplayLostHandlers() { InstallDisplayErrorHandlers(EndOnLostDisplay); }

bool OnMainThread() { return std::this_thread::get_id() == MainThread; }

void DispatchClose() {
  int allow = CloseCallback ? CloseCallback() : 1;
  if (Window) glfwSetWindowShouldClose(Window, allow ? GLFW_TRUE : GLFW_FALSE);
}

void OnClose(GLFWwindow*) { DispatchClose(); }

void OnSize(GLFWwindow*, int width, int height) {
  if (SizeCallback) SizeCallback(width, height);
}

void OnKey(GLFWwindow*, int key, int, int action, int) {
  if (action == GLFW_REPEAT) return;  // the game sees presses and releases only
  int game = Glfw3KeyToGame(key);
  if (game < 0 || game > KEY_LAST) return;
  int state = action == GLFW_PRESS ? PRESS : RELEASE;
  KeyStates[game] = static_cast<uint8_t>(state);
  if (KeyHandler) KeyHandler(game, state);
}

void OnChar(GLFWwindow*, unsigned int codepoint) {
  if (CharHandler) CharHandler(static_cast<int>(codepoint), PRESS);
}

void OnButton(GLFWwindow*, int button, int action, int) {
  if (button < 0 || button > MOUSE_BUTTON_LAST) return;
  int state = action == GLFW_PRESS ? PRESS : RELEASE;
  ButtonStates[button] = static_cast<uint8_t>(state);
  if (ButtonHandler) ButtonHandler(button, state);
}

void OnCursor(GLFWwindow*, double x, double y) {
  CursorReportedInPoll = true;
  MouseX = static_cast<int>(std::floor(x));
  MouseY = static_cast<int>(std::floor(y));
  if (MousePosHandler) MousePosHandler(MouseX, MouseY);
}

void OnScroll(GLFWwindow*, double, double y) {
  // The wheel is reported as a running position, as the game expects.
  WheelPosition += static_cast<int>(std::lround(y));
  if (WheelHandler) WheelHandler(WheelPosition);
}

void OnFocus(GLFWwindow*, int focused) { FocusOfPoll = focused ? 1 : 0; }

void OnIconify(GLFWwindow*, int iconified) { WindowIconified = iconified ? 1 : 0; }

// GLFW on X11 takes a motion that ends on the pixel of its own last warp for that warp's echo
// and drops it, however much later it comes. Showing the pointer warps it back to where it was
// hidden, which is where the player last clicked to leave the menu or the chat line: a later
// single move onto that very pixel, often onto the same button, would never be reported, and
// the menu would keep its hover where the pointer was before. So a shown pointer that no event
// of the poll reported is read back once the poll has run and reported, as GLFW 2 reported
// every move. Right after the pointer is shown it is reported whatever the last position was:
// the menu that opens takes its hover from it, and a click before any motion goes where the
// pointer stands.
void ReportPointerTheEventsMissed() {
  const bool reported = CursorReportedInPoll;
  const bool justShown = PointerJustShown;
  CursorReportedInPoll = false;
  if (!Window || !CursorShown) return;
  if (reported && !justShown) return;
  PointerJustShown = false;
  double x = 0, y = 0;
  glfwGetCursorPos(Window, &x, &y);
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  if (!justShown && px == MouseX && py == MouseY) return;
  // Outside the window the events report nothing either.
  int width = 0, height = 0;
  glfwGetWindowSize(Window, &width, &height);
  if (px < 0 || py < 0 || px >= width || py >= height) return;
  OnCursor(Window, x, y);
  CursorReportedInPoll = false;
}

void ApplyCursorMode(bool enabled) {
  if (!enabled) {
    PointerJustShown = false;
  } else if (!CursorShown) {
    PointerJustShown = true;
  }
  CursorShown = enabled;
  if (Window) glfwSetInputMode(Window, GLFW_CURSOR, enabled ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_DISABLED);
}

void ApplyMousePos(int x, int y) {
  if (Window) glfwSetCursorPos(Window, x, y);
  MouseX = x;
  MouseY = y;
}

void ApplyPendingRequests() {
  uint8_t cursor = PendingCursor.exchange(0);
  if (cursor) ApplyCursorMode(cursor == 1);
  if (PendingMousePos.exchange(0)) ApplyMousePos(PendingMouseX, PendingMouseY);
}

}  // namespace

double (*PlatformClockSource)() = ClockFromGlfw;

int PlatformInit() {
  MainThread = std::this_thread::get_id();
  ReadHeldKeyLag();
  return glfwInit() == GLFW_TRUE ? 1 : 0;
}

const char* PlatformErrorDescription() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description && description[0] ? description : "no reason given";
}

void PlatformTerminate() {
  glfwTerminate();
  Window = nullptr;
}

int PlatformOpenWindow(int width, int height, const WindowHints& hints) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_SAMPLES, hints.fsaaSamples);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, hints.versionMajor);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, hints.versionMinor);
  if (hints.profile == PROFILE_CORE) glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  if (hints.profile == PROFILE_COMPAT) glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
  if (hints.forwardCompat >= 0) glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, hints.forwardCompat);
  glfwWindowHint(GLFW_RED_BITS, hints.redBits);
  glfwWindowHint(GLFW_GREEN_BITS, hints.greenBits);
  glfwWindowHint(GLFW_BLUE_BITS, hints.blueBits);
  glfwWindowHint(GLFW_ALPHA_BITS, hints.alphaBits);
  glfwWindowHint(GLFW_DEPTH_BITS, hints.depthBits);
  glfwWindowHint(GLFW_STENCIL_BITS, hints.stencilBits);
  glfwWindowHint(GLFW_VISIBLE, hints.visible ? GLFW_TRUE : GLFW_FALSE);
  GLFWmonitor* monitor = hints.fullScreen ? glfwGetPrimaryMonitor() : nullptr;
  Window = glfwCreateWindow(width, height, "Tesselcraft", monitor, nullptr);
  if (!Window) return 0;
  CursorShown = true;
  CursorReportedInPoll = false;
  PointerJustShown = false;
  RequestedSamples = hints.fsaaSamples;
  glfwMakeContextCurrent(Window);
  glfwSetWindowCloseCallback(Window, OnClose);
  glfwSetWindowSizeCallback(Window, OnSize);
  glfwSetKeyCallback(Window, OnKey);
  glfwSetCharCallback(Window, OnChar);
  glfwSetMouseButtonCallback(Window, OnButton);
  glfwSetCursorPosCallback(Window, OnCursor);
  glfwSetScrollCallback(Window, OnScroll);
  glfwSetWindowFocusCallback(Window, OnFocus);
  glfwSetWindowIconifyCallback(Window, OnIconify);
  FocusOfPoll = glfwGetWindowAttrib(Window, GLFW_FOCUSED) ? 1 : 0;
  WindowActive = FocusOfPoll;
  WindowIconified = glfwGetWindowAttrib(Window, GLFW_ICONIFIED) ? 1 : 0;
  InstallDisplayLostHandlers();
  return 1;
}

void PlatformCloseWindow() {
  if (Window) glfwDestroyWindow(Window);
  Window = nullptr;
}

bool PlatformWindowIsOpen() { return Window != nullptr; }

void PlatformGetDesktopMode(int* width, int* height) {
  const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
  *width = mode ? mode->width : 0;
  *height = mode ? mode->height : 0;
}

void PlatformSetWindowTitle(const char* title) {
  if (Window) glfwSetWindowTitle(Window, title);
}

void PlatformSwapInterval(int interval) { glfwSwapInterval(interval); }

int PlatformGetWindowParam(int param) {
  switch (param) {
    case PARAM_OPENED: return Window ? 1 : 0;
    case PARAM_ACTIVE: return WindowActive;
    case PARAM_ICONIFIED: return WindowIconified;
    case PARAM_FSAA_SAMPLES: return RequestedSamples;
    default: break;
  }
  if (!Window) return 0;
  switch (param) {
    case PARAM_OPENGL_VERSION_MAJOR: return glfwGetWindowAttrib(Window, GLFW_CONTEXT_VERSION_MAJOR);
    case PARAM_OPENGL_VERSION_MINOR: return glfwGetWindowAttrib(Window, GLFW_CONTEXT_VERSION_MINOR);
    case PARAM_OPENGL_FORWARD_COMPAT: return glfwGetWindowAttrib(Window, GLFW_OPENGL_FORWARD_COMPAT);
    case PARAM_OPENGL_PROFILE: {
      int profile = glfwGetWindowAttrib(Window, GLFW_OPENGL_PROFILE);
      if (profile == GLFW_OPENGL_CORE_PROFILE) return PROFILE_CORE;
      if (profile == GLFW_OPENGL_COMPAT_PROFILE) return PROFILE_COMPAT;
      return PROFILE_DEFAULT;
    }
    default: return 0;
  }
}

void PlatformSetWindowCloseCallback(WindowCloseCallback callback) { CloseCallback = callback; }

void PlatformSetWindowSizeCallback(WindowSizeCallback callback) {
  SizeCallback = callback;
  if (callback && Window) {
    int width = 0, height = 0;
    glfwGetWindowSize(Window, &width, &height);
    callback(width, height);
  }
}

void PlatformSetKeyCallback(KeyCallback callback) { KeyHandler = callback; }
void PlatformSetCharCallback(CharCallback callback) { CharHandler = callback; }
void PlatformSetMouseButtonCallback(MouseButtonCallback callback) { ButtonHandler = callback; }
void PlatformSetMousePosCallback(MousePosCallback callback) { MousePosHandler = callback; }
void PlatformSetMouseWheelCallback(MouseWheelCallback callback) { WheelHandler = callback; }

void PlatformSetDisplayLostCallback(DisplayLostCallback callback) { DisplayLostHandler = callback; }

void PlatformSwapBuffers() {
  if (Window) {
    InstallDisplayLostHandlers();
    glfwSwapBuffers(Window);
  }
  PlatformPollEvents();
}

void PlatformPollEvents() {
  glfwPollEvents();
  if (Window) InstallDisplayLostHandlers();
  ReportPointerTheEventsMissed();
  WindowActive = FocusOfPoll;
  ApplyPendingRequests();
}

int PlatformGetKey(int key) {
  if (key < 0 || key > KEY_LAST) return RELEASE;
  const int state = KeyStates[key];
  if (state == PRESS && HeldKeyLagSeconds > 0 && !OnMainThread()) PlatformSleep(HeldKeyLagSeconds);
  return state;
}

int PlatformGetMouseButton(int button) {
  if (button < 0 || button > MOUSE_BUTTON_LAST) return RELEASE;
  return ButtonStates[button];
}

void PlatformGetMousePos(int* x, int* y) {
  *x = MouseX;
  *y = MouseY;
}

void PlatformSetMousePos(int x, int y) {
  if (OnMainThread()) {
    ApplyMousePos(x, y);
    return;
  }
  PendingMouseX = x;
  PendingMouseY = y;
  PendingMousePos = 1;
}

void PlatformSetMouseWheel(int position) { WheelPosition = position; }

void PlatformEnableMouseCursor(bool enabled) {
  if (OnMainThread()) {
    PendingCursor = 0;
    ApplyCursorMode(enabled);
    return;
  }
  PendingCursor = enabled ? 1 : 2;
}

void PlatformSleep(double seconds) {
  if (seconds <= 0) return;
  timespec duration;
  duration.tv_sec = static_cast<time_t>(seconds);
  duration.tv_nsec = static_cast<long>((seconds - static_cast<double>(duration.tv_sec)) * 1e9);
  nanosleep(&duration, nullptr);
}

double PlatformGetTime() { return PlatformClockSource(); }

void PlatformDeliverKey(int glfw3Key, int glfw3Action) { OnKey(nullptr, glfw3Key, 0, glfw3Action, 0); }

void PlatformDeliverMouseButton(int button, int glfw3Action) {
  OnButton(nullptr, button, glfw3Action, 0);
}

void PlatformDeliverClose() { DispatchClose(); }

void PlatformDeliverFocus(int focused) { OnFocus(nullptr, focused); }
