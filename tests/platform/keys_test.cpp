#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "platform/keys.h"
#include "platform/window.h"

namespace {

TEST(KeyMap, GameCodesMapBothWays) {
  struct Case {
    int game;
    int glfw3;
  };
  const Case cases[] = {
      {'A', GLFW_KEY_A},           {'Z', GLFW_KEY_Z},          {'0', GLFW_KEY_0},
      {KEY_SPACE, GLFW_KEY_SPACE}, {KEY_ESC, GLFW_KEY_ESCAPE}, {KEY_F1, GLFW_KEY_F1},
      {KEY_F4, GLFW_KEY_F4},       {KEY_F12, GLFW_KEY_F12},    {KEY_F25, GLFW_KEY_F25},
      {KEY_UP, GLFW_KEY_UP},       {KEY_LEFT, GLFW_KEY_LEFT},  {KEY_LSHIFT, GLFW_KEY_LEFT_SHIFT},
      {KEY_RCTRL, GLFW_KEY_RIGHT_CONTROL}, {KEY_TAB, GLFW_KEY_TAB},
      {KEY_ENTER, GLFW_KEY_ENTER}, {KEY_BACKSPACE, GLFW_KEY_BACKSPACE},
      {KEY_DEL, GLFW_KEY_DELETE},  {KEY_KP_0, GLFW_KEY_KP_0}, {KEY_KP_9, GLFW_KEY_KP_9},
      {KEY_KP_ENTER, GLFW_KEY_KP_ENTER}, {KEY_MENU, GLFW_KEY_MENU},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GameKeyToGlfw3(c.game), c.glfw3) << c.game;
    EXPECT_EQ(Glfw3KeyToGame(c.glfw3), c.game) << c.glfw3;
  }
  EXPECT_EQ(KEY_ESC, 257);
  EXPECT_EQ(KEY_F1, 258);
  EXPECT_EQ(KEY_F12, 269);
  EXPECT_EQ(Glfw3KeyToGame(GLFW_KEY_UNKNOWN), KEY_UNKNOWN);
  EXPECT_EQ(Glfw3KeyToGame(GLFW_KEY_PRINT_SCREEN), KEY_UNKNOWN);
}

TEST(KeyMap, EveryGameKeyRoundTrips) {
  for (int key = 32; key <= KEY_LAST; ++key) {
    int glfw3 = GameKeyToGlfw3(key);
    if (glfw3 == KEY_UNKNOWN) continue;
    EXPECT_EQ(Glfw3KeyToGame(glfw3), key) << key;
  }
}

int Presses = 0, Releases = 0, LastKey = 0, MirrorInCallback = -1;
void CountKey(int key, int action) {
  LastKey = key;
  MirrorInCallback = PlatformGetKey(key);
  (action == PRESS ? Presses : Releases)++;
}

TEST(InputMirror, RepeatsAreDroppedAndHeldKeysArePolledFromTheMirror) {
  PlatformSetKeyCallback(CountKey);
  PlatformDeliverKey(GLFW_KEY_W, GLFW_PRESS);
  PlatformDeliverKey(GLFW_KEY_W, GLFW_REPEAT);
  PlatformDeliverKey(GLFW_KEY_W, GLFW_REPEAT);
  EXPECT_EQ(Presses, 1);
  EXPECT_EQ(LastKey, 'W');
  EXPECT_EQ(PlatformGetKey('W'), PRESS);
  PlatformDeliverKey(GLFW_KEY_W, GLFW_RELEASE);
  EXPECT_EQ(Releases, 1);
  EXPECT_EQ(PlatformGetKey('W'), RELEASE);
  // The key map ends what a key started only once the mirror answers it let go: a worker's
  // step that reads the key after setting something from it then finds it let go, or its
  // setting came before the key map's clearing (the control step relies on this order).
  EXPECT_EQ(MirrorInCallback, RELEASE);
  PlatformDeliverKey(GLFW_KEY_F4, GLFW_PRESS);
  EXPECT_EQ(PlatformGetKey(KEY_F4), PRESS);
  PlatformDeliverKey(GLFW_KEY_F4, GLFW_RELEASE);
  EXPECT_EQ(PlatformGetKey(-5), RELEASE);
  EXPECT_EQ(PlatformGetKey(100000), RELEASE);
  PlatformSetKeyCallback(nullptr);

  PlatformDeliverMouseButton(MOUSE_BUTTON_RIGHT, GLFW_PRESS);
  EXPECT_EQ(PlatformGetMouseButton(MOUSE_BUTTON_RIGHT), PRESS);
  PlatformDeliverMouseButton(MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
  EXPECT_EQ(PlatformGetMouseButton(MOUSE_BUTTON_RIGHT), RELEASE);
}

int CloseCalls = 0;
int RefuseClose() {
  ++CloseCalls;
  return 0;
}

TEST(InputMirror, CloseRequestsGoToTheCloseCallback) {
  PlatformSetWindowCloseCallback(RefuseClose);
  PlatformDeliverClose();
  EXPECT_EQ(CloseCalls, 1);
  PlatformSetWindowCloseCallback(nullptr);
}

}  // namespace

namespace {

// Handing the keyboard focus from the pointer to the window arrives as a focus-out and a
// focus-in in one poll; the worker that opens the menu on focus loss must never see the
// window as inactive between the two.
TEST(InputMirror, TheFocusIsReportedAsTheWholePollLeftIt) {
  PlatformDeliverFocus(1);
  PlatformPollEvents();
  ASSERT_EQ(PlatformGetWindowParam(PARAM_ACTIVE), 1);

  PlatformDeliverFocus(0);
  EXPECT_EQ(PlatformGetWindowParam(PARAM_ACTIVE), 1) << "a focus change showed before its poll ended";
  PlatformDeliverFocus(1);
  PlatformPollEvents();
  EXPECT_EQ(PlatformGetWindowParam(PARAM_ACTIVE), 1);

  // A focus that stays lost shows once its poll has ended.
  PlatformDeliverFocus(0);
  PlatformPollEvents();
  EXPECT_EQ(PlatformGetWindowParam(PARAM_ACTIVE), 0);
}

}  // namespace
