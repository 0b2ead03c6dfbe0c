// The HUD's tool-light table, the rotation box choice, the sliding name boxes, the message
// lines' places and the chat line's cursor mark, without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/helpers.h"
#include "gui/gui_state.h"
#include "gui/hud.h"
#include "ship/block.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/player_record.h"
#include "support/catalogue_fixture.h"

namespace {

TEST(ToolDisplay, EachToolHasItsLightsCrosshairAndShownBlock) {
  struct Case {
    uint8_t tool;
    uint8_t lights[4];
    uint8_t crosshair;
    uint8_t shown;
  } cases[] = {
      {ToolBuild, {56, 54, 52, 52}, 29, 1}, {ToolRemove, {56, 52, 52, 52}, 33, 0},
      {ToolPlace, {52, 54, 52, 52}, 31, 1}, {ToolPick, {52, 52, 55, 52}, 32, 2},
      {ToolLaser, {52, 52, 52, 53}, 30, 0}, {9, {52, 52, 52, 52}, 34, 0},
  };
  for (const Case& c : cases) {
    const ToolDisplay d = ToolDisplayFor(c.tool);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.lights[i], c.lights[i]) << "tool " << int(c.tool) << " light " << i;
    EXPECT_EQ(d.crosshair, c.crosshair) << int(c.tool);
    EXPECT_EQ(d.shownBlock, c.shown) << int(c.tool);
  }
}

TEST(RotationBox, FacingsPickTheirPicturesAndOthersNone) {
  const uint8_t expected[7] = {42, 48, 46, 47, 44, 45, 43};
  for (int f = 0; f <= 6; ++f) EXPECT_EQ(RotationBoxSlot(f), expected[f]) << f;
  EXPECT_EQ(RotationBoxSlot(7), 0);
  EXPECT_EQ(RotationBoxSlot(-1), 0);
}

class HudBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    Materials = static_cast<Material*>(calloc(4, sizeof(Material)));
    Materials[1].displayName = CopyString("Steel");
    Materials[2].displayName = CopyString("Glass");
    MaterialCount = 3;  // record 3 is the terminator, without a name
    Components = static_cast<Component*>(calloc(4, sizeof(Component)));
    Components[1].displayName = CopyString("Block");
    Components[2].displayName = CopyString("Slope");
    ComponentCount = 3;
    GuiState.matBoxSlide = GuiState.compBoxSlide = 0;
    GuiState.matBoxStep = GuiState.compBoxStep = 0;
    GuiState.rotBoxSlide = GuiState.rotBoxStep = GuiState.rotBoxFacing = 0;
    GuiState.matBoxName = CopyString("Steel");
    GuiState.compBoxName = CopyString("Block");
    block_ = Block{};
    block_.flags = Intact;
    block_.material = 1;
    block_.component = 1;
  }
  void TearDown() override {
    FreeNamedTestCatalogue(4);
    free(GuiState.matBoxName);
    free(GuiState.compBoxName);
    GuiState.matBoxName = GuiState.compBoxName = nullptr;
  }
  Block block_;
};

TEST_F(HudBoxes, AtRestWithTheSameBlockNothingMoves) {
  for (int i = 0; i < 5; ++i) StepHudBoxes(&block_);
  EXPECT_EQ(GuiState.matBoxSlide, 0);
  EXPECT_EQ(GuiState.matBoxStep, 0);
  EXPECT_EQ(GuiState.compBoxStep, 0);
  EXPECT_EQ(GuiState.rotBoxStep, 0);
}

TEST_F(HudBoxes, AnotherMaterialSlidesOutInElevenFramesAndBackWithTheNewName) {
  block_.material = 2;
  StepHudBoxes(&block_);  // starts the step
  EXPECT_EQ(GuiState.matBoxStep, -25);
  EXPECT_EQ(GuiState.matBoxSlide, 0);
  for (int i = 0; i < 11; ++i) StepHudBoxes(&block_);
  EXPECT_EQ(GuiState.matBoxSlide, -275);
  EXPECT_STREQ(GuiState.matBoxName, "Steel");
  for (int i = 0; i < 11; ++i) StepHudBoxes(&block_);
  EXPECT_EQ(GuiState.matBoxSlide, 0);
  EXPECT_EQ(GuiState.matBoxStep, 0);
  EXPECT_STREQ(GuiState.matBoxName, "Glass");
  // The component box never moved.
  EXPECT_EQ(GuiState.compBoxSlide, 0);
}

