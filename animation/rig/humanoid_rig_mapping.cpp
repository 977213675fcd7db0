/*
 * Turns a name-based mapping of human bones onto collected transforms into a HumanoidDescription
 * with its own reduced skeleton. The mapping and the transform hierarchy are checked first by
 * separate functions that report failure through a reason string, and unmapped leaf transforms can
 * be pruned from the list. The build then records which human bone each listed transform carries,
 * copies the hips' subtree branches that lead to mapped bones into a new skeleton, and fills in
 * bone nodes, hands, tuning and joint limits. The assignment arrays, the collected list and the
 * main skeleton's nodes share one index, so the list must not change between collecting and
 * building.
 */
#include "animation/rig/humanoid_rig_mapping.h"

#include <cstring>

#include "animation/rig/human_names.h"
#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/humanoid_description_setup.h"
#include "animation/rig/humanoid_tables.h"
#include "animation/rig/rig_math_constants.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "foundation/text/string_utilities.h"
#include "objects/transforms/transform.h"

namespace {

constexpr MemoryTag kMappingListTag = kMemoryTagDefault;

// Looks up by exact, case-sensitive human name and returns the first match, or null when there is
// none. The pointer refers into the description's own array, so it is valid only while that array
// is unchanged.
const HumanBoneMapping* FindMapping(const RigBuildDescription& description, const char* humanName) {
  for (const HumanBoneMapping& mapping : description.humanBones) {
    if (std::strcmp(mapping.humanName.CStr(), humanName) == 0) return &mapping;
  }
  return nullptr;
}

// Compares transform names only, so two transforms with the same name both count as mapped.
bool IsMappedName(const RigBuildDescription& description, const CoreString& name) {
  for (const HumanBoneMapping& mapping : description.humanBones) {
    if (mapping.boneName == name) return true;
  }
  return false;
}

// The collected transform of a human bone: its name, its first mapping, the first listed bone
// of the mapping's bone name.
TransformComponent* FindHumanBoneTransform(const RigBuildDescription& description, const CollectedRigTransformList& bones,
                                           int32_t humanBone) {
  const CoreString name = MakeHumanBoneName(humanBone);
  const HumanBoneMapping* mapping = FindMapping(description, name.CStr());
  if (mapping == nullptr) return nullptr;
  const int32_t index = bones.Find(mapping->boneName.CStr());
  // Null covers two cases: the human bone has no mapping, or its mapping names a transform that is
  // not in the list. Callers that must tell them apart have to look at the mapping themselves, as
  // the first loop of ValidateRigHierarchy does.
  return index >= 0 ? bones.items[index].transform : nullptr;
}

// Climbs the scene parents from the transform upwards. The walk starts at the transform itself, so
// a transform counts as its own ancestor, and it follows parents that are not in the collected
// list too.
bool IsSelfOrAncestor(const TransformComponent* candidate, const TransformComponent* transform) {
  for (const TransformComponent* t = transform; t != nullptr; t = t->GetParent()) {
    if (t == candidate) return true;
  }
  return false;
}

// Compares the collected transforms by name with the reference skeleton: each one that has a
// parent must be listed there and hang below a parent of the same name. A transform without a
// parent is passed over. It stops at the first mismatch and describes it in reason.
bool CheckAgainstReferenceSkeleton(const RigBuildDescription& description, const CollectedRigTransformList& bones,
                                   CoreString& reason) {
  const auto& reference = description.skeletonBones;
  for (const CollectedRigTransform& bone : bones.items) {
    const TransformComponent* parent = bone.transform->GetParent();
    if (parent == nullptr) continue;
    const SkeletonBoneDescription* entry = nullptr;
    for (size_t i = 0; i < reference.size && entry == nullptr; ++i) {
      if (reference[i].name == bone.name) entry = &reference[i];
    }
    if (entry == nullptr) {
      reason = FormatString("the transform '%s' is not in the reference skeleton", bone.name.CStr());
      return false;
    }
    // Children of the first reference bone are not held to its name, so the top of the actual
    // hierarchy may be called something else. Reading element 0 is valid here because a found
    // entry means the array is not empty.
    if (entry->parentName.Empty() || entry->parentName == reference[0].name) continue;
    const char* parentName = TransformName(parent);
    if (!(entry->parentName == parentName)) {
      reason = FormatString("the transform '%s' has the parent '%s' where the reference skeleton has '%s'",
                            bone.name.CStr(), parentName, entry->parentName.CStr());
      return false;
    }
  }
  return true;
}

// Linear search among the first count nodes only. MakeHumanSkeleton relies on that bound, passing
// the number of nodes filled so far so that unwritten identifiers are not read. Gives -1 when the
// id is absent.
int32_t FindNodeById(const Skeleton* skeleton, uint32_t count, uint32_t id) {
  for (uint32_t i = 0; i < count; ++i) {
    if (skeleton->Identifiers()[i] == id) return static_cast<int32_t>(i);
  }
  return -1;
}

// Overwrites a joint's limits with those of the mapping, converted from degrees to radians; a
// minimum of -90 becomes about -1.571. A missing mapping, limits that are switched off, a node
// outside the skeleton or a node without axes leaves the joint as it was, so callers can pass
// unmapped bones unchecked.
void LimitNode(HumanoidDescription* human, int32_t node, const HumanBoneMapping* mapping) {
  const Skeleton* skeleton = human->GetSkeleton();
  if (mapping == nullptr || mapping->limits.useLimits == 0 || node < 0 ||
      static_cast<uint32_t>(node) >= skeleton->nodeCount) {
    return;
  }
  const int32_t axes = skeleton->Nodes()[node].axesIndex;
  if (axes < 0 || static_cast<uint32_t>(axes) >= skeleton->axesCount) return;
  const float k = rig_constants::kDegreesToRadians;
  const JointLimitSettings& limits = mapping->limits;
  JointAxes& joint = skeleton->Axes()[axes];
  joint.limitMinimum = Vector4f{limits.minimum[0] * k, limits.minimum[1] * k, limits.minimum[2] * k, 0};
  joint.limitMaximum = Vector4f{limits.maximum[0] * k, limits.maximum[1] * k, limits.maximum[2] * k, 0};
}

}  // namespace

