// Every file the game reads at start, replaced by a FIFO, a link to /dev/zero or a huge sparse
// file: each start-up step runs in a child with an alarm, must end by itself, must log one line
// naming the file it refused, and must go on as it does when that file is missing. A reader
// that looks only at a fixed front part of its file reads a huge one there (its size is no
// reason to refuse it) and rejects what it finds by its own line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/file_bytes.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "gui/language.h"
#include "gui/text.h"
#include "gui/tutorial.h"
#include "net/server_options.h"
#include "render/images.h"
#include "render/shaders.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_choice.h"
#include "sound/audio_file.h"
#include "support/child_deadline.h"
#include "support/test_support.h"

namespace {

// One reader at start-up: the file it reads, and the step itself, which returns true when it
// fell back as for that file missing.
struct FileReader {
  const char* name;
  const char* path;
  bool (*fallsBack)();
  bool readsItsFrontOnly = false;
};

bool OptionsFallBack() {
  // Missing: the defaults stay and the file is not written here (start-up writes it later).
  const int loaded = InitOptions();
  return loaded == 0 && Options.ScreenWidth == 1024 && Options.AntiAliasing == 2;
}

bool LanguageFallsBack() { return LoadLanguageFile() == 0; }

bool TutorialEnds() {
  Options.Tutorial = 1;
  StartTutorial();
  return Options.Tutorial == 0 && TutorialState.file == nullptr;
}

bool MaterialsFail() { return InitMaterials() == 0; }  // start-up ends on this one, as when missing

bool ComponentsFail() { return AllocateComponents() && InitComponents() == 0; }  // as materials

bool ShaderFails() { return ReadShaderSource("config/shaders/MainVertShader.txt", nullptr) == nullptr; }

bool PictureFails() {
  static uint8_t pixels[64 * 64 * 4];
  return LoadPng(pixels, "config/graphics/gui/button.png", 64, 64) == 0;
}

bool ComponentPictureFails() {
  ComponentGraphic* graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  uint16_t opaque = 0, translucent = 0;
  const bool failed = LoadComponentGraphic(graphic, "hull", &opaque, &translucent) == 0 &&
                      LoadComponentGraphicCache(graphic, "hull", &opaque, &translucent) == 0;
  free(graphic);
  return failed;
}

bool FontIsMissing() { return OpenFontFaces() == 1; }  // the other face still opens

bool ServerOptionsKeepDefaults() {
  ServerOptions options;
  InitServerOptions(&options);
  const bool kept = LoadServerOptions(&options) == 0 && options.address.port == 18150;
  FreeServerOptions(&options);
  return kept;
}

bool ShipFileGivesAnAsteroid() {
  // LoadSavedShip returning 0 is what makes start-up generate the player's asteroid.
  Ship ship;
  memset(&ship, 0, sizeof ship);
  InitShip(ship, 0);
  AllocateMegaChunkTable(ship);
  const bool none = LoadSavedShip(ship, "Default", ShipReadBlocks, true) == 0;
  DestroyShip(ship);
  return none;
}

const FileReader Readers[] = {
    {"options", "config/text/options", OptionsFallBack},
    {"language", "config/language/english", LanguageFallsBack},
    {"tutorial script", "config/language/english", TutorialEnds},
    {"materials catalogue", "config/text/materials", MaterialsFail},
    {"components catalogue", "config/text/components", ComponentsFail},
    {"shader", "config/shaders/MainVertShader.txt", ShaderFails},
    {"picture", "config/graphics/gui/button.png", PictureFails},
    {"component picture", "config/graphics/components/hull.3mp", ComponentPictureFails, true},
    {"component picture cache", "config/graphics/components/hull.cgc", ComponentPictureFails},
    {"font", "config/fonts/VT323/VT323.ttf", FontIsMissing},
    {"server options", "serveroptions", ServerOptionsKeepDefaults},
    {"player's ship", "saves/Default.hvb", ShipFileGivesAnAsteroid},
};

struct Replacement {
  const char* name;
  int (*make)(const char* path);
  bool huge = false;
};

// Past every reader's cap, the largest of which is what this machine can hold.
off_t HugeFileBytes() { return static_cast<off_t>(std::max<uint64_t>(4ull << 30, MachineFileCapBytes() + 1)); }

const Replacement Replacements[] = {
    {"FIFO", [](const char* p) { return mkfifo(p, 0644); }},
    {"link to /dev/zero", [](const char* p) { return symlink("/dev/zero", p); }},
    {"huge sparse file", [](const char* p) { return WriteFile(p, ""), truncate(p, HugeFileBytes()); }, true},
};

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class FileReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorLogPath = "errors.txt";
    SetDefaultOptions();
    dir_.CopyFromSource("config/fonts");
    for (const char* folder : {"config", "config/text", "config/language", "config/shaders", "config/graphics",
                               "config/graphics/gui", "config/graphics/components", "saves"}) {
      MakeDirectory(folder);
    }
  }
  FreshDirectory dir_;
};

TEST_F(FileReadersTest, NoFileHangsStartUpAndEachIsRefusedWithALineNamingIt) {
  for (const FileReader& reader : Readers) {
    for (const Replacement& replacement : Replacements) {
      SCOPED_TRACE(std::string(reader.name) + " as a " + replacement.name);
      InitErrorLog();
      struct stat before;
      const bool hadFile = lstat(reader.path, &before) == 0;
      if (hadFile) {
        ASSERT_EQ(0, rename(reader.path, "kept-aside"));
      }
      ASSERT_EQ(0, replacement.make(reader.path));
      bool (*step)() = reader.fallsBack;
      const int status = RunInChildBeforeAlarm([step] { return step() ? 0 : 1; }, 10);
      EXPECT_EQ(0, status) << (status == -1 ? "start-up blocked on the file" : "it did not fall back");
      const std::string log = ReadFile("errors.txt");
      const size_t refusals = replacement.huge && reader.readsItsFrontOnly ? 0 : 1;
      EXPECT_EQ(refusals, CountOf(log, std::string("WARN: File ") + reader.path + " refused: ")) << log;
      ASSERT_EQ(0, unlink(reader.path));
      if (hadFile) {
        ASSERT_EQ(0, rename("kept-aside", reader.path));
      }
    }
  }
}

// A picture, a font or a song is read whole, so the largest one read is an eighth of the
// machine's memory (a sound, decoded whole, a sixteenth of that), and never more than an
// eighth of what the address space can take. The figure is the kernel's own, read here.
TEST(LargeFileCapTest, APictureAFontAndASongMayTakeAnEighthOfPhysicalMemory) {
  FILE* info = fopen("/proc/meminfo", "r");
  ASSERT_NE(nullptr, info);
  char line[256];
  uint64_t kib = 0;
  while (fgets(line, sizeof line, info))
    if (sscanf(line, "MemTotal: %" SCNu64 " kB", &kib) == 1) break;
  fclose(info);
  ASSERT_GT(kib, 0u);
  const uint64_t eighth = std::min<uint64_t>(kib * 1024 / 8, SIZE_MAX / 8);
  EXPECT_EQ(eighth, ImageFileCapBytes());
  EXPECT_EQ(eighth, FontFileCapBytes());
  EXPECT_EQ(eighth, SongFileCapBytes());
  EXPECT_EQ(eighth / 16, SoundFileCapBytes());
}

}  // namespace
