// The window layer with a real window on the display: every pointer move reaches the position
// callback while the pointer is shown, the move onto the pixel where the pointer was hidden too.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/window.h"

// Xlib after gtest: its None macro clashes with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

std::vector<std::pair<int, int>> Reported;
void RecordPosition(int x, int y) { Reported.emplace_back(x, y); }

class ShownPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no display";
    ASSERT_EQ(PlatformInit(), 1);
    WindowHints hints;
    hints.versionMajor = 2;
    ASSERT_EQ(PlatformOpenWindow(320, 240, hints), 1);
    Reported.clear();
    PlatformSetMousePosCallback(RecordPosition);
  }
  void TearDown() override {
    PlatformSetMousePosCallback(nullptr);
    PlatformCloseWindow();
    PlatformTerminate();
    if (display_) XCloseDisplay(display_);
  }

  // The pointer to a point of the screen, as a mouse moved there in one go. The round trip
  // returns once the server has made the move, and with it the window's motion event: the
  // polls after it wait for no one's clock.
  void MoveTo(int rootX, int rootY) {
    XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
    XSync(display_, False);
  }
  // Polls the window's events until the callback has reported (x, y) last, for at most 300
  // polls, a guard against a hang: the event was made before the first (each poll is bounded).
  bool PollUntilReported(int x, int y) {
    for (int i = 0; i < 300; ++i) {
      PlatformPollEvents();
      if (!Reported.empty() && Reported.back() == std::make_pair(x, y)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The pointer onto screen pixel (100, 100) in one move, reported: where window pixels lie on
  // the screen, as the offset of a window pixel from the screen pixel.
  void PointAtScreenPixel100(int* offsetX, int* offsetY) {
    MoveTo(100, 100);
    PollFor(20);
    ASSERT_FALSE(Reported.empty()) << "no pointer move reached the window";
    *offsetX = Reported.back().first - 100;
    *offsetY = Reported.back().second - 100;
    ASSERT_TRUE(PollUntilReported(100 + *offsetX, 100 + *offsetY));
  }
  void PollFor(int polls) {
    for (int i = 0; i < polls; ++i) {
      PlatformPollEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Display* display_ = nullptr;
};

TEST_F(ShownPointerTest, TheMoveOntoThePixelWhereThePointerWasHiddenIsReported) {
  int offsetX = 0, offsetY = 0;
  ASSERT_NO_FATAL_FAILURE(PointAtScreenPixel100(&offsetX, &offsetY));
  const int hiddenX = 100 + offsetX, hiddenY = 100 + offsetY;
  // Hidden there (as play hides it), then shown again (as the menu shows it): the window
  // system puts the pointer back on that pixel.
  PlatformEnableMouseCursor(false);
  PollFor(10);
  PlatformEnableMouseCursor(true);
  PollFor(10);
  // A move away and one back onto that pixel: both reach the callback.
  MoveTo(150, 140);
  EXPECT_TRUE(PollUntilReported(150 + offsetX, 140 + offsetY)) << "the move away was not reported";
  MoveTo(100, 100);
  EXPECT_TRUE(PollUntilReported(hiddenX, hiddenY)) << "the move onto the pixel where the pointer was hidden was lost";
  int x = 0, y = 0;
  PlatformGetMousePos(&x, &y);
  EXPECT_EQ(x, hiddenX);
  EXPECT_EQ(y, hiddenY);
}

// Showing the pointer tells the game where it stands, even when that is the position the game
// knew last (play keeps the hidden pointer on a pixel of its own): a menu that opens takes its
// hover from it, with no motion.
TEST_F(ShownPointerTest, ShowingThePointerReportsWhereItStandsEvenAtTheLastPositionKnown) {
  int offsetX = 0, offsetY = 0;
  ASSERT_NO_FATAL_FAILURE(PointAtScreenPixel100(&offsetX, &offsetY));
  const int hiddenX = 100 + offsetX, hiddenY = 100 + offsetY;
  PlatformEnableMouseCursor(false);
  PollFor(10);
  PlatformSetMousePos(hiddenX, hiddenY);
  PollFor(10);
  Reported.clear();
  PlatformEnableMouseCursor(true);
  PollFor(10);
  ASSERT_FALSE(Reported.empty()) << "showing the pointer reported no position";
  EXPECT_EQ(Reported.back(), std::make_pair(hiddenX, hiddenY));
  EXPECT_EQ(Reported.size(), 1u) << "one showing, one report";
}

}  // namespace
