/*
 * Starts the sound system on the fixture's files and checks the result through OpenAL source
 * properties, return values and log text. A test prepares files, options or the material catalogue
 * first, because InitSound reads them, and then drives numbered slots. InitSound returns 1 even
 * when sound ends up off, so SoundDisabled and the log show what really happened. A slot still
 * playing refuses a new play, which is why tests stop it or wait for it before using it again.
 * Placement tests add a small catalogue whose material names are the class words.
 */
#include <AL/alc.h>

#include "sound/audio_file.h"
#include "sound/sound_fixture.h"
#include "support/catalogue_fixture.h"

namespace {

TEST_F(SoundTest, StartsWithEverySoundOnItsSlotsAndTheBreathingLoop) {
  // An empty music folder logs a WARN of its own, which would fail the check below that start-up
  // logs none.
  AddSong("a.ogg");
  ASSERT_EQ(InitSound(), 1);
  EXPECT_EQ(SoundDisabled, 0);
  EXPECT_EQ(Log().find("WARN"), std::string::npos) << Log();
  // Each file's slots share one buffer; different files have different buffers.
  for (const SoundBinding& binding : SoundBindings) {
    ALint first = SourceInt(binding.firstSlot, AL_BUFFER);
    // Without this check, slots that all lack a buffer would compare equal at 0 and pass the loop
    // below.
    EXPECT_NE(first, 0) << binding.file;
    for (int slot = binding.firstSlot; slot <= binding.lastSlot; ++slot) {
      EXPECT_EQ(SourceInt(static_cast<uint16_t>(slot), AL_BUFFER), first) << binding.file << " slot " << slot;
      EXPECT_EQ(SourceInt(static_cast<uint16_t>(slot), AL_LOOPING), binding.loops ? AL_TRUE : AL_FALSE)
          << binding.file << " slot " << slot;
    }
  }
  for (uint16_t slot : {0, 1, 60, 61, 62, 63}) EXPECT_EQ(SourceInt(slot, AL_BUFFER), 0) << slot;
  // The overlapping laser bindings leave laser1 on 11, laser2 on 12 and laser3 on 13 to 16.
  EXPECT_NE(SourceInt(11, AL_BUFFER), SourceInt(12, AL_BUFFER));
  EXPECT_NE(SourceInt(12, AL_BUFFER), SourceInt(13, AL_BUFFER));
  EXPECT_EQ(SourceInt(13, AL_BUFFER), SourceInt(16, AL_BUFFER));
  EXPECT_EQ(SourceInt(48, AL_BUFFER), SourceInt(49, AL_BUFFER));
  // Looping slots: the breathing, the heart beats and the jet loop, nothing else.
  for (uint16_t slot : {4, 5, 6, 10, 46}) EXPECT_EQ(SourceInt(slot, AL_LOOPING), AL_TRUE) << slot;
  for (uint16_t slot : {3, 17, 45, 47, 48}) EXPECT_EQ(SourceInt(slot, AL_LOOPING), AL_FALSE) << slot;
  // The slow breathing plays from the start at 3 % of the sound volume.
  EXPECT_TRUE(IsSourcePlaying(SlotSlowBreathing));
  EXPECT_FLOAT_EQ(SourceFloat(SlotSlowBreathing, AL_GAIN), Options.SoundVolume * 0.03f);
}

TEST_F(SoundTest, GainIsTheProductWithTheSoundVolumeAndPitchIsTaken) {
  Options.SoundVolume = 0.8f;
  ASSERT_EQ(InitSound(), 1);
  EXPECT_EQ(SetSourceGain(SlotJetStart, 0.5f), 1);
  EXPECT_FLOAT_EQ(SourceFloat(SlotJetStart, AL_GAIN), 0.4f);
  EXPECT_EQ(SetSourcePitch(SlotJetStart, 1.25f), 1);
  EXPECT_FLOAT_EQ(SourceFloat(SlotJetStart, AL_PITCH), 1.25f);
  // The arguments are slot, pitch, gain. Only the gain is scaled: 0.8 x 0.25 gives 0.2, while the
  // pitch stays 1.5.
  EXPECT_TRUE(PlaySound(2, 1.5f, 0.25f));
  EXPECT_FLOAT_EQ(SourceFloat(2, AL_GAIN), 0.2f);
  EXPECT_FLOAT_EQ(SourceFloat(2, AL_PITCH), 1.5f);
}

TEST_F(SoundTest, ABusySlotRefusesAnotherPlayButTakesItsGainAndPitch) {
  ASSERT_EQ(InitSound(), 1);
  EXPECT_TRUE(PlaySound(50, 1.0f, 0.5f));
  // The refused call still writes its pitch and gain, so the sound already playing changes from
  // pitch 1 to 2 and from gain 0.5 to 0.25.
  EXPECT_FALSE(PlaySound(50, 2.0f, 0.25f));
  EXPECT_FALSE(PlaySource(50));
  EXPECT_TRUE(IsSourcePlaying(50));
  EXPECT_FLOAT_EQ(SourceFloat(50, AL_PITCH), 2.0f);
  // The expected gain equals the requested one, so this relies on the fixture leaving
  // Options.SoundVolume at 1.
  EXPECT_FLOAT_EQ(SourceFloat(50, AL_GAIN), 0.25f);
  // Stopping frees the slot at once.
  EXPECT_EQ(StopSource(50), 1);
  EXPECT_FALSE(IsSourcePlaying(50));
  EXPECT_TRUE(PlaySource(50));
}

TEST_F(SoundTest, ASlotIsFreeAgainWhenItsSoundHasEnded) {
  ASSERT_EQ(InitSound(), 1);
  // This play occupies the slot. The wait below retries the play itself, so it succeeds only once
  // the first click has ended and the slot is free.
  ASSERT_TRUE(PlayClickSound());
  // ALURE's update thread sees the short click end and runs the end callback.
  EXPECT_TRUE(WaitFor([] { return PlayClickSound(); }));
  EXPECT_FLOAT_EQ(SourceFloat(SlotClick, AL_GAIN), 0.9f);
}

TEST_F(SoundTest, HullGrabAndReleasePlayOnTheirSlotAtTheirPitches) {
  ASSERT_EQ(InitSound(), 1);
  EXPECT_TRUE(PlayHullGrabSound());
  EXPECT_FLOAT_EQ(SourceFloat(SlotHullGrab, AL_PITCH), 16.0f);
  EXPECT_FLOAT_EQ(SourceFloat(SlotHullGrab, AL_GAIN), 0.5f);
  // Grab and release share one slot, so without this stop the release would be refused as busy.
  StopSource(SlotHullGrab);
  EXPECT_TRUE(PlayHullReleaseSound());
  EXPECT_FLOAT_EQ(SourceFloat(SlotHullGrab, AL_PITCH), 14.0f);
}

TEST_F(SoundTest, SlotsPastTheTableAreRefused) {
  // Sound is on here, so the refusals below come from the slot number alone: valid slots run from
  // 0 to 63, and 64 is the first one past them.
  ASSERT_EQ(InitSound(), 1);
  EXPECT_FALSE(PlaySound(64, 1.0f, 1.0f));
  EXPECT_FALSE(PlaySource(65535));
  EXPECT_EQ(SetSourceGain(64, 1.0f), 0);
  EXPECT_EQ(StopSource(64), 0);
  EXPECT_FALSE(IsSourcePlaying(64));
}

// Swaps in a catalogue in which each material's name is a single word, so a test picks a placement
// sound by material index: 1 is soft, 5 is hard, 9 is metal.
class PlaceSoundTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // Must come before the install, which replaces the tables that TearDown puts back.
    saved_ = SaveCatalogue();
    InstallEmptyCatalogue(1, 13);  // materials 1 to 12, 13 the terminator
    const char* words[] = {"", "soft", "organic", "medium", "plastic", "hard", "ceramic",
                           "stone", "crystal", "metal", "Metal", "wood"};
    // Starts at 1 so that word and material indices match. The array ends at index 11, so material
    // 12 gets its name separately.
    for (int i = 1; i < 12; ++i) snprintf(Materials[i].name, MaterialNameSize, "%s", words[i]);
    snprintf(Materials[12].name, MaterialNameSize, "tech");
  }
  void TearDown() override {
    FreeInstalledCatalogue();
    RestoreCatalogue(saved_);
    SoundTest::TearDown();
  }
  SavedCatalogue saved_;
};

