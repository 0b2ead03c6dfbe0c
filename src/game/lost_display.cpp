// The ends of a run that cannot wait for the run to end by itself.
#include "game/lost_display.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "core/options.h"
#include "core/run_flags.h"
#include "core/threads.h"
#include "control/player.h"
#include "shipfiles/binary_ship_file.h"

namespace {

// Who ends the run: nobody yet, the main thread with its own save at quit, or an end from a
// copy (a lost display, a signal not answered in time), of which only the first goes on.
enum RunEndOwner : uint8_t { RunEndOpen = 0, RunEndOwn = 1, RunEndFromCopy = 2 };
std::atomic<uint8_t> RunEnd{RunEndOpen};

// The alarm's line and status, set before the alarm is armed: a handler may not format.
char EndTooLongLine[160];
volatile sig_atomic_t EndTooLongStatus = 1;

// The bound of the whole end: a write that hangs (a stuck disk) cannot keep the process alive.
void OnEndTooLong(int) {
  LogErrorFromSignalHandler(EndTooLongLine);
  ssize_t written = write(STDERR_FILENO, EndTooLongLine, strnlen(EndTooLongLine, sizeof EndTooLongLine));
  written = write(STDERR_FILENO, "\n", 1);
  (void)written;
  _exit(EndTooLongStatus);
}

void BoundTheEnd(const char* what, int status) {
  snprintf(EndTooLongLine, sizeof EndTooLongLine, "The save after %s did not finish in time; the game ends without it",
           what);
  EndTooLongStatus = status;
  struct sigaction action = {};
  action.sa_handler = OnEndTooLong;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(LostDisplayEndSeconds);
}

// Another end from a copy is under way and ends the process.
[[noreturn]] void WaitForTheOtherEnd() {
  for (;;) pause();
}

// The common part of an end from a copy: the bound armed (past it the process ends with `status`
// and a line about `what`), the loops stopped, and whether there is a ship to save: not before
// the player's ship was loaded, nor without single-player.
bool BeginEndFromCopy(const char* what, int status) {
  BoundTheEnd(what, status);
  QuitFlag = 1;  // the workers stop at the end of their pass and let the world go
  return !StartupFlag && Options.SinglePlayer;
}

// The current ship saved from a copy made under the world's lock, within the lock bounds.
int SaveShipFromCopy(SaveFailure* failure) {
  // A ship change writes the index under MovementMutex. A thread stuck holding that lock
  // writes no more, so past the bound the index is read as it stands.
  const bool locked = LockMutexWithin(&MovementMutex, LostDisplayLockSeconds) == ThreadSuccess;
  const uint16_t index = LocalPlayer.body.shipIndex;
  if (locked) UnlockMutex(&MovementMutex);
  return SaveShipAtWithin(index, LostDisplayLockSeconds, failure);
}

[[noreturn]] void EndRunAfterSignal(int signal) {
  const char* name = TerminationSignalName(signal);
  LogInfoFormat("Quitting on %s", name);
  if (!BeginEndFromCopy(name, SignalEndUnsavedStatus)) {
    LogErrorFormat("The game did not end within %u s of %s, before play began; it ends with nothing saved",
                   SignalEndSeconds, name);
    _exit(SignalEndUnsavedStatus);
  }
  SaveFailure failure;
  if (SaveShipFromCopy(&failure)) {
    LogErrorFormat("The game did not end within %u s of %s; the ship was saved and the game ends", SignalEndSeconds,
                   name);
    _exit(0);
  }
  LogErrorFormat("The game did not end within %u s of %s; the game ends. %s", SignalEndSeconds, name, failure.line);
  _exit(SignalEndUnsavedStatus);
}

// The watcher's thread: the first signal, the time the run has to answer it, then the end from
// a copy unless the run's own end has begun.
int WatchForSignal(void*) {
  const int signal = WaitForTerminationSignal();
  if (!signal) return 0;
  // A later signal may land on this thread and cut the sleep short: it sleeps what is left.
  timespec left = {static_cast<time_t>(SignalEndSeconds), 0};
  while (!SignalAnswerSleep(&left, &left)) {
  }
  uint8_t open = RunEndOpen;
  if (!RunEnd.compare_exchange_strong(open, RunEndFromCopy)) return 0;
  EndRunAfterSignal(signal);
}

}  // namespace

int (*SignalAnswerSleep)(const timespec* duration, timespec* remaining) = SleepThread;

void EndRunOnLostDisplay(const char* cause) {
  // A second end from a copy waits for the first to end the process. The run's own end may be
  // past its save at quit (shutting the window down is what finds the display gone): the ship
  // is then saved once more.
  if (RunEnd.exchange(RunEndFromCopy) == RunEndFromCopy) WaitForTheOtherEnd();
  if (!BeginEndFromCopy("the display was lost", LostDisplayExitStatus)) {
    LogErrorFormat("The display was lost (%s) before play began; the game ends with nothing saved", cause);
    _exit(LostDisplayExitStatus);
  }
  SaveFailure failure;
  if (SaveShipFromCopy(&failure)) {
    LogErrorFormat("The display was lost (%s); the ship was saved and the game ends", cause);
  } else {
    LogErrorFormat("The display was lost (%s); the game ends. %s", cause, failure.line);
  }
  _exit(LostDisplayExitStatus);
}

int WatchSignalledRunEnd() {
  ThreadId watcher;
  return CreateThread(&watcher, WatchForSignal, nullptr) == ThreadSuccess;
}

void BeginOwnRunEnd() {
  uint8_t open = RunEndOpen;
  if (!RunEnd.compare_exchange_strong(open, RunEndOwn)) WaitForTheOtherEnd();
}
