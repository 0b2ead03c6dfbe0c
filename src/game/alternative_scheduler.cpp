/*
 * Runs the game as three loops that share QuitFlag as their stop signal: drawing, uploads, saving
 * and statistics on the calling thread, scene building on a second, network and movement on a
 * third. Each loop keeps its own due times and re-arms a job from the moment it finished, so a
 * slow job delays later runs instead of piling them up. The two threads copy their figures into
 * the Published variables, and the main loop gathers these into the statistics table. Player state
 * passes between the loops under MovementMutex.
 */
#include "game/alternative_scheduler.h"

#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "control/block_cursor.h"
#include "control/input.h"
#include "control/ui_mode.h"
#include "control/movement.h"
#include "control/player.h"
#include "core/log.h"
#include "core/options.h"
#include "core/run_flags.h"
#include "core/threads.h"
#include "game/progress_report.h"
#include "game/tasks.h"
#include "gui/ui_mode.h"
#include "game/ship_motion.h"
#include "net/client.h"
#include "net/dispatcher.h"
#include "platform/window.h"
#include "render/frame.h"
#include "render/scene.h"
#include "ship/debris.h"
#include "ship/ship.h"
#include "sound/music.h"

double CurrentTime = 0.0;
std::atomic<int32_t> PrsAmt{1};

namespace {

// Figures the threads publish once a second for the main loop's table.
std::mutex PublishedMutex;
// The parse thread writes the first two and the network thread the rest. The main loop copies them
// under one lock, and the last figures stay in place until their thread publishes again.
double PublishedParseTime = 0.0;
int32_t PublishedParseRuns = 0;
double PublishedNetworkSecond = 0.0;
float PublishedSpeed = 0.0f;
float PublishedAcceleration = 0.0f;

// Stretches a pass to 0.01 s: after 0.004 s of work it sleeps 0.006 s, and after 0.01 s or more it
// does not sleep.
void IdleRestOfPass(double passStart) {
  double rest = 0.01 - (PlatformGetTime() - passStart);
  if (rest > 0) PlatformSleep(rest);
}

void AppendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string* out, const char* format, ...) {
  // vsnprintf cuts a line at 255 characters, so a longer row would lose its end and its line
  // break.
  char line[256];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *out += line;
}

// A count of 0 divides by 1, so a second without runs shows its total instead of a division by
// zero.
double Average(double total, int32_t count) { return total / (count > 0 ? count : 1); }

void PrintStatistics(const AlternativeStatistics& shown, const AlternativeStatistics& logged) {
  std::string table = FormatStatisticsTable(shown, false) + FormatSolarLocations(shown);
  fputs(table.c_str(), stdout);
  fflush(stdout);
  FILE* file = fopen(ErrorLogPath, "a+");
  // Standard output has already been written here, so an unopened log loses only the file copy.
  if (!file) return;
  std::string copy = FormatStatisticsTable(logged, true);
  fputs(copy.c_str(), file);
  fclose(file);
}

}  // namespace

// Counts of 27 to 29 leave prsAmt alone, and the two limits keep a value that starts between 0 and
// 4 in that range. The factor makes up for missed steps: 25 steps in a second give 30 / 25 = 1.2,
// so each later step moves further. A count of 0 keeps the old factor.
void AdaptStepScaling(int32_t stepCount, int32_t* prsAmt, float* factor) {
  if (stepCount <= 26) {
    if (*prsAmt > 0) --*prsAmt;
  } else if (stepCount >= 30 && *prsAmt <= 3) {
    ++*prsAmt;
  }
  if (stepCount > 0) *factor = 30.0f / static_cast<float>(stepCount);
}

// For decay 30, 200 / 30 + 0.6 is about 7.27, so d is 7: heat 50 becomes 43 and heat 6 becomes 0.
// The largest d is 200, for a divisor of 1, so the cast to uint8_t cannot overflow, and the test
// against d keeps the subtraction from wrapping below 0.
uint8_t DecayedHeat(uint8_t heat, uint8_t decay) {
  uint8_t divisor = decay & 0x7F;
  if (divisor == 0) return 0;
  float d = std::trunc(200.0f / static_cast<float>(divisor) + 0.6f);
  if (static_cast<float>(heat) < d) return 0;
  return static_cast<uint8_t>(heat - static_cast<uint8_t>(d));
}