// Checks the mapping by itself, before any transform is looked at: required body bones must have
// an entry, no human bone may be mapped twice and no transform may serve two human bones. The
// first violation ends the check and fills reason.
bool ValidateHumanBoneMapping(const RigBuildDescription& description, CoreString& reason) {
  const auto& mappings = description.humanBones;
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) {
    if (IsBodyBoneRequired(bone) && FindMapping(description, GetBodyBoneName(bone)) == nullptr) {
      reason = FormatString("the required human bone '%s' is not mapped", GetBodyBoneName(bone));
      return false;
    }
  }
  for (size_t i = 0; i < mappings.size; ++i) {
    if (mappings[i].boneName.Empty()) continue;
    // Starting at i + 1 compares a pair once and keeps an entry from being matched with itself.
    for (size_t j = i + 1; j < mappings.size; ++j) {
      if (mappings[j].humanName == mappings[i].humanName) {
        reason = FormatString("the human bone '%s' is mapped twice, to '%s' and to '%s'", mappings[i].humanName.CStr(),
                              mappings[j].boneName.CStr(), mappings[i].boneName.CStr());
        return false;
      }
    }
  }
  for (size_t i = 0; i < mappings.size; ++i) {
    // Entries without a transform name all hold the same empty string; without this skip, two of
    // them would be reported as one transform mapped to two bones.
    if (mappings[i].boneName.Empty()) continue;
    for (size_t j = i + 1; j < mappings.size; ++j) {
      if (mappings[j].boneName == mappings[i].boneName) {
        reason = FormatString("the transform '%s' is mapped to two human bones, '%s' and '%s'",
                              mappings[i].boneName.CStr(), mappings[j].humanName.CStr(), mappings[i].humanName.CStr());
        return false;
      }
    }
  }
  return true;
}

