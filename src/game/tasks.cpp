#include "game/tasks.h"

#include <cstdlib>

#include "control/block_cursor.h"
#include "control/control_step.h"
#include "control/input.h"
#include "control/ui_mode.h"
#include "control/movement.h"
#include "control/player.h"
#include "core/log.h"
#include "core/options.h"
#include "core/run_flags.h"
#include "core/threads.h"
#include "game/progress_report.h"
#include "game/ship_motion.h"
#include "gui/ui_mode.h"
#include "gui/gui_state.h"
#include "net/dispatcher.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "render/frame.h"
#include "render/graphics.h"
#include "render/drawn_near_view.h"
#include "render/near_plane.h"
#include "render/scene.h"
#include "ship/debris.h"
#include "ship/ship.h"
#include "ship/subvoxel.h"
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

}  // namespace

void ResetJetSound() {
  JetSoundState = 0;
  JetSoundDeadline = 0;
}

double StartFirstSong() {
  double t = PlatformGetTime();
  int length = PlaySong(static_cast<int8_t>(FirstSongIndex));  // 0xff asks for a random song
  return t + length;
}

int ParseNextScene() {
  if (StartupFlag) return 0;
  if (TryLockMutex(&WorldMutex) != ThreadSuccess) return 0;
  SelectCurrentShip(ShipList);
  // The scene is built from a copy of the player taken under MovementMutex, so the movement
  // tasks can go on while it is built.
  const Player player = CopyPlayerUnderMovementLock(LocalPlayer);
  BuildRenderFrame(&RenderList, player);
  if (ProgressReportOn()) {
    if (const Ship* ship = ShipAtIndex(player.body.shipIndex)) NoteSceneLooks(ship->ComScruffiness);
  }
  UnlockMutex(&WorldMutex);
  return 1;
}

int LinkInstanceBuffers() {
  if (StartupFlag) return 0;
  if (TryLockMutex(&RenderListMutex) != ThreadSuccess) return 0;
  if (PlatformGetKey(KEY_F4) != PRESS) UploadInstanceBuffers(&RenderList);
  UnlockMutex(&RenderListMutex);
  return 1;
}

void StepLocalPlayerMovement(float stepFactor) {
  if (UiMode != UiMenu) UpdatePlayerControl();
  Acceleration scaled{PendingAcceleration.x * stepFactor, PendingAcceleration.y * stepFactor,
                      PendingAcceleration.z * stepFactor};
  // A refused request stays pending, unscaled, for the next step.
  if (IntegrateVelocity(&LocalPlayer.body, &scaled, Options.MaxSpeed)) {
    PendingAcceleration = Acceleration{0, 0, 0};
  }
  DampenPlayerVelocity(stepFactor);
  NoteMovementStep();
}

void DrawLocalFrame() {
  NoteFrameDrawn();
  const Player drawn = CopyPlayerUnderMovementLock(LocalPlayer);
  Ship ship;
  // The ship as the cursor takes it: its position under MovementMutex, its blocks unlocked.
  if (!CopyShipViewUnderMovementLock(drawn.body.shipIndex, &ship)) {
    RenderFrame(drawn, RenderList, ViewNearPlane);
    return;
  }
  const PlayerBody& eye = drawn.body;
  RenderFrame(drawn, RenderList, FitViewNearPlane(eye, ship, UsableFov(), ViewAspect()));
  // The play tests' count judges the frame by the projection it was drawn with.
  if (!ProgressReportOn()) return;
  float viewProjection[16];
  ReadViewProjectionMatrix(viewProjection);
  const bool eyeInSolid = MegaChunkTable(ship) && IsPointSolidSilent(eye.relX, eye.relY, eye.relZ, ship);
  NoteFrameView(eye.relX, eye.relY, eye.relZ, eye.yaw, eye.pitch, eyeInSolid,
                DrawnViewCutsIntoSolid(viewProjection, eye.relX, eye.relY, eye.relZ, ship));
}

void ApplyPendingProjection() {
  if (GuiState.requests.fetch_and(static_cast<uint8_t>(~GuiRequestProjection)) & GuiRequestProjection) {
    OnWindowResize(Options.ScreenWidth, Options.ScreenHeight);
  }
}

void RunParseTask(double* due) {
  double start = PlatformGetTime();
  if (!ParseNextScene()) return;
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
  StepLocalPlayerMovement(1.0f);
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
  double start = PlatformGetTime();
  if (!LinkInstanceBuffers()) return;
  ReportTiming("GpuLink:", start);
  *due = PlatformGetTime() + PeriodGpuLink;
}

void RunRenderTask(double* due) {
  if (StartupFlag) return;
  double t0 = PlatformGetTime();
  PlatformSwapBuffers();  // every input, close and resize callback runs in here
  NoteFrameShown();
  double t1 = t0;
  if (Options.DebugTimings) {
    ReportTiming("SwapBuffers:", t0);
    t1 = PlatformGetTime();
  }
  ServiceUIModeRequest();  // a worker's request to open the menu
  if (UiMode == UiPlay) RecentreMouse();
  UpdateLocalBlockTarget();
  // A changed field of view asks for new projections, made here on the main thread.
  ApplyPendingProjection();
  DrawLocalFrame();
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
    SaveShipTellingPlayer(CopyPlayerUnderMovementLock(LocalPlayer).body.shipIndex);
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
