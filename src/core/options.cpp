#include "core/options.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "core/file_write.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/text_cursor.h"

OptionsRecord Options;
const char* OptionsFilePath = "config/text/options";

bool IsOptionsFileName(const char* name) {
  const char* slash = strrchr(OptionsFilePath, '/');
  return strcmp(name, slash ? slash + 1 : OptionsFilePath) == 0;
}
std::atomic<void (*)(const char*)> OptionsPlayerNotice{nullptr};

namespace {

// Set when the options file was there but could not be read: it is the player's, so this run
// writes nothing over it.
std::atomic<uint8_t> KeptOptionsFile{0};

enum class Section { Int, Float, String, Controls };

// One line of the options file is read into this many bytes, its NUL included.
constexpr size_t OptionsLineBytes = 1024;

// How a value is cut to its member: the lowest bits of the number are kept.
enum class Width { Bit, Bits4, Bits5, Byte, Word, Int32, Float, Text };

struct OptionEntry {
  const char* key;
  Section section;
  Width width;
  void* member;
  double defaultValue;       // numbers
  const char* defaultText;   // strings
};

#define INT(key, width, def) {#key, Section::Int, Width::width, &Options.key, def, nullptr}
#define FLT(key, def) {#key, Section::Float, Width::Float, &Options.key, def, nullptr}
#define STR(key, def) {#key, Section::String, Width::Text, &Options.key, 0, def}
#define CTL(key, def) {#key, Section::Controls, Width::Int32, &Options.key, def, nullptr}

// Every persistent member in file order, which is also the order the writer uses.
const OptionEntry OptionTable[] = {
    INT(AntiAliasing, Bits5, 2),
    INT(FullScreen, Bit, 0),
    INT(ScreenWidth, Word, 1024),
    INT(ScreenHeight, Word, 768),
    INT(InvertMouse, Bit, 1),
    INT(FOV, Byte, 75),
    INT(FrustumCull, Bit, 0),
    INT(Tutorial, Bit, 1),
    INT(ShowReticle, Bit, 1),
    INT(ThreadedInput, Bit, 0),
    INT(ExplosionBounce, Bit, 1),
    INT(ExplosionFade, Byte, 12),
    INT(HighResDiameter, Word, 100),
    INT(MidResDiameter, Word, 900),
    INT(LowResDiameter, Word, 1000),
    INT(HighResBlocks, Word, 1000),
    INT(MidResBlocks, Word, 3000),
    INT(LowResBlocks, Word, 9000),
    INT(ExperimentalLight, Bit, 0),
    INT(Flashlight, Bit, 1),
    INT(Crosshair, Bit, 1),
    INT(HighQualityTransparency, Bit, 1),
    INT(HighQualityFlashlight, Bit, 0),
    INT(TargetFPS, Byte, 25),
    INT(MesaGPU, Bit, 0),
    INT(DisableSound, Bit, 0),
    INT(DistanceScale, Bits4, 1),
    INT(MaxSpeed, Int32, 0),
    INT(SinglePlayer, Bit, 1),
    INT(EightCache, Bit, 1),
    INT(QuadCache, Bit, 1),
    INT(MaxVoxels, Int32, 1000000),
    INT(LevelOfDetail, Bit, 1),
    INT(CachePerFrame, Word, 75),
    INT(StealCpu, Bit, 0),
    FLT(MouseSensitivity, 0.05),
    FLT(GuiScaleX, 0.5),
    FLT(GuiScaleY, 0.5),
    FLT(SoundVolume, 1.0),
    FLT(MusicVolume, 0.7),
    FLT(InertialDampening, 1.0),
    FLT(ExplosionScale, 4.0),
    STR(Language, "english"),
    STR(PlayerName, "Unknown"),
    STR(ServerURL, "localhost"),
    CTL(Use, 69),
    CTL(BlockSelect, 81),
    CTL(MoveForward, 87),
    CTL(MoveBackward, 83),
    CTL(MoveLeft, 65),
    CTL(MoveRight, 68),
    CTL(MoveUp, 90),
    CTL(MoveDown, 88),
    CTL(Stop, 32),
    CTL(MainMouse, 0),
    CTL(SecondaryMouse, 1),
    CTL(ThirdMouse, 2),
};

#undef INT
#undef FLT
#undef STR
#undef CTL

void StoreNumber(const OptionEntry& entry, long long value) {
  uint64_t bits = static_cast<uint64_t>(value);
  switch (entry.width) {
    case Width::Bit: *static_cast<std::atomic<uint8_t>*>(entry.member) = bits & 1u; break;
    case Width::Bits4: *static_cast<std::atomic<uint8_t>*>(entry.member) = bits & 0xFu; break;
    case Width::Bits5: *static_cast<std::atomic<uint8_t>*>(entry.member) = bits & 0x1Fu; break;
    case Width::Byte: *static_cast<std::atomic<uint8_t>*>(entry.member) = bits & 0xFFu; break;
    case Width::Word: *static_cast<std::atomic<uint16_t>*>(entry.member) = bits & 0xFFFFu; break;
    case Width::Int32:
      *static_cast<std::atomic<int32_t>*>(entry.member) = static_cast<int32_t>(bits & 0xFFFFFFFFu);
      break;
    case Width::Float:
      *static_cast<std::atomic<float>*>(entry.member) = static_cast<float>(value);
      break;
    case Width::Text: break;
  }
}

long long ReadNumber(const OptionEntry& entry) {
  switch (entry.width) {
    case Width::Bit:
    case Width::Bits4:
    case Width::Bits5:
    case Width::Byte: return static_cast<std::atomic<uint8_t>*>(entry.member)->load();
    case Width::Word: return static_cast<std::atomic<uint16_t>*>(entry.member)->load();
    case Width::Int32: return static_cast<std::atomic<int32_t>*>(entry.member)->load();
    default: return 0;
  }
}

const OptionEntry* FindOption(const char* key, Section section) {
  for (const OptionEntry& entry : OptionTable) {
    if (entry.section == section && strcmp(entry.key, key) == 0) return &entry;
  }
  return nullptr;
}

// Reads the next blank-separated word into word (cut to OptionWordMax bytes, the rest of the
// word consumed). Returns false at the end of the line.
bool NextWord(const char*& cursor, char (&word)[OptionWordMax + 1]) {
  while (*cursor == ' ' || *cursor == '\t' || *cursor == '\r' || *cursor == '\n') ++cursor;
  if (!*cursor) return false;
  int length = 0;
  while (*cursor && !isspace(static_cast<unsigned char>(*cursor))) {
    if (length < OptionWordMax) word[length++] = *cursor;
    ++cursor;
  }
  word[length] = '\0';
  return true;
}

// "%d" on a word: an optional sign and at least one digit; saturates at the int range.
bool ParseInt(const char* word, long long* value) {
  char* end = nullptr;
  errno = 0;
  long long parsed = strtoll(word, &end, 10);
  if (end == word) return false;
  if (parsed > INT32_MAX) parsed = INT32_MAX;
  if (parsed < INT32_MIN) parsed = INT32_MIN;
  *value = parsed;
  return true;
}

bool ParseFloat(const char* word, float* value) {
  char* end = nullptr;
  float parsed = strtof(word, &end);
  if (end == word) return false;
  *value = parsed;
  return true;
}

const char* SectionError(Section section) {
  switch (section) {
    case Section::Int: return "Error in int section of config/text/options on line";
    case Section::Float: return "Error in float section of config/text/options on line";
    case Section::String: return "Error in String section of config/text/options on line";
    case Section::Controls: return "Error in controls section of config/text/options on line";
  }
  return "";
}

bool SwitchSection(const char* key, Section* section) {
  struct Switch {
    const char* word;
    Section target;
  };
  static const Switch switches[] = {{"SwitchToInt", Section::Int},
                                    {"SwitchToFloat", Section::Float},
                                    {"SwitchToChar", Section::String},
                                    {"SwitchToControls", Section::Controls}};
  for (const Switch& s : switches) {
    if (strcmp(key, s.word) == 0 && *section != s.target) {
      *section = s.target;
      return true;
    }
  }
  return false;
}

}  // namespace

