#include "animation/rig/humanoid_tables.h"

namespace {

// Per body bone, the channels of axes 2, 1, 0 (reverse axis order); -1 where the axis has none.
constexpr int32_t kBodyBoneChannels[kBodyBoneCount * 3] = {
    -1, -1, -1,  // 0 hips
    2, 1, 0,  // 1 left upper leg
    5, 4, 3,  // 2 right upper leg
    7, -1, 6,  // 3 left lower leg
    9, -1, 8,  // 4 right lower leg
    11, 10, -1,  // 5 left foot
    13, 12, -1,  // 6 right foot
    16, 15, 14,  // 7 spine
    19, 18, 17,  // 8 chest
    22, 21, 20,  // 9 neck
    25, 24, 23,  // 10 head
    27, 26, -1,  // 11 left shoulder
    29, 28, -1,  // 12 right shoulder
    32, 31, 30,  // 13 left upper arm
    35, 34, 33,  // 14 right upper arm
    37, -1, 36,  // 15 left lower arm
    39, -1, 38,  // 16 right lower arm
    41, 40, -1,  // 17 left hand
    43, 42, -1,  // 18 right hand
    44, -1, -1,  // 19 left toes
    45, -1, -1,  // 20 right toes
    47, 46, -1,  // 21 left eye
    49, 48, -1,  // 22 right eye
    51, 50, -1,  // 23 jaw
};
constexpr int32_t kBodyChannelBones[kHumanoidBodyChannelCount] = {
    1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5, 6,
    6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10,
    11, 11, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 16,
    16, 17, 17, 18, 18, 19, 20, 21, 21, 22, 22, 23, 23,
};
// Limits in degrees.
constexpr DefaultJointRecord kBodyBoneDefaultJoints[kBodyBoneCount] = {
    {{0, 0, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 3, 0},  // hips
    {{0, 0, 0, 1}, {1, 0, 0}, {-60, -60, -90}, {60, 60, 50}, {1, 1, 1}, 1, 0},  // left upper leg
    {{0, 0, 0, 1}, {1, 0, 0}, {-60, -60, -90}, {60, 60, 50}, {1, 1, 1}, 1, 0},  // right upper leg
    {{0, 0, 0, 1}, {1, 0, 0}, {-90, 0, -80}, {90, 0, 80}, {1, 1, 1}, 1, 0},  // left lower leg
    {{0, 0, 0, 1}, {1, 0, 0}, {-90, 0, -80}, {90, 0, 80}, {1, 1, 1}, 1, 0},  // right lower leg
    {{0, 0, 0, 1}, {1, 0, 0}, {0, -30, -45}, {0, 30, 50}, {1, 1, 1}, 1, 0},  // left foot
    {{0, 0, 0, 1}, {1, 0, 0}, {0, -30, -45}, {0, 30, 50}, {1, 1, 1}, 1, 0},  // right foot
    {{0, 0, 0, 1}, {1, 0, 0}, {-40, -40, -40}, {40, 40, 40}, {1, 1, 1}, 1, 0},  // spine
    {{0, 0, 0, 1}, {1, 0, 0}, {-40, -40, -40}, {40, 40, 40}, {1, 1, 1}, 1, 0},  // chest
    {{0, 0, 0, 1}, {1, 0, 0}, {-40, -40, -40}, {40, 40, 40}, {1, 1, 1}, 1, 0},  // neck
    {{0, 0, 0, 1}, {1, 0, 0}, {-40, -40, -40}, {40, 40, 40}, {1, 1, 1}, 1, 0},  // head
    {{0, 0, 0, 1}, {1, 0, 0}, {0, -15, -15}, {0, 15, 30}, {1, 1, 1}, 1, 0},  // left shoulder
    {{0, 0, 0, 1}, {1, 0, 0}, {0, -15, -15}, {0, 15, 30}, {1, 1, 1}, 1, 0},  // right shoulder
    {{0, 0, 0, 1}, {1, 0, 0}, {-90, -100, -60}, {90, 100, 100}, {1, 1, 1}, 1, 0},  // left upper arm
    {{0, 0, 0, 1}, {1, 0, 0}, {-90, -100, -60}, {90, 100, 100}, {1, 1, 1}, 1, 0},  // right upper arm
    {{0, 0, 0, 1}, {1, 0, 0}, {-90, 0, -80}, {90, 0, 80}, {1, 1, 1}, 1, 0},  // left lower arm
    {{0, 0, 0, 1}, {1, 0, 0}, {-90, 0, -80}, {90, 0, 80}, {1, 1, 1}, 1, 0},  // right lower arm
    {{0, 0, 0, 1}, {1, 0, 0}, {0, -40, -80}, {0, 40, 80}, {1, 1, 1}, 1, 0},  // left hand
    {{0, 0, 0, 1}, {1, 0, 0}, {0, -40, -80}, {0, 40, 80}, {1, 1, 1}, 1, 0},  // right hand
    {{0, 0, 0, 1}, {1, 0, 0}, {0, 0, -50}, {0, 0, 50}, {1, 1, 1}, 1, 0},  // left toes
    {{0, 0, 0, 1}, {1, 0, 0}, {0, 0, -50}, {0, 0, 50}, {1, 1, 1}, 1, 0},  // right toes
    {{0, 0, 0, 1}, {1, 0, 0}, {0, -20, -10}, {0, 20, 15}, {1, 1, 1}, 1, 0},  // left eye
    {{0, 0, 0, 1}, {1, 0, 0}, {0, -20, -10}, {0, 20, 15}, {1, 1, 1}, 1, 0},  // right eye
    {{0, 0, 0, 1}, {1, 0, 0}, {0, -10, -10}, {0, 10, 10}, {1, 1, 1}, 1, 0},  // jaw
};
// Every finger has the same three bones: the first spreads and bends, the other two bend.
constexpr int kBonesPerFinger = 3;
constexpr DefaultJointRecord kFingerBoneDefaultJoints[kBonesPerFinger] = {
    {{0, 0, 0, 1}, {1, 0, 0}, {-50, -20, 0}, {50, 20, 0}, {1, 1, 1}, 1, 0},
    {{0, 0, 0, 1}, {1, 0, 0}, {-45, 0, 0}, {45, 0, 0}, {1, 1, 1}, 1, 0},
    {{0, 0, 0, 1}, {1, 0, 0}, {-45, 0, 0}, {45, 0, 0}, {1, 1, 1}, 1, 0},
};
// Per bone within a finger, the finger channel (0..3) of axes 2, 1, 0; -1 where the axis has none:
// the first bone spreads (axis 1) and bends (axis 0), the other two bend.
constexpr int32_t kFingerBoneChannels[9] = {-1, 0, 1, -1, -1, 2, -1, -1, 3};
constexpr int32_t kHandChannelBones[kHandChannelCount] = {0, 0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 12, 13, 14};
constexpr bool kBodyBoneRequired[kBodyBoneCount] = {true,  true,  true,  true,  true,  true,  true,  true,
                                                    false, false, true,  false, false, true,  true,  true,
                                                    true,  true,  true,  false, false, false, false, false};

}  // namespace

int32_t GetBodyBoneChannel(int32_t bone, int32_t axis) {
  if (static_cast<uint32_t>(bone) >= kBodyBoneCount || static_cast<uint32_t>(axis) > 2) return -1;
  return kBodyBoneChannels[3 * bone + (2 - axis)];
}

int32_t GetHumanoidChannelEntry(int32_t channel) {
  return static_cast<uint32_t>(channel) < kHumanoidBodyChannelCount ? kBodyChannelBones[channel] : -1;
}

int32_t GetFingerBoneChannel(int32_t fingerBone, int32_t axis) {
  const int32_t channel = kFingerBoneChannels[3 * (fingerBone % kBonesPerFinger) + (2 - axis)];
  return channel == -1 ? -1 : channel + 4 * (fingerBone / kBonesPerFinger);
}

int32_t GetHumanoidTableEntry(int32_t handChannel) { return kHandChannelBones[handChannel]; }

bool IsBodyBoneRequired(int32_t bone) {
  return static_cast<uint32_t>(bone) < kBodyBoneCount && kBodyBoneRequired[bone];
}

const DefaultJointRecord& GetBodyBoneDefaultJoint(int32_t bone) { return kBodyBoneDefaultJoints[bone]; }
const DefaultJointRecord& GetFingerBoneDefaultJoint(int32_t fingerBone) {
  return kFingerBoneDefaultJoints[fingerBone % kBonesPerFinger];
}
