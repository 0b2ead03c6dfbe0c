// The termination signals end a run through the quit flag alone, however often they come; a
// signal the program was started ignoring stays ignored, and a broken pipe ends nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/run_flags.h"

namespace {

TEST(RunFlags, TerminationSignalsSetTheQuitFlagAndNothingElse) {
  // In a child: the handlers stay for the rest of its life.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    QuitFlag = 0;
    QuitSignal = 0;
    HandleRunEndSignals();
    int failed = 0;
    for (int signal : {SIGTERM, SIGINT, SIGTERM, SIGINT}) {
      QuitFlag = 0;
      raise(signal);
      failed |= QuitFlag != 1 || QuitSignal != signal;
    }
    QuitFlag = 0;
    raise(SIGHUP);
    raise(SIGPIPE);
    failed |= (QuitFlag != 0 || QuitSignal != SIGINT) << 1;
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status) & 1) << "a termination signal did not set the quit flag and its number";
  EXPECT_EQ(0, WEXITSTATUS(status) & 2) << "an ignored SIGHUP or a SIGPIPE asked the run to end";
}

}  // namespace
