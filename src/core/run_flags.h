// The two bytes that start and stop every scheduler loop, shared by all threads without a lock,
// and the termination signals that end a run the way the window's close request does.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> QuitFlag;     // set to end every loop at the end of its pass
extern std::atomic<uint8_t> StartupFlag;  // 1 until just before the scheduler starts
// The last termination signal that asked the run to end; 0 when none did.
extern std::atomic<int> QuitSignal;

// A write to a closed pipe or socket (standard output into a reader that has gone, a broken X
// connection) then fails with EPIPE instead of ending the process. The very first step of a
// run: its first log lines already go to standard output.
void IgnoreBrokenPipes();
// From here on SIGTERM, SIGHUP and SIGINT only set QuitFlag (and QuitSignal): the loops end,
// the workers are joined and the ship is saved at quit as after a close request. A signal that
// comes again while that save runs sets the flag once more and nothing else. A signal the
// program was started ignoring stays ignored. SIGPIPE is ignored as IgnoreBrokenPipes does: a
// closed standard output or a broken X connection shows as a failed write (and the
// connection's loss is then handled as a lost display) instead of ending the process unsaved.
void HandleRunEndSignals();
// Blocks until a termination signal has come since HandleRunEndSignals, and returns it; 0 at
// once when the signals were never handled. For one waiting thread.
int WaitForTerminationSignal();
// The name of a termination signal ("SIGTERM"), or "a signal" for any other number.
const char* TerminationSignalName(int signal);
