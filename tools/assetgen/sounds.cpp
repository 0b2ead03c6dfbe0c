// The 23 sound effects of config/audio/sounds/: short mono one-shots synthesised from sines,
// filtered noise and envelopes, and seamless loops for the slots that loop (breathing, heart
// beats, the jet hiss). Deterministic, so every build writes the same files.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "assetgen.h"
#include "synth.h"

using namespace synth;

namespace {

using Samples = std::vector<float>;
constexpr float EffectQuality = 0.3f;
constexpr float EffectPeak = 0.85f;

Samples Silence(float seconds) { return Samples(static_cast<size_t>(Frames(seconds)), 0.0f); }
float TimeOf(int i) { return static_cast<float>(i) / SampleRate; }

// Noise that repeats exactly every buffer length, coloured by a low-pass run round the loop
// twice so that its state at the end meets its state at the start: a loop of it has no seam.
Samples LoopedNoise(float seconds, float cutoffHz, uint32_t seed) {
  Samples white = Silence(seconds);
  Random random(seed);
  for (float& s : white) s = random.Signed();
  Samples out(white.size());
  LowPass first(cutoffHz), second(cutoffHz);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < white.size(); ++i) out[i] = second.Step(first.Step(white[i]));
  }
  return out;
}

// A breath: band-passed noise under a smooth swell from `start` to `end` seconds.
void AddBreath(Samples& s, float start, float end, float centreHz, float level, uint32_t seed) {
  Random random(seed);
  BandPass colour(centreHz, 1.2f);
  LowPass soften(2200.0f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float n = soften.Step(colour.Step(random.Signed()));
    if (t < start || t > end) continue;
    float phase = (t - start) / (end - start);
    float swell = std::sin(Pi * phase);
    s[i] += n * level * swell * swell;
  }
}

Samples Breathing(float period, float inhaleEnd, float exhaleStart, float exhaleEnd, uint32_t seed) {
  Samples s = Silence(period);
  AddBreath(s, 0.0f, inhaleEnd, 1100.0f, 1.0f, seed);
  AddBreath(s, exhaleStart, exhaleEnd, 650.0f, 0.8f, seed + 1);
  Normalise(s, 0.7f);
  return s;
}

// One heart-beat period: the low "lub" and the softer "dub", silent at both ends of the loop.
Samples Heart(float beatsPerMinute) {
  float period = 60.0f / beatsPerMinute;
  Samples s = Silence(period);
  auto thump = [&](float at, float hz, float level, float tau) {
    for (size_t i = 0; i < s.size(); ++i) {
      float t = TimeOf(static_cast<int>(i)) - at;
      if (t < 0) continue;
      float pitch = hz * (1.0f + 0.6f * Decay(t, 0.02f));
      s[i] += level * Attack(t, 0.006f) * Decay(t, tau) * std::sin(TwoPi * pitch * t);
    }
  };
  thump(0.02f, 52.0f, 1.0f, 0.05f);
  thump(0.02f + period * 0.32f, 64.0f, 0.65f, 0.04f);
  FadeOut(s, 0.04f);
  Normalise(s, EffectPeak);
  return s;
}

// A falling tone from `fromHz` to `toHz`, with some upper partials.
Samples Zap(float seconds, float fromHz, float toHz, int partials, float vibratoHz) {
  Samples s = Silence(seconds);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float u = t / seconds;
    float hz = fromHz * std::pow(toHz / fromHz, u) * (1.0f + 0.03f * std::sin(TwoPi * vibratoHz * t));
    phase += hz / SampleRate;
    float v = 0;
    for (int k = 1; k <= partials; k += 2) v += Sine(phase * k) / k;
    s[i] = v * Attack(t, 0.004f) * Decay(t, seconds * 0.45f);
  }
  FadeOut(s, 0.02f);
  Normalise(s, EffectPeak);
  return s;
}

Samples Impact() {
  Samples s = Silence(0.6f);
  Random random(11);
  LowPass dull(380.0f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float boom = std::sin(TwoPi * (48.0f * t + 30.0f * 0.05f * (1.0f - Decay(t, 0.05f)))) * Decay(t, 0.16f);
    float crunch = dull.Step(random.Signed()) * Decay(t, 0.05f) * 2.5f;
    s[i] = (boom + crunch) * Attack(t, 0.002f);
  }
  FadeOut(s, 0.05f);
  Normalise(s, EffectPeak);
  return s;
}

Samples Click() {
  Samples s = Silence(0.06f);
  Random random(3);
  BandPass tick(4200.0f, 0.5f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    s[i] = (0.8f * std::sin(TwoPi * 2900.0f * t) * Decay(t, 0.006f) +
            tick.Step(random.Signed()) * Decay(t, 0.003f)) *
           Attack(t, 0.0008f);
  }
  FadeOut(s, 0.01f);
  Normalise(s, 0.7f);
  return s;
}

