/*
 * Prepares a humanoid description in stages: Build allocates it with everything unmapped, the
 * joint set-ups derive axes from a work pose, and SetUpHumanBoneRecords turns the joints into
 * weighted records. The body mapping in boneNodes links the stages and has to be filled between
 * Build and the later calls, since unmapped bones are skipped or replaced by a neighbour. Joint
 * axes are written into the human skeleton itself, while the root frame, weights and records
 * belong to the description.
 */
#include "animation/rig/humanoid_description_setup.h"

#include "animation/rig/humanoid_retargeting.h"

#include "animation/rig/humanoid_pose_conversion.h"
#include "animation/rig/humanoid_reference_geometry.h"
#include "animation/rig/humanoid_retargeting.h"
#include "animation/rig/humanoid_tables.h"
#include "animation/rig/rig_simd_math.h"
#include "animation/rig/skeleton_pose_operations.h"

namespace {

using rig_constants::kBoneRecordCentre;
using rig_constants::kFaceFactor;
using rig_constants::kHeadFromNeckFactor;
using rig_constants::kHeadFromSpineFactor;
using rig_constants::kReverseDirection;
using rig_constants::kToesFromFootFactor;
constexpr uint32_t kDefaultRecordKind = 1;
// Per bone of SetUpHumanBoneRecords: the record kind and its constants (the group's width factors
// for lanes y and z of position and scale, and the four weights).
struct BoneRecordGroup {
  uint32_t kind;
  float hipsWidthFactor;
  float shoulderWidthFactor;
  uint32_t words[3];
  float weights[4];
};
// Has no width factors, so a record made from it has zero in its y and z lanes. As in the other
// groups, the weights add up to 1.
constexpr BoneRecordGroup kDefaultGroup{kDefaultRecordKind, 0, 0, {0, 0, 0}, {1, 0, 0, 0}};
constexpr BoneRecordGroup kLegGroup{4, 0.5f, 0, {1, 2, 0}, {0.5f, 0.5f, 0, 0}};
constexpr BoneRecordGroup kLowerLegGroup{4, 0.35f, 0, {2, 3, 0}, {0.5f, 0.5f, 0, 0}};
constexpr BoneRecordGroup kTrunkGroup{2, 0.5f, 0.5f, {0, 1, 0}, {0.7f, 0.3f, 0, 0}};
constexpr BoneRecordGroup kArmGroup{4, 0, 0.3f, {1, 2, 0}, {0.5f, 0.5f, 0, 0}};
constexpr BoneRecordGroup kForearmGroup{4, 0, 0.2f, {2, 3, 0}, {0.5f, 0.5f, 0, 0}};
// Bones not listed, such as the hips (0) and the feet (5 and 6), get the default group.
const BoneRecordGroup& GroupOf(int32_t bone) {
  switch (bone) {
    case 1: case 2: return kLegGroup;
    case 3: case 4: return kLowerLegGroup;
    case 7: case 9: case 10: return kTrunkGroup;
    case 13: case 14: return kArmGroup;
    case 15: case 16: return kForearmGroup;
    default: return kDefaultGroup;
  }
}

inline float AddRounded(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }

// A missing pose, or one without transforms, counts as 0, so callers need only compare counts.
uint32_t PoseCount(const SkeletonPose* pose) { return pose != nullptr && pose->Transforms() != nullptr ? pose->count : 0; }

}  // namespace

// Returns null when any allocation fails, after giving back what was allocated here. The skeleton
// and pose passed in are not freed on failure and remain the caller's concern.
HumanoidDescription* HumanoidDescription::Build(Skeleton* humanSkeleton, SkeletonPose* humanPose, uint32_t indexedCount,
                                          uint32_t weightedCount, BlobAllocator& allocator) {
  HumanoidDescription* description = NewHumanoidDescription(allocator);
  if (description == nullptr) return nullptr;
  description->skeleton.Set(humanSkeleton);
  description->skeletonPose.Set(humanPose);
  const PoseTransform identity = PoseTransform::Identity();
  HumanIndexedTransform indexed{};
  indexed.transform = identity;
  indexed.first = 0xFFFFFFFFu;
  indexed.second = 0xFFFFFFFFu;
  HumanWeightedTransform weighted{};
  weighted.transform = identity;
  // The same value as kDefaultRecordKind, in the slot where SetUpHumanBoneRecords stores a
  // record's kind.
  weighted.indices[0] = 1;
  if (!AllocateBlobArray(description->indexedTransforms, indexedCount, 16, indexed, allocator) ||
      !AllocateBlobArray(description->weightedTransforms, weightedCount, 16, weighted, allocator)) {
    // The first array may have been allocated before the second failed, so it is released ahead of
    // the description that points to it.
    BlobAllocator::FreeIfPresent(description->indexedTransforms.Elements(), allocator);
    BlobAllocator::FreeIfPresent(description, allocator);
    return nullptr;
  }
  for (int i = 0; i < kBodyBoneCount; ++i) {
    // Node 0 is a real node, so unmapped has to be a negative number; the later steps test for 0
    // or more.
    description->boneNodes[i] = -1;
    description->boneIndices[i] = -1;
  }
  description->hasFirstHand = 0;
  description->hasSecondHand = 0;
  description->flag = 0;
  description->rootHeight = 1.0f;
  return description;
}

