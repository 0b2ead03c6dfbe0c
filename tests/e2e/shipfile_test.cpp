#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/play_at_rock.h"
#include "e2e/program_runner.h"
#include "e2e/screen_reading.h"
#include "shipfiles/ship_file_io.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes* out, uint16_t value) { PutU16(out, value); }

// A ship file as the game writes it: name "Hand made", two chunks of blocks made of
// material 1 and component 1, in ascending order.
Bytes HandMadeShip() {
  Bytes out = {1, 9};
  for (char c : std::string("Hand made")) out.push_back(static_cast<uint8_t>(c));
  out.push_back(0);
  // Chunk (mega 0, super 111, chunk 0): blocks 1, 2 and 12.
  PutWord(&out, 0);
  PutWord(&out, 111);
  PutWord(&out, 0);
  PutWord(&out, 3);
  for (uint16_t block : {1, 2, 12}) {
    PutWord(&out, static_cast<uint16_t>(2 | (1 << 5)));  // facing 2, spin 0, material 1
    PutWord(&out, 1);
    PutWord(&out, block);
  }
  // Chunk (mega 0, super 111, chunk 1): block 0, facing 4, spin 3.
  PutWord(&out, 0);
  PutWord(&out, 111);
  PutWord(&out, 1);
  PutWord(&out, 1);
  PutWord(&out, static_cast<uint16_t>(4 | (3 << 3) | (1 << 5)));
  PutWord(&out, 1);
  PutWord(&out, 0);
  return out;
}

void WriteGz(const std::string& path, const Bytes& bytes) {
  Bytes packed;
  ASSERT_EQ(1, GzipBytes(bytes.data(), bytes.size(), &packed));
  WriteFile(path, std::string(packed.begin(), packed.end()));
}

Bytes ReadShip(const std::string& path) {
  Bytes out;
  EXPECT_EQ(1, ReadGzFile(path.c_str(), 1 << 26, &out)) << path;
  return out;
}

TEST(ShipFiles, LoadsTheSavedShipAtStartAndWritesItBackAtQuit) {
  GameDirectory game;
  WriteGz(game.File("saves/Default.hvb"), HandMadeShip());
  ProgramRun run = RunProgramIn(game.path(), {});
  EXPECT_TRUE(run.sawWindow);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_NE(std::string::npos, run.output.find("Loading ship: saves/Default.hvb \n"));
  std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_EQ(std::string::npos, log.find("Generating asteroid for player")) << log;
  // Saved at quit with the same name and blocks, in the same order.
  EXPECT_EQ(HandMadeShip(), ReadShip(game.File("saves/Default.hvb")));
}

TEST(ShipFiles, WithoutASavedShipGeneratesTheAsteroidAndSavesItAtQuit) {
  GameDirectory game;
  ProgramRun run = RunProgramIn(game.path(), {});
  EXPECT_TRUE(run.sawWindow);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_NE(std::string::npos, run.output.find("Loading ship: saves/Default.hvb \n"));
  std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_NE(std::string::npos, log.find("info: Generating asteroid for player \n"));
  ASSERT_TRUE(FileExists(game.File("saves/Default.hvb")));
  Bytes saved = ReadShip(game.File("saves/Default.hvb"));
  ASSERT_GT(saved.size(), 3u + 8u + 6u);  // the header and at least one record of rock
  EXPECT_EQ(1, saved[0]);
}

