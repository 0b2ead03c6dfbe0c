#include "game/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/game_folder.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "game/control_hooks.h"
#include "gui/control_hooks.h"
#include "gui/ui_mode.h"
#include "game/lost_display.h"
#include "game/progress_report.h"
#include "game/scheduler.h"
#include "core/threads.h"
#include "control/block_cursor.h"
#include "control/movement.h"
#include "gui/gui_draw.h"
#include "gui/hud.h"
#include "gui/tutorial.h"
#include "render/frame.h"
#include "gui/language.h"
#include "net/block_edits.h"
#include "net/client.h"
#include "net/dispatcher.h"
#include "net/message_log.h"
#include "net/remote_players.h"
#include "render/graphics.h"
#include "render/scene.h"
#include "control/input.h"
#include "control/player.h"
#include "platform/window.h"
#include "ship/asteroid.h"
#include "ship/heat.h"
#include "ship/ship.h"
#include "ship/stats.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_choice.h"
#include "shipfiles/ship_file_io.h"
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

// The error log, the version line and the processor count; every later step may log.
void StartErrorLog() {
  InitErrorLog();
  char* version = ConcatStrings("Version ", GameVersion);
  LogInfo(version);
  free(version);
  CoreCount = LogSystemInfo();
  LogInfoInt("Number of Cores:", CoreCount);  // the count as reported, before the 0 rule
  if (CoreCount == 0) CoreCount = 4;
}

// The options file (or the defaults), the window size it asks for, and the run-time folders.
void StartOptions() {
  GuiScale = 0.5f;
  // An options file that is there but cannot be read is told to the player in the message log.
  OptionsPlayerNotice = AddMessageLine;
  if (InitOptions()) {
    WindowSize[0] = Options.ScreenWidth;
    WindowSize[1] = Options.ScreenHeight;
  }
  MakeRunTimeDirectories();
}

// The game's four mutexes, in their creation order.
void StartMutexes() {
  InitMutex(&WorldMutex, MutexPlain);
  InitMutex(&TempListMutex, MutexPlain);
  InitMutex(&MovementMutex, MutexPlain);
  InitMutex(&RenderListMutex, MutexPlain);
}

// The material and component catalogues. Null, or the fatal line of the step that failed.
const char* StartCatalogues() {
  if (!InitMaterials()) return "Unable to load Materials Array";
  if (!AllocateComponents()) return "Unable to allocate component graphic space.";
  if (!InitComponents()) return "Unable to load Components Array in main program";
  return nullptr;
}

// The GUI and its language file; the renderer draws the GUI through the hook set here.
void StartGui() {
  InitGui();
  FrameOverlayPass = DrawGuiPass;
  // The key map reaches the menu, the selectors and the tutorial through these.
  InstallControlHooks();
  InstallGuiControlHooks();
}

void StartTutorialWhenAsked() {
  if (!Options.Tutorial) return;
  StartTutorial();
  AdvanceTutorial(&LocalPlayer);
}

// The command line, then the options file written back with it; from here on the game runs
// single-player, while the file keeps what was just written.
void StartCommandLine(int argc, char** argv) {
  ApplyCommandLine(argc, argv);
  SaveOptionsFile();
  // From here on the game runs single-player; the file keeps what was just written.
  AwaitingServerSync = 0;
  Options.SinglePlayer = 1;
}

// The network client starts only in multi-player mode, which StartCommandLine has just ruled
// out; a failure would leave the game single-player.
void StartNetwork() {
  if (!Options.SinglePlayer && !CreateNetworkHost()) {
    Options.SinglePlayer = 1;
    LogError("Cannot initialize networking.");
  }
}

// The player's ship from saves/Default.hvb; without one (or when it cannot be read), the
// player's first asteroid.
void LoadPlayerShip(Ship* ship) {
  const PlayerBody& body = LocalPlayer.body;
  // No save of this run has started yet, and no other run may use the folder while this one
  // holds it: any temporary save file in saves/ is a leftover (without the hold it could be
  // another run's save in progress). The options file's own saves are over by now too, so what
  // they left in its folder goes as well.
  if (HoldsGameFolder()) {
    RemoveLeftoverSaveFiles("saves", IsShipSaveFileName);
    RemoveLeftoverSaveFiles("config/text", IsOptionsFileName);
  }
  // A saved ship this run must not replace is told to the player in the message log too.
  ShipFilePlayerNotice = AddMessageLine;
  if (LoadSavedShip(*ship, PlayerShipFileName, ShipReadBlocks, false)) {
    PlaceLoadedShipInView(*ship, body);
    return;
  }
  LogInfoMessage("Generating asteroid for player");
  GenerateStartAsteroid(body.x, body.y, body.z, ship);
}

