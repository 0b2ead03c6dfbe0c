#include "game/scheduler.h"

#include <cstdlib>

#include "control/block_cursor.h"
#include "control/control_step.h"
#include "control/input.h"
#include "control/ui_mode.h"
#include "control/player.h"
#include "core/log.h"
#include "core/options.h"
#include "game/startup.h"
#include "game/ship_motion.h"
#include "gui/gui_state.h"
#include "gui/ui_mode.h"
#include "net/dispatcher.h"
#include "render/graphics.h"
#include "core/threads.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "render/frame.h"
#include "render/scene.h"
#include "shipfiles/binary_ship_file.h"
#include "ship/debris.h"
#include "sound/music.h"

std::atomic<uint8_t> JetSoundState{0};
std::atomic<double> JetSoundDeadline{0};
std::atomic<uint8_t> FrameCounter{0};

namespace {

// Timing lines: only with DebugTimings, and only for runs above 4 ms.
void ReportTiming(const char* label, double start) {
  if (!Options.DebugTimings) return;
  double ms = (PlatformGetTime() - start) * 1000.0;
  if (ms > 4.0) LogTimingInt(label, static_cast<int>(ms));
}

// The first song starts with the loop; the next change comes 180 seconds plus its length later.
double FirstSongChange() {
  double t = PlatformGetTime();
  int length = PlaySong(static_cast<int8_t>(FirstSongIndex));  // 0xff asks for a random song
  return t + 180.0 + length;
}

// Gives up what is left of a worker's 0.01-second pass.
void IdleRestOfPass(double passStart) {
  double rest = 0.01 - (PlatformGetTime() - passStart);
  if (rest > 0) PlatformSleep(rest);
}

}  // namespace

double RunLoopPass(LoopTask* tasks, int count) {
  double now = PlatformGetTime();
  for (int i = 0; i < count; ++i) {
    if (tasks[i].due < now) tasks[i].body(&tasks[i].due);
  }
  return now;
}

void RunLoop(LoopTask* tasks, int count, bool worker) {
  while (!QuitFlag) {
    double now = RunLoopPass(tasks, count);
    if (worker && !QuitFlag) IdleRestOfPass(now);
  }
}

void RunParseTask(double* due) {
  if (StartupFlag) return;
  if (TryLockMutex(&WorldMutex) != ThreadSuccess) return;
  double start = PlatformGetTime();
  SelectCurrentShip(ShipList);
  BuildRenderFrame(&RenderList, LocalPlayer);
  UnlockMutex(&WorldMutex);
  ReportTiming("Parse:", start);
  *due = PlatformGetTime() + PeriodFast;
}

void RunMovementTask(double* due) {
  if (AwaitingServerSync) {
    PendingAcceleration = Acceleration{0, 0, 0};
    return;
  }
  if (TryLockMutex(&MovementMutex) != ThreadSuccess) return;
  double start = PlatformGetTime();
  if (UiMode != UiMenu) UpdatePlayerControl();
  IntegrateVelocity(&LocalPlayer.body, &PendingAcceleration, Options.MaxSpeed);
  DampenPlayerVelocity();
  UnlockMutex(&MovementMutex);
  // Placement and removal take WorldMutex, so the repeat runs after MovementMutex is released.
  if (UiMode == UiPlay) RepeatHeldButton();
  UpdateOtherPlayers();
  ReportTiming("Movement:", start);
  *due = PlatformGetTime() + PeriodFast;
}

void RunMoveBackendTask(double* due) {
  if (TryLockMutex(&MovementMutex) != ThreadSuccess) return;
  double start = PlatformGetTime();
  MoveShips(ShipList);
  UnlockMutex(&MovementMutex);
  ReportTiming("MoveBackend:", start);
  *due = PlatformGetTime() + PeriodFast;
}

void RunSoundUpdatesTask(double* due) {
  double start = PlatformGetTime();
  StepJetSound(&LocalPlayer, *due, start);
  ReportTiming("SoundUpdates:", start);
  *due = PlatformGetTime() + PeriodFast;
}

void RunMiscTask(double* due) {
  double start = PlatformGetTime();
  // Focus loss asks for the menu; the Render task opens it on the main thread.
  CheckWindowFocus(PlatformGetWindowParam(PARAM_ACTIVE) != 0, PlatformGetWindowParam(PARAM_ICONIFIED) != 0);
  ReportTiming("Misc:", start);
  *due = PlatformGetTime() + PeriodMisc;
}

void RunOpsTask(double* due) {
  if (TryLockMutex(&WorldMutex) != ThreadSuccess) return;
  double start = PlatformGetTime();
  if (DebrisParticleCount() != 0) AgeDebrisParticles();
  LockMutex(&TempListMutex);
  RunInputHook();
  UnlockMutex(&TempListMutex);
  UnlockMutex(&WorldMutex);
  Options.MeasuredFps = FrameCounter.load();
  FrameCounter = 0;
  ReportTiming("OPS:", start);
  *due = PlatformGetTime() + PeriodOps;
}

