// The key map, the chat line, mouse look, the wheel and the mouse buttons, headless.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <thread>

#include "input_fixture.h"
#include "control/placement_tools.h"
#include "net/block_edits.h"
#include "render/scene.h"
#include "ship/placement.h"
#include "ship/subvoxel.h"

namespace {

using Keys = InputTest;

int toggles = 0;
int advances = 0;
int ToggleToMenu() {
  ++toggles;
  UiMode = UiMode == UiMenu ? UiPlay : UiMenu;
  return UiMode == UiMenu ? 1 : 0;
}
uint8_t WaitingForUse() { return TutorialWaitUse; }
void CountAdvance() { ++advances; }

// The player three cells in front of a wall at z = 100, looking at it.
void AimAtWall() {
  LocalPlayer.body.relX = 100.5f;
  LocalPlayer.body.relY = 100.5f;
  LocalPlayer.body.relZ = 103.5f;
  UpdateLocalBlockTarget();
}

TEST_F(Keys, TheFirstMatchingEntryActsAndShadowsTheRest) {
  toggles = advances = 0;
  Options.Tutorial = 0;
  ControlHooks.toggleUiMode = ToggleToMenu;
  ControlHooks.tutorialWait = WaitingForUse;
  ControlHooks.advanceTutorial = CountAdvance;
  // Use bound to 'T': the chat line does not open; without the tutorial nothing happens.
  Options.Use = 'T';
  Press('T');
  EXPECT_EQ(UiMode, UiPlay);
  EXPECT_EQ(advances, 0);
  Options.Tutorial = 1;
  Press('T');
  EXPECT_EQ(advances, 1);
  Options.Tutorial = 0;
  Options.Use = 'E';
  // BlockSelect bound to Esc: Esc toggles as BlockSelect, once.
  Options.BlockSelect = KEY_ESC;
  Press(KEY_ESC);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(UiMode, UiMenu);
  // A movement key bound to F10 jets instead of toggling the collision.
  Options.BlockSelect = 'Q';
  UiMode = UiPlay;
  Options.MoveUp = KEY_F10;
  const uint8_t collision = Options.PlayerCollision;
  Press(KEY_F10);
  EXPECT_EQ(Options.PlayerCollision, collision);
  EXPECT_TRUE(LocalPlayer.controlFlags.load() & ControlJetting);
}

TEST_F(Keys, MovementKeysJetUnlessStopIsHeldOrTheMenuIsOpen) {
  Press('W');
  EXPECT_TRUE(LocalPlayer.controlFlags.load() & ControlJetting);
  Release('W');
  EXPECT_FALSE(LocalPlayer.controlFlags.load() & ControlJetting);
  Hold(Options.Stop);
  Press('W');
  EXPECT_FALSE(LocalPlayer.controlFlags.load() & ControlJetting);
  Hold(Options.Stop, false);
  UiMode = UiMenu;
  Press('A');
  EXPECT_FALSE(LocalPlayer.controlFlags.load() & ControlJetting);
}

TEST_F(Keys, ReleasingStopLetsGoOfTheHullAndPushesOffWithAMovementKeyHeld) {
  body().status |= BodyHoldingHull;
  MovementState = MovementBraking;
  Hold('W');
  Release(Options.Stop);
  EXPECT_FALSE(body().status.load() & BodyHoldingHull);
  EXPECT_TRUE(LocalPlayer.controlFlags.load() & ControlPushOff);
  EXPECT_EQ(MovementState, MovementFree);
  Release('W');
  EXPECT_FALSE(LocalPlayer.controlFlags.load() & ControlPushOff);
}

TEST_F(Keys, FunctionKeys) {
  Press(KEY_F3);
  EXPECT_EQ(Options.PhotoMode, 1);
  EXPECT_EQ(Options.HudVisible, 0);
  EXPECT_TRUE(LocalPlayer.target.modeFlags.load() & TargetPhoto);
  Press(KEY_F3);
  EXPECT_EQ(Options.PhotoMode, 0);
  EXPECT_FALSE(LocalPlayer.target.modeFlags.load() & TargetPhoto);
  Press(KEY_F4);
  EXPECT_EQ(QuitFlag, 0);
  Hold(KEY_RALT);
  Press(KEY_F4);
  EXPECT_EQ(QuitFlag, 1);
  QuitFlag = 0;
  const uint8_t collision = Options.PlayerCollision;
  Press(KEY_F10);
  EXPECT_EQ(Options.PlayerCollision, !collision);
  const uint8_t timings = Options.DebugTimings;
  Press(KEY_F2);
  EXPECT_EQ(Options.DebugTimings, !timings);
  ship_.ComScruffiness = 0.1f;
  Press(KEY_F7);
  EXPECT_FLOAT_EQ(ship_.ComScruffiness, 0.1f) << "not above 0.1";
  Press(KEY_F8);
  EXPECT_FLOAT_EQ(ship_.MatScruffiness, 0.15f);
}

TEST_F(Keys, TheCacheFlushActsAtMostOnceInFiveSeconds) {
  Put(10, 10, 10, Cube);
  Press(KEY_F12);
  FakeInput::now += 4.0;
  Press(KEY_F12);
  FakeInput::now += 1.5;
  Hold(KEY_LCTRL);
  Press(KEY_F12);
  const std::string log = Log();
  size_t first = log.find("Emptying Lighting and Graphics Cache \n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Emptying Lighting and Graphics Cache \n", first + 1), std::string::npos);
  EXPECT_NE(log.find("then regnerating it ALL."), std::string::npos);
}

