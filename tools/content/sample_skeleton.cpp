#include "tools/content/sample_skeleton.h"

#include "animation/rig/skeleton_asset.h"
#include "objects/geometry/geometry_types.h"
#include "tools/content/stored_record.h"

StoredObjectData StoreSampleArmSkeleton(int64_t localId, bool bigEndian, bool* ok) {
  static const char* const kBonePaths[3] = {"Arm/UpperArm", "Arm/UpperArm/Forearm", "Arm/UpperArm/Forearm/Hand"};
  // Bones half a unit apart along x.
  RegionBlobAllocator allocator(kMemoryTagPageBlocks);
  HashedNameTable names;
  Skeleton* skeleton = NewSkeleton(3, 0, allocator);
  SkeletonPose* pose = skeleton != nullptr ? BlobBuilder::NewPoseArray(skeleton, allocator) : nullptr;
  RigDescription* rig = nullptr;
  if (pose != nullptr) {
    for (int32_t i = 0; i < 3; ++i) {
      skeleton->Nodes()[i] = SkeletonNode{i - 1, -1};
      skeleton->Identifiers()[i] = HashedNameTable::AddPath(names, kBonePaths[i]);
      pose->Transforms()[i].position = Vector4f{i == 0 ? 0.0f : 0.5f, 0, 0, 0};
    }
    rig = RigDescription::Build(skeleton, pose, nullptr, nullptr, nullptr, 0, nullptr, allocator);
  }
  SkeletonAsset asset(kMemoryTagDefault, 0);
  asset.SetName("Arm Skeleton");
  *ok = rig != nullptr && asset.SetRigDescription(rig, &names);
  if (rig != nullptr) {
    FreeRigDescription(rig, allocator);
  } else {
    FreeSkeleton(skeleton, allocator);
    FreeSkeletonPose(pose, allocator);
  }
  return content_tools::Store(asset, "SkeletonAsset", kClassIdSampleSkeleton, localId, bigEndian);
}
