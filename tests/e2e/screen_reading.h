// Reading the game's window in play tests: pixels of a screenshot, design units of the GUI
// (1920 x 1080, origin at the centre, y up) to window pixels, the menu's tint, a lit toggle,
// a button's face, the tutorial window's text, a key tapped, the pointer moved and the options
// opened from play.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "e2e/program_runner.h"

// Xlib after the project's headers: its macros (None, Status, ...) would clash with their names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

inline const unsigned char* Pixel(const ProgramRun& run, int x, int y) {
  return &run.screenshot[(static_cast<size_t>(y) * run.screenshotWidth + x) * 3];
}

inline float DesignScale(const ProgramRun& shot) {
  return std::min(shot.screenshotWidth / 1920.0f, shot.screenshotHeight / 1080.0f);
}

// Design units to window pixels.
inline int PixelX(const ProgramRun& shot, float x) {
  return shot.screenshotWidth / 2 + static_cast<int>(x * DesignScale(shot));
}
inline int PixelY(const ProgramRun& shot, float y) {
  return shot.screenshotHeight / 2 - static_cast<int>(y * DesignScale(shot));
}

// One XTest motion event that takes the pointer to design units (x, y) of the window, as a
// mouse moved there in one go does.
inline void MoveTo(const PlaySession& session, const ProgramRun& shot, float x, float y) {
  Display* display = static_cast<Display*>(session.display);
  int rootX = 0, rootY = 0;
  Window child;
  XTranslateCoordinates(display, static_cast<Window>(session.window), DefaultRootWindow(display), PixelX(shot, x),
                        PixelY(shot, y), &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XFlush(display);
}

inline void Tap(const PlaySession& session, unsigned long keysym) {
  session.Key(keysym, true);
  session.Key(keysym, false);
}

// The share of the top-left corner in the menu's warm tint.
inline double TintedShare(const ProgramRun& run) {
  int tinted = 0, pixels = 0;
  for (int y = 0; y < run.screenshotHeight / 8; ++y)
    for (int x = 0; x < run.screenshotWidth / 8; ++x) {
      const unsigned char* p = Pixel(run, x, y);
      tinted += p[0] >= 18 && p[0] <= 90 && p[0] > p[2] + 8;
      ++pixels;
    }
  return static_cast<double>(tinted) / pixels;
}

// A toggle that is on is green around its design position.
inline bool GreenAt(const ProgramRun& s, float x, float y) {
  const int px = PixelX(s, x), py = PixelY(s, y);
  int green = 0;
  for (int dy = -6; dy <= 6; ++dy)
    for (int dx = -30; dx <= 30; ++dx) {
      const unsigned char* p = Pixel(s, px + dx, py + dy);
      green += p[1] > p[0] + 40 && p[1] > p[2] + 30;
    }
  return green > 40;
}

// A button face around its design position: "light" pale grey as drawn, "lit" deep teal as
// drawn under the pointer. The label's row is left out.
inline int FacePixels(const ProgramRun& s, float x, float y, bool lit) {
  const int px = PixelX(s, x), py = PixelY(s, y);
  const int half = static_cast<int>(90 * DesignScale(s));
  int count = 0;
  for (int dy = -14; dy <= -8; ++dy)
    for (int dx = -half; dx <= half; ++dx) {
      const unsigned char* p = Pixel(s, px + dx, py + dy);
      if (lit) {
        count += p[0] < 90 && p[1] > p[0] + 25 && p[2] > p[0] + 25;
      } else {
        count += p[0] > 150 && p[1] > 150 && p[2] > 150;
      }
    }
  return count;
}
inline bool ButtonLit(const ProgramRun& s, float x, float y) { return FacePixels(s, x, y, true) > 100; }
inline bool ButtonPale(const ProgramRun& s, float x, float y) { return FacePixels(s, x, y, false) > 100; }

// Where the screens keep their widgets, in design units.
constexpr float OptionsButton[2] = {0, 230};     // on the main menu
constexpr float GlassToggle[2] = {-305, 350};    // on the graphics tab, on by default
constexpr float OkButton[2] = {0, -450};

// Esc, then the main menu's Options button: the graphics tab.
inline void OpenTheOptions(PlaySession& session, ProgramRun* shot, double patience) {
  Tap(session, XK_Escape);
  ASSERT_TRUE(session.WaitForPicture([](const ProgramRun& s) { return TintedShare(s) > 0.8; }, patience, shot))
      << "Esc showed no menu";
  ASSERT_TRUE(session.WaitForPicture(
      [](const ProgramRun& s) { return ButtonPale(s, OptionsButton[0], OptionsButton[1]); }, patience, shot))
      << "no Options button on the main menu";
  MoveTo(session, *shot, OptionsButton[0], OptionsButton[1]);
  ASSERT_TRUE(session.WaitForPicture(
      [](const ProgramRun& s) { return ButtonLit(s, OptionsButton[0], OptionsButton[1]); }, patience, shot))
      << "the Options button did not light under the pointer";
  session.Click(1);
  ASSERT_TRUE(session.WaitForPicture(
      [](const ProgramRun& s) {
        return GreenAt(s, GlassToggle[0], GlassToggle[1]) && ButtonPale(s, OkButton[0], OkButton[1]);
      },
      patience, shot))
      << "Options did not show the graphics tab";
}

// OK, lit under the pointer, closes the options: back in play.
inline void CloseTheOptionsWithOk(PlaySession& session, ProgramRun* shot, double patience) {
  MoveTo(session, *shot, OkButton[0], OkButton[1]);
  ASSERT_TRUE(session.WaitForPicture([](const ProgramRun& s) { return ButtonLit(s, OkButton[0], OkButton[1]); },
                                     patience, shot))
      << "OK did not light";
  session.Click(1);
  ASSERT_TRUE(session.WaitForPicture([](const ProgramRun& s) { return TintedShare(s) < 0.2; }, patience, shot))
      << "OK did not close the options";
}

// The tutorial window's green terminal text at the top right: which pixels it lights. A new
// step lights other pixels; the same step the same ones.
inline std::vector<bool> TutorialText(const ProgramRun& shot) {
  const int w = shot.screenshotWidth, h = shot.screenshotHeight;
  std::vector<bool> mask;
  for (int y = 0; y < h / 4; ++y)
    for (int x = w * 7 / 10; x < w; ++x) {
      const unsigned char* p = Pixel(shot, x, y);
      mask.push_back(p[1] > 140 && p[0] < 110 && p[2] < 110);
    }
  return mask;
}

inline int Lit(const std::vector<bool>& mask) {
  return static_cast<int>(std::count(mask.begin(), mask.end(), true));
}

inline int Changed(const std::vector<bool>& a, const std::vector<bool>& b) {
  if (a.size() != b.size()) return static_cast<int>(a.size() + b.size());
  int count = 0;
  for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
  return count;
}

constexpr int ShownText = 100;    // lit pixels of a window with a step in it
constexpr int ChangedText = 100;  // pixels that change when another step shows
