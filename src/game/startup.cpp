#include "game/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "game/scheduler.h"
#include "core/threads.h"
#include "control/movement.h"
#include "gui/control_hooks.h"
#include "gui/gui_draw.h"
#include "gui/hud.h"
#include "gui/tutorial.h"
#include "gui/ui_mode.h"
#include "render/frame.h"
#include "gui/language.h"
#include "net/block_edits.h"
#include "net/client.h"
#include "net/dispatcher.h"
#include "net/remote_players.h"
#include "render/graphics.h"
#include "render/scene.h"
#include "control/input.h"
#include "control/player.h"
#include "ship/asteroid.h"
#include "ship/heat.h"
#include "ship/ship.h"
#include "ship/stats.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "shipfiles/binary_ship_file.h"
#include "sound/sound.h"

int8_t CoreCount = 0;

namespace {

// A fatal start-up step: its line is logged and the program ends with a failure status.
int FatalStartup(const char* message) {
  LogError(message);
  ShutdownSound();  // a device opened before the failing step is released
  return 1;
}

bool IsSinglePlayerWord(const char* word) {
  return strcmp(word, "0") == 0 || strcmp(word, "single") == 0 || strcmp(word, "Single") == 0 ||
         strcmp(word, "SINGLE") == 0;
}

// The game writes saves/ and cache/ and expects them to exist.
void MakeRunTimeDirectories() {
  struct stat info;
  if (stat("saves", &info) != 0) MakeDirectory("saves");
  if (stat("cache", &info) != 0) MakeDirectory("cache");
}

}  // namespace

bool UsesQuadCore(int8_t coreCount) { return coreCount > 3; }

int ApplyCommandLine(int argc, char** argv) {
  int applied = 0;
  if (argc >= 2) {
    if (IsValidOptionWord(argv[1])) {
      SetOptionString(&Options.ServerURL, argv[1]);
      if (!IsSinglePlayerWord(argv[1])) Options.SinglePlayer = 0;
      ++applied;
    } else {
      LogWarning("Server address on the command line refused: it must be one word of 1 to 63 characters");
    }
  }
  if (argc >= 3) {
    if (IsValidOptionWord(argv[2])) {
      SetOptionString(&Options.PlayerName, argv[2]);
      ++applied;
    } else {
      LogWarning("Player name on the command line refused: it must be one word of 1 to 63 characters");
    }
  }
  return applied;
}

// The ship file keeps no position, so a loaded ship is put where a fresh start puts the
// asteroid: centred on the view axis (negative z at start), its near side six blocks in front.
void PlaceLoadedShipInView(Ship& ship, const PlayerBody& body) {
  const Stats* stats = ship.stats ? ship.stats : ComputeShipStats(ship);
  if (!stats || (stats->blockCount == 0 && stats->blockBillions == 0)) return;
  const int64_t unitsPerBlock = 10000;
  const int64_t centreX2 = static_cast<int64_t>(stats->minX) + stats->maxX + 1;  // twice the centre
  const int64_t centreY2 = static_cast<int64_t>(stats->minY) + stats->maxY + 1;
  const int64_t nearSide = static_cast<int64_t>(stats->maxZ) + 1;
  ship.posX = body.x - centreX2 * unitsPerBlock / 2;
  ship.posY = body.y - centreY2 * unitsPerBlock / 2;
  ship.posZ = body.z - 6 * unitsPerBlock - nearSide * unitsPerBlock;
}

