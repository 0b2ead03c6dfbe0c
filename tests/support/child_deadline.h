// Runs a test body in a forked child that an alarm ends, so a reader that blocks on a FIFO or
// reads a device for ever fails its test instead of hanging the run.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// The child's exit status (the body's result), or -1 when it did not end by itself (the
// alarm killed it: the body blocked), -2 when no child could be started.
template <class Body>
int RunInChildBeforeAlarm(Body body, unsigned seconds = 10) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    alarm(seconds);
    int code = body();
    fflush(stdout);
    _exit(code);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
