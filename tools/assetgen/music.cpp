// The songs of config/audio/music/: slow stereo pieces of pad chords, a bass, and a bell or
// plucked line with a cross-fed echo, each between one and two minutes. The folder holds
// these songs and nothing else, since the game plays every entry of it. Deterministic.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "assetgen.h"
#include "synth.h"

using namespace synth;

namespace {

constexpr float MusicQuality = 0.0f;  // modest: keeps the build's encoding time low
constexpr int Channels = 2;

float NoteHz(float midi) { return 440.0f * std::pow(2.0f, (midi - 69.0f) / 12.0f); }

struct Chord {
  int notes[4];  // MIDI notes; 0 marks an unused place
  int root;      // the bass note
};

struct Song {
  const char* file;
  float seconds;
  float chordSeconds;
  std::vector<Chord> chords;  // repeated for the whole song
  std::vector<int> scale;     // notes the melody picks from
  float stepSeconds;          // melody grid
  float noteChance;           // how often a step sounds
  bool arpeggio;              // true: the melody walks the chord; false: random scale notes
  float bellRatio;            // the upper partial of a melody note
  float bellDecay;
  uint32_t seed;
};

const Song Songs[] = {
    {"Ambervane-DriftLoop.ogg", 84.0f, 6.0f,
     {{{57, 60, 64, 0}, 45}, {{53, 57, 60, 64}, 41}, {{55, 60, 64, 0}, 48}, {{55, 59, 62, 0}, 43}},
     {69, 72, 74, 76, 79, 81, 84}, 0.75f, 0.45f, false, 2.76f, 1.4f, 1001},
    {"Ambervane-LowTide.ogg", 72.0f, 4.0f,
     {{{50, 53, 57, 0}, 38}, {{46, 50, 53, 57}, 34}, {{53, 57, 60, 0}, 41}, {{48, 52, 55, 0}, 36}},
     {62, 65, 69, 72}, 0.3125f, 0.8f, true, 3.01f, 0.45f, 2002},
};

// One sounding melody note.
struct Voice {
  double phase;
  float hz;
  float start;
  float level;
  float pan;  // 0 left .. 1 right
};

// The chord weight at time t: each chord holds, and neighbours cross-fade over a second.
float ChordWeight(float t, int index, const Song& song) {
  const float fade = 1.0f;
  float start = index * song.chordSeconds;
  float end = start + song.chordSeconds;
  if (t < start - fade || t > end + fade) return 0;
  float in = t < start + fade ? 0.5f - 0.5f * std::cos(Pi * (t - (start - fade)) / (2 * fade)) : 1.0f;
  float out = t > end - fade ? 0.5f + 0.5f * std::cos(Pi * (t - (end - fade)) / (2 * fade)) : 1.0f;
  return std::fmin(in, out);
}

std::vector<float> RenderSong(const Song& song) {
  const int frames = Frames(song.seconds);
  std::vector<float> out(static_cast<size_t>(frames) * Channels, 0.0f);
  const int chordCount = static_cast<int>(song.seconds / song.chordSeconds) + 2;

  // Pads and bass, chord by chord. Each pad note is a pair of slightly detuned rotating
  // phasors (left and right), which is far cheaper than a sine per sample.
  struct Phasor {
    double re = 0, im = -1, cosStep = 1, sinStep = 0;
    void Tune(float hz) {
      cosStep = std::cos(TwoPi * static_cast<double>(hz) / SampleRate);
      sinStep = std::sin(TwoPi * static_cast<double>(hz) / SampleRate);
    }
    float Next() {  // the sine, with its second harmonic folded in
      double r = re * cosStep - im * sinStep;
      im = re * sinStep + im * cosStep;
      re = r;
      return static_cast<float>(im + 0.36 * im * re);
    }
  };
  std::vector<Phasor> pads(static_cast<size_t>(chordCount) * 8);
  for (int c = 0; c < chordCount; ++c) {
    const Chord& chord = song.chords[static_cast<size_t>(c) % song.chords.size()];
    for (int n = 0; n < 4; ++n) {
      float hz = chord.notes[n] ? NoteHz(static_cast<float>(chord.notes[n])) : 0.0f;
      pads[c * 8 + n * 2].Tune(hz * 0.9985f);
      pads[c * 8 + n * 2 + 1].Tune(hz * 1.0015f);
    }
  }
  std::vector<float> bassHz(static_cast<size_t>(chordCount));
  for (int c = 0; c < chordCount; ++c) {
    bassHz[c] = NoteHz(static_cast<float>(song.chords[static_cast<size_t>(c) % song.chords.size()].root));
  }
  double bassPhase = 0;
  for (int i = 0; i < frames; ++i) {
    float t = static_cast<float>(i) / SampleRate;
    int current = static_cast<int>(t / song.chordSeconds);
    float left = 0, right = 0;
    for (int c = current - 1; c <= current + 1; ++c) {
      if (c < 0 || c >= chordCount) continue;
      float w = ChordWeight(t, c, song);
      if (w <= 0) continue;
      const Chord& chord = song.chords[static_cast<size_t>(c) % song.chords.size()];
      float breathe = w * (0.8f + 0.2f * Sine(t * 0.11 + c * 0.25));
      for (int n = 0; n < 4; ++n) {
        if (!chord.notes[n]) continue;
        left += breathe * pads[c * 8 + n * 2].Next();
        right += breathe * pads[c * 8 + n * 2 + 1].Next();
      }
      if (c == current) bassPhase += bassHz[c] / SampleRate;
    }
    if ((i & 4095) == 0) {
      for (Phasor& p : pads) {  // keeps the phasors on the unit circle
        double m = std::sqrt(p.re * p.re + p.im * p.im);
        p.re /= m;
        p.im /= m;
      }
    }
    float bass = 0.9f * Sine(bassPhase);
    out[i * 2] += 0.16f * left + bass * 0.3f;
    out[i * 2 + 1] += 0.16f * right + bass * 0.3f;
  }

  // The melody: notes on a grid, each a decaying sine with one upper partial.
  Random random(song.seed);
  std::vector<Voice> voices;
  const int steps = static_cast<int>(song.seconds / song.stepSeconds);
  for (int s = 0; s < steps; ++s) {
    float at = s * song.stepSeconds;
    if (at < 2.0f || at > song.seconds - 6.0f) continue;
    if (random.Unit() >= song.noteChance) continue;
    int note;
    if (song.arpeggio) {
      const Chord& chord = song.chords[static_cast<size_t>(at / song.chordSeconds) % song.chords.size()];
      int count = chord.notes[3] ? 4 : 3;
      note = chord.notes[s % count] + 12;
    } else {
      note = song.scale[random.Next() % song.scale.size()];
    }
    voices.push_back({0.0, NoteHz(static_cast<float>(note)), at, 0.5f + 0.3f * random.Unit(),
                      0.2f + 0.6f * random.Unit()});
  }
  const float life = song.bellDecay * 7.0f;
  for (Voice& v : voices) {
    int first = Frames(v.start);
    int last = std::min(frames, first + Frames(life));
    for (int i = first; i < last; ++i) {
      float t = static_cast<float>(i - first) / SampleRate;
      v.phase += v.hz / SampleRate;
      float tone = Sine(v.phase) + 0.3f * Sine(v.phase * song.bellRatio) * Decay(t, song.bellDecay * 0.3f);
      float s = 0.22f * v.level * tone * Attack(t, 0.004f) * Decay(t, song.bellDecay);
      out[i * 2] += s * (1.0f - v.pan);
      out[i * 2 + 1] += s * v.pan;
    }
  }

  // A cross-fed echo gives the space its depth.
  const int delay = Frames(song.stepSeconds > 0.5f ? 0.5f : song.stepSeconds * 1.5f);
  for (int i = delay; i < frames; ++i) {
    out[i * 2] += 0.35f * out[(i - delay) * 2 + 1];
    out[i * 2 + 1] += 0.35f * out[(i - delay) * 2];
  }

  for (int i = 0; i < frames; ++i) {
    float t = static_cast<float>(i) / SampleRate;
    float g = Attack(t, 2.5f);
    float toEnd = song.seconds - t;
    if (toEnd < 5.0f) g *= toEnd / 5.0f;
    out[i * 2] *= g;
    out[i * 2 + 1] *= g;
  }
  Normalise(out, 0.8f);
  return out;
}

bool IsOurSong(const char* name) {
  for (const Song& song : Songs) {
    if (strcmp(song.file, name) == 0) return true;
  }
  return false;
}

// Every entry of the folder becomes a song in the game, so stale files are removed.
void RemoveStrangers(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> strangers;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (!IsOurSong(entry->d_name)) strangers.push_back(folder + entry->d_name);
  }
  closedir(dir);
  for (const std::string& path : strangers) {
    if (remove(path.c_str()) != 0) fprintf(stderr, "assetgen: cannot remove %s\n", path.c_str());
  }
}

}  // namespace

int GenerateMusic(const char* root) {
  const std::string config = std::string(root) + "/config";
  const std::string audio = config + "/audio";
  const std::string folder = audio + "/music/";
  mkdir(config.c_str(), 0775);
  mkdir(audio.c_str(), 0775);
  mkdir(folder.c_str(), 0775);
  RemoveStrangers(folder);
  constexpr int Count = sizeof Songs / sizeof Songs[0];
  int results[Count] = {};
  std::vector<std::thread> workers;
  // One thread per song: rendering and encoding are the slowest part of the data build.
  for (int i = 0; i < Count; ++i) {
    workers.emplace_back([&, i] {
      results[i] = WriteOggVorbis(folder + Songs[i].file, RenderSong(Songs[i]), Channels, MusicQuality);
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int ok : results) {
    if (!ok) return 0;
  }
  return 1;
}