// The caller holds MovementMutex, since the player is shared. A countdown byte of 0x85 becomes
// 0x84; the step that takes the low bits from 1 to 0 still decays the heat, and the next one
// returns early.
void StepPlayerHeat(Player* player) {
  uint8_t countdown = player->heatCountdown & 0x7F;
  if (countdown == 0) return;
  player->heatCountdown = static_cast<uint8_t>((player->heatCountdown & 0x80) | (countdown - 1));
  player->heat = DecayedHeat(player->heat, player->heatDecay);
}

std::string FormatStatisticsTable(const AlternativeStatistics& s, bool forLogFile) {
  std::string out = "\n";
  out += "Name  :Thr:  Total :   Avg : fps \n";
  AppendFormat(&out, "Loops : 1 : %i : %i \n", s.loops, s.seconds);
  AppendFormat(&out, forLogFile ? "Second: 1 : %4f :       : \n" : "Time  : 1 : %4f :       : \n",
               s.mainSecond);
  AppendFormat(&out, "Render: 1 : %4f : %3f : %2d \n", s.renderTime, Average(s.renderTime, s.frames),
               s.frames);
  // Clamped before printing too, so this row shows a count of 1 when nothing was uploaded, while
  // the render and parse rows show their real 0.
  int32_t uploads = s.uploads > 0 ? s.uploads : 1;
  AppendFormat(&out, "Parse : 1 : %4f : %3f : %2d \n", s.uploadTime, Average(s.uploadTime, uploads),
               uploads);
  AppendFormat(&out, forLogFile ? "Second: 2 : %4f :       :\n" : "Time  : 2 : %4f :       :\n",
               s.networkSecond);
  AppendFormat(&out, "Parse : 2 : %4f : %3f : %2d \n", s.parseTime, Average(s.parseTime, s.parseRuns),
               s.parseRuns);
  AppendFormat(&out, forLogFile ? "Heat+ : 2 : %4f : %3f :  1 \n" : "Heat+ : 3 : %4f : %3f :  1 \n",
               static_cast<double>(s.heatFigure), static_cast<double>(s.heatFigure));
  AppendFormat(&out, "PrsAmt: %i \n", s.prsAmt);
  AppendFormat(&out, "Voxels: %i / %i \n", s.voxelsShown, s.maxVoxels);
  AppendFormat(&out, "FreeVox: %i \n", s.freeVoxels);
  AppendFormat(&out, "Limit : %i \n", 0);
  AppendFormat(&out, "Shipnum : %i \n", s.shipIndex);
  AppendFormat(&out, "PlayerRelativeLoc : %3fx %3fy %3fz \n", static_cast<double>(s.relX),
               static_cast<double>(s.relY), static_cast<double>(s.relZ));
  AppendFormat(&out, "Speed : %4.2fm/s %4.2fG's (%+4.5fx %+4.5fy %+4.5fz) \n",
               static_cast<double>(s.speed), static_cast<double>(s.acceleration), s.vx / 100000.0,
               s.vy / 100000.0, s.vz / 100000.0);
  if (forLogFile) out += "\n";
  return out;
}

std::string FormatSolarLocations(const AlternativeStatistics& s) {
  std::string out;
  AppendFormat(&out, "PlayerSolarLoc: \t%" PRId64 " %" PRId64 " %" PRId64 " \n", s.playerX, s.playerY,
               s.playerZ);
  AppendFormat(&out, "PlayerShipSolarLoc:\t%" PRId64 " %" PRId64 " %" PRId64 " \n", s.shipX, s.shipY,
               s.shipZ);
  out += "\n";
  return out;
}

