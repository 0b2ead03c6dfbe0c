// The drawing layer's pure steps: element anchors, the stable tilt, label sizes and places,
// hit rectangles, the font choice by colour, and the hover scan over the widget table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/gui_draw.h"
#include "gui/text.h"
#include "support/test_support.h"

namespace {

TEST(ElementCentre, EachAnchorPutsTheElementIntoItsCorner) {
  // 1920 x 1080 at scale 1, an element of 100 x 50 at (10, 20).
  struct Case {
    int8_t anchor;
    float x, y;
  } cases[] = {
      {0, 10, 20}, {2, 960 + 10 - 50, 20 - 540 + 25}, {3, 10 - 960 + 50, 20 - 540 + 25},
      {4, 960 + 10 - 50, 540 + 20 - 25}, {5, 10 - 960 + 50, 540 + 20 - 25}, {1, -960, 0}, {9, -960, 0},
  };
  for (const Case& c : cases) {
    const GuiPoint p = ElementCentre(c.anchor, 10, 20, 100, 50, 1.0f, 1920, 1080);
    EXPECT_FLOAT_EQ(p.x, c.x) << "anchor " << int(c.anchor);
    EXPECT_FLOAT_EQ(p.y, c.y) << "anchor " << int(c.anchor);
  }
}

TEST(ElementCentre, ScalesDesignUnitsAndUsesIntegerHalvesOfTheScreen) {
  const GuiPoint p = ElementCentre(4, 30, -60, 20, 10, 0.5f, 1281, 1023);
  EXPECT_FLOAT_EQ(p.x, 640 + 15 - 10);
  EXPECT_FLOAT_EQ(p.y, 511 - 30 - 5);
}

TEST(StableTilt, SamePlaceSameTiltWithinTwelveDegrees) {
  const float a = StableTilt(3, 0, 400, 1.0f);
  EXPECT_FLOAT_EQ(a, StableTilt(3, 0, 400, 1.0f));
  bool changed = false;
  for (int y = -400; y <= 400; y += 100) {
    const float t = StableTilt(3, 0, static_cast<float>(y), 1.0f);
    EXPECT_GE(t, -12.0f);
    EXPECT_LE(t, 12.0f);
    changed = changed || t != a;
  }
  EXPECT_TRUE(changed) << "moving the button never changed its tilt";
}

TEST(LabelFontSize, ShrinksWithTheFourthRootOfTheScaleAndIsNeverZero) {
  EXPECT_EQ(LabelFontSize(30, 1.0f), 29);
  EXPECT_EQ(LabelFontSize(39, 1.0f), 38);
  EXPECT_LT(LabelFontSize(30, 0.5f), 29);
  EXPECT_GT(LabelFontSize(30, 0.5f), 20);
  EXPECT_EQ(LabelFontSize(0, 1.0f), 1);
  EXPECT_EQ(TextPixelSize(1, 0.1f), 1);
  EXPECT_EQ(TextPixelSize(30, 1.0f), 29);
}

TEST(SplitLabelOffset, FarOffsetsAreVerticalNearOnesHorizontal) {
  struct Case {
    float offset, vertical, horizontal;
  } cases[] = {{0, 0, 0}, {120, 0, 120}, {-60, 0, -60}, {1000, 0, 1000}, {-1010, -10, 0}, {1200, 200, 0}};
  for (const Case& c : cases) {
    float v, h;
    SplitLabelOffset(c.offset, &v, &h);
    EXPECT_FLOAT_EQ(v, c.vertical) << c.offset;
    EXPECT_FLOAT_EQ(h, c.horizontal) << c.offset;
  }
}

TEST(PlaceLabel, CentredRightOfOrLeftOfTheElement) {
  LabelPlacement centred = PlaceLabel(0, 100, 50, 300, 142, 0, 1.0f, 1920, 1080);
  EXPECT_EQ(centred.alignment, 1);
  EXPECT_FLOAT_EQ(centred.x, 100);
  EXPECT_FLOAT_EQ(centred.y, 50);
  LabelPlacement tab = PlaceLabel(0, 100, 50, 270, 120, -1010, 1.0f, 1920, 1080);
  EXPECT_FLOAT_EQ(tab.y, 40);  // ten units below the centre
  LabelPlacement right = PlaceLabel(0, 0, 0, 86, 78, -60, 1.0f, 1920, 1080);
  EXPECT_EQ(right.alignment, 0);
  EXPECT_FLOAT_EQ(right.x, 12 + 43);
  LabelPlacement left = PlaceLabel(0, 0, 0, 200, 83, 120, 1.0f, 1920, 1080);
  EXPECT_EQ(left.alignment, 2);
  EXPECT_FLOAT_EQ(left.x, -24 - 100);
  // The tutorial lines: centred 325 units left of the right edge, 60 below the top.
  LabelPlacement tutorial = PlaceLabel(4, 525, 30, 1, 1, 0, 1.0f, 1920, 1080);
  EXPECT_FLOAT_EQ(tutorial.x, 960 - 325);
  EXPECT_FLOAT_EQ(tutorial.y, 540 - 60);
  LabelPlacement box = PlaceLabel(3, 27, 50, 281, 53, 30, 1.0f, 1920, 1080);
  EXPECT_EQ(box.alignment, 2);
  EXPECT_FLOAT_EQ(box.x, 27 - 960 - 30 + 281);
  EXPECT_FLOAT_EQ(box.y, 50 - 540 + 53.0f / 3);
}

TEST(HitRectangle, AButtonAtTheCentreOfAFullHdScreen) {
  const HitRectangle r = ComputeHitRectangle(0, 0, 300, 142, 0, 100, 1.0f);
  EXPECT_EQ(r.minX, -150);
  EXPECT_EQ(r.maxX, 150);
  EXPECT_EQ(r.minY, -71);
  EXPECT_EQ(r.maxY, 71);
}

TEST(HitRectangle, ALongCentredLabelWidensIt) {
  const HitRectangle r = ComputeHitRectangle(10, 0, 200, 40, 0, 400, 1.0f);
  EXPECT_EQ(r.minX, -10 - 300);
  EXPECT_EQ(r.maxX, 300 - 10);
}

TEST(HitRectangle, ALabelRightOfTheElementReachesOverIt) {
  const HitRectangle r = ComputeHitRectangle(0, 0, 86, 78, -60, 120, 1.0f);
  EXPECT_EQ(r.minX, static_cast<int16_t>(-43 - 12 - 120));
  EXPECT_EQ(r.maxX, 43);
}

// A side label narrower than its element still takes clicks across its word: a category's
// "+" of 25 units with its short name to the right, or a toggle's short name to its left.
TEST(HitRectangle, AShortLabelBesideItsElementReachesOverItsWord) {
  const HitRectangle right = ComputeHitRectangle(-690, 300, 25, 25, -20, 22, 1.0f);
  EXPECT_EQ(right.minX, static_cast<int16_t>(690 - 12.5f - 4 - 22));
  EXPECT_EQ(right.maxX, static_cast<int16_t>(12.5f + 690));
  const HitRectangle left = ComputeHitRectangle(-305, 350, 200, 83, 120, 60, 1.0f);
  EXPECT_EQ(left.minX, 305 - 100);
  EXPECT_EQ(left.maxX, 305 + 100 + 24 + 60);
}

TEST(HitRectangle, AToggleWithALongLabelCoversItsOwnElementAndLabel) {
  // The toggle at (-305, 350) with a label wider than the toggle, drawn left of it: in
  // mirrored x the label lies on the positive side of the element.
  const HitRectangle first = ComputeHitRectangle(-305, 350, 200, 83, 120, 260, 1.0f);
  EXPECT_EQ(first.minX, 305 - 100);
  EXPECT_EQ(first.maxX, 305 + 100 + 24 + 260);
  // The same toggle elsewhere gives its own rectangle, whatever was drawn before.
  const HitRectangle second = ComputeHitRectangle(305, 250, 200, 83, 120, 260, 1.0f);
  EXPECT_EQ(second.minX, -305 - 100);
  EXPECT_EQ(second.maxX, -305 + 100 + 24 + 260);
  EXPECT_EQ(second.minY, 208);  // 250 - 41.5, truncated
}

TEST(HitRectangle, FlatElementsHaveAZeroHeightRow) {
  const HitRectangle r = ComputeHitRectangle(0, 30, 1, 0, 0, 0, 1.0f);
  EXPECT_EQ(r.minY, 30);
  EXPECT_EQ(r.maxY, 30);
}

TEST(FontChoice, PureTerminalGreenTakesTheTerminalFace) {
  EXPECT_TRUE(UsesTerminalFont(PackColour(0, 230, 0)));
  EXPECT_TRUE(UsesTerminalFont(PackColour(0, 200, 0)));
  EXPECT_FALSE(UsesTerminalFont(PackColour(1, 230, 0)));
  EXPECT_FALSE(UsesTerminalFont(PackColour(0, 230, 1)));
  EXPECT_FALSE(UsesTerminalFont(PackColour(0, 199, 0)));
  EXPECT_FALSE(UsesTerminalFont(PackColour(0, 200, 200)));
}

// A font's tables lie anywhere within 4 GiB, so its file is bounded only by what the machine
// can hold: a face followed by 40 MiB more (a large script font runs past the 32 MiB that was
// refused) still opens.
TEST(FontFiles, AFontOfAnySizeTheMachineHoldsOpens) {
  FreshDirectory dir;
  dir.CopyFromSource("config/fonts");
  const std::string path = TerminalFontPath;
  struct stat info;
  ASSERT_EQ(0, stat(path.c_str(), &info));
  ASSERT_EQ(0, truncate(path.c_str(), info.st_size + (off_t{40} << 20)));
  EXPECT_EQ(OpenFontFaces(), 2);
}

class HoverScan : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTextures = static_cast<GuiTexture*>(calloc(GuiTextureSlots, sizeof(GuiTexture)));
    GuiWidgets = static_cast<GuiWidget*>(calloc(GuiWidgetSlots, sizeof(GuiWidget)));
    GuiTextures[1].flags = 1;  // button: hover-able
    GuiTextures[22].flags = 0; // label: not
    GuiState.widgetCount = 0;
  }
  void TearDown() override {
    free(GuiTextures);
    free(GuiWidgets);
    GuiTextures = nullptr;
    GuiWidgets = nullptr;
    GuiState.widgetCount = 0;
  }
  void Add(uint8_t kind, int16_t minX, int16_t maxX, int16_t minY, int16_t maxY) {
    GuiWidget& w = GuiWidgets[GuiState.widgetCount++];
    w.kind = kind;
    w.hitMinX = minX;
    w.hitMaxX = maxX;
    w.hitMinY = minY;
    w.hitMaxY = maxY;
  }
  bool Hovered(int i) const { return (GuiWidgets[i].kind & WidgetHovered) != 0; }
};

