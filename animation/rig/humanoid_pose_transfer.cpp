/*
 * Moves a humanoid pose between a hierarchy of transforms and a flat array of channels, in both
 * directions. Create binds the description's skeleton below a root and allocates the poses that
 * both directions reuse as work space, so two calls on one transfer must not overlap. Reading
 * gathers the bound transforms, copies them onto the human skeleton and encodes them. Applying
 * decodes onto the human skeleton, spreads the limb twists, fits the result under the main
 * skeleton and writes it out. Both first ask HumanRootMainNode whether the description is still
 * current.
 */
#include "animation/rig/humanoid_pose_transfer.h"

#include <cstring>
#include <new>

#include "animation/bindings/rig_value_bindings.h"
#include "animation/rig/humanoid_pose.h"
#include "animation/rig/humanoid_retargeting.h"
#include "animation/rig/rig_simd_math.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/transforms/transform.h"

namespace {

// Compared with a sum of squares, so a quaternion no longer than 1e-6 counts as having no
// direction and is read as the identity.
constexpr float kShortestRotation = 1e-12f;

}  // namespace

HumanoidPoseTransfer* HumanoidPoseTransfer::Create(SkeletonAsset& asset, TransformComponent& root) {
  const RigDescription* description = asset.GetRigDescription();
  const HumanoidDescription* human = description != nullptr ? description->GetHuman() : nullptr;
  if (human == nullptr || human->GetSkeleton() == nullptr || description->GetSkeleton() == nullptr) {
    ENGINE_REPORT(kReportError, "A humanoid pose transfer needs a skeleton asset with a human description");
    return nullptr;
  }
  void* memory = AllocateAligned(sizeof(HumanoidPoseTransfer), kMemoryTagPoseTransfer, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A humanoid pose transfer could not be made");
    return nullptr;
  }
  // Built by placement new on tagged memory: the destructor has to be called by hand and the block
  // freed under the same tag, as Destroy and the failure path below do.
  auto* transfer = new (memory) HumanoidPoseTransfer;
  transfer->description = description;
  transfer->asset = &asset;
  transfer->descriptionGeneration = asset.GetDescriptionGeneration();
  transfer->root = &root;
  transfer->binding = BindTransforms(root, *description, transfer->allocator);
  bool made = transfer->binding != nullptr;
  if (made) {
    transfer->local = BlobBuilder::NewPoseArray(description->GetSkeleton(), transfer->allocator);
    transfer->global = BlobBuilder::NewPoseArray(description->GetSkeleton(), transfer->allocator);
    made = transfer->local != nullptr && transfer->global != nullptr;
  }
  // After the first failure made stays false, so the remaining poses keep their null initialisers
  // and the destructor finds either a pose or null in each slot.
  for (SkeletonPose*& pose : transfer->humanPoses) {
    if (made) pose = BlobBuilder::NewPoseArray(human->GetSkeleton(), transfer->allocator);
    made = made && pose != nullptr;
  }
  if (!made) {
    ENGINE_REPORT(kReportMemoryError, "A humanoid pose transfer could not be made");
    transfer->~HumanoidPoseTransfer();
    FreeTagged(memory, kMemoryTagPoseTransfer);
    return nullptr;
  }
  return transfer;
}

void HumanoidPoseTransfer::Destroy(HumanoidPoseTransfer* transfer) {
  if (transfer == nullptr) return;
  transfer->~HumanoidPoseTransfer();
  FreeTagged(transfer, kMemoryTagPoseTransfer);
}

HumanoidPoseTransfer::~HumanoidPoseTransfer() {
  ReleaseTransformBinding(binding, allocator);
  binding = nullptr;
  FreeSkeletonPose(local, allocator);
  FreeSkeletonPose(global, allocator);
  local = global = nullptr;
  for (SkeletonPose*& pose : humanPoses) {
    FreeSkeletonPose(pose, allocator);
    pose = nullptr;
  }
  description = nullptr;
}

bool HumanoidPoseTransfer::IsCurrent() const {
  // The pointer alone could mislead, because a new description may be allocated at the address of
  // a freed one; the generation is therefore compared as well.
  return asset->GetDescriptionGeneration() == descriptionGeneration && asset->GetRigDescription() == description;
}

int32_t HumanoidPoseTransfer::HumanRootMainNode() const {
  // The description it points into may have been replaced and freed: make a new transfer.
  if (!IsCurrent()) {
    ENGINE_REPORT(kReportError, "The humanoid pose transfer's skeleton asset holds another description");
    return -1;
  }
  const BlobArray<int32_t>& map = description->humanToMainNodes;
  // Entry 0 is the main node of human node 0. An empty map gives -1 and leaves by the same
  // reported exit as an index past the main skeleton.
  const int32_t node = map.count != 0 ? map.Elements()[0] : -1;
  if (node < 0 || static_cast<uint32_t>(node) >= description->GetSkeleton()->nodeCount) {
    ENGINE_REPORT(kReportError, "The humanoid pose transfer's description maps no human root");
    return -1;
  }
  return node;
}