// One run at a time in a game folder: a second would write over the first one's ship and take
// its saves' temporary files for leftovers. Taken before anything is written; a refusal is
// told on standard error, as errors.txt is the other run's.
bool HoldFolderOrSayWhy() {
  std::string refusal;
  if (HoldGameFolder(&refusal)) return true;
  fprintf(stderr, "%s\n", refusal.c_str());
  return false;
}

// The save at quit, once every worker has been joined, so that quitting never loses what was
// built since the last save. Nobody is left to read the message log: a failure is told by
// errors.txt and the exit status, also where the start foretold that the save could not be
// made. 1 saved (or nothing to save), 0 not.
int SaveAtQuit() {
  if (const int signal = QuitSignal) LogInfoFormat("Quitting on %s", TerminationSignalName(signal));
  if (!Options.SinglePlayer) return 1;
  return SaveShipAt(LocalPlayer.body.shipIndex);
}

void RunScheduler() {
  if (UsesQuadCore(CoreCount)) {
    RunQuadCoreThreading();
  } else {
    RunDualCoreThreading();
  }
}

}  // namespace

bool UsesQuadCore(int8_t coreCount) { return coreCount > 3; }

void WireNetworkClient() {
  // The phase conversions tell a connected server about the components they change.
  HeatComponentChange = SetBlockComponentNetworked;
  // What the network's receive path moves, and where the scene takes the other players from.
  NetworkPlayerBody = &LocalPlayer.body;
  SceneAvatarSource = CopyRemotePlayers;
}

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
  // Before anything is written: standard output may be a pipe whose reader has gone.
  IgnoreBrokenPipes();
  StartupFlag = 1;
  if (!HoldFolderOrSayWhy()) return 1;
  StartErrorLog();
  QuitFlag = 0;
  // From here a termination signal ends the run as the close request does (or, when the run
  // does not answer it in time, as a lost display does), and a lost display saves the ship
  // before the process ends.
  HandleRunEndSignals();
  if (!WatchSignalledRunEnd()) LogWarning("Unable to watch for termination signals: a signal waits for the run");
  PlatformSetDisplayLostCallback(EndRunOnLostDisplay);
  MovementState = MovementFree;
  // The options come before the window: it opens with their size, anti-aliasing and
  // full-screen values.
  StartOptions();
  if (!InitGraphics()) return FatalStartup("Unable to initialize graphics system");
  // The input callbacks need the open window.
  RegisterInputCallbacks();
  // The mutexes exist before anything can take them.
  StartMutexes();
  // Sound starts after the options: it reads DisableSound and the volumes.
  if (!InitSound()) LogWarning("Unable to initialize sound system");
  ResetJetSound();
  // The catalogues come before the GUI, the player and the phase-change lookup.
  if (const char* failed = StartCatalogues()) return FatalStartup(failed);
  // The GUI's start reads the language file; the categories sort by the display names it
  // sets, so they are built after it.
  StartGui();
  BuildComponentCategories();
  BuildMaterialCategories();
  ResetPlayer(&LocalPlayer);
  // The tutorial starts from the player's reset state.
  StartTutorialWhenAsked();
  if (!FindPhaseChangeComponents()) return FatalStartup("Could not locate Melting or Solidifying blocks");
  WireNetworkClient();
  // After the options file was read, so that the command line wins.
  StartCommandLine(argc, argv);

  // The render list's arrays (a failure is logged; the builder allocates them again).
  InitRenderList(&RenderList);
  // The ship list with one empty default ship; the player's ship index is 0 after the reset,
  // so CurrentShip() names it from here on.
  if (!CreateDefaultShipList()) return FatalStartup("Unable to create the ship list");
  StartNetwork();
  // A first scene of the still empty ship; no worker exists yet, so no lock is taken.
  BuildRenderFrame(&RenderList, LocalPlayer);
  // The main menu is built once and the game starts in play.
  if (ToggleUIMode(&UiMode, &LocalPlayer.target) == 1) ToggleUIMode(&UiMode, &LocalPlayer.target);
  LoadPlayerShip(CurrentShip());
  // The player's place is taken in the ship just loaded or grown.
  StartPlayerMotion(&LocalPlayer.body, *CurrentShip());

  StartupFlag = 0;
  Options.Flashlight = 0;
  StartProgressReport();
  RunScheduler();
  BeginOwnRunEnd();
  StopProgressReport();
  const int saved = SaveAtQuit();

  ShutdownSound();
  ShutdownGraphics();
  return saved ? 0 : 1;
}
