// Play at the rock: what play tests share to reach a ready game, aim at the asteroid's rock
// and count what a saved ship holds. Every fresh start grows a different small asteroid.
#pragma once
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_runner.h"
#include "shipfiles/ship_file_io.h"
#include "support/test_support.h"

constexpr double Patience = 40.0;  // seconds a loaded machine may need for a step
// A second of play: the movement step runs at most 30 times a second, so a hold or a wait of
// this many steps lasts at least that long however fast the game runs, and no shorter in play
// however slowly.
constexpr long long StepsPerSecond = 30;

// The blocks in a binary ship file: the header and name, then chunks of counted blocks; -1
// when the file cannot be read.
inline int CountSavedBlocks(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (ReadGzFile(path.c_str(), 1 << 26, &bytes) != 1 || bytes.size() < 2) return -1;
  size_t at = 2 + static_cast<size_t>(bytes[1]) + 1;
  int blocks = 0;
  auto word = [&](size_t offset) { return bytes[offset] | (bytes[offset + 1] << 8); };
  while (at + 8 <= bytes.size()) {
    const int count = word(at + 6);
    at += 8 + static_cast<size_t>(count) * 6;
    if (at > bytes.size()) return -1;
    blocks += count;
  }
  return blocks;
}

// Share of lit rock among the pixels of a box around the centre whose half-size is the given
// fraction of the picture. The rock is brown under the core's orange light, so a lit voxel is
// clearly redder than blue, which no star and no HUD element near the middle is; the crosshair's
// strip across the very centre is left out.
inline double LitShare(const ProgramRun& shot, double half) {
  const int w = shot.screenshotWidth, h = shot.screenshotHeight;
  if (w == 0 || h == 0) return 0;
  const int x0 = static_cast<int>(w * (0.5 - half)), x1 = static_cast<int>(w * (0.5 + half));
  const int y0 = static_cast<int>(h * (0.5 - half)), y1 = static_cast<int>(h * (0.5 + half));
  long lit = 0, all = 0;
  for (int y = y0; y < y1; ++y) {
    if (y > h / 2 - 24 && y < h / 2 + 24) continue;
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = &shot.screenshot[(static_cast<size_t>(y) * w + x) * 3];
      if (p[0] + p[1] + p[2] > 30 && p[0] > p[2] + 10) ++lit;
      ++all;
    }
  }
  return all ? static_cast<double>(lit) / all : 0;
}

// Ready to play: the scheduler runs, the pointer is back in the window and a frame with the
// ship in it was drawn.
inline void WaitUntilPlayable(PlaySession& session, ProgramRun* shot) {
  ASSERT_TRUE(session.WaitForLog("threading system", Patience));
  ASSERT_TRUE(session.WaitForPointerInWindow(Patience));
  ASSERT_TRUE(session.WaitForPicture([](const ProgramRun& s) { return LitShare(s, 1.0 / 6) > 0.3; }, Patience, shot))
      << "no ship in the middle of the picture";
}

// Share of the cursor's green outline among the pixels near the centre: the game draws it only
// while the crosshair points at a block within reach.
inline double CursorShare(const ProgramRun& shot) {
  const int w = shot.screenshotWidth, h = shot.screenshotHeight;
  if (w == 0 || h == 0) return 0;
  long green = 0, all = 0;
  for (int y = h / 2 - h / 8; y < h / 2 + h / 8; ++y) {
    for (int x = w / 2 - w / 8; x < w / 2 + w / 8; ++x) {
      const unsigned char* p = &shot.screenshot[(static_cast<size_t>(y) * w + x) * 3];
      if (p[1] > 120 && p[1] > p[0] + 50 && p[1] > p[2] + 50) ++green;
      ++all;
    }
  }
  return all ? static_cast<double>(green) / all : 0;
}

