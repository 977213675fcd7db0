/*
 * Derives points from a global pose of the human skeleton that stand for body segments, the whole
 * body and the limb goals. Each lookup goes through UsableBodyBoneNode, so bone numbers are turned
 * into nodes in one way throughout. The centre of mass is built on the per-bone reference points,
 * and the pose is only read.
 */
#include "animation/rig/humanoid_reference_geometry.h"

#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/humanoid_pose_conversion.h"
#include "animation/rig/humanoid_retargeting.h"
#include "animation/rig/rig_simd_math.h"

namespace {

using rig_constants::kFourPointFactor;
using rig_constants::kMidpointFactor;
using rig_constants::kSpineBlendShoulders;
using rig_constants::kSpineBlendSpine;
using rig_constants::kThreePointFactor;

// A null pose counts as empty, which makes the bones unusable and keeps callers from dereferencing
// it.
uint32_t PoseCount(const SkeletonPose* pose) { return pose != nullptr && pose->Transforms() != nullptr ? pose->count : 0; }

SimdFloat4 P(const HumanoidDescription* d, const SkeletonPose* pose, int32_t bone) {
  const int32_t node = UsableBodyBoneNode(d, bone, PoseCount(pose));
  return node >= 0 ? And4(Load(pose->Transforms()[node].position), LaneMask(true, true, true, false)) : Zero4();
}
bool Mapped(const HumanoidDescription* d, const SkeletonPose* pose, int32_t bone) {
  return UsableBodyBoneNode(d, bone, PoseCount(pose)) >= 0;
}

}  // namespace

Vector4f GetBoneReferencePoint(const HumanoidDescription* d, const SkeletonPose* g, int32_t bone) {
  const SimdFloat4 half = Splat(kMidpointFactor);
  auto mid = [&](int32_t a, int32_t b) { return ToVector((P(d, g, a) + P(d, g, b)) * half); };
  switch (bone) {
    case 0: return ToVector((P(d, g, 1) + P(d, g, 2) + P(d, g, 7)) * Splat(kThreePointFactor));
    case 1: return mid(1, 3);
    case 2: return mid(2, 4);
    case 3: return mid(3, 5);
    case 4: return mid(4, 6);
    case 7:
      // Bone 8 is tested first because an unmapped bone reads as the origin and would drag the
      // midpoint there; without it the point is blended from bones 13, 14 and 7.
      if (Mapped(d, g, 8)) return mid(7, 8);
      return ToVector((P(d, g, 13) + P(d, g, 14)) * Splat(kSpineBlendShoulders) + P(d, g, 7) * Splat(kSpineBlendSpine));
    case 8:
      if (Mapped(d, g, 9) && Mapped(d, g, 11) && Mapped(d, g, 12)) {
        return ToVector((P(d, g, 8) + P(d, g, 9) + P(d, g, 11) + P(d, g, 12)) * Splat(kFourPointFactor));
      }
      return ToVector((P(d, g, 8) + P(d, g, 13) + P(d, g, 14)) * Splat(kThreePointFactor));
    case 9: return mid(9, 10);
    case 11: return mid(11, 13);
    case 12: return mid(12, 14);
    case 13: return mid(13, 15);
    case 14: return mid(14, 16);
    case 15: return mid(15, 17);
    case 16: return mid(16, 18);
    default: return ToVector(P(d, g, bone));
  }
}

Vector4f ComputeCenterOfMass(const HumanoidDescription* d, const SkeletonPose* g) {
  SimdFloat4 sum = Zero4();
  float total = 0.0f;
  const SimdFloat4 lanes = PoseComputedLanes();
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) {
    // Skipped bones add neither position nor weight, so the mean stays a true mean: weights 1 and
    // 3 at x = 0 and x = 4 sum to 12 over 4, giving x = 3.
    if (!Mapped(d, g, bone)) continue;
    const float weight = d->boneWeights[bone];
    sum = Select(lanes, sum + Splat(weight) * Load(GetBoneReferencePoint(d, g, bone)), sum);
    total = static_cast<float>(static_cast<double>(total) + weight);
  }
  if (total == 0.0f) return Vector4f{0, 0, 0, 0};
  return ToVector(sum * Splat(1.0f / total));
}

Vector4f GetGoalReferencePosition(const HumanoidDescription* d, const SkeletonPose* g, int32_t goal) {
  // The unsigned cast turns a negative goal into a large number, so one comparison rejects both
  // ends before the row is looked up.
  if (static_cast<uint32_t>(goal) >= 4) return Vector4f{0, 0, 0, 0};
  // The limb's row: its middle bone (knee or elbow) gives the position, its end bone the rotation.
  const LimbRow& row = GetLimbRow(goal);
  const SimdFloat4 position = P(d, g, row.middle);
  if (goal >= 2) return ToVector(position);
  const int32_t node = UsableBodyBoneNode(d, row.end, PoseCount(g));
  if (node < 0) return ToVector(position);
  const Vector4f r = ApplyJointPostRotation(d, node, g->Transforms()[node].rotation);
  // The image of the Y axis under r, which has to be a unit quaternion. The identity gives (0, 1,
  // 0), so the point then lies straight below the middle bone.
  const SimdFloat4 y = MakeFloat4(2 * (r.x * r.y - r.w * r.z), 2 * (r.w * r.w + r.y * r.y) - 1, 2 * (r.y * r.z + r.w * r.x), 0);
  return ToVector(position - Splat(d->rootHeight * kFourPointFactor) * y);
}

float GetFootJointLength(const HumanoidDescription* description, bool first) {
  return GetHumanBoneLength(description, first ? 5 : 6);
}
