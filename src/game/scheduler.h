// The time-sliced task scheduler: one loop per thread over the clock, running each task whose
// due time has passed. Two layouts: dual-core (main + one worker) and quad-core (main + three).
#pragma once
#include <atomic>
#include <cstdint>

#include "core/run_flags.h"

extern std::atomic<uint8_t> JetSoundState;     // 0 idle, 1 start, 2 loop, 4 stopping
extern std::atomic<double> JetSoundDeadline;   // clock time of the next jet-sound transition
extern std::atomic<uint8_t> FrameCounter;      // frames drawn since the last OPS run

typedef void (*TaskBody)(double* due);

// One task of a loop: its body and its due time. The body reschedules itself by writing
// *due := clock + period after its work; a skipped run leaves *due unchanged.
struct LoopTask {
  TaskBody body;
  double due;
};

// One pass: reads the clock once, then runs every task whose due time is strictly below it,
// in order. Returns the clock reading the pass compared against.
double RunLoopPass(LoopTask* tasks, int count);
// Passes until QuitFlag is set at the end of a pass; no pass when it is set already.
// Workers give up the rest of each 0.01-second pass.
void RunLoop(LoopTask* tasks, int count, bool worker);

int RunDualCoreThreading();
int RunQuadCoreThreading();
int RunThreadTwoOfTwo(void* unused);
int RunThreadTwoOfFour(void* unused);
int RunThreadThreeOfFour(void* unused);
int RunThreadFourOfFour(void* unused);

void RunParseTask(double* due);
void RunMovementTask(double* due);
void RunMoveBackendTask(double* due);
void RunSoundUpdatesTask(double* due);
void RunMiscTask(double* due);
void RunOpsTask(double* due);
void RunGpuLinkTask(double* due);
void RunRenderTask(double* due);
void RunPollEventsTask(double* due);
void RunSaveTask(double* due);
void RunSongChangeTask(double* due);

// Task periods and first-due offsets: single-precision constants widened to double.
constexpr double PeriodFast = static_cast<double>(0.033f);
constexpr double PeriodGpuLink = static_cast<double>(0.066f);
constexpr double PeriodMisc = static_cast<double>(0.25f);
constexpr double PeriodOps = 1.0;
constexpr double PeriodRender = static_cast<double>(0.015625f);
constexpr double PeriodSave = 300.0;
constexpr double PeriodSaveNetwork = 9000.0;
