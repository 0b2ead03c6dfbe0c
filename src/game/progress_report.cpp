#include "game/progress_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int ReportFile = -1;
std::atomic<uint64_t> StepsRun{0};
// Main thread only.
uint64_t FramesShown = 0;
uint64_t StepsOfDrawnFrame = 0;
bool FrameWaiting = false;  // a frame was drawn since the last swap
float EyeOfDrawnFrame[3] = {0, 0, 0};
long long TurnOfDrawnFrame[2] = {0, 0};  // yaw and pitch, hundredths of a degree
uint64_t FramesFromInsideSolid = 0;
uint64_t FramesCuttingIntoSolid = 0;
std::atomic<int64_t> SceneLooks{-1};  // thousandths of scruffiness

}  // namespace

void StartProgressReport() {
  const char* path = getenv("TESSELCRAFT_PROGRESS_FILE");
  if (!path || !*path) return;
  ReportFile = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

void StopProgressReport() {
  if (ReportFile >= 0) close(ReportFile);
  ReportFile = -1;
}

bool ProgressReportOn() { return ReportFile >= 0; }

void NoteMovementStep() { StepsRun.fetch_add(1, std::memory_order_relaxed); }

void NoteFrameDrawn() {
  StepsOfDrawnFrame = StepsRun.load(std::memory_order_relaxed);
  FrameWaiting = true;
}

void NoteFrameView(float relX, float relY, float relZ, float yaw, float pitch, bool eyeInSolid,
                   bool nearPlaneInSolid) {
  EyeOfDrawnFrame[0] = relX;
  EyeOfDrawnFrame[1] = relY;
  EyeOfDrawnFrame[2] = relZ;
  // The view's angles stay within a turn either way; anything else (not a number) reads 0.
  auto hundredths = [](float degrees) { return std::fabs(degrees) <= 360.0f ? std::lround(degrees * 100.0f) : 0L; };
  TurnOfDrawnFrame[0] = hundredths(yaw);
  TurnOfDrawnFrame[1] = hundredths(pitch);
  FramesFromInsideSolid += eyeInSolid;
  FramesCuttingIntoSolid += nearPlaneInSolid;
}

void NoteSceneLooks(float scruffiness) {
  SceneLooks.store(static_cast<int64_t>(std::lround(scruffiness * 1000.0f)), std::memory_order_relaxed);
}

void NoteFrameShown() {
  if (ReportFile < 0 || !FrameWaiting) return;
  FrameWaiting = false;
  ++FramesShown;
  const uint64_t steps = StepsRun.load(std::memory_order_relaxed);
  const long long looks = SceneLooks.load(std::memory_order_relaxed);
  char line[320];
  // Fixed widths: each rewrite covers the whole of the last one. A coordinate is clamped to
  // its field, which any grid position fits.
  auto field = [](float v) { return v != v ? 0.0 : (v > 99999.0f ? 99999.0 : (v < -99999.0f ? -99999.0 : v)); };
  const int length = snprintf(line, sizeof line,
                              "%020llu %020llu %020llu %020llu %+013.5f %+013.5f %+013.5f %020llu %020llu %020llu "
                              "%+020lld %+020lld %+020lld %+020lld %+020lld\n",
                              static_cast<unsigned long long>(FramesShown),
                              static_cast<unsigned long long>(StepsOfDrawnFrame),
                              static_cast<unsigned long long>(steps),
                              static_cast<unsigned long long>(FramesShown + StepsOfDrawnFrame + steps),
                              field(EyeOfDrawnFrame[0]), field(EyeOfDrawnFrame[1]), field(EyeOfDrawnFrame[2]),
                              static_cast<unsigned long long>(FramesFromInsideSolid),
                              static_cast<unsigned long long>(FramesCuttingIntoSolid),
                              static_cast<unsigned long long>(FramesFromInsideSolid + FramesCuttingIntoSolid),
                              looks, looks + static_cast<long long>(FramesShown), TurnOfDrawnFrame[0],
                              TurnOfDrawnFrame[1],
                              TurnOfDrawnFrame[0] + TurnOfDrawnFrame[1] + static_cast<long long>(FramesShown));
  if (length <= 0) return;
  // A file that cannot be written leaves only the test waiting; play goes on.
  const ssize_t written = pwrite(ReportFile, line, static_cast<size_t>(length), 0);
  (void)written;
}
