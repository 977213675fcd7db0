/*
 * Turns an entity's transform hierarchy into the rig description of a skeleton asset.
 * BuildSkeletonAsset drives the work: a humanoid's bone mapping is checked first, then the
 * transforms are flattened into a list, and the list becomes nodes, poses and name hashes. The
 * list order carries through the whole build: entry i is node i of the skeleton, of each pose and
 * of the hashes, and parents stand before their children. The steps pass failure up as false with
 * a reason text, which the driver wraps with the object's name and reports once.
 */
#include "animation/rig/rig_build_description.h"

#include <cstring>
#include <new>

#include "animation/clips/page_allocator.h"
#include "animation/rig/hashed_name_table.h"
#include "animation/rig/humanoid_rig_mapping.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "foundation/text/string_utilities.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

namespace {

// Scratch lists of a build live no longer than the build.
constexpr MemoryTag kRigBuildListTag = kMemoryTagDefault;
// The limit triples of a new mapping (degrees); they act only once a script sets useLimits.
constexpr float kDefaultLimitValue = 0.0f;

// The elements own strings, so their destructors run by hand before the storage goes. The size is
// zeroed in between, so that the array no longer counts elements that are already destroyed.
template <class T>
void DestroyElements(DynamicArray<T>& array) {
  for (T& element : array) element.~T();
  array.size = 0;
  array.FreeStorage();
}

}  // namespace

JointLimitSettings DefaultJointLimitSettings() {
  JointLimitSettings limits{};
  for (int i = 0; i < 3; ++i) {
    limits.minimum[i] = kDefaultLimitValue;
    limits.maximum[i] = kDefaultLimitValue;
    limits.centre[i] = kDefaultLimitValue;
  }
  limits.axisLength = 0;
  limits.useLimits = 0;
  return limits;
}

RigBuildDescription::RigBuildDescription()
    : tuning{0.5f, 0.5f, 0.5f, 0.5f, 0.05f, 0.05f, 0.0f},
      rootRotation{0, 0, 0, 1},
      humanFlag(0),
      checkReference(0) {
  humanBones.tag = kRigBuildListTag;
  skeletonBones.tag = kRigBuildListTag;
}

// Both lists hold strings, so they go through DestroyElements; freeing the storage alone would not
// run the string destructors here.
RigBuildDescription::~RigBuildDescription() {
  DestroyElements(humanBones);
  DestroyElements(skeletonBones);
}

