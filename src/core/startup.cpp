/*
 * Runs the game on the calling thread, from opening the log to shutting graphics down. Options
 * come from InitOptions, are overridden by the command line and are then saved, so a server or
 * player name given there lasts into later runs. StartupFlag stays 1 until just before the
 * threading function chosen by CoreCount is entered, and graphics is shut down once that function
 * returns.
 */
#include "core/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "core/scheduler.h"
#include "core/threads.h"
#include "control/movement.h"
#include "render/graphics.h"

std::atomic<uint8_t> StartupFlag{0};
int8_t CoreCount = 0;

namespace {

// A fatal start-up step: its line is logged and the program ends with a failure status.
int FatalStartup(const char* message) {
  LogError(message);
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
      // Spellings must match exactly, so "SinGle" counts as a server address. A single-player word
      // is still stored in ServerURL but leaves SinglePlayer as the options set it.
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

int RunGame(int argc, char** argv) {
  StartupFlag = 1;
  InitErrorLog();
  char* version = ConcatStrings("Version ", GameVersion);
  LogInfo(version);
  free(version);

  CoreCount = LogSystemInfo();
  LogInfoInt("Number of Cores:", CoreCount);
  // A count of 0 becomes 4, which UsesQuadCore accepts since 4 > 3.
  if (CoreCount == 0) CoreCount = 4;

  QuitFlag = 0;
  MovementState = MovementFree;
  InitOptions();
  MakeRunTimeDirectories();

  if (!InitGraphics()) return FatalStartup("Unable to initialize graphics system");

  InitMutex(&WorldMutex, 4);
  InitMutex(&TempListMutex, 4);
  InitMutex(&MovementMutex, 4);
  InitMutex(&RenderListMutex, 4);

  JetSoundState = 0;
  JetSoundDeadline = 0;

  // Must follow InitOptions, whose defaults and file values would otherwise replace these words,
  // and precede the save that keeps them.
  ApplyCommandLine(argc, argv);
  SaveOptionsFile();
  // From here on the game runs single-player; the file keeps what was just written.
  Options.SinglePlayer = 1;

  StartupFlag = 0;
  Options.Flashlight = 0;

  if (UsesQuadCore(CoreCount)) {
    RunQuadCoreThreading();
  } else {
    RunDualCoreThreading();
  }

  ShutdownGraphics();
  return 0;
}
