// The error log: every message becomes one line in errors.txt and the same line on
// standard output. The file is truncated once at start and opened, appended and closed per line.
#pragma once
#include <cstdarg>
#include <cstdint>

// Truncates errors.txt and writes the first line "info: Error System Initialized ".
void InitErrorLog();

int LogError(const char* message);    // "*ERR: %s \n", returns 0
int LogWarning(const char* message);  // "WARN: %s \n", returns 0
int LogInfo(const char* message);     // "info: %s \n", returns 1
void LogInfoMessage(const char* message);
void LogInfoString(const char* message, const char* text);
void LogInfoInt(const char* message, int value);
void LogInfoXYZ(const char* message, int x, int y, int z);
void LogInfoFloat(const char* message, float value);
void LogInfoDouble(const char* message, double value);
void LogTimingInt(const char* label, int ms);
void LogTimingFloat(const char* label, float ms);
// The prefix and a blank, then the format applied to the arguments, then a line end.
void LogFormatted(const char* prefix, const char* format, va_list args);
// One log line built from a format; texts from outside go in as arguments, never as formats.
void LogErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarningFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfoFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// LogError for a signal handler, which may neither format nor use stdio: the same line, made
// with memcpy and written with write alone, to errors.txt and standard output. A message
// longer than 400 bytes is cut there.
void LogErrorFromSignalHandler(const char* message);

// Logs the lines of "uname -a" as "OS:" lines and returns the number of online processors,
// truncated to a signed byte.
int8_t LogSystemInfo();

// The file the log appends to; tests point it elsewhere.
extern const char* ErrorLogPath;
