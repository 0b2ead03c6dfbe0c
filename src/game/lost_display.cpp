// The end of a run whose display went away.
#include "game/lost_display.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "core/log.h"
#include "core/options.h"
#include "core/run_flags.h"
#include "control/player.h"
#include "shipfiles/binary_ship_file.h"

namespace {

std::atomic<uint8_t> Ending{0};

// The bound of the whole end: a write that hangs (a stuck disk) cannot keep the process alive.
void OnEndTooLong(int) {
  static const char line[] = "The save after the display was lost did not finish in time; the game ends without it\n";
  ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
  (void)written;
  _exit(LostDisplayExitStatus);
}

void BoundTheEnd() {
  struct sigaction action = {};
  action.sa_handler = OnEndTooLong;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(LostDisplayEndSeconds);
}

}  // namespace

void EndRunOnLostDisplay(const char* cause) {
  // A second caller waits for the first to end the process.
  if (Ending.exchange(1)) {
    for (;;) pause();
  }
  BoundTheEnd();
  QuitFlag = 1;  // the workers stop at the end of their pass and let the world go
  if (StartupFlag || !Options.SinglePlayer) {
    LogErrorFormat("The display was lost (%s) before play began; the game ends with nothing saved", cause);
    _exit(LostDisplayExitStatus);
  }
  SaveFailure failure;
  if (SaveShipAtWithin(LocalPlayer.body.shipIndex, LostDisplayLockSeconds, &failure)) {
    LogErrorFormat("The display was lost (%s); the ship was saved and the game ends", cause);
  } else {
    LogErrorFormat("The display was lost (%s); the game ends. %s", cause, failure.line);
  }
  _exit(LostDisplayExitStatus);
}
