// Reads a skeleton asset from arbitrary bytes through both binary readers and the named reader (in
// both byte orders) over the layout the asset describes. Damaged input must end in an asset without
// description or with one the validator accepts, never a crash, a leak or a read outside the data;
// an accepted description is walked through every index it holds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "animation/rig/humanoid_description_setup.h"
#include "animation/rig/humanoid_pose_conversion.h"
#include "animation/rig/humanoid_reference_geometry.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "serialization/archives/archives.h"
#include "serialization/archives/relocatable_region.h"
#include "serialization/streams/memory_block_source.h"
#include "animation/tests/region_records_fuzzing.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

// Every humanoid conversion over an accepted human description, on scratch copies of its skeleton
// and poses (the set-up writes joint axes and tables).
void ConvertHuman(const HumanoidDescription* source) {
  const Skeleton* sourceSkeleton = source->GetSkeleton();
  if (sourceSkeleton == nullptr) return;
  RegionBlobAllocator allocator{25};
  const uint32_t count = sourceSkeleton->nodeCount;
  Skeleton* skeleton = NewSkeleton(count, sourceSkeleton->axesCount, allocator);
  SkeletonPose* local = NewSkeletonPose(count, allocator);
  SkeletonPose* global = NewSkeletonPose(count, allocator);
  SkeletonPose* work = NewSkeletonPose(count, allocator);
  HumanoidDescription* human = HumanoidDescription::Build(skeleton, local, 0, kBodyBoneCount, allocator);
  HandDescription* hands[2] = {NewHandDescription(allocator), NewHandDescription(allocator)};
  // The description owns the skeleton, the local pose and the hands from here.
  if (human != nullptr) {
    human->firstHand.Set(hands[0]);
    human->secondHand.Set(hands[1]);
  }
  if (skeleton != nullptr && local != nullptr && global != nullptr && work != nullptr && human != nullptr &&
      hands[0] != nullptr && hands[1] != nullptr) {
    CopySkeleton(sourceSkeleton, skeleton);
    if (source->GetSkeletonPose() != nullptr) CopyPose(source->GetSkeletonPose(), local);
    for (int i = 0; i < kBodyBoneCount; ++i) human->boneNodes[i] = source->boneNodes[i];
    const HandDescription* sourceHands[2] = {source->FirstHand(), source->SecondHand()};
    for (int h = 0; h < 2; ++h) {
      if (sourceHands[h] != nullptr) *hands[h] = *sourceHands[h];
    }
    human->hasFirstHand = source->hasFirstHand;
    human->hasSecondHand = source->hasSecondHand;
    human->flag = source->flag;
    PoseLocalToGlobal(skeleton, local, global);
    HumanoidPose pose;
    HumanoidPose::InitIdentity(&pose);
    SkeletonPoseToChannels(human, local, &pose);
    FoldUnmappedBoneChannels(human, &pose);
    ChannelsToSkeletonPose(human, &pose, local);
    for (int bone = 1; bone < kBodyBoneCount; ++bone) ReexpressBodyBone(human, global, &pose, work, local, bone, 0);
    const Vector4f references[kHumanoidTranslationOffsetCount] = {};
    CopyPose(local, work);
    SkeletonPose* workGlobal = NewSkeletonPose(count, allocator);
    if (workGlobal != nullptr) {
      ComputeTranslationOffsets(human, global, references, &pose, work, workGlobal);
      ApplyTranslationOffsets(human, &pose, local, workGlobal);
      FreeSkeletonPose(workGlobal, allocator);
    }
    volatile float sink = ComputeCenterOfMass(human, global).x;
    for (int g = 0; g < 4; ++g) sink = sink + GetGoalReferencePosition(human, global, g).y;
    sink = sink + GetFootJointLength(human, true) + GetFootJointLength(human, false);
    (void)sink;
    FoldUnmappedBoneWeights(human);
    SetUpHumanBody(human, global);
    SetUpFingerJoints(hands[0], global, skeleton, true);
    SetUpFingerJoints(hands[1], global, skeleton, false);
    SetUpHumanBoneRecords(human, global);
  }
  FreeSkeletonPose(work, allocator);
  FreeSkeletonPose(global, allocator);
  if (human != nullptr) {
    FreeHumanoidDescription(human, allocator);
    return;
  }
  for (HandDescription* hand : hands) BlobAllocator::FreeIfPresent(hand, allocator);
  FreeSkeletonPose(local, allocator);
  FreeSkeleton(skeleton, allocator);
}

void Walk(const SkeletonAsset& asset) {
  const RigDescription* rig = asset.GetRigDescription();
  if (rig == nullptr) return;
  if (!ValidateRigDescription(rig)) std::abort();
  volatile float sink = 0;
  const Skeleton* main = rig->GetSkeleton();
  for (uint32_t i = 0; main != nullptr && i < main->nodeCount; ++i) {
    const SkeletonNode node = main->Nodes()[i];
    if (node.parent >= static_cast<int32_t>(i)) std::abort();
    if (node.axesIndex >= 0) sink = sink + main->Axes()[node.axesIndex].length;
    sink = sink + static_cast<float>(main->Identifiers()[i]);
  }
  const SkeletonPose* pose = rig->GetReferencePose();
  for (uint32_t i = 0; pose != nullptr && i < pose->count; ++i) sink = sink + pose->Transforms()[i].position.x;
  (void)sink;
  if (rig->GetHuman() != nullptr) ConvertHuman(rig->GetHuman());
}

constexpr char kClassName[] = "SkeletonAsset";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAssetReads<SkeletonAsset, kClassName, &Walk>(data, size);
}
