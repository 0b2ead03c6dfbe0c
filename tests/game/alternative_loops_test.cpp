// The alternative arrangement running: its main loop and its two threads on the real thread
// layer for a few seconds, against an empty default ship and without a window (the frame
// draw and the upload do nothing without a GL context). Each wait is for what the loops report
// (steps counted, tables logged); its deadline only guards against a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/input.h"
#include "control/movement.h"
#include "control/player.h"
#include "control/ui_mode.h"
#include "core/log.h"
#include "core/options.h"
#include "core/run_flags.h"
#include "core/threads.h"
#include "game/alternative_scheduler.h"
#include "gui/gui_state.h"
#include "platform/window.h"
#include "render/graphics.h"
#include "render/matrices.h"
#include "render/scene.h"
#include "ship/ship.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"

namespace {

// The window layer's clock needs an initialised window system; the loops read the monotonic
// clock in its place.
double MonotonicClock() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Polls a condition every 5 ms until it holds or the deadline (seconds) passes.
bool WaitFor(const std::function<bool()>& condition, double deadline) {
  const double until = MonotonicClock() + deadline;
  while (!condition()) {
    if (MonotonicClock() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Polls a condition every 5 ms until it holds. The patience (seconds) counts from the last
// change of the progress the loops report, so a loop starved on a busy machine is waited for
// as long as it moves on; only a loop that stopped fails.
bool WaitWhileProgressing(const std::function<bool()>& condition, const std::function<long()>& progress,
                          double patience) {
  long seen = progress();
  double until = MonotonicClock() + patience;
  while (!condition()) {
    const long now = progress();
    if (now != seen) {
      seen = now;
      until = MonotonicClock() + patience;
    }
    if (MonotonicClock() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// How long a wait for one thing the loops do (nothing to count before it) may take before the
// loop is taken for stopped: far past any pass, even under a sanitizer on a busy machine.
constexpr double HangPatience = 60;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

long TablesLogged() { return static_cast<long>(CountOf(ReadFile("errors.txt"), "Name  :Thr:")); }

// The player drifts at a steady 10,000 units a movement step, so the table's speed figure (the
// speeds of a second summed, over 10,000) counts the network thread's movement steps.
constexpr int32_t DriftSpeed = 10000;
// The heat decay step of a decay byte of 100: trunc(200 / 100 + 0.6).
constexpr int HeatStep = 2;
constexpr uint8_t StartHeat = 250;
constexpr uint8_t HeatCountdownBit7 = 0x80;
constexpr int HeatSteps = 127;  // the countdown's low 7 bits at the start

// The thread the main loop runs on (set by Start before the loop reads any clock).
std::atomic<std::thread::id> MainLoopThread;

// A clock each thread keeps for itself: every reading is one tick later than that thread's
// last. A loop's second is then a count of its own readings, passes of the loop whatever the
// machine's load: a loop whose second ends at its first pass past the second reads a second
// and at most a pass's readings, however long the machine took for them.
constexpr double ClockTick = 1e-4;
thread_local double ThreadClockTime = 1000.0;
// The readings of one main loop pass are far fewer than this many ticks.
constexpr double MainLoopPassTicks = 500 * ClockTick;
// The main loop's first reading (its start), and its first reading that found the projection
// change applied; -1 until it made them.
std::atomic<double> MainLoopStart{-1};
std::atomic<double> ProjectionFoundAppliedAt{-1};
double TickingClock() {
  const double now = ThreadClockTime += ClockTick;
  if (std::this_thread::get_id() == MainLoopThread.load()) {
    if (MainLoopStart.load() < 0) MainLoopStart = now;
    if (ProjectionFoundAppliedAt.load() < 0 && (GuiState.requests.load() & GuiRequestProjection) == 0)
      ProjectionFoundAppliedAt = now;
  }
  return now;
}

class AlternativeLoops : public testing::Test {
 protected:
  void SetUp() override {
    savedClock_ = PlatformClockSource;
    PlatformClockSource = MonotonicClock;
    MainLoopThread = std::thread::id();
    MainLoopStart = -1;
    ProjectionFoundAppliedAt = -1;
    QuitFlag = 0;
    StartupFlag = 0;
    SetDefaultOptions();
    Options.DebugTimings = 1;     // the once-a-second table reports what ran
    Options.InertialDampening = 0;  // no dampening: the drift keeps its speed
    InitErrorLog();
    InitMutex(&WorldMutex, MutexPlain);
    InitMutex(&TempListMutex, MutexPlain);
    InitMutex(&MovementMutex, MutexPlain);
    InitMutex(&RenderListMutex, MutexPlain);
    savedShipList_ = ShipList;
    ASSERT_EQ(CreateDefaultShipList(), 1);
    memset(&RenderList, 0, sizeof RenderList);
    ASSERT_EQ(InitRenderList(&RenderList), 1);
    UiMode = UiPlay;
    PendingAcceleration = Acceleration{0, 0, 0};
    MovementState = MovementFree;
    ResetPlayer(&LocalPlayer);
    LocalPlayer.target.modeFlags = TargetHidden;
    const Ship& ship = ShipList.ships[0];
    LocalPlayer.body.x = ship.posX + 100 * PositionUnitsPerBlock;
    LocalPlayer.body.y = ship.posY + 100 * PositionUnitsPerBlock;
    LocalPlayer.body.z = ship.posZ + 100 * PositionUnitsPerBlock;
    PlacePlayerInShip(&LocalPlayer.body, ship);
    LocalPlayer.body.vx = DriftSpeed;
    LocalPlayer.heatCountdown = HeatCountdownBit7 | HeatSteps;
    LocalPlayer.heat = StartHeat;
    LocalPlayer.heatDecay = 100;
    GuiState.requests = 0;
    MouseMoved = 0;
  }

  void TearDown() override {
    if (loop_.joinable()) QuitAndJoin(HangPatience);  // a failed assertion left the loop running
    PlatformClockSource = savedClock_;
    FreeRenderList(&RenderList);
    DestroyShip(ShipList.ships[0]);
    free(ShipList.ships);
    FreeShipListAux(ShipList);
    ShipList = savedShipList_;
    GuiState.requests = 0;
  }

  // Runs the loop on a thread of its own, as the program's main thread would.
  void Start() {
    started_ = MonotonicClock();
    done_ = false;
    loop_ = std::thread([this] {
      MainLoopThread = std::this_thread::get_id();
      result_ = RunAlternativeMainLoop();
      done_ = true;
    });
  }

  // Sets QuitFlag and waits for the loop, which joins its two threads. A loop that is not back
  // within the deadline would hold the test for ever: the test fails and the program ends.
  void QuitAndJoin(double deadline) {
    QuitFlag = 1;
    if (!WaitFor([this] { return done_.load(); }, deadline)) {
      ADD_FAILURE() << "the alternative loop did not quit and join within " << deadline << " s";
      fflush(stdout);
      std::_Exit(1);
    }
    loop_.join();
  }

  FreshDirectory dir_;
  double (*savedClock_)() = nullptr;
  ShipListRecord savedShipList_{};
  std::thread loop_;
  std::atomic<bool> done_{false};
  int result_ = -1;
  double started_ = 0;
};

// One statistics table of errors.txt: the figures each loop counted over its last second.
struct Table {
  double mainSecond = -1, networkSecond = -1;
  int frames = -1, uploads = -1, parseRuns = -1;
  double speedFigure = -1;
};

std::vector<Table> ReadTables(const std::string& log) {
  std::vector<Table> tables;
  const std::string heading = "Name  :Thr:  Total :   Avg : fps \n";
  for (size_t at = log.find(heading); at != std::string::npos; at = log.find(heading, at + 1)) {
    Table t;
    const char* text = log.c_str() + at + heading.size();
    double total, average;
    int loops, seconds;
    if (sscanf(text, "Loops : 1 : %i : %i \n", &loops, &seconds) != 2) break;
    text = strchr(text, '\n') + 1;
    if (sscanf(text, "Second: 1 : %lf", &t.mainSecond) != 1) break;
    text = strchr(text, '\n') + 1;
    if (sscanf(text, "Render: 1 : %lf : %lf : %d", &total, &average, &t.frames) != 3) break;
    text = strchr(text, '\n') + 1;
    if (sscanf(text, "Parse : 1 : %lf : %lf : %d", &total, &average, &t.uploads) != 3) break;
    text = strchr(text, '\n') + 1;
    if (sscanf(text, "Second: 2 : %lf", &t.networkSecond) != 1) break;
    text = strchr(text, '\n') + 1;
    if (sscanf(text, "Parse : 2 : %lf : %lf : %d", &total, &average, &t.parseRuns) != 3) break;
    const char* speed = strstr(text, "Speed : ");
    if (!speed || sscanf(speed, "Speed : %lfm/s", &t.speedFigure) != 1) break;
    tables.push_back(t);
  }
  return tables;
}

// A task of period p runs at most elapsed / p + 1 times: its next due time is the clock after
// its work plus p. The lower bound is a fifth of the runs it is due for, which a loop that runs
// at all keeps even on a busy machine. The interval lies between shortest and longest.
void ExpectRunsAtPeriod(const char* task, double runs, double shortest, double longest, double period) {
  EXPECT_LE(runs, longest / period + 1) << task << " ran more often than its period allows";
  EXPECT_GE(runs, shortest / period / 5) << task << " ran too seldom for its period";
}

int HeatCountdownLeft() { return CopyPlayerUnderMovementLock(LocalPlayer).heatCountdown & 0x7F; }

TEST_F(AlternativeLoops, TheThreadsStartTheTasksKeepTheirPeriodsAndTheLoopQuitsAndJoins) {
  Start();
  // The heat decay runs every 0.01 s on the main loop: sampled while it counts down.
  ASSERT_TRUE(WaitFor([] { return HeatCountdownLeft() < HeatSteps; }, HangPatience));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Player sampled = CopyPlayerUnderMovementLock(LocalPlayer);
  const double sampledAfter = MonotonicClock() - started_;
  const int heatRuns = HeatSteps - (sampled.heatCountdown & 0x7F);
  EXPECT_LE(heatRuns, sampledAfter / 0.01 + 1) << "the heat decay ran more often than every 0.01 s";
  EXPECT_EQ(sampled.heat, std::max(0, StartHeat - HeatStep * heatRuns));
  // The countdown runs out, step by step however slowly a busy machine lets the loop run.
  ASSERT_TRUE(WaitWhileProgressing([] { return HeatCountdownLeft() == 0; }, [] { return HeatCountdownLeft(); }, 30))
      << "the heat decay stopped with " << HeatCountdownLeft() << " of its " << HeatSteps << " steps left";
  // Three full statistics seconds: the first table may show figures the threads have not
  // published yet, the later ones count whole seconds of every loop.
  ASSERT_TRUE(WaitWhileProgressing([] { return TablesLogged() >= 4; }, TablesLogged, 30))
      << "the once-a-second table stopped";
  const double quitAt = MonotonicClock();
  QuitAndJoin(HangPatience);
  const double quitTook = MonotonicClock() - quitAt;
  const double ranFor = MonotonicClock() - started_;
  EXPECT_EQ(result_, 0);

  const std::string log = ReadFile("errors.txt");
  EXPECT_EQ(CountOf(log, "WARN: Exiting AlternativeThread \n"), 2u) << "both threads end and log it";
  const std::vector<Table> tables = ReadTables(log);
  ASSERT_GE(tables.size(), 3u) << log;
  // The seconds the main loop measured follow one another from its start: together they fit
  // the time the loop ran. A network second shown in a table ended before the table.
  double mainSeconds = 0, longestSecond = 0;
  for (size_t i = 0; i < tables.size(); ++i) {
    mainSeconds += tables[i].mainSecond;
    longestSecond = std::max({longestSecond, tables[i].mainSecond, tables[i].networkSecond});
    if (i > 0) {
      EXPECT_LE(tables[i].networkSecond, mainSeconds) << "table " << i;
    }
  }
  EXPECT_LE(mainSeconds, ranFor) << "the statistics seconds add up to more than the loop ran";
  // Quitting takes a pass of each loop: far less than a statistics second of passes measured
  // in the same run.
  EXPECT_LT(quitTook, longestSecond) << "quitting took far longer than a pass of each loop";
  for (size_t i = 1; i < tables.size(); ++i) {
    const Table& t = tables[i];
    SCOPED_TRACE("table " + std::to_string(i));
    EXPECT_GE(t.mainSecond, 1.0);
    EXPECT_GE(t.networkSecond, 1.0);
    ExpectRunsAtPeriod("the frame", t.frames, t.mainSecond, t.mainSecond, 0.033);
    ExpectRunsAtPeriod("GpuLink", t.uploads, t.mainSecond, t.mainSecond, 0.066);
    // The parse thread's own second is not printed: at least a second, ended by a pass.
    ExpectRunsAtPeriod("Parse", t.parseRuns, 1.0, 1.5, 0.066);
    ExpectRunsAtPeriod("the movement step", t.speedFigure, t.networkSecond, t.networkSecond, 0.033);
  }
  // The countdown ran out, bit 7 kept, and the heat went to 0 on the way.
  const Player after = CopyPlayerUnderMovementLock(LocalPlayer);
  EXPECT_EQ(after.heatCountdown, HeatCountdownBit7);
  EXPECT_EQ(after.heat, 0);
}

TEST_F(AlternativeLoops, GpuLinkClearsTheMouseMovedFlag) {
  Start();
  for (int i = 0; i < 3; ++i) {
    MouseMoved = 1;  // as a mouse-look event of more than 5 pixels sets it
    ASSERT_TRUE(WaitFor([] { return MouseMoved.load() == 0; }, HangPatience))
        << "the mouse-moved flag was never cleared after event " << i;
  }
  QuitAndJoin(HangPatience);
}

// The main loop's statistics second ends at its first pass a second past the last: on the
// loop's own clock, each second it measured and printed is a second and at most a pass long.
TEST_F(AlternativeLoops, EachStatisticsSecondOfTheMainLoopEndsAtItsFirstPassPastASecond) {
  PlatformClockSource = TickingClock;
  Start();
  ASSERT_TRUE(WaitWhileProgressing([] { return TablesLogged() >= 4; }, TablesLogged, 30))
      << "the once-a-second table stopped";
  QuitAndJoin(HangPatience);
  const std::vector<Table> tables = ReadTables(ReadFile("errors.txt"));
  ASSERT_GE(tables.size(), 4u);
  for (size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE("table " + std::to_string(i));
    EXPECT_GE(tables[i].mainSecond, 1.0);
    EXPECT_LE(tables[i].mainSecond, 1.0 + MainLoopPassTicks) << "the main loop's second lasted longer than a second and a pass";
  }
}

TEST_F(AlternativeLoops, APendingProjectionChangeIsAppliedWithinTheSecond) {
  PlatformClockSource = TickingClock;
  Options.FOV = 60;
  memset(ProjectionMatrix, 0, sizeof ProjectionMatrix);
  GuiState.requests |= GuiRequestProjection;  // as the field-of-view buttons ask for it
  Start();
  ASSERT_TRUE(WaitFor([] { return ProjectionFoundAppliedAt.load() >= 0; }, HangPatience))
      << "the projection change was never applied";
  QuitAndJoin(HangPatience);
  // On the loop's own clock: by the end of its first second, and a pass.
  EXPECT_LE(ProjectionFoundAppliedAt - MainLoopStart, 1.0 + MainLoopPassTicks)
      << "the projection change waited longer than the main loop's first second";
  float expected[16];
  MakePerspective(expected, 60.0f, static_cast<float>(Options.ScreenWidth) / Options.ScreenHeight, 0.1f,
                  10000.0f);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(ProjectionMatrix[i], expected[i]) << i;
  EXPECT_EQ(WindowSize[0], Options.ScreenWidth);
  EXPECT_EQ(WindowSize[1], Options.ScreenHeight);
}

// A clock that stands still until the test moves it: each move past the movement step's due
// time lets the network thread run exactly one step, since it reschedules from the clock.
// The thread reschedules a step with its first reading after the step, so the clock counts
// each thread's readings: a move made before that reading would put the next step off.
std::atomic<double> StillClockTime{1000.0};
std::mutex StillClockReadsMutex;
std::map<std::thread::id, long> StillClockReads;
double StillClock() {
  {
    std::lock_guard<std::mutex> lock(StillClockReadsMutex);
    ++StillClockReads[std::this_thread::get_id()];
  }
  return StillClockTime.load();
}

// Waits until every thread that has read the still clock has read it once more.
bool WaitUntilEveryThreadReadTheStillClockAgain() {
  std::map<std::thread::id, long> before;
  {
    std::lock_guard<std::mutex> lock(StillClockReadsMutex);
    before = StillClockReads;
  }
  return WaitFor(
      [&before] {
        std::lock_guard<std::mutex> lock(StillClockReadsMutex);
        for (const auto& [thread, reads] : before)
          if (StillClockReads[thread] <= reads) return false;
        return true;
      },
      HangPatience);
}

int32_t PlayerVx() { return CopyPlayerUnderMovementLock(LocalPlayer).body.vx; }

// Moves the still clock past the next movement step and waits for the step; returns how much
// it took off the player's velocity, or -1 when no step came. After a step the thread's next
// one is due 0.033 on, so one move brings it. Only the first step may need another: a thread
// that read the clock after the move is not due yet. A second move while a late step is still
// to come could let two steps run, so it waits far longer than a pass first. Once a step has
// come, it waits until the thread has rescheduled it from the clock as it stands.
int32_t OneNetworkMovementStep(bool first) {
  const int32_t before = PlayerVx();
  for (int attempt = 0; attempt < (first ? 3 : 1); ++attempt) {
    StillClockTime = StillClockTime + 0.04;
    if (WaitFor([before] { return PlayerVx() != before; }, first ? 2 : HangPatience)) {
      const int32_t taken = before - PlayerVx();
      if (!WaitUntilEveryThreadReadTheStillClockAgain()) return -1;
      return taken;
    }
  }
  return -1;
}

// The network thread runs its movement steps with a factor of 30 over the steps of its last
// statistics second, so that a thread that falls behind still matches the ship's velocity at
// the same rate per second. Six steps in the first second make the factor 5: each dampening
// step then takes 5 times 120 x InertialDampening off the velocity difference.
TEST_F(AlternativeLoops, TheNetworkThreadScalesTheVelocityMatchingByItsStepFactor) {
  PlatformClockSource = StillClock;
  StillClockTime = 1000.0;
  {
    std::lock_guard<std::mutex> lock(StillClockReadsMutex);
    StillClockReads.clear();
  }
  PrsAmt = 1;
  Options.InertialDampening = 2;
  LocalPlayer.body.vx = 10000000;  // toward the ship's velocity of 0, on x alone
  MovementState = MovementDampening;
  Start();
  const int32_t unscaled = 120 * 2;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(OneNetworkMovementStep(i == 0), unscaled) << "step " << i << " of the first second";
  }
  // Past the end of the first second: its sixth step, then the statistics set the factor to
  // 30 / 6 (and, with 26 steps or fewer, lower PrsAmt from 1 to 0).
  const int32_t beforeSixth = PlayerVx();
  StillClockTime = StillClockTime + 2.0;
  ASSERT_TRUE(WaitFor([] { return PrsAmt.load() == 0; }, HangPatience)) << "the statistics second never ended";
  ASSERT_EQ(beforeSixth - PlayerVx(), unscaled) << "the sixth step";
  const int32_t scaled = OneNetworkMovementStep(false);
  EXPECT_NEAR(scaled, unscaled * 5, 2) << "the matching step after a second of 6 steps";
  EXPECT_EQ(MovementState.load(), MovementDampening);
  QuitAndJoin(HangPatience);
}

}  // namespace
