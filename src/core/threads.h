// The thread and mutex layer: the rest of the game never calls POSIX threads directly.
// Every operation reports one of the result codes below.
#pragma once
#include <pthread.h>
#include <time.h>

enum ThreadResult : int {
  ThreadError = 0,
  ThreadSuccess = 1,
  ThreadTimedOut = 2,
  ThreadBusy = 3,
  ThreadNoMem = 4,
};

// Mutex kinds: a bit set given at creation. MutexRecursive makes the mutex recursive; every
// other bit is ignored, so any kind without it gives a plain mutex.
constexpr int MutexPlain = 4;      // the kind the game's mutexes are created with
constexpr int MutexRecursive = 8;

typedef pthread_mutex_t Mutex;
typedef pthread_cond_t Condition;
typedef pthread_t ThreadId;
typedef pthread_key_t ThreadKey;
typedef int (*ThreadEntry)(void* argument);

int InitMutex(Mutex* mutex, int kind);
int LockMutex(Mutex* mutex);
int TryLockMutex(Mutex* mutex);
int UnlockMutex(Mutex* mutex);
int DestroyMutex(Mutex* mutex);

int CreateThread(ThreadId* id, ThreadEntry entry, void* argument);
[[noreturn]] void ExitThread(int result);
int JoinThread(ThreadId id, int* result);
ThreadId CurrentThread();
int ThreadsEqual(ThreadId a, ThreadId b);
int SleepThread(const timespec* duration, timespec* remaining);
void YieldThread();

int InitCondition(Condition* condition);
int DestroyCondition(Condition* condition);
int SignalCondition(Condition* condition);
int NotifyCondition(Condition* condition);  // the second entry point with the same effect
int WaitCondition(Condition* condition, Mutex* mutex);
int TimedWaitCondition(Condition* condition, Mutex* mutex, const timespec* until);

int CreateThreadKey(ThreadKey* key, void (*destructor)(void*));
int DeleteThreadKey(ThreadKey key);
void* GetThreadKey(ThreadKey key);
int SetThreadKey(ThreadKey key, const void* value);

// Test hook: when set, CreateThread behaves as if its start record could not be allocated.
extern bool ThreadStartRecordFails;

// The four mutexes of the game, created by start-up in this order.
extern Mutex WorldMutex;       // ship list and voxel trees against the scene builder
extern Mutex TempListMutex;    // registration of blocks for temperature updates
extern Mutex MovementMutex;    // relative position, positions and velocities
extern Mutex RenderListMutex;  // the render list's buffer swap against the GPU upload
