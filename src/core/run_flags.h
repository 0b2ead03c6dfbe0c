// The two bytes that start and stop every scheduler loop, shared by all threads without a lock.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> QuitFlag;     // set to end every loop at the end of its pass
extern std::atomic<uint8_t> StartupFlag;  // 1 until just before the scheduler starts
