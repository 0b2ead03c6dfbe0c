/*
 * Exercises the mutex, thread, condition and sleep calls of core/threads.h with real threads and
 * clocks. Where a lock has to be seen from a second thread, a test starts TryFromOtherThread,
 * which tries the file-wide mutex Shared, or a lambda that waits for a local mutex. The outcome
 * comes back through an atomic that is read after the join, and Shared has to be initialised
 * before the helper tries it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/threads.h"

namespace {

Mutex Shared;
std::atomic<int> Observed{-1};

// The fixed 7 lets a join check that a thread function's return value reaches the joiner.
int TryFromOtherThread(void*) {
  Observed = TryLockMutex(&Shared);
  return 7;
}

TEST(Threads, TryLockReportsBusyFromAnotherThread) {
  ASSERT_EQ(InitMutex(&Shared, MutexPlain), 1);
  ASSERT_EQ(TryLockMutex(&Shared), ThreadSuccess);
  ThreadId id;
  ASSERT_EQ(CreateThread(&id, TryFromOtherThread, nullptr), ThreadSuccess);
  int result = 0;
  // The join comes before Observed is read, so the helper's try is over by then.
  ASSERT_EQ(JoinThread(id, &result), 1);
  EXPECT_EQ(Observed, ThreadBusy);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(UnlockMutex(&Shared), ThreadSuccess);
  // The same try after the unlock has to succeed, which shows that the held lock caused the busy
  // result.
  ASSERT_EQ(CreateThread(&id, TryFromOtherThread, nullptr), ThreadSuccess);
  JoinThread(id, nullptr);  // the result int is freed without a pointer too
  EXPECT_EQ(Observed, ThreadSuccess);
}

TEST(Threads, KindTwelveIsRecursiveAndKindFourIsPlain) {
  Mutex recursive, plain;
  ASSERT_EQ(InitMutex(&recursive, MutexPlain | MutexRecursive), 1);
  ASSERT_EQ(InitMutex(&plain, MutexPlain), 1);
  ASSERT_EQ(LockMutex(&recursive), ThreadSuccess);
  // The owner locks a second time, so two unlocks follow to balance the two locks.
  EXPECT_EQ(TryLockMutex(&recursive), ThreadSuccess);
  UnlockMutex(&recursive);
  UnlockMutex(&recursive);
  ASSERT_EQ(LockMutex(&plain), ThreadSuccess);
  EXPECT_EQ(TryLockMutex(&plain), ThreadBusy);
  UnlockMutex(&plain);
}

// There is no return statement: the 5 can reach the join only through ExitThread.
int ExitEarly(void*) { ExitThread(5); }

TEST(Threads, ExitThreadPassesItsResultToTheJoin) {
  ThreadId id;
  ASSERT_EQ(CreateThread(&id, ExitEarly, nullptr), ThreadSuccess);
  int result = 0;
  ASSERT_EQ(JoinThread(id, &result), 1);
  EXPECT_EQ(result, 5);
}

TEST(Threads, NoStartRecordStartsNoThread) {
  // The flag is global, so it is cleared again before another test creates a thread.
  ThreadStartRecordFails = true;
  Observed = -1;
  ThreadId id;
  EXPECT_EQ(CreateThread(&id, TryFromOtherThread, nullptr), ThreadNoMem);
  ThreadStartRecordFails = false;
  EXPECT_EQ(Observed, -1);
}

TEST(Threads, SleepThreadSleeps) {
  timespec duration{0, 20 * 1000 * 1000};
  // Starts nonzero, so the zeros checked below prove that SleepThread wrote it.
  timespec remaining{1, 1};
  timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  EXPECT_EQ(SleepThread(&duration, &remaining), 1);
  clock_gettime(CLOCK_MONOTONIC, &after);
  double elapsed = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
  EXPECT_GE(elapsed, 0.019);
  EXPECT_EQ(remaining.tv_sec, 0);
  EXPECT_EQ(remaining.tv_nsec, 0);
}

TEST(Threads, TimedWaitTimesOut) {
  Mutex mutex;
  Condition condition;
  InitMutex(&mutex, MutexPlain);
  ASSERT_EQ(InitCondition(&condition), 1);
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  // The deadline is an absolute time 10 ms ahead. Nanoseconds must stay below one second:
  // 995,000,000 becomes 1,005,000,000, which carries to one more second and 5,000,000.
  until.tv_nsec += 10 * 1000 * 1000;
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000;
  }
  LockMutex(&mutex);
  EXPECT_EQ(TimedWaitCondition(&condition, &mutex, &until), ThreadTimedOut);
  UnlockMutex(&mutex);
  EXPECT_EQ(ThreadsEqual(CurrentThread(), CurrentThread()), 1);
}

// The bounded wait gives up on a lock another thread holds (within about its bound, not at
// once and not for ever) and takes one that comes free meanwhile.
TEST(Threads, LockWithinGivesUpOnAHeldLockAndTakesAFreedOne) {
  Mutex mutex;
  InitMutex(&mutex, MutexPlain);
  LockMutex(&mutex);
  std::atomic<int> result{-1};
  std::atomic<double> waited{0};
  std::thread waiter([&] {
    const auto start = std::chrono::steady_clock::now();
    result = LockMutexWithin(&mutex, 0.2);
    waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  waiter.join();
  EXPECT_EQ(ThreadTimedOut, result.load());
  // The bound is 0.2 s; 0.15 leaves slack but still rules out giving up at once.
  EXPECT_GE(waited.load(), 0.15);
  // The 30 s bound dwarfs the 50 ms pause, so success comes from the unlock below.
  std::thread taker([&] { result = LockMutexWithin(&mutex, 30.0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  UnlockMutex(&mutex);
  taker.join();
  EXPECT_EQ(ThreadSuccess, result.load());
  EXPECT_EQ(TryLockMutex(&mutex), ThreadBusy);  // the taker holds it
}

}  // namespace
