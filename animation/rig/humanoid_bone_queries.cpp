/*
 * Translates between human bones, pose channels and skeleton nodes, and reads default limits and
 * joint lengths through those translations. Hand indexes are handled by taking off the hand's
 * first bone or channel, using a table common to both hands, and adding the offset back.
 * HumanBoneNode is the checked way from a bone to a node, and the length queries build on it. The
 * code keeps no mutable state; the parent table is computed at compile time.
 */
#include "animation/rig/humanoid_bone_queries.h"

#include "animation/rig/humanoid_tables.h"
#include "animation/rig/skeleton_asset.h"

namespace {

constexpr int32_t kLeftUpperArm = 13;
constexpr int32_t kRightUpperArm = 14;
constexpr int32_t kLeftHand = 17;
constexpr int32_t kRightHand = 18;

// The parent human bone of each human bone; finger bones hang from their hand, each bone after the
// first of a finger from the one before it.
constexpr int32_t kBodyBoneParents[kBodyBoneCount] = {-1, 0,  0,  1,  2,  3,  4, 0, 7,  8,  9,  8,
                                                      8,  11, 12, 13, 14, 15, 16, 5, 6, 10, 10, 10};
constexpr int32_t ParentOf(int32_t bone) {
  if (bone < kBodyBoneCount) return kBodyBoneParents[bone];
  const int32_t first = bone < kFirstRightHandBone ? kFirstLeftHandBone : kFirstRightHandBone;
  const int32_t inHand = bone - first;
  // Bone 28 is 4 within the left hand, and 4 % 3 is 1, so its parent is 27. Bone 42 is 3 within
  // the right hand, the start of a finger, so its parent is kRightHand.
  if (inHand % 3 != 0) return bone - 1;
  return bone < kFirstRightHandBone ? kLeftHand : kRightHand;
}
struct BoneTable {
  int32_t entries[kHumanBoneCount];
  constexpr BoneTable() : entries() {
    for (int32_t i = 0; i < kHumanBoneCount; ++i) entries[i] = ParentOf(i);
  }
};
constexpr BoneTable kHumanBoneTable;

// The default joint record of a human bone (body or finger).
const DefaultJointRecord& DefaultJointOf(int32_t bone) {
  if (bone < kBodyBoneCount) return GetBodyBoneDefaultJoint(bone);
  // The remainder folds both hands onto one set of records: bones 28 and 43 give 4 and 19, and
  // both end at record 4.
  return GetFingerBoneDefaultJoint((bone - kFirstLeftHandBone) % kHandBoneCount);
}

// The limit of the bone's axis whose channel is the given one.
float ChannelLimit(int32_t channel, bool maximum) {
  // Goes from channel to bone, then tries the bone's three axes to find the one that leads back to
  // the channel, since the limits are stored per axis. The channel is not negative past the next
  // test, so an axis answering -1 cannot match it.
  const int32_t bone = ChannelToHumanoidBoneIndex(channel);
  if (bone < 0) return 0;
  const DefaultJointRecord& record = DefaultJointOf(bone);
  for (int32_t axis = 0; axis < 3; ++axis) {
    if (HumanoidBoneToChannelIndex(bone, axis) == channel) {
      return maximum ? record.limitMaximum[axis] : record.limitMinimum[axis];
    }
  }
  return 0;
}

}  // namespace

int32_t HumanoidBoneToChannelIndex(int32_t bone, int32_t axis) {
  if (bone < 0) return -1;
  if (bone < kBodyBoneCount) return GetBodyBoneChannel(bone, axis);
  // The unsigned cast turns a negative axis into a huge value, so one comparison rejects both ends
  // of the range.
  if (bone >= kHumanBoneCount || static_cast<uint32_t>(axis) > 2) return -1;
  const bool left = bone < kFirstRightHandBone;
  const int32_t channel = GetFingerBoneChannel(bone - (left ? kFirstLeftHandBone : kFirstRightHandBone), axis);
  // The -1 must be returned before the offset is added: -1 + 52 would be 51, a valid body channel.
  if (channel == -1) return -1;
  return channel + (left ? kFirstLeftHandChannel : kFirstRightHandChannel);
}

