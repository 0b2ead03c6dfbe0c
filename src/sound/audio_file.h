// The check every sound and song path passes before ALURE opens it: a FIFO, a device or a
// file larger than the machine can take in config/audio/ must not block or stall start-up and
// the song change.
#pragma once
#include <cstdint>

// A song streams from its file a few buffers at a time, so its length is bounded only by what
// the machine can hold, as a picture is; a player's own songs may be long.
uint64_t SongFileCapBytes();
// A sound is decoded whole into one buffer, which is about ten times its compressed size for
// Ogg Vorbis: its file may take a sixteenth of what a picture may.
uint64_t SoundFileCapBytes();

// 1 when the path names a regular file (through links) of at most maxBytes; else 0 after one
// warning that names the file. Checking never opens the file, so a FIFO cannot block.
int IsOpenableAudioFile(const char* path, uint64_t maxBytes);
