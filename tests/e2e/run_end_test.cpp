// Every way a run ends keeps what the player built: a termination signal ends it as the close
// request does, a lost display saves before the process ends, a second start in a folder in
// use changes nothing there, and a quit whose save fails says so by its exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/play_at_rock.h"
#include "e2e/program_runner.h"
#include "game/lost_display.h"
#include "shipfiles/ship_file_io.h"
#include "support/test_support.h"

namespace {

std::string SavedShip(const GameDirectory& game) { return game.File("saves/Default.hvb"); }

// Clicks one block onto the rock and waits until the game has read the click: the swap before
// the second frame shown after it delivered it, and the click places the block at once.
void PlaceOneBlock(PlaySession& session) {
  session.Click(1);
  ASSERT_TRUE(session.WaitForProgress(2, 0, Patience)) << "the game showed no frames after the click";
}

// The lines of errors.txt that start with a text.
std::vector<std::string> LogLinesStarting(const GameDirectory& game, const std::string& start) {
  std::vector<std::string> lines;
  const std::string log = ReadFile(game.File("errors.txt"));
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.compare(0, start.size(), start) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

TEST(RunEnd, ATerminationSignalEndsTheRunAsTheCloseRequestDoesWithWhatWasBuiltSaved) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  GameDirectory game;
  int blocks = StartFreshAndQuit(game);
  ASSERT_GT(blocks, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ended = false;
    ProgramRun run = RunAtRock(game, [&](PlaySession& session) {
      PlaceOneBlock(session);
      // The signal comes again and again until the game has ended: the first ends the run,
      // the later ones meet its shutdown and its save at quit, which they must not cut short.
      ended = session.WaitUntil(
          [&session, &c] {
            if (session.HasEnded()) return true;
            session.Signal(c.signal);
            return false;
          },
          Patience, 0.01);
    });
    EXPECT_TRUE(ended) << "the game went on after the signal";
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.endSignal) << "the game was ended by the signal itself";
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(1u, LogLinesStarting(game, std::string("info: Quitting on ") + c.name).size())
        << ReadFile(game.File("errors.txt"));
    EXPECT_EQ(1u, LogLinesStarting(game, "WARN: Exiting Main Thread").size());
    const int saved = CountSavedBlocks(SavedShip(game));
    EXPECT_EQ(blocks + 1, saved) << "the block placed before the signal was not saved";
    if (saved > 0) blocks = saved;
  }
}