JointAxes HumanoidDescription::GetBoneJoint(const HumanoidDescription* description, int32_t humanBone) {
  const Skeleton* skeleton = description != nullptr ? description->GetSkeleton() : nullptr;
  // A missing skeleton is passed as a count of 0, and the reads below rely on that giving a
  // negative node. The joint is returned by value, so changing the result does not alter the
  // skeleton.
  const int32_t node = UsableBodyBoneNode(description, humanBone, skeleton != nullptr ? skeleton->nodeCount : 0);
  if (node < 0) return DefaultJointAxes();
  const int32_t axes = skeleton->Nodes()[node].axesIndex;
  return axes >= 0 ? skeleton->Axes()[axes] : DefaultJointAxes();
}

void FoldUnmappedBoneWeights(HumanoidDescription* description) {
  float* w = description->boneWeights;
  // Does nothing for a mapped bone. Otherwise the weight is added to the target and the source
  // zeroed, so folding a second time changes nothing.
  auto move = [description, w](int32_t from, int32_t into) {
    if (description->boneNodes[from] >= 0) return;
    w[into] = AddRounded(w[into], w[from]);
    w[from] = 0.0f;
  };
  // Bones 9, 11 and 12 must fold into 8 before 8 folds into 7, or their weight would be stranded
  // on an unmapped 8. With 8 and 9 unmapped and weights 0.3, 0.2 and 0.1 on 7, 8 and 9, bone 8
  // first rises to 0.3 and bone 7 then ends at 0.6.
  move(9, 8);
  move(11, 8);
  move(12, 8);
  move(8, 7);
  move(19, 5);
  move(20, 6);
}

void SetUpFingerJoints(const HandDescription* hand, const SkeletonPose* workPose, Skeleton* humanSkeleton, bool firstHand) {
  if (hand == nullptr || humanSkeleton == nullptr) return;
  // A node has to exist in both the pose and the skeleton, so the smaller count is the limit.
  const uint32_t count = PoseCount(workPose) < humanSkeleton->nodeCount ? PoseCount(workPose) : humanSkeleton->nodeCount;
  auto usable = [&](int32_t node) {
    if (node < 0 || static_cast<uint32_t>(node) >= count) return false;
    const int32_t axes = humanSkeleton->Nodes()[node].axesIndex;
    // An axes index of -1 is let through here; only values below it or past the axes table rule
    // the node out.
    return axes >= -1 && axes < static_cast<int32_t>(humanSkeleton->axesCount);
  };
  for (int32_t f = 0; f < kHandBoneCount; ++f) {
    const int32_t k = f % kBonesPerFinger;
    const int32_t node = hand->nodes[f];
    if (!usable(node)) continue;
    int32_t neighbour = -1;
    float factor = 1.0f;
    // A bone is aimed at the next one of its finger. The last bone, or one whose next is unusable,
    // uses the previous bone with the direction reversed. Index 5 has k = 2, so it looks back to 4
    // and not on to 6, which belongs to another finger. With neither usable, the neighbour stays
    // -1.
    if (k < 2 && usable(hand->nodes[f + 1])) {
      neighbour = hand->nodes[f + 1];
    } else if (k > 0 && usable(hand->nodes[f - 1])) {
      neighbour = hand->nodes[f - 1];
      factor = kReverseDirection;
    }
    SetUpJointAxes(humanSkeleton, workPose, GetFingerBoneDefaultJoint(f), node, neighbour, firstHand, factor);
  }
}

