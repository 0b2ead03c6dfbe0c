// The scheduler's start and stop bytes, and the termination signals that set the stop byte.
#include "core/run_flags.h"

#include <errno.h>
#include <semaphore.h>
#include <signal.h>

std::atomic<uint8_t> QuitFlag{0};
std::atomic<uint8_t> StartupFlag{0};
std::atomic<int> QuitSignal{0};

// Lock-free atomics are the only shared state a signal handler may touch.
static_assert(std::atomic<uint8_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler writes only lock-free bytes");

namespace {

constexpr int TerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Posted by the handler (sem_post may be called there) for whoever waits for a signal.
sem_t SignalCame;
std::atomic<uint8_t> SignalCameReady{0};

void OnTerminationSignal(int signal) {
  QuitSignal.store(signal, std::memory_order_relaxed);
  QuitFlag.store(1);
  if (SignalCameReady.load()) sem_post(&SignalCame);
}

}  // namespace

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void HandleRunEndSignals() {
  if (!SignalCameReady.load() && sem_init(&SignalCame, 0, 0) == 0) SignalCameReady = 1;
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes carry on; the handler stays for every later signal.
  action.sa_flags = SA_RESTART;
  for (int signal : TerminationSignals) {
    // A signal the starter chose to ignore (nohup, a background job) stays ignored.
    struct sigaction inherited = {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  IgnoreBrokenPipes();
}

int WaitForTerminationSignal() {
  if (!SignalCameReady.load()) return 0;
  while (sem_wait(&SignalCame) != 0) {
    if (errno != EINTR) return 0;
  }
  return QuitSignal.load();
}

const char* TerminationSignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "a signal";
  }
}
