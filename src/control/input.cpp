// The input callbacks and the key map.
#include "control/input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "control/block_cursor.h"
#include "control/chat_line.h"
#include "control/control_step.h"
#include "control/input_hooks.h"
#include "control/input_poll.h"
#include "control/movement.h"
#include "control/placement_tools.h"
#include "control/player.h"
#include "control/ui_mode.h"
#include "core/log.h"
#include "core/options.h"
#include "core/run_flags.h"
#include "core/threads.h"
#include "net/block_edits.h"
#include "net/client.h"
#include "net/message_log.h"
#include "net/remote_players.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "render/graphics.h"
#include "render/scene.h"
#include "ship/components.h"
#include "ship/debris.h"
#include "ship/lighting.h"
#include "ship/rays.h"
#include "shipfiles/binary_ship_file.h"
#include "sound/sound.h"
#include "sound/sound_slots.h"

std::atomic<uint8_t> MouseMoved{0};
double CacheFlushTime = 0;

namespace {

constexpr double PlaceRepeatDelay = 0.2;
constexpr double RemoveRepeatDelay = 1.0;
constexpr double MenuClickHoldOff = 60.0;
constexpr double CacheFlushPause = 5.0;
constexpr int32_t FastSpeed = 25000;
constexpr float DegreesToRadians = 0.017453292f;
constexpr int PageScrollRows = 18;

// Where the last mouse-look event left the cursor; the next one turns by the difference.
int LastMouseX = 0, LastMouseY = 0;

int CentreX() { return Options.ScreenWidth / 2; }
int CentreY() { return Options.ScreenHeight / 2; }

bool PlacementAllowed(const BlockTarget& target) { return !(target.stateFlags.load() & TargetNoPlacement); }
uint8_t ToolOf(const Player& player) { return player.controlFlags.load() & ToolModeMask; }
uint8_t TargetModeOf(const BlockTarget& target) { return target.modeFlags.load() & TargetModeMask; }

int ToggleUiModeHook() { return ControlHooks.toggleUiMode ? ControlHooks.toggleUiMode() : 0; }

void ScrollMenu(int up, int times) {
  if (!ControlHooks.scrollMenuList) return;
  for (int i = 0; i < times; ++i) ControlHooks.scrollMenuList(up, 0);
}

int16_t Clamp16(int value) {
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(value);
}

float ClampAbs(float value, float limit) {
  if (value > limit) return limit;
  if (value < -limit) return -limit;
  return value;
}

void UpdateLocalCursor() { UpdateLocalBlockTarget(); }

// --- Keys ---------------------------------------------------------------------------------

void HandleChatKey(int key) {
  if (key == KEY_BACKSPACE) {
    DeleteChatCharacter(true);
  } else if (key == KEY_ENTER) {
    char text[ChatLineBytes];
    if (FinishChatLine(text, sizeof text)) SendChat(text);
  } else if (key == KEY_ESC) {
    CloseChatLine();
  }
}

// The keys that change or free what the scene builder reads under WorldMutex (a ship's looks,
// meshes and lights), or read what it and placement write under it, hold that lock too. The
// ship is looked up under it as well, since the ship list is replaced under it. The caller
// holds no lock. Null, with the lock let go again, when the index names no ship.
Ship* LockWorldAtShip(uint16_t index) {
  LockMutex(&WorldMutex);
  Ship* ship = ShipAtIndex(index);
  if (!ship) UnlockMutex(&WorldMutex);
  return ship;
}

void FlushCaches() {
  const bool rebuild = IsKeyHeld(KEY_LCTRL);
  const double now = PlatformGetTime();
  if (!(now > CacheFlushTime)) return;
  LogInfo(rebuild ? "Emptying Lighting and Graphics Cache, then regnerating it ALL."
                  : "Emptying Lighting and Graphics Cache");
  const Player player = CopyPlayerUnderMovementLock(LocalPlayer);
  if (Ship* ship = LockWorldAtShip(player.body.shipIndex)) {
    ClearAllLights(*ship);
    RelightShip(*ship);
    FreeAllMeshes(*ship);
    if (rebuild) RebuildShipMeshes(ship, player);
    UnlockMutex(&WorldMutex);
  }
  CacheFlushTime = now + CacheFlushPause;
}

void ChangeScruffiness(float step) {
  Ship* ship = LockWorldAtShip(CurrentShipIndex());
  if (!ship) return;
  const bool atBound =
      (step < 0 && !(ship->ComScruffiness > 0.1f)) || (step > 0 && !(ship->MatScruffiness < 0.95f));
  if (!atBound) {
    ship->ComScruffiness += step;
    ship->MatScruffiness += step;
    FreeAllMeshes(*ship);
  }
  UnlockMutex(&WorldMutex);
}

// The printout reads the cell's mesh, lights and visibility, which the scene builder and
// placement write under WorldMutex.
void PrintPointedBlock(const BlockTarget& target, uint16_t shipIndex) {
  Ship* ship = LockWorldAtShip(shipIndex);
  if (!ship) return;
  PrintBlockDebug(target.anchorX, target.anchorY, target.anchorZ, *ship);
  UnlockMutex(&WorldMutex);
}

// The debug ray, like the cursor's, reads only the voxel tree (without WorldMutex); the rest
// of the ship record (its position and velocity, which the movement steps write every step)
// comes from a copy taken under MovementMutex.
void TracePlayerRay(Player* player) {
  Ship view;
  if (CopyShipViewUnderMovementLock(player->body.shipIndex, &view)) TraceDebugRay(player, view);
}

void HandleBlockSelectKey() {
  if (TutorialWaitsFor(TutorialWaitBlockSelect) || TutorialWaitsFor(TutorialWaitEscOrBlockSelect)) {
    AdvanceTutorialHook();
  }
  if (IsKeyHeld(KEY_LSHIFT) && IsKeyHeld(KEY_LCTRL)) QuitFlag = 1;
  if (ToggleUiModeHook() != 1) return;
  if (Options.LastSelectorTab == 2 && ControlHooks.buildMaterialSelector) ControlHooks.buildMaterialSelector();
  if (Options.LastSelectorTab == 1 && ControlHooks.buildComponentSelector) ControlHooks.buildComponentSelector();
}

// What the menu shows of the save its opening made; taken by the input and the render steps.
std::mutex MenuSaveFailureMutex;
std::string MenuSaveFailure;

void HandleEscKey() {
  if (TutorialWaitsFor(TutorialWaitEsc) || TutorialWaitsFor(TutorialWaitEscOrBlockSelect)) AdvanceTutorialHook();
  ToggleUiModeHook();
  // Whole saves are ordered inside SaveShip, so this never writes the file while the
  // autosave does.
  if (!Options.SinglePlayer || UiMode != UiMenu) return;
  SaveFailure failure;
  KeepMenuSaveFailure(SaveShipTellingPlayer(CurrentShipIndex(), &failure) ? "" : failure.line);
}

void HandleFunctionKey(int key) {
  // The held-button repeat moves the cursor and a ship change the body on other threads: the
  // keys act on a copy of both taken under their locks.
  Player player = CopyPlayerUnderMovementLock(LocalPlayer);
  Ship* ship = ShipAtIndex(player.body.shipIndex);
  const BlockTarget& target = player.target;
  switch (key) {
    case KEY_F1:
      // Ending the tutorial writes the options file itself; starting it is written here.
      if (Options.Tutorial) {
        if (ControlHooks.endTutorial) ControlHooks.endTutorial();
      } else {
        if (ControlHooks.startTutorial) ControlHooks.startTutorial();
        AdvanceTutorialHook();
        SaveOptionsFile();
      }
      break;
    case KEY_F2:
      if (IsKeyHeld(KEY_LCTRL)) {
        if (ship)
          ExplodePointedBlock(target.anchorX, target.anchorY, target.anchorZ, target.anchorX, target.anchorY,
                              target.anchorZ, ship);
      } else {
        Options.DebugTimings = !Options.DebugTimings;
      }
      break;
    case KEY_F3: {
      const uint8_t photo = !Options.PhotoMode;
      Options.PhotoMode = photo;
      Options.HudVisible = !photo;
      if (photo) {
        LocalPlayer.target.modeFlags |= TargetPhoto;
      } else {
        LocalPlayer.target.modeFlags &= static_cast<uint8_t>(~TargetPhoto);
      }
      break;
    }
    case KEY_F4:
      if (IsKeyHeld(KEY_LALT) || IsKeyHeld(KEY_RALT)) QuitFlag = 1;
      break;
    case KEY_F5:
      TracePlayerRay(&player);
      break;
    case KEY_F7:
      ChangeScruffiness(-0.05f);
      break;
    case KEY_F8:
      ChangeScruffiness(0.05f);
      break;
    case KEY_F9:
      PrintPointedBlock(target, player.body.shipIndex);
      break;
    case KEY_F10:
      Options.PlayerCollision = !Options.PlayerCollision;
      break;
    case KEY_F12:
      FlushCaches();
      break;
    default:
      break;  // F6 and F11 do nothing
  }
}

// The keys that went down in play and are not yet let go, so that a release in the chat line
// or the menu can tell a key held over from play from one typed there. Main thread only.
uint8_t PressedInPlay[KEY_LAST + 1];

void NotePress(int key) {
  if (key >= 0 && key <= KEY_LAST) PressedInPlay[key] = UiMode == UiPlay;
}

// Whether the key went down in play; forgets it, as the key is let go.
bool TakePressedInPlay(int key) {
  if (key < 0 || key > KEY_LAST) return false;
  const bool inPlay = PressedInPlay[key] != 0;
  PressedInPlay[key] = 0;
  return inPlay;
}

// The key map, first matching entry only: a binding equal to a fixed key shadows it.
void HandleKeyPress(int key) {
  NotePress(key);
  if (UiMode == UiChat) return HandleChatKey(key);
  if (key == Options.Use) {
    if (TutorialWaitsFor(TutorialWaitUse)) AdvanceTutorialHook();
    return;
  }
  if (key == Options.BlockSelect) return HandleBlockSelectKey();
  if (key == 'F') return;
  if (key == 'T') {
    if (UiMode == UiPlay) OpenChatLine();
    return;
  }
  if (IsMovementKey(key)) {
    if (UiMode != UiMenu && !IsKeyHeld(Options.Stop)) LocalPlayer.controlFlags |= ControlJetting;
    return;
  }
  if (key == KEY_ESC) return HandleEscKey();
  if (key >= KEY_F1 && key <= KEY_F12) return HandleFunctionKey(key);
  const bool menu = UiMode == UiMenu;
  switch (key) {
    case KEY_UP:
      if (menu) ScrollMenu(1, 1);
      break;
    case KEY_DOWN:
      if (menu) ScrollMenu(0, 1);
      break;
    case KEY_PAGEUP:
      if (menu) ScrollMenu(1, PageScrollRows);
      break;
    case KEY_PAGEDOWN:
      if (menu) ScrollMenu(0, PageScrollRows);
      break;
    case KEY_TAB:
      if (IsConnectedToServer()) ShowPlayerList();
      break;
    default:
      break;
  }
}

// Stop let go in play: the tutorial's Space step, and letting go of the hull (pushing off when
// a movement key is held).
void LetGoOfStop() {
  if (TutorialWaitsFor(TutorialWaitSpace)) AdvanceTutorialHook();
  LetGoOfHull(&LocalPlayer);
}

void HandleKeyRelease(int key) {
  // A key let go in play, or one that went down in play and is let go in the chat line or the
  // menu, ends what it started there: the hull hold, the brake, the jets and the push-off, as
  // in play. One pressed and let go inside the line or the menu was typing or menu work: it
  // acts on neither play nor the tutorial.
  const bool pressedInPlay = TakePressedInPlay(key);
  if (UiMode != UiPlay && !pressedInPlay) return;
  if (key == Options.Stop) {
    LetGoOfStop();
    EndBraking();
  }
  if (IsMovementKey(key)) {
    LocalPlayer.controlFlags &= static_cast<uint8_t>(~ControlJetting);
    if (TutorialWaitsFor(TutorialWaitMove)) AdvanceTutorialHook();
    LocalPlayer.controlFlags &= static_cast<uint8_t>(~ControlPushOff);
  }
}

// --- Mouse buttons ------------------------------------------------------------------------

void RemovePointedBlock(Ship* ship, const BlockTarget& target) {
  if (!RemoveBlockNetworked(target.anchorX, target.anchorY, target.anchorZ, *ship)) {
    LogWarning("Unable to remove block");
  } else {
    UpdateLocalCursor();
  }
}

void MenuClick() {
  if (ControlHooks.handleGuiClick && ControlHooks.handleGuiClick(1) == -1) QuitFlag = 1;
}

void UpdateHoverFromCursor() {
  if (!ControlHooks.updateGuiHover) return;
  int x = 0, y = 0;
  PlatformGetMousePos(&x, &y);
  ControlHooks.updateGuiHover(WindowSize[0] / 2 - x, WindowSize[1] / 2 - y);
}

// The pointed block's look becomes the selection.
void PickBlockTemplate(const BlockTarget& target, const Ship& ship) {
  Block picked = LocalPlayer.selection;
  if (GetBlockTemplate(&picked, target.anchorX, target.anchorY, target.anchorZ, ship) == BlockFound)
    SetPlayerSelection(&LocalPlayer, picked);
}

void MainButtonPressed() {
  const double now = PlatformGetTime();
  // The movement steps write the body and the held-button repeat the cursor on other threads:
  // the click acts on one copy of the player taken under their locks.
  const Player player = CopyPlayerUnderMovementLock(LocalPlayer);
  if (player.body.speed > FastSpeed) {
    LocalPlayer.target.modeFlags |= TargetFast;
  } else {
    LocalPlayer.target.modeFlags &= static_cast<uint8_t>(~TargetFast);
  }
  if (UiMode == UiMenu) {
    MouseRepeatTime = now + MenuClickHoldOff;
    // The click acts on what lies under the pointer, whether or not a motion came first.
    UpdateHoverFromCursor();
    MenuClick();
    UpdateHoverFromCursor();
    return;
  }
  Ship* ship = ShipAtIndex(player.body.shipIndex);
  if (!ship) return;
  const BlockTarget& target = player.target;
  const bool allowed = PlacementAllowed(target);
  switch (ToolOf(LocalPlayer)) {
    case ToolBuild:
    case ToolPlace: {
      if (!allowed || target.placeX == 0) return;
      MouseRepeatTime = now + PlaceRepeatDelay;
      const PlayerBody& body = player.body;
      if (IsBlockPresentSilent(target.placeX, target.placeY, target.placeZ, *ship) ||
          PlaceSelectedBlock(player.selection, target.placeX, target.placeY, target.placeZ, ship,
                             static_cast<int16_t>(target.anchorX), static_cast<int16_t>(target.anchorY),
                             static_cast<int16_t>(target.anchorZ), body.relX, body.relY, body.relZ) != 1) {
        LogWarning("Unable to place block");
        return;
      }
      PlayPlaceSound(player.selection.material);
      UpdateLocalCursor();
      if (TutorialWaitsFor(TutorialWaitPlaceBlock)) AdvanceTutorialHook();
      return;
    }
    case ToolRemove:
      if (!allowed) return;
      RemovePointedBlock(ship, target);
      MouseRepeatTime = now + RemoveRepeatDelay;
      return;
    case ToolPick:
      if (allowed) PickBlockTemplate(target, *ship);
      return;
    case ToolLaser:
      if (TutorialWaitsFor(TutorialWaitLaser)) AdvanceTutorialHook();
      return;
    default:
      return;
  }
}

void SecondaryButtonPressed() {
  if (UiMode == UiMenu) return MenuClick();
  Ship* ship = CurrentShip();
  if (!ship) return;
  const uint8_t tool = ToolOf(LocalPlayer);
  std::unique_lock<std::mutex> hold(BlockTargetMutex);
  BlockTarget& target = LocalPlayer.target;
  const bool allowed = PlacementAllowed(target);
  const uint8_t mode = TargetModeOf(target);
  if (tool == ToolLaser) return;
  if (tool == ToolPick && allowed) {
    // The selection is stored under MovementMutex, which is not taken under the cursor's lock.
    Block turned = LocalPlayer.selection;
    const bool found =
        GetBlockOrientation(&turned.flags, target.anchorX, target.anchorY, target.anchorZ, *ship) == BlockFound;
    hold.unlock();
    if (found) SetPlayerSelection(&LocalPlayer, turned);
    return;
  }
  if (tool == ToolBuild && allowed && (mode == TargetSingle || mode == TargetBox)) {
    const BlockTarget copy = target;
    hold.unlock();
    RemovePointedBlock(ship, copy);
    return;
  }
  if (mode == TargetBox && allowed) {
    target.modeFlags = static_cast<uint8_t>((target.modeFlags.load() & ~TargetModeMask) | TargetBoxDrag);
    switch (BlockFacingOf(target.cursorBlock.flags)) {
      case FacePlusX:
      case FaceMinusX: target.boxX = target.anchorX; break;
      case FacePlusY:
      case FaceMinusY: target.boxY = target.anchorY; break;
      case FacePlusZ:
      case FaceMinusZ: target.boxZ = target.anchorZ; break;
      default: break;
    }
  }
}

void ThirdButtonPressed() {
  const Player player = CopyPlayerUnderMovementLock(LocalPlayer);
  Ship* ship = ShipAtIndex(player.body.shipIndex);
  if (!ship) return;
  const BlockTarget& target = player.target;
  const uint8_t tool = ToolOf(LocalPlayer);
  if ((tool == ToolBuild || tool == ToolPlace) && PlacementAllowed(target)) PickBlockTemplate(target, *ship);
}

// --- Wheel ----------------------------------------------------------------------------------

// One step through the 24 orientations: spin first, the facing when the spin wraps.
void StepOrientation(Block* selection, int up) {
  int facing = BlockFacingOf(selection->flags);
  int spin = BlockSpinOf(selection->flags);
  const bool ctrl = IsKeyHeld(KEY_LCTRL), alt = IsKeyHeld(KEY_LALT);
  if (ctrl) {
    spin = (spin + (up ? 1 : 3)) % 4;
  } else if (alt) {
    facing = up ? (facing % 6) + 1 : ((facing + 4) % 6) + 1;
  } else if (up) {
    spin = (spin + 1) % 4;
    if (spin == 0) facing = (facing % 6) + 1;
  } else {
    if (spin == 0) facing = ((facing + 4) % 6) + 1;
    spin = (spin + 3) % 4;
  }
  SetBlockFacing(selection, static_cast<uint8_t>(facing));
  SetBlockSpin(selection, static_cast<uint8_t>(spin));
}

uint16_t StepCorner(uint16_t corner, float position, int up) {
  const float c = static_cast<float>(corner);
  int direction = c > position ? 1 : (c < position ? -1 : 0);
  if (!up) direction = -direction;
  int moved = corner + direction;
  if (moved < 0 || moved > GridMax) return corner;
  return static_cast<uint16_t>(moved);
}

}  // namespace