bool HumanoidPoseTransfer::ReadPose(Float3* rootPosition, Quat* rootRotation,
                                    float channelValues[kPoseTransferChannelCount]) {
  const int32_t h = HumanRootMainNode();
  if (h < 0) return false;
  const HumanoidDescription* human = description->GetHuman();
  const Skeleton* mainSkeleton = description->GetSkeleton();
  ReadBoundTransforms(*binding, local->Transforms());
  LocalToGlobalUpTo(mainSkeleton, local, global, h, 0);
  CopyPoseByNodeId(mainSkeleton, local, human->GetSkeleton(), humanPoses[0]);
  // Human node 0 has none of the main skeleton's nodes above it, so it takes h's global transform;
  // with the copied local one, everything above h would be lost.
  humanPoses[0]->Transforms()[0] = global->Transforms()[h];
  HumanoidPose pose;
  HumanoidPose::InitIdentity(&pose);
  // humanPoses[0] is the input and the other four are work poses. Without references the
  // translation offsets are not measured.
  HumanPoseFromSkeletonPose(human, humanPoses[0], &pose, humanPoses[1], humanPoses[2], humanPoses[3], humanPoses[4],
                            nullptr);
  *rootPosition = Float3{pose.root.position.x, pose.root.position.y, pose.root.position.z};
  const Vector4f& q = pose.root.rotation;
  const float length = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  const Vector4f rotation = length > kShortestRotation ? ToVector(NormalizeQuat4(Load(q))) : Vector4f{0, 0, 0, 1};
  *rootRotation = Quat{rotation.x, rotation.y, rotation.z, rotation.w};
  // The layout ApplyPose reads back: the body at 0 to 51, the first hand at 52 to 71 and the
  // second at 72 to 91.
  std::memcpy(channelValues, pose.bodyChannels, sizeof(pose.bodyChannels));
  std::memcpy(channelValues + kHumanoidBodyChannelCount, pose.hands[0].channels, sizeof(pose.hands[0].channels));
  std::memcpy(channelValues + kHumanoidBodyChannelCount + kHandChannelCount, pose.hands[1].channels,
              sizeof(pose.hands[1].channels));
  return true;
}

bool HumanoidPoseTransfer::ApplyPose(const Float3& rootPosition, const Quat& rootRotation,
                                     const float channelValues[kPoseTransferChannelCount]) {
  const int32_t h = HumanRootMainNode();
  if (h < 0) return false;
  const HumanoidDescription* human = description->GetHuman();
  const Skeleton* mainSkeleton = description->GetSkeleton();
  const Skeleton* humanSkeleton = human->GetSkeleton();
  Float3 worldPosition;
  Quat worldRotation;
  root->GetWorldPositionAndRotation(&worldPosition, &worldRotation);
  const Float3 worldScale = root->GetApproximateWorldScale();
  PoseTransform world;
  world.position = Vector4f{worldPosition.x, worldPosition.y, worldPosition.z, 0};
  world.rotation = Vector4f{worldRotation.x, worldRotation.y, worldRotation.z, worldRotation.w};
  world.scale = Vector4f{worldScale.x, worldScale.y, worldScale.z, 1};

  HumanoidPose pose;
  HumanoidPose::InitIdentity(&pose);
  pose.root.position = Vector4f{rootPosition.x, rootPosition.y, rootPosition.z, 0};
  pose.root.rotation = Vector4f{rootRotation.x, rootRotation.y, rootRotation.z, rootRotation.w};
  std::memcpy(pose.bodyChannels, channelValues, sizeof(pose.bodyChannels));
  std::memcpy(pose.hands[0].channels, channelValues + kHumanoidBodyChannelCount, sizeof(pose.hands[0].channels));
  std::memcpy(pose.hands[1].channels, channelValues + kHumanoidBodyChannelCount + kHandChannelCount,
              sizeof(pose.hands[1].channels));
  HumanoidPose scratch;
  HumanoidPose::InitIdentity(&scratch);
  // humanPoses[1] is only scratch for this call. It then receives a copy of the decoded locals,
  // which the twist step edits with humanPoses[2] as its own scratch.
  HumanPoseToSkeletonPose(human, &pose, nullptr, world, &scratch, humanPoses[0], humanPoses[1]);
  CopyPose(humanPoses[0], humanPoses[1]);
  DistributeLimbTwists(human, humanPoses[1], humanPoses[2]);

  CopyPose(description->GetReferencePose(), local);
  local->Transforms()[0] = world;
  // Node 0 of the decoded pose is the body's root, but in the main skeleton its place is taken by
  // h. So node 1's global transform is computed first, node 0 is replaced by h's global one, and
  // node 1's local is derived anew against it, which keeps the body where it was decoded.
  LocalToGlobalUpTo(mainSkeleton, local, local, h, 0);
  LocalToGlobalUpTo(humanSkeleton, humanPoses[1], humanPoses[1], 1, 1);
  humanPoses[1]->Transforms()[0] = local->Transforms()[h];
  GlobalToLocalChain(mainSkeleton, local, local, h, 0);
  GlobalToLocalChain(humanSkeleton, humanPoses[1], humanPoses[1], 1, 1);
  // The scatter works on locals, so node 0 now has to hold h's local transform; with the global
  // one left in, the nodes above h would be applied twice.
  humanPoses[1]->Transforms()[0] = local->Transforms()[h];
  ScatterPose(humanPoses[1], local, description->humanToMainNodes.count, description->humanToMainNodes.Elements());
  WriteBoundTransforms(*binding, local->Transforms(), true);
  root->DispatchPendingChanges();
  return true;
}
