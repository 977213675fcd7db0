// HumanoidPoseTransfer: reads the humanoid pose (root position and rotation, 92 channel values) of
// a character's transforms, or writes one onto them, for a humanoid skeleton asset bound once to a
// root transform, without an animation component. The asset and the root outlive the transfer; the
// transfer remembers which description it was made for and refuses to run once the asset holds
// another one. Main thread.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"
#include "foundation/math/vector_math.h"
#include "serialization/archives/blob_allocator.h"

// The label of everything a transfer allocates; its channels: 52 body channels, then 20 per hand.
constexpr MemoryTag kMemoryTagPoseTransfer = 25;
constexpr int32_t kPoseTransferChannelCount = 92;

class SkeletonAsset;
class TransformComponent;
struct SkeletonTransformBindings;

class HumanoidPoseTransfer {
 public:
  // A transfer over asset's description below root; null (reported) for an asset without a
  // description or without a human description, or when memory runs out.
  static HumanoidPoseTransfer* Create(SkeletonAsset& asset, TransformComponent& root);
  // Destroys and frees a transfer from Create; null does nothing.
  static void Destroy(HumanoidPoseTransfer* transfer);
  virtual ~HumanoidPoseTransfer();
  HumanoidPoseTransfer(const HumanoidPoseTransfer&) = delete;
  HumanoidPoseTransfer& operator=(const HumanoidPoseTransfer&) = delete;

  // Whether the asset still holds the description the transfer was made for.
  bool IsCurrent() const;
  // The transforms it writes: the root and the bound ones (null where a node is not driven).
  TransformComponent* GetRoot() const { return root; }
  const SkeletonTransformBindings* GetBinding() const { return binding; }
  // The transforms' humanoid pose; false (reported, the outputs untouched) when not current.
  bool ReadPose(Float3* rootPosition, Quat* rootRotation, float channelValues[kPoseTransferChannelCount]);
  // The pose onto the bound transforms' local positions and rotations (never their scale, never
  // the root's own); false (reported, nothing written) when not current.
  bool ApplyPose(const Float3& rootPosition, const Quat& rootRotation,
                 const float channelValues[kPoseTransferChannelCount]);

 private:
  HumanoidPoseTransfer() = default;
  // The main-skeleton node of the human root; -1 (reported) when the transfer is not current or the
  // description maps none.
  int32_t HumanRootMainNode() const;

  RegionBlobAllocator allocator{kMemoryTagPoseTransfer};
  const RigDescription* description = nullptr;
  const SkeletonAsset* asset = nullptr;  // not owned: it outlives the transfer
  uint32_t descriptionGeneration = 0;
  TransformComponent* root = nullptr;  // not owned
  SkeletonTransformBindings* binding = nullptr;
  SkeletonPose* local = nullptr;
  SkeletonPose* global = nullptr;
  SkeletonPose* humanPoses[5] = {};
};
