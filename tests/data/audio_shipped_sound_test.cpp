// The shipped sounds and songs: every file decodes through ALURE, the effects are short mono
// sounds and the songs one to three minutes long, and the music folder holds songs only.
#include <gtest/gtest.h>
#include <dirent.h>

#include <AL/al.h>
#include <AL/alure.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/music.h"
#include "sound/sound_slots.h"
#include "support/test_support.h"

namespace {

// Each test opens the default audio device and context first, because OpenAL buffers need a
// current context. If that fails, the fatal assertion in SetUp keeps the test body from running.
class ShippedAudio : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(alureInitDevice(nullptr, nullptr)) << alureGetErrorString(); }
  void TearDown() override { alureShutdownDevice(); }

  struct Decoded {
    // Stays false when the file does not load or its properties are unusable, so the other fields
    // count only when it is true.
    bool ok = false;
    int channels = 0;
    double seconds = 0;
  };

  // The whole file into one buffer, then its size, channels and rate from OpenAL.
  static Decoded DecodeWhole(const std::string& path) {
    Decoded d;
    ALuint buffer = alureCreateBufferFromFile(path.c_str());
    if (buffer == 0) return d;
    ALint size = 0, channels = 0, bits = 0, frequency = 0;
    alGetBufferi(buffer, AL_SIZE, &size);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_FREQUENCY, &frequency);
    // Deleted before the check below, so the early return leaves no buffer behind.
    alDeleteBuffers(1, &buffer);
    if (channels <= 0 || bits <= 0 || frequency <= 0) return d;
    d.ok = true;
    d.channels = channels;
    // Bytes over bytes per sample frame, then over the rate: 88200 bytes of 16-bit mono at 44100
    // Hz give 88200 / 2 / 44100 = 1 second.
    d.seconds = static_cast<double>(size) / (channels * (bits / 8)) / frequency;
    return d;
  }

  static std::vector<std::string> MusicEntries() {
    std::vector<std::string> names;
    DIR* dir = opendir((SourceDir() + "/" + MusicFolder).c_str());
    // A folder that cannot be opened gives an empty list, which the caller's minimum of two names
    // turns into a failure.
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    }
    closedir(dir);
    return names;
  }
};

TEST_F(ShippedAudio, EverySoundIsAShortMonoEffect) {
  for (const SoundBinding& binding : SoundBindings) {
    std::string path = SourceDir() + "/" + SoundFolder + binding.file;
    Decoded d = DecodeWhole(path);
    ASSERT_TRUE(d.ok) << path << ": " << alureGetErrorString();
    EXPECT_EQ(d.channels, 1) << binding.file;
    EXPECT_GE(d.seconds, 0.03) << binding.file;
    // The hull-grab sweep is written slow: it plays 14 to 16 times faster.
    double longest = strcmp(binding.file, "airlock1.ogg") == 0 ? 6.0 : 5.5;
    EXPECT_LE(d.seconds, longest) << binding.file;
  }
}

TEST_F(ShippedAudio, TheMusicFolderHoldsTheFirstSongAndOtherSongsOfOneToThreeMinutes) {
  std::vector<std::string> names = MusicEntries();
  EXPECT_GE(names.size(), 2u);
  EXPECT_LE(names.size(), static_cast<size_t>(MusicListSize));
  int firstSongs = 0;
  // Makes ALURE take the chunk size below as microseconds, so 250000 is a quarter of a second
  // instead of a byte count.
  alureStreamSizeIsMicroSec(AL_TRUE);
  for (const std::string& name : names) {
    if (name == FirstSongName) ++firstSongs;
    std::string path = SourceDir() + "/" + MusicFolder + "/" + name;
    // Asks for no buffers; the test fills one of its own further down.
    alureStream* stream = alureCreateStreamFromFile(path.c_str(), 250000, 0, nullptr);
    ASSERT_NE(stream, nullptr) << path << ": " << alureGetErrorString();
    // Sample frames over the rate: 4,410,000 at 44100 Hz are 100 seconds. The song need not be
    // decoded in full for this.
    double seconds = static_cast<double>(alureGetStreamLength(stream)) / alureGetStreamFrequency(stream);
    EXPECT_GE(seconds, 60.0) << name;
    EXPECT_LE(seconds, 180.0) << name;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // One chunk is enough to learn the channel count.
    EXPECT_EQ(alureBufferDataFromStream(stream, 1, &buffer), 1) << name;
    ALint channels = 0;
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    EXPECT_EQ(channels, 2) << name;
    // The stream was given no buffers to delete, so the test's own buffer is deleted separately.
    alureDestroyStream(stream, 0, nullptr);
    alDeleteBuffers(1, &buffer);
  }
  EXPECT_EQ(firstSongs, 1);
}

}  // namespace
