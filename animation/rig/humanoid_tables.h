// The fixed tables of the humanoid model: which pose channel each body and finger bone axis drives
// and back, which body bones a humanoid rig must map, and the default joint record (rotation
// limits and axes) of every body and finger bone. Pure look-ups into read-only program data.
//
// Body bones 0..23, finger bones 0..14 within a hand (finger f / 3, bone f mod 3), body channels
// 0..51 and hand channels 0..19 (four per finger).
#pragma once

#include <cstdint>

#include "animation/rig/humanoid_pose.h"
#include "animation/rig/rig_description.h"
#include "animation/rig/skeleton_pose_operations.h"

// The body channel of (bone, axis); -1 when the axis has none or bone > 23 or axis > 2.
int32_t GetBodyBoneChannel(int32_t bone, int32_t axis);
// The body bone of a body channel; -1 for channel >= 52.
int32_t GetHumanoidChannelEntry(int32_t channel);
// The hand channel (0..19) of (finger bone 0..14, axis 0..2), -1 when the axis has none.
int32_t GetFingerBoneChannel(int32_t fingerBone, int32_t axis);
// The finger bone (0..14) of a hand channel 0..19.
int32_t GetHumanoidTableEntry(int32_t handChannel);
// Whether a humanoid rig must map the body bone; false for bone > 23.
bool IsBodyBoneRequired(int32_t bone);
// The default joint record of a body bone (0..23) and of a finger bone (0..14); limits in degrees.
const DefaultJointRecord& GetBodyBoneDefaultJoint(int32_t bone);
const DefaultJointRecord& GetFingerBoneDefaultJoint(int32_t fingerBone);

constexpr int kBodyBoneNameCount = kBodyBoneCount;
constexpr int kFingerCount = 5;
constexpr int kBonesPerFinger = 3;
constexpr int kChannelsPerFinger = 4;
// The body bone whose node a translation offset moves (0..6), -1 for i > 6; and the body bone it is
// measured from (its parent in the humanoid hierarchy).
int32_t GetTranslationOffsetBone(int32_t offset);
int32_t GetTranslationOffsetReferenceBone(int32_t offset);
// The goal frame of goal 0..3 relative to the post-rotated frame of its bone (feet share one).
Vector4f GetGoalRotationOffset(int32_t goal);
// Names of the model's parts (zero-terminated, program data).
const char* GetBodyBoneName(int32_t bone);
const char* GetBodyChannelName(int32_t channel);
const char* GetFingerName(int32_t finger);
const char* GetFingerBoneName(int32_t boneInFinger);
const char* GetFingerChannelName(int32_t channelInFinger);
