// The player record's reset.
#include <gtest/gtest.h>

#include <cstring>

#include "control/player.h"

namespace {

// Checks which fields the player resets overwrite and which they leave alone. The tests put marker
// values in a record, run a full or partial reset, then compare both groups. The last test copies
// a record and changes the original afterwards.
TEST(PlayerReset, GivesTheStartState) {
  Player player;
  // Zeroing first gives fields the reset does not write a known value; the markers below then
  // differ from both zero and the start state.
  memset(static_cast<void*>(&player), 0, sizeof player);
  player.body.x = 123;
  player.body.vx = 9;
  player.body.pitch = 30.0f;
  player.body.status = BodyPunctured | BodyHoldingHull;
  player.controlFlags = ToolLaser | ControlJetting;
  player.selection.temperature = 55;
  player.target.cursorBlock.flags = 0x60;  // spin bits survive
  ResetPlayer(&player);
  const PlayerBody& body = player.body;
  EXPECT_EQ(123, body.x);  // position is not touched
  EXPECT_EQ(0, body.vx);
  EXPECT_EQ(0.0f, body.pitch);
  EXPECT_EQ(1.0f, body.cosYaw);
  EXPECT_EQ(200, body.health);
  EXPECT_EQ(1, body.deathTicks);
  EXPECT_EQ(1200, body.auxReserve);
  EXPECT_EQ(30000, body.thrustReserve);
  EXPECT_EQ(32000, body.assistReserve);
  EXPECT_EQ(2000, body.laserPower);
  EXPECT_EQ(0, body.shipIndex);
  // The status is rebuilt around one kept bit: BodyHoldingHull is dropped and BodySuitOn appears.
  EXPECT_EQ(BodySuitOn | BodyPunctured, body.status.load());  // puncture survives
  EXPECT_EQ(ToolBuild, player.controlFlags & ToolModeMask);
  EXPECT_EQ(ControlJetting, player.controlFlags & ControlJetting);

  const BlockTarget& target = player.target;
  EXPECT_EQ(0, target.hitX);
  EXPECT_EQ(0, target.placeY);
  EXPECT_EQ(0, target.anchorZ);
  EXPECT_EQ(TargetSingle, target.modeFlags.load());
  EXPECT_EQ(TargetMenuOpen | TargetReachReset, target.stateFlags & (TargetMenuOpen | TargetReachReset | TargetNoPlacement));
  EXPECT_FLOAT_EQ(10.0f, target.reach);
  for (const Block* b : {&target.cursorBlock, &target.hitBlock}) {
    EXPECT_EQ(1, b->material);
    EXPECT_EQ(1, b->component);
    EXPECT_EQ(Intact, BlockStateOf(b->flags));
    EXPECT_EQ(FacePlusZ, BlockFacingOf(b->flags));
  }
  // 0x60 sets bits 5 and 6, which read back as spin 3, while state and facing in the same byte
  // were rewritten.
  EXPECT_EQ(3, BlockSpinOf(target.cursorBlock.flags));

  EXPECT_EQ(1, player.selection.material);
  EXPECT_EQ(2, player.selection.component);
  EXPECT_EQ(Intact, BlockStateOf(player.selection.flags));
  EXPECT_EQ(FaceAuto, BlockFacingOf(player.selection.flags));
  EXPECT_EQ(55, player.selection.temperature);
}

// The body reset alone leaves laser power at 77 and thrust at 0; the 2000 and 30000 above appear
// only after ResetPlayer.
TEST(PlayerReset, BodyResetClearsSuitButKeepsPuncture) {
  PlayerBody body{};
  body.status = BodySuitOn | BodyPunctured;
  body.laserPower = 77;
  ResetPlayerBody(&body);
  EXPECT_EQ(BodyPunctured, body.status.load());
  EXPECT_EQ(77, body.laserPower);
  EXPECT_EQ(0, body.thrustReserve);
}

TEST(PlayerReset, CursorTruncatesTowardZero) {
  BlockTarget target{};
  // Rounding down would turn -0.5 into -1, and rounding to nearest would turn 12.9 into 13.
  ResetBlockTarget(&target, -0.5f, 12.9f, 9999.99f);
  EXPECT_EQ(0, target.hitX);
  EXPECT_EQ(12, target.hitY);
  EXPECT_EQ(9999, target.hitZ);
  // Converting 1e30f straight to an integer is undefined in C++, so the range must be tested
  // before the cast. hitY shows the rewrite, going from 12 to 0.
  ResetBlockTarget(&target, -5.0f, 1e30f, 3.0f);  // values that fit no cell give 0
  EXPECT_EQ(0, target.hitX);
  EXPECT_EQ(0, target.hitY);
}

TEST(PlayerRecord, CopiesTakeASnapshotOfTheFlagBytes) {
  Player player{};
  ResetPlayer(&player);
  player.controlFlags |= ControlJetting;
  Player copy = player;
  player.controlFlags &= static_cast<uint8_t>(~ControlJetting);
  EXPECT_EQ(ControlJetting, copy.controlFlags & ControlJetting);
  EXPECT_EQ(0, player.controlFlags & ControlJetting);
}

}  // namespace
