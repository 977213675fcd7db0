// The humanoid pose record's set-up, copies and the 66-bit pose mask.
#include <gtest/gtest.h>

#include <cstring>

#include "animation/rig/humanoid_pose.h"

namespace {

// A pose whose every float is distinct, so a copied or reset part shows.
HumanoidPose Distinct(float base) {
  HumanoidPose pose;
  float* floats = reinterpret_cast<float*>(&pose);
  // Whole numbers this small are exact in a float, so no two slots round to the same value. Poses
  // built from bases 1 and 1000 differ by 999 in every slot, which shows where a value came from.
  for (size_t i = 0; i < sizeof pose / sizeof(float); ++i) floats[i] = base + static_cast<float>(i);
  return pose;
}

// Samples the lanes rather than comparing them all: rotation y and z, scale y and the fourth lanes
// are not looked at.
bool IsIdentity(const PoseTransform& t) {
  const PoseTransform identity = PoseTransform::Identity();
  return t.position.x == 0 && t.position.y == 0 && t.position.z == 0 && t.rotation.x == 0 && t.rotation.w == 1 &&
         t.scale.x == identity.scale.x && t.scale.z == 1;
}

TEST(HumanoidPoseMask, SetAllAndBitTests) {
  HumanoidPoseMask mask;
  HumanoidPoseMask::SetAll(&mask);
  EXPECT_EQ(mask.words[0], 0xFFFFFFFFu);
  EXPECT_EQ(mask.words[1], 0xFFFFFFFFu);
  EXPECT_EQ(mask.words[2], 0x3u);
  EXPECT_TRUE(HumanoidPoseMask::Test(&mask, 65));
  EXPECT_FALSE(HumanoidPoseMask::Test(&mask, 66));
  // Even with the spare bits set, a test from bit 66 on must answer false, so the limit is checked
  // on the bit number and not left to the stored word.
  mask.words[2] = 0xFFFFFFFFu;
  EXPECT_FALSE(HumanoidPoseMask::Test(&mask, 66));
  EXPECT_FALSE(HumanoidPoseMask::Test(&mask, 95));
  // Bit 21 of the second word is bit 32 + 21 = 53, the first goal bit: it follows the root's one
  // bit and the 52 channel bits.
  HumanoidPoseMask goals{{0, 1u << 21, 0}};
  EXPECT_TRUE(HumanoidPoseMask::TestGoal0(&goals));
  EXPECT_FALSE(HumanoidPoseMask::TestGoal1(&goals));
  EXPECT_TRUE(HumanoidPoseMask::Test(&goals, kPoseMaskFirstGoalBit));
}

TEST(HumanoidPose, RootOnlyMaskKeepsTheRootAndResetsTheRest) {
  HumanoidPose pose = Distinct(1);
  const HumanoidPose before = pose;
  HumanoidPoseMask mask{{1, 0, 0}};
  // The mask works on the pose in place: selected parts stay and the others return to rest, so bit
  // 0 alone leaves just the root.
  ApplyHumanoidPoseMask(&pose, &mask);
  EXPECT_EQ(std::memcmp(&pose.root, &before.root, sizeof pose.root), 0);
  for (const HumanoidGoal& goal : pose.goals) EXPECT_TRUE(IsIdentity(goal.transform));
  for (float channel : pose.bodyChannels) EXPECT_EQ(channel, 0.0f);
  for (const HandPose& hand : pose.hands) {
    for (float channel : hand.channels) EXPECT_EQ(channel, 0.0f);
  }
  for (const Vector4f& offset : pose.translationOffsets) EXPECT_EQ(offset.y, 0.0f);
  // The solver's fields stay.
  EXPECT_EQ(pose.goals[2].hintWeight, before.goals[2].hintWeight);
  EXPECT_EQ(pose.lookAtWeights.z, before.lookAtWeights.z);

  // High bits of the third word change nothing.
  HumanoidPose again = before;
  // The two low bits stay clear because they are real: bits 64 and 65 select offsets 5 and 6. The
  // other thirty lie past the mask's end.
  HumanoidPoseMask noisy{{1, 0, 0xFFFFFFFCu}};
  ApplyHumanoidPoseMask(&again, &noisy);
  EXPECT_EQ(std::memcmp(&again, &pose, sizeof pose), 0);
}

TEST(HumanoidPose, MaskedCopySelectsPartsAndTheFullMaskCopiesWhatCopyCopies) {
  const HumanoidPose source = Distinct(1000);
  HumanoidPose full = Distinct(1);
  HumanoidPose copied = Distinct(1);
  HumanoidPoseMask all;
  HumanoidPoseMask::SetAll(&all);
  CopyHumanoidPoseMasked(&full, &source, &all);
  HumanoidPose::Copy(&copied, &source, false);
  // Both destinations start from the same values, so the fields that neither copy touches, such as
  // the goals' position weights and the hands' transforms, match as well.
  EXPECT_EQ(std::memcmp(&full, &copied, sizeof full), 0);
  EXPECT_NE(full.goals[1].positionWeight, source.goals[1].positionWeight);
  EXPECT_NE(full.hands[0].transform.position.x, source.hands[0].transform.position.x);
  EXPECT_EQ(full.hands[1].channels[19], source.hands[1].channels[19]);

  // Channel 40 (bit 41), hand 1 (bit 58) and offset 6 (bit 65) alone.
  HumanoidPoseMask some{{0, 0, 0}};
  // Channels start at bit 1, hands at 57 and offsets at 59, so 1 + 40 = 41, 57 + 1 = 58 and 59 + 6
  // = 65.
  for (int bit : {41, 58, 65}) HumanoidPoseMask::Set(&some, bit);
  HumanoidPose partial = Distinct(1);
  CopyHumanoidPoseMasked(&partial, &source, &some);
  EXPECT_EQ(partial.bodyChannels[40], source.bodyChannels[40]);
  // A part outside the mask is reset, not kept: the destination held a nonzero value here before
  // the copy.
  EXPECT_EQ(partial.bodyChannels[39], 0.0f);
  EXPECT_EQ(partial.hands[1].channels[3], source.hands[1].channels[3]);
  EXPECT_EQ(partial.hands[0].channels[3], 0.0f);
  EXPECT_EQ(partial.translationOffsets[6].x, source.translationOffsets[6].x);
  EXPECT_EQ(partial.translationOffsets[5].x, 0.0f);
  EXPECT_TRUE(IsIdentity(partial.root));

  HumanoidPose channelsOnly = Distinct(1);
  const HumanoidPose kept = channelsOnly;
  // With true as the last argument the root and the goals' transforms keep the destination's
  // values, while the body channels are still copied.
  HumanoidPose::Copy(&channelsOnly, &source, true);
  EXPECT_EQ(std::memcmp(&channelsOnly.root, &kept.root, sizeof kept.root), 0);
  EXPECT_EQ(std::memcmp(&channelsOnly.goals[3].transform, &kept.goals[3].transform, sizeof(PoseTransform)), 0);
  EXPECT_EQ(channelsOnly.bodyChannels[0], source.bodyChannels[0]);
}

TEST(HumanoidPose, InitResetAndClear) {
  HumanoidPose pose = Distinct(5);
  HumanoidPose::InitIdentity(&pose);
  EXPECT_TRUE(IsIdentity(pose.root));
  EXPECT_TRUE(IsIdentity(pose.goals[0].transform));
  EXPECT_EQ(pose.goals[0].positionWeight, 0.0f);
  EXPECT_EQ(pose.hands[1].transform.rotation.w, 1.0f);
  EXPECT_EQ(pose.bodyChannels[51], 0.0f);

  // Refilled because InitIdentity also overwrote the goal weights and the hand transforms. Reset
  // leaves the spare and hint fields alone, which only nonzero values can show.
  pose = Distinct(5);
  const HumanoidPose before = pose;
  HumanoidPose::Reset(&pose);
  EXPECT_TRUE(IsIdentity(pose.goals[3].transform));
  EXPECT_EQ(pose.hands[0].channels[0], 0.0f);
  EXPECT_EQ(pose.hands[0].spareFloats[0], before.hands[0].spareFloats[0]);
  EXPECT_EQ(pose.goals[3].hintPosition.x, before.goals[3].hintPosition.x);

  // Reset left w at 1, so a 0 here comes from the clearing. Weighted rotations are summed from
  // nothing, and a leftover 1 would pull each sum toward the identity; scales start at 1.
  HumanoidPose::ClearForAccumulation(&pose);
  for (const PoseTransform* t : {&pose.root, &pose.goals[0].transform, &pose.goals[3].transform}) {
    EXPECT_EQ(t->rotation.x, 0.0f);
    EXPECT_EQ(t->rotation.w, 0.0f);
    EXPECT_EQ(t->scale.y, 1.0f);
  }
}

}  // namespace
