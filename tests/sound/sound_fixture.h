// Sound test fixtures: a fresh directory with small WAV files under the game's sound names (ALURE
// decodes by content, not name), default options, the log there; sound shut down afterwards.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alure.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "sound/sound_slots.h"
#include "support/child_deadline.h"
#include "support/test_support.h"

inline void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A PCM WAV file of a quiet tone: `frames` frames at `rate`, 8 or 16 bits, mono or stereo.
inline void WriteWav(const std::string& path, uint32_t frames, uint32_t rate = 11025, int bits = 16,
                     int channels = 1) {
  const uint32_t blockAlign = static_cast<uint32_t>(channels * bits / 8);
  const uint32_t dataBytes = frames * blockAlign;
  std::string out = "RIFF";
  PutLe(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, static_cast<uint32_t>(channels), 2);
  PutLe(out, rate, 4);
  PutLe(out, rate * blockAlign, 4);
  PutLe(out, blockAlign, 2);
  PutLe(out, static_cast<uint32_t>(bits), 2);
  out += "data";
  PutLe(out, dataBytes, 4);
  out.reserve(out.size() + dataBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    float v = 0.2f * std::sin(static_cast<float>(i) * 0.05f);
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) {
        PutLe(out, static_cast<uint32_t>(128 + static_cast<int>(v * 127)), 1);
      } else {
        PutLe(out, static_cast<uint32_t>(static_cast<int16_t>(v * 32767)) & 0xffff, 2);
      }
    }
  }
  WriteFile(path, out);
}

inline void WriteWavSeconds(const std::string& path, float seconds, uint32_t rate = 11025) {
  WriteWav(path, static_cast<uint32_t>(seconds * static_cast<float>(rate)), rate);
}

constexpr float FixtureSoundSeconds = 3.0f;   // long enough to be still playing when checked
constexpr float FixtureShortSeconds = 0.1f;   // the click: ends almost at once

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultOptions();
    InitErrorLog();
    mkdir("config", 0775);
    mkdir("config/audio", 0775);
    mkdir("config/audio/sounds", 0775);
    mkdir("config/audio/music", 0775);
    for (const SoundBinding& binding : SoundBindings) {
      std::string name = binding.file;
      WriteWavSeconds(SoundPath(name), name == "switch.ogg" ? FixtureShortSeconds : FixtureSoundSeconds);
    }
  }
  void TearDown() override {
    ShutdownSound();
    ClearMusicList();
    MusicDisabled = 0;
    SetDefaultOptions();
  }

  static std::string SoundPath(const std::string& name) { return std::string(SoundFolder) + name; }
  static std::string SongPath(const std::string& name) { return std::string(MusicFolder) + "/" + name; }
  void AddSong(const std::string& name, float seconds = 3.0f) { WriteWavSeconds(SongPath(name), seconds, 8000); }
  std::string Log() const { return ReadFile("errors.txt"); }
  static int CountOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  static ALint SourceInt(uint16_t slot, ALenum what) {
    ALint value = 0;
    alGetSourcei(SoundArray[slot], what, &value);
    return value;
  }
  static float SourceFloat(uint16_t slot, ALenum what) {
    ALfloat value = 0;
    alGetSourcef(SoundArray[slot], what, &value);
    return value;
  }

  // The audio the device has mixed so far, in seconds: the sound system's own progress. The
  // null back end mixes in real time on its own thread, so a starved machine mixes less. -1
  // when the device does not tell.
  static double MixedSeconds() {
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_device_clock")) return -1;
    auto clock = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    if (!clock) return -1;
    ALCint64SOFT nanoseconds = 0;
    clock(device, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
    return static_cast<double>(nanoseconds) / 1e9;
  }

  // Waits until the condition holds; ALURE's update thread runs every 0.1 s. It gives up once
  // the device has mixed `seconds` of audio since the call without it (the sounds had that
  // long to play), or, as a guard against a hang, has mixed nothing for `seconds`: a busy
  // machine that slows the mixing lengthens the wait.
  template <class Condition>
  static bool WaitFor(Condition condition, double seconds = 5.0) {
    using Clock = std::chrono::steady_clock;
    const double from = MixedSeconds();
    double mixed = from;
    Clock::time_point lastMix = Clock::now();
    for (;;) {
      if (condition()) return true;
      const double now = MixedSeconds();
      if (now != mixed) {
        mixed = now;
        lastMix = Clock::now();
      }
      if (from >= 0 && now - from >= seconds) break;
      if (Clock::now() - lastMix > std::chrono::duration<double>(seconds)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  }

  // Lets the device mix `seconds` of audio (the update thread runs meanwhile); as long as that
  // takes on a busy machine. Sleeps as long when the device does not tell.
  static void LetMix(double seconds) {
    const double from = MixedSeconds();
    if (from < 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      return;
    }
    WaitFor([&] { return MixedSeconds() - from >= seconds; }, seconds + 5.0);
  }

  FreshDirectory directory_;
};
