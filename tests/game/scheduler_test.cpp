/*
 * Checks the game loop's scheduler: which tasks a pass runs, when each is due again, and which
 * thread runs which task. The fixture swaps the platform clock for an atomic counter, so due times
 * can be compared as exact numbers, and small test tasks append their names to a shared list to
 * show that they ran. Other tests call the real task bodies directly with a due time of their own
 * and take an unchanged value as proof that the task was skipped. A table of expected threads,
 * walked by several tests, pins the dual-core and quad-core layouts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "control/movement.h"
#include "control/player.h"

#include "core/log.h"
#include "core/options.h"
#include "game/scheduler.h"
#include "game/startup.h"
#include "core/threads.h"
#include "platform/window.h"
#include "ship/ship.h"
#include "ship/stats.h"
#include "support/test_support.h"

namespace {

// A clock that the test moves; every reading advances it by Step, as work would. Worker
// threads read it too.
std::atomic<double> Now{0};
std::atomic<double> Step{0};
// Returns the time before the step is added: from 10 with a Step of 0.0065 the first reading is 10
// and the second 10.0065. With Step at 0 the clock stands still until a task moves it.
double FakeClock() { return Now.fetch_add(Step.load()); }

std::vector<std::string> Ran;

class Scheduler : public testing::Test {
 protected:
  void SetUp() override {
    // The clock source is a global pointer, so it is kept for TearDown; otherwise later tests
    // would go on reading the fake clock.
    saved_ = PlatformClockSource;
    PlatformClockSource = FakeClock;
    Now = 10;
    Step = 0;
    Ran.clear();
    QuitFlag = 0;
    StartupFlag = 0;
    SetDefaultOptions();
    InitErrorLog();
    InitMutex(&WorldMutex, MutexPlain);
    InitMutex(&TempListMutex, MutexPlain);
    InitMutex(&MovementMutex, MutexPlain);
    InitMutex(&RenderListMutex, MutexPlain);
  }
  void TearDown() override { PlatformClockSource = saved_; }
  double (*saved_)();
  // Built with the fixture, so it exists before SetUp opens the error log and outlives TearDown.
  FreshDirectory dir_;
};

// Moves the clock before asking for the time, so its next due time shows whether it counts from
// the start or the end of the work.
void TaskA(double* due) {
  Ran.push_back("A");
  Now.fetch_add(0.5);  // the work takes half a second
  *due = PlatformGetTime() + 1.0;
}
void TaskB(double* due) {
  Ran.push_back("B");
  *due = PlatformGetTime() + 2.0;
}

TEST_F(Scheduler, APassRunsOnlyTasksStrictlyDueAndReschedulesFromTheClockAfterTheWork) {
  LoopTask tasks[] = {{TaskA, 9.0}, {TaskB, 10.0}};
  // The pass reads the clock at 10. A was due at 9, so it runs, moves the clock to 10.5 and
  // becomes due at 10.5 + 1 = 11.5; B keeps its 10.
  EXPECT_EQ(RunLoopPass(tasks, 2), 10.0);
  EXPECT_EQ(Ran, std::vector<std::string>{"A"});  // B is due exactly now: not yet
  EXPECT_DOUBLE_EQ(tasks[0].due, 11.5);
  EXPECT_DOUBLE_EQ(tasks[1].due, 10.0);
  Ran.clear();
  // All tasks of a pass compare against the same reading, even when an earlier one took time.
  RunLoopPass(tasks, 2);
  // This pass reads 10.5, which is past B's 10 but not A's 11.5. B takes no time, so it is next
  // due at 10.5 + 2 = 12.5.
  EXPECT_EQ(Ran, std::vector<std::string>{"B"});
  EXPECT_DOUBLE_EQ(tasks[1].due, 12.5);
}

void QuitTask(double* due) {
  Ran.push_back("quit");
  QuitFlag = 1;
  *due = PlatformGetTime() + 1;
}

TEST_F(Scheduler, QuitEndsTheLoopAtTheEndOfThePass) {
  // Both tasks are due at 0 and the clock stands at 10, so one pass would run both. B appearing
  // after the quit shows that the flag is not tested between two tasks.
  LoopTask tasks[] = {{QuitTask, 0}, {TaskB, 0}};
  RunLoop(tasks, 2, false);
  EXPECT_EQ(Ran, (std::vector<std::string>{"quit", "B"}));
  Ran.clear();
  RunLoop(tasks, 2, false);  // already set: no pass at all
  EXPECT_TRUE(Ran.empty());
}

// Calls each body up to three times: with its lock held, with the start-up flag set where the
// table asks for it, and with neither. The last call must reschedule, which proves that the
// earlier ones were held back by the lock or the flag and not by something else.
TEST_F(Scheduler, ABusyLockOrTheStartupFlagSkipsWithoutRescheduling) {
  struct Case {
    const char* name;
    TaskBody body;
    Mutex* lock;
    // Set for the tasks that are also checked against StartupFlag.
    bool heldByStartup;
    double period;
  };
  const Case cases[] = {
      {"Parse", RunParseTask, &WorldMutex, true, PeriodFast},
      {"OPS", RunOpsTask, &WorldMutex, false, PeriodOps},
      {"Movement", RunMovementTask, &MovementMutex, false, PeriodFast},
      {"MoveBackend", RunMoveBackendTask, &MovementMutex, false, PeriodFast},
      {"GpuLink", RunGpuLinkTask, &RenderListMutex, true, PeriodGpuLink},
  };
  for (const Case& c : cases) {
    double due = 5;
    // The same thread holds the lock and calls the body, so the body has to try the lock and give
    // up; waiting for it would hang the test.
    LockMutex(c.lock);
    c.body(&due);
    UnlockMutex(c.lock);
    EXPECT_EQ(due, 5) << c.name << " ran with its lock busy";
    if (c.heldByStartup) {
      StartupFlag = 1;
      c.body(&due);
      StartupFlag = 0;
      EXPECT_EQ(due, 5) << c.name << " ran during start-up";
    }
    c.body(&due);
    EXPECT_DOUBLE_EQ(due, Now + c.period) << c.name;
  }
  // The render task is called only with the flag set, because a real run would swap the buffers of
  // a window that this test does not open.
  double due = 5;
  StartupFlag = 1;
  RunRenderTask(&due);
  StartupFlag = 0;
  EXPECT_EQ(due, 5);
}

// 0.033 and 0.066 are rounded to float before they are widened to double, which moves them by more
// than the comparison tolerates. 0.015625 is 1/64 and exact in both types.
TEST_F(Scheduler, PeriodsAreSinglePrecisionConstants) {
  EXPECT_DOUBLE_EQ(PeriodFast, 0.032999999821186066);
  EXPECT_DOUBLE_EQ(PeriodGpuLink, 0.06599999964237213);
  EXPECT_DOUBLE_EQ(PeriodRender, 0.015625);
}

// The counter is moved to the options and restarted from zero. As the task runs once a second, the
// count of 42 stands for frames per second.
TEST_F(Scheduler, OpsPublishesTheFrameCount) {
  FrameCounter = 42;
  double due = 0;
  RunOpsTask(&due);
  EXPECT_EQ(Options.MeasuredFps, 42);
  EXPECT_EQ(FrameCounter, 0);
}

TEST_F(Scheduler, AutosavePeriodDependsOnSinglePlayer) {
  double due = 0;
  Options.SinglePlayer = 1;
  RunSaveTask(&due);
  EXPECT_DOUBLE_EQ(due, 10 + 300);
  // The second call starts from a due time of 310 and still gives 9010, so the period is added to
  // the clock and not to the old due time.
  Options.SinglePlayer = 0;
  RunSaveTask(&due);
  EXPECT_DOUBLE_EQ(due, 10 + 9000);
}

// Only the range is fixed, so fifty intervals are checked against both ends: with the clock at 10,
// a due time has to lie from 130 to 369.
TEST_F(Scheduler, SongChangesComeTwoToSixMinutesApart) {
  for (int i = 0; i < 50; ++i) {
    double due = 0;
    RunSongChangeTask(&due);
    EXPECT_GE(due, Now + 120);
    EXPECT_LE(due, Now + 359);
  }
}

TEST_F(Scheduler, TimingLinesOnlyWithDebugTimingsAndAboveFourMilliseconds) {
  Step = 0.0065;  // each clock reading is 6.5 ms after the last
  double due = 0;
  RunParseTask(&due);
  Options.DebugTimings = 1;
  RunParseTask(&due);
  RunOpsTask(&due);
  // The movement task now measures 3 ms, below the four that a line needs. The first parse left no
  // line either, as it ran before DebugTimings was set.
  Step = 0.003;
  RunMovementTask(&due);
  std::string log = ReadFile("errors.txt");
  // The whole log is compared, so an extra timing line fails the test as well as a missing one.
  // The 6.5 ms appear as 6.
  EXPECT_EQ(log, "info: Error System Initialized \n:Parse: 6 \n:OPS: 6 \n");
}

TEST_F(Scheduler, BothLayoutsStartAndJoinTheirWorkers) {
  QuitFlag = 1;  // every loop ends before its first pass
  EXPECT_EQ(RunQuadCoreThreading(), 1);
  EXPECT_EQ(RunDualCoreThreading(), 1);
  std::string log = ReadFile("errors.txt");
  // Worker threads may write their exit lines in any order, so each line is looked for by itself.
  for (const char* line :
       {"info: Starting quad core threading system \n", "WARN: Exiting Thread 2/4 \n",
        "WARN: Exiting Thread 3/4 \n", "WARN: Exiting Thread 4/4 \n",
        "info: Starting dual core threading system \n", "WARN: Exiting Thread 2/2 \n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // Both layouts end with this same line, so a second one has to be found after the first.
  size_t first = log.find("WARN: Exiting Main Thread \n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("WARN: Exiting Main Thread \n", first + 1), std::string::npos);
}

TEST(SchedulerChoice, MoreThanThreeProcessorsSelectQuadCore) {
  struct Case {
    // The count is a signed byte: 200 becomes -56 here and selects the smaller layout, as -1 does.
    int8_t cores;
    bool quad;
  };
  const Case cases[] = {{1, false}, {2, false}, {3, false}, {4, true}, {8, true},
                        {-1, false}, {static_cast<int8_t>(200), false}};
  for (const Case& c : cases) EXPECT_EQ(UsesQuadCore(c.cores), c.quad) << int(c.cores);
}

// What each thread of the two layouts runs, in pass order, when each task is first due after
// its loop starts and which lock it try-locks: the layouts the game is built around.
struct ExpectedTask {
  const char* name;
  TaskBody body;
  double firstDue;
  Mutex* lock;
  // True only for the song change, whose first due time counts from the start of the loop as long
  // as nothing plays.
  bool afterFirstSong;
};
// Widens a float so that the expected time carries the same rounding: 0.1f is not equal to the
// double 0.1, and the first due times are compared exactly.
constexpr double F(float seconds) { return static_cast<double>(seconds); }
const ExpectedTask Movement{"Movement", RunMovementTask, F(0.15f), &MovementMutex, false};
const ExpectedTask MoveBackend{"MoveBackend", RunMoveBackendTask, F(0.3f), &MovementMutex, false};
const ExpectedTask SongChange{"song change", RunSongChangeTask, 180, nullptr, true};
const ExpectedTask SoundUpdates{"SoundUpdates", RunSoundUpdatesTask, F(0.1f), nullptr, false};
const ExpectedTask Misc{"Misc", RunMiscTask, F(0.05f), nullptr, false};
const ExpectedTask GpuLink{"GpuLink", RunGpuLinkTask, 0, &RenderListMutex, false};
const ExpectedTask Render{"Render", RunRenderTask, F(0.01f), nullptr, false};
const ExpectedTask Parse{"Parse", RunParseTask, F(0.1f), &WorldMutex, false};
const ExpectedTask Autosave{"autosave", RunSaveTask, 300, nullptr, false};
// A function because the two layouts start this task at different times, 0.4 seconds on two cores
// and 0.5 on four.
ExpectedTask Ops(float firstDue) { return {"OPS", RunOpsTask, F(firstDue), &WorldMutex, false}; }

struct ExpectedThread {
  const char* name;
  const ThreadLayout* layout;
  std::vector<ExpectedTask> tasks;
  // True for the worker threads and false for both main threads.
  bool idles;
  const char* exitLine;
};

// Both layouts spread the same ten tasks over their threads, each task on exactly one thread of a
// layout. The order within a row is the order in a pass, so moving a task means changing two rows.
std::vector<ExpectedThread> ExpectedThreads() {
  return {
      {"dual-core main", &DualCoreMainLayout,
       {Movement, SongChange, SoundUpdates, Misc, Ops(0.4f), MoveBackend, GpuLink, Render}, false,
       "Exiting Main Thread"},
      {"thread 2/2", &DualCoreWorkerLayout, {Parse, Autosave}, true, "Exiting Thread 2/2"},
      {"quad-core main", &QuadCoreMainLayout, {GpuLink, Render}, false, "Exiting Main Thread"},
      {"thread 2/4", &QuadCoreWorkerLayouts[0], {Parse}, true, "Exiting Thread 2/4"},
      {"thread 3/4", &QuadCoreWorkerLayouts[1], {SongChange, SoundUpdates, Misc, Ops(0.5f)}, true,
       "Exiting Thread 3/4"},
      {"thread 4/4", &QuadCoreWorkerLayouts[2], {Movement, MoveBackend, Autosave}, true,
       "Exiting Thread 4/4"},
  };
}

TEST(ThreadLayouts, EveryThreadRunsItsTasksInOrderWithTheirFirstDueTimesAndLocks) {
  for (const ExpectedThread& thread : ExpectedThreads()) {
    const ThreadLayout& layout = *thread.layout;
    EXPECT_EQ(layout.idles, thread.idles) << thread.name;
    EXPECT_STREQ(layout.exitLine, thread.exitLine) << thread.name;
    // Stops the test on a length mismatch, since the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(layout.tasks.size(), thread.tasks.size()) << thread.name;
    for (size_t i = 0; i < thread.tasks.size(); ++i) {
      const ExpectedTask& want = thread.tasks[i];
      const ScheduledTask& got = layout.tasks[i];
      EXPECT_EQ(got.body, want.body) << thread.name << " task " << i << " should be " << want.name;
      EXPECT_EQ(got.firstDue, want.firstDue) << thread.name << " " << want.name;
      EXPECT_EQ(got.lock, want.lock) << thread.name << " " << want.name;
      EXPECT_EQ(got.afterFirstSong, want.afterFirstSong) << thread.name << " " << want.name;
    }
  }
}

// Takes the locks from the real layouts, so a layout naming a lock that its task does not try
// fails here. The clock stands at 10, so a task that ran cannot leave 5 behind.
TEST_F(Scheduler, EveryTaskWithALockInItsLayoutIsSkippedWhileThatLockIsBusy) {
  for (const ExpectedThread& thread : ExpectedThreads()) {
    for (const ScheduledTask& task : thread.layout->tasks) {
      if (!task.lock) continue;
      double due = 5;
      LockMutex(task.lock);
      task.body(&due);
      UnlockMutex(task.lock);
      EXPECT_EQ(due, 5) << thread.name << ": a task ran although its lock was busy";
      task.body(&due);
      EXPECT_NE(due, 5) << thread.name << ": a task did not run with its lock free";
    }
  }
}

// The periods are written out as numbers, so a changed constant is noticed. The song change is
// absent because its interval is not fixed, and autosave's 300 relies on the default options being
// single-player.
TEST_F(Scheduler, EveryTaskReschedulesByItsPeriodFromTheClockAfterItsWork) {
  struct Case {
    const char* name;
    TaskBody body;
    double period;
  };
  // Render swaps the window's buffers and is left to the end-to-end runs.
  const Case cases[] = {
      {"Parse", RunParseTask, 0.032999999821186066},
      {"Movement", RunMovementTask, 0.032999999821186066},
      {"MoveBackend", RunMoveBackendTask, 0.032999999821186066},
      {"SoundUpdates", RunSoundUpdatesTask, 0.032999999821186066},
      {"Misc", RunMiscTask, 0.25},
      {"OPS", RunOpsTask, 1.0},
      {"GpuLink", RunGpuLinkTask, 0.06599999964237213},
      {"autosave", RunSaveTask, 300},
  };
  for (const Case& c : cases) {
    double due = 0;
    c.body(&due);
    EXPECT_DOUBLE_EQ(due, Now + c.period) << c.name;
  }
}

TEST_F(Scheduler, ALoopStartsItsTasksAtTheirLayoutsFirstDueTimes) {
  for (const ExpectedThread& thread : ExpectedThreads()) {
    // StartLoopTasks fills the front of this array and returns how many entries it used.
    LoopTask tasks[MaxTasksPerThread];
    ASSERT_EQ(StartLoopTasks(*thread.layout, tasks), static_cast<int>(thread.tasks.size()));
    for (size_t i = 0; i < thread.tasks.size(); ++i) {
      EXPECT_EQ(tasks[i].body, thread.tasks[i].body) << thread.name;
      // Nothing plays yet, so the first song change counts from the loop's start too.
      EXPECT_DOUBLE_EQ(tasks[i].due, 10 + thread.tasks[i].firstDue)
          << thread.name << " " << thread.tasks[i].name;
    }
  }
}

// Parse reads the player and the ships while the movement tasks move them on another thread
// (the test-threads run checks this under ThreadSanitizer). Every move lands exactly once.
TEST_F(Scheduler, ParseAndTheMovementTasksShareThePlayerAndTheShipsUnderTheirLocks) {
  Ship ships[2] = {};
  Stats* boxes[2];
  for (int i = 0; i < 2; ++i) {
    boxes[i] = static_cast<Stats*>(calloc(1, sizeof(Stats)));
    boxes[i]->minX = boxes[i]->minY = boxes[i]->minZ = 100;
    boxes[i]->maxX = boxes[i]->maxY = boxes[i]->maxZ = 110;
    boxes[i]->blockCount = 1;
    ships[i].stats = boxes[i];
    // Different velocities, 3 and 4, give each ship its own expected end position.
    ships[i].velX = 3 + i;
  }
  // The global list will point at the local array above, so it has to be put back before the test
  // returns.
  ShipListRecord saved = ShipList;
  ShipList = ShipListRecord{nullptr, ships, 2};
  LocalPlayer.body = PlayerBody{};
  LocalPlayer.body.x = LocalPlayer.body.y = LocalPlayer.body.z = 1050000;
  PendingAcceleration = Acceleration{1, 0, 0};

  constexpr int Runs = 200;
  std::thread parse([] {
    for (int i = 0; i < Runs; ++i) {
      double due = -1;
      RunParseTask(&due);
    }
  });
  int moves = 0;
  for (int i = 0; i < Runs; ++i) {
    double due = -1;
    RunMoveBackendTask(&due);
    // A call that finds the lock busy leaves -1 and moves nothing, so only the calls that ran are
    // counted.
    if (due != -1) ++moves;
    due = -1;
    RunMovementTask(&due);
    RunSoundUpdatesTask(&due);
  }
  // Joined before the list is restored and the boxes are freed, because the parse thread may read
  // both until it ends.
  parse.join();
  ShipList = saved;
  for (int i = 0; i < 2; ++i) {
    // Each counted move subtracts the velocity once: 200 moves would put the second ship at -800.
    EXPECT_EQ(ships[i].posX, -static_cast<int64_t>(moves) * (3 + i)) << "ship " << i;
    free(boxes[i]);
  }
  // Without this, a run in which every move was skipped would pass with both ships at 0.
  EXPECT_GT(moves, 0);
}

}  // namespace
