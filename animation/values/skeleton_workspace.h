// The controller component's evaluation result between frames (values, written mask, the main
// skeleton's pose and matrices, root motion, humanoid poses), and the human-skeleton pose buffers of
// retargeting. In-memory records of pointers into blob memory.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"
#include "animation/values/animation_value_set.h"

struct SkeletonWorkspace {
  AnimatedValueArray* values;
  ValueMask* written;
  SkeletonPose* pose;          // of the main skeleton
  PoseMatrixArray* matrices;   // of the main skeleton
  RootMotionOutput* motion;
  HumanoidPose* humanPose;
  HumanoidPose* secondHumanPose;
  uint8_t flag;

  // A cleared workspace for rig. Lightweight: a pose only for a humanoid rig with a main skeleton of
  // nodes; otherwise a pose and matrices whenever the main skeleton has nodes. Humanoid poses when the
  // rig has a human description. Values, mask and motion come with CreateValues. Null (reported,
  // nothing kept) when memory runs out.
  static SkeletonWorkspace* Create(const RigDescription* rig, bool lightweight, BlobAllocator& allocator);
  // Frees the workspace and everything it holds; null does nothing.
  static void Destroy(SkeletonWorkspace* workspace, BlobAllocator& allocator);
  // Values and mask for the bindings, and motion when asked; false (reported, the three left null)
  // when memory runs out.
  static bool CreateValues(SkeletonWorkspace* workspace, bool wantMotion, const ValueBindingSet* bindings,
                           BlobAllocator& allocator);
  static void ReleaseValues(SkeletonWorkspace* workspace, BlobAllocator& allocator);
};

struct alignas(16) HumanPoseWorkspace {
  SkeletonPose* poses[3];  // of the human skeleton
  PoseTransform transform;
  uint16_t words[2];

  // The identity transform, and for a rig with a main skeleton and a human skeleton of nodes three
  // identity poses of the human skeleton. Null (reported, nothing kept) when memory runs out.
  static HumanPoseWorkspace* Create(const RigDescription* rig, BlobAllocator& allocator);
  static void Destroy(HumanPoseWorkspace* workspace, BlobAllocator& allocator);
};