std::string MenuSaveFailureLine() {
  std::lock_guard<std::mutex> hold(MenuSaveFailureMutex);
  return MenuSaveFailure;
}

void KeepMenuSaveFailure(const char* line) {
  std::lock_guard<std::mutex> hold(MenuSaveFailureMutex);
  MenuSaveFailure = line;
}

void ClearMenuSaveFailure() { KeepMenuSaveFailure(""); }

int SaveShipTellingPlayer(int index, SaveFailure* told) {
  SaveFailure failure;
  if (SaveShipAt(index, &failure)) return 1;
  AddMessageLine(failure.line);
  if (told) *told = failure;
  return 0;
}

// The laser power in the body, changed under MovementMutex as the body's copies are taken
// under it; whether it changed.
bool StepLaserPower(int up) {
  LockMutex(&MovementMutex);
  uint16_t& power = LocalPlayer.body.laserPower;
  const bool changed = up ? power <= 16399 : power >= 401;
  if (changed) power = static_cast<uint16_t>(up ? power + 400 : power - 400);
  UnlockMutex(&MovementMutex);
  return changed;
}

void HandleWheelNotch(int up) {
  if (ToolOf(LocalPlayer) == ToolLaser && StepLaserPower(up)) return;
  if (BlockFacingOf(LocalPlayer.selection.flags) != FaceAuto) {
    Block turned = LocalPlayer.selection;
    StepOrientation(&turned, up);
    SetPlayerSelection(&LocalPlayer, turned);
    return;
  }
  // The box corner steps toward or away from the eye, whose position the movement steps write:
  // read from a copy taken under their lock before the cursor's lock is taken.
  const PlayerBody eye = CopyPlayerUnderMovementLock(LocalPlayer).body;
  std::lock_guard<std::mutex> hold(BlockTargetMutex);
  BlockTarget& target = LocalPlayer.target;
  if (TargetModeOf(target) == TargetBoxDrag) {
    if (target.boxX) {
      target.boxX = StepCorner(target.boxX, eye.relX, up);
    } else if (target.boxY) {
      target.boxY = StepCorner(target.boxY, eye.relY, up);
    } else if (target.boxZ) {
      target.boxZ = StepCorner(target.boxZ, eye.relZ, up);
    }
    return;
  }
  if (up && target.reach < 10) target.reach += 1;
  if (!up && target.reach > 1) target.reach -= 1;
}

