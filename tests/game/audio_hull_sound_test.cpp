// The hull's sound as the player hears it: Stop let go plays the let-go sound only when it lets
// go of a hold.
#include "control/input.h"
#include "control/player.h"
#include "control/ui_mode.h"
#include "platform/keys.h"
#include "sound/sound_fixture.h"

namespace {

using HullSound = SoundTest;

TEST_F(HullSound, StopLetGoPlaysTheLetGoSoundOnlyWhenItLetsGoOfAHold) {
  struct Case {
    const char* name;
    bool holding;
  };
  const Case cases[] = {{"in open space", false}, {"holding the hull", true}};
  ASSERT_EQ(InitSound(), 1);
  const Player saved = LocalPlayer;
  UiMode = UiPlay;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopSource(SlotHullGrab);
    ASSERT_FALSE(IsSourcePlaying(SlotHullGrab));
    LocalPlayer = Player{};
    ResetPlayer(&LocalPlayer);
    if (c.holding) LocalPlayer.body.status |= BodyHoldingHull;
    HandleKey(Options.Stop, PRESS);
    HandleKey(Options.Stop, RELEASE);
    EXPECT_EQ(IsSourcePlaying(SlotHullGrab), c.holding) << "whether the let-go sound plays";
  }
  LocalPlayer = saved;
}

}  // namespace