// Whether the cursor shows within the frames a turn or a move of the eye takes to show: the
// swap delivers it, the next frame aims the cursor, the swap after shows it; four frames
// without the cursor mean it does not show from there.
inline bool CursorShowsSoon(PlaySession& session) {
  constexpr long long FramesToShowAMove = 4;
  ProgramRun shot;
  return session.WaitForPictureWithin([](const ProgramRun& s) { return CursorShare(s) > 0.01; },
                                      FramesToShowAMove, 0, Patience, &shot);
}

// Aims as a player would before a click: every fresh start grows a different small asteroid,
// and the view the game starts with may leave a gap, or rock out of reach, under the
// crosshair. The view is turned in a square spiral of 3-degree steps (60 pixels at the default
// sensitivity, below the game's per-event turn limit) until the cursor shows.
inline void AimAtRock(PlaySession& session) {
  constexpr int Step = 60;
  const int directions[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  if (CursorShowsSoon(session)) return;
  int turn = 0;
  for (int run = 1; run <= 4; ++run) {
    for (int side = 0; side < 2; ++side, ++turn) {
      const int* d = directions[turn % 4];
      for (int i = 0; i < run; ++i) {
        session.MovePointer(d[0] * Step, d[1] * Step);
        if (CursorShowsSoon(session)) return;
      }
    }
  }
  FAIL() << "the cursor never showed on the asteroid";
}

// Waits until the eye has kept still over a third of a second of play, counted in the steps
// the frames shown were drawn with; false when the game stopped getting on.
inline bool WaitUntilTheEyeRests(PlaySession& session) {
  constexpr long long Steps = StepsPerSecond / 3;
  constexpr int MostWaits = 100;
  GameProgress anchor = session.Progress();
  for (int wait = 0; wait < MostWaits; ++wait) {
    if (!session.WaitForProgress(1, Steps, Patience)) return false;
    const GameProgress now = session.Progress();
    const double moved =
        std::fabs(now.eyeX - anchor.eyeX) + std::fabs(now.eyeY - anchor.eyeY) + std::fabs(now.eyeZ - anchor.eyeZ);
    if (moved > 1e-4) {
      anchor = now;
    } else if (now.stepsShown - anchor.stepsShown >= Steps) {
      return true;
    }
  }
  return false;
}

// Slides the eye across the start view, with the jets, into the middle of the grid column
// (cx, cy) along the view: within a quarter of a block of its centre line on both axes. The
// start view looks down -z, so A moves the eye toward -x, D toward +x, Z toward -y and X
// toward +y. A push is held for more steps the further the eye has to go, and for fewer
// after one that went past, and Space brakes after it. False when the eye did not get there
// within the pushes allowed.
inline bool SlideIntoColumn(PlaySession& session, int cx, int cy) {
  constexpr int MostPushes = 40;
  double scale[2] = {1, 1};  // steps held for a block to go, per axis, as a share of the first guess
  double lastRemaining[2] = {0, 0};
  for (int push = 0; push < MostPushes; ++push) {
    const GameProgress at = session.Progress();
    const double remaining[2] = {cx + 0.5 - at.eyeX, cy + 0.5 - at.eyeY};
    const bool inside[2] = {std::fabs(remaining[0]) < 0.25, std::fabs(remaining[1]) < 0.25};
    if (inside[0] && inside[1]) return true;
    const int axis = inside[0] ? 1 : 0;
    if (lastRemaining[axis] * remaining[axis] < 0) scale[axis] *= 0.5;  // went past: shorter pushes
    lastRemaining[axis] = remaining[axis];
    const unsigned long keys[2][2] = {{XK_a, XK_d}, {XK_z, XK_x}};
    const unsigned long key = keys[axis][remaining[axis] > 0 ? 1 : 0];
    // The thrust builds the speed up step by step: the distance grows with the square of the hold.
    long long steps = std::lround(scale[axis] * std::sqrt(std::fabs(remaining[axis]) / 0.007));
    steps = steps < 1 ? 1 : (steps > 10 ? 10 : steps);
    if (!session.HoldKeyForSteps(key, steps, Patience)) return false;
    // Space brakes (the rock lies blocks away, out of the hold's reach) until the eye rests: the
    // inertial dampening alone was seen to leave the player drifting on after a push.
    session.Key(XK_space, true);
    const bool rests = WaitUntilTheEyeRests(session);
    session.Key(XK_space, false);
    if (!rests) return false;
  }
  return false;
}

// Lines the eye up on rock it can see, square to the rock's faces: the view the game starts
// with looks straight down the grid's -z axis, and a flight along it meets a face square on
// and stops there, where a view turned askew slides along the face and off the rock. The eye
// starts on the grid's lines, where a line of sight grazes the edges of the cells around it:
// the cursor may show a cell the flight only brushes past, into a gap. So the eye is moved
// into the middle of a grid column, the start's first, then those around it in a square
// spiral, until the cursor shows rock along it within reach. Fails the test when none does.
inline void LineUpOnTheRock(PlaySession& session) {
  constexpr size_t Columns = 25;  // the start's and two rings around it
  const int directions[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  std::vector<std::pair<int, int>> spiral{{0, 0}};
  for (int leg = 1, direction = 0, x = 0, y = 0; spiral.size() < Columns; ++leg) {
    for (int side = 0; side < 2; ++side, direction = (direction + 1) % 4) {
      for (int i = 0; i < leg; ++i) {
        x += directions[direction][0];
        y += directions[direction][1];
        spiral.emplace_back(x, y);
      }
    }
  }
  spiral.resize(Columns);
  const GameProgress start = session.Progress();
  const int x0 = static_cast<int>(std::floor(start.eyeX)), y0 = static_cast<int>(std::floor(start.eyeY));
  for (const auto& [dx, dy] : spiral) {
    ASSERT_TRUE(SlideIntoColumn(session, x0 + dx, y0 + dy))
        << "the eye did not get into the grid column " << x0 + dx << ", " << y0 + dy;
    if (CursorShowsSoon(session)) return;
  }
  FAIL() << "the cursor showed no rock along any grid column around the start";
}

inline ProgramOptions PlayOptions(std::function<void(PlaySession&)> play) {
  ProgramOptions options;
  options.timeoutSeconds = 150;
  options.play = std::move(play);
  return options;
}

inline void ExpectCleanExit(const ProgramRun& run, const GameDirectory& game) {
  EXPECT_TRUE(run.sawWindow);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  const std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_EQ(log.find("Unable to place block"), std::string::npos) << log;
  EXPECT_EQ(log.find("outside bounds"), std::string::npos) << log;
}

// Every fresh start grows a different asteroid, so the counts compare saves of one directory:
// the fresh start saves its asteroid at quit, and every restart loads it again.
inline int StartFreshAndQuit(const GameDirectory& game) {
  ProgramRun run = RunProgramIn(game.path(), PlayOptions([](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
  }));
  ExpectCleanExit(run, game);
  return CountSavedBlocks(game.File("saves/Default.hvb"));
}

// A restart of the saved game: once the ship shows and the cursor is on its rock, `act` plays;
// then the game is closed, unless `act` ended it.
// `display` names the X display to play on (an OwnXServer's); empty: the test's own.
inline ProgramRun RunAtRock(const GameDirectory& game, std::function<void(PlaySession&)> act,
                            const std::string& display = std::string()) {
  ProgramOptions options = PlayOptions([&act](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    AimAtRock(session);
    act(session);
  });
  options.display = display;
  return RunProgramIn(game.path(), options);
}

// A restart of the saved game lined up on its rock (LineUpOnTheRock); then `act` plays and
// the game is closed, unless `act` ended it.
inline ProgramRun RunLinedUpOnTheRock(const GameDirectory& game, std::function<void(PlaySession&)> act) {
  ProgramOptions options = PlayOptions([&act](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    LineUpOnTheRock(session);
    if (testing::Test::HasFatalFailure()) return;
    act(session);
  });
  return RunProgramIn(game.path(), options);
}
