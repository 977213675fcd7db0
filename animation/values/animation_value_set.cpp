/*
 * Creates, destroys and copies the bundle of records one evaluation works on: values, their
 * written mask, and optionally root motion and one or two humanoid poses. Creation yields a
 * complete set or null, handing a partly built set to the same Destroy that ends a finished one.
 * Copying touches optional records only where both sets have them.
 */
#include "animation/values/animation_value_set.h"

#include "foundation/reporting/report.h"

HumanoidPose* NewIdentityHumanoidPose(BlobAllocator& allocator) {
  auto* pose = static_cast<HumanoidPose*>(allocator.Allocate(sizeof(HumanoidPose), 16));
  return pose != nullptr ? HumanoidPose::InitIdentity(pose) : nullptr;
}

RootMotionOutput* NewRootMotionOutput(BlobAllocator& allocator) {
  auto* motion = static_cast<RootMotionOutput*>(allocator.Allocate(sizeof(RootMotionOutput), 16));
  if (motion != nullptr) RootMotionOutput::Reset(motion);
  return motion;
}

// The singlePose flag matters only together with wantPose.
AnimationValueSet* AnimationValueSet::Create(const ValueBindingSet* bindings, bool wantMotion, bool wantPose,
                                             bool singlePose, BlobAllocator& allocator) {
  auto* set = static_cast<AnimationValueSet*>(allocator.Allocate(sizeof(AnimationValueSet), alignof(AnimationValueSet)));
  if (set == nullptr) return nullptr;  // reported by the allocator
  *set = AnimationValueSet{};
  set->values = BuildValueArray(bindings, allocator);
  set->written = BuildValueMask(bindings, allocator);
  bool failed = set->values == nullptr || set->written == nullptr;
  // A pose brings root motion with it, so wantPose alone also allocates the motion record.
  if (!failed && (wantMotion || wantPose)) {
    set->motion = NewRootMotionOutput(allocator);
    failed = set->motion == nullptr;
  }
  if (!failed && wantPose) {
    set->pose = NewIdentityHumanoidPose(allocator);
    failed = set->pose == nullptr;
    if (!failed && !singlePose) {
      set->secondPose = NewIdentityHumanoidPose(allocator);
      failed = set->secondPose == nullptr;
    }
  }
  if (failed) {
    ENGINE_REPORT(kReportMemoryError, "Could not create the values of an evaluation");
    // Members not reached before the failure still have their initial state, so Destroy can run on
    // a partial set.
    Destroy(set, allocator);
    return nullptr;
  }
  return set;
}

// The members go first because their pointers are read from the set itself.
void AnimationValueSet::Destroy(AnimationValueSet* set, BlobAllocator& allocator) {
  if (set == nullptr) return;
  FreeValueArray(set->values, allocator);
  FreeValueMask(set->written, allocator);
  BlobAllocator::FreeIfPresent(set->motion, allocator);
  BlobAllocator::FreeIfPresent(set->pose, allocator);
  BlobAllocator::FreeIfPresent(set->secondPose, allocator);
  allocator.Free(set);
}

// Both sets need values and a written mask, which are copied without a check.
void AnimationValueSet::Copy(const AnimationValueSet* from, AnimationValueSet* to, bool wantMotion, bool wantPose,
                             const HumanoidPoseMask* humanoidMask) {
  CopyValues(from->values, to->values);
  ValueMask::Copy(to->written, from->written);
  if (to->motion != nullptr && from->motion != nullptr) {
    RootMotionOutput::CopyMasked(to->motion, from->motion, wantMotion, wantPose, humanoidMask);
  }
  // Without wantPose both destination poses stay as they were.
  if (!wantPose) return;
  if (to->pose != nullptr && from->pose != nullptr) CopyHumanoidPoseMasked(to->pose, from->pose, humanoidMask);
  // Copying between a one-pose and a two-pose set leaves the second pose alone.
  if (to->secondPose != nullptr && from->secondPose != nullptr) {
    CopyHumanoidPoseMasked(to->secondPose, from->secondPose, humanoidMask);
  }
}