int32_t ChannelToHumanoidBoneIndex(int32_t channel) {
  if (channel < 0 || channel >= kHumanChannelCount) return -1;
  if (channel < kFirstLeftHandChannel) return GetHumanoidChannelEntry(channel);
  if (channel < kFirstRightHandChannel) return GetHumanoidTableEntry(channel - kFirstLeftHandChannel) + kFirstLeftHandBone;
  // Channel 75 reads entry 3 of the table that also serves the left hand, then counts from the
  // right hand's first bone.
  return GetHumanoidTableEntry(channel - kFirstRightHandChannel) + kFirstRightHandBone;
}

bool IsRequiredHumanBone(int32_t bone) { return bone >= 0 && bone < kBodyBoneCount && IsBodyBoneRequired(bone); }

int32_t CountRequiredHumanBones() {
  int32_t count = 0;
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) count += IsRequiredHumanBone(bone) ? 1 : 0;
  return count;
}

int32_t GetHumanBoneTableEntry(int32_t index) {
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(kHumanBoneCount) ? kHumanBoneTable.entries[index] : -1;
}

float GetChannelDefaultMin(int32_t channel) { return ChannelLimit(channel, false); }
float GetChannelDefaultMax(int32_t channel) { return ChannelLimit(channel, true); }
int32_t GetHumanBodyBoneCount() { return kBodyBoneCount; }
int32_t GetHumanHandBoneCount() { return kHandBoneCount; }

int32_t HumanBoneNode(const HumanoidDescription* human, int32_t humanBone) {
  const Skeleton* skeleton = human != nullptr ? human->GetSkeleton() : nullptr;
  if (skeleton == nullptr || skeleton->nodeCount == 0) return -1;
  if (humanBone < 0 || humanBone >= kHumanBoneCount) return -1;
  int32_t node = -1;
  if (humanBone < kBodyBoneCount) {
    node = human->boneNodes[humanBone];
  } else if (humanBone < kFirstRightHandBone) {
    const HandDescription* hand = human->FirstHand();
    node = hand != nullptr ? hand->nodes[humanBone - kFirstLeftHandBone] : -1;
  } else {
    const HandDescription* hand = human->SecondHand();
    node = hand != nullptr ? hand->nodes[humanBone - kFirstRightHandBone] : -1;
  }
  // The stored node is compared with the node count here, so callers may index the node array with
  // any result that is not negative.
  return node >= 0 && static_cast<uint32_t>(node) < skeleton->nodeCount ? node : -1;
}

int32_t HumanoidMap::GetBoneIndex(const SkeletonAsset& asset, int32_t humanBone) {
  const RigDescription* description = asset.GetRigDescription();
  return HumanBoneNode(description != nullptr ? description->GetHuman() : nullptr, humanBone);
}

float GetHumanBoneLength(const HumanoidDescription* human, int32_t humanBone) {
  const int32_t node = HumanBoneNode(human, humanBone);
  if (node < 0) return 0;
  // A node of 0 or more already proves that human and its skeleton exist, so neither is tested
  // again.
  const Skeleton* skeleton = human->GetSkeleton();
  const SkeletonNode* nodes = skeleton->Nodes();
  const JointAxes* axes = skeleton->Axes();
  if (nodes == nullptr || axes == nullptr) return 0;
  const int32_t joint = nodes[node].axesIndex;
  return joint >= 0 && static_cast<uint32_t>(joint) < skeleton->axesCount ? axes[joint].length : 0;
}

float GetHumanSideMeasure(const HumanoidDescription* human, int32_t side) {
  // Only 1 selects the left arm; every other value reads the right one.
  return GetHumanBoneLength(human, side == 1 ? kLeftUpperArm : kRightUpperArm);
}