TEST_F(PlaceSoundTest, SevenSoftPlacementsInARowRunOutOnTheSeventh) {
  ASSERT_EQ(InitSound(), 1);
  // Six plays fill the six soft slots, 17 to 22. They must all still be sounding when the seventh
  // comes, so the fixture's sounds have to outlast this loop.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PlayPlaceSound(1), 1);
  for (uint16_t slot = 17; slot <= 22; ++slot) EXPECT_TRUE(IsSourcePlaying(slot)) << slot;
  EXPECT_EQ(Log().find("Ran out of SoftPlace sounds"), std::string::npos);
  // Running out is not a failure to the caller: the result is still 1 and only the log tells.
  EXPECT_EQ(PlayPlaceSound(1), 1);
  EXPECT_EQ(CountOf(Log(), "WARN: Ran out of SoftPlace sounds \n"), 1) << Log();
  // Slot 23 belongs to the medium class, so a seventh soft sound must not spill into it.
  EXPECT_FALSE(IsSourcePlaying(23));
  EXPECT_FLOAT_EQ(SourceFloat(17, AL_GAIN), 0.4f);
}

TEST_F(PlaceSoundTest, EachClassWordPlaysOnItsPoolWithItsGain) {
  ASSERT_EQ(InitSound(), 1);
  struct Case {
    uint16_t material;
    uint16_t slot;
    float gain;
  };
  // Material 1 is left out because soft and organic share the pool starting at 17; after one of
  // them has played, the idle check on slot 17 would fail for the other.
  const Case cases[] = {{2, 17, 0.4f}, {3, 23, 0.5f}, {4, 24, 0.5f}, {5, 29, 0.6f}, {6, 30, 0.6f},
                        {7, 31, 0.6f}, {8, 32, 0.6f}, {9, 35, 0.6f}, {12, 36, 0.6f}};
  for (const Case& c : cases) {
    // Shows that no earlier case has started this slot, so the play below must be what starts it.
    EXPECT_FALSE(IsSourcePlaying(c.slot)) << Materials[c.material].name;
    PlayPlaceSound(c.material);
    EXPECT_TRUE(IsSourcePlaying(c.slot)) << Materials[c.material].name;
    EXPECT_FLOAT_EQ(SourceFloat(c.slot, AL_GAIN), c.gain) << Materials[c.material].name;
  }
}