void TurnView(PlayerBody* body, int dx, int dy, bool clampOnlyInPhotoMode) {
  const float sensitivity = Options.MouseSensitivity;
  float yawDelta = dx * sensitivity;
  float pitchDelta = (Options.InvertMouse ? dy : -dy) * sensitivity;
  if (Options.PhotoMode) {
    if (IsKeyHeld(KEY_LCTRL)) {
      yawDelta = ClampAbs(yawDelta, 0.21666665f);
      pitchDelta = 0;
    } else {
      yawDelta = ClampAbs(yawDelta, 0.65f);
      pitchDelta = ClampAbs(pitchDelta, 0.45f);
    }
  } else if (!clampOnlyInPhotoMode) {
    yawDelta = ClampAbs(yawDelta, 6.5f);
    pitchDelta = ClampAbs(pitchDelta, 5.0f);
  }
  float pitch = body->pitch - pitchDelta;
  if (pitch > 90) pitch = 90;
  if (pitch < -90) pitch = -90;
  float yaw = body->yaw - yawDelta;
  if (yaw < -180) {
    yaw += 360;
  } else if (yaw > 180) {
    yaw -= 360;
  }
  body->pitch = pitch;
  body->yaw = yaw;
  const float pitchRadians = pitch >= 90 ? 1.5707964f : (pitch <= -90 ? -1.5707964f : pitch * DegreesToRadians);
  const float yawRadians = yaw * DegreesToRadians;
  const float rollRadians = body->roll * DegreesToRadians;
  body->sinPitch = sinf(pitchRadians);
  body->cosPitch = cosf(pitchRadians);
  body->sinYaw = sinf(yawRadians);
  body->cosYaw = cosf(yawRadians);
  body->sinRoll = sinf(rollRadians);
  body->cosRoll = cosf(rollRadians);
}

