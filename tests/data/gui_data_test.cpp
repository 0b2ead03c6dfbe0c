// The shipped GUI data: every GUI, HUD and misc picture at its size (the clear one fully
// transparent), the language file's markers and the UI lines the screens use, and a tutorial
// script whose steps fit the window, use waits that can advance and name real components.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/options.h"
#include "gui/language.h"
#include "gui/tutorial.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "support/test_support.h"

namespace {

// The path is relative to config/graphics, and the size is the exact one in pixels.
struct PictureSize {
  const char* path;
  int width, height;
};

// Adding or removing a row also means changing the count of 60 that EveryPictureIsThereAtItsSize
// checks twice.
const PictureSize Pictures[] = {
    {"gui/button.png", 300, 142}, {"gui/buttondown.png", 300, 142}, {"gui/togglegreen.png", 200, 83},
    {"gui/togglered.png", 200, 83}, {"gui/sliderarrowleftdark.png", 86, 78},
    {"gui/sliderarrowleftgreen.png", 86, 78}, {"gui/sliderarrowrightdark.png", 86, 78},
    {"gui/sliderarrowrightgreen.png", 86, 78}, {"gui/sliderbackground.png", 475, 83}, {"gui/slider.png", 68, 81},
    {"gui/sliderarrowupdark.png", 40, 41}, {"gui/sliderarrowupgreen.png", 40, 41},
    {"gui/sliderarrowdowndark.png", 40, 41}, {"gui/sliderarrowdowngreen.png", 40, 41},
    {"gui/slidervert.png", 42, 69}, {"gui/sliderbackgroundvert2.png", 36, 552}, {"gui/blankbutton2.png", 200, 40},
    {"gui/titlelogo.png", 920, 186}, {"hud/crosshairorange.png", 50, 50}, {"hud/crosshairred.png", 50, 50},
    {"hud/crosshairgreen.png", 50, 50}, {"hud/crosshairblue.png", 50, 50}, {"hud/crosshairyellow.png", 50, 50},
    {"hud/crosshairrainbow.png", 50, 50}, {"hud/gauge.png", 358, 376}, {"hud/gaugedialblack.png", 22, 162},
    {"hud/gaugedialyellow.png", 22, 172}, {"hud/gaugedialblue.png", 27, 170}, {"hud/blockselect.png", 438, 520},
    {"hud/componentselect.png", 281, 53}, {"hud/materialselect.png", 283, 57},
    {"hud/rotationselectauto.png", 113, 116}, {"hud/rotationselectright.png", 113, 116},
    {"hud/rotationselectleft.png", 113, 116}, {"hud/rotationselectup.png", 113, 116},
    {"hud/rotationselectdown.png", 113, 116}, {"hud/rotationselectfront.png", 113, 116},
    {"hud/rotationselectback.png", 113, 116}, {"hud/temperatureindicator.png", 20, 22},
    {"hud/temperatureindicatorred.png", 41, 17}, {"hud/temperatureover.png", 22, 25}, {"hud/offlight.png", 49, 46},
    {"hud/redlight.png", 49, 46}, {"hud/greenlight.png", 49, 46}, {"hud/bluelight.png", 49, 46},
    {"hud/yellowlight.png", 49, 46}, {"gui/tabbackground.png", 1893, 957}, {"gui/tabdivider.png", 145, 882},
    {"gui/tabtab.png", 270, 120}, {"gui/tabokdull.png", 102, 106}, {"gui/tabokbright.png", 102, 106},
    {"gui/tabcanceldull.png", 102, 106}, {"gui/tabcancelbright.png", 102, 106}, {"misc/infowindow.png", 620, 384},
    {"misc/crt.png", 1920, 1080}, {"misc/clear.png", 1, 1}, {"gui/expandplusdull.png", 25, 25},
    {"gui/expandplusbright.png", 25, 25}, {"gui/expandminusdull.png", 25, 25}, {"gui/expandminusbright.png", 25, 25},
};

// The pixels are four bytes each, red, green, blue and alpha, row by row from the top. The size
// may be filled in while ok is still false, when the header reads but the pixels do not.
struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Decoded Decode(const std::string& path) {
  Decoded d;
  png_image image{};
  // libpng's simplified reader refuses an image structure whose version is not set before the read
  // begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  // Has to be set before PNG_IMAGE_SIZE, which works out the byte count from it: 25 by 25 pixels
  // in RGBA take 2500 bytes. libpng converts other pixel formats to this one while reading.
  image.format = PNG_FORMAT_RGBA;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  d.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for rows without padding, and the index arithmetic in the tests relies
  // on that.
  d.ok = png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr) != 0;
  return d;
}

