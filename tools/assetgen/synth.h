// Small building blocks shared by the sound and music generators: a deterministic random
// source, a sine table, filters and envelopes, and the Ogg Vorbis writer.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace synth {

constexpr int SampleRate = 44100;
constexpr float Pi = 3.14159265358979f;
constexpr float TwoPi = 2.0f * Pi;

// xorshift: the same sounds on every build, independent of the C library.
struct Random {
  uint32_t state;
  explicit Random(uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }  // [0, 1)
  float Signed() { return Unit() * 2.0f - 1.0f; }                          // [-1, 1)
};

// A sine of a phase in cycles, from a table (the music runs many oscillators).
float Sine(double cycles);

// One-pole low-pass; coefficient from a cut-off in Hz.
struct LowPass {
  float a = 0, y = 0;
  explicit LowPass(float cutoffHz) { a = 1.0f - std::exp(-TwoPi * cutoffHz / SampleRate); }
  float Step(float x) { return y += a * (x - y); }
};

// A resonant band-pass (state-variable filter), for knocks and noise colours.
struct BandPass {
  float f, q, low = 0, band = 0;
  BandPass(float centreHz, float damping) : f(2.0f * std::sin(Pi * centreHz / SampleRate)), q(damping) {}
  float Step(float x) {
    low += f * band;
    float high = x - low - q * band;
    band += f * high;
    return band;
  }
};

inline int Frames(float seconds) { return static_cast<int>(seconds * SampleRate + 0.5f); }
// Exponential decay with a time constant in seconds.
inline float Decay(float t, float tau) { return std::exp(-t / tau); }
// A short linear fade-in so that a one-shot starts without a click.
inline float Attack(float t, float seconds) { return t < seconds ? t / seconds : 1.0f; }

// Scales the samples so that the loudest one sits at `peak`.
void Normalise(std::vector<float>& samples, float peak);
// Fades the last `seconds` of a one-shot to silence.
void FadeOut(std::vector<float>& samples, float seconds, int channels = 1);

// Encodes interleaved float samples (-1..1) as Ogg Vorbis with libvorbisenc at the given VBR
// quality. 1 on success, 0 after printing why.
int WriteOggVorbis(const std::string& path, const std::vector<float>& samples, int channels,
                   float quality);

}  // namespace synth
