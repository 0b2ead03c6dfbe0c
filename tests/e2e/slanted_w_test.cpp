// Play test of jetting into the rock at a slant: with the crosshair on the asteroid's rock and
// the view turned a degree and a half further, W is held for fifteen seconds of play. The rock
// stops the flight into it, but only that motion: the jets slide the player along its face
// until a block or a bump standing out of it holds them, or off its edge and on past the rock;
// which of the two, this fresh asteroid's shape decides (the test reports it). No frame the game draws
// meanwhile looks from inside a block or cuts into one: the game tests every frame it draws and
// counts those, in the corner, along the face and at its edge alike.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/play_at_rock.h"
#include "e2e/program_runner.h"
#include "support/test_support.h"

namespace {

struct Sample {
  long long steps;
  double x, y, z;
};

Sample SampleOf(const GameProgress& p) { return Sample{p.steps, p.eyeX, p.eyeY, p.eyeZ}; }

double Distance(const Sample& a, const Sample& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

std::string Text(const Sample& s) {
  char text[96];
  snprintf(text, sizeof text, "step %lld at (%.4f, %.4f, %.4f)", s.steps, s.x, s.y, s.z);
  return text;
}

// Half the spiral's 3-degree turn (AimAtRock): a degree and a half at the default sensitivity.
constexpr int SlantPixels = 30;
constexpr long long FramesToShowATurn = 4;

bool CursorShows(PlaySession& session) {
  ProgramRun shot;
  return session.WaitForPictureWithin([](const ProgramRun& s) { return CursorShare(s) > 0.01; }, FramesToShowATurn,
                                      0, Patience, &shot);
}

TEST(SlantedW, TheRockStopsOnlyTheFlightIntoItAndNoFrameShowsABlocksInside) {
  GameDirectory game;
  ASSERT_GT(StartFreshAndQuit(game), 0);
  bool slanted = false, held = false;
  std::vector<Sample> track;
  GameProgress atEnd;
  ProgramRun run = RunAtRock(game, [&](PlaySession& session) {
    // The view a degree and a half off, to one side or the other, with the rock still under the
    // crosshair: the flight along the view meets the face the test has seen.
    session.MovePointer(SlantPixels, 0);
    slanted = CursorShows(session);
    if (!slanted) {
      session.MovePointer(-2 * SlantPixels, 0);
      slanted = CursorShows(session);
    }
    if (!slanted) return;
    track.push_back(SampleOf(session.Progress()));
    session.Key(XK_w, true);
    const long long start = session.Progress().steps;
    held = true;
    while (held && session.Progress().steps - start < 15 * StepsPerSecond) {
      held = session.WaitForProgress(1, 3, Patience);
      track.push_back(SampleOf(session.Progress()));
    }
    session.Key(XK_w, false);
    held = held && session.WaitForProgress(2, 3, Patience);
    atEnd = session.Progress();
  });
  ExpectCleanExit(run, game);
  ASSERT_TRUE(slanted) << "the rock left the crosshair at a degree and a half either way";
  ASSERT_TRUE(held) << "the game ran no steps with W held";
  ASSERT_GE(track.size(), 3u);
  // The jets only ever speed a free flight up, so a fall of the speed to a tenth of the fastest
  // before it is the rock stopping the flight into it.
  double fastest = 0;
  size_t stopped = 0;
  for (size_t i = 1; i < track.size() && !stopped; ++i) {
    const long long steps = track[i].steps - track[i - 1].steps;
    if (steps <= 0) continue;
    const double speed = Distance(track[i], track[i - 1]) / static_cast<double>(steps);
    if (fastest > 0.02 && speed < fastest / 10) stopped = i;
    if (speed > fastest) fastest = speed;
  }
  // For the record: where the flight went on again, at a tenth of a block a step.
  size_t onAgain = 0;
  for (size_t i = stopped + 1; stopped && i < track.size() && !onAgain; ++i) {
    const long long steps = track[i].steps - track[i - 1].steps;
    if (steps > 0 && Distance(track[i], track[i - 1]) / static_cast<double>(steps) > 0.1) onAgain = i;
  }
  const Sample& first = track.front();
  const Sample& last = track.back();
  std::printf("W at a slant: from %s, the rock stopped the flight at %s, it flew on from %s (%.2f blocks from the "
              "stop), the eye ended at %s, %.1f blocks away; %lld frames from inside solid, %lld cutting into it\n",
              Text(first).c_str(), stopped ? Text(track[stopped]).c_str() : "no step",
              onAgain ? Text(track[onAgain]).c_str() : "no step", onAgain ? Distance(track[stopped], track[onAgain]) : 0.0,
              Text(last).c_str(), Distance(first, last), atEnd.framesFromInsideSolid, atEnd.framesCuttingIntoSolid);
  EXPECT_GT(stopped, 0u) << "the flight never slowed: it met no rock";
  ASSERT_GE(atEnd.framesFromInsideSolid, 0) << "the game reported no view";
  EXPECT_EQ(atEnd.framesFromInsideSolid, 0);
  EXPECT_EQ(atEnd.framesCuttingIntoSolid, 0);
}

}  // namespace
