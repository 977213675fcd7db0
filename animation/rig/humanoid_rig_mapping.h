// The humanoid part of a rig build: the checks of the human bone mapping and of the collected
// hierarchy, the pruning of unmapped leaves, the human skeleton over the mapped bones and the human
// description with its hand tables and joint limits. Reasons name bones only as arguments of fixed
// formats.
#pragma once

#include <cstdint>

#include "animation/rig/rig_build_description.h"
#include "animation/rig/rig_description.h"

bool ValidateHumanBoneMapping(const RigBuildDescription& description, CoreString& reason);
void PruneUnmappedLeaves(CollectedRigTransformList& bones, const RigBuildDescription& description);
bool ValidateRigHierarchy(const RigBuildDescription& description, const CollectedRigTransformList& bones,
                          const TransformComponent* rootTransform, CoreString& reason);

// The human bone (0..23 body, else -1) of each bone and its left and right hand bone (0..14).
struct HumanBoneAssignment {
  DynamicArray<int32_t> body;
  DynamicArray<int32_t> left;
  DynamicArray<int32_t> right;
  bool hasLeft = false;
  bool hasRight = false;

  ~HumanBoneAssignment();
};
bool MapHumanBones(const RigBuildDescription& description, const CollectedRigTransformList& bones,
                   HumanBoneAssignment& assignment);
// Null with reason set when a mapped bone lies outside the hips' subtree (or memory runs out).
Skeleton* MakeHumanSkeleton(const Skeleton* mainSkeleton, const HumanBoneAssignment& assignment,
                            const CollectedRigTransformList& bones, BlobAllocator& allocator, CoreString& reason);
// The human description of a checked humanoid rig from the main skeleton, its reference pose and a
// work pose of the main skeleton's count; null with reason set on failure.
HumanoidDescription* BuildHumanDescription(const Skeleton* mainSkeleton, const SkeletonPose* referencePose,
                                           SkeletonPose* globalWork, const CollectedRigTransformList& bones,
                                           const RigBuildDescription& description, BlobAllocator& allocator,
                                           CoreString& reason);
void ApplyDescriptionLimits(HumanoidDescription* human, const RigBuildDescription& description);