int RunAlternativeMainLoop() {
  double start = PlatformGetTime();
  // Set before the due times below, which are all derived from it.
  CurrentTime = start;
  // The cast turns 0xff into -1, the same request the later PlaySong call makes.
  int firstSong = PlaySong(static_cast<int8_t>(FirstSongIndex));  // 0xff asks for a random one
  double songDue = start + 180.0 + firstSong;
  ThreadId parse, network;
  CreateThread(&parse, RunAlternativeParseThread, nullptr);
  CreateThread(&network, RunAlternativeNetworkThread, nullptr);
  double gpuLinkDue = CurrentTime + 0.1, heatDue = CurrentTime + 0.01, frameDue = CurrentTime + 0.033;
  double saveDue = CurrentTime + 120.0, secondDue = CurrentTime + 1.0;
  double secondStart = CurrentTime;
  AlternativeStatistics stats{};
  int32_t loops = 0;
  while (!QuitFlag) {
    if (gpuLinkDue < CurrentTime) {
      double t = PlatformGetTime();
      // When nothing is linked, gpuLinkDue stays in the past and the next pass tries again; only a
      // successful link counts as an upload and starts the 0.066 s wait.
      if (LinkInstanceBuffers()) {
        MouseMoved = 0;
        stats.uploadTime += PlatformGetTime() - t;
        ++stats.uploads;
        gpuLinkDue = PlatformGetTime() + 0.066;
      }
    }
    if (heatDue < CurrentTime) {
      // The scene builder copies the player under MovementMutex, heat bytes and all.
      LockMutex(&MovementMutex);
      StepPlayerHeat(&LocalPlayer);
      UnlockMutex(&MovementMutex);
      heatDue = PlatformGetTime() + 0.01;
    }
    // The parse thread clears StartupFlag as it starts, so no frame is drawn before that.
    if (frameDue < CurrentTime && !StartupFlag) {
      // Window events are polled here, on the main thread, and nowhere else.
      PlatformPollEvents();
      // The swap comes before the draw, so a frame drawn below is shown at the next frame pass.
      PlatformSwapBuffers();
      NoteFrameShown();
      if (UiMode == UiPlay) RecentreMouse();
      UpdateLocalBlockTarget();
      double t = PlatformGetTime();
      DrawLocalFrame();
      stats.renderTime += PlatformGetTime() - t;
      ++stats.frames;
      PlatformPollEvents();
      StepJetSound(&LocalPlayer, CurrentTime, PlatformGetTime());
      frameDue = PlatformGetTime() + 0.033;
    }
    // RunSaveTask receives the due time itself, as this loop does not re-arm it.
    if (saveDue < CurrentTime && Options.SinglePlayer) RunSaveTask(&saveDue);
    if (secondDue < CurrentTime) {
      double now = PlatformGetTime();
      // This loop is on the main thread, so the menu opens at once on focus loss.
      CheckWindowFocus(PlatformGetWindowParam(PARAM_ACTIVE) != 0, PlatformGetWindowParam(PARAM_ICONIFIED) != 0);
      ServiceUIModeRequest();
      ApplyPendingProjection();
      if (songDue < now) {
        int length = PlaySong(-1);
        // The next song is due its length plus 120 to 359 seconds from now, checked only in this
        // once-a-second block.
        songDue = now + length + 120 + (rand() % 240);
      }
      if (Options.DebugTimings) {
        Options.MeasuredFps = static_cast<uint8_t>(stats.frames);
        stats.loops = loops;
        stats.seconds = static_cast<int32_t>(now - start);
        stats.mainSecond = now - secondStart;
        {
          std::lock_guard<std::mutex> lock(PublishedMutex);
          stats.parseTime = PublishedParseTime;
          stats.parseRuns = PublishedParseRuns;
          stats.networkSecond = PublishedNetworkSecond;
          stats.speed = PublishedSpeed;
          stats.acceleration = PublishedAcceleration;
        }
        stats.prsAmt = PrsAmt;
        stats.maxVoxels = Options.MaxVoxels;
        stats.freeVoxels = static_cast<int32_t>(DebrisParticleCount());
        // Copied once under the lock so that the position, velocity and ship index printed belong
        // to the same moment.
        const Player player = CopyPlayerUnderMovementLock(LocalPlayer);
        const PlayerBody& body = player.body;
        stats.shipIndex = body.shipIndex;
        stats.relX = body.relX;
        stats.relY = body.relY;
        stats.relZ = body.relZ;
        stats.vx = body.vx;
        stats.vy = body.vy;
        stats.vz = body.vz;
        stats.playerX = body.x;
        stats.playerY = body.y;
        stats.playerZ = body.z;
        if (ShipList.ships && body.shipIndex < ShipList.count) {
          stats.shipX = ShipList.ships[body.shipIndex].posX;
          stats.shipY = ShipList.ships[body.shipIndex].posY;
          stats.shipZ = ShipList.ships[body.shipIndex].posZ;
        }
        // The two tables differ only in the voxel count, so the copy is taken just before it is
        // filled in.
        AlternativeStatistics logged = stats;
        // The scene builder writes the back length under WorldMutex and swaps the front one
        // under RenderListMutex, in that order.
        LockMutex(&WorldMutex);
        LockMutex(&RenderListMutex);
        stats.voxelsShown = static_cast<int32_t>(RenderList.frontLength / 4);
        logged.voxelsShown = static_cast<int32_t>(RenderList.backLength / 4);
        UnlockMutex(&RenderListMutex);
        UnlockMutex(&WorldMutex);
        // Printed after both locks are released, so slow output does not hold up the scene
        // builder.
        PrintStatistics(stats, logged);
      }
      // Reset even when DebugTimings is off, because frames, uploads and their times add up over
      // one second.
      stats = AlternativeStatistics{};
      loops = 0;
      secondStart = now;
      secondDue = now + 1.0;
    }
    CurrentTime = PlatformGetTime();
    ++loops;
  }
  int result = 0;
  // Both joins write the same variable, so after two successful joins the network thread's result
  // is returned.
  JoinThread(parse, &result);
  JoinThread(network, &result);
  return result;
}

