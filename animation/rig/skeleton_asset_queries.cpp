// The skeleton asset's queries of its human description and its change notifications.
#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/skeleton_asset.h"

namespace {
constexpr int32_t kHumanTuningCount = 7;
}  // namespace

bool SkeletonAsset::IsHuman() const {
  const HumanoidDescription* human = description_ != nullptr ? description_->GetHuman() : nullptr;
  const Skeleton* skeleton = human != nullptr ? human->GetSkeleton() : nullptr;
  return skeleton != nullptr && skeleton->nodeCount > 0;
}

float SkeletonAsset::GetHumanScale() const {
  return IsHuman() ? description_->GetHuman()->rootHeight : kDefaultHumanScale;
}

// entry point for tests' checks: one side's body measure; game has no reader.
float SkeletonAsset::GetSideMeasure(int32_t side) const {
  return IsHuman() ? GetHumanSideMeasure(description_->GetHuman(), side) : 0.0f;
}

bool SkeletonAsset::HasHumanBone(int32_t bone) const {
  return bone >= 0 && bone < kBodyBoneCount && IsHuman() && description_->GetHuman()->boneIndices[bone] != -1;
}

float SkeletonAsset::GetHumanBoneFloat(int32_t humanBone) const {
  return IsHuman() ? GetHumanBoneLength(description_->GetHuman(), humanBone) : 0.0f;
}

void SkeletonAsset::SetHumanTuning(int32_t index, float value) {
  HumanoidDescription* human = description_ != nullptr ? description_->GetHuman() : nullptr;
  if (human == nullptr || index < 0 || index >= kHumanTuningCount) return;
  // The seven settings after the human scale, in record order.
  float* settings[kHumanTuningCount] = {&human->twistFactors[0], &human->twistFactors[1], &human->twistFactors[2],
                                        &human->twistFactors[3], &human->settings67[0],   &human->settings67[1],
                                        &human->feetSpacing};
  *settings[index] = value;
}

void SkeletonAsset::NotifyChanged() {
  users_.Broadcast(RigDescriptionChangedMessage, MessagePayload{nullptr, reinterpret_cast<intptr_t>(description_), 0});
}

void SkeletonAsset::NotifyChanged(intptr_t) { NotifyChanged(); }