void SetOptionString(char** member, const char* value) {
  char* copy = CopyString(value);
  if (!copy) return;
  free(*member);
  *member = copy;
}

bool IsValidOptionWord(const char* word) {
  if (!word || !word[0]) return false;
  size_t length = 0;
  for (const char* p = word; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c == 0x7F) return false;
    if (++length > static_cast<size_t>(OptionWordMax)) return false;
  }
  return true;
}

void SetDefaultOptions() {
  for (const OptionEntry& entry : OptionTable) {
    if (entry.width == Width::Text) {
      SetOptionString(static_cast<char**>(entry.member), entry.defaultText);
    } else if (entry.width == Width::Float) {
      *static_cast<std::atomic<float>*>(entry.member) = static_cast<float>(entry.defaultValue);
    } else {
      StoreNumber(entry, static_cast<long long>(entry.defaultValue));
    }
  }
  Options.HudVisible = 1;
  Options.PlayerCollision = 1;
  Options.PhotoMode = 0;
  Options.DebugTimings = 0;
  Options.MeasuredFps = 30;
  Options.ConnectedToServer = 0;
  Options.AsteroidGenerated = 0;
  Options.LastSelectorTab = 1;
  Options.RenderListCapacity = 16384;
  // A fresh start: no options file is held back yet.
  KeptOptionsFile = 0;
}

int InitOptions() {
  SetDefaultOptions();
  if (LoadOptionsFile() != 1) return 0;
  SaveOptionsFile();
  return 1;
}