int RunAlternativeParseThread(void*) {
  StartupFlag = 0;
  double parseDue = PlatformGetTime() + 0.1, secondDue = PlatformGetTime() + 1.0;
  double parseTime = 0.0;
  int32_t parseRuns = 0;
  while (!QuitFlag) {
    double passStart = PlatformGetTime();
    // ParseNextScene is called only when due. If it returns false the due time stands, so the next
    // pass, about 0.01 s later, tries again.
    if (parseDue < passStart && ParseNextScene()) {
      parseTime += PlatformGetTime() - passStart;
      ++parseRuns;
      parseDue = PlatformGetTime() + 0.066;
    }
    if (secondDue < passStart) {
      std::lock_guard<std::mutex> lock(PublishedMutex);
      PublishedParseTime = parseTime;
      PublishedParseRuns = parseRuns;
      parseTime = 0.0;
      parseRuns = 0;
      secondDue = PlatformGetTime() + 1.0;
    }
    if (!QuitFlag) IdleRestOfPass(passStart);
  }
  LogWarning("Exiting AlternativeThread");
  ExitThread(0);
}

int RunAlternativeNetworkThread(void*) {
  LockMutex(&MovementMutex);
  PendingAcceleration = Acceleration{0, 0, 0};
  UnlockMutex(&MovementMutex);
  float factor = 1.0f;
  double now = PlatformGetTime();
  double networkDue = now + 0.1, movementDue = now + 0.02, secondDue = now + 1.0, hookDue = now + 60.25;
  double secondStart = now;
  int32_t steps = 0;
  uint64_t speedSum = 0;
  float previousSpeed = 0.0f;
  while (!QuitFlag) {
    double passStart = PlatformGetTime();
    if (networkDue < passStart) {
      if (IsConnectedToServer()) ServiceNetwork();
      networkDue = PlatformGetTime() + 0.1;
    }
    // ThreadedInput asks for window events to be polled here too; they are polled on the
    // main thread only, since the window system answers no other thread.
    if (movementDue < passStart && TryLockMutex(&MovementMutex) == ThreadSuccess) {
      StepLocalPlayerMovement(factor);
      // Read while the lock is still held, so it is the speed this step produced.
      const int32_t speed = LocalPlayer.body.speed;
      UnlockMutex(&MovementMutex);
      UpdateOtherPlayers();
      ++steps;
      speedSum += static_cast<uint32_t>(speed);
      movementDue = PlatformGetTime() + 0.033;
    }
    // MovementMutex has been released by now, which keeps to the rule against wanting WorldMutex
    // while holding it. If the world is busy, steps and speedSum go on adding up until a later
    // pass gets the lock.
    if (secondDue < passStart && TryLockMutex(&WorldMutex) == ThreadSuccess) {
      // Works on a plain copy because AdaptStepScaling takes an int32_t pointer and PrsAmt is
      // atomic; the main loop may read it at any time.
      int32_t prsAmt = PrsAmt;
      AdaptStepScaling(steps, &prsAmt, &factor);
      PrsAmt = prsAmt;
      UnlockMutex(&WorldMutex);
      float u = static_cast<float>(speedSum);
      {
        std::lock_guard<std::mutex> lock(PublishedMutex);
        PublishedNetworkSecond = passStart - secondStart;
        PublishedAcceleration = std::fabs((u - previousSpeed) / 10000.0f / 9.8f);
        PublishedSpeed = u / 10000.0f;
      }
      previousSpeed = u / 10000.0f;
      steps = 0;
      speedSum = 0;
      secondStart = passStart;
      secondDue = PlatformGetTime() + 1.0;
    }
    if (hookDue < passStart) {
      // The per-ship hook of the current ship has nothing to do.
      hookDue = PlatformGetTime() + 60.0;
    }
    if (!QuitFlag) IdleRestOfPass(passStart);
  }
  LogWarning("Exiting AlternativeThread");
  // Ends the thread with a heap-held 0 that JoinThread in the main loop collects and frees.
  ExitThread(0);
}
