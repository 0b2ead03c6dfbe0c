// A line of text split into rows that fit a width, and the span the bottom lines of the play
// screen may take, without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/hud.h"
#include "gui/text_rows.h"

namespace {

using Rows = std::vector<std::string>;

// Every character one unit wide, as in a fixed-pitch font.
float OneUnit(uint32_t) { return 1.0f; }

TEST(SplitIntoRows, BreaksBetweenWordsAndInsideAWordOnlyWhenItFillsARow) {
  struct Case {
    const char* text;
    float width;
    Rows rows;
  } cases[] = {
      {"", 10, {}},
      {"short", 10, {"short"}},
      {"exactly10!", 10, {"exactly10!"}},
      // The break takes the place of the space; the rows keep the words' order.
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 8, {"one two", "three"}},
      {"one two three", 3, {"one", "two", "thr", "ee"}},
      // Runs of spaces at a break go; inside a row they stay.
      {"ab  cd    ef", 6, {"ab  cd", "ef"}},
      {"trailing   ", 8, {"trailing"}},
      // A word wider than a row is broken between characters, the rest going on the next row.
      {"saves/Default.hvb.damaged is kept", 10, {"saves/Defa", "ult.hvb.da", "maged is", "kept"}},
      // Every character is shown however narrow the room.
      {"abc", 0, {"a", "b", "c"}},
      {"abc", -5, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitIntoRows(c.text, c.width, OneUnit), c.rows) << '"' << c.text << "\" in " << c.width;
  }
  EXPECT_TRUE(SplitIntoRows(nullptr, 10, OneUnit).empty());
}

TEST(SplitIntoRows, MeasuresEachCharacterWithItsOwnAdvanceAndKeepsUtf8Whole) {
  // Wide letters: "W" takes three units, the rest one.
  auto advance = [](uint32_t c) { return c == 'W' ? 3.0f : 1.0f; };
  EXPECT_EQ(SplitIntoRows("WWW aa", 6, advance), (Rows{"WW", "W aa"}));
  // "é" is two bytes and one character: a row of three characters holds "aéb".
  EXPECT_EQ(SplitIntoRows("a\xc3\xa9" "bcd", 3, OneUnit), (Rows{"a\xc3\xa9" "b", "cd"}));
  // Joined again with the spaces at the breaks, the rows are the line: nothing lost, nothing
  // added, for every width.
  const std::string line = "s/Default.hvb could not be read whole: 17 blocks loaded; kept as saves/x.damaged";
  for (float width = 1; width <= 90; width += 1) {
    std::string joined;
    for (const std::string& row : SplitIntoRows(line.c_str(), width, OneUnit)) {
      EXPECT_LE(row.size(), static_cast<size_t>(width)) << row;
      if (!joined.empty() && joined.back() != ' ' && line[joined.size()] == ' ') joined += ' ';
      joined += row;
    }
    EXPECT_EQ(joined, line) << "width " << width;
  }
}

TEST(TextSpan, RowsOfTheBottomLinesLieRightOfThePanelAndInsideTheScreen) {
  struct Case {
    int width, height;
  } screens[] = {{1024, 768}, {1280, 1024}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
  constexpr int PanelWidth = 438;  // the block display's frame, in design units
  for (const Case& s : screens) {
    const float scale = std::min(s.width / 1920.0f, s.height / 1080.0f);
    const TextSpan span = BottomLinesSpan(s.width, scale, PanelWidth);
    const float panelRight = -s.width / 2 + (PanelWidth - 1) * scale;
    EXPECT_GT(span.left, panelRight) << s.width;
    EXPECT_LT(span.right, s.width / 2.0f) << s.width;
    // A row of half the screen still fits without a break.
    EXPECT_GT(span.right - span.left, s.width / 2.0f) << s.width;
    const TextSpan screen = ScreenSpan(s.width, scale);
    EXPECT_GT(screen.left, -s.width / 2.0f);
    EXPECT_LT(screen.right, s.width / 2.0f);
  }
}

TEST(TextSpan, ARowMovesJustFarEnoughToLieInsideTheSpan) {
  const TextSpan span{-100, 300};
  struct Case {
    float wanted, width, centre;
  } cases[] = {
      {0, 100, 0},      // fits where it is wanted
      {0, 200, 0},      // just fits: -100 to 100
      {0, 300, 50},     // would start left of the span: moved right
      {280, 100, 250},  // would end right of it: moved left
      {0, 400, 100},    // the whole span
      {0, 500, 150},    // wider than the span: starts at its left edge
      {-860, 60, -70},  // far left: brought in
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(RowCentreInSpan(c.wanted, c.width, span), c.centre) << c.wanted << " " << c.width;
  }
}

}  // namespace