TEST_F(PlaceSoundTest, UnknownWordsAndACapitalisedWordPlaceSilently) {
  ASSERT_EQ(InitSound(), 1);
  // The match is case-sensitive: 10 is "Metal" and stays silent, while 9, "metal", plays on slot
  // 35. 11 is "wood", which has no sound, and SetUp gives 0 no word.
  for (uint16_t material : {10, 11, 0}) EXPECT_EQ(PlayPlaceSound(material), 1);
  for (uint16_t slot = 17; slot <= 44; ++slot) EXPECT_FALSE(IsSourcePlaying(slot)) << slot;
  EXPECT_EQ(Log().find("Ran out"), std::string::npos);
}

TEST_F(PlaceSoundTest, AMaterialIndexPastTheCatalogueIsRefusedWithOneLine) {
  ASSERT_EQ(InitSound(), 1);
  // 13 is the terminator's index and so the first one refused. The result is 1 here too, so only
  // the log line marks the refusal.
  EXPECT_EQ(PlayPlaceSound(13), 1);
  EXPECT_EQ(PlayPlaceSound(65535), 1);
  EXPECT_EQ(CountOf(Log(), "outside the catalogue"), 2) << Log();
  for (uint16_t slot = 17; slot <= 44; ++slot) EXPECT_FALSE(IsSourcePlaying(slot)) << slot;
}

TEST_F(PlaceSoundTest, DisableSoundOpensNoDeviceAndEveryPlayFails) {
  // Has to be set before InitSound, which then skips the music list as well: SongCount stays 0
  // although a song was added.
  Options.DisableSound = 1;
  AddSong("a.ogg");
  EXPECT_EQ(InitSound(), 1);
  EXPECT_EQ(SoundDisabled, 1);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  EXPECT_EQ(SongCount, 0);
  EXPECT_FALSE(PlaySound(3, 1.0f, 1.0f));
  EXPECT_FALSE(PlaySource(3));
  EXPECT_EQ(SetSourceGain(3, 1.0f), 0);
  EXPECT_EQ(StopSource(3), 0);
  EXPECT_EQ(PlaySong(0), 0);
  // Without a device no pool ever plays: placing is silent and logs nothing, every time.
  for (uint16_t material : {1, 3, 5, 9, 12}) EXPECT_EQ(PlayPlaceSound(material), 1);
  EXPECT_EQ(Log().find("Ran out"), std::string::npos) << Log();
  EXPECT_EQ(ShutdownSound(), 0);
}

TEST_F(PlaceSoundTest, SoundSwitchedOffByAMissingFilePlacesQuietly) {
  ASSERT_EQ(remove(SoundPath("organicairlock.ogg").c_str()), 0);
  ASSERT_EQ(InitSound(), 1);
  ASSERT_EQ(SoundDisabled, 1);
  // Eight placements exceed the six soft slots, so treating a failed play as a busy slot would log
  // that the pool ran out. Unlike with DisableSound, the device is open here.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(PlayPlaceSound(1), 1);
  EXPECT_EQ(Log().find("Ran out"), std::string::npos) << Log();
}

