#include "control/movement.h"
#include "control/player.h"
#include "game/scheduler.h"
#include "game/ship_motion.h"
#include "sound/sound_fixture.h"

namespace {

// The jet sources follow the jet-sound states: start sound, then the loop, then the end sound.
class JetSources : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    AddSong("a.ogg");
    ASSERT_EQ(InitSound(), 1);
    player_ = Player{};
    JetSoundState = 0;
    JetSoundDeadline = 0;
    MovementState = MovementFree;
    JetThrust = 90.0f;
  }
  Player player_;
};

TEST_F(JetSources, JettingStartsLoopsAndEndsTheJetSounds) {
  player_.controlFlags |= ControlJetting;
  StepJetSound(&player_, 10.0, 10.0);
  EXPECT_TRUE(IsSourcePlaying(SlotJetStart));
  EXPECT_FALSE(IsSourcePlaying(SlotJetLoop));
  // The gain of all three follows the thrust: 90 / 180 of the sound volume.
  for (uint16_t slot : {SlotJetStart, SlotJetLoop, SlotJetEnd}) {
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_GAIN), 0.5f * Options.SoundVolume) << slot;
  }
  StepJetSound(&player_, 10.6, 10.6);  // past the start delay: the loop takes over
  EXPECT_EQ(JetSoundState, 2);
  EXPECT_FALSE(IsSourcePlaying(SlotJetStart));
  EXPECT_TRUE(IsSourcePlaying(SlotJetLoop));
  player_.controlFlags &= static_cast<uint8_t>(~ControlJetting);
  StepJetSound(&player_, 10.7, 10.7);  // released: stopping
  EXPECT_EQ(JetSoundState, 4);
  StepJetSound(&player_, 10.8, 10.8);  // the end sound replaces the loop
  EXPECT_EQ(JetSoundState, 0);
  EXPECT_FALSE(IsSourcePlaying(SlotJetLoop));
  EXPECT_TRUE(IsSourcePlaying(SlotJetEnd));
}

TEST_F(JetSources, AShortBurstGoesStraightToTheEndSound) {
  player_.controlFlags |= ControlJetting;
  StepJetSound(&player_, 10.0, 10.0);
  player_.controlFlags &= static_cast<uint8_t>(~ControlJetting);
  StepJetSound(&player_, 10.3, 10.3);
  StepJetSound(&player_, 10.33, 10.33);
  EXPECT_EQ(JetSoundState, 0);
  EXPECT_FALSE(IsSourcePlaying(SlotJetStart));
  EXPECT_FALSE(IsSourcePlaying(SlotJetLoop));
  EXPECT_TRUE(IsSourcePlaying(SlotJetEnd));
}

}  // namespace
