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
// Waits at most `seconds` for the mutex: ThreadSuccess, or ThreadTimedOut with it not taken.
int LockMutexWithin(Mutex* mutex, double seconds);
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
//
// Lock order: a thread that holds a lock waits only for locks further down this list.
//   1. SaveOrderMutex (shipfiles): one whole save at a time; taken before WorldMutex.
//   2. WorldMutex.
//   3. TempListMutex, RenderListMutex and MovementMutex, each taken inside WorldMutex or alone,
//      and never two of them at once. No thread waits for WorldMutex while it holds
//      MovementMutex: the Movement task places and removes held-button blocks only after
//      releasing it.
//   4. The leaf locks, which wait for nothing while held and may be taken under any lock
//      above: DebrisMutex (ship/debris), ViewProjectionMutex (render/frame), BlockTargetMutex
//      (control/block_cursor: the cursor, copied with the player under MovementMutex), the
//      cell-table pool's lock (ship/cell_table_pool), and NetworkMutex, InitOnceMutex,
//      RemotePlayersMutex and MessageLogMutex (net/).
// A scheduler task try-locks only its own outer lock, so a busy lock skips the run instead of
// waiting; every lock taken further inside waits. No operation waits for a lock its own thread
// already holds (all four are plain, non-recursive mutexes).
extern Mutex WorldMutex;       // ship list and voxel trees against the scene builder
extern Mutex TempListMutex;    // registration of blocks for temperature updates
extern Mutex MovementMutex;    // player and ship positions, velocities, speed, current ship;
                               // the ship list's array and count too, changed inside WorldMutex
extern Mutex RenderListMutex;  // the render list's buffer swap against the GPU upload