TEST_F(SoundTest, AMissingFileStopsTheLoadingButTheMusicListStillLoads) {
  ASSERT_EQ(remove(SoundPath("placehard.ogg").c_str()), 0);
  AddSong("a.ogg");
  EXPECT_EQ(InitSound(), 1);
  EXPECT_EQ(SoundDisabled, 1);
  std::string log = Log();
  size_t buffer = log.find("WARN: Could not make audio buffer from file \n");
  size_t files = log.find("WARN: Could not load audio files \n");
  EXPECT_NE(buffer, std::string::npos) << log;
  EXPECT_NE(files, std::string::npos) << log;
  EXPECT_LT(buffer, files);
  // A count of one shows that loading stops at the first bad file instead of trying the rest.
  EXPECT_EQ(CountOf(log, "Could not make audio buffer"), 1);
  EXPECT_EQ(SongCount, 1);
  EXPECT_EQ(MusicDisabled, 0);
  // The files before it stay bound; the ones after it were never loaded.
  EXPECT_NE(SourceInt(23, AL_BUFFER), 0);
  EXPECT_EQ(SourceInt(29, AL_BUFFER), 0);
  EXPECT_EQ(SourceInt(35, AL_BUFFER), 0);
  EXPECT_FALSE(IsSourcePlaying(SlotSlowBreathing));
  // The song list is loaded and MusicDisabled is 0, yet no song plays, because SoundDisabled
  // blocks music too.
  EXPECT_EQ(PlaySong(0), 0);
}