// Removes transforms that are neither mapped nor the parent of a transform still in the list.
// Going from back to front clears a whole unmapped chain in one pass: with hips, A, B listed in
// that order, B below A and only the hips mapped, B goes first, which leaves A without a child, so
// A goes next.
void PruneUnmappedLeaves(CollectedRigTransformList& bones, const RigBuildDescription& description) {
  for (size_t i = bones.Size(); i-- > 0;) {
    bool keep = IsMappedName(description, bones.items[i].name);
    // Children are searched only behind the parent, so the list must hold parents before their
    // children; a child listed earlier would not keep its parent.
    for (size_t j = i + 1; j < bones.Size() && !keep; ++j) {
      keep = bones.items[j].transform->GetParent() == bones.items[i].transform;
    }
    if (!keep) bones.Erase(i);
  }
}

// Checks the mapping against the collected hierarchy in stages: mapped body bones exist, the hips
// have a listed parent, mapped bones lie below their required ancestors, and listed transforms are
// connected. The comparison with the reference skeleton runs last and only when the description
// asks for it. A missing transform is an error for body bones only; a finger bone whose transform
// is not found is skipped.
bool ValidateRigHierarchy(const RigBuildDescription& description, const CollectedRigTransformList& bones,
                          const TransformComponent* rootTransform, CoreString& reason) {
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) {
    const HumanBoneMapping* mapping = FindMapping(description, GetBodyBoneName(bone));
    if (mapping != nullptr && bones.Find(mapping->boneName.CStr()) < 0) {
      reason = FormatString("the transform '%s' of the human bone '%s' is not in the hierarchy",
                            mapping->boneName.CStr(), mapping->humanName.CStr());
      return false;
    }
  }
  if (const TransformComponent* hips = FindHumanBoneTransform(description, bones, 0)) {
    const TransformComponent* parent = hips->GetParent();
    if (parent == nullptr) {
      reason = FormatString("the hips transform '%s' is the top of the hierarchy; it needs a parent", TransformName(hips));
      return false;
    }
    // The hips' parent becomes node 0 of the human skeleton, so it has to be among the collected
    // transforms.
    if (bones.FindTransform(parent) < 0) {
      reason = FormatString("the parent '%s' of the hips is not in the hierarchy", TransformName(parent));
      return false;
    }
  }
  for (int32_t bone = 0; bone < kHumanBoneCount; ++bone) {
    const TransformComponent* transform = FindHumanBoneTransform(description, bones, bone);
    if (transform == nullptr) continue;
    // Follows the table upwards past optional bones to the nearest required one. An optional bone
    // that is not mapped therefore does not break the check for the bones below it. A negative
    // entry means there is nothing above to test against.
    int32_t required = GetHumanBoneTableEntry(bone);
    while (required >= 0 && !IsRequiredHumanBone(required)) required = GetHumanBoneTableEntry(required);
    if (required < 0) continue;
    const TransformComponent* ancestor = FindHumanBoneTransform(description, bones, required);
    if (ancestor == nullptr || !IsSelfOrAncestor(ancestor, transform)) {
      reason = FormatString("the transform '%s' does not lie below '%s'", TransformName(transform),
                            ancestor != nullptr ? TransformName(ancestor) : "");
      return false;
    }
  }
  for (const CollectedRigTransform& bone : bones.items) {
    const TransformComponent* parent = bone.transform->GetParent();
    // The root transform itself may be absent from the list, so its direct children are accepted
    // without a listed parent.
    if (bone.transform == rootTransform || parent == rootTransform || parent == nullptr) continue;
    if (bones.FindTransform(parent) < 0) {
      reason = FormatString("the transform '%s' has its parent '%s' outside the hierarchy", bone.name.CStr(),
                            TransformName(parent));
      return false;
    }
  }
  return description.checkReference == 0 || CheckAgainstReferenceSkeleton(description, bones, reason);
}

