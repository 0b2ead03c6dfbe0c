#include "game/scheduler.h"

#include <iterator>

#include "core/log.h"
#include "platform/window.h"

namespace {

// First-due offsets are single-precision constants widened to double, as the periods are.
constexpr double After(float seconds) { return static_cast<double>(seconds); }

// --- The two thread layouts ---------------------------------------------------------------
// Each table is one thread's tasks in pass order: {body, first due, lock it try-locks, first
// due counted from the end of the first song}. The layouts differ on purpose in three ways:
// - Dual-core runs everything but Parse and the autosave on the main thread, Movement first in
//   the pass so that the frame drawn at the end of the pass already shows the new velocity.
//   Quad-core leaves the main thread only GpuLink and Render, the two that need the GL
//   context, and spreads the rest over three workers.
// - The autosave shares the Parse worker in dual-core, but the Movement worker in quad-core,
//   so Parse's thread there does nothing but build scenes.
// - OPS is first due 0.4 s after the start in dual-core and 0.5 s in quad-core.

const ScheduledTask DualCoreMainTasks[] = {
    {RunMovementTask, After(0.15f), &MovementMutex, false},
    {RunSongChangeTask, FirstSongGap, nullptr, true},
    {RunSoundUpdatesTask, After(0.1f), nullptr, false},
    {RunMiscTask, After(0.05f), nullptr, false},
    {RunOpsTask, After(0.4f), &WorldMutex, false},
    {RunMoveBackendTask, After(0.3f), &MovementMutex, false},
    {RunGpuLinkTask, 0.0, &RenderListMutex, false},
    {RunRenderTask, After(0.01f), nullptr, false},
};
const ScheduledTask DualCoreWorkerTasks[] = {
    {RunParseTask, After(0.1f), &WorldMutex, false},
    {RunSaveTask, PeriodSave, nullptr, false},
};

const ScheduledTask QuadCoreMainTasks[] = {
    {RunGpuLinkTask, 0.0, &RenderListMutex, false},
    {RunRenderTask, After(0.01f), nullptr, false},
};
const ScheduledTask QuadCoreParseTasks[] = {
    {RunParseTask, After(0.1f), &WorldMutex, false},
};
const ScheduledTask QuadCoreSoundTasks[] = {
    {RunSongChangeTask, FirstSongGap, nullptr, true},
    {RunSoundUpdatesTask, After(0.1f), nullptr, false},
    {RunMiscTask, After(0.05f), nullptr, false},
    {RunOpsTask, After(0.5f), &WorldMutex, false},
};
const ScheduledTask QuadCoreMovementTasks[] = {
    {RunMovementTask, After(0.15f), &MovementMutex, false},
    {RunMoveBackendTask, After(0.3f), &MovementMutex, false},
    {RunSaveTask, PeriodSave, nullptr, false},
};

// The loops keep their due times in an array of this size.
static_assert(std::size(DualCoreMainTasks) <= MaxTasksPerThread &&
              std::size(DualCoreWorkerTasks) <= MaxTasksPerThread &&
              std::size(QuadCoreSoundTasks) <= MaxTasksPerThread &&
              std::size(QuadCoreMovementTasks) <= MaxTasksPerThread);

// Gives up what is left of a worker's 0.01-second pass.
void IdleRestOfPass(double passStart) {
  double rest = 0.01 - (PlatformGetTime() - passStart);
  if (rest > 0) PlatformSleep(rest);
}

}  // namespace

const ThreadLayout DualCoreMainLayout{DualCoreMainTasks, false, "Exiting Main Thread"};
const ThreadLayout DualCoreWorkerLayout{DualCoreWorkerTasks, true, "Exiting Thread 2/2"};
const ThreadLayout QuadCoreMainLayout{QuadCoreMainTasks, false, "Exiting Main Thread"};
const ThreadLayout QuadCoreWorkerLayouts[3] = {
    {QuadCoreParseTasks, true, "Exiting Thread 2/4"},
    {QuadCoreSoundTasks, true, "Exiting Thread 3/4"},
    {QuadCoreMovementTasks, true, "Exiting Thread 4/4"},
};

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

int StartLoopTasks(const ThreadLayout& layout, LoopTask* tasks) {
  const double start = PlatformGetTime();
  int count = 0;
  for (const ScheduledTask& task : layout.tasks) {
    if (count == MaxTasksPerThread) break;
    double from = task.afterFirstSong ? StartFirstSong() : start;
    tasks[count++] = LoopTask{task.body, from + task.firstDue};
  }
  return count;
}

void RunThreadLayout(const ThreadLayout& layout) {
  LoopTask tasks[MaxTasksPerThread];
  int count = StartLoopTasks(layout, tasks);
  RunLoop(tasks, count, layout.idles);
  LogWarning(layout.exitLine);
}

int RunThreadTwoOfTwo(void*) {
  RunThreadLayout(DualCoreWorkerLayout);
  ExitThread(0);
}

int RunThreadTwoOfFour(void*) {
  RunThreadLayout(QuadCoreWorkerLayouts[0]);
  ExitThread(0);
}

int RunThreadThreeOfFour(void*) {
  RunThreadLayout(QuadCoreWorkerLayouts[1]);
  ExitThread(0);
}

int RunThreadFourOfFour(void*) {
  RunThreadLayout(QuadCoreWorkerLayouts[2]);
  ExitThread(0);
}

int RunDualCoreThreading() {
  LogInfoMessage("Starting dual core threading system");
  ThreadId worker;
  CreateThread(&worker, RunThreadTwoOfTwo, nullptr);
  RunThreadLayout(DualCoreMainLayout);
  JoinThread(worker, nullptr);
  return 1;
}

int RunQuadCoreThreading() {
  LogInfoMessage("Starting quad core threading system");
  ThreadId workers[3];
  CreateThread(&workers[0], RunThreadTwoOfFour, nullptr);
  CreateThread(&workers[1], RunThreadThreeOfFour, nullptr);
  CreateThread(&workers[2], RunThreadFourOfFour, nullptr);
  RunThreadLayout(QuadCoreMainLayout);
  for (ThreadId worker : workers) JoinThread(worker, nullptr);
  return 1;
}
