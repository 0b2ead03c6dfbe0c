#include "sound/sound_slots.h"

#include <AL/al.h>
#include <AL/alure.h>

#include <cstring>
#include <string>

#include "core/log.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "sound/audio_file.h"
#include "sound/sound.h"

// The laser files overlap as they are bound (laser1 onto 11-14, laser2 onto 12-15, laser3 onto
// 13-16, each replacing the one before); what stays is bound here directly.
const SoundBinding SoundBindings[SoundFileCount] = {
    {"impact.ogg", 2, 2, false},
    {"switch.ogg", 3, 3, false},
    {"slowbreathing.ogg", 4, 4, true},
    {"fastbreathing.ogg", 5, 5, true},
    {"heart1.ogg", 6, 6, true},
    {"heart2.ogg", 7, 7, true},
    {"heart3.ogg", 8, 8, true},
    {"heart4.ogg", 9, 9, true},
    {"heart5.ogg", 10, 10, true},
    {"laser1.ogg", 11, 11, false},
    {"laser2.ogg", 12, 12, false},
    {"laser3.ogg", 13, 16, false},
    {"placesoft.ogg", 17, 22, false},
    {"placemedium.ogg", 23, 28, false},
    {"placehard.ogg", 29, 34, false},
    {"placemetal.ogg", 35, 44, false},
    {"suitjet1.ogg", 45, 45, false},
    {"suitjet2.ogg", 46, 46, true},
    {"suitjet3.ogg", 47, 47, false},
    {"airlock1.ogg", 48, 49, false},
    {"airlock2.ogg", 50, 51, false},
    {"no.ogg", 52, 57, false},
    {"organicairlock.ogg", 58, 59, false},
};

namespace {

// One placement pool: the class words that choose it, its slots and gain, and its warning.
struct PlacePool {
  const char* words[4];  // null-terminated when shorter
  uint16_t firstSlot;
  uint16_t lastSlot;
  float gain;
  const char* exhausted;
};

const PlacePool PlacePools[] = {
    {{"soft", "organic", nullptr, nullptr}, 17, 22, 0.4f, "Ran out of SoftPlace sounds"},
    {{"medium", "plastic", nullptr, nullptr}, 23, 28, 0.5f, "Ran out of MediumPlace sounds"},
    {{"hard", "ceramic", "stone", "crystal"}, 29, 34, 0.6f, "Ran out of HardPlace sounds"},
    {{"metal", "magnetic", "tech", nullptr}, 35, 44, 0.6f, "Ran out of MetalPlace sounds"},
};

const PlacePool* PoolForWord(const char* word) {
  for (const PlacePool& pool : PlacePools) {
    for (const char* candidate : pool.words) {
      if (candidate && strcmp(candidate, word) == 0) return &pool;
    }
  }
  return nullptr;
}

constexpr float HullGrabPitch = 16.0f;
constexpr float HullReleasePitch = 14.0f;
constexpr float HullGrabGain = 0.5f;
constexpr float ClickGain = 0.9f;

// A buffer decoded from the file, or 0 after the warning; anything but a regular file of a
// sound's size is never opened.
ALuint BufferFromFile(const char* path) {
  ALuint buffer = IsOpenableAudioFile(path, SoundFileCapBytes()) ? alureCreateBufferFromFile(path) : 0;
  if (buffer == 0) LogWarning("Could not make audio buffer from file");
  return buffer;
}

}  // namespace

int LoadSoundIntoSources(const char* path, uint16_t firstSlot, uint16_t lastSlot, bool loop) {
  ALuint buffer = BufferFromFile(path);
  if (buffer == 0) return 0;
  if (!SoundArray) return 1;
  for (int slot = firstSlot; slot <= lastSlot && slot < SoundSourceCount; ++slot) {
    alSourcei(SoundArray[slot], AL_BUFFER, static_cast<ALint>(buffer));
    if (loop) alSourcei(SoundArray[slot], AL_LOOPING, AL_TRUE);
  }
  return 1;
}

int LoadSoundIntoSource(const char* path, int slot, bool loop) {
  if (slot < 0) return BufferFromFile(path) != 0 ? 1 : 0;
  if (slot > 0xffff) slot = 0xffff;  // past the table: the buffer is made, nothing is bound
  return LoadSoundIntoSources(path, static_cast<uint16_t>(slot), static_cast<uint16_t>(slot), loop);
}

int LoadSoundFiles() {
  for (const SoundBinding& binding : SoundBindings) {
    std::string path = std::string(SoundFolder) + binding.file;
    if (!LoadSoundIntoSources(path.c_str(), binding.firstSlot, binding.lastSlot, binding.loops)) return 0;
  }
  return 1;
}

int PlayPlaceSound(uint16_t materialIndex) {
  // Without a device no slot ever plays: a placement is silent, not a pool that ran out.
  if (SoundDisabled) return 1;
  const Material* material = MaterialOf(materialIndex);
  if (!material) {
    LogWarningFormat("No placement sound for material %u: outside the catalogue", materialIndex);
    return 1;
  }
  const PlacePool* pool = PoolForWord(material->name);
  if (!pool) return 1;
  for (uint16_t slot = pool->firstSlot; slot <= pool->lastSlot; ++slot) {
    if (PlaySound(slot, 1.0f, pool->gain)) return 1;
  }
  LogWarning(pool->exhausted);
  return 1;
}

bool PlayClickSound() { return PlaySound(SlotClick, 1.0f, ClickGain); }

bool PlayHullGrabSound() { return PlaySound(SlotHullGrab, HullGrabPitch, HullGrabGain); }

bool PlayHullReleaseSound() { return PlaySound(SlotHullGrab, HullReleasePitch, HullGrabGain); }
