// The periodic tasks the scheduler's loops run: each body does one run of its work, then
// reschedules itself from the clock read after the work; a skipped run leaves its due time.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> JetSoundState;     // 0 idle, 1 start, 2 loop, 4 stopping
extern std::atomic<double> JetSoundDeadline;   // clock time of the next jet-sound transition
extern std::atomic<uint8_t> FrameCounter;      // frames drawn since the last OPS run

// The jet sound's start: idle, with no transition due.
void ResetJetSound();

// Task periods: single-precision constants widened to double.
constexpr double PeriodFast = static_cast<double>(0.033f);
constexpr double PeriodGpuLink = static_cast<double>(0.066f);
constexpr double PeriodMisc = static_cast<double>(0.25f);
constexpr double PeriodOps = 1.0;
constexpr double PeriodRender = static_cast<double>(0.015625f);
constexpr double PeriodSave = 300.0;
constexpr double PeriodSaveNetwork = 9000.0;
// The first song change comes this long after the first song ends.
constexpr double FirstSongGap = 180.0;

// Picks the current ship and builds the next scene (try-locks WorldMutex; skipped in start-up).
void RunParseTask(double* due);
// Applies the pending acceleration to the player's velocity (try-locks MovementMutex).
void RunMovementTask(double* due);
// Moves every ship by its velocity (try-locks MovementMutex).
void RunMoveBackendTask(double* due);
// Steps the jet sound and switches automatic dampening on and off (no lock of its own).
void RunSoundUpdatesTask(double* due);
// Watches the window for a lost focus or an iconify (no lock).
void RunMiscTask(double* due);
// Ages the debris, runs the per-ship hooks and publishes the frame count (try-locks WorldMutex).
void RunOpsTask(double* due);
// Uploads the built instance lists to the GPU unless F4 is held (try-locks RenderListMutex).
void RunGpuLinkTask(double* due);
// Swaps the buffers, which delivers every window callback, and draws the next frame.
void RunRenderTask(double* due);
// Draws the local player's frame (main thread): notes it for the progress report and draws it
// with a near plane that keeps out of a hull at the eye.
void DrawLocalFrame();
// Delivers pending window events; no loop runs it.
void RunPollEventsTask(double* due);
// The autosave: saves the current ship in single-player, otherwise only reschedules.
void RunSaveTask(double* due);
// Changes to a random song, two to six minutes after the last one.
void RunSongChangeTask(double* due);

// The work of some task bodies, shared with the alternative arrangement of the same work.
// Parse's work: picks the current ship and builds the next scene from a copy of the player
// taken under MovementMutex. Returns 0 without work in start-up or while WorldMutex is busy.
int ParseNextScene();
// GpuLink's work: uploads the built instance lists unless F4 is held. Returns 0 without work
// in start-up or while RenderListMutex is busy.
int LinkInstanceBuffers();
// Movement's steps under MovementMutex, which the caller holds: the control step outside the
// menu, the pending acceleration applied to the velocity and the velocity matching. The step
// factor scales the acceleration and the matching steps (the network thread's catch-up
// factor; 1 elsewhere).
void StepLocalPlayerMovement(float stepFactor);
// Applies a projection change the GUI asked for (a new field of view) and clears the request.
// Main thread: it sets GL state.
void ApplyPendingProjection();

// Starts the first song. Returns the clock reading before the start plus the song's length in
// whole seconds (0 while nothing plays): the first song change is FirstSongGap after it.
double StartFirstSong();