// The result points into the list itself, so use it before the next add, which may move the
// elements when the list grows.
HumanBoneMapping* RigBuildDescription::AddHumanBone(const char* boneName, const char* humanName) {
  HumanBoneMapping mapping{CoreString(boneName), CoreString(humanName), DefaultJointLimitSettings()};
  HumanBoneMapping* added = humanBones.PushBack(mapping);
  if (added == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not add a human bone mapping");
  return added;
}

SkeletonBoneDescription* RigBuildDescription::AddSkeletonBone(const char* name, const char* parentName) {
  SkeletonBoneDescription bone{CoreString(name), CoreString(parentName), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
  SkeletonBoneDescription* added = skeletonBones.PushBack(bone);
  if (added == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not add a reference skeleton bone");
  return added;
}

CollectedRigTransformList::CollectedRigTransformList() { items.tag = kRigBuildListTag; }
CollectedRigTransformList::~CollectedRigTransformList() { DestroyElements(items); }

bool CollectedRigTransformList::Append(const char* name, const CoreString& path, TransformComponent* transform) {
  CollectedRigTransform entry{CoreString(name), path, transform};
  // The constructors return no status, so a string copy that could not be made shows only as a
  // length that differs from its source. Such an entry is refused rather than stored under a
  // shortened name.
  if (entry.name.Size() != std::strlen(name) || entry.path.Size() != path.Size()) return false;
  return items.PushBack(entry) != nullptr;
}

// Keeps the order of the remaining entries, which the parent-before-child rule rests on. The index
// must be below the size. With 5 entries, erasing index 2 moves entries 3 and 4 down one place.
void CollectedRigTransformList::Erase(size_t index) {
  items[index].~CollectedRigTransform();
  // The entries are moved as raw bytes, with no constructor or destructor run. The last slot keeps
  // stale bytes, and lowering the size stops them from being destroyed a second time.
  std::memmove(static_cast<void*>(items.data + index), static_cast<const void*>(items.data + index + 1),
               (items.size - index - 1) * sizeof(CollectedRigTransform));
  --items.size;
}

// Compares whole names with case. Names may repeat in a hierarchy; the earliest in collection
// order wins.
int32_t CollectedRigTransformList::Find(const char* name) const {
  for (size_t i = 0; i < items.size; ++i) {
    if (std::strcmp(items[i].name.CStr(), name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t CollectedRigTransformList::FindTransform(const TransformComponent* transform) const {
  for (size_t i = 0; i < items.size; ++i) {
    if (items[i].transform == transform) return static_cast<int32_t>(i);
  }
  return -1;
}

// A null transform or one without an owner gives an empty string, so the result can go straight
// into strcmp and format calls.
const char* TransformName(const TransformComponent* transform) {
  const Entity* owner = transform != nullptr ? transform->GetOwner() : nullptr;
  return owner != nullptr ? owner->GetName() : "";
}

// One path string serves the whole recursion: each child's name is appended before the descent and
// cut off after it. With path "Hips" the child "Spine" is visited as "Hips/Spine", then the path
// returns to length 4.
bool CollectTransformsRecursive(TransformComponent* transform, CoreString& path, CollectedRigTransformList& out,
                                const DynamicArray<const char*>* filter) {
  const char* name = TransformName(transform);
  bool taken = filter == nullptr;
  // A null filter has already set taken, so the loop condition ends before filter is read.
  for (size_t i = 0; !taken && i < filter->size; ++i) taken = std::strcmp((*filter)[i], name) == 0;
  // A transform the filter rejects is left out of the list, but its children are still visited and
  // their paths still contain its name.
  if (taken && !out.Append(name, path, transform)) return false;
  for (size_t c = 0; c < transform->GetChildCount(); ++c) {
    TransformComponent* child = transform->GetChild(c);
    const size_t length = path.Size();
    // No separator goes in while the path is empty, so names directly below the top start without
    // a slash. The resize below also removes a slash whose name could not follow it.
    if ((length != 0 && !path.PushBack('/')) || !path.Append(TransformName(child))) {
      path.Resize(length);
      return false;
    }
    const bool collected = CollectTransformsRecursive(child, path, out, filter);
    path.Resize(length);
    if (!collected) return false;
  }
  return true;
}

bool CollectRigTransforms(Entity* entity, CollectedRigTransformList& bones, CollectedRigTransformList& checkedBones,
                          const RigBuildDescription& description, int32_t rigKind, bool filterByReferenceSkeleton,
                          CoreString& reason) {
  auto* transform = static_cast<TransformComponent*>(FindComponentOfType(entity, &TransformComponent::typeInfo));
  if (transform == nullptr) {
    reason = FormatString("the object '%s' has no transform", entity->GetName());
    return false;
  }
  TransformComponent* top = transform->GetRoot();
  // Paths are relative to the starting transform, so a build may start only from the top of the
  // hierarchy.
  if (top != transform) {
    reason = FormatString("the transform '%s' is not the top of its hierarchy, '%s' is", TransformName(transform),
                          TransformName(top));
    return false;
  }
  const CoreString memoryReason("out of memory while collecting the transforms");
  CollectedRigTransformList all;
  CoreString path;
  if (!CollectTransformsRecursive(transform, path, all, nullptr)) {
    reason = memoryReason;
    return false;
  }
  // Searches the unfiltered list, so this error means that the name exists nowhere in the
  // hierarchy, not that the filter dropped it.
  if (rigKind == kRigKindGeneric && !description.rootName.Empty() && all.Find(description.rootName.CStr()) < 0) {
    reason = FormatString("no transform is named '%s', the root of the rig", description.rootName.CStr());
    return false;
  }
  DynamicArray<const char*> names;
  names.tag = kRigBuildListTag;
  // With an empty reference skeleton the filter is switched off; otherwise it would reject every
  // transform.
  const bool filtered = filterByReferenceSkeleton && description.skeletonBones.size != 0;
  if (filtered) {
    for (const SkeletonBoneDescription& bone : description.skeletonBones) {
      // Stores pointers into the description's own strings, so the description must stay unchanged
      // until the collection below is done.
      if (names.PushBack(bone.name.CStr()) == nullptr) {
        names.FreeStorage();
        reason = memoryReason;
        return false;
      }
    }
  }
  const DynamicArray<const char*>* filter = filtered ? &names : nullptr;
  bool collected = CollectTransformsRecursive(transform, path, bones, filter);
  // The humanoid check gets a collection of its own, because pruning works on checkedBones while
  // bones, from which the rig is built, must stay whole.
  if (collected && rigKind == kRigKindHumanoid) collected = CollectTransformsRecursive(transform, path, checkedBones, filter);
  names.FreeStorage();
  if (!collected) {
    reason = memoryReason;
    return false;
  }
  if (rigKind != kRigKindHumanoid) return true;
  PruneUnmappedLeaves(checkedBones, description);
  return ValidateRigHierarchy(description, checkedBones, transform, reason);
}

CoreString BuildSkeletonAsset(SkeletonAsset& asset, Entity* entity, const RigBuildDescription& description,
                              int32_t rigKind, bool filterByReferenceSkeleton) {
  static const char kFormat[] = "Could not build the skeleton of '%s': %s";
  if (entity == nullptr) {
    const CoreString error("Could not build a skeleton: no object given");
    ENGINE_REPORT(kReportError, "%s", error.CStr());
    return error;
  }
  CoreString reason;
  // Each later step runs only while built is true, so the reason that reaches the error text comes
  // from the first step that failed.
  bool built = rigKind != kRigKindHumanoid || ValidateHumanBoneMapping(description, reason);
  CollectedRigTransformList bones;
  if (built) {
    CollectedRigTransformList checkedBones;
    built = CollectRigTransforms(entity, bones, checkedBones, description, rigKind, filterByReferenceSkeleton, reason);
  }
  if (built) built = BuildRigDescription(asset, bones, description, rigKind, reason);
  if (built) return CoreString();
  CoreString error = FormatString(kFormat, entity->GetName(), reason.CStr());
  ENGINE_REPORT(kReportError, "%s", error.CStr());
  return error;
}

// Marks the nodes from rootIndex up to the top, then copies the marked ones in ascending order. As
// parents have lower indices, that order runs from the top down, and each copy's parent is simply
// the one before it. Nodes 0, 3 and 7 become 0, 1 and 2 with parents -1, 0 and 1.
Skeleton* MakeRootChainSkeleton(const Skeleton* skeleton, int32_t rootIndex, BlobAllocator& allocator) {
  const uint32_t count = skeleton->nodeCount;
  const SkeletonNode* nodes = skeleton->Nodes();
  DynamicArray<uint32_t> marks;
  // One bit per node, rounded up to whole words: 70 nodes take 3 words, and node 37 is bit 5 of
  // word 1.
  if (!ResizeArrayElements(marks, (count + 31) / 32, kRigBuildListTag)) return nullptr;
  uint32_t marked = 0;
  for (int32_t node = rootIndex; node >= 0 && static_cast<uint32_t>(node) < count; node = nodes[node].parent) {
    marks[node / 32] |= 1u << (node % 32);
    ++marked;
    if (node == 0) break;
  }
  Skeleton* chain = NewSkeleton(marked, 0, allocator);
  if (chain != nullptr) {
    int32_t next = 0;
    for (uint32_t node = 0; node < count; ++node) {
      if ((marks[node / 32] & (1u << (node % 32))) == 0) continue;
      chain->Nodes()[next] = SkeletonNode{next - 1, -1};
      chain->Identifiers()[next] = skeleton->Identifiers()[node];
      ++next;
    }
  }
  marks.FreeStorage();
  return chain;
}

namespace {

Vector4f Widen(const float* v, float w) { return Vector4f{v[0], v[1], v[2], w}; }

// Overwrites the pose of bones that the description names; the others keep what the pose already
// held. Entry 0 goes to the top whatever its name, and later entries are searched from index 1, so
// they can't replace it. An entry without a matching bone is skipped.
void ApplyDescriptionPose(const RigBuildDescription& description, const CollectedRigTransformList& bones,
                          SkeletonPose* referencePose) {
  PoseTransform* pose = referencePose->Transforms();
  for (size_t e = 0; e < description.skeletonBones.size; ++e) {
    const SkeletonBoneDescription& bone = description.skeletonBones[e];
    int32_t index = 0;
    if (e != 0) {
      index = -1;
      for (size_t i = 1; i < bones.Size() && index < 0; ++i) {
        if (bones.items[i].name == bone.name) index = static_cast<int32_t>(i);
      }
    }
    if (index < 0 || static_cast<uint32_t>(index) >= referencePose->count) continue;
    pose[index].position = Widen(bone.position, 0);
    pose[index].rotation = Vector4f{bone.rotation[0], bone.rotation[1], bone.rotation[2], bone.rotation[3]};
    pose[index].scale = Widen(bone.scale, 0);
  }
}

// Whether every transform from bone rootIndex up to the top of the hierarchy was collected.
bool RootChainCollected(const Skeleton* skeleton, const CollectedRigTransformList& bones, int32_t rootIndex) {
  const SkeletonNode* nodes = skeleton->Nodes();
  int32_t node = rootIndex;
  // Ends because a stored parent index is below its child's. Reaching -1 before node 0 means that
  // a link was filtered out.
  while (node != 0) {
    const int32_t parent = nodes[node].parent;
    if (parent < 0) return false;
    node = parent;
  }
  // Node 0 is the real top only if its path is empty. Had the filter dropped the top, the first
  // kept bone, say "Hips", would stand at index 0 with a non-empty path.
  return bones.items[0].path.Empty();
}

}  // namespace

bool BuildRigDescription(SkeletonAsset& asset, const CollectedRigTransformList& bones,
                         const RigBuildDescription& description, int32_t rigKind, CoreString& reason) {
  const CoreString memoryReason("out of memory while building the description");
  PageAllocator scratch(kRigBuildBlockSize);
  HashedNameTable names;
  const uint32_t count = static_cast<uint32_t>(bones.Size());
  Skeleton* skeleton = NewSkeleton(count, 0, scratch);
  SkeletonPose* scenePose = skeleton != nullptr ? BlobBuilder::NewPoseArray(skeleton, scratch) : nullptr;
  SkeletonPose* referencePose = scenePose != nullptr ? BlobBuilder::NewPoseArray(skeleton, scratch) : nullptr;
  SkeletonPose* workPose = referencePose != nullptr ? BlobBuilder::NewPoseArray(skeleton, scratch) : nullptr;
  // Each allocation is tried only if the one before it succeeded, so this one test covers the
  // skeleton and all three poses.
  if (workPose == nullptr) {
    reason = memoryReason;
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const CollectedRigTransform& bone = bones.items[i];
    const TransformComponent* parent = bone.transform->GetParent();
    // Nodes link by list index. A parent that was not collected gives -1, which makes the bone a
    // root of its own part.
    skeleton->Nodes()[i] = SkeletonNode{parent != nullptr ? bones.FindTransform(parent) : -1, -1};
    // Drops a link to the node itself or to a later one, which keeps parents first; the upward
    // walks and the chain copy depend on it.
    if (skeleton->Nodes()[i].parent >= static_cast<int32_t>(i)) skeleton->Nodes()[i].parent = -1;
    const uint32_t id = HashedNameTable::AddPath(names, bone.path.CStr());
    // Looks the new identifier up again, since a path that could not be stored shows only by its
    // absence from the table.
    if (names.Find(id) == nullptr) {
      reason = memoryReason;
      return false;
    }
    skeleton->Identifiers()[i] = id;
    const Float3 p = bone.transform->GetLocalPosition();
    const Quat q = bone.transform->GetLocalRotation();
    const Float3 s = bone.transform->GetLocalScale();
    scenePose->Transforms()[i] = PoseTransform{{p.x, p.y, p.z, 0}, {q.x, q.y, q.z, q.w}, {s.x, s.y, s.z, 0}};
  }
  // The reference pose starts as the scene pose, so bones that the description does not cover keep
  // their scene values. Both lines must come before the human part is built, as it reads the
  // reference pose.
  CopyPose(scenePose, referencePose);
  ApplyDescriptionPose(description, bones, referencePose);

  PoseTransform rootTransform{{0, 0, 0, 0}, kIdentityRotation, kUnitScale};
  int32_t rootIndex = -1;
  HumanoidDescription* human = nullptr;
  Skeleton* chain = nullptr;
  if (rigKind == kRigKindHumanoid) {
    human = BuildHumanDescription(skeleton, referencePose, workPose, bones, description, scratch, reason);
    if (human == nullptr) return false;
  } else {
    rootIndex = bones.Find(description.rootName.CStr());
    // If the name is not found, the chain stays null, the index stays -1 and the root transform
    // stays the identity; the rig is then built without a root chain.
    if (rootIndex >= 0) {
      // The chain needs every ancestor of the root: one the name filter dropped leaves it broken.
      if (!RootChainCollected(skeleton, bones, rootIndex)) {
        reason = FormatString("an ancestor of the root '%s' is not among the collected bones",
                              description.rootName.CStr());
        return false;
      }
      const float* r = description.rootRotation;
      rootTransform.rotation = Vector4f{r[0], r[1], r[2], r[3]};
      chain = MakeRootChainSkeleton(skeleton, rootIndex, scratch);
      if (chain == nullptr) {
        reason = memoryReason;
        return false;
      }
    }
  }
  RigDescription* rig =
      RigDescription::Build(skeleton, referencePose, scenePose, human, chain, rootIndex, &rootTransform, scratch);
  if (rig == nullptr || !AllocateBlobArray(rig->nameHashes, count, 4, 0u, scratch)) {
    reason = memoryReason;
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Hashes the end of the path, not the entry's name: "Hips/Spine" gives the hash of "Spine".
    // The top has an empty path, so its own name is not hashed here.
    const CoreString last = GetLastPathComponent(bones.items[i].path);
    rig->nameHashes.Elements()[i] = Crc32(last.CStr(), last.Size());
  }
  // The asset is first touched here, after every other step has succeeded. The name table goes
  // with the rig, as the node identifiers refer to its paths.
  if (!asset.SetRigDescription(rig, &names)) {
    reason = memoryReason;
    return false;
  }
  return true;
}