// In place of a sound file: a FIFO and a link to /dev/zero block the decoder for good, a link
// to /dev/urandom costs seconds, an oversized file would be decoded whole. Each is skipped
// with a line naming it, unopened; start-up runs in a child with a deadline, so a file that
// blocks fails the test instead of hanging it.
TEST_F(SoundTest, ASoundPathThatIsNoRegularFileOfASoundsSizeIsSkippedUnopened) {
  const std::string path = SoundPath("impact.ogg");
  struct Case {
    const char* name;
    int (*make)(const char* path);
  } cases[] = {
      {"fifo", [](const char* p) { return mkfifo(p, 0644); }},
      {"link to /dev/zero", [](const char* p) { return symlink("/dev/zero", p); }},
      {"link to /dev/urandom", [](const char* p) { return symlink("/dev/urandom", p); }},
      {"oversized file", [](const char* p) { return truncate(p, static_cast<off_t>(SoundFileCapBytes() + 1)); }},
      {"folder", [](const char* p) { return mkdir(p, 0775); }},
  };
  for (const Case& c : cases) {
    // Starts the log afresh, so the count of one below applies to this case alone.
    InitErrorLog();
    // mkfifo, symlink and mkdir fail on a path that exists, so the sound file goes first. truncate
    // instead needs the file there, and stretches it to one byte past the cap.
    if (std::string(c.name) != "oversized file") {
      ASSERT_EQ(remove(path.c_str()), 0) << c.name;
    }
    ASSERT_EQ(c.make(path.c_str()), 0) << c.name;
    int status = RunInChildBeforeAlarm([] {
      int result = InitSound();
      // Read before the shutdown, which sets SoundDisabled to 1 itself and would make this true in
      // any case.
      bool off = SoundDisabled == 1;
      ShutdownSound();
      return result == 1 && off ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << c.name << (status == -1 ? ": start-up blocked" : "");
    std::string log = Log();
    EXPECT_EQ(CountOf(log, "WARN: Skipped audio file config/audio/sounds/impact.ogg: "), 1) << c.name << log;
    EXPECT_NE(log.find("WARN: Could not load audio files"), std::string::npos) << c.name << log;
    ASSERT_EQ(remove(path.c_str()), 0) << c.name;
    // Puts a regular sound file back, since the next case begins by removing or stretching it.
    WriteWavSeconds(path, FixtureSoundSeconds);
  }
}

TEST_F(SoundTest, ALinkToARegularSoundFileStillLoads) {
  const std::string path = SoundPath("impact.ogg");
  ASSERT_EQ(rename(path.c_str(), "impact-real.wav"), 0);
  // A relative link resolves from its own folder, config/audio/sounds, so three steps up reach the
  // working directory where the renamed file lies.
  ASSERT_EQ(symlink("../../../impact-real.wav", path.c_str()), 0);
  ASSERT_EQ(InitSound(), 1);
  EXPECT_EQ(SoundDisabled, 0);
  EXPECT_NE(SourceInt(SlotImpact, AL_BUFFER), 0);
  EXPECT_EQ(Log().find("Skipped"), std::string::npos) << Log();
}

TEST_F(SoundTest, ShutdownReleasesTheDeviceAlsoAfterALaterStepSwitchedSoundOff) {
  ASSERT_EQ(remove(SoundPath("organicairlock.ogg").c_str()), 0);
  EXPECT_EQ(InitSound(), 1);
  ASSERT_EQ(SoundDisabled, 1);
  ASSERT_NE(alcGetCurrentContext(), nullptr);  // the device was opened before the files failed
  // SoundDisabled is already 1 here, so shutdown cannot take that flag to mean that no device is
  // open.
  EXPECT_EQ(ShutdownSound(), 0);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  // Only the start of a message, so it catches every line containing it, for example "Cannot
  // stream song".
  EXPECT_EQ(Log().find("Cannot s"), std::string::npos) << Log();
}

TEST_F(SoundTest, ShutdownEndsEverythingAndIsSafeToRepeat) {
  EXPECT_EQ(ShutdownSound(), 0);  // nothing started yet
  ASSERT_EQ(InitSound(), 1);
  EXPECT_TRUE(PlaySound(2, 1.0f, 1.0f));
  EXPECT_EQ(ShutdownSound(), 0);
  EXPECT_EQ(SoundDisabled, 1);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  EXPECT_FALSE(PlaySound(2, 1.0f, 1.0f));
  EXPECT_EQ(ShutdownSound(), 0);
  // A new start after a shutdown finds every slot free again.
  ASSERT_EQ(InitSound(), 1);
  // Slot 2 was still playing at the first shutdown; a busy mark left over from then would make
  // this play fail.
  EXPECT_TRUE(PlaySound(2, 1.0f, 1.0f));
  EXPECT_EQ(Log().find("Cannot s"), std::string::npos) << Log();
}

TEST_F(SoundTest, LoadingIntoSourcesBindsTheRangeAndLoopsWhenAsked) {
  ASSERT_EQ(InitSound(), 1);
  // Start-up leaves 60 to 63 without a buffer, so what is found there comes from this call. The
  // last slot is included in the range.
  EXPECT_EQ(LoadSoundIntoSources(SoundPath("impact.ogg").c_str(), 60, 63, true), 1);
  EXPECT_NE(SourceInt(60, AL_BUFFER), 0);
  EXPECT_EQ(SourceInt(60, AL_BUFFER), SourceInt(63, AL_BUFFER));
  EXPECT_EQ(SourceInt(63, AL_LOOPING), AL_TRUE);
  // A slot of -1 still reports success but leaves slot 0 without a buffer.
  EXPECT_EQ(LoadSoundIntoSource(SoundPath("impact.ogg").c_str(), -1, false), 1);
  EXPECT_EQ(SourceInt(0, AL_BUFFER), 0);
  EXPECT_EQ(LoadSoundIntoSource("config/audio/sounds/none.ogg", 0, false), 0);
  EXPECT_NE(Log().find("WARN: Could not make audio buffer from file \n"), std::string::npos);
}

TEST_F(SoundTest, StoppingTheMusicSlotClearsSongPlaying) {
  // Five seconds keep the song going until the stop, so it is the stop that clears SongPlaying and
  // not the song's end.
  AddSong("a.ogg", 5.0f);
  ASSERT_EQ(InitSound(), 1);
  EXPECT_EQ(PlaySong(0), 5);
  EXPECT_EQ(SongPlaying, 1);
  EXPECT_EQ(StopSource(SlotMusic), 1);
  EXPECT_EQ(SongPlaying, 0);
}

// The end callback also stops a song that plays out on ALURE's own thread.
TEST_F(SoundTest, ASongThatEndsClearsSongPlayingOnTheUpdateThread) {
  AddSong("a.ogg", 0.5f);
  ASSERT_EQ(InitSound(), 1);
  // The 0 is the truncated length and not a failure; SongPlaying tells the two apart here.
  EXPECT_EQ(PlaySong(0), 0);  // half a second: 0 whole seconds
  EXPECT_EQ(SongPlaying, 1);
  // The flag is cleared on another thread at a time the test cannot fix, so it is polled.
  EXPECT_TRUE(WaitFor([] { return SongPlaying == 0; }));
}

}  // namespace