void ForgetPressedKeys() { memset(PressedInPlay, 0, sizeof PressedInPlay); }

void RegisterInputCallbacks() {
  ForgetPressedKeys();
  PlatformSetKeyCallback(HandleKey);
  PlatformSetMouseButtonCallback(HandleMouseButton);
  PlatformSetMouseWheelCallback(HandleMouseWheel);
  PlatformSetMousePosCallback(HandleMousePos);
  PlatformSetCharCallback(HandleChar);
  MouseMoved = 0;
  LastMouseX = CentreX();
  LastMouseY = CentreY();
}

void HandleKey(int key, int action) {
  if (action == PRESS) {
    HandleKeyPress(key);
  } else {
    HandleKeyRelease(key);
  }
}

void HandleChar(int character, int action) {
  if (UiMode != UiChat || action != PRESS) return;
  TypeChatCharacter(character);
}

void HandleMousePos(int x, int y) {
  const int previousX = LastMouseX, previousY = LastMouseY;
  LastMouseX = x;
  LastMouseY = y;
  const uint8_t mode = UiMode;
  if (mode == UiChat) return;
  if (mode == UiMenu) {
    if (ControlHooks.updateGuiHover) ControlHooks.updateGuiHover(WindowSize[0] / 2 - x, WindowSize[1] / 2 - y);
    return;
  }
  // Without the focus the pointer belongs to other windows; it does not turn the view.
  if (!ControlWindowActive()) return;
  // The view turns by the movement since the previous event: several events of one poll add
  // up to what the mouse moved, not to each event's distance from the centre.
  const int16_t dx = Clamp16(x - previousX), dy = Clamp16(y - previousY);
  if (dx == 0 && dy == 0) return;
  if (std::abs(dx) > 5 || std::abs(dy) > 5) MouseMoved = 1;
  LockMutex(&MovementMutex);  // the view angles are copied with the body under it
  TurnView(&LocalPlayer.body, dx, dy, false);
  UnlockMutex(&MovementMutex);
}

