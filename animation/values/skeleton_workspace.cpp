/*
 * Builds and tears down the per-skeleton evaluation record and the record of human-skeleton poses,
 * taking memory from the allocator passed in. Both Create functions clear the record before
 * filling it, so a failure halfway can go through the matching Destroy, which then meets either a
 * buffer or null in a field. The values, written mask and motion have a shorter life of their own:
 * CreateValues adds them to an existing workspace and ReleaseValues drops them while the poses
 * stay.
 */
#include "animation/values/skeleton_workspace.h"

#include "foundation/reporting/report.h"

namespace {
uint32_t NodeCount(const Skeleton* skeleton) { return skeleton != nullptr ? skeleton->nodeCount : 0; }
}  // namespace

SkeletonWorkspace* SkeletonWorkspace::Create(const RigDescription* rig, bool lightweight, BlobAllocator& allocator) {
  auto* workspace = static_cast<SkeletonWorkspace*>(allocator.Allocate(sizeof(SkeletonWorkspace), alignof(SkeletonWorkspace)));
  if (workspace == nullptr) return nullptr;  // reported by the allocator
  *workspace = SkeletonWorkspace{};
  const Skeleton* main = rig != nullptr ? rig->GetSkeleton() : nullptr;
  const bool humanoid = rig != nullptr && !rig->human.IsNull();
  // A lightweight workspace for a 50-node non-humanoid rig gets no pose, a humanoid one gets a
  // pose without matrices. A null rig counts as zero nodes and yields an empty workspace, which is
  // a success.
  const bool withPose = NodeCount(main) != 0 && (!lightweight || humanoid);
  bool failed = false;
  if (withPose) {
    workspace->pose = BlobBuilder::NewPoseArray(main, allocator);
    failed = workspace->pose == nullptr;
    if (!failed && !lightweight) {
      workspace->matrices = NewPoseMatrixArray(main, allocator);
      failed = workspace->matrices == nullptr;
    }
  }
  if (!failed && humanoid) {
    workspace->humanPose = NewIdentityHumanoidPose(allocator);
    workspace->secondHumanPose = NewIdentityHumanoidPose(allocator);
    // Both allocations are tried before the test; if one of them succeeded, Destroy below frees
    // it.
    failed = workspace->humanPose == nullptr || workspace->secondHumanPose == nullptr;
  }
  if (failed) {
    ENGINE_REPORT(kReportMemoryError, "Could not create the pose buffers of a skeleton of %u nodes", NodeCount(main));
    Destroy(workspace, allocator);
    return nullptr;
  }
  return workspace;
}

// Assigns the fields without freeing what they held, so ReleaseValues has to come first when
// values already exist. On failure the workspace itself and its poses survive.
bool SkeletonWorkspace::CreateValues(SkeletonWorkspace* workspace, bool wantMotion, const ValueBindingSet* bindings,
                                     BlobAllocator& allocator) {
  bool failed = false;
  if (wantMotion) {
    workspace->motion = NewRootMotionOutput(allocator);
    failed = workspace->motion == nullptr;
  }
  if (!failed) {
    workspace->values = BuildValueArray(bindings, allocator);
    workspace->written = BuildValueMask(bindings, allocator);
    failed = workspace->values == nullptr || workspace->written == nullptr;
  }
  if (failed) {
    ENGINE_REPORT(kReportMemoryError, "Could not create the values of a skeleton's evaluation");
    ReleaseValues(workspace, allocator);
  }
  return !failed;
}

void SkeletonWorkspace::ReleaseValues(SkeletonWorkspace* workspace, BlobAllocator& allocator) {
  BlobAllocator::FreeIfPresent(workspace->motion, allocator);
  FreeValueArray(workspace->values, allocator);
  FreeValueMask(workspace->written, allocator);
  // Cleared so that a later Destroy, which calls this again, does not free the same blocks twice.
  workspace->motion = nullptr;
  workspace->values = nullptr;
  workspace->written = nullptr;
}

void SkeletonWorkspace::Destroy(SkeletonWorkspace* workspace, BlobAllocator& allocator) {
  if (workspace == nullptr) return;
  ReleaseValues(workspace, allocator);
  FreeSkeletonPose(workspace->pose, allocator);
  BlobAllocator::FreeWithChild(workspace->matrices, allocator);
  BlobAllocator::FreeIfPresent(workspace->humanPose, allocator);
  BlobAllocator::FreeIfPresent(workspace->secondHumanPose, allocator);
  allocator.Free(workspace);
}

HumanPoseWorkspace* HumanPoseWorkspace::Create(const RigDescription* rig, BlobAllocator& allocator) {
  auto* workspace = static_cast<HumanPoseWorkspace*>(allocator.Allocate(sizeof(HumanPoseWorkspace), 16));
  if (workspace == nullptr) return nullptr;  // reported by the allocator
  *workspace = HumanPoseWorkspace{};
  workspace->transform = PoseTransform::Identity();
  const HumanoidDescription* human = rig != nullptr ? rig->GetHuman() : nullptr;
  const Skeleton* humanSkeleton = human != nullptr ? human->GetSkeleton() : nullptr;
  // A node count above zero implies that rig is not null, so the second test may dereference it.
  if (NodeCount(humanSkeleton) == 0 || rig->skeleton.IsNull()) return workspace;
  // The reference stores the pointer in the workspace at once, so when the second pose fails
  // Destroy still finds the first.
  for (SkeletonPose*& pose : workspace->poses) {
    pose = BlobBuilder::NewPoseArray(humanSkeleton, allocator);
    if (pose == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not create the human pose buffers of %u nodes", humanSkeleton->nodeCount);
      Destroy(workspace, allocator);
      return nullptr;
    }
  }
  return workspace;
}

void HumanPoseWorkspace::Destroy(HumanPoseWorkspace* workspace, BlobAllocator& allocator) {
  if (workspace == nullptr) return;
  for (SkeletonPose* pose : workspace->poses) FreeSkeletonPose(pose, allocator);
  allocator.Free(workspace);
}