// Sends the signal again and again until the game has ended, or until a guard long past both
// of its bounds (the time it has to answer, then the end's own); whether it ended.
bool SignalUntilEnded(const PlaySession& session, int signal) {
  const double guard = SignalEndSeconds + LostDisplayEndSeconds + Patience;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(guard);
  while (std::chrono::steady_clock::now() < until) {
    if (session.HasEnded()) return true;
    session.Signal(signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return session.HasEnded();
}

TEST(RunEnd, ASignalEndsTheRunWithWhatWasBuiltSavedWhileTheDisplayStopsAnswering) {
  OwnXServer server;
  ASSERT_FALSE(server.name().empty()) << "no X server of the test's own started";
  GameDirectory game;
  int blocks = StartFreshAndQuit(game);
  ASSERT_GT(blocks, 0);
  bool ended = false;
  ProgramRun run = RunAtRock(game, [&](PlaySession& session) {
    PlaceOneBlock(session);
    // The game's next call to the display waits for good, as on a hung display or driver; the
    // signal comes once it does.
    server.Stop();
    const bool held = session.WaitUntilMainThreadWaitsForGood(Patience);
    EXPECT_TRUE(held) << "the stopped display did not hold the game";
    if (held) ended = SignalUntilEnded(session, SIGTERM);
    server.Resume();
  }, server.name());
  EXPECT_TRUE(ended) << "the game did not end on the signal while its display did not answer";
  EXPECT_EQ(0, run.endSignal) << "the game was ended by a signal";
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ(1u, LogLinesStarting(game, "info: Quitting on SIGTERM").size()) << ReadFile(game.File("errors.txt"));
  EXPECT_EQ(1u, LogLinesStarting(game, "*ERR: The game did not end within 10 s of SIGTERM; the ship was saved and the game ends").size())
      << ReadFile(game.File("errors.txt"));
  EXPECT_EQ(blocks + 1, CountSavedBlocks(SavedShip(game))) << "the block placed before the signal was not saved";
}

TEST(RunEnd, ALostDisplayEndsTheRunWithWhatWasBuiltSavedAndOneLineNamingTheCause) {
  const struct {
    const char* what;
    void (PlaySession::*lose)() const;
    const char* cause;
  } cases[] = {
      {"its window destroyed by another client", &PlaySession::DestroyWindow, "The display was lost (X error "},
      {"its connection closed by the X server", &PlaySession::CloseGameConnection,
       "The display was lost (the connection to the X server was lost)"},
  };
  GameDirectory game;
  int blocks = StartFreshAndQuit(game);
  ASSERT_GT(blocks, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run = RunAtRock(game, [&](PlaySession& session) {
      PlaceOneBlock(session);
      (session.*c.lose)();
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.endSignal) << "the game was ended by a signal";
    EXPECT_EQ(1, run.exitStatus);
    const std::vector<std::string> lines = LogLinesStarting(game, "*ERR: The display was lost");
    ASSERT_EQ(1u, lines.size()) << ReadFile(game.File("errors.txt"));
    EXPECT_EQ(0u, lines[0].find(std::string("*ERR: ") + c.cause)) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("; the ship was saved and the game ends")) << lines[0];
    const int saved = CountSavedBlocks(SavedShip(game));
    EXPECT_EQ(blocks + 1, saved) << "the block placed before the display went was not saved";
    if (saved > 0) blocks = saved;
  }
}

// What a save of the running game leaves when it is stopped before its rename: its temporary
// file in saves/, named as the game names it. A child process starts the save with a file size
// limit, whose signal ends it in the middle of the write. Returns the file's name.
std::string LeaveAStoppedSave(const GameDirectory& game) {
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(game.File("saves")))
    before[entry.path().filename().string()] = "";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(game.path().c_str()) != 0) _exit(127);
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    rlimit tiny = {16, 16};
    setrlimit(RLIMIT_FSIZE, &tiny);
    const std::vector<uint8_t> ship(64, 1);
    WriteFileWhole("saves/Default.hvb", ship.data(), ship.size());
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  for (const auto& entry : std::filesystem::directory_iterator(game.File("saves"))) {
    const std::string name = entry.path().filename().string();
    if (!before.count(name)) return name;
  }
  ADD_FAILURE() << "the stopped save left no file";
  return std::string();
}

// Every file in saves/ with its bytes.
std::map<std::string, std::string> SavesFolder(const GameDirectory& game) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(game.File("saves")))
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  return files;
}

TEST(RunEnd, ASecondStartInAFolderInUseSaysSoAndChangesNoFile) {
  GameDirectory game;
  ProgramRun second;
  std::string leftover, logBefore, logAfter, optionsBefore, optionsAfter;
  std::map<std::string, std::string> savesBefore, savesAfter;
  ProgramRun first = RunProgramIn(game.path(), PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    // As if the first run were saving right now: the second must not take its temporary file
    // for a leftover.
    leftover = LeaveAStoppedSave(game);
    logBefore = ReadFile(game.File("errors.txt"));
    optionsBefore = ReadFile(game.File("config/text/options"));
    savesBefore = SavesFolder(game);
    second = RunSecondProgramIn(game.path(), Patience);
    logAfter = ReadFile(game.File("errors.txt"));
    optionsAfter = ReadFile(game.File("config/text/options"));
    savesAfter = SavesFolder(game);
  }));
  EXPECT_FALSE(second.timedOut) << "the second run went on beside the first";
  EXPECT_EQ(0, second.endSignal);
  EXPECT_EQ(1, second.exitStatus);
  EXPECT_EQ("Another Tesselcraft is running in this folder\n", second.errorOutput);
  EXPECT_EQ("", second.output);
  // The first run may have logged meanwhile, but nothing of what it had logged is gone.
  EXPECT_EQ(0u, logAfter.find(logBefore)) << logAfter;
  EXPECT_EQ(std::string::npos, logAfter.find("Error System Initialized", logBefore.size())) << logAfter;
  EXPECT_NE("", optionsBefore);
  EXPECT_EQ(optionsBefore, optionsAfter);
  ASSERT_FALSE(leftover.empty());
  EXPECT_EQ(1u, savesAfter.count(leftover)) << "the second run removed the first run's save in progress";
  EXPECT_EQ(savesBefore, savesAfter);
  // The first run plays on and saves its ship whole at quit.
  ExpectCleanExit(first, game);
  EXPECT_GT(CountSavedBlocks(SavedShip(game)), 0);
}

