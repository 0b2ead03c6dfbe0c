// How player control reads held keys and buttons: through the window layer's worker-safe
// mirror by default; tests put a fake mirror in its place.
#pragma once

extern int (*ControlPollKey)(int key);          // PRESS or RELEASE, GLFW 2 key code
extern int (*ControlPollButton)(int button);    // PRESS or RELEASE

// 1 while the window has the focus (main thread only).
extern int (*ControlWindowActive)();

bool IsKeyHeld(int key);
bool IsButtonHeld(int button);
