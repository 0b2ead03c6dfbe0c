// A fresh start shows the HUD over the asteroid: the build tool's orange crosshair at the centre
// of the window and the tutorial window, with its green terminal text, at the top right. A
// message line longer than the window is wide is shown whole, on rows clear of the block
// display's panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "e2e/program_runner.h"
#include "e2e/screen_reading.h"
#include "shipfiles/ship_file_io.h"
#include "support/test_support.h"

namespace {

// Orange of the build crosshair: strong red, middle green, little blue.
bool IsOrange(const unsigned char* p) { return p[0] > 180 && p[1] > 80 && p[1] < 200 && p[2] < 110; }
// The terminal text: bright green alone.
bool IsTerminalGreen(const unsigned char* p) { return p[1] > 140 && p[0] < 110 && p[2] < 110; }

int CountIn(const ProgramRun& run, int x0, int y0, int x1, int y1, bool (*test)(const unsigned char*)) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) count += test(Pixel(run, x, y));
  return count;
}

int CrosshairPixels(const ProgramRun& run) {
  const int cx = run.screenshotWidth / 2, cy = run.screenshotHeight / 2;
  return CountIn(run, cx - 16, cy - 16, cx + 16, cy + 16, IsOrange);
}

int TutorialTextPixels(const ProgramRun& run) {
  const int w = run.screenshotWidth, h = run.screenshotHeight;
  return CountIn(run, w * 2 / 3, 0, w, h / 4, IsTerminalGreen);
}

TEST(Hud, AFreshStartShowsTheCrosshairAtTheCentreAndTheTutorialAtTheTopRight) {
  GameDirectory game;
  ProgramOptions options;
  options.screenshotSeconds = 3.0;
  options.runSeconds = 2.0;
  options.timeoutSeconds = 90.0;
  options.screenshotAccepted = [](const ProgramRun& shot) {
    return CrosshairPixels(shot) > 8 && TutorialTextPixels(shot) > 100;
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_FALSE(run.screenshot.empty());
  EXPECT_GT(CrosshairPixels(run), 8) << "no orange crosshair at the centre";
  EXPECT_GT(TutorialTextPixels(run), 100) << "no tutorial text at the top right";
  const std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_EQ(log.find("Could not load button"), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to open font"), std::string::npos) << log;
}

// The lines the game put in its message log, as errors.txt has them, oldest first.
std::vector<std::string> LoggedMessageLines(const std::string& log) {
  const std::string mark = "info: Msg: ";
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, mark.size(), mark) != 0) continue;
    line = line.substr(mark.size());
    if (!line.empty() && line.back() == ' ') line.pop_back();  // the log's own end of line
    lines.push_back(line);
  }
  return lines;
}

int WordsIn(const std::string& text) {
  std::istringstream in(text);
  int words = 0;
  for (std::string word; in >> word;) ++words;
  return words;
}

// What the screenshot shows of the terminal text in the lower part of the window, between the
// block display's panel (from the left edge to 437 design units) and the right edge: its rows,
// the words each row shows, and whether any of it touches the panel's edge or the window's.
struct BottomText {
  int rows = 0;
  int words = 0;
  bool touchesPanel = false;
  bool touchesWindowEdge = false;
};