// A key against another thread's work on the ship, under the locks the game's threads take.
struct KeyAgainstAThread {
  const char* name;
  int key;
  bool placing;  // the thread places and removes a block on the debug ray's line; else it
                 // rebuilds every mesh
};
const KeyAgainstAThread KeysAgainstThreads[] = {
    {"F8", KEY_F8, false}, {"F7", KEY_F7, false}, {"F9", KEY_F9, false},
    {"F12", KEY_F12, false}, {"F5", KEY_F5, true},
};

// On another thread, in turns with the key on this one, the scene builder rebuilds every mesh
// from the ship's looks under WorldMutex, or placement places and removes a block under it.
// The turns are counted relaxed, so that waiting for them orders nothing: a ThreadSanitizer
// build reports a key that changes, frees or reads what the other thread touched without
// taking its lock (the debug ray reads the voxel tree without it, as the cursor does, which
// the atomic cell bytes allow). F9 prints the mesh the builder made in the turn before.
TEST_F(Keys, TheLookAndDebugKeysTakeTheLocksOfTheThreadsThatBuildAndPlace) {
  Put(100, 100, 100, Cube);
  AimAtWall();
  ASSERT_EQ(LocalPlayer.target.anchorZ, 100);
  const Player viewer = CopyPlayerUnderMovementLock(LocalPlayer);
  const Block placed = LocalPlayer.selection;
  constexpr int Rounds = 20;
  testing::internal::CaptureStdout();
  for (const KeyAgainstAThread& c : KeysAgainstThreads) {
    SCOPED_TRACE(c.name);
    std::atomic<int> turns{0};
    auto awaitTurn = [&turns](int turn) {
      while (turns.load(std::memory_order_relaxed) < turn) std::this_thread::yield();
    };
    std::thread other([&] {
      for (int i = 0; i < Rounds; ++i) {
        awaitTurn(2 * i);
        if (!c.placing) {
          LockMutex(&WorldMutex);
          RebuildShipMeshes(&ship_, viewer);
          UnlockMutex(&WorldMutex);
        } else if (i % 2 == 0) {
          PlaceBlock(placed, 100, 100, 110, ship_);
        } else {
          RemoveBlock(100, 100, 110, ship_);
        }
        turns.fetch_add(1, std::memory_order_relaxed);
      }
    });
    for (int i = 0; i < Rounds; ++i) {
      awaitTurn(2 * i + 1);
      FakeInput::now += 6.0;  // past the cache flush's pause
      Press(c.key);
      turns.fetch_add(1, std::memory_order_relaxed);
    }
    other.join();
  }
  fflush(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  size_t meshes = 0;
  for (size_t at = printed.find("Cache: "); at != std::string::npos; at = printed.find("Cache: ", at + 1)) ++meshes;
  EXPECT_EQ(meshes, static_cast<size_t>(Rounds)) << "F9 did not print the builder's mesh of the pointed block";
}

TEST_F(Keys, EscSavesTheShipWhenItOpensTheMenuInSinglePlayer) {
  ControlHooks.toggleUiMode = ToggleToMenu;
  Options.SinglePlayer = 1;
  Put(10, 10, 10, Cube);
  free(ship_.fileName);
  ship_.fileName = strdup("EscSaved");
  Press(KEY_ESC);
  EXPECT_TRUE(FileExists("saves/EscSaved.hvb")) << Log();
  remove("saves/EscSaved.hvb");
  Press(KEY_ESC);  // closes the menu: no save
  EXPECT_FALSE(FileExists("saves/EscSaved.hvb"));
}

// --- Chat line ----------------------------------------------------------------------------

using Chat = InputTest;

TEST_F(Chat, TheOpeningKeysCharacterIsDroppedAndEnterCloses) {
  Press('T');
  EXPECT_EQ(UiMode, UiChat);
  Type("t");
  EXPECT_EQ(ChatText(), "|");
  Type("hi");
  EXPECT_EQ(ChatText(), "hi|");
  char sent[ChatLineBytes];
  EXPECT_EQ(FinishChatLine(sent, sizeof sent), 1);
  EXPECT_STREQ(sent, "hi");
  EXPECT_EQ(UiMode, UiPlay);
  EXPECT_FALSE(IsChatLineOpen());
  EXPECT_EQ(ChatLine.cursor, ChatCursorClosed);
}

TEST_F(Chat, EditsFollowTheTable) {
  struct Case {
    const char* name;
    const char* typed;     // after the dropped opening character
    int backspaces;
    const char* shown;
    int sends;
  };
  const Case cases[] = {
      {"empty line sends nothing", "", 0, "|", 0},
      {"backspace at 0 does nothing", "", 2, "|", 0},
      {"backspace deletes", "abc", 1, "ab|", 1},
      {"deleted to nothing", "ab", 2, "|", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Press('T');
    Type("t");
    Type(c.typed);
    for (int i = 0; i < c.backspaces; ++i) Press(KEY_BACKSPACE);
    EXPECT_EQ(ChatText(), c.shown);
    char sent[ChatLineBytes];
    EXPECT_EQ(FinishChatLine(sent, sizeof sent), c.sends);
  }
  // Enter through the key map closes the line too.
  Press('T');
  Type("tx");
  Press(KEY_ENTER);
  EXPECT_EQ(UiMode, UiPlay);
  Press('T');
  Press(KEY_ESC);
  EXPECT_EQ(UiMode, UiPlay);
  EXPECT_FALSE(IsChatLineOpen());
}

TEST_F(Chat, TheHudGetsASnapshotOfTheOpenLine) {
  char text[ChatLineBytes];
  int16_t cursor = 0;
  double blink = 0;
  EXPECT_FALSE(SnapshotChatLine(text, sizeof text, &cursor, &blink));
  Press('T');
  Type("tok");
  ASSERT_TRUE(SnapshotChatLine(text, sizeof text, &cursor, &blink));
  EXPECT_STREQ(text, "ok|");
  EXPECT_EQ(cursor, 2);
  EXPECT_DOUBLE_EQ(blink, FakeInput::now + 0.6);
}

TEST_F(Chat, OnlyPrintableCharactersWithinTheCapAreTaken) {
  Press('T');
  Type("t");
  HandleChar(321, PRESS);  // its low 8 bits are 'A'
  HandleChar(283, PRESS);
  HandleChar(10, PRESS);
  HandleChar(0x263A, PRESS);
  HandleChar('z', RELEASE);
  EXPECT_EQ(ChatText(), "|");
  for (int i = 0; i < 300; ++i) HandleChar('a' + i % 26, PRESS);
  EXPECT_EQ(ChatLine.charCount, ChatLineMaxChars);
  const std::string shown = ChatText();
  EXPECT_EQ(shown.size(), static_cast<size_t>(ChatLineMaxChars + 1));
  EXPECT_EQ(shown.back(), '|');
}

TEST_F(Chat, AnUnprintableFirstCharacterIsTheDroppedOneAndTheNextIsShown) {
  Press('T');
  HandleChar(0x263A, PRESS);  // the opening key's character event, not one the fonts draw
  Type("ab");
  EXPECT_EQ(ChatText(), "ab|");
}

uint8_t tutorialWait = 0;
uint8_t CurrentWait() { return tutorialWait; }

class ChatKeys : public InputTest {
 protected:
  // Types a line as a player does: each character's key pressed, its character, the release.
  void TypeLine(const char* text) {
    for (const char* p = text; *p; ++p) {
      const int key = *p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p;
      Press(key);
      HandleChar(static_cast<unsigned char>(*p), PRESS);
      Release(key);
    }
  }
};

// The chat line and the menu as the player opens and closes them.
struct Overlay {
  const char* name;
  uint8_t mode;
};
const Overlay Overlays[] = {{"chat line", UiChat}, {"menu", UiMenu}};

class KeysOverOverlays : public ChatKeys {
 protected:
  void SetUp() override {
    ChatKeys::SetUp();
    toggles = advances = 0;
    tutorialWait = 0;
    ControlHooks.toggleUiMode = ToggleToMenu;
    ControlHooks.tutorialWait = CurrentWait;
    ControlHooks.advanceTutorial = CountAdvance;
  }
  void Open(const Overlay& overlay) {
    if (overlay.mode == UiChat) {
      Press('T');
      HandleChar('t', PRESS);
      Release('T');
    } else {
      Press(KEY_ESC);
      Release(KEY_ESC);
    }
    ASSERT_EQ(UiMode, overlay.mode);
  }
  void Close(const Overlay& overlay) {
    Press(overlay.mode == UiChat ? KEY_ENTER : KEY_ESC);
    Release(overlay.mode == UiChat ? KEY_ENTER : KEY_ESC);
    ASSERT_EQ(UiMode, UiPlay);
  }
  // Space held from play in open space while moving: the brake is on.
  void BrakeInOpenSpace() {
    Reset();
    Stand(50.5f, 50.5f, 50.5f);
    body().speed = 30000;
    Press(Options.Stop);
    UpdatePlayerControl();
    ASSERT_EQ(MovementState, MovementBraking);
  }
  // Space held from play beside the test's block: the hull is held.
  void GrabTheHull() {
    Stand(100.5f, 51.5f, 50.5f);
    Press(Options.Stop);
    UpdatePlayerControl();
    ASSERT_TRUE(body().status.load() & BodyHoldingHull);
  }
  void Reset() {
    memset(FakeInput::keys, 0, sizeof FakeInput::keys);
    body().status &= static_cast<uint8_t>(~BodyHoldingHull);
    LocalPlayer.controlFlags &= static_cast<uint8_t>(~(ControlJetting | ControlPushOff));
    MovementState = MovementFree;
    PendingAcceleration = Acceleration{0, 0, 0};
    advances = 0;
    tutorialWait = 0;
  }
};

TEST_F(KeysOverOverlays, AKeyPressedInPlayAndLetGoInsideEndsWhatItStarted) {
  Options.Tutorial = 1;
  Put(100, 50, 50, Cube);
  for (const Overlay& overlay : Overlays) {
    SCOPED_TRACE(overlay.name);
    Reset();
    // Space held beside the hull grabs it; W pressed meanwhile waits to push off.
    ASSERT_NO_FATAL_FAILURE(GrabTheHull());
    Press('W');
    Open(overlay);
    tutorialWait = TutorialWaitSpace;
    Release(Options.Stop);
    EXPECT_FALSE(body().status.load() & BodyHoldingHull) << "the hull stayed held with Space up";
    EXPECT_TRUE(LocalPlayer.controlFlags.load() & ControlPushOff) << "W held: Space let go pushes off";
    EXPECT_EQ(advances, 1) << "the Space step was done in play";
    tutorialWait = TutorialWaitMove;
    Release('W');
    EXPECT_FALSE(LocalPlayer.controlFlags.load() & ControlPushOff);
    EXPECT_EQ(advances, 2);
    Close(overlay);
    // Back in play W jets at once, without Space pressed and let go again.
    Press('W');
    EXPECT_TRUE(LocalPlayer.controlFlags.load() & ControlJetting);
    UpdatePlayerControl();
    EXPECT_GT(PendingAcceleration.z, 0.0f) << "W did not thrust after the line or menu closed";
    Release('W');

    // W jetting in play stops when let go inside.
    Reset();
    Press('W');
    ASSERT_TRUE(LocalPlayer.controlFlags.load() & ControlJetting);
    Open(overlay);
    Release('W');
    EXPECT_FALSE(LocalPlayer.controlFlags.load() & ControlJetting) << "the jets outlasted their key";
    Close(overlay);

    // Space braking in open space stops braking when let go inside.
    ASSERT_NO_FATAL_FAILURE(BrakeInOpenSpace());
    Open(overlay);
    Release(Options.Stop);
    EXPECT_EQ(MovementState, MovementFree) << "the brake outlasted Space";
    Close(overlay);
    body().speed = 0;
  }
}

TEST_F(KeysOverOverlays, AKeyPressedAndLetGoInsideActsOnNeitherPlayNorTheTutorial) {
  Options.Tutorial = 1;
  Put(100, 50, 50, Cube);
  auto pressInside = [this](const Overlay& overlay, const char* text) {
    if (overlay.mode == UiChat) {
      TypeLine(text);
      return;
    }
    for (const char* p = text; *p; ++p) {
      const int key = *p == ' ' ? static_cast<int>(Options.Stop) : *p - 'a' + 'A';
      Press(key);
      Release(key);
    }
  };
  for (const Overlay& overlay : Overlays) {
    SCOPED_TRACE(overlay.name);
    // Nothing held from play: Space and the movement keys inside take neither tutorial step.
    Reset();
    Open(overlay);
    for (uint8_t wait : {TutorialWaitSpace, TutorialWaitMove}) {
      tutorialWait = wait;
      pressInside(overlay, "hello world");
    }
    if (overlay.mode == UiChat) {
      EXPECT_EQ(ChatText(), "hello worldhello world|");
    }
    EXPECT_EQ(advances, 0) << "a space or movement key pressed inside advanced the tutorial";
    EXPECT_EQ(MovementState, MovementFree);
    Close(overlay);

    // Space held from play beside the hull: movement keys inside neither let go of it nor
    // take the Move step; Space let go back in play does.
    Reset();
    ASSERT_NO_FATAL_FAILURE(GrabTheHull());
    Open(overlay);
    tutorialWait = TutorialWaitMove;
    pressInside(overlay, "wd");
    EXPECT_TRUE(body().status.load() & BodyHoldingHull) << "a key pressed inside let go of the hull";
    EXPECT_FALSE(LocalPlayer.controlFlags.load() & ControlPushOff);
    EXPECT_EQ(advances, 0) << "a movement key pressed inside took the Move step";
    Close(overlay);
    tutorialWait = TutorialWaitSpace;
    Release(Options.Stop);
    EXPECT_FALSE(body().status.load() & BodyHoldingHull);
    EXPECT_EQ(advances, 1);

    // Space held from play braking in open space: movement keys inside leave the brake on.
    ASSERT_NO_FATAL_FAILURE(BrakeInOpenSpace());
    Open(overlay);
    pressInside(overlay, "wd");
    EXPECT_EQ(MovementState, MovementBraking) << "a key pressed inside ended the brake";
    Close(overlay);
    Release(Options.Stop);
    EXPECT_EQ(MovementState, MovementFree);
    body().speed = 0;

    // A push-off armed in play (Space let go beside the hull with W held): another movement
    // key inside leaves it armed; W let go back in play ends it.
    Reset();
    ASSERT_NO_FATAL_FAILURE(GrabTheHull());
    Press('W');
    Release(Options.Stop);
    ASSERT_TRUE(LocalPlayer.controlFlags.load() & ControlPushOff);
    Open(overlay);
    tutorialWait = TutorialWaitMove;
    pressInside(overlay, "d");
    EXPECT_TRUE(LocalPlayer.controlFlags.load() & ControlPushOff) << "a movement key pressed inside ended a push-off";
    EXPECT_EQ(advances, 0);
    Close(overlay);
    Release('W');
    EXPECT_FALSE(LocalPlayer.controlFlags.load() & ControlPushOff);
    EXPECT_EQ(advances, 1);
  }
}

TEST_F(Chat, HeldBackspaceRepeatsFromTheControlStepOnly) {
  Press('T');
  Type("tabcdef");
  Press(KEY_BACKSPACE);  // deletes 'f'; repeat armed for +0.3
  EXPECT_EQ(ChatText(), "abcde|");
  FakeInput::now += 0.2;
  UpdatePlayerControl();
  EXPECT_EQ(ChatText(), "abcde|");
  FakeInput::now += 0.11;
  UpdatePlayerControl();
  EXPECT_EQ(ChatText(), "abcd|");
  FakeInput::now += 0.06;
  UpdatePlayerControl();
  EXPECT_EQ(ChatText(), "abc|");
  Hold(KEY_BACKSPACE, false);
  FakeInput::now += 0.06;
  UpdatePlayerControl();
  EXPECT_EQ(ChatText(), "abc|");
  // Nothing else runs while the line is open: no thrust.
  Hold('W');
  UpdatePlayerControl();
  EXPECT_EQ(PendingAcceleration.z, 0.0f);
}

TEST_F(Chat, TheRepeatAndTheKeysNeverEditAtOnce) {
  Press('T');
  Type("t");
  std::atomic<bool> stop{false};
  std::thread repeat([&] {
    double t = 0;
    while (!stop) RepeatChatBackspace(t += 1.0, true);
  });
  for (int i = 0; i < 2000; ++i) {
    TypeChatCharacter('a');
    DeleteChatCharacter(true);
    TypeChatCharacter('b');
  }
  stop = true;
  repeat.join();
  const std::string shown = ChatText();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), '|');
  EXPECT_EQ(static_cast<int>(shown.size()) - 1, ChatLine.charCount);
  EXPECT_EQ(ChatLine.cursor, ChatLine.charCount);
}