HumanBoneAssignment::~HumanBoneAssignment() {
  body.FreeStorage();
  left.FreeStorage();
  right.FreeStorage();
}

// Fills three arrays parallel to the collected list, holding for each transform its body,
// left-hand or right-hand bone, or -1. Hand entries are relative to the hand's first bone: human
// bone kFirstRightHandBone + 3 is stored as 3 in the right array. Returns false only when an array
// cannot be allocated.
bool MapHumanBones(const RigBuildDescription& description, const CollectedRigTransformList& bones,
                   HumanBoneAssignment& assignment) {
  const int32_t none = -1;
  if (!ResizeArrayElements(assignment.body, bones.Size(), kMappingListTag, &none) ||
      !ResizeArrayElements(assignment.left, bones.Size(), kMappingListTag, &none) ||
      !ResizeArrayElements(assignment.right, bones.Size(), kMappingListTag, &none)) {
    return false;
  }
  for (int32_t humanBone = 0; humanBone < kHumanBoneCount; ++humanBone) {
    const CoreString name = MakeHumanBoneName(humanBone);
    const HumanBoneMapping* mapping = FindMapping(description, name.CStr());
    if (mapping == nullptr) continue;
    DynamicArray<int32_t>& target = humanBone < kFirstLeftHandBone    ? assignment.body
                                    : humanBone < kFirstRightHandBone ? assignment.left
                                                                      : assignment.right;
    const int32_t entry = humanBone < kFirstLeftHandBone    ? humanBone
                          : humanBone < kFirstRightHandBone ? humanBone - kFirstLeftHandBone
                                                            : humanBone - kFirstRightHandBone;
    // The loop runs on after a match, so transforms sharing the mapped name all receive the entry,
    // whereas FindHumanBoneTransform takes the first one.
    for (size_t i = 0; i < bones.Size(); ++i) {
      if (!(bones.items[i].name == mapping->boneName)) continue;
      target[i] = entry;
      // The hand flags are set only when a transform is really found, so a hand that is mapped to
      // absent names gets no HandDescription.
      if (&target == &assignment.left) assignment.hasLeft = true;
      if (&target == &assignment.right) assignment.hasRight = true;
    }
  }
  return true;
}

