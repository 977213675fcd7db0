// Building a skeleton asset's rig description from an entity's transform hierarchy: the build
// settings that scripts fill in (human bone mapping, an optional reference skeleton, a root name,
// tuning values), the depth-first collection of the transforms, and the construction of the
// description (skeleton, scene and reference poses, bone name hashes, root chain or human part) in
// a scratch page allocator, handed to the asset at the end. Every failure gives an error text and
// leaves the asset as it was.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "animation/rig/rig_description.h"

class Entity;
class TransformComponent;
class SkeletonAsset;

// Rig kinds: the humanoid kind; scripts pass kRigKindGeneric for the other.
constexpr int32_t kRigKindGeneric = 2;
constexpr int32_t kRigKindHumanoid = 3;
// The scratch allocator of one build.
constexpr uint32_t kRigBuildBlockSize = 30720;

struct JointLimitSettings {
  float minimum[3];
  float maximum[3];
  float centre[3];
  float axisLength;
  uint8_t useLimits;  // non-zero: the limits replace the set-up ones
};

struct HumanBoneMapping {
  CoreString boneName;   // a transform's name; may be empty
  CoreString humanName;  // one of the 54 human bone names
  JointLimitSettings limits;
};

struct SkeletonBoneDescription {
  CoreString name;
  CoreString parentName;
  float position[3];
  float rotation[4];
  float scale[3];
};

constexpr int kRigTuningValueCount = 7;

struct RigBuildDescription {
  DynamicArray<HumanBoneMapping> humanBones;
  DynamicArray<SkeletonBoneDescription> skeletonBones;
  float tuning[kRigTuningValueCount];  // settings 2 to 8 of the human description
  CoreString rootName;
  float rootRotation[4];
  uint8_t humanFlag;       // copied into the human description
  uint8_t checkReference;  // check the hierarchy against the reference skeleton

  RigBuildDescription();
  ~RigBuildDescription();
  RigBuildDescription(const RigBuildDescription&) = delete;
  RigBuildDescription& operator=(const RigBuildDescription&) = delete;

  // A new mapping with empty names and the default limits, or a new bone at the origin with the
  // identity rotation and unit scale; null (reported) when the list cannot grow.
  // entry point for tests' setup of a rig description; nothing in game fills one by hand.
  HumanBoneMapping* AddHumanBone(const char* boneName, const char* humanName);
  // entry point for tests' setup of a rig description; nothing in game fills one by hand.
  SkeletonBoneDescription* AddSkeletonBone(const char* name, const char* parentName);
};

// The default limit triple of a new mapping.
JointLimitSettings DefaultJointLimitSettings();

struct CollectedRigTransform {
  CoreString name;  // the transform's object name
  CoreString path;  // names below the top joined with '/'; empty for the top
  TransformComponent* transform;
};

// A scratch list of collected transforms that destroys its elements.
struct CollectedRigTransformList {
  DynamicArray<CollectedRigTransform> items;

  CollectedRigTransformList();
  ~CollectedRigTransformList();
  CollectedRigTransformList(const CollectedRigTransformList&) = delete;
  CollectedRigTransformList& operator=(const CollectedRigTransformList&) = delete;
  bool Append(const char* name, const CoreString& path, TransformComponent* transform);
  void Erase(size_t index);
  size_t Size() const { return items.size; }
  // The first element whose name is name, -1 when none.
  int32_t Find(const char* name) const;
  int32_t FindTransform(const TransformComponent* transform) const;
};

// The transform's name: its entity's name.
const char* TransformName(const TransformComponent* transform);

// Empty on success, else the error text (also reported).
CoreString BuildSkeletonAsset(SkeletonAsset& asset, Entity* entity, const RigBuildDescription& description,
                              int32_t rigKind, bool filterByReferenceSkeleton);
bool CollectRigTransforms(Entity* entity, CollectedRigTransformList& bones, CollectedRigTransformList& checkedBones,
                          const RigBuildDescription& description, int32_t rigKind, bool filterByReferenceSkeleton,
                          CoreString& reason);
// Appends transform and its subtree in depth-first pre-order, each taken only when filter is null
// or holds its name; path is the transform's path (restored on return). False when memory runs out.
bool CollectTransformsRecursive(TransformComponent* transform, CoreString& path, CollectedRigTransformList& out,
                                const DynamicArray<const char*>* filter);
// False (reason set) when memory runs out or the human part cannot be built.
bool BuildRigDescription(SkeletonAsset& asset, const CollectedRigTransformList& bones,
                         const RigBuildDescription& description, int32_t rigKind, CoreString& reason);
// The chain from node 0 down to rootIndex as a skeleton of its own; null (reported) when memory
// runs out or the chain leaves the skeleton.
Skeleton* MakeRootChainSkeleton(const Skeleton* skeleton, int32_t rootIndex, BlobAllocator& allocator);
