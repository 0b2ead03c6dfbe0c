// A headless stand-in for play: the tools catalogue and ship as the current ship, the local
// player reset, a fake input mirror of held keys and buttons, and a clock the test sets.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/block_cursor.h"
#include "control/chat_line.h"
#include "control/control_step.h"
#include "control/input.h"
#include "control/input_hooks.h"
#include "control/input_poll.h"
#include "control/movement.h"
#include "control/player.h"
#include "control/ui_mode.h"
#include "core/options.h"
#include "core/run_flags.h"
#include "core/threads.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "tools_fixture.h"

struct FakeInput {
  static inline bool keys[KEY_LAST + 1];
  static inline bool buttons[MOUSE_BUTTON_LAST + 1];
  static inline double now = 100.0;
  static int Key(int key) { return key >= 0 && key <= KEY_LAST && keys[key] ? PRESS : RELEASE; }
  static int Button(int b) { return b >= 0 && b <= MOUSE_BUTTON_LAST && buttons[b] ? PRESS : RELEASE; }
  static double Clock() { return now; }
  static inline int active = 1;
  static int Active() { return active; }
};

// Keys held in the window layer's own mirror, as the game polls them, with releases that come
// while the control step runs: the step's first read of a key named in `letGo` finds it held,
// and before that read returns the key is let go as the main thread delivers it (the mirror
// marks it let go, then the key map ends what it started). This is the one interleaving the
// worker thread's step and the main thread's release allow that the step must mend itself.
struct ReleaseWhileStepReads {
  static inline std::vector<int> letGo;
  static inline bool releasing = false;
  static void Deliver(int key, int glfw3Action) { PlatformDeliverKey(GameKeyToGlfw3(key), glfw3Action); }
  static int Key(int key) {
    const int state = PlatformGetKey(key);
    if (releasing || state != PRESS) return state;
    for (size_t i = 0; i < letGo.size(); ++i) {
      if (letGo[i] != key) continue;
      letGo.erase(letGo.begin() + static_cast<long>(i));
      releasing = true;  // the release's own reads of the mirror are answered as they stand
      Deliver(key, 0);   // GLFW_RELEASE
      releasing = false;
      break;
    }
    return state;
  }
};

class InputTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    SetDefaultOptions();
    Options.ShowReticle = 1;
    Options.SinglePlayer = 0;  // no saves from Esc unless a test asks
    memset(FakeInput::keys, 0, sizeof FakeInput::keys);
    memset(FakeInput::buttons, 0, sizeof FakeInput::buttons);
    FakeInput::now = 100.0;
    savedKey_ = ControlPollKey;
    savedButton_ = ControlPollButton;
    savedClock_ = PlatformClockSource;
    ControlPollKey = FakeInput::Key;
    ControlPollButton = FakeInput::Button;
    savedActive_ = ControlWindowActive;
    FakeInput::active = 1;
    ControlWindowActive = FakeInput::Active;
    PlatformClockSource = FakeInput::Clock;
    savedList_ = ShipList;
    ShipList.ships = &ship_;
    ShipList.count = 1;
    savedPlayer_ = LocalPlayer;
    LocalPlayer = Player{};
    ResetPlayer(&LocalPlayer);
    LocalPlayer.target.stateFlags = 0;
    UiMode = UiPlay;
    MovementState = MovementFree;
    PendingAcceleration = Acceleration{0, 0, 0};
    JetThrust = 0;
    MouseRepeatTime = 0;
    CacheFlushTime = 0;
    QuitFlag = 0;
    ControlHooks = ControlHookTable{};
    ForgetPressedKeys();
  }

  void TearDown() override {
    if (mirrorInUse_) {
      ControlPollKey = PlatformGetKey;  // the releases below run no step
      ReleaseEveryKeyInWindow();
      PlatformSetKeyCallback(nullptr);
    }
    if (IsChatLineOpen()) CloseChatLine();
    ControlHooks = ControlHookTable{};
    UiMode = UiPlay;
    QuitFlag = 0;
    LocalPlayer = savedPlayer_;
    ShipList = savedList_;
    ControlPollKey = savedKey_;
    ControlPollButton = savedButton_;
    ControlWindowActive = savedActive_;
    PlatformClockSource = savedClock_;
    SetDefaultOptions();
    ToolsTest::TearDown();
  }

  // Play through the window layer: keys are pressed and let go there, the game's key map gets
  // them from it, and the step reads them from its mirror, with ReleaseWhileStepReads's
  // releases in the middle of its reads.
  void PlayThroughTheWindowLayer() {
    ReleaseWhileStepReads::letGo.clear();
    PlatformSetKeyCallback(HandleKey);
    ControlPollKey = ReleaseWhileStepReads::Key;
    mirrorInUse_ = true;
  }
  void PressInWindow(int key) { ReleaseWhileStepReads::Deliver(key, 1); }   // GLFW_PRESS
  void ReleaseInWindow(int key) { ReleaseWhileStepReads::Deliver(key, 0); }  // GLFW_RELEASE
  void ReleaseEveryKeyInWindow() {
    for (int key = 0; key <= KEY_LAST; ++key)
      if (PlatformGetKey(key) == PRESS) ReleaseInWindow(key);
  }

  void Hold(int key, bool held = true) { FakeInput::keys[key] = held; }
  void HoldButton(int button, bool held = true) { FakeInput::buttons[button] = held; }
  void Press(int key) {
    Hold(key);
    HandleKey(key, PRESS);
  }
  void Release(int key) {
    Hold(key, false);
    HandleKey(key, RELEASE);
  }
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) HandleChar(static_cast<unsigned char>(*p), PRESS);
  }
  std::string ChatText() {
    char text[ChatLineBytes];
    CopyChatLineText(text, sizeof text);
    return text;
  }

  PlayerBody& body() { return LocalPlayer.body; }
  // Puts the eye at (x, y, z) looking along -z.
  void Stand(float x, float y, float z) {
    body().relX = x;
    body().relY = y;
    body().relZ = z;
  }

 private:
  int (*savedKey_)(int) = nullptr;
  int (*savedButton_)(int) = nullptr;
  int (*savedActive_)() = nullptr;
  double (*savedClock_)() = nullptr;
  bool mirrorInUse_ = false;
  ShipListRecord savedList_{};
  Player savedPlayer_{};
};
