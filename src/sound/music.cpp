#include "sound/music.h"

#include <AL/al.h>
#include <AL/alure.h>
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "sound/audio_file.h"
#include "sound/sound.h"
#include "sound/sound_slots.h"

char* MusicList[MusicListSize] = {};
uint16_t SongCount = 0;
uint8_t FirstSongIndex = 0xff;
int LastSongIndex = 0;
std::atomic<uint8_t> MusicDisabled{0};
std::atomic<uint8_t> SongPlaying{0};

namespace {

alureStream* MusicStream = nullptr;  // the current song's stream; only the song change writes it

constexpr ALsizei StreamChunkMicroseconds = 2500000;
constexpr ALsizei StreamBufferCount = 3;

bool IsDotEntry(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// A random song, never the one played last while there are two or more.
int PickRandomSong() {
  srand(static_cast<unsigned>(time(nullptr)));
  if (SongCount == 1) return 0;
  int pick;
  do {
    pick = rand() % SongCount;
  } while (pick == LastSongIndex);
  return pick;
}

// Frames over frequency in single precision, truncated to whole seconds; 0 when unknown.
uint16_t StreamSeconds(alureStream* stream) {
  alureInt64 frames = alureGetStreamLength(stream);
  ALsizei frequency = alureGetStreamFrequency(stream);
  if (frames <= 0 || frequency <= 0) return 0;
  float seconds = static_cast<float>(frames) / static_cast<float>(frequency);
  if (seconds >= 65535.0f) return 65535;
  return static_cast<uint16_t>(seconds);
}

}  // namespace

void ClearMusicList() {
  for (char*& entry : MusicList) {
    free(entry);
    entry = nullptr;
  }
  SongCount = 0;
}

bool LoadMusicList() {
  ClearMusicList();
  FirstSongIndex = 0xff;
  DIR* folder = opendir(MusicFolder);
  if (!folder) return LogError("Cannot open music directory");
  alureStreamSizeIsMicroSec(AL_TRUE);
  uint16_t count = 0;
  int leftOut = 0;
  char prefix[64];
  snprintf(prefix, sizeof prefix, "%s/", MusicFolder);
  while (dirent* entry = readdir(folder)) {
    if (IsDotEntry(entry->d_name)) continue;
    if (count >= MusicListSize) {
      ++leftOut;
      continue;
    }
    MusicList[count] = ConcatStrings(prefix, entry->d_name);
    if (!MusicList[count]) continue;
    if (strcmp(entry->d_name, FirstSongName) == 0) FirstSongIndex = static_cast<uint8_t>(count);
    ++count;
  }
  closedir(folder);
  SongCount = count;
  if (leftOut > 0) {
    LogWarningFormat("The music folder holds more than %d songs; %d entries are left out",
                     MusicListSize, leftOut);
  }
  return count != 0;
}

void ReleaseMusicStream() {
  if (!MusicStream) return;
  // The slot lets go of the stream's buffers before the stream is freed. No end callback: a
  // new song (or shutdown) decides what SongPlaying says.
  if (SoundArray) alureStopSource(SoundArray[SlotMusic], AL_FALSE);
  alureDestroyStream(MusicStream, 0, nullptr);
  MusicStream = nullptr;
}

uint16_t PlaySong(int index) {
  if (SoundDisabled || MusicDisabled || Options.MusicVolume < MusicVolumeThreshold) return 0;
  if (SongCount == 0) return 0;
  if (index >= SongCount) {
    LogWarningFormat("Song %d refused: the music list holds %u songs", index, SongCount);
    return 0;
  }
  SongPlaying = 1;
  if (index < 0) index = PickRandomSong();
  LastSongIndex = index;
  LogInfoInt("Playing song", index);

  ReleaseMusicStream();
  // Every entry of the folder is a song; one that is not a regular file of a song's size is
  // never opened (a FIFO would block this thread for good), and the next change tries again.
  if (!IsOpenableAudioFile(MusicList[index], SongFileCapBytes())) return 0;
  MusicStream = alureCreateStreamFromFile(MusicList[index], StreamChunkMicroseconds, 0, nullptr);
  if (!MusicStream) {
    printf("%s: %s\n", MusicList[index], alureGetErrorString());
    fflush(stdout);
    LogError("Cannot stream song");
    return 0;
  }
  ALuint source = SoundArray[SlotMusic];
  alSourcef(source, AL_GAIN, Options.MusicVolume * MusicGainScale);
  if (!alurePlaySourceStream(source, MusicStream, StreamBufferCount, 0, OnSourceStopped, nullptr)) {
    LogError("Cannot stream song for unknown reason");
    return 0;
  }
  return StreamSeconds(MusicStream);
}

void ApplyMusicVolume() {
  if (SoundDisabled || !SoundArray || !SongPlaying) return;
  alSourcef(SoundArray[SlotMusic], AL_GAIN, Options.MusicVolume * MusicGainScale);
}