// Builds the human skeleton: node 0 stands for the hips' parent, followed by the hips and the
// nodes on the paths from the hips to mapped bones, in the main skeleton's order. Returns null
// with a reason when the hips have no transform, a mapped bone lies outside their subtree, or
// memory runs out.
Skeleton* MakeHumanSkeleton(const Skeleton* mainSkeleton, const HumanBoneAssignment& assignment,
                            const CollectedRigTransformList& bones, BlobAllocator& allocator, CoreString& reason) {
  const uint32_t count = mainSkeleton->nodeCount;
  const SkeletonNode* nodes = mainSkeleton->Nodes();
  int32_t hips = -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (assignment.body[i] == 0) hips = static_cast<int32_t>(i);
  }
  if (hips < 0) {
    reason = "the hips are not mapped to a collected transform";
    return nullptr;
  }
  DynamicArray<uint32_t> marks;
  // One bit per node, rounded up to whole words: 33 nodes take (33 + 31) / 32 = 2 words, and node
  // 37 is bit 5 of word 1.
  if (!ResizeArrayElements(marks, (count + 31) / 32, kMappingListTag)) {
    reason = "out of memory while building the human skeleton";
    return nullptr;
  }
  auto isMarked = [&](uint32_t node) { return (marks[node / 32] & (1u << (node % 32))) != 0; };
  uint32_t axesCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const bool mapped = assignment.body[i] >= 0 || assignment.left[i] >= 0 || assignment.right[i] >= 0;
    if (!mapped) continue;
    // Counts one set of joint axes per assignment. That is at least the number of mapped nodes, so
    // the axes indices handed out further down stay within the allocated count.
    axesCount += (assignment.body[i] >= 0) + (assignment.left[i] >= 0) + (assignment.right[i] >= 0);
    int32_t node = static_cast<int32_t>(i);
    // Marks up to the hips; a walk that leaves the skeleton first is a bone outside the hips' subtree.
    while (node >= 0 && node != hips) node = nodes[node].parent;
    if (node != hips) {
      marks.FreeStorage();
      reason = FormatString("the human bone transform '%s' does not lie below the hips '%s'",
                            bones.items[i].name.CStr(), bones.items[hips].name.CStr());
      return nullptr;
    }
    // Marks the whole path, including unmapped nodes between a mapped bone and the hips; dropping
    // them would leave the bone without a parent in the new skeleton. The check above guarantees
    // that this walk reaches the hips.
    for (node = static_cast<int32_t>(i);; node = nodes[node].parent) {
      marks[node / 32] |= 1u << (node % 32);
      if (node == hips) break;
    }
  }
  uint32_t marked = 0;
  for (uint32_t i = 0; i < count; ++i) marked += isMarked(i) ? 1 : 0;
  // The extra node is the hips' parent, which is not marked because the walks stop at the hips.
  Skeleton* human = NewSkeleton(marked + 1, axesCount, allocator);
  if (human == nullptr) {
    marks.FreeStorage();
    reason = "out of memory while building the human skeleton";
    return nullptr;
  }
  const int32_t hipsParent = nodes[hips].parent;
  // With no parent above the hips the identifier is 0, the same value the copy loop looks up for a
  // parentless node, so the hips still attach to node 0.
  human->Identifiers()[0] = hipsParent >= 0 ? mainSkeleton->Identifiers()[hipsParent] : 0;
  human->Nodes()[0] = SkeletonNode{-1, -1};
  uint32_t next = 1;
  int32_t axes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!isMarked(i)) continue;
    const int32_t parent = nodes[i].parent;
    const uint32_t parentId = parent >= 0 ? mainSkeleton->Identifiers()[parent] : 0;
    // Parents are found by identifier among the nodes already copied, which needs the main
    // skeleton to list parents before children.
    int32_t humanParent = FindNodeById(human, next, parentId);
    const bool mapped = assignment.body[i] >= 0 || assignment.left[i] >= 0 || assignment.right[i] >= 0;
    human->Identifiers()[next] = mainSkeleton->Identifiers()[i];
    // Only mapped nodes get an axes index, numbered in node order; nodes kept merely as links get
    // -1, which makes LimitNode pass them over.
    human->Nodes()[next] = SkeletonNode{humanParent, mapped ? axes++ : -1};
    ++next;
  }
  marks.FreeStorage();
  return human;
}

// Applies the mappings' limits to body and hand joints. It finds the joints through boneNodes and
// the hands' node arrays, so those must be filled before the call.
void ApplyDescriptionLimits(HumanoidDescription* human, const RigBuildDescription& description) {
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) {
    LimitNode(human, human->boneNodes[bone], FindMapping(description, GetBodyBoneName(bone)));
  }
  const HandDescription* hands[2] = {human->hasFirstHand != 0 ? human->FirstHand() : nullptr,
                                     human->hasSecondHand != 0 ? human->SecondHand() : nullptr};
  for (int32_t side = 0; side < 2; ++side) {
    if (hands[side] == nullptr) continue;
    for (int32_t bone = 0; bone < kHandBoneCount; ++bone) {
      // Turns the hand-relative index back into the overall human bone number, the reverse of the
      // subtraction in MapHumanBones; the first hand is the left one.
      const CoreString name = MakeHumanBoneName((side == 0 ? kFirstLeftHandBone : kFirstRightHandBone) + bone);
      LimitNode(human, hands[side]->nodes[bone], FindMapping(description, name.CStr()));
    }
  }
}

