/*
 * Sends each message to the log file and to standard output, opening and closing the file per line
 * so that earlier lines are already handed to the system if the process dies. Fixed-form messages
 * go through WriteLine and caller-supplied formats through LogFormatted, while the signal
 * handler's path shares neither. InitErrorLog empties the file, so it belongs before the first
 * message worth keeping. A file that cannot be opened is passed over, and the line still goes to
 * standard output.
 */
#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Read afresh at each open, so pointing it elsewhere redirects the lines that follow.
const char* ErrorLogPath = "errors.txt";

namespace {

// Writes one line to errors.txt (when it opens) and to standard output, with one format.
void WriteLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void WriteLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FILE* file = fopen(ErrorLogPath, "a+");
  if (file) {
    // vfprintf uses up the list it is given, so the file gets a copy and the original is left for
    // vprintf.
    va_list copy;
    va_copy(copy, args);
    vfprintf(file, format, copy);
    va_end(copy);
    fclose(file);
  }
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

}  // namespace

void InitErrorLog() {
  FILE* file = fopen(ErrorLogPath, "w+");
  if (file) {
    fputs("info: Error System Initialized \n", file);
    fclose(file);
  }
  printf("info: Error System Initialized \n");
  fflush(stdout);
}

// The fixed 0 lets a failing function log and return its failure in one statement.
int LogError(const char* message) {
  WriteLine("*ERR: %s \n", message);
  return 0;
}

int LogWarning(const char* message) {
  WriteLine("WARN: %s \n", message);
  return 0;
}

int LogInfo(const char* message) {
  WriteLine("info: %s \n", message);
  return 1;
}

void LogInfoMessage(const char* message) { WriteLine("info: %s \n", message); }

void LogInfoString(const char* message, const char* text) {
  WriteLine("info: %s %s \n", message, text);
}

void LogInfoInt(const char* message, int value) { WriteLine("info: %s %i \n", message, value); }

void LogInfoXYZ(const char* message, int x, int y, int z) {
  WriteLine("info: %s %ix %iy %iz\n", message, x, y, z);
}

void LogInfoFloat(const char* message, float value) {
  WriteLine("info: %s %f \n", message, static_cast<double>(value));
}

void LogInfoDouble(const char* message, double value) { WriteLine("info: %s %f \n", message, value); }

void LogTimingInt(const char* label, int ms) { WriteLine(":%s %i \n", label, ms); }

void LogTimingFloat(const char* label, float ms) {
  WriteLine(":%s %f \n", label, static_cast<double>(ms));
}

void LogFormatted(const char* prefix, const char* format, va_list args) {
  // The argument list is consumed twice, once per destination, so each use gets its own copy.
  FILE* file = fopen(ErrorLogPath, "a+");
  if (file) {
    va_list copy;
    va_copy(copy, args);
    // The prefix is an argument, not a format, so a percent sign in it is printed as it stands.
    fprintf(file, "%s ", prefix);
    vfprintf(file, format, copy);
    fputc('\n', file);
    va_end(copy);
    fclose(file);
  }
  va_list copy;
  va_copy(copy, args);
  printf("%s ", prefix);
  vprintf(format, copy);
  putchar('\n');
  va_end(copy);
  fflush(stdout);
}

void LogErrorFromSignalHandler(const char* message) {
  static const char prefix[] = "*ERR: ", suffix[] = " \n";
  constexpr size_t MaxMessage = 400;
  // Room for both texts with their NULs, 7 + 400 + 3 = 410 bytes; the longest line uses 408, as
  // the NULs are not copied.
  char line[sizeof prefix + MaxMessage + sizeof suffix];
  size_t length = strnlen(message, MaxMessage);
  memcpy(line, prefix, sizeof prefix - 1);
  memcpy(line + sizeof prefix - 1, message, length);
  memcpy(line + sizeof prefix - 1 + length, suffix, sizeof suffix - 1);
  length += sizeof prefix - 1 + sizeof suffix - 1;
  // Without O_CREAT the line reaches the file only if it already exists, as it does once
  // InitErrorLog could make it.
  const int file = open(ErrorLogPath, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (file >= 0) {
    ssize_t written = write(file, line, length);
    (void)written;
    close(file);
  }
  ssize_t shown = write(STDOUT_FILENO, line, length);
  (void)shown;
}

int8_t LogSystemInfo() {
  FILE* pipe = popen("uname -a", "r");
  if (pipe) {
    char line[512];
    while (fgets(line, sizeof line, pipe)) LogInfoString("OS:", line);
    pclose(pipe);
  }
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  // A count of 200 comes back as -56, and sysconf's -1 for an unknown count stays -1.
  return static_cast<int8_t>(count);
}

// --- Formatted lines -----------------------------------------------------------------------------

void LogErrorFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // LogFormatted reads only copies of args, so the list is still this function's to end.
  LogFormatted("*ERR:", format, args);
  va_end(args);
}

void LogWarningFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogFormatted("WARN:", format, args);
  va_end(args);
}

void LogInfoFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogFormatted("info:", format, args);
  va_end(args);
}