void RunGpuLinkTask(double* due) {
  if (StartupFlag) return;
  if (TryLockMutex(&RenderListMutex) != ThreadSuccess) return;
  double start = PlatformGetTime();
  if (PlatformGetKey(KEY_F4) != PRESS) UploadInstanceBuffers(&RenderList);
  UnlockMutex(&RenderListMutex);
  ReportTiming("GpuLink:", start);
  *due = PlatformGetTime() + PeriodGpuLink;
}

void RunRenderTask(double* due) {
  if (StartupFlag) return;
  double t0 = PlatformGetTime();
  PlatformSwapBuffers();  // every input, close and resize callback runs in here
  double t1 = t0;
  if (Options.DebugTimings) {
    ReportTiming("SwapBuffers:", t0);
    t1 = PlatformGetTime();
  }
  ServiceUIModeRequest();  // a worker's request to open the menu
  if (UiMode == UiPlay) RecentreMouse();
  UpdateLocalBlockTarget();
  // A changed field of view asks for new projections, made here on the main thread.
  if (GuiState.requests.fetch_and(static_cast<uint8_t>(~GuiRequestProjection)) & GuiRequestProjection) {
    OnWindowResize(Options.ScreenWidth, Options.ScreenHeight);
  }
  RenderFrame(LocalPlayer, RenderList);
  ReportTiming("Render:", t1);
  FrameCounter = static_cast<uint8_t>(FrameCounter + 1);
  *due = PlatformGetTime() + PeriodRender;
}

void RunPollEventsTask(double* due) {
  PlatformPollEvents();
  *due = PlatformGetTime() + PeriodGpuLink;
}

void RunSaveTask(double* due) {
  double t = PlatformGetTime();
  if (Options.SinglePlayer) {
    SaveShipAt(LocalPlayer.body.shipIndex);
    ReportTiming("Save:", t);
    *due = PlatformGetTime() + PeriodSave;
  } else {
    *due = t + PeriodSaveNetwork;
  }
}

void RunSongChangeTask(double* due) {
  double t = PlatformGetTime();
  int length = PlaySong(-1);  // a random song's length in whole seconds; 0 when none started
  float gap = static_cast<float>(length) + 120.0f + static_cast<float>(rand() % 240);
  *due = t + gap;
}

int RunThreadTwoOfTwo(void*) {
  double now = PlatformGetTime();
  LoopTask tasks[] = {{RunParseTask, now + 0.1}, {RunSaveTask, now + PeriodSave}};
  RunLoop(tasks, 2, true);
  LogWarning("Exiting Thread 2/2");
  ExitThread(0);
}

int RunThreadTwoOfFour(void*) {
  LoopTask tasks[] = {{RunParseTask, PlatformGetTime() + 0.1}};
  RunLoop(tasks, 1, true);
  LogWarning("Exiting Thread 2/4");
  ExitThread(0);
}

int RunThreadThreeOfFour(void*) {
  double now = PlatformGetTime();
  double misc = now + 0.05, sound = now + 0.1, ops = now + 0.5;
  LoopTask tasks[] = {{RunSongChangeTask, FirstSongChange()},
                      {RunSoundUpdatesTask, sound},
                      {RunMiscTask, misc},
                      {RunOpsTask, ops}};
  RunLoop(tasks, 4, true);
  LogWarning("Exiting Thread 3/4");
  ExitThread(0);
}

int RunThreadFourOfFour(void*) {
  double now = PlatformGetTime();
  LoopTask tasks[] = {{RunMovementTask, now + 0.15},
                      {RunMoveBackendTask, now + 0.3},
                      {RunSaveTask, now + PeriodSave}};
  RunLoop(tasks, 3, true);
  LogWarning("Exiting Thread 4/4");
  ExitThread(0);
}

int RunDualCoreThreading() {
  LogInfoMessage("Starting dual core threading system");
  ThreadId worker;
  CreateThread(&worker, RunThreadTwoOfTwo, nullptr);
  double now = PlatformGetTime();
  double gpuLink = now, misc = now + 0.05, sound = now + 0.1, movement = now + 0.15;
  double moveBackend = now + 0.3, ops = now + 0.4;
  double song = FirstSongChange();
  double render = PlatformGetTime() + 0.01;
  LoopTask tasks[] = {{RunMovementTask, movement},   {RunSongChangeTask, song},
                      {RunSoundUpdatesTask, sound},  {RunMiscTask, misc},
                      {RunOpsTask, ops},             {RunMoveBackendTask, moveBackend},
                      {RunGpuLinkTask, gpuLink},     {RunRenderTask, render}};
  RunLoop(tasks, 8, false);
  LogWarning("Exiting Main Thread");
  JoinThread(worker, nullptr);
  return 1;
}

int RunQuadCoreThreading() {
  LogInfoMessage("Starting quad core threading system");
  ThreadId workers[3];
  CreateThread(&workers[0], RunThreadTwoOfFour, nullptr);
  CreateThread(&workers[1], RunThreadThreeOfFour, nullptr);
  CreateThread(&workers[2], RunThreadFourOfFour, nullptr);
  double now = PlatformGetTime();
  LoopTask tasks[] = {{RunGpuLinkTask, now}, {RunRenderTask, now + 0.01}};
  RunLoop(tasks, 2, false);
  LogWarning("Exiting Main Thread");
  for (ThreadId worker : workers) JoinThread(worker, nullptr);
  return 1;
}
