/*
 * Sets whole humanoid poses to a known state and copies them, in full or part by part under a
 * mask. InitIdentity also fills the look-at, goal weight and hint fields, which the other calls
 * leave alone, so new storage has to go through it first. Both masked calls run the same walk over
 * the mask bits, MaskParts, and differ in whether it is given a source.
 */
#include "animation/rig/humanoid_pose.h"

#include <cstring>

namespace {

// The defaults of the stored constants: a hint ahead of the limb, and the hand's rest transform.
constexpr Vector4f kGoalHintDefault{0, 0, 1, 0};
constexpr Vector4f kHandRotationDefault{0, 0, 0, 1};
constexpr Vector4f kHandScaleDefault{1, 1, 1, 1};

// The count is in floats, not bytes. A fill with zero bytes works because a float with all bits
// clear is 0.0f.
void ZeroChannels(float* channels, int count) { std::memset(channels, 0, sizeof(float) * count); }

}  // namespace

void HandPose::Init(HandPose* hand) {
  hand->transform = PoseTransform{{0, 0, 0, 0}, kHandRotationDefault, kHandScaleDefault};
  ZeroChannels(hand->channels, kHandChannelCount);
  ZeroChannels(hand->spareFloats, 4);
}

// Copies the 20 channels, 80 bytes; the destination hand keeps its own transform and spare floats.
void HandPose::CopyChannels(const HandPose* source, HandPose* destination) {
  std::memcpy(destination->channels, source->channels, sizeof destination->channels);
}

HumanoidPose* HumanoidPose::InitIdentity(HumanoidPose* pose) {
  pose->root = PoseTransform::Identity();
  pose->lookAtPosition = Vector4f{0, 0, 0, 0};
  pose->lookAtWeights = Vector4f{0, 0, 0, 0};
  for (HumanoidGoal& goal : pose->goals) {
    goal.transform = PoseTransform::Identity();
    goal.positionWeight = 0;
    goal.rotationWeight = 0;
    goal.hintPosition = kGoalHintDefault;
    goal.hintWeight = 0;
  }
  for (HandPose& hand : pose->hands) HandPose::Init(&hand);
  ZeroChannels(pose->bodyChannels, kHumanoidBodyChannelCount);
  for (Vector4f& offset : pose->translationOffsets) offset = Vector4f{0, 0, 0, 0};
  return pose;
}

void HumanoidPose::Reset(HumanoidPose* pose) {
  pose->root = PoseTransform::Identity();
  for (HumanoidGoal& goal : pose->goals) goal.transform = PoseTransform::Identity();
  ZeroChannels(pose->bodyChannels, kHumanoidBodyChannelCount);
  for (HandPose& hand : pose->hands) ZeroChannels(hand.channels, kHandChannelCount);
  for (Vector4f& offset : pose->translationOffsets) offset = Vector4f{0, 0, 0, 0};
}

void HumanoidPose::ClearForAccumulation(HumanoidPose* pose) {
  // The rotation starts at all zero, not at the identity, because weighted inputs are summed onto
  // it: a w of 1 here would count as an extra input of weight 1. It is no valid rotation until the
  // sum is normalised. The scale has to be right already, since accumulation does not write it.
  const PoseTransform cleared{{0, 0, 0, 0}, {0, 0, 0, 0}, kUnitScale};
  pose->root = cleared;
  for (HumanoidGoal& goal : pose->goals) goal.transform = cleared;
  ZeroChannels(pose->bodyChannels, kHumanoidBodyChannelCount);
  for (HandPose& hand : pose->hands) ZeroChannels(hand.channels, kHandChannelCount);
  for (Vector4f& offset : pose->translationOffsets) offset = Vector4f{0, 0, 0, 0};
}

