// GLFW 2 key and mouse-button codes, used everywhere in the game and in config/text/options.
// Printable keys are their upper-case character; special keys start at 257.
#pragma once

constexpr int KEY_UNKNOWN = -1;
constexpr int KEY_SPACE = 32;
constexpr int KEY_SPECIAL = 256;
constexpr int KEY_ESC = 257;
constexpr int KEY_F1 = 258;  // F1 to F25 are 258 to 282
constexpr int KEY_F2 = 259;
constexpr int KEY_F3 = 260;
constexpr int KEY_F4 = 261;
constexpr int KEY_F5 = 262;
constexpr int KEY_F6 = 263;
constexpr int KEY_F7 = 264;
constexpr int KEY_F8 = 265;
constexpr int KEY_F9 = 266;
constexpr int KEY_F10 = 267;
constexpr int KEY_F11 = 268;
constexpr int KEY_F12 = 269;
constexpr int KEY_F25 = 282;
constexpr int KEY_UP = 283;
constexpr int KEY_DOWN = 284;
constexpr int KEY_LEFT = 285;
constexpr int KEY_RIGHT = 286;
constexpr int KEY_LSHIFT = 287;
constexpr int KEY_RSHIFT = 288;
constexpr int KEY_LCTRL = 289;
constexpr int KEY_RCTRL = 290;
constexpr int KEY_LALT = 291;
constexpr int KEY_RALT = 292;
constexpr int KEY_TAB = 293;
constexpr int KEY_ENTER = 294;
constexpr int KEY_BACKSPACE = 295;
constexpr int KEY_INSERT = 296;
constexpr int KEY_DEL = 297;
constexpr int KEY_PAGEUP = 298;
constexpr int KEY_PAGEDOWN = 299;
constexpr int KEY_HOME = 300;
constexpr int KEY_END = 301;
constexpr int KEY_KP_0 = 302;  // keypad 0 to 9 are 302 to 311
constexpr int KEY_KP_9 = 311;
constexpr int KEY_KP_DIVIDE = 312;
constexpr int KEY_KP_MULTIPLY = 313;
constexpr int KEY_KP_SUBTRACT = 314;
constexpr int KEY_KP_ADD = 315;
constexpr int KEY_KP_DECIMAL = 316;
constexpr int KEY_KP_EQUAL = 317;
constexpr int KEY_KP_ENTER = 318;
constexpr int KEY_KP_NUM_LOCK = 319;
constexpr int KEY_CAPS_LOCK = 320;
constexpr int KEY_SCROLL_LOCK = 321;
constexpr int KEY_PAUSE = 322;
constexpr int KEY_LSUPER = 323;
constexpr int KEY_RSUPER = 324;
constexpr int KEY_MENU = 325;
constexpr int KEY_LAST = KEY_MENU;

constexpr int MOUSE_BUTTON_LEFT = 0;
constexpr int MOUSE_BUTTON_RIGHT = 1;
constexpr int MOUSE_BUTTON_MIDDLE = 2;
constexpr int MOUSE_BUTTON_LAST = 7;

constexpr int RELEASE = 0;
constexpr int PRESS = 1;

// The GLFW 3 key code for a game key code, and back; KEY_UNKNOWN (-1) when there is none.
int GameKeyToGlfw3(int key);
int Glfw3KeyToGame(int key);