TEST(GuiPictures, EveryPictureIsThereAtItsSize) {
  ASSERT_EQ(sizeof Pictures / sizeof Pictures[0], 60u);
  std::set<std::string> unique;
  for (const PictureSize& p : Pictures) {
    unique.insert(p.path);
    const Decoded d = Decode(SourceDir() + "/config/graphics/" + p.path);
    ASSERT_TRUE(d.ok) << p.path << " is missing or unreadable: build the assets target";
    EXPECT_EQ(d.width, p.width) << p.path;
    EXPECT_EQ(d.height, p.height) << p.path;
  }
  // The array's length alone would not notice a row entered twice in place of another; the set
  // does.
  EXPECT_EQ(unique.size(), 60u);
}

TEST(GuiPictures, TheClearPictureIsFullyTransparent) {
  const Decoded d = Decode(SourceDir() + "/config/graphics/misc/clear.png");
  ASSERT_TRUE(d.ok);
  // Four bytes are exactly one pixel, and index 3 is its alpha.
  ASSERT_EQ(d.rgba.size(), 4u);
  EXPECT_EQ(d.rgba[3], 0);
}

TEST(GuiPictures, TiltedAndRotatedPicturesKeepClearMargins) {
  for (const char* path : {"gui/button.png", "gui/buttondown.png", "hud/crosshairorange.png", "hud/crosshairrainbow.png"}) {
    const Decoded d = Decode(SourceDir() + "/config/graphics/" + path);
    ASSERT_TRUE(d.ok) << path;
    for (int x = 0; x < d.width; ++x) {
      EXPECT_EQ(d.rgba[static_cast<size_t>(x) * 4 + 3], 0) << path << " top row " << x;
      // The last row starts at pixel (height - 1) * width. For a 300 by 142 button that is 42300,
      // so its first alpha sits at byte 42300 * 4 + 3 = 169203.
      EXPECT_EQ(d.rgba[(static_cast<size_t>(d.height - 1) * d.width + x) * 4 + 3], 0) << path << " bottom row";
    }
  }
  // The crosshair turned by 45 degrees stays inside its square: nothing outside the circle.
  const Decoded c = Decode(SourceDir() + "/config/graphics/hud/crosshairorange.png");
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      // Measures from the centre of the pixel to the centre of the 50 by 50 picture. Corner pixel
      // (0, 0) gives -24.5 twice, and 1200.5 is above 625, so it must be clear. Pixel (25, 0)
      // gives 0.5 and -24.5, and 600.5 is inside the circle, so it may be drawn.
      const float dx = x + 0.5f - 25, dy = y + 0.5f - 25;
      if (dx * dx + dy * dy > 25 * 25) {
        EXPECT_EQ(c.rgba[(static_cast<size_t>(y) * c.width + x) * 4 + 3], 0);
      }
    }
  }
}

// Gives the lines without their line feeds. The list counts from 0 and the UI lines from 1, so
// line n is at index n - 1.
std::vector<std::string> LanguageFileLines() {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(SourceDir() + "/config/language/english"));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(LanguageData, MarkersSitInOrderAndEveryLineInUseHasARealText) {
  const std::vector<std::string> lines = LanguageFileLines();
  ASSERT_GE(lines.size(), 100u);
  EXPECT_EQ(lines[99], "0 #MatStart") << "the UI lines must keep their numbers";
  // A marker that is never found keeps position 0, which fails the comparisons after the loop.
  size_t com = 0, cat = 0, demo = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "0 #ComStart") com = i;
    if (lines[i] == "0 #CatStart") cat = i;
    if (lines[i] == "0 #DemoTutorialStart") demo = i;
  }
  EXPECT_GT(com, 99u);
  EXPECT_GT(cat, com);
  EXPECT_GT(demo, cat);
  // First and last line numbers in use, both inclusive. Numbers in the gaps, such as 11 or 21 to
  // 25, are not checked and may hold a filler.
  const int ranges[][2] = {{1, 10}, {12, 20}, {26, 30}, {35, 35}, {37, 54}, {61, 65}, {69, 74}, {76, 87}, {89, 89}};
  for (const auto& range : ranges) {
    for (int n = range[0]; n <= range[1]; ++n) {
      const std::string& text = lines[n - 1];
      EXPECT_FALSE(text.empty()) << "line " << n;
      EXPECT_NE(text, "-") << "line " << n << " is in use";
      EXPECT_EQ(text.find("[text"), std::string::npos) << "line " << n << " is a placeholder";
      EXPECT_LE(text.size(), static_cast<size_t>(LanguageLineMax)) << "line " << n;
    }
  }
  // The two selector tabs: the left one switches to materials, the right one to components.
  EXPECT_EQ(lines[61], "Materials");
  EXPECT_EQ(lines[62], "Components");
}