// With channelsOnly the root and goal transforms stay, but the translation offsets are still
// copied along with the channels. The memcpy calls need two separate poses.
void HumanoidPose::Copy(HumanoidPose* destination, const HumanoidPose* source, bool channelsOnly) {
  if (!channelsOnly) {
    destination->root = source->root;
    for (int g = 0; g < kHumanoidGoalCount; ++g) destination->goals[g].transform = source->goals[g].transform;
  }
  std::memcpy(destination->bodyChannels, source->bodyChannels, sizeof destination->bodyChannels);
  HandPose::CopyChannels(&source->hands[0], &destination->hands[0]);
  HandPose::CopyChannels(&source->hands[1], &destination->hands[1]);
  std::memcpy(destination->translationOffsets, source->translationOffsets, sizeof destination->translationOffsets);
}

void HumanoidPoseMask::SetAll(HumanoidPoseMask* mask) {
  mask->words[0] = 0xFFFFFFFFu;
  mask->words[1] = 0xFFFFFFFFu;
  // Word 2 holds just bits 64 and 65. CopyHumanoidPoseMasked compares against these exact values
  // to recognise the full mask.
  mask->words[2] = 0x3u;
}

namespace {

// Per part: copy from source when its bit is set, else reset (source null: keep when set).
void MaskParts(HumanoidPose* destination, const HumanoidPose* source, const HumanoidPoseMask* mask) {
  // Body channels: a rotating single-bit mask over words 0 and 1 from bit 1.
  const uint32_t* words = mask->words;
  // Channel c sits at bit 1 + c. Channel 30 uses bit 31 of word 0; the next shift pushes the bit
  // out and leaves 0, so channel 31 starts again at bit 0 of word 1. Channel 51 ends at bit 20 of
  // that word, so word 2 is not reached.
  uint32_t bit = 1u << kPoseMaskFirstChannelBit;
  int word = 0;
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) {
    if ((words[word] & bit) != 0) {
      if (source != nullptr) destination->bodyChannels[c] = source->bodyChannels[c];
    } else {
      destination->bodyChannels[c] = 0.0f;
    }
    bit <<= 1;
    if (bit == 0) {
      bit = 1;
      ++word;
    }
  }
  // A hand's bit governs its channels alone; its transform is not touched.
  for (int h = 0; h < 2; ++h) {
    if (HumanoidPoseMask::Test(mask, kPoseMaskFirstHandBit + h)) {
      if (source != nullptr) HandPose::CopyChannels(&source->hands[h], &destination->hands[h]);
    } else {
      ZeroChannels(destination->hands[h].channels, kHandChannelCount);
    }
  }
  for (int g = 0; g < kHumanoidGoalCount; ++g) {
    if (HumanoidPoseMask::Test(mask, kPoseMaskFirstGoalBit + g)) {
      if (source != nullptr) destination->goals[g].transform = source->goals[g].transform;
    } else {
      destination->goals[g].transform = PoseTransform::Identity();
    }
  }
  if (HumanoidPoseMask::Test(mask, kPoseMaskRootBit)) {
    if (source != nullptr) destination->root = source->root;
  } else {
    destination->root = PoseTransform::Identity();
  }
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    if (HumanoidPoseMask::Test(mask, kPoseMaskFirstOffsetBit + o)) {
      if (source != nullptr) destination->translationOffsets[o] = source->translationOffsets[o];
    } else {
      destination->translationOffsets[o] = Vector4f{0, 0, 0, 0};
    }
  }
}

}  // namespace

void ApplyHumanoidPoseMask(HumanoidPose* pose, const HumanoidPoseMask* mask) { MaskParts(pose, nullptr, mask); }

void CopyHumanoidPoseMasked(HumanoidPose* destination, const HumanoidPose* source, const HumanoidPoseMask* mask) {
  if (mask->words[0] == 0xFFFFFFFFu && mask->words[1] == 0xFFFFFFFFu && mask->words[2] == 0x3u) {
    HumanoidPose::Copy(destination, source, false);
    return;
  }
  MaskParts(destination, source, mask);
}