// --- Mouse look ---------------------------------------------------------------------------

using Look = InputTest;

TEST_F(Look, TwoEventsOfOnePollTurnByWhatTheMouseMoved) {
  RecentreMouse();
  const int cx = Options.ScreenWidth / 2, cy = Options.ScreenHeight / 2;
  HandleMousePos(cx + 3, cy);
  HandleMousePos(cx + 6, cy);
  EXPECT_FLOAT_EQ(body().yaw, -6 * Options.MouseSensitivity.load());
  HandleMousePos(cx + 6, cy);  // no movement
  EXPECT_FLOAT_EQ(body().yaw, -6 * Options.MouseSensitivity.load());
  RecentreMouse();
  HandleMousePos(cx, cy);  // the recentring's own event
  EXPECT_FLOAT_EQ(body().yaw, -6 * Options.MouseSensitivity.load());
}

TEST_F(Look, ClampsLimitsAndTheYawWrap) {
  struct Case {
    const char* name;
    float pitch, yaw;
    int dx, dy;
    bool photo, ctrl;
    float wantPitch, wantYaw;
  };
  Options.MouseSensitivity = 1.0f;
  const Case cases[] = {
      {"clamped to 6.5 and 5 per event", 0, 0, 100, -100, false, false, 5, -6.5f},
      {"pitch stops at 90", 88, 0, 0, -5, false, false, 90, 0},
      {"pitch stops at -90", -88, 0, 0, 5, false, false, -90, 0},
      {"yaw 179 turned by 3 wraps", 0, 179, -3, 0, false, false, 0, -178},
      {"yaw -179 turned the other way", 0, -179, 3, 0, false, false, 0, 178},
      {"photo mode clamps", 0, 0, 10, -10, true, false, 0.45f, -0.65f},
      {"photo mode with ctrl keeps the pitch", 0, 0, 10, -10, true, true, 0, -0.21666665f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body().pitch = c.pitch;
    body().yaw = c.yaw;
    Options.PhotoMode = c.photo;
    Hold(KEY_LCTRL, c.ctrl);
    RecentreMouse();
    HandleMousePos(Options.ScreenWidth / 2 + c.dx, Options.ScreenHeight / 2 + c.dy);
    EXPECT_NEAR(body().pitch, c.wantPitch, 1e-4);
    EXPECT_NEAR(body().yaw, c.wantYaw, 1e-4);
    EXPECT_NEAR(body().sinPitch, sinf(c.wantPitch * 0.017453292f), 1e-5);
    EXPECT_NEAR(body().cosYaw, cosf(c.wantYaw * 0.017453292f), 1e-5);
  }
  Options.InvertMouse = 1;
  Options.PhotoMode = 0;
  Hold(KEY_LCTRL, false);
  body().pitch = 0;
  RecentreMouse();
  HandleMousePos(Options.ScreenWidth / 2, Options.ScreenHeight / 2 + 2);
  EXPECT_NEAR(body().pitch, -2, 1e-4);
}

TEST_F(Look, AnUnfocusedWindowNeitherTurnsNorTakesThePointer) {
  RecentreMouse();
  FakeInput::active = 0;
  HandleMousePos(Options.ScreenWidth / 2 + 40, Options.ScreenHeight / 2);
  EXPECT_EQ(body().yaw, 0);
  FakeInput::active = 1;
  HandleMousePos(Options.ScreenWidth / 2 + 41, Options.ScreenHeight / 2);
  EXPECT_FLOAT_EQ(body().yaw, -1 * Options.MouseSensitivity.load()) << "from where the pointer was";
}

TEST_F(Look, ChatAndMenuDoNotTurn) {
  UiMode = UiChat;
  RecentreMouse();
  HandleMousePos(Options.ScreenWidth / 2 + 40, Options.ScreenHeight / 2);
  EXPECT_EQ(body().yaw, 0);
  UiMode = UiMenu;
  HandleMousePos(Options.ScreenWidth / 2 - 40, Options.ScreenHeight / 2);
  EXPECT_EQ(body().yaw, 0);
}

// --- Wheel --------------------------------------------------------------------------------

using Wheel = InputTest;

TEST_F(Wheel, NotchesWalkAllTwentyFourOrientations) {
  SetBlockFacing(&LocalPlayer.selection, 1);
  SetBlockSpin(&LocalPlayer.selection, 0);
  std::set<int> seen;
  for (int n = 0; n < 24; ++n) {
    seen.insert(LocalPlayer.selection.flags & (BlockFacingMask | BlockSpinMask));
    HandleWheelNotch(1);
  }
  EXPECT_EQ(seen.size(), 24u);
  EXPECT_EQ(BlockFacingOf(LocalPlayer.selection.flags), 1);
  EXPECT_EQ(BlockSpinOf(LocalPlayer.selection.flags), 0);
  HandleWheelNotch(0);
  EXPECT_EQ(BlockFacingOf(LocalPlayer.selection.flags), 6);
  EXPECT_EQ(BlockSpinOf(LocalPlayer.selection.flags), 3);
  HandleWheelNotch(1);
  EXPECT_EQ(BlockFacingOf(LocalPlayer.selection.flags), 1);
  EXPECT_EQ(BlockSpinOf(LocalPlayer.selection.flags), 0);
  Hold(KEY_LCTRL);
  HandleWheelNotch(0);
  EXPECT_EQ(BlockFacingOf(LocalPlayer.selection.flags), 1);
  EXPECT_EQ(BlockSpinOf(LocalPlayer.selection.flags), 3);
  Hold(KEY_LCTRL, false);
  Hold(KEY_LALT);
  HandleWheelNotch(0);
  EXPECT_EQ(BlockFacingOf(LocalPlayer.selection.flags), 6);
  EXPECT_EQ(BlockSpinOf(LocalPlayer.selection.flags), 3);
}

// The held-button repeat and the scene builder copy the player, selection and all, under the
// movement lock on their threads while the wheel turns the selection on the main thread: a
// ThreadSanitizer build reports a turn stored without that lock. Every copy holds a whole
// orientation, never the automatic one the turns never reach.
TEST_F(Wheel, TurnsTheSelectionWhileAnotherThreadCopiesThePlayer) {
  SetBlockFacing(&LocalPlayer.selection, 1);
  SetBlockSpin(&LocalPlayer.selection, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0}, automatic{0};
  std::thread copier([&] {
    while (!stop) {
      const Player copy = CopyPlayerUnderMovementLock(LocalPlayer);
      if (BlockFacingOf(copy.selection.flags) == FaceAuto) ++automatic;
      copies.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // After each turn the other thread copies the player at least once; the count is read
  // relaxed, so that waiting for it orders none of the copies after a turn.
  for (int i = 0; i < 300; ++i) {
    const int before = copies.load(std::memory_order_relaxed);
    HandleWheelNotch(i % 3 != 0);
    while (copies.load(std::memory_order_relaxed) < before + 2) std::this_thread::yield();
  }
  stop = true;
  copier.join();
  EXPECT_GT(copies, 0);
  EXPECT_EQ(automatic, 0);
}

TEST_F(Wheel, TheLaserFallsThroughAtItsLimits) {
  LocalPlayer.controlFlags = ToolLaser;
  HandleWheelNotch(0);
  EXPECT_EQ(body().laserPower, 1600);
  body().laserPower = 16400;
  SetBlockFacing(&LocalPlayer.selection, 6);
  SetBlockSpin(&LocalPlayer.selection, 3);
  HandleWheelNotch(1);
  EXPECT_EQ(body().laserPower, 16400);
  EXPECT_EQ(BlockFacingOf(LocalPlayer.selection.flags), 1);
}

TEST_F(Wheel, ReachAndTheBoxCorner) {
  LocalPlayer.target.reach = 9;
  HandleWheelNotch(1);
  HandleWheelNotch(1);
  EXPECT_EQ(LocalPlayer.target.reach, 10);
  LocalPlayer.target.modeFlags = TargetBoxDrag;
  LocalPlayer.target.boxY = 20;
  Stand(5, 10, 5);
  HandleWheelNotch(1);
  EXPECT_EQ(LocalPlayer.target.boxY, 21);
  HandleWheelNotch(0);
  HandleWheelNotch(0);
  EXPECT_EQ(LocalPlayer.target.boxY, 19);
  // The position reports the notches since the last event; each one is handled.
  LocalPlayer.target.modeFlags = TargetSingle;
  LocalPlayer.target.reach = 5;
  HandleMouseWheel(-3);
  EXPECT_EQ(LocalPlayer.target.reach, 2);
}

// --- Mouse buttons ------------------------------------------------------------------------

using Buttons = InputTest;

TEST_F(Buttons, MainPlacesSecondaryRemoves) {
  Put(100, 100, 100, Cube);
  AimAtWall();
  ASSERT_EQ(LocalPlayer.target.placeZ, 101);
  HandleMouseButton(Options.MainMouse, PRESS);
  EXPECT_EQ(At(100, 100, 101).component, 2) << "the default selection";
  EXPECT_EQ(LocalPlayer.target.placeZ, 102) << "the cursor moved on";
  EXPECT_DOUBLE_EQ(MouseRepeatTime.load(), FakeInput::now + 0.2);
  HandleMouseButton(Options.MainMouse, RELEASE);
  EXPECT_EQ(MouseRepeatTime.load(), 0);
  HandleMouseButton(Options.SecondaryMouse, PRESS);
  EXPECT_EQ(At(100, 100, 101).component, 0);
  EXPECT_EQ(CountBlocks(), 1);
  // An occupied place cell logs the warning.
  Put(100, 100, 101, Cube);
  LocalPlayer.target.placeX = 100;
  LocalPlayer.target.placeY = 100;
  LocalPlayer.target.placeZ = 101;
  HandleMouseButton(Options.MainMouse, PRESS);
  EXPECT_NE(Log().find("Unable to place block"), std::string::npos);
}

// The held-button repeat places and removes blocks on the movement thread, writing the ship
// record under the world lock only, while the main thread updates the cursor each frame: a
// ThreadSanitizer build reports a cursor that copies the whole record. Every update still
// hits the wall or the block in front of it.
TEST_F(Buttons, TheCursorFollowsWhileAnotherThreadPlacesAndRemoves) {
  Put(100, 100, 100, Cube);
  AimAtWall();
  ASSERT_EQ(LocalPlayer.target.placeZ, 101);
  const Block selection = LocalPlayer.selection;
  std::atomic<bool> done{false};
  std::atomic<int> updates{0}, edits{0};
  std::thread builder([&] {
    // After each edit the main thread updates the cursor at least once; the count is read
    // relaxed, so that waiting for it orders none of the updates after an edit.
    for (int i = 0; i < 200; ++i) {
      const int before = updates.load(std::memory_order_relaxed);
      if (i % 2 == 0) {
        edits += PlaceSelectedBlock(selection, 100, 100, 101, &ship_, 100, 100, 100, 100.5f, 100.5f, 103.5f);
      } else {
        edits += RemoveBlockNetworked(100, 100, 101, ship_);
      }
      while (updates.load(std::memory_order_relaxed) < before + 1) std::this_thread::yield();
    }
    done = true;
  });
  ship_.posX = 123;
  ship_.velZ = -7;
  int hits = 0, misses = 0, wallSeen = 0;
  while (!done) {
    if (UpdateLocalBlockTarget()) {
      const int anchor = LocalPlayer.target.anchorZ;
      ++(anchor == 100 || anchor == 101 ? hits : misses);
    }
    // The frame's copy, which the near plane and the eye's solid test read.
    Ship view;
    if (CopyShipViewUnderMovementLock(0, &view) && IsPointSolidSilent(100.5f, 100.5f, 100.5f, view)) ++wallSeen;
    updates.fetch_add(1, std::memory_order_relaxed);
  }
  builder.join();
  EXPECT_EQ(edits, 200);
  EXPECT_GT(hits, 0);
  EXPECT_EQ(misses, 0);
  EXPECT_EQ(wallSeen, updates);
  EXPECT_EQ(CountBlocks(), 1);
  Ship view;
  ASSERT_EQ(CopyShipViewUnderMovementLock(0, &view), 1);
  EXPECT_EQ(MegaChunkTable(view), MegaChunkTable(ship_));
  EXPECT_EQ(view.posX, 123);
  EXPECT_EQ(view.velZ, -7);
  EXPECT_EQ(view.lightRecordCounter, 0) << "written under the world lock: not copied";
  EXPECT_EQ(CopyShipViewUnderMovementLock(1, &view), 0);
  EXPECT_EQ(MegaChunkTable(view), nullptr);
}

TEST_F(Buttons, NoPlacementOrFastBlocksBuilding) {
  Put(100, 100, 100, Cube);
  AimAtWall();
  body().speed = 25001;
  // The press marks the body too fast; the cursor update that follows blocks building.
  HandleMouseButton(Options.MainMouse, PRESS);
  EXPECT_TRUE(LocalPlayer.target.modeFlags.load() & TargetFast);
  EXPECT_TRUE(LocalPlayer.target.stateFlags.load() & TargetNoPlacement);
  const int count = CountBlocks();
  HandleMouseButton(Options.MainMouse, PRESS);
  EXPECT_EQ(CountBlocks(), count);
  HandleMouseButton(Options.SecondaryMouse, PRESS);
  EXPECT_EQ(CountBlocks(), count);
}

TEST_F(Buttons, PickCopiesTheBlockAndItsOrientation) {
  Put(100, 100, 100, Hollow, FaceMinusX, 2);
  AimAtWall();
  LocalPlayer.controlFlags = ToolPick;
  HandleMouseButton(Options.SecondaryMouse, PRESS);
  EXPECT_EQ(BlockFacingOf(LocalPlayer.selection.flags), FaceMinusX);
  EXPECT_EQ(BlockSpinOf(LocalPlayer.selection.flags), 2);
  HandleMouseButton(Options.MainMouse, PRESS);
  EXPECT_EQ(LocalPlayer.selection.component, Hollow);
}

TEST_F(Buttons, ASecondaryPressInBoxModeStartsADrag) {
  Put(100, 100, 100, Cube);
  AimAtWall();
  LocalPlayer.controlFlags = ToolPlace;
  LocalPlayer.target.modeFlags = TargetBox;
  HandleMouseButton(Options.SecondaryMouse, PRESS);
  EXPECT_EQ(LocalPlayer.target.modeFlags.load() & TargetModeMask, TargetBoxDrag);
  EXPECT_EQ(LocalPlayer.target.boxZ, 100);
  HandleMouseButton(Options.SecondaryMouse, RELEASE);
  EXPECT_EQ(LocalPlayer.target.modeFlags.load() & TargetModeMask, TargetBox);
  EXPECT_EQ(LocalPlayer.target.boxZ, 0);
}

int quitClick(int) { return -1; }

TEST_F(Buttons, AMenuClickHoldsTheRepeatOffForAMinute) {
  Put(100, 100, 100, Cube);
  AimAtWall();
  UiMode = UiMenu;
  ControlHooks.handleGuiClick = quitClick;
  HandleMouseButton(Options.MainMouse, PRESS);
  EXPECT_EQ(QuitFlag, 1);
  EXPECT_EQ(CountBlocks(), 1);
  QuitFlag = 0;
  UiMode = UiPlay;
  HoldButton(Options.MainMouse);
  FakeInput::now += 30;
  RepeatHeldButton();
  EXPECT_EQ(CountBlocks(), 1);
  FakeInput::now += 31;
  RepeatHeldButton();
  EXPECT_EQ(CountBlocks(), 2);
}

TEST_F(Buttons, ARefusedRepeatIsTriedAgainOnTheNextTick) {
  // The press places one block and arms the repeat; when it is due the next placement is
  // refused, and once the obstacle is gone the following tick (0.033 s later) places.
  struct Case {
    const char* name;
    uint16_t repeated;          // the selection of the repeat
    std::array<int, 3> obstacle;  // taken after the press, cleared after the refusal
    int placed;                 // blocks the repeat then places
  };
  const Case cases[] = {
      {"the place cell was taken after the cursor moved", Cube, {0, 100, 102}, 1},
      {"the tool refuses: the box's second cell is taken", BedHead, {0, 100, 103}, 2},
  };
  int x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(x, 100, 100, Cube);
    Stand(x + 0.5f, 100.5f, 107.5f);
    UpdateLocalBlockTarget();
    LocalPlayer.selection.component = Cube;
    HoldButton(Options.MainMouse);
    HandleMouseButton(Options.MainMouse, PRESS);
    ASSERT_EQ(At(x, 100, 101).component, Cube);
    ASSERT_EQ(LocalPlayer.target.placeZ, 102);
    LocalPlayer.selection.component = c.repeated;
    Put(x, c.obstacle[1], c.obstacle[2], Cube);
    const int before = CountBlocks();
    FakeInput::now += 0.21;
    RepeatHeldButton();
    EXPECT_EQ(CountBlocks(), before);
    RemoveBlockUnlocked(static_cast<uint16_t>(x), static_cast<uint16_t>(c.obstacle[1]),
                        static_cast<uint16_t>(c.obstacle[2]), ship_);
    FakeInput::now += 0.033;
    RepeatHeldButton();
    EXPECT_EQ(CountBlocks(), before - 1 + c.placed);
    EXPECT_EQ(At(x, 100, 102).component, c.repeated);
    EXPECT_EQ(Log().find("Unable to place"), std::string::npos);
    HoldButton(Options.MainMouse, false);
    HandleMouseButton(Options.MainMouse, RELEASE);
    x += 10;
  }
}

TEST_F(Buttons, HeldButtonRepeatTiming) {
  Put(100, 100, 100, Cube);
  AimAtWall();
  HoldButton(Options.MainMouse);
  HandleMouseButton(Options.MainMouse, PRESS);
  EXPECT_EQ(CountBlocks(), 2);
  FakeInput::now += 0.1;
  RepeatHeldButton();
  EXPECT_EQ(CountBlocks(), 2);
  FakeInput::now += 0.11;
  RepeatHeldButton();
  EXPECT_EQ(CountBlocks(), 3);
  FakeInput::now += 0.21;
  RepeatHeldButton();
  EXPECT_EQ(CountBlocks(), 3) << "the player's own cell is next: no place cell, no log";
  EXPECT_EQ(Log().find("Unable to place"), std::string::npos);
  // Removal starts a second after the press, then every 0.2 s.
  HoldButton(Options.MainMouse, false);
  HandleMouseButton(Options.MainMouse, RELEASE);
  LocalPlayer.controlFlags = ToolRemove;
  HoldButton(Options.MainMouse);
  HandleMouseButton(Options.MainMouse, PRESS);
  EXPECT_EQ(CountBlocks(), 2);
  FakeInput::now += 0.5;
  RepeatHeldButton();
  EXPECT_EQ(CountBlocks(), 2);
  FakeInput::now += 0.6;
  RepeatHeldButton();
  EXPECT_EQ(CountBlocks(), 1);
}

}  // namespace