TEST_F(HoverScan, TheBorderIsOutside) {
  Add(1, -150, 150, -71, 71);
  GuiState.mouseX = 150;
  GuiState.mouseY = 0;
  UpdateGuiHover();
  EXPECT_FALSE(Hovered(0));
  GuiState.mouseX = 149;
  UpdateGuiHover();
  EXPECT_TRUE(Hovered(0));
}

TEST_F(HoverScan, AWidgetTheMouseLeftLosesItsMarkEvenAfterAnEarlierHit) {
  Add(1, -100, 100, -100, 100);
  Add(1, 200, 300, -100, 100);
  GuiWidgets[1].kind |= WidgetHovered;  // hovered in an earlier frame
  GuiState.mouseX = 0;
  GuiState.mouseY = 0;
  UpdateGuiHover();
  EXPECT_TRUE(Hovered(0));
  EXPECT_FALSE(Hovered(1));
}

TEST_F(HoverScan, OverlappingWidgetsAreBothHoveredAndLabelsAreSkipped) {
  Add(1, -100, 100, -100, 100);
  Add(1, -50, 50, -50, 50);
  Add(22, -100, 100, -100, 100);
  GuiState.mouseX = 0;
  GuiState.mouseY = 0;
  UpdateGuiHover();
  EXPECT_TRUE(Hovered(0));
  EXPECT_TRUE(Hovered(1));
  EXPECT_FALSE(Hovered(2));
}

}  // namespace