// Walks the script the way it is laid out: one text line per step, then its command lines. A
// command is a number and a word: 0 ends the script, 1 names the wait that ends the step, and
// another number is a component type for #SetComponent. The catalogue is loaded first so those
// types can be looked up.
TEST(LanguageData, TheTutorialFitsItsWindowAndNamesRealComponents) {
  FreshDirectory dir;
  dir.CopyFromSource("config/text/materials");
  dir.CopyFromSource("config/text/components");
  dir.CopyFromSource("config/graphics/components");
  ASSERT_TRUE(InitMaterials() && AllocateComponents() && InitComponents());
  const std::set<std::string> advancing = {"#Space", "#Esc", "#Q", "#LMB-BlockPlace", "#EscorQ",
                                           "#WASD", "#LMB-Laser", "#E"};
  const std::vector<std::string> lines = LanguageFileLines();
  size_t i = 0;
  while (i < lines.size() && lines[i] != "0 #DemoTutorialStart") ++i;
  ASSERT_LT(i, lines.size());
  ++i;
  int steps = 0;
  bool ended = false;
  // Needs a line after the text as well, since each step must have at least one command.
  while (i + 1 < lines.size() && !ended) {
    const std::string& text = lines[i++];
    // Leaves room for the line feed added below and the terminating zero: the longest text allowed
    // is TutorialTextBytes - 2 characters.
    ASSERT_LT(text.size(), static_cast<size_t>(TutorialTextBytes - 1)) << text;
    char wrapped[TutorialWindowLines][TutorialLineBytes];
    const int count = WrapTutorialText((text + "\n").c_str(), wrapped);
    EXPECT_LE(count, TutorialWindowLines) << text;
    // Nothing was cut: the wrapped lines hold every non-blank character of the text.
    std::string joined, original;
    for (int l = 0; l < count; ++l) joined += wrapped[l];
    // Spaces are dropped on both sides because wrapping may change them. The dollar sign is
    // dropped from the original alone, so one left over in the wrapped lines fails the comparison.
    for (char c : text)
      if (c != ' ' && c != '$') original += c;
    std::string kept;
    for (char c : joined)
      if (c != ' ') kept += c;
    EXPECT_EQ(kept, original) << "the step does not fit the window: " << text;
    ++steps;
    // The command lines of the step.
    for (;;) {
      int number = -1;
      char word[64] = "";
      // Both parts must be there, or the walk stops at the line it prints. The width of 63 leaves
      // the last byte of word for the terminating zero.
      ASSERT_EQ(sscanf(lines[i++].c_str(), "%d %63s", &number, word), 2) << lines[i - 1];
      // Recognised only where a command is due, so the last step closes with the end marker in
      // place of a wait.
      if (number == 0) {
        ended = true;
        break;
      }
      if (number == 1) {
        // A word outside the advancing set would leave the player stuck on this step.
        EXPECT_TRUE(advancing.count(word)) << word << " never advances";
        break;
      }
      EXPECT_STREQ(word, "#SetComponent");
      bool found = false;
      for (int c = 1; c < ComponentCount; ++c) found = found || Components[c].typeId == number;
      EXPECT_TRUE(found) << "the tutorial names component " << number << ", which the catalogue lacks";
    }
  }
  // Still false when the lines ran out before an end marker was met.
  EXPECT_TRUE(ended) << "the script has no end marker";
  EXPECT_GE(steps, 6);
  FreeComponents();
  FreeMaterials();
}

}  // namespace
