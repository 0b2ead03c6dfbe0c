#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "game/scheduler.h"
#include "game/startup.h"
#include "core/threads.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

// A clock that the test moves; every reading advances it by Step, as work would. Worker
// threads read it too.
std::atomic<double> Now{0};
std::atomic<double> Step{0};
double FakeClock() { return Now.fetch_add(Step.load()); }

std::vector<std::string> Ran;

class Scheduler : public testing::Test {
 protected:
  void SetUp() override {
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
  FreshDirectory dir_;
};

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
  EXPECT_EQ(RunLoopPass(tasks, 2), 10.0);
  EXPECT_EQ(Ran, std::vector<std::string>{"A"});  // B is due exactly now: not yet
  EXPECT_DOUBLE_EQ(tasks[0].due, 11.5);
  EXPECT_DOUBLE_EQ(tasks[1].due, 10.0);
  Ran.clear();
  // All tasks of a pass compare against the same reading, even when an earlier one took time.
  RunLoopPass(tasks, 2);
  EXPECT_EQ(Ran, std::vector<std::string>{"B"});
  EXPECT_DOUBLE_EQ(tasks[1].due, 12.5);
}

void QuitTask(double* due) {
  Ran.push_back("quit");
  QuitFlag = 1;
  *due = PlatformGetTime() + 1;
}

TEST_F(Scheduler, QuitEndsTheLoopAtTheEndOfThePass) {
  LoopTask tasks[] = {{QuitTask, 0}, {TaskB, 0}};
  RunLoop(tasks, 2, false);
  EXPECT_EQ(Ran, (std::vector<std::string>{"quit", "B"}));
  Ran.clear();
  RunLoop(tasks, 2, false);  // already set: no pass at all
  EXPECT_TRUE(Ran.empty());
}

TEST_F(Scheduler, ABusyLockOrTheStartupFlagSkipsWithoutRescheduling) {
  struct Case {
    const char* name;
    TaskBody body;
    Mutex* lock;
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
  double due = 5;
  StartupFlag = 1;
  RunRenderTask(&due);
  StartupFlag = 0;
  EXPECT_EQ(due, 5);
}

TEST_F(Scheduler, PeriodsAreSinglePrecisionConstants) {
  EXPECT_DOUBLE_EQ(PeriodFast, 0.032999999821186066);
  EXPECT_DOUBLE_EQ(PeriodGpuLink, 0.06599999964237213);
  EXPECT_DOUBLE_EQ(PeriodRender, 0.015625);
}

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
  Options.SinglePlayer = 0;
  RunSaveTask(&due);
  EXPECT_DOUBLE_EQ(due, 10 + 9000);
}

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
  Step = 0.003;
  RunMovementTask(&due);
  std::string log = ReadFile("errors.txt");
  EXPECT_EQ(log, "info: Error System Initialized \n:Parse: 6 \n:OPS: 6 \n");
}

TEST_F(Scheduler, BothLayoutsStartAndJoinTheirWorkers) {
  QuitFlag = 1;  // every loop ends before its first pass
  EXPECT_EQ(RunQuadCoreThreading(), 1);
  EXPECT_EQ(RunDualCoreThreading(), 1);
  std::string log = ReadFile("errors.txt");
  for (const char* line :
       {"info: Starting quad core threading system \n", "WARN: Exiting Thread 2/4 \n",
        "WARN: Exiting Thread 3/4 \n", "WARN: Exiting Thread 4/4 \n",
        "info: Starting dual core threading system \n", "WARN: Exiting Thread 2/2 \n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  size_t first = log.find("WARN: Exiting Main Thread \n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("WARN: Exiting Main Thread \n", first + 1), std::string::npos);
}

TEST(SchedulerChoice, MoreThanThreeProcessorsSelectQuadCore) {
  struct Case {
    int8_t cores;
    bool quad;
  };
  const Case cases[] = {{1, false}, {2, false}, {3, false}, {4, true}, {8, true},
                        {-1, false}, {static_cast<int8_t>(200), false}};
  for (const Case& c : cases) EXPECT_EQ(UsesQuadCore(c.cores), c.quad) << int(c.cores);
}

}  // namespace
