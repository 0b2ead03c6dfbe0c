// The X error handlers of the window layer: every X error and the loss of the X connection end
// the process through one function, in place of Xlib's default handlers.
#pragma once

// Installs both handlers (again: GLFW puts Xlib's default error handler back after some of its
// own calls). `lost` gets the cause as a short text and must not return.
void InstallDisplayErrorHandlers(void (*lost)(const char* cause));