TEST_F(HudBoxes, NoShownBlockPushesEveryBoxOutAndKeepsItThere) {
  for (int i = 0; i < 40; ++i) StepHudBoxes(nullptr);
  EXPECT_LE(GuiState.matBoxSlide, -251);
  EXPECT_LE(GuiState.compBoxSlide, -251);
  EXPECT_LE(GuiState.rotBoxSlide, -101);
  EXPECT_NE(GuiState.matBoxStep, 0);
  const int16_t out = GuiState.matBoxSlide;
  StepHudBoxes(nullptr);
  EXPECT_EQ(GuiState.matBoxSlide, out);
  // The block comes back: every box slides in.
  block_.flags = static_cast<uint8_t>(Intact | (3 << 2));
  for (int i = 0; i < 40; ++i) StepHudBoxes(&block_);
  EXPECT_EQ(GuiState.matBoxSlide, 0);
  EXPECT_EQ(GuiState.compBoxSlide, 0);
  EXPECT_EQ(GuiState.rotBoxSlide, 0);
  EXPECT_EQ(GuiState.rotBoxFacing, 3);
}

TEST_F(HudBoxes, AMissingDisplayNameShowsAsEmptyText) {
  block_.material = 3;  // the terminator has no name
  block_.component = 200;  // outside the table
  for (int i = 0; i < 40; ++i) StepHudBoxes(&block_);
  ASSERT_NE(GuiState.matBoxName, nullptr);
  EXPECT_STREQ(GuiState.matBoxName, "");
  ASSERT_NE(GuiState.compBoxName, nullptr);
  EXPECT_STREQ(GuiState.compBoxName, "");
}

// The message lines' rows in the narrowest window the game opens (640 x 1024, so the GUI's
// scale is 640 / 1920 = 1/3), where long lines take many rows. The crosshair, a 50-unit square
// turned 45 degrees at the centre, reaches 25 * sqrt(2) units below it: at pixel row
// 512 + 25 * sqrt(2) / 3 from the top. A row of terminal text is one 30-unit pitch tall; every
// row of an older line must lie wholly below the crosshair, while the newest line is shown
// however high it reaches.
TEST(MessageLines, OlderLinesStayBelowTheCrosshairAndTheNewestIsAlwaysShown) {
  const double scale = 1.0 / 3, centreRow = 512;
  const double crosshairLowestRow = centreRow + 25 * std::sqrt(2.0) * scale;
  struct Case {
    const char* name;
    std::vector<int> rowsOfLine;  // newest first
    int chatRowsAbove;            // rows the open chat line takes above its own
    std::vector<float> tops;      // first row of each line shown, design units
  } cases[] = {
      {"chat closed: four one-row lines", {1, 1, 1, 1}, 0, {-470, -440, -410, -380}},
      {"chat open: ten one-row lines", std::vector<int>(10, 1), 0,
       {-470, -440, -410, -380, -350, -320, -290, -260, -230, -200}},
      {"a line without text keeps its row", {1, 0, 2}, 0, {-470, -440, -380}},
      // Three rows each under a chat line of three: the fourth line would reach -80.
      {"chat open, lines of three rows", std::vector<int>(10, 3), 2, {-350, -260, -170}},
      // The newest line's own first row lies above the rows' top: shown, and nothing older.
      {"a newest line taller than the room", {12, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, {-80}},
      {"a newest line of twenty rows", {20, 1, 1, 1}, 0, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> tops =
        MessageLineTops(c.rowsOfLine.data(), static_cast<int>(c.rowsOfLine.size()), c.chatRowsAbove);
    EXPECT_FALSE(tops.empty()) << "the newest line is not shown";
    EXPECT_EQ(tops, c.tops);
    for (size_t i = 1; i < tops.size(); ++i) {
      const double upperEdgeRow = centreRow - (tops[i] + 15) * scale;
      EXPECT_GT(upperEdgeRow, crosshairLowestRow) << "line " << i << " runs up over the crosshair: its first row at "
                                                  << tops[i] << " units, pixel row " << upperEdgeRow;
    }
  }
}

TEST(ChatMark, SteadyAfterAnEditThenBlinking) {
  EXPECT_TRUE(ChatMarkShown(10.0, 10.6));
  EXPECT_TRUE(ChatMarkShown(10.6, 10.6));
  EXPECT_FALSE(ChatMarkShown(10.7, 10.6));
  EXPECT_TRUE(ChatMarkShown(11.5, 10.6));
  EXPECT_FALSE(ChatMarkShown(12.3, 10.6));
}

TEST(ChatMark, ComposingNeverChangesTheChatLineItself) {
  HudChatView view = {};
  strcpy(view.text, "hi|");
  view.cursor = 2;
  char out[256];
  ComposeChatText(view, false, out);
  EXPECT_STREQ(out, "hi ");
  EXPECT_STREQ(view.text, "hi|");
  ComposeChatText(view, true, out);
  EXPECT_STREQ(out, "hi|");
  view.cursor = -1;  // just opened: nothing to mark
  strcpy(view.text, " ");
  ComposeChatText(view, false, out);
  EXPECT_STREQ(out, " ");
}

}  // namespace
