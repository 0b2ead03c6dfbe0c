// The time-sliced task scheduler: one loop per thread over the clock, running each task whose
// due time has passed. Two layouts: dual-core (main + one worker) and quad-core (main + three).
#pragma once
#include <span>

#include "core/run_flags.h"
#include "core/threads.h"
#include "game/tasks.h"

typedef void (*TaskBody)(double* due);

// One task of a loop: its body and its due time. The body reschedules itself by writing
// *due := clock + period after its work; a skipped run leaves *due unchanged.
struct LoopTask {
  TaskBody body;
  double due;
};

// One task of a thread's layout: the body, when it is first due after the loop starts, and the
// lock the body try-locks (a busy lock skips the run; null when it try-locks none).
struct ScheduledTask {
  TaskBody body;
  double firstDue;      // seconds after the loop starts
  Mutex* lock;
  bool afterFirstSong;  // firstDue counts from the end of the first song, started by the loop
};

// What one thread runs: its tasks in pass order, whether it gives up the rest of each pass
// and the line it logs when its loop ends.
struct ThreadLayout {
  std::span<const ScheduledTask> tasks;
  bool idles;  // workers give up the rest of each 0.01-second pass; the main loop never does
  const char* exitLine;
};

extern const ThreadLayout DualCoreMainLayout;
extern const ThreadLayout DualCoreWorkerLayout;    // thread 2/2
extern const ThreadLayout QuadCoreMainLayout;
extern const ThreadLayout QuadCoreWorkerLayouts[3];  // threads 2/4, 3/4 and 4/4
constexpr int MaxTasksPerThread = 8;  // the most tasks one thread's loop runs

// One pass: reads the clock once, then runs every task whose due time is strictly below it,
// in order. Returns the clock reading the pass compared against.
double RunLoopPass(LoopTask* tasks, int count);
// Passes until QuitFlag is set at the end of a pass; no pass when it is set already.
// Workers give up the rest of each 0.01-second pass.
void RunLoop(LoopTask* tasks, int count, bool worker);
// A layout's loop tasks with their first due times, counted from one clock reading (the song
// change from the end of the first song, which this starts). Returns the number of tasks.
int StartLoopTasks(const ThreadLayout& layout, LoopTask* tasks);
// Runs a layout's loop until QuitFlag, then logs its exit line.
void RunThreadLayout(const ThreadLayout& layout);

int RunDualCoreThreading();
int RunQuadCoreThreading();
int RunThreadTwoOfTwo(void* unused);
int RunThreadTwoOfFour(void* unused);
int RunThreadThreeOfFour(void* unused);
int RunThreadFourOfFour(void* unused);
