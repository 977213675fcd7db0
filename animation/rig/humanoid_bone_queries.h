// The humanoid index schemes and the queries through them: human bones 0..53 (24 body bones, then
// 15 finger bones of the left hand and 15 of the right) and pose channels 0..91 (52 body channels,
// then 20 per hand), the mappings between them over the fixed humanoid tables, and the reads of a
// skeleton asset's human description by human bone. Indexes read from a description are checked
// against the human skeleton before use: bad data answers -1 or the default.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"

class SkeletonAsset;

constexpr int32_t kHumanBoneCount = 54;
constexpr int32_t kHumanChannelCount = 92;
constexpr int32_t kFirstLeftHandBone = 24;
constexpr int32_t kFirstRightHandBone = 39;
constexpr int32_t kFirstLeftHandChannel = 52;
constexpr int32_t kFirstRightHandChannel = 72;
// The human scale of an asset that is not human.
constexpr float kDefaultHumanScale = 1.0f;

// The channel driven by one axis (0..2) of a human bone; -1 when none.
int32_t HumanoidBoneToChannelIndex(int32_t bone, int32_t axis);
// The human bone a channel drives; -1 when none.
int32_t ChannelToHumanoidBoneIndex(int32_t channel);
// Whether a humanoid rig must map the bone (body bones only).
bool IsRequiredHumanBone(int32_t bone);
int32_t CountRequiredHumanBones();
// A per-bone value of the humanoid set-up: the bone's parent human bone (-1 for the hips and for
// indexes outside 0..53).
int32_t GetHumanBoneTableEntry(int32_t index);
// The default rotation limits (degrees) of the axis of its bone that drives the channel; 0 when
// none does.
float GetChannelDefaultMin(int32_t channel);
float GetChannelDefaultMax(int32_t channel);
// entry point for tests' checks: the body bone count; game has no reader.
int32_t GetHumanBodyBoneCount();
// entry point for tests' checks: the hand bone count; game has no reader.
int32_t GetHumanHandBoneCount();

// The human-skeleton node of a human bone: from the body table or the left or right hand record;
// -1 without a human description or human skeleton, for an absent hand, an unmapped bone, a bone
// outside 0..53 or a node outside the human skeleton.
int32_t HumanBoneNode(const HumanoidDescription* human, int32_t humanBone);
namespace HumanoidMap {
int32_t GetBoneIndex(const SkeletonAsset& asset, int32_t humanBone);
}  // namespace HumanoidMap
// The length in the joint record of the bone's node; 0 when the bone, its node or its joint is
// unmapped.
float GetHumanBoneLength(const HumanoidDescription* human, int32_t humanBone);
// The measure of one side of the body (1 left, 0 right): the length of its upper arm's joint.
float GetHumanSideMeasure(const HumanoidDescription* human, int32_t side);