void RecentreMouse() {
  // The pointer is taken to the centre only while the game has the focus, so an unfocused
  // window never pulls the pointer away from the window the user works in.
  if (!ControlWindowActive()) return;
  PlatformSetMousePos(CentreX(), CentreY());
  LastMouseX = CentreX();
  LastMouseY = CentreY();
}

void HandleMouseButton(int button, int action) {
  if (action != PRESS) {
    if (button == Options.MainMouse) {
      MouseRepeatTime = 0;
    } else if (button == Options.SecondaryMouse) {
      std::lock_guard<std::mutex> hold(BlockTargetMutex);
      BlockTarget& target = LocalPlayer.target;
      if (TargetModeOf(target) == TargetBoxDrag) {
        target.modeFlags = static_cast<uint8_t>((target.modeFlags.load() & ~TargetModeMask) | TargetBox);
        target.boxX = target.boxY = target.boxZ = 0;
      }
    }
    return;
  }
  if (button == Options.MainMouse) return MainButtonPressed();
  if (button == Options.SecondaryMouse) return SecondaryButtonPressed();
  if (button == Options.ThirdMouse) ThirdButtonPressed();
}

void HandleMouseWheel(int position) {
  PlatformSetMouseWheel(0);
  const int up = position > 0;
  const int notches = std::abs(position);
  for (int n = 0; n < notches; ++n) {
    if (UiMode == UiMenu) {
      if (ControlHooks.scrollMenuList) ControlHooks.scrollMenuList(up, 1);
    } else {
      HandleWheelNotch(up);
    }
  }
}

