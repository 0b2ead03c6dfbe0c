// The check every sound and song path passes before ALURE opens it: a FIFO, a device or a
// huge file in config/audio/ must not block or stall start-up and the song change.
#pragma once
#include <cstdint>

// The largest sound or song file the game opens. The longest song the game ships (84 seconds)
// takes under 300 KB, so 16 MiB leaves room for a player's own songs of ten minutes and more
// at common bit rates, while a stray disk image or log cannot be decoded whole into memory.
constexpr int64_t MaxAudioFileBytes = 16 << 20;

// 1 when the path names a regular file (through links) of at most MaxAudioFileBytes; else 0
// after one warning that names the file. Checking never opens the file, so a FIFO cannot block.
int IsOpenableAudioFile(const char* path);
