// The options record: one member per key of config/text/options, named by its key, plus the
// run-time members that never reach the file. Members shared between threads are atomics.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/file_bytes.h"

struct OptionsRecord {
  // int section, in file order
  std::atomic<uint8_t> AntiAliasing;  // 5 bits
  std::atomic<uint8_t> FullScreen;    // 1 bit
  std::atomic<uint16_t> ScreenWidth;
  std::atomic<uint16_t> ScreenHeight;
  std::atomic<uint8_t> InvertMouse;
  std::atomic<uint8_t> FOV;
  std::atomic<uint8_t> FrustumCull;
  std::atomic<uint8_t> Tutorial;
  std::atomic<uint8_t> ShowReticle;
  std::atomic<uint8_t> ThreadedInput;
  std::atomic<uint8_t> ExplosionBounce;
  std::atomic<uint8_t> ExplosionFade;
  std::atomic<uint16_t> HighResDiameter;
  std::atomic<uint16_t> MidResDiameter;
  std::atomic<uint16_t> LowResDiameter;
  std::atomic<uint16_t> HighResBlocks;
  std::atomic<uint16_t> MidResBlocks;
  std::atomic<uint16_t> LowResBlocks;
  std::atomic<uint8_t> ExperimentalLight;
  std::atomic<uint8_t> Flashlight;
  std::atomic<uint8_t> Crosshair;
  std::atomic<uint8_t> HighQualityTransparency;
  std::atomic<uint8_t> HighQualityFlashlight;
  std::atomic<uint8_t> TargetFPS;
  std::atomic<uint8_t> MesaGPU;
  std::atomic<uint8_t> DisableSound;
  std::atomic<uint8_t> DistanceScale;  // 4 bits
  std::atomic<int32_t> MaxSpeed;       // compared as unsigned
  std::atomic<uint8_t> SinglePlayer;
  std::atomic<uint8_t> EightCache;
  std::atomic<uint8_t> QuadCache;
  std::atomic<int32_t> MaxVoxels;
  std::atomic<uint8_t> LevelOfDetail;
  std::atomic<uint16_t> CachePerFrame;
  std::atomic<uint8_t> StealCpu;
  // float section
  std::atomic<float> MouseSensitivity;
  std::atomic<float> GuiScaleX;
  std::atomic<float> GuiScaleY;
  std::atomic<float> SoundVolume;
  std::atomic<float> MusicVolume;
  std::atomic<float> InertialDampening;
  std::atomic<float> ExplosionScale;
  // string section: owned heap texts, written on the main thread only
  char* Language;
  char* PlayerName;
  char* ServerURL;
  // controls section: GLFW 2 key and mouse-button codes
  std::atomic<int32_t> Use;
  std::atomic<int32_t> BlockSelect;
  std::atomic<int32_t> MoveForward;
  std::atomic<int32_t> MoveBackward;
  std::atomic<int32_t> MoveLeft;
  std::atomic<int32_t> MoveRight;
  std::atomic<int32_t> MoveUp;
  std::atomic<int32_t> MoveDown;
  std::atomic<int32_t> Stop;
  std::atomic<int32_t> MainMouse;
  std::atomic<int32_t> SecondaryMouse;
  std::atomic<int32_t> ThirdMouse;

  // run-time members
  std::atomic<uint8_t> HudVisible;
  std::atomic<uint8_t> PlayerCollision;
  std::atomic<uint8_t> PhotoMode;
  std::atomic<uint8_t> DebugTimings;
  std::atomic<uint8_t> MeasuredFps;
  std::atomic<uint8_t> ConnectedToServer;
  std::atomic<uint8_t> AsteroidGenerated;
  std::atomic<uint8_t> LastSelectorTab;
  std::atomic<int32_t> RenderListCapacity;
};

extern OptionsRecord Options;

// The file the options live in; tests point it elsewhere.
extern const char* OptionsFilePath;
// 1 when a name in the options file's folder is the options file's own: the one file the game
// writes there.
bool IsOptionsFileName(const char* name);

// Longest key or string word the file may hold; longer words are cut to this length.
constexpr int OptionWordMax = 63;

// Defaults, then the file, then (only when the file was read) a write-back. 1 when the file
// was read, so that the caller applies its window size.
int InitOptions();
// Every member of the tables to its default or first value.
void SetDefaultOptions();
// 1 when "End" was reached, 0 when the file cannot be opened or ends without "End".
int LoadOptionsFile();
// The same from the file's bytes.
int LoadOptionsFromBytes(const uint8_t* data, size_t length);
// The largest options file read: the text files' cap, as for the catalogues and the language
// file. The game writes about 80 short lines, but a file the player made longer is still theirs
// and is read.
constexpr size_t MaxOptionsFileBytes = TextFileCapBytes - 1;
// Writes the whole file through a temporary file; 1 when written, 0 (old file kept) otherwise.
// A failed write tells the player "Could not save config/text/options: <reason>" through
// OptionsPlayerNotice, once per failed save.
// An options file that was there but could not be read is never written over: the run says so
// once and every save of its options leaves that file as it is (0).
int SaveOptionsFile();
// 1 while this run holds back from the options file because it was there but unreadable.
int OptionsFileIsKept();
// Told the line about a kept options file or a failed save of it, for the player's screen;
// start-up points it at the message log, which core cannot reach.
extern std::atomic<void (*)(const char*)> OptionsPlayerNotice;

// Replaces a string option with a copy of value.
void SetOptionString(char** member, const char* value);
// A word that the options file can hold: 1 to 63 bytes, no blanks or control characters.
bool IsValidOptionWord(const char* word);
