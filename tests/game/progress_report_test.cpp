// The progress line the game keeps for the play tests: written only when the environment
// names a file, rewritten after each swap that shows a drawn frame, with the movement steps
// that frame was drawn with, the steps so far and their sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/progress_report.h"
#include "support/test_support.h"

namespace {

struct Line {
  unsigned long long frames = 0, stepsShown = 0, steps = 0, sum = 0;
  int fields = 0;
};

Line ReadLine(const std::string& path) {
  Line line;
  const std::string text = ReadFile(path);
  line.fields = sscanf(text.c_str(), "%llu %llu %llu %llu", &line.frames, &line.stepsShown, &line.steps, &line.sum);
  return line;
}

TEST(ProgressReport, CountsShownFramesWithTheStepsTheyWereDrawnWith) {
  FreshDirectory directory;
  setenv("TESSELCRAFT_PROGRESS_FILE", "progress", 1);
  StartProgressReport();
  // The counts go on for the whole run (other tests of this program run steps too): a first
  // frame gives the starting point.
  NoteFrameDrawn();
  NoteFrameShown();
  const Line first = ReadLine("progress");
  ASSERT_EQ(first.fields, 4);
  EXPECT_EQ(first.sum, first.frames + first.stepsShown + first.steps);
  NoteMovementStep();
  NoteMovementStep();
  NoteFrameDrawn();  // drawn after two more steps
  NoteMovementStep();
  NoteFrameShown();
  Line line = ReadLine("progress");
  ASSERT_EQ(line.fields, 4);
  EXPECT_EQ(line.frames, first.frames + 1);
  EXPECT_EQ(line.stepsShown, first.steps + 2);
  EXPECT_EQ(line.steps, first.steps + 3);
  EXPECT_EQ(line.sum, line.frames + line.stepsShown + line.steps);
  // A swap without a new frame shows nothing new; the next frame replaces the whole line.
  NoteMovementStep();
  NoteFrameShown();
  EXPECT_EQ(ReadLine("progress").frames, first.frames + 1);
  NoteFrameDrawn();
  NoteFrameShown();
  const std::string text = ReadFile("progress");
  line = ReadLine("progress");
  EXPECT_EQ(line.frames, first.frames + 2);
  EXPECT_EQ(line.stepsShown, first.steps + 4);
  EXPECT_EQ(line.steps, first.steps + 4);
  EXPECT_EQ(line.sum, line.frames + line.stepsShown + line.steps);
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  StopProgressReport();
  unsetenv("TESSELCRAFT_PROGRESS_FILE");
}

// The names in the working directory, dot files included.
std::vector<std::string> DirectoryEntries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
  return names;
}

// The view the frame shown was drawn from: the eye's grid position, and counts of the frames
// drawn from inside solid material or with the near plane in it, with their own sum.
TEST(ProgressReport, CarriesTheEyeOfTheFrameShownAndCountsViewsIntoTheHull) {
  FreshDirectory directory;
  setenv("TESSELCRAFT_PROGRESS_FILE", "progress", 1);
  StartProgressReport();
  auto read = [] {
    double x = 0, y = 0, z = 0;
    unsigned long long frames, stepsShown, steps, sum, inside = 0, cutting = 0, viewSum = 0;
    const int fields = sscanf(ReadFile("progress").c_str(), "%llu %llu %llu %llu %lf %lf %lf %llu %llu %llu", &frames,
                              &stepsShown, &steps, &sum, &x, &y, &z, &inside, &cutting, &viewSum);
    EXPECT_EQ(fields, 10);
    EXPECT_EQ(viewSum, inside + cutting);
    return std::vector<double>{x, y, z, static_cast<double>(inside), static_cast<double>(cutting)};
  };
  NoteFrameDrawn();
  NoteFrameView(1.5f, 2.25f, 3.0625f, 0, 0, false, false);
  NoteFrameShown();
  const std::vector<double> first = read();
  EXPECT_DOUBLE_EQ(first[0], 1.5);
  EXPECT_DOUBLE_EQ(first[1], 2.25);
  EXPECT_DOUBLE_EQ(first[2], 3.0625);
  NoteFrameDrawn();
  NoteFrameView(5000.01562f, -4.5f, 99999999.0f, 0, 0, true, true);
  NoteFrameShown();
  NoteFrameDrawn();
  NoteFrameView(7, 8, 9, 0, 0, false, true);
  NoteFrameShown();
  const std::vector<double> last = read();
  EXPECT_DOUBLE_EQ(last[0], 7);
  EXPECT_EQ(last[3], first[3] + 1);
  EXPECT_EQ(last[4], first[4] + 2);
  StopProgressReport();
  unsetenv("TESSELCRAFT_PROGRESS_FILE");
}