// Runs the whole build: assignment, skeleton, description and hands, then node indices, tuning,
// poses, body and finger setup, and finally limits. The main skeleton, the reference pose and the
// collected list must describe the same nodes in the same order. The skeleton, poses and
// description come from the caller's allocator, and a null result comes with a reason. globalWork
// is overwritten and must have room for the main skeleton's pose.
HumanoidDescription* BuildHumanDescription(const Skeleton* mainSkeleton, const SkeletonPose* referencePose,
                                           SkeletonPose* globalWork, const CollectedRigTransformList& bones,
                                           const RigBuildDescription& description, BlobAllocator& allocator,
                                           CoreString& reason) {
  HumanBoneAssignment assignment;
  if (!MapHumanBones(description, bones, assignment)) {
    reason = "out of memory while mapping the human bones";
    return nullptr;
  }
  Skeleton* skeleton = MakeHumanSkeleton(mainSkeleton, assignment, bones, allocator, reason);
  if (skeleton == nullptr) return nullptr;
  SkeletonPose* humanPose = BlobBuilder::NewPoseArray(skeleton, allocator);
  // Each allocation is attempted only if the one before succeeded, so a single null test on human
  // covers the whole chain.
  SkeletonPose* workPose = humanPose != nullptr ? BlobBuilder::NewPoseArray(skeleton, allocator) : nullptr;
  HumanoidDescription* human =
      workPose != nullptr ? HumanoidDescription::Build(skeleton, humanPose, 0, skeleton->axesCount, allocator) : nullptr;
  HandDescription* hands[2] = {nullptr, nullptr};
  bool made = human != nullptr;
  if (made && assignment.hasLeft) {
    hands[0] = NewHandDescription(allocator);
    made = hands[0] != nullptr && human->firstHand.Set(hands[0]);
    human->hasFirstHand = 1;
  }
  if (made && assignment.hasRight) {
    hands[1] = NewHandDescription(allocator);
    made = hands[1] != nullptr && human->secondHand.Set(hands[1]);
    human->hasSecondHand = 1;
  }
  if (!made) {
    reason = "out of memory while building the human description";
    return nullptr;
  }
  const uint32_t humanCount = skeleton->nodeCount;
  for (size_t i = 0; i < bones.Size(); ++i) {
    // Indices differ between the two skeletons, so the node is translated through its identifier.
    // Mapped nodes were all marked and are therefore found; unmapped ones may give -1, which is
    // not stored anywhere.
    const int32_t node = FindNodeById(skeleton, humanCount, mainSkeleton->Identifiers()[i]);
    if (assignment.body[i] >= 0) human->boneNodes[assignment.body[i]] = node;
    // The hand pointer is set here whenever the entry is not negative, since MapHumanBones raises
    // hasLeft along with writing the entry; the right hand works the same way.
    if (assignment.left[i] >= 0) hands[0]->nodes[assignment.left[i]] = node;
    if (assignment.right[i] >= 0) hands[1]->nodes[assignment.right[i]] = node;
  }
  for (int i = 0; i < 4; ++i) human->twistFactors[i] = description.tuning[i];
  human->settings67[0] = description.tuning[4];
  human->settings67[1] = description.tuning[5];
  human->feetSpacing = description.tuning[6];
  human->flag = description.humanFlag;

  // The pose is made global before the copy because the human skeleton drops the nodes above the
  // hips' parent; copied local transforms would lose what those nodes contribute.
  PoseLocalToGlobal(mainSkeleton, referencePose, globalWork);
  CopyPoseByNodeId(mainSkeleton, globalWork, skeleton, workPose);
  // Replaces the copied transform of the hips' parent with the identity. The other nodes keep
  // their global transforms.
  workPose->Transforms()[0] = PoseTransform{{0, 0, 0, 0}, kIdentityRotation, kUnitScale};
  FoldUnmappedBoneWeights(human);
  SetUpHumanBody(human, workPose);
  SetUpHumanBoneRecords(human, workPose);
  if (hands[0] != nullptr) SetUpFingerJoints(hands[0], workPose, skeleton, true);
  if (hands[1] != nullptr) SetUpFingerJoints(hands[1], workPose, skeleton, false);
  ApplyDescriptionLimits(human, description);
  return human;
}