// A block set down: a body tone and a burst of coloured noise, both decaying fast.
Samples Knock(float seconds, float toneHz, float tau, float noiseHz, float noiseDamping, float noiseLevel,
              uint32_t seed) {
  Samples s = Silence(seconds);
  Random random(seed);
  BandPass colour(noiseHz, noiseDamping);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float tone = std::sin(TwoPi * toneHz * t * (1.0f + 0.15f * Decay(t, 0.01f))) * Decay(t, tau);
    float noise = colour.Step(random.Signed()) * Decay(t, tau * 0.5f) * noiseLevel;
    s[i] = (tone + noise) * Attack(t, 0.0015f);
  }
  FadeOut(s, 0.02f);
  Normalise(s, EffectPeak);
  return s;
}

Samples MetalClang() {
  Samples s = Silence(0.75f);
  Random random(41);
  BandPass strike(5200.0f, 0.6f);
  const float partials[][3] = {{420, 1.0f, 0.32f}, {1133, 0.6f, 0.2f}, {1921, 0.4f, 0.12f}, {2874, 0.25f, 0.07f}};
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float v = strike.Step(random.Signed()) * Decay(t, 0.004f) * 0.8f;
    for (const auto& p : partials) v += p[1] * std::sin(TwoPi * p[0] * t) * Decay(t, p[2]);
    s[i] = v * Attack(t, 0.001f);
  }
  FadeOut(s, 0.06f);
  Normalise(s, EffectPeak);
  return s;
}

// The suit jets: a hiss that rises (start), a steady loop, and a falling tail (end).
Samples JetStart() {
  Samples s = LoopedNoise(0.6f, 2600.0f, 51);
  BandPass roar(700.0f, 1.4f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float swell = t < 0.15f ? std::sin(0.5f * Pi * t / 0.15f) : 1.0f;
    s[i] = (s[i] * 3.0f + roar.Step(s[i]) * 2.0f) * swell;
  }
  FadeOut(s, 0.05f);
  Normalise(s, 0.75f);
  return s;
}

Samples JetLoop() {
  const float period = 2.0f;
  Samples s = LoopedNoise(period, 2600.0f, 51);
  // A gentle flutter with a whole number of cycles per loop keeps the seam invisible.
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    s[i] *= 1.0f + 0.12f * std::sin(TwoPi * 3.0f * t / period) + 0.05f * std::sin(TwoPi * 11.0f * t / period);
  }
  Normalise(s, 0.75f);
  return s;
}

Samples JetEnd() {
  Samples s = LoopedNoise(0.5f, 2600.0f, 52);
  LowPass closing(1800.0f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    closing.a = 1.0f - std::exp(-TwoPi * (1800.0f * Decay(t, 0.2f) + 150.0f) / SampleRate);
    s[i] = closing.Step(s[i]) * 3.0f * Decay(t, 0.13f) * Attack(t, 0.005f);
  }
  FadeOut(s, 0.05f);
  Normalise(s, 0.7f);
  return s;
}

// The hull-grab sweep is played 14 to 16 times faster than written, so it is written slow and
// low: a 4.8-second rise from 34 to 86 Hz with a band-limited hiss under it. Nothing in it
// lies above 1.3 kHz, which at pitch 16 is the top of the audible band: sped up it becomes a
// 0.3-second mechanical chirp from about 550 Hz to 1.4 kHz with a hiss up to 10 kHz, and
// nothing folds back.
Samples AirlockSweep() {
  const float seconds = 4.8f;
  Samples s = Silence(seconds);
  Random random(61);
  LowPass a(380.0f), b(380.0f), c(380.0f);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float u = t / seconds;
    float hz = 34.0f + 52.0f * (1.0f - (1.0f - u) * (1.0f - u));
    phase += hz / SampleRate;
    float tone = Sine(phase) + 0.35f * Sine(phase * 2) + 0.15f * Sine(phase * 3);
    float hiss = c.Step(b.Step(a.Step(random.Signed()))) * 4.0f;
    float envelope = Attack(t, 0.12f) * (1.0f - 0.6f * u);
    s[i] = (tone * 0.7f + hiss) * envelope;
  }
  FadeOut(s, 0.5f);
  Normalise(s, EffectPeak);
  return s;
}

Samples AirlockHiss() {
  Samples s = Silence(0.9f);
  Random random(71);
  BandPass air(3000.0f, 0.9f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float hiss = air.Step(random.Signed()) * Attack(t, 0.05f) * Decay(t, 0.3f);
    float thunk = t > 0.7f ? std::sin(TwoPi * 90.0f * (t - 0.7f)) * Decay(t - 0.7f, 0.04f) * 0.8f : 0.0f;
    s[i] = hiss + thunk;
  }
  FadeOut(s, 0.04f);
  Normalise(s, EffectPeak);
  return s;
}

