// Sound start-up speed: InitSound with the shipped sounds and songs (device, 64 sources, the
// 23 effects decoded onto their slots, the music list), beside a floor measured in the same
// run: opening the device alone. Run with ALSOFT_DRIVERS=null on a machine
// without sound. Expects the generated data in the source tree's config/audio/.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <AL/alure.h>

#include <cstdio>

#include "core/log.h"
#include "core/options.h"
#include "sound/music.h"
#include "sound/sound.h"

namespace {

// The game reads config/ from its working directory; the log goes to a scratch file.
void EnterSourceTree() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  if (chdir(TESSELCRAFT_SOURCE_DIR) != 0) perror("chdir");
  ErrorLogPath = "/tmp/tesselcraft-bench-sound-errors.txt";
  SetDefaultOptions();
}

void BM_InitSound(benchmark::State& state) {
  EnterSourceTree();
  for (auto _ : state) {
    int result = InitSound();
    state.PauseTiming();
    if (result != 1 || SoundDisabled) state.SkipWithError("sound did not start");
    ShutdownSound();
    ClearMusicList();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InitSound)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DeviceOpenFloor(benchmark::State& state) {
  EnterSourceTree();
  for (auto _ : state) {
    bool opened = alureInitDevice(nullptr, nullptr);
    state.PauseTiming();
    if (!opened) state.SkipWithError("no device");
    alureShutdownDevice();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeviceOpenFloor)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
