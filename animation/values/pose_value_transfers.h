// Skeleton transforms to and from animated values: each main-skeleton node may bind its position,
// rotation and scale to slots of a value array. Whole poses, or the root chain of a rig description
// from its top down to a node, move between a SkeletonPose and the values; parts are copied as whole
// 16-byte vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/rig/rig_description.h"
#include "animation/values/animated_value_array.h"

// One per main-skeleton node, in node order; -1 where that part is not animated.
struct NodeValueBinding {
  int32_t position;
  int32_t rotation;
  int32_t scale;
};
static_assert(sizeof(NodeValueBinding) == 12 && offsetof(NodeValueBinding, scale) == 8);

// Whether every part slot of the nodeCount bindings is -1 or inside values' array of its kind. The
// transfers below index the arrays without a count, so bindings from stored data are checked once
// with this before they are used; false also for missing bindings of a non-empty skeleton.
bool NodeBindingsFitValues(const NodeValueBinding* bindings, uint32_t nodeCount, const AnimatedValueArray& values);

// Nodes from 0 (from 1 with skipRoot) whose skipList entry is -1 (every node without a list) take
// each part from its slot, or from the default pose where the slot is -1.
void ReadPoseFromValues(uint32_t nodeCount, const SkeletonPose* defaultPose, const AnimatedValueArray* values,
                        const NodeValueBinding* bindings, SkeletonPose* pose, const int32_t* skipList, bool skipRoot);
// entry point for callers outside the engine that write a pose into values: nothing in game calls it.
void WritePoseToValues(const Skeleton* skeleton, const SkeletonPose* pose, const NodeValueBinding* bindings,
                       AnimatedValueArray* values);
// The chain nodes from below stopNode down to node (parents first): chain transform n from the
// bindings of main node chainToMain[n], unbound parts from the reference pose's transform of that
// node. Nothing when node is -1 or stopNode.
void ReadChainPoseFromValues(const Skeleton* rootChainSkeleton, const SkeletonPose* referencePose,
                             const AnimatedValueArray* values, const NodeValueBinding* bindings,
                             const int32_t* chainToMain, SkeletonPose* chainPose, int32_t node, int32_t stopNode);
void WriteChainPoseToValues(const Skeleton* rootChainSkeleton, const SkeletonPose* chainPose,
                            const NodeValueBinding* bindings, const int32_t* chainToMain, AnimatedValueArray* values,
                            int32_t node, int32_t stopNode);

// Takes the motion out of the rig's root chain in values: the chain's top carries the motion
// transform, the nodes below it down to the root node's parent follow, and the root node is
// expressed under them so that it keeps its global placement. local and global are scratch poses
// shaped like the root chain; a chain of fewer than two nodes changes nothing.
void RemoveRootChainMotion(const RigDescription* rig, const NodeValueBinding* bindings, AnimatedValueArray* values,
                           const PoseTransform& motion, SkeletonPose* local, SkeletonPose* global);
