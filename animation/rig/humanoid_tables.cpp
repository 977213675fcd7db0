#include "animation/rig/humanoid_tables.h"

namespace {

// Per body bone, the channels of axes 2, 1, 0 (reverse axis order); -1 where the axis has none.
// Channels run trunk first (spine, chest, neck, head 0..11, eyes and jaw 12..17), then the left leg
// (18..25), the right leg (26..33), the left arm (34..42) and the right arm (43..51), so that
// mirroring exchanges whole ranges and a bone's channels fold onto its neighbour's by position.
constexpr int32_t kBodyBoneChannels[kBodyBoneCount * 3] = {
    -1, -1, -1,  // 0 hips
    18, 19, 20,  // 1 left upper leg
    26, 27, 28,  // 2 right upper leg
    21, -1, 22,  // 3 left lower leg
    29, -1, 30,  // 4 right lower leg
    23, 24, -1,  // 5 left foot
    31, 32, -1,  // 6 right foot
    0, 1, 2,  // 7 spine
    3, 4, 5,  // 8 chest
    6, 7, 8,  // 9 neck
    9, 10, 11,  // 10 head
    34, 35, -1,  // 11 left shoulder
    43, 44, -1,  // 12 right shoulder
    36, 37, 38,  // 13 left upper arm
    45, 46, 47,  // 14 right upper arm
    39, -1, 40,  // 15 left lower arm
    48, -1, 49,  // 16 right lower arm
    41, 42, -1,  // 17 left hand
    50, 51, -1,  // 18 right hand
    25, -1, -1,  // 19 left toes
    33, -1, -1,  // 20 right toes
    12, 13, -1,  // 21 left eye
    14, 15, -1,  // 22 right eye
    16, 17, -1,  // 23 jaw
};
constexpr int32_t kBodyChannelBones[kHumanoidBodyChannelCount] = {
    7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 21,
    21, 22, 22, 23, 23, 1, 1, 1, 3, 3, 5, 5, 19,
    2, 2, 2, 4, 4, 6, 6, 20, 11, 11, 13, 13, 13,
    15, 15, 17, 17, 12, 12, 14, 14, 14, 16, 16, 18, 18,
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

// The translation offsets: the trunk (spine, chest, neck), then the shoulders and the legs in
// left-right pairs (3 and 4, 5 and 6), each measured from its parent bone.
constexpr int32_t kTranslationOffsetBones[kHumanoidTranslationOffsetCount] = {7, 8, 9, 11, 12, 1, 2};
constexpr int32_t kTranslationOffsetReferenceBones[kHumanoidTranslationOffsetCount] = {0, 7, 8, 8, 8, 0, 0};
// The feet goals turn a quarter about x from the foot's bone frame (toes ahead, sole down); the hand
// goals a quarter about y, one each way.
constexpr Vector4f kGoalRotationOffsets[kHumanoidGoalCount] = {
    {0.70710678f, 0, 0, 0.70710678f}, {0.70710678f, 0, 0, 0.70710678f},
    {0, 0.70710678f, 0, 0.70710678f}, {0, -0.70710678f, 0, 0.70710678f}};

constexpr const char* kBodyBoneNames[kBodyBoneCount] = {
    "Hips",          "LeftUpperLeg",  "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot",
    "RightFoot",     "Spine",         "Chest",         "Neck",         "Head",          "LeftShoulder",
    "RightShoulder", "LeftUpperArm",  "RightUpperArm", "LeftLowerArm", "RightLowerArm", "LeftHand",
    "RightHand",     "LeftToes",      "RightToes",     "LeftEye",      "RightEye",      "Jaw"};
constexpr const char* kBodyChannelNames[kHumanoidBodyChannelCount] = {
    "Spine Bend", "Spine Lean", "Spine Twist", "Chest Bend", "Chest Lean", "Chest Twist",
    "Neck Nod", "Neck Tilt", "Neck Turn", "Head Nod", "Head Tilt", "Head Turn",
    "Left Eye Up-Down", "Left Eye In-Out", "Right Eye Up-Down", "Right Eye In-Out",
    "Jaw Close", "Jaw Sideways",
    "Left Upper Leg Swing", "Left Upper Leg Spread", "Left Upper Leg Twist", "Left Knee Bend",
    "Left Lower Leg Twist", "Left Foot Lift", "Left Foot Twist", "Left Toes Curl",
    "Right Upper Leg Swing", "Right Upper Leg Spread", "Right Upper Leg Twist", "Right Knee Bend",
    "Right Lower Leg Twist", "Right Foot Lift", "Right Foot Twist", "Right Toes Curl",
    "Left Shoulder Raise", "Left Shoulder Reach", "Left Arm Raise", "Left Arm Reach", "Left Arm Twist",
    "Left Elbow Bend", "Left Forearm Twist", "Left Wrist Bend", "Left Wrist Sway",
    "Right Shoulder Raise", "Right Shoulder Reach", "Right Arm Raise", "Right Arm Reach", "Right Arm Twist",
    "Right Elbow Bend", "Right Forearm Twist", "Right Wrist Bend", "Right Wrist Sway"};
constexpr const char* kFingerNames[kFingerCount] = {"Thumb", "Index", "Middle", "Ring", "Little"};
constexpr const char* kFingerBoneNames[kBonesPerFinger] = {"Base", "Middle", "Tip"};
constexpr const char* kFingerChannelNames[kChannelsPerFinger] = {"Spread", "1 Curl", "2 Curl", "3 Curl"};

}  // namespace

int32_t GetTranslationOffsetBone(int32_t offset) {
  return static_cast<uint32_t>(offset) < kHumanoidTranslationOffsetCount ? kTranslationOffsetBones[offset] : -1;
}
int32_t GetTranslationOffsetReferenceBone(int32_t offset) {
  return static_cast<uint32_t>(offset) < kHumanoidTranslationOffsetCount ? kTranslationOffsetReferenceBones[offset] : -1;
}
Vector4f GetGoalRotationOffset(int32_t goal) { return kGoalRotationOffsets[goal]; }
const char* GetBodyBoneName(int32_t bone) { return kBodyBoneNames[bone]; }
const char* GetBodyChannelName(int32_t channel) { return kBodyChannelNames[channel]; }
const char* GetFingerName(int32_t finger) { return kFingerNames[finger]; }
const char* GetFingerBoneName(int32_t boneInFinger) { return kFingerBoneNames[boneInFinger]; }
const char* GetFingerChannelName(int32_t channelInFinger) { return kFingerChannelNames[channelInFinger]; }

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
