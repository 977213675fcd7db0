#include "animation/rig/rig_description.h"

#include <cstring>

#include "foundation/reporting/report.h"

namespace {

// Joint limits start at no movement in the positive direction, until the humanoid set-up writes
// the real limits.
constexpr Vector4f kDefaultLimitMaximum{0, 0, 0, 0};
// The relative size of each body bone, divided by the sum for the default bone weights.
constexpr float kBodyBoneWeightTable[kBodyBoneCount] = {4, 2, 2, 1.5f, 1.5f, 1, 1, 3, 3, 2, 2, 1,
                                                        1, 1, 1, 1,    1,    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
// Settings 6 and 7 of a new human description.
constexpr float kHumanSettingDefault = 0.05f;
constexpr float kTwistFactorDefault = 0.5f;

template <class T>
T* AllocateRecord(BlobAllocator& allocator, const char* what) {
  auto* record = static_cast<T*>(allocator.Allocate(sizeof(T), alignof(T) < 4 ? 4 : alignof(T)));
  if (record == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a %s record", what);
    return nullptr;
  }
  std::memset(static_cast<void*>(record), 0, sizeof(T));
  return record;
}


}  // namespace

template <class T>
bool AllocateBlobElements(uint32_t& countField, RelativeOffset& dataField, uint32_t count, size_t alignment,
                          const T& fill, BlobAllocator& allocator) {
  countField = 0;
  dataField.Clear();
  if (count == 0) return true;
  auto* elements = static_cast<T*>(allocator.Allocate(size_t{count} * sizeof(T), alignment));
  if (elements == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate %u rig description entries", count);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) elements[i] = fill;
  if (!dataField.Set(elements)) {
    allocator.Free(elements);
    return false;
  }
  countField = count;
  return true;
}

template <class T>
bool AllocateBlobArray(BlobArray<T>& array, uint32_t count, size_t alignment, const T& fill, BlobAllocator& allocator) {
  return AllocateBlobElements(array.count, array.data, count, alignment, fill, allocator);
}
template bool AllocateBlobArray(BlobArray<int32_t>&, uint32_t, size_t, const int32_t&, BlobAllocator&);
template bool AllocateBlobElements(uint32_t&, RelativeOffset&, uint32_t, size_t, const int32_t&, BlobAllocator&);
template bool AllocateBlobArray(BlobArray<uint32_t>&, uint32_t, size_t, const uint32_t&, BlobAllocator&);
template bool AllocateBlobElements(uint32_t&, RelativeOffset&, uint32_t, size_t, const uint32_t&, BlobAllocator&);
template bool AllocateBlobArray(BlobArray<PoseTransform>&, uint32_t, size_t, const PoseTransform&, BlobAllocator&);
template bool AllocateBlobElements(uint32_t&, RelativeOffset&, uint32_t, size_t, const PoseTransform&, BlobAllocator&);
template bool AllocateBlobArray(BlobArray<SkeletonNode>&, uint32_t, size_t, const SkeletonNode&, BlobAllocator&);
template bool AllocateBlobElements(uint32_t&, RelativeOffset&, uint32_t, size_t, const SkeletonNode&, BlobAllocator&);
template bool AllocateBlobArray(BlobArray<JointAxes>&, uint32_t, size_t, const JointAxes&, BlobAllocator&);
template bool AllocateBlobElements(uint32_t&, RelativeOffset&, uint32_t, size_t, const JointAxes&, BlobAllocator&);
template bool AllocateBlobArray(BlobArray<HumanIndexedTransform>&, uint32_t, size_t, const HumanIndexedTransform&,
                                BlobAllocator&);
template bool AllocateBlobArray(BlobArray<HumanWeightedTransform>&, uint32_t, size_t, const HumanWeightedTransform&,
                                BlobAllocator&);
template bool AllocateBlobElements(uint32_t&, RelativeOffset&, uint32_t, size_t, const HumanIndexedTransform&,
                                   BlobAllocator&);
template bool AllocateBlobElements(uint32_t&, RelativeOffset&, uint32_t, size_t, const HumanWeightedTransform&,
                                   BlobAllocator&);
template bool AllocateBlobArray(BlobArray<PoseMatrix>&, uint32_t, size_t, const PoseMatrix&, BlobAllocator&);
template bool AllocateBlobElements(uint32_t&, RelativeOffset&, uint32_t, size_t, const PoseMatrix&, BlobAllocator&);

JointAxes DefaultJointAxes() {
  JointAxes axes{};
  axes.preRotation = kIdentityRotation;
  axes.postRotation = kIdentityRotation;
  axes.sign = kUnitScale;
  axes.limitMinimum = kUnitScale;
  axes.limitMaximum = kDefaultLimitMaximum;
  axes.length = 1.0f;
  axes.kind = 3;
  return axes;
}

HandDescription DefaultHandDescription() {
  HandDescription hand;
  std::memset(&hand, 0xFF, sizeof hand);
  return hand;
}

HandDescription* NewHandDescription(BlobAllocator& allocator) {
  auto* hand = AllocateRecord<HandDescription>(allocator, "hand description");
  if (hand != nullptr) *hand = DefaultHandDescription();
  return hand;
}

void HumanoidDescription::InitDefaults(HumanoidDescription* human) {
  std::memset(static_cast<void*>(human), 0, sizeof *human);
  human->rootTransform = PoseTransform::Identity();
  // The sum in index order, each step rounded to single; each weight divided in double precision.
  float sum = 0;
  for (float weight : kBodyBoneWeightTable) sum = static_cast<float>(static_cast<double>(sum) + weight);
  for (int i = 0; i < kBodyBoneCount; ++i) {
    human->boneNodes[i] = -1;
    human->boneIndices[i] = -1;
    human->boneWeights[i] = static_cast<float>(static_cast<double>(kBodyBoneWeightTable[i]) / sum);
  }
  human->rootHeight = 1.0f;
  for (float& factor : human->twistFactors) factor = kTwistFactorDefault;
  human->settings67[0] = kHumanSettingDefault;
  human->settings67[1] = kHumanSettingDefault;
  human->feetSpacing = 0.0f;
}

HumanoidDescription DefaultHumanoidDescription() {
  HumanoidDescription human;
  HumanoidDescription::InitDefaults(&human);
  return human;
}

HumanoidDescription* NewHumanoidDescription(BlobAllocator& allocator) {
  auto* human = AllocateRecord<HumanoidDescription>(allocator, "human description");
  if (human != nullptr) *human = DefaultHumanoidDescription();
  return human;
}

SkeletonPose* NewSkeletonPose(uint32_t count, BlobAllocator& allocator) {
  auto* pose = AllocateRecord<SkeletonPose>(allocator, "skeleton pose");
  if (pose == nullptr) return nullptr;
  if (!AllocateBlobElements(pose->count, pose->transforms, count, 16, PoseTransform::Identity(), allocator)) {
    allocator.Free(pose);
    return nullptr;
  }
  return pose;
}

Skeleton* NewSkeleton(uint32_t nodeCount, uint32_t axesCount, BlobAllocator& allocator) {
  auto* skeleton = AllocateRecord<Skeleton>(allocator, "skeleton");
  if (skeleton == nullptr) return nullptr;
  // Straight into the record's fields: an offset reaches only within the region.
  uint32_t identifierCount = 0;
  const bool made =
      AllocateBlobElements(skeleton->nodeCount, skeleton->nodes, nodeCount, 4, SkeletonNode{-1, -1}, allocator) &&
      AllocateBlobElements(identifierCount, skeleton->identifiers, nodeCount, 4, 0u, allocator) &&
      AllocateBlobElements(skeleton->axesCount, skeleton->axes, axesCount, 16, DefaultJointAxes(), allocator);
  if (!made) {
    FreeSkeleton(skeleton, allocator);
    return nullptr;
  }
  skeleton->nodeCount = nodeCount;
  skeleton->axesCount = axesCount;
  return skeleton;
}

SkeletonPose* BlobBuilder::NewPoseArray(const void* source, BlobAllocator& allocator) {
  uint32_t count = 0;
  if (source != nullptr) std::memcpy(&count, source, 4);
  return NewSkeletonPose(count, allocator);
}

void CopyMatrix(PoseMatrix* destination, const PoseMatrix* source) {
  if (destination != nullptr) std::memcpy(destination, source, sizeof(PoseMatrix));
}

void FillMatrices(PoseMatrix* begin, PoseMatrix* end, const PoseMatrix& value) {
  for (PoseMatrix* at = begin; at < end; ++at) CopyMatrix(at, &value);
}

PoseMatrixArray* NewPoseMatrixArray(const void* source, BlobAllocator& allocator) {
  uint32_t count = 0;
  if (source != nullptr) std::memcpy(&count, source, 4);
  auto* array = AllocateRecord<PoseMatrixArray>(allocator, "pose matrix array");
  if (array == nullptr) return nullptr;
  const PoseMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  if (!AllocateBlobElements(array->count, array->matrices, count, 16, PoseMatrix{}, allocator)) {
    allocator.Free(array);
    return nullptr;
  }
  FillMatrices(array->Matrices(), array->Matrices() + count, identity);
  return array;
}

void FreeSkeleton(Skeleton* skeleton, BlobAllocator& allocator) {
  if (skeleton == nullptr) return;
  BlobAllocator::FreeIfPresent(skeleton->Nodes(), allocator);
  BlobAllocator::FreeIfPresent(skeleton->Identifiers(), allocator);
  BlobAllocator::FreeIfPresent(skeleton->Axes(), allocator);
  allocator.Free(skeleton);
}

void FreeSkeletonPose(SkeletonPose* pose, BlobAllocator& allocator) { BlobAllocator::FreeWithChild(pose, allocator); }

void FreeHumanoidDescription(HumanoidDescription* human, BlobAllocator& allocator) {
  if (human == nullptr) return;
  FreeSkeleton(human->GetSkeleton(), allocator);
  FreeSkeletonPose(human->GetSkeletonPose(), allocator);
  BlobAllocator::FreeIfPresent(human->FirstHand(), allocator);
  BlobAllocator::FreeIfPresent(human->SecondHand(), allocator);
  BlobAllocator::FreeIfPresent(human->indexedTransforms.Elements(), allocator);
  BlobAllocator::FreeIfPresent(human->weightedTransforms.Elements(), allocator);
  allocator.Free(human);
}

void FreeRigDescription(RigDescription* description, BlobAllocator& allocator) {
  if (description == nullptr) return;
  FreeSkeleton(description->GetSkeleton(), allocator);
  FreeSkeletonPose(description->GetReferencePose(), allocator);
  FreeSkeletonPose(description->GetScenePose(), allocator);
  BlobAllocator::FreeIfPresent(description->nameHashes.Elements(), allocator);
  FreeHumanoidDescription(description->GetHuman(), allocator);
  BlobAllocator::FreeIfPresent(description->humanToMainNodes.Elements(), allocator);
  BlobAllocator::FreeIfPresent(description->mainToHumanNodes.Elements(), allocator);
  FreeSkeleton(description->GetRootChainSkeleton(), allocator);
  FreeSkeletonPose(description->GetRootChainPose(), allocator);
  BlobAllocator::FreeIfPresent(description->rootChainToMainNodes.Elements(), allocator);
  allocator.Free(description);
}

void RigDescription::ReleaseNodeMaps(RigDescription* rig, BlobAllocator& allocator) {
  if (rig == nullptr) return;
  BlobAllocator::FreeIfPresent(rig->humanToMainNodes.Elements(), allocator);
  BlobAllocator::FreeIfPresent(rig->mainToHumanNodes.Elements(), allocator);
  BlobAllocator::FreeIfPresent(rig->rootChainToMainNodes.Elements(), allocator);
  allocator.Free(rig);
}

void MapNodesById(int32_t* result, const Skeleton* a, const Skeleton* b) {
  const uint32_t* idsA = a->Identifiers();
  const uint32_t* idsB = b != nullptr ? b->Identifiers() : nullptr;
  const uint32_t countB = b != nullptr ? b->nodeCount : 0;
  for (uint32_t i = 0; i < a->nodeCount; ++i) {
    result[i] = -1;
    for (uint32_t j = 0; j < countB; ++j) {
      if (idsB[j] == idsA[i]) {
        result[i] = static_cast<int32_t>(j);
        break;
      }
    }
  }
}

void RigDescription::Init(RigDescription* description) {
  std::memset(static_cast<void*>(description), 0, sizeof(RigDescription));
  description->rootNodeIndex = -1;
  description->rootTransform = PoseTransform{{0, 0, 0, 0}, kIdentityRotation, kUnitScale};
}

RigDescription* BlobBuilder::NewRigDescription(BlobAllocator& allocator, size_t alignment) {
  void* memory = allocator.Allocate(sizeof(RigDescription), alignment < alignof(RigDescription) ? alignof(RigDescription) : alignment);
  if (memory == nullptr) return nullptr;
  auto* description = static_cast<RigDescription*>(memory);
  RigDescription::Init(description);
  return description;
}

RigDescription* RigDescription::Build(Skeleton* skeleton, SkeletonPose* referencePose, SkeletonPose* scenePose,
                                      HumanoidDescription* human, Skeleton* rootChainSkeleton, int32_t rootNodeIndex,
                                      const PoseTransform* rootTransform, BlobAllocator& allocator) {
  RigDescription* description = BlobBuilder::NewRigDescription(allocator, alignof(RigDescription));
  if (description == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a rig description record");
    return nullptr;
  }
  description->rootNodeIndex = rootNodeIndex;
  description->rootTransform = rootTransform != nullptr ? *rootTransform : PoseTransform::Identity();
  bool linked = description->skeleton.Set(skeleton) && description->referencePose.Set(referencePose) &&
                description->scenePose.Set(scenePose) && description->human.Set(human) &&
                description->rootChainSkeleton.Set(rootChainSkeleton);
  const uint32_t mainCount = skeleton != nullptr ? skeleton->nodeCount : 0;
  if (linked && human != nullptr) {
    const Skeleton* humanSkeleton = human->GetSkeleton();
    const uint32_t humanCount = humanSkeleton != nullptr ? humanSkeleton->nodeCount : 0;
    linked = AllocateBlobArray(description->humanToMainNodes, humanCount, 4, -1, allocator) &&
             AllocateBlobArray(description->mainToHumanNodes, mainCount, 4, -1, allocator);
    if (linked && humanCount != 0) {
      int32_t* humanToMain = description->humanToMainNodes.Elements();
      MapNodesById(humanToMain, humanSkeleton, skeleton);
      int32_t* mainToHuman = description->mainToHumanNodes.Elements();
      for (uint32_t i = 0; i < humanCount; ++i) {
        if (humanToMain[i] != -1) mainToHuman[humanToMain[i]] = static_cast<int32_t>(i);
      }
    }
  } else if (linked && rootNodeIndex != -1 && rootChainSkeleton != nullptr) {
    linked = AllocateBlobArray(description->rootChainToMainNodes, rootChainSkeleton->nodeCount, 4, -1, allocator);
    if (linked && rootChainSkeleton->nodeCount != 0) {
      MapNodesById(description->rootChainToMainNodes.Elements(), rootChainSkeleton, skeleton);
    }
  }
  if (!linked) {
    BlobAllocator::FreeIfPresent(description->humanToMainNodes.Elements(), allocator);
    BlobAllocator::FreeIfPresent(description->mainToHumanNodes.Elements(), allocator);
    BlobAllocator::FreeIfPresent(description->rootChainToMainNodes.Elements(), allocator);
    allocator.Free(description);
    return nullptr;
  }
  return description;
}