void RunInputHook() {}

void ExplodePointedBlock(uint16_t x, uint16_t y, uint16_t z, float centreX, float centreY, float centreZ,
                         Ship* ship) {
  if (!ship) return;
  Block block{};
  if (GetBlockSilent(&block, x, y, z, *ship) != BlockFound) return;
  RemoveBlockNetworked(x, y, z, *ship);
  LockMutex(&WorldMutex);
  SpawnDebrisParticles(x, y, z, 300, Options.ExplosionFade, 0.65f, centreX, centreY, centreZ, block.material, 16.0f);
  UnlockMutex(&WorldMutex);
}

namespace {

Ray* ViewRay(const PlayerBody& body, float pitchOffset, float yawOffset, float length) {
  const float pitch = (body.pitch + pitchOffset) * DegreesToRadians;
  const float yaw = (body.yaw + yawOffset) * DegreesToRadians;
  const float sp = pitchOffset == 0 ? body.sinPitch : sinf(pitch), cp = pitchOffset == 0 ? body.cosPitch : cosf(pitch);
  const float sy = yawOffset == 0 ? body.sinYaw : sinf(yaw), cy = yawOffset == 0 ? body.cosYaw : cosf(yaw);
  return CreateRay(body.relX, body.relY, body.relZ, body.relX + length * sy * cp, body.relY - length * sp,
                   body.relZ + length * cy * cp);
}

}  // namespace

