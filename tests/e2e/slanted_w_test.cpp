// Play test of jetting into the rock at a slant: with the crosshair on the asteroid's rock and
// the view turned a degree and a half further, W is held for fifteen seconds of play. The rock
// stops the flight into it, but only that motion: the jets slide the player along its face, its
// bumps holding them a while, until a block standing out of it holds them in its corner or they
// slip off its edge and fly on past the rock; this fresh asteroid's shape decides which (the
// test reports the eye's track). No frame the game draws meanwhile looks from inside a block or
// cuts into one: the game tests every frame it draws and counts those, wherever the eye is.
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

// The eye of the frame shown last, with the movement steps that frame was drawn with.
struct Sample {
  long long steps;
  double x, y, z;
};

Sample SampleOf(const GameProgress& p) { return Sample{p.stepsShown, p.eyeX, p.eyeY, p.eyeZ}; }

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

// One restart of the saved game: the view turned by (dx, dy) pixels from where the crosshair
// found the rock, and, when the rock is still under the crosshair there, W held for fifteen
// seconds of play while the eye's track is taken.
struct Attempt {
  bool slanted = false, held = false;
  std::vector<Sample> track;
  GameProgress atEnd;
  size_t stopped = 0;  // the sample where the rock stopped the flight; 0 when it never did
};

Attempt HoldWAtASlant(const GameDirectory& game, int dx, int dy) {
  Attempt a;
  ProgramRun run = RunAtRock(game, [&](PlaySession& session) {
    session.MovePointer(dx, dy);
    a.slanted = CursorShows(session);
    if (!a.slanted) return;
    a.track.push_back(SampleOf(session.Progress()));
    session.Key(XK_w, true);
    const long long start = session.Progress().steps;
    a.held = true;
    while (a.held && session.Progress().steps - start < 15 * StepsPerSecond) {
      a.held = session.WaitForProgress(1, 3, Patience);
      a.track.push_back(SampleOf(session.Progress()));
    }
    session.Key(XK_w, false);
    a.held = a.held && session.WaitForProgress(2, 3, Patience);
    a.atEnd = session.Progress();
  });
  ExpectCleanExit(run, game);
  // The jets only ever speed a free flight up, so a fall of the speed to a tenth of the fastest
  // before it is the rock stopping the flight into it.
  double fastest = 0;
  for (size_t i = 1; i < a.track.size() && !a.stopped; ++i) {
    const long long steps = a.track[i].steps - a.track[i - 1].steps;
    if (steps <= 0) continue;
    const double speed = Distance(a.track[i], a.track[i - 1]) / static_cast<double>(steps);
    if (fastest > 0.02 && speed < fastest / 10) a.stopped = i;
    if (speed > fastest) fastest = speed;
  }
  return a;
}

void Report(const Attempt& a, int dx, int dy) {
  if (a.track.empty()) {
    std::printf("W at a slant of (%d, %d) pixels: the rock left the crosshair\n", dx, dy);
    return;
  }
  // Where the flight went on again after the stop, at a tenth of a block a step.
  size_t onAgain = 0;
  for (size_t i = a.stopped + 1; a.stopped && i < a.track.size() && !onAgain; ++i) {
    const long long steps = a.track[i].steps - a.track[i - 1].steps;
    if (steps > 0 && Distance(a.track[i], a.track[i - 1]) / static_cast<double>(steps) > 0.1) onAgain = i;
  }
  const Sample& first = a.track.front();
  const Sample& last = a.track.back();
  std::printf("W at a slant of (%d, %d) pixels: from %s, the rock stopped the flight at %s, it flew on from %s "
              "(%.2f blocks from the stop), the eye ended at %s, %.1f blocks away; %lld frames from inside solid, "
              "%lld cutting into it\n",
              dx, dy, Text(first).c_str(), a.stopped ? Text(a.track[a.stopped]).c_str() : "no step",
              onAgain ? Text(a.track[onAgain]).c_str() : "no step",
              onAgain ? Distance(a.track[a.stopped], a.track[onAgain]) : 0.0, Text(last).c_str(),
              Distance(first, last), a.atEnd.framesFromInsideSolid, a.atEnd.framesCuttingIntoSolid);
}

// The crosshair may have found the rock near the edge of a block beside a gap, where a slant
// one way leaves the rock's rounded corner beside the flight: the slants are tried in turn,
// each in a restart of the same saved game, until the rock stops one flight. Every flight, into
// the rock or past it, shows no frame from inside a block or cutting into one.
TEST(SlantedW, TheRockStopsOnlyTheFlightIntoItAndNoFrameShowsABlocksInside) {
  GameDirectory game;
  ASSERT_GT(StartFreshAndQuit(game), 0);
  const int slants[4][2] = {{SlantPixels, 0}, {-SlantPixels, 0}, {0, SlantPixels}, {0, -SlantPixels}};
  bool stopped = false;
  for (const auto& slant : slants) {
    SCOPED_TRACE(testing::Message() << "slant " << slant[0] << " " << slant[1]);
    const Attempt a = HoldWAtASlant(game, slant[0], slant[1]);
    Report(a, slant[0], slant[1]);
    if (!a.slanted) continue;
    ASSERT_TRUE(a.held) << "the game ran no steps with W held";
    ASSERT_GE(a.atEnd.framesFromInsideSolid, 0) << "the game reported no view";
    EXPECT_EQ(a.atEnd.framesFromInsideSolid, 0);
    EXPECT_EQ(a.atEnd.framesCuttingIntoSolid, 0);
    stopped = a.stopped > 0;
    if (stopped) break;
  }
  EXPECT_TRUE(stopped) << "at no slant did a flight meet the rock";
}

}  // namespace
