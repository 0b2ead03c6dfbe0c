/*
 * Checks the log's text by comparing errors.txt with the exact bytes expected. Each test enters a
 * fresh directory before InitErrorLog, because the log's path is relative and that call starts the
 * file anew with its own first line. That line therefore opens each full comparison.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "support/test_support.h"

namespace {

// The forms differ in small ways that readers of the log may depend on: the XYZ line has no blank
// before its line end, and timing lines start with a bare colon.
TEST(ErrorLog, LineFormsAreWrittenByteForByte) {
  FreshDirectory dir;
  WriteFile("errors.txt", "old contents that must go\n");
  InitErrorLog();
  EXPECT_EQ(LogError("bad"), 0);
  EXPECT_EQ(LogWarning("careful"), 0);
  EXPECT_EQ(LogInfo("hello"), 1);
  LogInfoMessage("message");
  LogInfoString("OS:", "Linux");
  LogInfoInt("Number of Cores:", 8);
  LogInfoXYZ("FSAA", 4, 0, 0);
  LogInfoFloat("f", 0.5f);
  LogInfoDouble("d", 1.25);
  LogTimingInt("Parse:", 12);
  LogTimingFloat("Render:", 2.5f);
  EXPECT_EQ(ReadFile("errors.txt"),
            "info: Error System Initialized \n"
            "*ERR: bad \n"
            "WARN: careful \n"
            "info: hello \n"
            "info: message \n"
            "info: OS: Linux \n"
            "info: Number of Cores: 8 \n"
            "info: FSAA 4x 0y 0z\n"
            "info: f 0.500000 \n"
            "info: d 1.250000 \n"
            ":Parse: 12 \n"
            ":Render: 2.500000 \n");
}

TEST(ErrorLog, OutsideTextIsNeverAFormat) {
  FreshDirectory dir;
  InitErrorLog();
  // Used as a format, this text would make printf fetch arguments that were not passed, and %n
  // would write through one of them.
  LogError("%s%s%n");
  LogInfoString("name:", "%x%n");
  EXPECT_EQ(ReadFile("errors.txt"),
            "info: Error System Initialized \n*ERR: %s%s%n \ninfo: name: %x%n \n");
}

// Turns plain arguments into the va_list that LogFormatted takes. One printf-style pass uses up a
// va_list, so a line sent to two places needs a copy for the second.
void LogTwice(const char* prefix, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogFormatted(prefix, format, args);
  va_end(args);
}

TEST(ErrorLog, FormattedLineUsesItsArgumentsForBothDestinations) {
  FreshDirectory dir;
  InitErrorLog();
  LogTwice("note:", "%s has %d blocks", "Default", 42);
  EXPECT_EQ(ReadFile("errors.txt"),
            "info: Error System Initialized \nnote: Default has 42 blocks\n");
}

TEST(ErrorLog, UnwritableFileStillLogsToStandardOutput) {
  FreshDirectory dir;
  const char* saved = ErrorLogPath;
  ErrorLogPath = "no-such-directory/errors.txt";
  // Capture starts before InitErrorLog so that the opening line is caught too.
  testing::internal::CaptureStdout();
  InitErrorLog();
  LogWarning("still here");
  std::string out = testing::internal::GetCapturedStdout();
  // The path is global, so it is put back before the check for the tests that follow.
  ErrorLogPath = saved;
  EXPECT_EQ(out, "info: Error System Initialized \nWARN: still here \n");
}

TEST(ErrorLog, SystemInfoLogsUnameAndCountsProcessors) {
  FreshDirectory dir;
  InitErrorLog();
  int8_t count = LogSystemInfo();
  EXPECT_GT(count, 0);
  std::string log = ReadFile("errors.txt");
  // The uname line keeps its own line end, so the log line ends with a line holding one blank.
  EXPECT_NE(log.find("info: OS: Linux"), std::string::npos);
  EXPECT_NE(log.find("\n \n"), std::string::npos);
}

}  // namespace
