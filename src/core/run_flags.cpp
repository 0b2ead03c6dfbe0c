// The scheduler's start and stop bytes.
#include "core/run_flags.h"

std::atomic<uint8_t> QuitFlag{0};
std::atomic<uint8_t> StartupFlag{0};
