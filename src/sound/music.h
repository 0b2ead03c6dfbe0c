// Background music: the song list collected from config/audio/music/ (every entry a song) and
// the streaming of one song at a time on the music slot, with its length for the song timer.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int MusicListSize = 32;  // songs the list can hold; further entries are left out
constexpr const char* MusicFolder = "config/audio/music";
// The song that opens the music when the folder holds it.
constexpr const char* FirstSongName = "Ambervane-DriftLoop.ogg";
constexpr float MusicVolumeThreshold = 0.2f;  // below this music volume no song starts
constexpr float MusicGainScale = 0.5f;        // the music slot's gain is MusicVolume x this

extern char* MusicList[MusicListSize];  // "config/audio/music/" + entry name, heap strings
extern uint16_t SongCount;
// MusicList index of FirstSongName, 0xff when absent; passed to PlaySong as a signed byte.
extern uint8_t FirstSongIndex;
extern int LastSongIndex;  // the song started last; a random pick never repeats it
extern std::atomic<uint8_t> MusicDisabled;  // set when the list could not be built
extern std::atomic<uint8_t> SongPlaying;    // set while a song plays; cleared at its end

// Builds MusicList, SongCount and FirstSongIndex from the music folder, in the order the folder
// lists its entries ("." and ".." skipped, anything else a song). false when the folder cannot
// be opened (error "Cannot open music directory") or holds no entries. Entries past the list's
// room are left out with one warning.
bool LoadMusicList();
// Frees the list's strings and empties it.
void ClearMusicList();

// Starts song `index` (negative: a random one, never the last song while there are two or
// more) and returns its length in whole seconds, or 0 when nothing started: sound or music off,
// MusicVolume below 0.2, an index at or past SongCount (refused with a log line), an entry that
// is not a regular file of at most SongFileCapBytes() (skipped with a line naming it, never
// opened), or a file that cannot be streamed ("Cannot stream song").
uint16_t PlaySong(int index);
// Stops the music slot (without its end callback) and destroys the current song's stream, so
// ALURE's update thread never feeds a freed stream. Nothing when no stream exists.
void ReleaseMusicStream();
// The music volume arrows: while a song plays, its gain follows MusicVolume at once.
void ApplyMusicVolume();