int LoadOptionsFromBytes(const uint8_t* data, size_t length) {
  TextCursor text = MakeTextCursor(data, length);
  Section section = Section::Int;
  int entry = 0;
  long long intValue = 0;
  float floatValue = 0;
  char line[OptionsLineBytes];
  while (!TextAtEnd(text)) {
    TextLine read = ReadTextLine(&text, sizeof line - 1);
    // A line longer than the buffer: the rest of it is dropped, not read as a new entry.
    if (read.cut) SkipTextLine(&text);
    CopyTextLine(read, line, sizeof line);
    const char* cursor = line;
    char key[OptionWordMax + 1];
    char value[OptionWordMax + 1];
    if (!NextWord(cursor, key)) continue;  // blank lines hold no entry
    bool haveValue = NextWord(cursor, value);
    bool scanned = haveValue;
    if (haveValue && (section == Section::Int || section == Section::Controls)) {
      scanned = ParseInt(value, &intValue);
    } else if (haveValue && section == Section::Float) {
      scanned = ParseFloat(value, &floatValue);
    }
    if (!scanned) {
      // A failed entry is reported and skipped; reading goes on with the next line.
      LogInfoInt(SectionError(section), entry);
      ++entry;
      continue;
    }
    if (strcmp(key, "End") == 0) return 1;
    if (!SwitchSection(key, &section)) {
      const OptionEntry* option = FindOption(key, section);
      if (option) {
        if (option->width == Width::Text) {
          SetOptionString(static_cast<char**>(option->member), value);
        } else if (option->width == Width::Float) {
          *static_cast<std::atomic<float>*>(option->member) = floatValue;
        } else {
          StoreNumber(*option, intValue);
        }
      } else if (section != Section::Controls) {
        LogInfoInt("Unknown option on line", entry);
      }
    }
    ++entry;
  }
  return 0;
}

namespace {

// The options file is there but was refused or could not be read: the record keeps what it
// holds, and no save of this run touches the file.
void KeepOptionsFile(const char* reason) {
  KeptOptionsFile = 1;
  char line[sizeof(FileReadFailure::reason) + 192];
  snprintf(line, sizeof line, "%s could not be read (%s): this run uses the defaults and will not write over it",
           OptionsFilePath, reason);
  LogWarning(line);
  if (void (*notify)(const char*) = OptionsPlayerNotice.load()) notify(line);
}

}  // namespace

int OptionsFileIsKept() { return KeptOptionsFile.load(); }

int LoadOptionsFile() {
  std::vector<uint8_t> bytes;
  FileReadFailure failure;
  if (ReadFileBytes(OptionsFilePath, MaxOptionsFileBytes, &bytes, &failure) == 1) {
    return LoadOptionsFromBytes(bytes.data(), bytes.size());
  }
  // Only a missing file is made afresh; anything else in its place is the player's.
  if (!failure.missing) KeepOptionsFile(failure.reason);
  return 0;
}

namespace {

// A failed save of the options file: its warning line, and the player's line saying why, as a
// failed ship save shows one.
int OptionsSaveFailed(int error) {
  LogWarning("Unable to write config/text/options");
  char line[320];
  snprintf(line, sizeof line, "Could not save %s: %s", OptionsFilePath, ReasonOfError(error).c_str());
  if (void (*notify)(const char*) = OptionsPlayerNotice.load()) notify(line);
  return 0;
}

}  // namespace

int SaveOptionsFile() {
  if (KeptOptionsFile) return 0;
  // The lines are made in memory and written whole, so the old file stays until the new one
  // is complete, and a link of the player's keeps pointing at the file it names.
  char* lines = nullptr;
  size_t linesLength = 0;
  FILE* file = open_memstream(&lines, &linesLength);
  if (!file) return OptionsSaveFailed(errno);
  bool ok = true;
  Section section = Section::Int;
  for (const OptionEntry& entry : OptionTable) {
    if (entry.section != section) {
      section = entry.section;
      const char* word = section == Section::Float    ? "SwitchToFloat"
                         : section == Section::String ? "SwitchToChar"
                                                      : "SwitchToControls";
      ok = ok && fprintf(file, "%s %d\n", word, 1) > 0;
    }
    if (entry.width == Width::Text) {
      const char* text = *static_cast<char**>(entry.member);
      ok = ok && fprintf(file, "%s %s\n", entry.key, text ? text : "") > 0;
    } else if (entry.width == Width::Float) {
      double value = static_cast<std::atomic<float>*>(entry.member)->load();
      ok = ok && fprintf(file, "%s %f\n", entry.key, value) > 0;
    } else {
      ok = ok && fprintf(file, "%s %d\n", entry.key, static_cast<int>(ReadNumber(entry))) > 0;
    }
  }
  ok = ok && fprintf(file, "%s %d\n", "End", 1) > 0;
  ok = (fclose(file) == 0) && ok;
  // What went wrong in memory is a lack of it; the file's write sets errno itself.
  int error = ok ? 0 : ENOMEM;
  if (ok && !ReplaceFileWhole(OptionsFilePath, reinterpret_cast<const uint8_t*>(lines), linesLength)) {
    ok = false;
    error = errno;
  }
  free(lines);
  if (!ok) return OptionsSaveFailed(error);
  return 1;
}