// Standard output into a reader that goes early: `tesselcraft | head -c 100`, whose reader goes
// after the first lines of the log, and a reader gone before the game's first line.
TEST(RunEnd, AGameWhoseStandardOutputIsClosedEarlyPlaysAndQuitsCleanly) {
  const struct {
    long bytes;
    const char* start;
  } cases[] = {{100, "info: Error System Initialized \n"}, {0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE("a reader of " + std::to_string(c.bytes) + " bytes");
    GameDirectory game;
    ProgramOptions options = PlayOptions([&](PlaySession& session) {
      ProgramRun shot;
      WaitUntilPlayable(session, &shot);
    });
    options.outputReaderBytes = c.bytes;
    ProgramRun run = RunProgramIn(game.path(), options);
    EXPECT_EQ(0, run.endSignal) << "the game was ended by a signal";
    ExpectCleanExit(run, game);
    EXPECT_EQ(static_cast<size_t>(c.bytes), run.output.size());
    EXPECT_EQ(0u, run.output.find(c.start)) << run.output;
    EXPECT_GT(CountSavedBlocks(SavedShip(game)), 0);
  }
}

// A quit whose save fails ends with a failure status and changes nothing of the player's: here
// a file of the player's takes the place of saves/ while the game plays. When that file is
// there from the start, no save can be kept anywhere, and the start says so on screen before
// the player builds; each refused save says why again, and the end is a failure all the same,
// as nothing the player built was saved.
TEST(RunEnd, AQuitWhoseSaveFailsEndsWithAFailureStatusAndChangesNothing) {
  const struct {
    const char* what;
    bool fromTheStart;
    int status;
    std::vector<std::string> lines;  // in errors.txt
  } cases[] = {
      {"saves/ replaced by a file while the game plays", false, 1,
       {"*ERR: The saves can go to saves/Default.hvb no more, as saves is not a folder, and no other file can take "
        "them\n",
        "*ERR: Ship not saved: saves is not a folder\n"}},
      {"a file named saves from the start", true, 1,
       {"info: Msg: saves/Default.hvb is not there and this run cannot save the ship, as saves is not a folder \n",
        "*ERR: Ship not saved: saves is not a folder\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameDirectory game;
    const char* own = "the player's own file named saves";
    if (c.fromTheStart) WriteFile(game.File("saves"), own);
    ProgramOptions options = PlayOptions([&](PlaySession& session) {
      ProgramRun shot;
      WaitUntilPlayable(session, &shot);
      if (c.fromTheStart) return;
      std::filesystem::remove_all(game.File("saves"));
      WriteFile(game.File("saves"), own);
    });
    ProgramRun run = RunProgramIn(game.path(), options);
    EXPECT_TRUE(run.sawWindow);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.endSignal);
    EXPECT_EQ(c.status, run.exitStatus);
    EXPECT_EQ(own, ReadFile(game.File("saves")));
    const std::string log = ReadFile(game.File("errors.txt"));
    EXPECT_NE(std::string::npos, log.find("WARN: Exiting Main Thread \n")) << log;
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, log.find(line)) << line << log;
  }
}

}  // namespace
