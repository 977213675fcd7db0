// The skeleton-independent humanoid pose (a root, four limb goals, 52 body channels, 20 channels per
// hand and seven translation offsets) and the 66-bit mask that selects parts of it. Copies, masks
// and blends touch only the root and goal transforms, the channels and the offsets; the look-at,
// goal weight and hint fields belong to the goal set-up and the solver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/rig/pose_transform.h"

constexpr int kHumanoidBodyChannelCount = 52;
constexpr int kHandChannelCount = 20;
constexpr int kHumanoidGoalCount = 4;
constexpr int kHumanoidTranslationOffsetCount = 7;

struct alignas(16) HumanoidGoal {
  PoseTransform transform;
  float positionWeight;
  float rotationWeight;
  uint8_t padding0[8];
  Vector4f hintPosition;
  float hintWeight;
  uint8_t padding1[12];
};
static_assert(sizeof(HumanoidGoal) == 96 && offsetof(HumanoidGoal, hintPosition) == 64);

struct alignas(16) HandPose {
  PoseTransform transform;
  float channels[kHandChannelCount];
  float spareFloats[4];

  static void Init(HandPose* hand);
  static void CopyChannels(const HandPose* source, HandPose* destination);
};
static_assert(sizeof(HandPose) == 144);

struct alignas(16) HumanoidPose {
  PoseTransform root;
  Vector4f lookAtPosition;
  Vector4f lookAtWeights;
  HumanoidGoal goals[kHumanoidGoalCount];
  HandPose hands[2];
  float bodyChannels[kHumanoidBodyChannelCount];
  Vector4f translationOffsets[kHumanoidTranslationOffsetCount];

  static HumanoidPose* InitIdentity(HumanoidPose* pose);
  static void Reset(HumanoidPose* pose);
  static void ClearForAccumulation(HumanoidPose* pose);
  static void Copy(HumanoidPose* destination, const HumanoidPose* source, bool channelsOnly);
};
static_assert(sizeof(HumanoidPose) == 1072);
static_assert(offsetof(HumanoidPose, goals) == 80 && offsetof(HumanoidPose, hands) == 464 &&
              offsetof(HumanoidPose, bodyChannels) == 752 && offsetof(HumanoidPose, translationOffsets) == 960);

// Bits 0..65: 0 root, 1..52 body channels, 53..56 goals, 57 and 58 the hands' channels, 59..65 the
// translation offsets. Bits above 65 are never set and always test false.
constexpr int kPoseMaskRootBit = 0;
constexpr int kPoseMaskFirstChannelBit = 1;
constexpr int kPoseMaskFirstGoalBit = 53;
constexpr int kPoseMaskFirstHandBit = 57;
constexpr int kPoseMaskFirstOffsetBit = 59;
constexpr int kPoseMaskLastBit = 65;

struct HumanoidPoseMask {
  uint32_t words[3];

  static void SetAll(HumanoidPoseMask* mask);
  static bool Test(const HumanoidPoseMask* mask, int bit) {
    if (bit < 0 || bit > kPoseMaskLastBit) return false;
    return ((mask->words[bit / 32] >> (bit % 32)) & 1u) != 0;
  }
  static bool TestGoal0(const HumanoidPoseMask* mask) { return ((mask->words[1] >> 21) & 1u) != 0; }
  static bool TestGoal1(const HumanoidPoseMask* mask) { return ((mask->words[1] >> 22) & 1u) != 0; }
  static void Set(HumanoidPoseMask* mask, int bit) {
    if (bit >= 0 && bit <= kPoseMaskLastBit) mask->words[bit / 32] |= 1u << (bit % 32);
  }
};
static_assert(sizeof(HumanoidPoseMask) == 12);

// Resets every part whose bit is clear; parts whose bit is set are unchanged.
void ApplyHumanoidPoseMask(HumanoidPose* pose, const HumanoidPoseMask* mask);
// Copies the parts whose bit is set and resets the others in destination (the full mask copies as
// HumanoidPose::Copy). destination and source must not overlap.
void CopyHumanoidPoseMasked(HumanoidPose* destination, const HumanoidPose* source, const HumanoidPoseMask* mask);
