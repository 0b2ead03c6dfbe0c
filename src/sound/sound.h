// The sound device and its 64 sources: start-up and shutdown of OpenAL through ALURE, and
// playing, stopping and tuning one source by its slot number. Sound off means silent no-ops.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int SoundSourceCount = 64;  // SoundArray entries, slots 0 to 63
constexpr float BreathingGain = 0.03f;  // the slow breathing loop, times SoundVolume

// The 64 OpenAL source names, index = slot; null until InitSound allocates them.
extern uint32_t* SoundArray;
// 1 while sound is off (the DisableSound option, a failed start-up step, or after shutdown):
// every operation below then returns at once without touching OpenAL.
extern std::atomic<uint8_t> SoundDisabled;

// Start-up, once on the main thread after the options exist: opens the default device,
// creates the sources, starts ALURE's update thread (every 0.1 s), loads the sound files onto
// their slots, collects the music list and starts the slow breathing loop. Returns 0 when the
// device cannot be opened (the device list goes to standard output) or the source table cannot
// be allocated; 1 otherwise, also when sound was switched off or only partly failed.
int InitSound();
// Stops ALURE's update thread and every source, releases the music stream, the sources and the
// device, whichever of them start-up got to, and leaves sound off. Safe to call more than once
// and without a successful InitSound. Always 0.
int ShutdownSound();

// Sets the slot's gain to gain x SoundVolume and its pitch, then starts it. false when sound
// is off, the slot is out of range, or the slot still plays an earlier PlaySound/PlaySource
// (that sound is left alone; the new gain and pitch are set all the same).
bool PlaySound(uint16_t slot, float pitch, float gain);
// Starts the slot with the gain and pitch it has; false as for PlaySound.
bool PlaySource(uint16_t slot);
// gain x SoundVolume onto the slot; it reaches a playing sound at once. 1, or 0 while off.
int SetSourceGain(uint16_t slot, float gain);
int SetSourcePitch(uint16_t slot, float pitch);
// Stops the slot and runs its end callback on this thread. 1; 0 while off, or after the
// warning "Cannot stop sound" when ALURE refuses.
int StopSource(uint16_t slot);
// true while the slot's source is playing.
bool IsSourcePlaying(uint16_t slot);

// ALURE's end-of-play callback, run on ALURE's update thread (or inline by StopSource). It
// takes no lock: it only clears SongPlaying when the music slot stopped.
void OnSourceStopped(void* userData, unsigned int source);
// Called by the sound volume arrows after each step; a new volume reaches each slot at its next
// PlaySound or SetSourceGain, so there is nothing to do here.
void OnSoundVolumeChanged(void* widget, int step);
