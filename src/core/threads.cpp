/*
 * Wraps POSIX threads, mutexes, conditions and thread keys behind small integer results.
 * CreateThread passes the entry and its argument in a heap record that RunThreadEntry unpacks on
 * the new thread. Results come back the same way: RunThreadEntry or ExitThread allocates an int,
 * and JoinThread reads and frees it.
 */
#include "core/threads.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>

Mutex WorldMutex;
Mutex TempListMutex;
Mutex MovementMutex;
Mutex RenderListMutex;

bool ThreadStartRecordFails = false;

namespace {

struct ThreadStart {
  ThreadEntry entry;
  void* argument;
};

int* NewResult(int value) {
  int* result = static_cast<int*>(malloc(sizeof(int)));
  // A failed allocation gives null, which JoinThread reports as a result of 0.
  if (result) *result = value;
  return result;
}

void* RunThreadEntry(void* record) {
  ThreadStart start = *static_cast<ThreadStart*>(record);
  // Copied and freed before the entry runs, because an entry that leaves through ExitThread never
  // comes back here.
  free(record);
  int value = start.entry(start.argument);
  return NewResult(value);
}

}  // namespace

int InitMutex(Mutex* mutex, int kind) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return 0;
  pthread_mutexattr_settype(&attributes, (kind & MutexRecursive) ? PTHREAD_MUTEX_RECURSIVE
                                                                 : PTHREAD_MUTEX_NORMAL);
  int status = pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return status == 0 ? 1 : 0;
}

int LockMutex(Mutex* mutex) { return pthread_mutex_lock(mutex) == 0 ? ThreadSuccess : ThreadError; }

int TryLockMutex(Mutex* mutex) {
  return pthread_mutex_trylock(mutex) == 0 ? ThreadSuccess : ThreadBusy;
}

// pthread_mutex_timedlock takes an absolute CLOCK_REALTIME time, so the span is added to the
// present. For 2.75 s, 2 goes to tv_sec and 750000000 to tv_nsec; with the clock at 500000000 ns
// the sum 1250000000 carries one second and leaves 250000000. A span of zero or less sets the
// deadline to now.
int LockMutexWithin(Mutex* mutex, double seconds) {
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  const double whole = seconds > 0 ? static_cast<double>(static_cast<long long>(seconds)) : 0;
  until.tv_sec += static_cast<time_t>(whole);
  until.tv_nsec += seconds > 0 ? static_cast<long>((seconds - whole) * 1e9) : 0;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  int status = pthread_mutex_timedlock(mutex, &until);
  if (status == 0) return ThreadSuccess;
  return status == ETIMEDOUT ? ThreadTimedOut : ThreadError;
}

int UnlockMutex(Mutex* mutex) {
  return pthread_mutex_unlock(mutex) == 0 ? ThreadSuccess : ThreadError;
}

int DestroyMutex(Mutex* mutex) { return pthread_mutex_destroy(mutex); }

int CreateThread(ThreadId* id, ThreadEntry entry, void* argument) {
  ThreadStart* start =
      ThreadStartRecordFails ? nullptr : static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
  if (!start) return ThreadNoMem;
  start->entry = entry;
  start->argument = argument;
  // Once pthread_create succeeds the record belongs to the new thread; it is freed here only on
  // failure.
  if (pthread_create(id, nullptr, RunThreadEntry, start) != 0) {
    *id = 0;
    free(start);
    return ThreadError;
  }
  return ThreadSuccess;
}

void ExitThread(int result) { pthread_exit(NewResult(result)); }

int JoinThread(ThreadId id, int* result) {
  void* value = nullptr;
  if (pthread_join(id, &value) != 0) return 0;
  if (result) *result = value ? *static_cast<int*>(value) : 0;
  free(value);
  return 1;
}

ThreadId CurrentThread() { return pthread_self(); }

int ThreadsEqual(ThreadId a, ThreadId b) { return pthread_equal(a, b) ? 1 : 0; }

int SleepThread(const timespec* duration, timespec* remaining) {
  timespec left{0, 0};
  int status = nanosleep(duration, &left);
  // nanosleep writes to a local, so duration and remaining may be the same object and a caller can
  // loop on what is left.
  if (remaining) *remaining = status == 0 ? timespec{0, 0} : left;
  return status == 0 ? 1 : 0;
}

void YieldThread() { sched_yield(); }

int InitCondition(Condition* condition) { return pthread_cond_init(condition, nullptr) == 0; }
int DestroyCondition(Condition* condition) { return pthread_cond_destroy(condition); }
int SignalCondition(Condition* condition) { return pthread_cond_signal(condition) == 0; }
int NotifyCondition(Condition* condition) { return pthread_cond_signal(condition) == 0; }
// The caller must hold the mutex, which is released during the wait and held again on return.
// Wake-ups can be spurious, so the awaited state needs checking in a loop.
int WaitCondition(Condition* condition, Mutex* mutex) {
  return pthread_cond_wait(condition, mutex) == 0;
}
int TimedWaitCondition(Condition* condition, Mutex* mutex, const timespec* until) {
  int status = pthread_cond_timedwait(condition, mutex, until);
  if (status == ETIMEDOUT) return ThreadTimedOut;
  return status == 0 ? 1 : 0;
}

int CreateThreadKey(ThreadKey* key, void (*destructor)(void*)) {
  return pthread_key_create(key, destructor) == 0;
}
int DeleteThreadKey(ThreadKey key) { return pthread_key_delete(key); }
void* GetThreadKey(ThreadKey key) { return pthread_getspecific(key); }
int SetThreadKey(ThreadKey key, const void* value) { return pthread_setspecific(key, value) == 0; }