BottomText ReadBottomText(const ProgramRun& shot) {
  BottomText text;
  const int w = shot.screenshotWidth, h = shot.screenshotHeight;
  const int panelRight = static_cast<int>(437 * DesignScale(shot));
  // Past the lights and the name boxes (which end by 310 units), the panel shows nothing green:
  // green there is text under it.
  const int panelClear = static_cast<int>(320 * DesignScale(shot));
  // Below the crosshair: from 100 design units under the centre to the bottom.
  const int top = PixelY(shot, -100);
  auto ink = [&](int x, int y) { return IsTerminalGreen(Pixel(shot, x, y)); };
  for (int y = top; y < h; ++y) {
    for (int x = panelClear; x < panelRight + 3; ++x) text.touchesPanel = text.touchesPanel || ink(x, y);
    for (int x = w - 3; x < w; ++x) text.touchesWindowEdge = text.touchesWindowEdge || ink(x, y);
  }
  // The rows: the runs of pixel rows dense with ink, which are the letters' middles (the tall
  // letters' tops and the low ones' tails are sparse, and may meet those of the next row).
  std::vector<int> perRow(h, 0);
  int most = 0;
  for (int y = top; y < h; ++y) {
    for (int x = panelRight; x < w; ++x) perRow[y] += ink(x, y);
    most = std::max(most, perRow[y]);
  }
  if (most == 0) return text;
  std::vector<std::pair<int, int>> rows;
  for (int y = top; y < h; ++y) {
    if (perRow[y] * 4 < most) continue;
    // A lighter pixel row or two inside the letters' middles (under a bar of flat tops) does
    // not part them; the next text row lies a row's height further down.
    if (!rows.empty() && y - rows.back().second <= 2) {
      rows.back().second = y + 1;
    } else {
      rows.push_back({y, y + 1});
    }
  }
  // In each row, the gaps between inked columns: the spaces between words are the wide ones,
  // told from the narrow gaps inside words by the widest jump between their widths.
  std::vector<std::vector<int>> gaps(rows.size());
  std::vector<int> all;
  for (size_t r = 0; r < rows.size(); ++r) {
    int last = -1;
    for (int x = panelRight; x < w; ++x) {
      bool inked = false;
      for (int y = rows[r].first; y < rows[r].second && !inked; ++y) inked = ink(x, y);
      if (!inked) continue;
      if (last >= 0 && x - last > 1) {
        gaps[r].push_back(x - last - 1);
        all.push_back(x - last - 1);
      }
      last = x;
    }
  }
  std::sort(all.begin(), all.end());
  int wide = 1 << 30, widestJump = 0;
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i + 1] - all[i] > widestJump) {
      widestJump = all[i + 1] - all[i];
      wide = all[i + 1];
    }
  }
  text.rows = static_cast<int>(rows.size());
  for (const std::vector<int>& row : gaps) {
    text.words += 1;
    for (int gap : row) text.words += gap >= wide;
  }
  return text;
}

// A ship file the game wrote, cut: the first part of its compressed bytes. Ten chunks of a
// hundred blocks whose looks vary, so that the part holds some whole chunks and not all.
std::string CutShipFile() {
  std::vector<uint8_t> ship = {1, 4, 'P', 'a', 'r', 't', 0};
  uint32_t seed = 12345;
  for (uint16_t chunk = 0; chunk < 10; ++chunk) {
    for (uint16_t word : {uint16_t{0}, uint16_t{111}, chunk, uint16_t{100}}) PutU16(&ship, word);
    for (uint16_t block = 0; block < 100; ++block) {
      seed = seed * 1103515245u + 12345u;
      const uint16_t facing = static_cast<uint16_t>(1 + (seed >> 16) % 6), spin = static_cast<uint16_t>((seed >> 20) % 4);
      PutU16(&ship, static_cast<uint16_t>(facing | (spin << 3) | (1 << 5)));
      PutU16(&ship, 1);
      PutU16(&ship, block);
    }
  }
  std::vector<uint8_t> packed;
  EXPECT_EQ(1, GzipBytes(ship.data(), ship.size(), &packed));
  return std::string(packed.begin(), packed.begin() + static_cast<long>(packed.size() * 6 / 10));
}

// The line that tells of a ship file read in part is longer than a 1024-pixel window is wide.
// Its rows lie right of the block display's panel and inside the window, and together they
// show every word of it (and of any other line shown).
TEST(Hud, AMessageLineLongerThanTheWindowIsShownWholeOnRowsClearOfThePanel) {
  GameDirectory game;
  WriteFile(game.File("saves/Default.hvb"), CutShipFile());
  ProgramRun shot;
  bool shown = false;
  ProgramOptions options;
  options.timeoutSeconds = 90.0;
  options.play = [&](PlaySession& session) {
    ASSERT_TRUE(session.WaitForLog("threading system", 40));
    shown = session.WaitForPicture(
        [](const ProgramRun& s) { return ShowsADrawnFrame(s) && ReadBottomText(s).rows > 0; }, 40, &shot);
  };
  ProgramRun run = RunProgramIn(game.path(), options);
  ASSERT_TRUE(run.sawWindow);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_TRUE(shown) << "no message line was drawn";
  ASSERT_EQ(shot.screenshotWidth, 1024);
  // The lines the game shows: the newest four it logged.
  const std::vector<std::string> lines = LoggedMessageLines(ReadFile(game.File("errors.txt")));
  ASSERT_FALSE(lines.empty()) << "the load of a cut ship file put no line in the message log";
  int words = 0;
  for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) words += WordsIn(lines[i]);
  const BottomText text = ReadBottomText(shot);
  EXPECT_FALSE(text.touchesPanel) << "a line runs under the block display's panel";
  EXPECT_FALSE(text.touchesWindowEdge) << "a line runs off the window's right edge";
  EXPECT_GE(text.rows, 2) << "the line \"" << lines.back() << "\" was not wrapped";
  EXPECT_EQ(text.words, words) << "rows shown: " << text.rows << "; the line: " << lines.back();
}

}  // namespace
