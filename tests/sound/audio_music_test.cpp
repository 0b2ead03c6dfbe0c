#include <unistd.h>

#include "sound/audio_file.h"
#include "sound/sound_fixture.h"

namespace {

class MusicTest : public SoundTest {
 protected:
  std::string SongAt(int index) const {
    std::string path = MusicList[index];
    return path.substr(path.rfind('/') + 1);
  }
  int IndexOf(const std::string& name) const {
    for (int i = 0; i < SongCount; ++i) {
      if (SongAt(i) == name) return i;
    }
    return -1;
  }
};

TEST_F(MusicTest, TheFirstSongIsFoundAndEveryEntryIsASong) {
  AddSong("b-side.ogg");
  AddSong(FirstSongName);
  AddSong("c-side.ogg");
  mkdir(SongPath("folder").c_str(), 0775);  // any entry, file or not, is a song
  ASSERT_TRUE(LoadMusicList());
  EXPECT_EQ(SongCount, 4);
  ASSERT_NE(FirstSongIndex, 0xff);
  EXPECT_EQ(SongAt(FirstSongIndex), FirstSongName);
  EXPECT_EQ(std::string(MusicList[0]).rfind("config/audio/music/", 0), 0u);
  EXPECT_EQ(IndexOf("."), -1);
  EXPECT_EQ(IndexOf(".."), -1);
}

TEST_F(MusicTest, WithoutTheFirstSongItsIndexStaysUnset) {
  AddSong("b-side.ogg");
  ASSERT_TRUE(LoadMusicList());
  EXPECT_EQ(FirstSongIndex, 0xff);
}

TEST_F(MusicTest, AMissingFolderIsAnErrorAndMusicIsOff) {
  rmdir(MusicFolder);
  EXPECT_EQ(InitSound(), 1);
  EXPECT_EQ(SoundDisabled, 0);
  EXPECT_EQ(MusicDisabled, 1);
  std::string log = Log();
  EXPECT_NE(log.find("*ERR: Cannot open music directory \n"), std::string::npos) << log;
  EXPECT_NE(log.find("WARN: Could not load music files \n"), std::string::npos) << log;
  EXPECT_EQ(PlaySong(-1), 0);
  EXPECT_EQ(SongPlaying, 0);
}

TEST_F(MusicTest, AnEmptyFolderOnlyWarns) {
  EXPECT_EQ(InitSound(), 1);
  EXPECT_EQ(MusicDisabled, 1);
  std::string log = Log();
  EXPECT_EQ(log.find("*ERR"), std::string::npos) << log;
  EXPECT_NE(log.find("WARN: Could not load music files \n"), std::string::npos) << log;
  EXPECT_EQ(PlaySong(static_cast<int8_t>(FirstSongIndex)), 0);
}

TEST_F(MusicTest, EntriesPastTheListsRoomAreLeftOutWithOneLine) {
  for (int i = 0; i < 40; ++i) WriteFile(SongPath("song" + std::to_string(i) + ".ogg"), "x");
  ASSERT_TRUE(LoadMusicList());
  EXPECT_EQ(SongCount, MusicListSize);
  EXPECT_EQ(CountOf(Log(), "left out"), 1) << Log();
  for (int i = 0; i < MusicListSize; ++i) EXPECT_NE(MusicList[i], nullptr);
}

TEST_F(MusicTest, ARandomSongNeverRepeatsTheLastOne) {
  AddSong("a.ogg");
  AddSong("b.ogg");
  AddSong("c.ogg");
  ASSERT_EQ(InitSound(), 1);
  // LastSongIndex starts at 0, so the first random pick is never entry 0.
  PlaySong(-1);
  EXPECT_NE(LastSongIndex, 0);
  for (int i = 0; i < 12; ++i) {
    int before = LastSongIndex;
    PlaySong(-1);
    EXPECT_NE(LastSongIndex, before);
    EXPECT_GE(LastSongIndex, 0);
    EXPECT_LT(LastSongIndex, 3);
  }
  EXPECT_NE(Log().find("info: Playing song "), std::string::npos);
}

TEST_F(MusicTest, ASingleSongIsTakenAgainAndAgain) {
  AddSong("only.ogg");
  ASSERT_EQ(InitSound(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PlaySong(-1), 3);
    EXPECT_EQ(LastSongIndex, 0);
  }
}

TEST_F(MusicTest, TheFirstSongRequestPlaysIt) {
  AddSong("a.ogg");
  AddSong(FirstSongName, 4.0f);
  ASSERT_EQ(InitSound(), 1);
  EXPECT_EQ(PlaySong(static_cast<int8_t>(FirstSongIndex)), 4);
  EXPECT_EQ(LastSongIndex, FirstSongIndex);
  EXPECT_TRUE(IsSourcePlaying(SlotMusic));
  EXPECT_FLOAT_EQ(SourceFloat(SlotMusic, AL_GAIN), Options.MusicVolume * 0.5f);
}

TEST_F(MusicTest, MusicVolumeBelowTheThresholdPlaysNothing) {
  AddSong("a.ogg");
  ASSERT_EQ(InitSound(), 1);
  Options.MusicVolume = 0.19f;
  EXPECT_EQ(PlaySong(0), 0);
  EXPECT_EQ(SongPlaying, 0);
  EXPECT_EQ(Log().find("Playing song"), std::string::npos);
  Options.MusicVolume = 0.2f;
  EXPECT_EQ(PlaySong(0), 3);
  EXPECT_EQ(SongPlaying, 1);
  EXPECT_FLOAT_EQ(SourceFloat(SlotMusic, AL_GAIN), 0.1f);
}

TEST_F(MusicTest, ASongLengthIsTruncatedToWholeSeconds) {
  WriteWav(SongPath("long.ogg"), 210.9f * 8000, 8000, 8);  // 210.9 seconds
  ASSERT_EQ(InitSound(), 1);
  EXPECT_EQ(PlaySong(0), 210);
}

TEST_F(MusicTest, AnUnplayableEntryIsAnErrorAndLeavesSongPlayingSet) {
  WriteFile(SongPath("notes.txt"), "not a song");
  ASSERT_EQ(InitSound(), 1);
  ASSERT_EQ(SongCount, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(PlaySong(0), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("config/audio/music/notes.txt: "), std::string::npos) << out;
  EXPECT_NE(Log().find("*ERR: Cannot stream song \n"), std::string::npos) << Log();
  EXPECT_EQ(SongPlaying, 1);
}

// A FIFO among the songs blocked the song change's thread for good when its turn came; a link
// to a device streamed forever. Such an entry stays in the list but is skipped, unopened, with
// a line naming it; the song change runs in a child with a deadline, so a block fails the test.
TEST_F(MusicTest, ASongThatIsNoRegularFileOfASongsSizeIsSkippedUnopened) {
  struct Case {
    const char* name;
    int (*make)(const char* path);
  } cases[] = {
      {"fifo", [](const char* p) { return mkfifo(p, 0644); }},
      {"link to /dev/zero", [](const char* p) { return symlink("/dev/zero", p); }},
      {"oversized file", [](const char* p) { return truncate(p, static_cast<off_t>(SongFileCapBytes() + 1)); }},
  };
  for (const Case& c : cases) {
    InitErrorLog();
    const std::string path = SongPath(FirstSongName);
    if (std::string(c.name) == "oversized file") AddSong(FirstSongName, 2.0f);
    ASSERT_EQ(c.make(path.c_str()), 0) << c.name;
    int status = RunInChildBeforeAlarm([] {
      if (InitSound() != 1 || SongCount != 1 || FirstSongIndex != 0) return 2;
      uint16_t seconds = PlaySong(static_cast<int8_t>(FirstSongIndex));
      bool playing = IsSourcePlaying(SlotMusic);
      ShutdownSound();
      return seconds == 0 && !playing ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << c.name << (status == -1 ? ": the song change blocked" : "");
    std::string log = Log();
    EXPECT_EQ(CountOf(log, "WARN: Skipped audio file config/audio/music/Ambervane-DriftLoop.ogg: "), 1)
        << c.name << log;
    ASSERT_EQ(remove(path.c_str()), 0) << c.name;
  }
}

TEST_F(MusicTest, AnIndexAtOrPastTheCountIsRefused) {
  AddSong("a.ogg");
  ASSERT_EQ(InitSound(), 1);
  EXPECT_EQ(PlaySong(1), 0);
  EXPECT_EQ(PlaySong(127), 0);
  EXPECT_EQ(SongPlaying, 0);
  EXPECT_EQ(CountOf(Log(), "refused"), 2) << Log();
  EXPECT_EQ(Log().find("Playing song"), std::string::npos);
}

TEST_F(MusicTest, ANewSongReplacesOneStillPlaying) {
  AddSong("a.ogg", 6.0f);
  AddSong("b.ogg", 5.0f);
  ASSERT_EQ(InitSound(), 1);
  EXPECT_EQ(PlaySong(0), 6);
  EXPECT_TRUE(IsSourcePlaying(SlotMusic));
  // The first stream is still being fed; the slot lets go of it before it is destroyed.
  EXPECT_EQ(PlaySong(1), 5);
  EXPECT_TRUE(IsSourcePlaying(SlotMusic));
  EXPECT_EQ(SongPlaying, 1);
  LetMix(0.3);  // the update thread feeds it
  EXPECT_TRUE(IsSourcePlaying(SlotMusic));
}

TEST_F(MusicTest, ApplyMusicVolumeFollowsTheOptionWhileASongPlays) {
  AddSong("a.ogg", 5.0f);
  ASSERT_EQ(InitSound(), 1);
  PlaySong(0);
  Options.MusicVolume = 0.6f;
  ApplyMusicVolume();
  EXPECT_FLOAT_EQ(SourceFloat(SlotMusic, AL_GAIN), 0.3f);
}

}  // namespace

namespace {

// A song streams from its file and a sound is decoded whole: a player's long song, far past the
// 16 MiB a fixed cap once allowed, is opened, and only a file past the machine's share (a
// sparse one here) is skipped, with its line; a sound may take a sixteenth of that.
TEST_F(MusicTest, ALongSongIsOpenedAndOnlyAFilePastWhatTheMachineHoldsIsSkipped) {
  const std::string path = SongPath("long.ogg");
  WriteFile(path, "x");
  constexpr off_t LongSong = 40 << 20;
  ASSERT_EQ(truncate(path.c_str(), LongSong), 0);
  EXPECT_EQ(IsOpenableAudioFile(path.c_str(), SongFileCapBytes()), 1);
  EXPECT_EQ(IsOpenableAudioFile(path.c_str(), SoundFileCapBytes()), 1);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(SongFileCapBytes() + 1)), 0);
  EXPECT_EQ(IsOpenableAudioFile(path.c_str(), SongFileCapBytes()), 0);
  EXPECT_NE(Log().find("Skipped audio file " + path), std::string::npos) << Log();
  EXPECT_LT(SoundFileCapBytes(), SongFileCapBytes());
}

}  // namespace
