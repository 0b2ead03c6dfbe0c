// The HUD's tool-light table, the rotation box choice, the sliding name boxes and the chat
// line's cursor mark, without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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