// The looks the last scene was built with, in thousandths of scruffiness, with their own sum
// with the frames shown: each frame carries the looks noted last before it.
TEST(ProgressReport, CarriesTheLooksOfTheLastSceneBuilt) {
  FreshDirectory directory;
  setenv("TESSELCRAFT_PROGRESS_FILE", "progress", 1);
  StartProgressReport();
  auto looks = [] {
    unsigned long long frames = 0, rest[9];
    double eye[3];
    long long looks = 0, looksSum = 0;
    const int fields = sscanf(ReadFile("progress").c_str(), "%llu %llu %llu %llu %lf %lf %lf %llu %llu %llu %lld %lld",
                              &frames, &rest[0], &rest[1], &rest[2], &eye[0], &eye[1], &eye[2], &rest[3], &rest[4],
                              &rest[5], &looks, &looksSum);
    EXPECT_EQ(fields, 12);
    EXPECT_EQ(looksSum, looks + static_cast<long long>(frames));
    return looks;
  };
  NoteSceneLooks(0.15f);
  NoteFrameDrawn();
  NoteFrameShown();
  EXPECT_EQ(looks(), 150);
  NoteSceneLooks(0.95f);
  NoteSceneLooks(0.1f);
  NoteFrameDrawn();
  NoteFrameShown();
  EXPECT_EQ(looks(), 100);
  StopProgressReport();
  unsetenv("TESSELCRAFT_PROGRESS_FILE");
}

// The yaw and the pitch the frame shown was drawn with, in hundredths of a degree, with their
// own sum with the frames shown.
TEST(ProgressReport, CarriesTheTurnOfTheViewOfTheFrameShown) {
  FreshDirectory directory;
  setenv("TESSELCRAFT_PROGRESS_FILE", "progress", 1);
  StartProgressReport();
  auto turn = [] {
    unsigned long long frames = 0, rest[9];
    double eye[3];
    long long looks[2], yaw = 0, pitch = 0, turnSum = 0;
    const int fields =
        sscanf(ReadFile("progress").c_str(), "%llu %llu %llu %llu %lf %lf %lf %llu %llu %llu %lld %lld %lld %lld %lld",
               &frames, &rest[0], &rest[1], &rest[2], &eye[0], &eye[1], &eye[2], &rest[3], &rest[4], &rest[5],
               &looks[0], &looks[1], &yaw, &pitch, &turnSum);
    EXPECT_EQ(fields, 15);
    EXPECT_EQ(turnSum, yaw + pitch + static_cast<long long>(frames));
    return std::vector<long long>{yaw, pitch};
  };
  const struct {
    float yaw, pitch;
    long long reportedYaw, reportedPitch;
  } views[] = {{-6.5f, -5.0f, -650, -500}, {179.99f, 90.0f, 17999, 9000}, {0.004f, -0.006f, 0, -1}};
  for (const auto& view : views) {
    NoteFrameDrawn();
    NoteFrameView(1, 2, 3, view.yaw, view.pitch, false, false);
    NoteFrameShown();
    EXPECT_EQ(turn(), (std::vector<long long>{view.reportedYaw, view.reportedPitch}));
  }
  StopProgressReport();
  unsetenv("TESSELCRAFT_PROGRESS_FILE");
}

// A run that named a file, then runs that name none (or an empty name): those write neither to
// the earlier file nor to any other.
TEST(ProgressReport, WithoutTheVariableNothingIsWritten) {
  FreshDirectory directory;
  setenv("TESSELCRAFT_PROGRESS_FILE", "named", 1);
  StartProgressReport();
  NoteFrameDrawn();
  NoteFrameShown();
  StopProgressReport();
  const std::string named = ReadFile("named");
  ASSERT_FALSE(named.empty()) << "the named file was not written, so its silence below would prove nothing";
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value ? "empty variable" : "no variable");
    if (value) {
      setenv("TESSELCRAFT_PROGRESS_FILE", value, 1);
    } else {
      unsetenv("TESSELCRAFT_PROGRESS_FILE");
    }
    StartProgressReport();
    for (int frame = 0; frame < 3; ++frame) {
      NoteMovementStep();
      NoteFrameDrawn();
      NoteFrameShown();
    }
    StopProgressReport();
    EXPECT_EQ(ReadFile("named"), named);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"named"});
  }
  unsetenv("TESSELCRAFT_PROGRESS_FILE");
}

}  // namespace