void SetUpHumanBody(HumanoidDescription* description, const SkeletonPose* workPose) {
  Skeleton* skeleton = description->GetSkeleton();
  SkeletonPose* humanPose = description->GetSkeletonPose();
  // A pose shorter than the skeleton ends the set-up before anything is written, leaving the root
  // frame and the joints as they were.
  if (skeleton == nullptr || PoseCount(workPose) < skeleton->nodeCount) return;
  // The root frame is the body's own frame in the work pose, so that the body frame of the
  // description's own pose is the identity.
  description->rootTransform = PoseTransform{ComputeCenterOfMass(description, workPose), kIdentityRotation, kUnitScale};
  description->rootTransform.rotation = ToVector(ComputeBodyFrameRotation(description, workPose));
  // The height is the y of the centre of mass in the work pose, so it must be read after the
  // position is set.
  description->rootHeight = description->rootTransform.position.y;
  if (humanPose != nullptr && PoseCount(humanPose) >= skeleton->nodeCount) PoseGlobalToLocal(skeleton, workPose, humanPose);
  const uint32_t count = skeleton->nodeCount;
  auto node = [&](int32_t bone) { return UsableBodyBoneNode(description, bone, count); };
  // Tries the bones in the order given and returns the first mapped node, which lets a chain reach
  // past missing optional bones.
  auto firstMapped = [&](std::initializer_list<int32_t> bones) {
    for (int32_t bone : bones) {
      if (node(bone) >= 0) return node(bone);
    }
    return -1;
  };
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) {
    const int32_t n = node(bone);
    if (n < 0) continue;
    int32_t neighbour = -1;
    float factor = 1.0f;
    // Chooses the node that fixes each bone's direction, normally the next one along the chain.
    // Bones at the end of a chain look back or have no neighbour, and carry a factor to suit.
    switch (bone) {
      case 0: neighbour = node(7); break;
      case 1: case 2: case 3: case 4: neighbour = node(bone + 2); break;
      // The foot has no neighbour here; its factor is its height negated, so a foot at y = 0.1
      // gets -0.1.
      case 5: case 6: factor = -workPose->Transforms()[n].position.y; break;
      case 7: neighbour = firstMapped({8, 9, 10}); break;
      case 8: neighbour = firstMapped({9, 10}); break;
      case 9: neighbour = node(10); break;
      case 10:
        // The head looks back to the nearest mapped bone below it, trying 9, 8 and then 7, each
        // with a factor of its own. If 7 is unmapped too, the neighbour is -1.
        if (node(9) >= 0) {
          neighbour = node(9);
          factor = kHeadFromNeckFactor;
        } else if (node(8) >= 0) {
          neighbour = node(8);
          factor = kReverseDirection;
        } else {
          neighbour = node(7);
          factor = kHeadFromSpineFactor;
        }
        break;
      case 11: case 12: case 13: case 14: case 15: case 16: neighbour = node(bone + 2); break;
      case 17: case 18:
        // The body table has no bone beyond the hand, so 17 looks back to 15 and 18 to 16.
        neighbour = node(bone - 2);
        factor = kReverseDirection;
        break;
      case 19: case 20:
        neighbour = node(bone - 14);
        factor = kToesFromFootFactor;
        break;
      // Reached by bones 21 to 23, which are set up without a neighbour.
      default: factor = kFaceFactor; break;
    }
    SetUpJointAxes(skeleton, workPose, GetBodyBoneDefaultJoint(bone), n, neighbour, true, factor);
  }
}

// Copies joint lengths and rotations at the time of the call, so joint axes changed afterwards do
// not reach the records.
void SetUpHumanBoneRecords(HumanoidDescription* description, const SkeletonPose* workPose) {
  const uint32_t count = PoseCount(workPose);
  auto distance = [&](int32_t a, int32_t b) {
    const int32_t na = UsableBodyBoneNode(description, a, count);
    const int32_t nb = UsableBodyBoneNode(description, b, count);
    // An unmapped end gives 0, which drops that width from every record instead of stopping the
    // set-up.
    if (na < 0 || nb < 0) return 0.0f;
    const SimdFloat4 d = Load(workPose->Transforms()[na].position) - Load(workPose->Transforms()[nb].position);
    return FirstLane(Sqrt4(Dot3(d, d)));
  };
  const float hipsWidth = distance(1, 2);
  const float shoulderWidth = distance(13, 14);
  HumanWeightedTransform* records = description->weightedTransforms.Elements();
  uint32_t next = 0;
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) {
    if (UsableBodyBoneNode(description, bone, count) < 0) continue;
    // When the table is full the loop ends, and the remaining bones keep the boneIndices they had.
    if (next >= description->weightedTransforms.count || records == nullptr) break;
    // Records are packed without gaps, so bone and record numbers differ: with 0 and 2 mapped but
    // 1 not, bone 2 gets record 1. This index is the link between them.
    description->boneIndices[bone] = static_cast<int32_t>(next);
    const JointAxes joint = HumanoidDescription::GetBoneJoint(description, bone);
    const BoneRecordGroup& group = GroupOf(bone);
    // A trunk bone with hips 0.2 and shoulders 0.4 apart gets 0.5 * 0.2 + 0.5 * 0.4 = 0.3.
    const float width = group.hipsWidthFactor * hipsWidth + group.shoulderWidthFactor * shoulderWidth;
    HumanWeightedTransform& record = records[next++];
    // The x lane follows the joint's length, while y and z both take the width.
    record.transform.position = Vector4f{joint.length * kBoneRecordCentre, width, width, 0};
    record.transform.rotation = joint.preRotation;
    record.transform.scale = Vector4f{joint.length, width, width, 1};
    record.indices[0] = group.kind;
    for (int i = 0; i < 3; ++i) record.indices[1 + i] = group.words[i];
    for (int i = 0; i < 4; ++i) record.weights[i] = group.weights[i];
  }
}
