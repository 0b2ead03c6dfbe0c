/*
 * Translates key codes between the game's numbering and GLFW 3's, in both directions. Each
 * function tries the shared printable range first, then the two runs that differ by a constant
 * (function keys and keypad digits), and last searches one table that both use, so a new pair
 * added there works both ways. The functions keep no state.
 */
#include "platform/keys.h"

#include <GLFW/glfw3.h>

namespace {

// Each code should appear once per column, as the searches stop at the first match.
struct KeyPair {
  int game;
  int glfw3;
};

// Every special key of the game's code table with its GLFW 3 code. Printable keys (32 to 255)
// have the same code in both and are not listed.
const KeyPair SpecialKeys[] = {
    {KEY_ESC, GLFW_KEY_ESCAPE},       {KEY_UP, GLFW_KEY_UP},
    {KEY_DOWN, GLFW_KEY_DOWN},        {KEY_LEFT, GLFW_KEY_LEFT},
    {KEY_RIGHT, GLFW_KEY_RIGHT},      {KEY_LSHIFT, GLFW_KEY_LEFT_SHIFT},
    {KEY_RSHIFT, GLFW_KEY_RIGHT_SHIFT}, {KEY_LCTRL, GLFW_KEY_LEFT_CONTROL},
    {KEY_RCTRL, GLFW_KEY_RIGHT_CONTROL}, {KEY_LALT, GLFW_KEY_LEFT_ALT},
    {KEY_RALT, GLFW_KEY_RIGHT_ALT},   {KEY_TAB, GLFW_KEY_TAB},
    {KEY_ENTER, GLFW_KEY_ENTER},      {KEY_BACKSPACE, GLFW_KEY_BACKSPACE},
    {KEY_INSERT, GLFW_KEY_INSERT},    {KEY_DEL, GLFW_KEY_DELETE},
    {KEY_PAGEUP, GLFW_KEY_PAGE_UP},   {KEY_PAGEDOWN, GLFW_KEY_PAGE_DOWN},
    {KEY_HOME, GLFW_KEY_HOME},        {KEY_END, GLFW_KEY_END},
    {KEY_KP_DIVIDE, GLFW_KEY_KP_DIVIDE}, {KEY_KP_MULTIPLY, GLFW_KEY_KP_MULTIPLY},
    {KEY_KP_SUBTRACT, GLFW_KEY_KP_SUBTRACT}, {KEY_KP_ADD, GLFW_KEY_KP_ADD},
    {KEY_KP_DECIMAL, GLFW_KEY_KP_DECIMAL}, {KEY_KP_EQUAL, GLFW_KEY_KP_EQUAL},
    {KEY_KP_ENTER, GLFW_KEY_KP_ENTER}, {KEY_KP_NUM_LOCK, GLFW_KEY_NUM_LOCK},
    {KEY_CAPS_LOCK, GLFW_KEY_CAPS_LOCK}, {KEY_SCROLL_LOCK, GLFW_KEY_SCROLL_LOCK},
    {KEY_PAUSE, GLFW_KEY_PAUSE},      {KEY_LSUPER, GLFW_KEY_LEFT_SUPER},
    {KEY_RSUPER, GLFW_KEY_RIGHT_SUPER}, {KEY_MENU, GLFW_KEY_MENU},
};

}  // namespace

int GameKeyToGlfw3(int key) {
  if (key >= 32 && key < KEY_SPECIAL) return key;
  // Both numberings run without gaps here, so the distance carries over: KEY_F5 (262) is 4 past
  // KEY_F1 and gives GLFW_KEY_F1 + 4.
  if (key >= KEY_F1 && key <= KEY_F25) return GLFW_KEY_F1 + (key - KEY_F1);
  if (key >= KEY_KP_0 && key <= KEY_KP_9) return GLFW_KEY_KP_0 + (key - KEY_KP_0);
  for (const KeyPair& pair : SpecialKeys) {
    if (pair.game == key) return pair.glfw3;
  }
  return KEY_UNKNOWN;
}

int Glfw3KeyToGame(int key) {
  // The upper bound excludes 256, which is GLFW 3's Escape and has to reach the table.
  if (key >= 32 && key < KEY_SPECIAL) return key;
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) return KEY_F1 + (key - GLFW_KEY_F1);
  if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) return KEY_KP_0 + (key - GLFW_KEY_KP_0);
  for (const KeyPair& pair : SpecialKeys) {
    if (pair.glfw3 == key) return pair.game;
  }
  // Keys with no game code, such as Print Screen, end here; OnKey in the window layer drops the
  // negative result.
  return KEY_UNKNOWN;
}