int RunGame(int argc, char** argv) {
  StartupFlag = 1;
  InitErrorLog();
  char* version = ConcatStrings("Version ", GameVersion);
  LogInfo(version);
  free(version);

  CoreCount = LogSystemInfo();
  LogInfoInt("Number of Cores:", CoreCount);
  if (CoreCount == 0) CoreCount = 4;

  QuitFlag = 0;
  MovementState = MovementFree;
  GuiScale = 0.5f;
  if (InitOptions()) {
    WindowSize[0] = Options.ScreenWidth;
    WindowSize[1] = Options.ScreenHeight;
  }
  MakeRunTimeDirectories();

  if (!InitGraphics()) return FatalStartup("Unable to initialize graphics system");
  RegisterInputCallbacks();

  InitMutex(&WorldMutex, MutexPlain);
  InitMutex(&TempListMutex, MutexPlain);
  InitMutex(&MovementMutex, MutexPlain);
  InitMutex(&RenderListMutex, MutexPlain);

  if (!InitSound()) LogWarning("Unable to initialize sound system");

  JetSoundState = 0;
  JetSoundDeadline = 0;

  if (!InitMaterials()) return FatalStartup("Unable to load Materials Array");
  if (!AllocateComponents()) return FatalStartup("Unable to allocate component graphic space.");
  if (!InitComponents()) return FatalStartup("Unable to load Components Array in main program");
  // The GUI's start reads the language file here; it sets the display names that the
  // categories sort by.
  InitGui();
  InstallGuiControlHooks();  // the input layer reaches the menus, selectors and tutorial
  FrameOverlayPass = DrawGuiPass;
  BuildComponentCategories();
  BuildMaterialCategories();
  ResetPlayer(&LocalPlayer);
  if (Options.Tutorial) {
    StartTutorial();
    AdvanceTutorial(&LocalPlayer);
  }

  if (!FindPhaseChangeComponents()) return FatalStartup("Could not locate Melting or Solidifying blocks");
  // The phase conversions tell a connected server about the components they change.
  HeatComponentChange = SetBlockComponentNetworked;
  // What the network's receive path moves, and where the scene takes the other players from.
  NetworkPlayerBody = &LocalPlayer.body;
  SceneAvatarSource = CopyRemotePlayers;

  ApplyCommandLine(argc, argv);
  SaveOptionsFile();
  // From here on the game runs single-player; the file keeps what was just written.
  AwaitingServerSync = 0;
  Options.SinglePlayer = 1;

  // The render list's arrays (a failure is logged; the builder allocates them again).
  InitRenderList(&RenderList);

  // The ship list with one empty default ship; the player's ship index is 0 after the reset.
  if (!CreateDefaultShipList()) return FatalStartup("Unable to create the ship list");
  // The network client starts only in multi-player mode, which the line above the ship list
  // has just ruled out; a failure would leave the game single-player.
  if (!Options.SinglePlayer && !CreateNetworkHost()) {
    Options.SinglePlayer = 1;
    LogError("Cannot initialize networking.");
  }
  // A first scene of the still empty ship; no worker exists yet, so no lock is taken.
  BuildRenderFrame(&RenderList, LocalPlayer);
  // The main menu is built once and the game starts in play.
  if (ToggleUIMode(&UiMode, &LocalPlayer.target) == 1) ToggleUIMode(&UiMode, &LocalPlayer.target);

  // The player's ship from saves/Default.hvb; without one (or when it cannot be read), an
  // asteroid six blocks from the player along negative z.
  {
    PlayerBody& body = LocalPlayer.body;
    Ship& ship = ShipList.ships[body.shipIndex < ShipList.count ? body.shipIndex : 0];
    if (LoadSavedShip(ship, "Default", ShipReadBlocks, false)) {
      PlaceLoadedShipInView(ship, body);
    } else {
      LogInfoMessage("Generating asteroid for player");
      GenerateAsteroid(1, body.x, body.y, body.z - 60000, &ship);
    }
  }

  // One unit of x velocity, and the player's place in the current ship's grid.
  {
    PlayerBody& body = LocalPlayer.body;
    const Ship& ship = ShipList.ships[body.shipIndex < ShipList.count ? body.shipIndex : 0];
    body.vx = 1;
    body.relX = static_cast<float>(body.x - ship.posX) / PositionUnitsPerBlock;
    body.relY = static_cast<float>(body.y - ship.posY) / PositionUnitsPerBlock;
    body.relZ = static_cast<float>(body.z - ship.posZ) / PositionUnitsPerBlock;
  }

  StartupFlag = 0;
  Options.Flashlight = 0;

  if (UsesQuadCore(CoreCount)) {
    RunQuadCoreThreading();
  } else {
    RunDualCoreThreading();
  }
  // Every worker has been joined: save the current ship once more, so that quitting never
  // loses what was built since the last autosave.
  if (Options.SinglePlayer) SaveShipAt(LocalPlayer.body.shipIndex);

  ShutdownSound();
  ShutdownGraphics();
  return 0;
}
