// The set-up of a HumanoidDescription when a humanoid rig is built: the record with its transform
// tables, a bone's joint axes, the folding of unmapped optional bones' weights, and the joint
// set-up of the fingers and the body from the work pose (the human skeleton's global reference
// pose), with the root frame and height and one weighted record per mapped body bone.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"
#include "serialization/archives/blob_allocator.h"

// HumanoidDescription::Build and GetBoneJoint (declared with the record) are defined here.

// Moves the weights of unmapped neck, shoulders, chest and toes onto their neighbours; the total
// is kept.
void FoldUnmappedBoneWeights(HumanoidDescription* description);
void SetUpFingerJoints(const HandDescription* hand, const SkeletonPose* workPose, Skeleton* humanSkeleton, bool firstHand);
// Root frame, root height, the local human pose and the joint axes of every mapped body bone.
void SetUpHumanBody(HumanoidDescription* description, const SkeletonPose* workPose);
void SetUpHumanBoneRecords(HumanoidDescription* description, const SkeletonPose* workPose);
