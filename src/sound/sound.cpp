#include "sound/sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alure.h>

#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "core/options.h"
#include "sound/music.h"
#include "sound/sound_slots.h"

uint32_t* SoundArray = nullptr;
std::atomic<uint8_t> SoundDisabled{1};

namespace {

// What start-up got to, so that shutdown releases exactly that even when sound was switched
// off by a later step. Written on the main thread only.
bool DeviceOpen = false;
bool SourcesMade = false;
bool UpdateThreadRunning = false;

constexpr float UpdateIntervalSeconds = 0.1f;

// A valid source name for the slot, or false while sound is off or the slot is past the table.
bool SourceOf(uint16_t slot, ALuint* source) {
  if (SoundDisabled || !SoundArray || slot >= SoundSourceCount) return false;
  *source = SoundArray[slot];
  return true;
}

// The device list on standard output, from the last device down to the first. ALURE gives no
// list at all when the system has no audio layer: that is a count of 0.
void PrintDeviceList() {
  ALCsizei count = 0;
  const ALCchar** names = alureGetDeviceNames(AL_TRUE, &count);
  if (!names) count = 0;
  LogInfoInt("Sound Devices", count);
  for (int i = count - 1; i >= 0; --i) {
    printf("Audio dev %i: %s \n", i, names[i] ? names[i] : "");
  }
  fflush(stdout);
  if (names) alureFreeDeviceNames(names);
}

}  // namespace

int InitSound() {
  SongPlaying = 0;
  FirstSongIndex = 0xff;
  LastSongIndex = 0;

  if (Options.DisableSound) {
    SoundDisabled = 1;
    return 1;
  }
  SoundDisabled = 0;

  if (!alureInitDevice(nullptr, nullptr)) {
    PrintDeviceList();
    SoundDisabled = 1;
    LogWarning("Could not initialize sound device");
    return 0;
  }
  DeviceOpen = true;

  free(SoundArray);
  SoundArray = static_cast<uint32_t*>(calloc(SoundSourceCount, sizeof(uint32_t)));
  if (!SoundArray) {
    // Sound must be off from here on: every operation would read the missing table.
    SoundDisabled = 1;
    LogError("Unable to allocate memory for SoundArray");
    return 0;
  }

  alGetError();
  alGenSources(SoundSourceCount, SoundArray);
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) {
    SoundDisabled = 1;
    LogWarning("Unable to generate sources");
    LogInfoInt("ALErr:", error);
  } else {
    SourcesMade = true;
  }

  alureUpdateInterval(UpdateIntervalSeconds);
  if (alGetError() != AL_NO_ERROR) {
    SoundDisabled = 1;
    LogWarning("Unable to set up sound update thread");
  }
  UpdateThreadRunning = true;

  if (!LoadSoundFiles()) {
    SoundDisabled = 1;
    LogWarning("Could not load audio files");
  }
  if (!LoadMusicList()) {
    MusicDisabled = 1;
    LogWarning("Could not load music files");
  } else {
    MusicDisabled = 0;
  }
  if (SoundDisabled) return 1;

  ALuint breathing = SoundArray[SlotSlowBreathing];
  alSourcef(breathing, AL_GAIN, Options.SoundVolume * BreathingGain);
  alSourcef(breathing, AL_PITCH, 1.0f);
  alurePlaySource(breathing, OnSourceStopped, nullptr);
  return 1;
}

int ShutdownSound() {
  SoundDisabled = 1;  // nothing plays from here on
  // The update thread goes first: it must not feed a stream or watch a source that is going.
  if (UpdateThreadRunning) alureUpdateInterval(0.0f);
  UpdateThreadRunning = false;
  ReleaseMusicStream();
  if (SourcesMade) {
    // Stopping through ALURE also forgets the sources it was watching for an end.
    for (int slot = 0; slot < SoundSourceCount; ++slot) alureStopSource(SoundArray[slot], AL_TRUE);
    alGetError();
    alDeleteSources(SoundSourceCount, SoundArray);
    if (alGetError() != AL_NO_ERROR) LogWarning("Cannot selete sources");
    SourcesMade = false;
  }
  if (DeviceOpen) {
    // After the device is gone no context exists to ask alGetError, so ALURE's own result
    // tells whether the shutdown worked.
    if (!alureShutdownDevice()) LogWarning("Cannot stop sound device");
    DeviceOpen = false;
  }
  SongPlaying = 0;
  return 0;
}

bool PlaySound(uint16_t slot, float pitch, float gain) {
  ALuint source;
  if (!SourceOf(slot, &source)) return false;
  alSourcef(source, AL_GAIN, gain * Options.SoundVolume);
  alSourcef(source, AL_PITCH, pitch);
  // ALURE refuses a source it is still watching for an end: that is the busy rule.
  return alurePlaySource(source, OnSourceStopped, nullptr) == AL_TRUE;
}

bool PlaySource(uint16_t slot) {
  ALuint source;
  if (!SourceOf(slot, &source)) return false;
  return alurePlaySource(source, OnSourceStopped, nullptr) == AL_TRUE;
}

int SetSourceGain(uint16_t slot, float gain) {
  ALuint source;
  if (!SourceOf(slot, &source)) return 0;
  alSourcef(source, AL_GAIN, gain * Options.SoundVolume);
  return 1;
}

int SetSourcePitch(uint16_t slot, float pitch) {
  ALuint source;
  if (!SourceOf(slot, &source)) return 0;
  alSourcef(source, AL_PITCH, pitch);
  return 1;
}

int StopSource(uint16_t slot) {
  ALuint source;
  if (!SourceOf(slot, &source)) return 0;
  if (!alureStopSource(source, AL_TRUE)) return LogWarning("Cannot stop sound");
  return 1;
}

bool IsSourcePlaying(uint16_t slot) {
  ALuint source;
  if (!SourceOf(slot, &source)) return false;
  ALint state = AL_STOPPED;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void OnSourceStopped(void*, unsigned int source) {
  // Runs with ALURE's own lock held (its update thread, or inside alureStopSource): taking any
  // lock of ours here could deadlock against a thread that holds it and calls into ALURE.
  if (SongPlaying == 1 && SoundArray && source == SoundArray[SlotMusic]) SongPlaying = 0;
}

void OnSoundVolumeChanged(void*, int) {}
