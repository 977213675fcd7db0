#include "tools/content/sample_skeleton.h"

#include <cstdio>

#include "animation/rig/rig_build_description.h"
#include "animation/rig/skeleton_asset.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/geometry/geometry_types.h"
#include "objects/transforms/transform.h"
#include "tools/content/sample_arm.h"
#include "tools/content/stored_record.h"

namespace {

// The arm as the run time would hold it: the shoulder on top, the elbow and the wrist half a unit
// apart along x below it. Null when an entity could not be made.
Entity* MakeArmHierarchy() {
  Entity* top = nullptr;
  TransformComponent* parent = nullptr;
  for (int32_t i = 0; i < kSampleArmBoneCount; ++i) {
    Entity* entity = CreateEntityWithComponents(CoreString(kSampleArmBoneNames[i]), "TransformComponent", nullptr);
    TransformComponent* transform = entity != nullptr ? GetTransformOfEntity(entity) : nullptr;
    if (transform == nullptr || (parent != nullptr && !transform->SetParent(parent, 0))) {
      if (entity != nullptr) DestroyEntityHierarchy(entity);
      if (top != nullptr) DestroyEntityHierarchy(top);
      return nullptr;
    }
    transform->SetLocalPosition(Float3{i == 0 ? 0.0f : kSampleArmBoneOffsets[i] - kSampleArmBoneOffsets[i - 1], 0, 0});
    if (top == nullptr) top = entity;
    parent = transform;
  }
  return top;
}

}  // namespace

StoredObjectData StoreSampleArmSkeleton(int64_t localId, bool bigEndian, bool* ok) {
  SkeletonAsset asset(kMemoryTagDefault, 0);
  asset.SetName("Arm Skeleton");
  *ok = false;
  // The transforms live only while the skeleton is built from them.
  if (StartObjectSystem()) {
    if (Entity* arm = MakeArmHierarchy()) {
      RigBuildDescription description;
      description.rootName = "UpperArm";
      const CoreString error = BuildSkeletonAsset(asset, arm, description, kRigKindGeneric, false);
      if (!error.Empty()) std::fprintf(stderr, "make_scene: %s\n", error.CStr());
      *ok = error.Empty();
      DestroyEntityHierarchy(arm);
    }
    StopObjectSystem();
  }
  return content_tools::Store(asset, "SkeletonAsset", kClassIdSampleSkeleton, localId, bigEndian);
}
