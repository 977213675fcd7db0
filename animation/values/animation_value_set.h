// What every graph node fills when it is evaluated: the values of the controller's bindings, the
// mask of the values written, and, when asked for, the root motion and one or two humanoid poses.
// An in-memory record of pointers into blob memory.
#pragma once

#include <cstdint>

#include "animation/rig/humanoid_pose.h"
#include "animation/values/animated_value_array.h"
#include "animation/values/root_motion_output.h"

// A new identity humanoid pose (alignment 16); null when the allocator refuses (it reports).
HumanoidPose* NewIdentityHumanoidPose(BlobAllocator& allocator);

// A new reset root-motion record (alignment 16); null when the allocator refuses (it reports).
RootMotionOutput* NewRootMotionOutput(BlobAllocator& allocator);

struct AnimationValueSet {
  AnimatedValueArray* values;
  ValueMask* written;
  RootMotionOutput* motion;    // null unless motion or a pose is wanted
  HumanoidPose* pose;          // null unless a pose is wanted
  HumanoidPose* secondPose;    // null unless a pose is wanted and not a single one

  // A new set for the bindings; null (reported, nothing kept) when memory runs out.
  static AnimationValueSet* Create(const ValueBindingSet* bindings, bool wantMotion, bool wantPose, bool singlePose,
                                   BlobAllocator& allocator);
  // Frees the set and everything it holds; null does nothing.
  static void Destroy(AnimationValueSet* set, BlobAllocator& allocator);
  // The values and the written mask, the motion under the flags and mask, and with wantPose the
  // poses the destination has, by the humanoid mask.
  static void Copy(const AnimationValueSet* from, AnimationValueSet* to, bool wantMotion, bool wantPose,
                   const HumanoidPoseMask* humanoidMask);
};
