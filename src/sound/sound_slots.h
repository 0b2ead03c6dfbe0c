// The fixed sound slots: which of the 23 sound files sits on which sources, their loading, and
// the sounds the game plays by meaning (block placement by material class, hull grab, click).
#pragma once
#include <cstdint>

// Slots with a meaning in the game; every slot and its file are listed in sound_slots.cpp.
enum SoundSlots : uint16_t {
  SlotMusic = 1,           // the music stream
  SlotImpact = 2,
  SlotClick = 3,           // switch.ogg: the GUI click
  SlotSlowBreathing = 4,   // loops from start-up on
  SlotFastBreathing = 5,
  SlotFirstHeart = 6,      // heart1 to heart5 on slots 6 to 10
  SlotFirstSoftPlace = 17,    // placesoft, 17 to 22
  SlotFirstMediumPlace = 23,  // placemedium, 23 to 28
  SlotFirstHardPlace = 29,    // placehard, 29 to 34
  SlotFirstMetalPlace = 35,   // placemetal, 35 to 44
  SlotJetStart = 45,       // suitjet1
  SlotJetLoop = 46,        // suitjet2, loops
  SlotJetEnd = 47,         // suitjet3
  SlotHullGrab = 48,       // airlock1: grabbing and releasing the hull
};

// The folder the sound files are read from, relative to the working directory.
constexpr const char* SoundFolder = "config/audio/sounds/";
constexpr int SoundFileCount = 23;

// One sound file and the slots it is bound to.
struct SoundBinding {
  const char* file;  // name inside SoundFolder
  uint16_t firstSlot;
  uint16_t lastSlot;
  bool loops;
};
// The 23 files in loading order.
extern const SoundBinding SoundBindings[SoundFileCount];

// Loads the 23 files onto their slots in table order. 1, or 0 at the first file that fails
// (after its warning); the files before it stay bound.
int LoadSoundFiles();
// One buffer from the file, bound to slots first to last (and set to loop when asked). 1; 0
// after the warning "Could not make audio buffer from file", also for a path that is not a
// regular file of at most SoundFileCapBytes() (never opened). Slots past the table are skipped.
int LoadSoundIntoSources(const char* path, uint16_t firstSlot, uint16_t lastSlot, bool loop);
// The same for one slot; a negative slot makes the buffer but binds nothing.
int LoadSoundIntoSource(const char* path, int slot, bool loop);

// The placement sound of a block made of the material: the material's class word picks a pool
// ("soft"/"organic", "medium"/"plastic", "hard"/"ceramic"/"stone"/"crystal",
// "metal"/"magnetic"/"tech"; case-sensitive) and the first free slot of it plays. Every slot
// busy logs the pool's warning, e.g. "Ran out of SoftPlace sounds"; another word plays
// nothing; an index outside the materials catalogue logs one line and plays nothing. While
// sound is off nothing plays and nothing is logged.
// Called after a successful placement. Always 1.
int PlayPlaceSound(uint16_t materialIndex);

// The GUI click (pitch 1.0, gain 0.9), played at the start of every menu click.
bool PlayClickSound();
// Grabbing the hull (pitch 16.0) and letting go of it (pitch 14.0), both gain 0.5 on the
// hull-grab slot.
bool PlayHullGrabSound();
bool PlayHullReleaseSound();
