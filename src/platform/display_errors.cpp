// Xlib's error handlers, kept apart from the window layer: Xlib's names (Window, Display) would
// clash with the layer's own.
#include "platform/display_errors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<void (*)(const char*)> Lost{nullptr};

void EndWith(const char* cause) {
  if (void (*lost)(const char*) = Lost.load()) lost(cause);
}

// Xlib's default handler prints the error and calls exit(): the exit handlers then meet the
// sound library's threads still running, and one of them aborts the process. A destroyed
// window shows up here first, as a failed drawing request on it.
int OnXError(Display* display, XErrorEvent* error) {
  char name[80] = "";
  XGetErrorText(display, error->error_code, name, sizeof name);
  char cause[192];
  snprintf(cause, sizeof cause, "X error %s on request %u.%u for 0x%lx", name, error->request_code,
           error->minor_code, error->resourceid);
  EndWith(cause);
  return 0;
}

// Xlib ends the process itself should this return.
int OnXConnectionLost(Display*) {
  EndWith("the connection to the X server was lost");
  return 0;
}

}  // namespace

void InstallDisplayErrorHandlers(void (*lost)(const char* cause)) {
  Lost = lost;
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXConnectionLost);
}