// The refusal buzz: two short low beeps of a few odd partials.
Samples Refusal() {
  Samples s = Silence(0.42f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float beep = 0;
    for (float start : {0.0f, 0.2f}) {
      float u = t - start;
      if (u < 0 || u > 0.14f) continue;
      float gate = Attack(u, 0.005f) * (u > 0.125f ? (0.14f - u) / 0.015f : 1.0f);
      for (int k = 1; k <= 7; k += 2) beep += gate * std::sin(TwoPi * 185.0f * k * u) / k;
    }
    s[i] = beep;
  }
  Normalise(s, 0.7f);
  return s;
}

// A wet, squelching valve: noise through a band-pass whose centre sweeps upward with a wobble.
Samples OrganicAirlock() {
  Samples s = Silence(0.8f);
  Random random(81);
  LowPass body(900.0f);
  BandPass wet(260.0f, 0.35f);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = TimeOf(static_cast<int>(i));
    float centre = 260.0f + 900.0f * t + 120.0f * std::sin(TwoPi * 7.0f * t);
    wet.f = 2.0f * std::sin(Pi * centre / SampleRate);  // re-tuned as it goes, state kept
    s[i] = wet.Step(body.Step(random.Signed())) * Attack(t, 0.03f) * Decay(t, 0.3f);
  }
  FadeOut(s, 0.05f);
  Normalise(s, EffectPeak);
  return s;
}

struct Effect {
  const char* file;
  Samples (*make)();
  bool loops;
};

const Effect Effects[] = {
    {"impact.ogg", Impact, false},
    {"switch.ogg", Click, false},
    {"slowbreathing.ogg", [] { return Breathing(5.0f, 1.9f, 2.3f, 4.4f, 21); }, true},
    {"fastbreathing.ogg", [] { return Breathing(1.8f, 0.75f, 0.85f, 1.65f, 23); }, true},
    {"heart1.ogg", [] { return Heart(58.0f); }, true},
    {"heart2.ogg", [] { return Heart(74.0f); }, true},
    {"heart3.ogg", [] { return Heart(92.0f); }, true},
    {"heart4.ogg", [] { return Heart(112.0f); }, true},
    {"heart5.ogg", [] { return Heart(136.0f); }, true},
    {"laser1.ogg", [] { return Zap(0.3f, 1900.0f, 320.0f, 1, 0.0f); }, false},
    {"laser2.ogg", [] { return Zap(0.35f, 2300.0f, 560.0f, 5, 0.0f); }, false},
    {"laser3.ogg", [] { return Zap(0.25f, 1250.0f, 210.0f, 3, 28.0f); }, false},
    {"placesoft.ogg", [] { return Knock(0.18f, 120.0f, 0.045f, 380.0f, 1.6f, 1.4f, 31); }, false},
    {"placemedium.ogg", [] { return Knock(0.15f, 340.0f, 0.03f, 760.0f, 0.5f, 1.0f, 32); }, false},
    {"placehard.ogg", [] { return Knock(0.14f, 1080.0f, 0.022f, 1900.0f, 0.4f, 1.2f, 33); }, false},
    {"placemetal.ogg", MetalClang, false},
    {"suitjet1.ogg", JetStart, false},
    {"suitjet2.ogg", JetLoop, true},
    {"suitjet3.ogg", JetEnd, false},
    {"airlock1.ogg", AirlockSweep, false},
    {"airlock2.ogg", AirlockHiss, false},
    {"no.ogg", Refusal, false},
    {"organicairlock.ogg", OrganicAirlock, false},
};

// A loop repeats from its last sample to its first: the jump between them must be no larger
// than an ordinary step inside the sound, or the loop clicks.
bool LoopsCleanly(const Samples& s) {
  float largestStep = 0;
  for (size_t i = 1; i < s.size(); ++i) largestStep = std::fmax(largestStep, std::fabs(s[i] - s[i - 1]));
  return std::fabs(s.front() - s.back()) <= largestStep;
}

int MakeEffect(const Effect& effect, const std::string& folder) {
  Samples samples = effect.make();
  if (effect.loops && !LoopsCleanly(samples)) {
    fprintf(stderr, "assetgen: %s would click at its loop point\n", effect.file);
    return 0;
  }
  return WriteOggVorbis(folder + effect.file, samples, 1, EffectQuality);
}

}  // namespace

int GenerateSounds(const char* root) {
  const std::string config = std::string(root) + "/config";
  const std::string audio = config + "/audio";
  const std::string folder = audio + "/sounds/";
  mkdir(config.c_str(), 0775);
  mkdir(audio.c_str(), 0775);
  mkdir(folder.c_str(), 0775);
  constexpr int Count = sizeof Effects / sizeof Effects[0];
  int results[Count] = {};
  // Two workers share the list; every effect is independent.
  auto work = [&](int first) {
    for (int i = first; i < Count; i += 2) results[i] = MakeEffect(Effects[i], folder);
  };
  std::thread helper(work, 1);
  work(0);
  helper.join();
  for (int ok : results) {
    if (!ok) return 0;
  }
  return 1;
}
