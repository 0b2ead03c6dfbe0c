// Play at the rock: what play tests share to reach a ready game, aim at the asteroid's rock
// and count what a saved ship holds. Every fresh start grows a different small asteroid.
#pragma once
#include <gtest/gtest.h>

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

// Lines the flight up on rock the test has seen, square to its faces: the view the game starts
// with looks straight down the grid's -z axis, and a flight along it meets a face square on
// and stops there, where a view turned askew slides along the face and off the rock. But the
// eye starts on the grid's lines, where the line of sight runs along the edges of the four
// cell columns that meet there: the cursor may show rock in a column the flight only brushes
// past, into a gap. So a block is placed where the cursor shows: the game puts it in the cell
// the line of sight leaves just before the rock, the one the flight goes through, square to
// the view. Only when the cursor shows nothing from the start is the view turned to aim.
inline void LineUpOnTheRock(PlaySession& session) {
  if (!CursorShowsSoon(session)) {
    AimAtRock(session);
    if (testing::Test::HasFatalFailure()) return;
  }
  session.Click(1);
  // The swap after the click delivers it and the block is placed at once.
  ASSERT_TRUE(session.WaitForProgress(2, 0, Patience)) << "the game showed no frames after the click";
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

// A restart of the saved game with a block placed on its rock to fly to (LineUpOnTheRock);
// then `act` plays and the game is closed, unless `act` ended it.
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