int TraceDebugRay(Player* player, Ship ship) {
  Ray* ray = ViewRay(player->body, 0, 0, 16.0f);
  if (!ray) return 1;
  for (;;) {
    AddColouredParticle(ray->posX, ray->posY, ray->posZ, 0, 255, 0);
    int8_t result = StepRaySubVoxel(ray, ship);
    AddColouredParticle(ray->posX, ray->posY, ray->posZ, 255, 0, 0);
    if (result > 0) {
      LogError("Found one");
      break;
    }
    if (result == RayEnded) break;
  }
  FreeRay(ray);
  return 1;
}

void PollMouseLook() {
  if (UiMode != UiPlay) return;
  int x = 0, y = 0;
  PlatformGetMousePos(&x, &y);
  const int cx = CentreX(), cy = CentreY();
  PlatformSetMousePos(cx, cy);
  printf("Screen: %i %i \n", cx, cy);
  printf("MousePos: %i %i \n", x, y);
  printf("MouseRel: %i %i \n", x - cx, y - cy);
  LockMutex(&MovementMutex);  // the view angles are copied with the body under it
  TurnView(&LocalPlayer.body, Clamp16(x - cx), Clamp16(y - cy), true);
  UnlockMutex(&MovementMutex);
}

void RemoveConnectedBlocks(uint16_t x, uint16_t y, uint16_t z, Ship* ship, int depth) {
  if (!ship) return;
  ++depth;
  RemoveBlockNetworked(x, y, z, *ship);
  if (depth >= 3000) return;
  const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& s : steps) {
    const int nx = x + s[0], ny = y + s[1], nz = z + s[2];
    if (IsBlockPresentSilent(nx, ny, nz, *ship))
      RemoveConnectedBlocks(static_cast<uint16_t>(nx), static_cast<uint16_t>(ny), static_cast<uint16_t>(nz), ship,
                            depth);
  }
}

int ScanViewCone(Player* player, Ship ship) {
  for (int pitch = -16; pitch <= 12; pitch += 4) {
    for (int yaw = -16; yaw <= 12; yaw += 4) {
      Ray* ray = ViewRay(player->body, static_cast<float>(pitch), static_cast<float>(yaw), 16.0f);
      if (!ray) continue;
      int8_t result;
      do {
        result = StepRaySubVoxel(ray, ship);
      } while (result == RayEmpty || result == RayMissingLevel);
      FreeRay(ray);
    }
  }
  return 1;
}

int StepComponentAnimation(Block* block) {
  const Component* current = ComponentOf(block->component);
  if (!current) return 1;
  const Component* next = ComponentOf(static_cast<uint16_t>(block->component + 1));
  if (next && strcmp(next->kind, "animation") == 0) {
    block->component = static_cast<uint16_t>(block->component + 1);
  } else {
    block->component = static_cast<uint16_t>(block->component + current->baseLink);
  }
  return 1;
}