// The materials catalogue cut to its first records since the ship was saved: the blocks of
// the missing materials cannot be loaded. The game plays on with the rest and saves that at
// quit, but the file as it was stays beside it, and the log says where.
TEST(ShipFiles, AShipLoadedWithoutSomeBlocksIsKeptBesideTheNextSave) {
  GameDirectory game;
  std::string materials = ReadFile(game.File("config/text/materials"));
  std::string cut;
  int records = 0;
  size_t start = 0;
  while (start < materials.size() && records < 4) {
    size_t end = materials.find('\n', start);
    end = end == std::string::npos ? materials.size() : end + 1;
    std::string line = materials.substr(start, end - start);
    cut += line;
    if (line[0] != '#' && line.find_first_not_of(" \t\r\n") != std::string::npos) ++records;
    start = end;
  }
  ASSERT_EQ(4, records);
  WriteFile(game.File("config/text/materials"), cut);

  // Three blocks of material 1, which the cut catalogue keeps, and two of material 9, which it lacks.
  Bytes kept = {1, 5, 'm', 'i', 'x', 'e', 'd', 0};
  Bytes ship = kept;
  for (Bytes* image : {&kept, &ship}) {
    PutWord(image, 0);
    PutWord(image, 111);
    PutWord(image, 0);
    PutWord(image, image == &kept ? 3 : 5);
    for (uint16_t block : {1, 2, 3, 12, 13}) {
      uint16_t material = block >= 12 ? 9 : 1;
      if (image == &kept && material != 1) continue;
      PutWord(image, static_cast<uint16_t>(2 | (material << 5)));
      PutWord(image, 1);
      PutWord(image, block);
    }
  }
  WriteGz(game.File("saves/Default.hvb"), ship);
  const std::string original = ReadFile(game.File("saves/Default.hvb"));

  ProgramOptions options;
  options.runSeconds = 1.0;
  ProgramRun run = RunProgramIn(game.path(), options);
  EXPECT_TRUE(run.sawWindow);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(0, run.exitStatus);
  std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_NE(std::string::npos, log.find("Ship file saves/Default.hvb: skipped 2 blocks")) << log;
  EXPECT_NE(std::string::npos, log.find("WARN: Ship file saves/Default.hvb was not loaded whole; its original is "
                                        "kept as saves/Default.hvb.damaged\n"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("Generating asteroid for player")) << log;
  // The save at quit wrote the ship as the game had it; the original is whole beside it.
  EXPECT_EQ(kept, ReadShip(game.File("saves/Default.hvb")));
  EXPECT_EQ(original, ReadFile(game.File("saves/Default.hvb.damaged")));
}

// saves/Default.hvb is there but cannot be read as a file (here a folder holding the player's
// things): the game starts with a new asteroid, never writes over it, saves at quit beside it
// and tells the player in the message log. The next run goes on with the ship saved beside it
// and saves it there again; once the file is back, it is loaded and the player is told where
// the other runs' ship is. A temporary file left by a stopped save goes at the start; the
// player's hidden files, and temporary files of the older form, stay.
TEST(ShipFiles, AnUnreadableSavedShipIsLeftAloneAndTheRunsSaveBesideIt) {
  GameDirectory game;
  std::filesystem::create_directories(game.File("saves/Default.hvb"));
  WriteFile(game.File("saves/Default.hvb/inside"), "the player's own bytes");
  WriteFile(game.File("saves/.Default.hvb.saving-Ab12Cd"), "half a save");
  WriteFile(game.File("saves/.Default.hvb.Ab12Cd"), "half a save of the older form");
  WriteFile(game.File("saves/.Default.hvb.backup"), "the player's copy");
  ProgramOptions options;
  options.runSeconds = 1.0;
  auto runOnce = [&] {
    ProgramRun run = RunProgramIn(game.path(), options);
    EXPECT_TRUE(run.sawWindow);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.exitStatus);
    return ReadFile(game.File("errors.txt"));
  };
  std::string log = runOnce();
  EXPECT_NE(std::string::npos, log.find("Ship file saves/Default.hvb ")) << log;
  EXPECT_NE(std::string::npos,
            log.find(": it stays as it is, and this run's saves go to saves/Default.new.hvb beside it\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("info: Msg: saves/Default.hvb ")) << log;
  EXPECT_NE(std::string::npos, log.find("; saving to saves/Default.new.hvb \n")) << log;
  EXPECT_NE(std::string::npos, log.find("info: Generating asteroid for player \n")) << log;
  // The folder is as it was; the asteroid went beside it at quit.
  EXPECT_TRUE(std::filesystem::is_directory(game.File("saves/Default.hvb")));
  EXPECT_EQ("the player's own bytes", ReadFile(game.File("saves/Default.hvb/inside")));
  ASSERT_TRUE(FileExists(game.File("saves/Default.new.hvb")));
  Bytes saved = ReadShip(game.File("saves/Default.new.hvb"));
  EXPECT_GT(saved.size(), 3u + 8u + 6u);
  EXPECT_FALSE(FileExists(game.File("saves/.Default.hvb.saving-Ab12Cd")));
  EXPECT_EQ("half a save of the older form", ReadFile(game.File("saves/.Default.hvb.Ab12Cd")));
  EXPECT_EQ("the player's copy", ReadFile(game.File("saves/.Default.hvb.backup")));

  // The second run loads what is beside the file (here a ship of known blocks put in place of
  // the asteroid) and writes it back there, under no new name.
  WriteGz(game.File("saves/Default.new.hvb"), HandMadeShip());
  log = runOnce();
  EXPECT_EQ(std::string::npos, log.find("Generating asteroid for player")) << log;
  EXPECT_NE(std::string::npos, log.find("info: Msg: Loaded saves/Default.new.hvb and saving to it, as saves/Default.hvb "
                                        "could not be read \n"))
      << log;
  EXPECT_EQ(HandMadeShip(), ReadShip(game.File("saves/Default.new.hvb")));
  EXPECT_FALSE(FileExists(game.File("saves/Default.new.1.hvb")));

  // The file is back, but as a copy saved before the save beside it: the run goes on with the
  // newer save beside it and brings that ship home to saves/Default.hvb, keeping the file's own
  // ship in saves/Default.hvb.kept; once the save is home, the save beside it is removed. The next run finds
  // saves/Default.hvb alone and says nothing of it.
  std::filesystem::remove_all(game.File("saves/Default.hvb"));
  Bytes back = HandMadeShip();
  back[1] = 4;
  back.erase(back.begin() + 2 + 4, back.begin() + 2 + 9);  // the name "Hand"
  WriteGz(game.File("saves/Default.hvb"), back);
  struct stat besideInfo;
  ASSERT_EQ(0, stat(game.File("saves/Default.new.hvb").c_str(), &besideInfo));
  timespec before[2] = {besideInfo.st_mtim, besideInfo.st_mtim};
  before[0].tv_sec -= 3600;
  before[1].tv_sec -= 3600;
  ASSERT_EQ(0, utimensat(AT_FDCWD, game.File("saves/Default.hvb").c_str(), before, 0));
  log = runOnce();
  EXPECT_NE(std::string::npos, log.find("info: Msg: Loaded saves/Default.new.hvb, the newest save, and saving to "
                                        "saves/Default.hvb; its older ship is kept as saves/Default.hvb.kept \n"))
      << log;
  EXPECT_EQ(HandMadeShip(), ReadShip(game.File("saves/Default.hvb")));
  EXPECT_EQ(back, ReadShip(game.File("saves/Default.hvb.kept")));
  EXPECT_FALSE(FileExists(game.File("saves/Default.new.hvb")));
  EXPECT_FALSE(FileExists(game.File("saves/Default.new.1.hvb")));
  log = runOnce();
  EXPECT_EQ(std::string::npos, log.find("info: Msg: ")) << log;
  EXPECT_EQ(HandMadeShip(), ReadShip(game.File("saves/Default.hvb")));
  EXPECT_FALSE(FileExists(game.File("saves/Default.new.hvb")));
}

TEST(ShipFiles, DamagedSavedShipNeitherCrashesNorIsLost) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage", std::string("\x01\xF0 this is not a ship file at all", 33)},
      {"cut gzip", [] {
         Bytes packed;
         Bytes ship = HandMadeShip();
         GzipBytes(ship.data(), ship.size(), &packed);
         return std::string(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameDirectory game;
    WriteFile(game.File("saves/Default.hvb"), c.bytes);
    ProgramOptions options;
    options.runSeconds = 1.0;
    ProgramRun run = RunProgramIn(game.path(), options);
    EXPECT_TRUE(run.sawWindow);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.exitStatus);
    // The damaged original is kept beside the new save, and a message line says so: the next
    // start empties errors.txt, and the save at quit has written over the file.
    EXPECT_EQ(c.bytes, ReadFile(game.File("saves/Default.hvb.damaged")));
    EXPECT_TRUE(FileExists(game.File("saves/Default.hvb")));
    const std::string log = ReadFile(game.File("errors.txt"));
    EXPECT_NE(std::string::npos, log.find("info: Msg: saves/Default.hvb could not be read whole: ")) << log;
    EXPECT_NE(std::string::npos, log.find(" loaded; the original is kept as saves/Default.hvb.damaged \n")) << log;
  }
}

// A cut saves/Default.hvb whose original cannot be kept (every .damaged name is taken) used to
// be loaded in part by every run, each run saving to a new name beside it, so what one run
// built came back in none. Now the first run goes on with the part and saves beside it; the
// next goes on with that save, the newer, and writes it back there, and the message line names
// it. Once a copy name is free again the save beside it is still the newer and goes on.
TEST(ShipFiles, ACutShipFileThatCannotBeCopiedComesBackWithTheLastRunsBuilding) {
  GameDirectory game;
  ASSERT_GT(StartFreshAndQuit(game), 0);
  // The file ends inside a record that follows all of the rock: the part holds the whole rock
  // the runs aim at, and the cut record is lost.
  Bytes image = ReadShip(game.File("saves/Default.hvb"));
  for (uint16_t word : {0, 999, 999, 2, 2 | (1 << 5), 1}) PutWord(&image, word);
  Bytes packed;
  ASSERT_EQ(1, GzipBytes(image.data(), image.size(), &packed));
  const std::string cut(packed.begin(), packed.end());
  const std::string file = game.File("saves/Default.hvb");
  WriteFile(file, cut);
  // Saved an hour ago: the runs' saves come after it, however fast they run.
  timespec hourAgo[2];
  clock_gettime(CLOCK_REALTIME, &hourAgo[0]);
  hourAgo[0].tv_sec -= 3600;
  hourAgo[1] = hourAgo[0];
  ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), hourAgo, 0));
  WriteFile(game.File("saves/Default.hvb.damaged"), "other bytes");
  for (int n = 1; n <= 99; ++n) WriteFile(game.File("saves/Default.hvb.damaged." + std::to_string(n)), "other bytes");
  const std::string goOn =
      "info: Msg: Loaded saves/Default.new.hvb and saving to it, as saves/Default.hvb could not be read whole \n";

  // Run 1: the part of the file, one block built on it, saved beside it.
  ProgramRun first = RunAtRock(game, [](PlaySession& session) { session.Click(1); });
  ExpectCleanExit(first, game);
  std::string log = ReadFile(game.File("errors.txt"));
  const std::string mark = "info: Msg: saves/Default.hvb could not be read whole: ";
  const size_t at = log.find(mark);
  ASSERT_NE(std::string::npos, at) << log;
  const int part = atoi(log.c_str() + at + mark.size());
  ASSERT_GT(part, 0);
  EXPECT_NE(std::string::npos,
            log.find(mark + std::to_string(part) + " blocks loaded; it is left as it is, as no copy of it could be "
                                                   "kept, and saving to saves/Default.new.hvb \n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("is cut or damaged: loaded the " + std::to_string(part) + " blocks")) << log;
  EXPECT_EQ(part + 1, CountSavedBlocks(game.File("saves/Default.new.hvb")));

  // Run 2: run 1's ship, with its block, and one more built on it, back in the same file.
  ProgramRun second = RunAtRock(game, [](PlaySession& session) { session.Click(1); });
  ExpectCleanExit(second, game);
  log = ReadFile(game.File("errors.txt"));
  EXPECT_NE(std::string::npos, log.find(goOn)) << log;
  EXPECT_EQ(part + 2, CountSavedBlocks(game.File("saves/Default.new.hvb")));
  EXPECT_FALSE(FileExists(game.File("saves/Default.new.1.hvb")));
  EXPECT_EQ(cut, ReadFile(file));
  EXPECT_EQ("other bytes", ReadFile(game.File("saves/Default.hvb.damaged.99")));

  // A copy name is free again: the save beside it is still the newer, and the run goes on with
  // it; the cut file stays as it is and no copy of it is made.
  ASSERT_EQ(0, unlink(game.File("saves/Default.hvb.damaged.7").c_str()));
  ProgramOptions options;
  options.runSeconds = 1.0;
  ProgramRun third = RunProgramIn(game.path(), options);
  ExpectCleanExit(third, game);
  log = ReadFile(game.File("errors.txt"));
  EXPECT_NE(std::string::npos, log.find(goOn)) << log;
  EXPECT_EQ(part + 2, CountSavedBlocks(game.File("saves/Default.new.hvb")));
  EXPECT_EQ(cut, ReadFile(file));
  EXPECT_FALSE(FileExists(game.File("saves/Default.hvb.damaged.7")));
}

// Saves used to set each file they wrote to 0664: under umask 077 others could read the ship
// and the options, and a ship file made 0600 became 0664 at the next save. Now a new file
// gets 0666 less the umask and a file that replaces another keeps its mode, through the Esc
// save, the options write-back at start and the save at quit.
TEST(ShipFiles, SavesKeepThePlayersPermissions) {
  GameDirectory game;
  auto modeOf = [](const std::string& path) {
    struct stat info;
    EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
    return info.st_mode & 07777;
  };
  const mode_t umaskBefore = umask(077);
  ProgramRun fresh = RunProgramIn(game.path(), {});
  umask(umaskBefore);
  EXPECT_EQ(0, fresh.exitStatus);
  EXPECT_EQ(0600u, modeOf(game.File("saves/Default.hvb")));
  EXPECT_EQ(0600u, modeOf(game.File("config/text/options")));

  ASSERT_EQ(0, chmod(game.File("saves/Default.hvb").c_str(), 0640));
  ASSERT_EQ(0, chmod(game.File("config/text/options").c_str(), 0640));
  const std::string ship = game.File("saves/Default.hvb");
  auto inodeOf = [](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  ProgramRun run = RunProgramIn(game.path(), PlayOptions([&](PlaySession& session) {
    ProgramRun shot;
    WaitUntilPlayable(session, &shot);
    // The Esc save renames a new file over the ship file: a new inode shows it is done.
    const auto before = inodeOf(ship);
    Tap(session, XK_Escape);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (inodeOf(ship) == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(before, inodeOf(ship)) << "the Esc save never replaced the ship file";
    EXPECT_EQ(0640u, modeOf(ship));
    Tap(session, XK_Escape);
  }));
  ExpectCleanExit(run, game);
  EXPECT_EQ(0640u, modeOf(ship));
  EXPECT_EQ(0640u, modeOf(game.File("config/text/options")));

  // A ship file of another account keeps its owner and group when root saves it.
  ProgramOptions shortRun;
  shortRun.runSeconds = 1.0;
  struct stat info;
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(ship.c_str(), 65534, 65534));
    ProgramRun asRoot = RunProgramIn(game.path(), shortRun);
    ExpectCleanExit(asRoot, game);
    ASSERT_EQ(0, stat(ship.c_str(), &info));
    EXPECT_EQ(65534u, info.st_uid);
    EXPECT_EQ(65534u, info.st_gid);
    EXPECT_EQ(0640u, info.st_mode & 07777);
    ASSERT_EQ(0, chown(ship.c_str(), 0, 0));
  }

  // A ship file made read-only is not written over, by root either: the run saves beside it,
  // with its mode and the owner's write, and says so on screen.
  ASSERT_EQ(0, chmod(ship.c_str(), 0440));
  const std::string readOnly = ReadFile(ship);
  ProgramRun kept = RunProgramIn(game.path(), shortRun);
  ExpectCleanExit(kept, game);
  const std::string log = ReadFile(game.File("errors.txt"));
  EXPECT_NE(std::string::npos, log.find("info: Msg: Loaded saves/Default.hvb and saving to saves/Default.new.hvb, as "
                                        "it is read-only \n"))
      << log;
  EXPECT_EQ(readOnly, ReadFile(ship));
  EXPECT_EQ(0440u, modeOf(ship));
  EXPECT_EQ(0640u, modeOf(game.File("saves/Default.new.hvb")));
  EXPECT_EQ(ReadShip(ship), ReadShip(game.File("saves/Default.new.hvb")));

  // Made writable again, the next run goes on with the newer save beside it, the read-only
  // run's, and brings it home to saves/Default.hvb, which keeps its mode; the file's own ship is
  // kept in saves/Default.hvb.kept, and the save beside it is removed once the ship is home.
  ASSERT_EQ(0, chmod(ship.c_str(), 0640));
  const Bytes beside = ReadShip(game.File("saves/Default.new.hvb"));
  ProgramRun home = RunProgramIn(game.path(), shortRun);
  ExpectCleanExit(home, game);
  const std::string homeLog = ReadFile(game.File("errors.txt"));
  EXPECT_NE(std::string::npos, homeLog.find("info: Msg: Loaded saves/Default.new.hvb, the newest save, and saving to "
                                            "saves/Default.hvb; its older ship is kept as saves/Default.hvb.kept \n"))
      << homeLog;
  EXPECT_EQ(beside, ReadShip(ship));
  EXPECT_EQ(readOnly, ReadFile(game.File("saves/Default.hvb.kept")));
  EXPECT_FALSE(FileExists(game.File("saves/Default.new.hvb")));
  EXPECT_EQ(0640u, modeOf(ship));
}

}  // namespace
