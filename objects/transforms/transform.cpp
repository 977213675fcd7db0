/*
 * Carries a transform through its life: construction, repair of loaded data, building of the node
 * storage it shares with its tree, pose changes and teardown. Parent pointers and children arrays
 * define the tree, and one TransformHierarchy is built from them, in which each transform holds a
 * node index. Loaded links must pass CheckConsistency before storage is built, because the build
 * climbs parents and recurses through children with no guard against loops. The pose getters and
 * setters build storage on demand and fall back to the serialised fields when that fails. A setter
 * writes the node first, then marks change systems, and then either notifies or just records flags
 * for a later dispatch.
 */
#include "objects/transforms/transform.h"

#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"

TypeInfo TransformComponent::typeInfo;

namespace {

// Answers null so that LinkAsSceneRootAfterSetup goes on to ask for the active scene.
SceneRecord* NoCompletingScene() { return nullptr; }
// The registry is fetched on each call rather than kept, so one that appears later is picked up.
// Without a registry the answer is null and a new root joins no list.
SceneRecord* RegistryActiveScene() {
  SceneRegistry* registry = GetSceneRegistry();
  return registry != nullptr ? registry->GetActiveScene() : nullptr;
}
constexpr TransformSceneQueries kDefaultSceneQueries{&NoCompletingScene, &RegistryActiveScene};
// Never null: it starts at the defaults and SetTransformSceneQueries swaps null for them, so
// readers dereference it unchecked. The function pointers inside may be null and are tested where
// they are called.
const TransformSceneQueries* gSceneQueries = &kDefaultSceneQueries;

// Nodes hold position and scale as four floats; the spare lane gets a defined 0.
Float4 WithZeroLane(const Float3& v) { return {v.x, v.y, v.z, 0.0f}; }

// Infinity or NaN (all exponent bits set) becomes 0.
void ZeroIfNotFinite(float& value) {
  // The bits are copied out because reading a float through an integer pointer would break the
  // aliasing rules. For example 1.0f is 0x3f800000 and is kept, while infinity is 0x7f800000 and
  // becomes 0.
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  if ((bits & 0x7f800000u) == 0x7f800000u) value = 0.0f;
}

// Shifts the later entries down instead of swapping in the last one, because the array order is
// the sibling order: erasing index 1 of A, B, C leaves A, C. The index must be below size, as the
// count drops in any case.
void EraseChildAt(DynamicArray<TransformComponent*>& children, size_t index) {
  for (size_t i = index + 1; i < children.size; ++i) children[i - 1] = children[i];
  --children.size;
}

}  // namespace

// Stores the pointer, not a copy, so the table must stay alive for as long as it is installed.
void SetTransformSceneQueries(const TransformSceneQueries* queries) {
  gSceneQueries = queries != nullptr ? queries : &kDefaultSceneQueries;
}
const TransformSceneQueries& GetTransformSceneQueries() { return *gSceneQueries; }

// The null links make IsLinkedAsSceneRoot false until a scene list takes the node. The owner
// pointer beside them is what leads FromSceneRootLink back to this transform.
TransformComponent::TransformComponent(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode),
      hierarchy_(nullptr),
      nodeIndex_(-1),
      // Set properly by ResetToDefaults or a read; defaults keep an early CompleteSetup well defined.
      localRotation_{0.0f, 0.0f, 0.0f, kRotationUnitValue},
      localPosition_(kDefaultLocalPosition),
      localScale_(kDefaultLocalScale),
      parent_(nullptr),
      sceneNode_{{nullptr, nullptr, nullptr}, this} {
  children_.tag = memoryTag;
}

// May run on the object-deletion thread: touches nothing shared.
TransformComponent::~TransformComponent() { children_.FreeStorage(); }

Object* TransformComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(TransformComponent), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) TransformComponent(memoryTag, creationMode) : nullptr;
}

// Writes the serialised fields only. A node that already exists keeps its pose; the values reach
// the storage when a node is first built from them or when CompleteSetup pushes them.
void TransformComponent::ResetToDefaults() {
  localRotation_ = {0.0f, 0.0f, 0.0f, kRotationUnitValue};
  localPosition_ = kDefaultLocalPosition;
  localScale_ = kDefaultLocalScale;
}

void TransformComponent::SetSerializedPose(const Float3& position, const Quat& rotation, const Float3& scale) {
  localPosition_ = position;
  localRotation_ = rotation;
  localScale_ = scale;
}

// Without storage the fields already hold the live pose, so there is nothing to copy.
void TransformComponent::SyncFieldsFromNode() {
  if (hierarchy_ == nullptr) return;
  const NodePose& pose = hierarchy_->poses[nodeIndex_];
  localPosition_ = {pose.position.x, pose.position.y, pose.position.z};
  localRotation_ = pose.rotation;
  localScale_ = {pose.scale.x, pose.scale.y, pose.scale.z};
}

void TransformComponent::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  // One build serves the whole tree, so the other transforms reached by it find hierarchy_ set and
  // skip this step.
  if (hierarchy_ == nullptr) BuildTransformHierarchy(this);
  // Storage that existed before this call may hold an older pose than the fields, so in this mode
  // the fields are pushed into the node and everything is marked as changed.
  if (mode == kSetupAddedToInactiveEntity && hierarchy_ != nullptr) {
    TransformHierarchy::SetNodePose(hierarchy_, nodeIndex_, WithZeroLane(localPosition_), localRotation_,
                                    WithZeroLane(localScale_));
    TransformHierarchy::MarkAllKindsChanged(hierarchy_, nodeIndex_);
    // Queued before the messages: a handler may destroy this transform and its storage.
    TransformChangeDispatch::Enqueue(hierarchy_);
    // Has to be set up while the object still exists. After MarkChanged no member may be touched
    // until Survived has answered, since linking the root would write into freed memory.
    const ObjectSurvivalCheck self(this);
    TransformHierarchy::MarkChanged(hierarchy_, nodeIndex_,
                                    kTransformChangedFromFields | kTransformChangedScaleReport);
    if (!self.Survived()) return;
  }
  LinkAsSceneRootAfterSetup();
}

void TransformComponent::LinkAsSceneRootAfterSetup() {
  if (IsLinkedAsSceneRoot()) return;
  // A scene being completed takes precedence, so its transforms do not land in whichever scene is
  // active. With scene B completing while A is active, a new root joins B.
  SceneRecord* scene = gSceneQueries->getCompletingScene != nullptr ? gSceneQueries->getCompletingScene() : nullptr;
  if (scene == nullptr && gSceneQueries->getActiveScene != nullptr) scene = gSceneQueries->getActiveScene();
  if (IsSceneRootCandidate() && scene != nullptr) SceneRootList::Add(scene, &sceneNode_.link);
}

// Setup links only parentless transforms into a root list, so a child leaves its link alone. Index
// 0 identifies the root because the build numbers it first; any other transform just forgets its
// pointer and leaves the storage to the root.
void TransformComponent::CleanupBeforeDestroy() {
  if (parent_ == nullptr) SceneRootList::Remove(&sceneNode_.link);
  // The root owns the storage of its tree.
  if (nodeIndex_ == 0 && hierarchy_ != nullptr) TransformHierarchy::Free(hierarchy_);
  hierarchy_ = nullptr;
  nodeIndex_ = -1;
  Component::CleanupBeforeDestroy();
}

void TransformComponent::CheckConsistency() {
  // A transform without an owner counts as listed, which keeps the detaching below to transforms
  // that do name an owner.
  const bool listed = GetOwner() == nullptr || GetOwner()->FindComponentIndex(this) >= 0;
  if (!listed) DetachFromOwnerWithOtherTransform();
  Component::CheckConsistency();
  // Put back into an Entity that had no transform: it takes slot 0, where the Entity's transform
  // lives (the Entity's own repair may not run in this pass).
  if (!listed && GetOwner() != nullptr && GetOwner()->FindComponentIndex(this) >= 0) {
    GetOwner()->EnsureSingleTransform(false, false);
  }
  float* numbers[] = {&localRotation_.x, &localRotation_.y, &localRotation_.z, &localRotation_.w,
                      &localPosition_.x, &localPosition_.y, &localPosition_.z, &localScale_.x,
                      &localScale_.y,    &localScale_.z};
  // Has to come before the length: a single NaN would make the length NaN, slip past the threshold
  // test and spread to all four components. {NaN, 0, 0, 1} becomes {0, 0, 0, 1} here.
  for (float* number : numbers) ZeroIfNotFinite(*number);
  // Summed in double because the squares can overflow a float: 1e30 squared is 1e60, far above the
  // float maximum of about 3.4e38. A rotation of {0, 0, 0, 2} has length 2 and is scaled to {0, 0,
  // 0, 1}; all zeros fall below the threshold and give the identity.
  const double length = std::sqrt(static_cast<double>(localRotation_.x) * localRotation_.x +
                                  static_cast<double>(localRotation_.y) * localRotation_.y +
                                  static_cast<double>(localRotation_.z) * localRotation_.z +
                                  static_cast<double>(localRotation_.w) * localRotation_.w);
  if (length < kLoadedRotationLengthThreshold) {
    localRotation_ = {0.0f, 0.0f, 0.0f, kRotationUnitValue};
  } else {
    localRotation_ = {static_cast<float>(localRotation_.x / length), static_cast<float>(localRotation_.y / length),
                      static_cast<float>(localRotation_.z / length), static_cast<float>(localRotation_.w / length)};
  }

  // May clear parent_ of this very transform, so the parent is looked at only afterwards.
  BreakParentLoop();
  // FindChildEntry returns the list size when there is no entry. The parent pointer is believed
  // over the list, so a missing child is appended and becomes the last sibling.
  if (parent_ != nullptr && parent_->FindChildEntry(this) == parent_->children_.size) parent_->children_.PushBack(this);

  // The index advances only past an entry that is kept, because an erase moves the next entry into
  // the same place.
  for (size_t i = 0; i < children_.size;) {
    TransformComponent* child = children_[i];
    if (child == nullptr) {
      EraseChildAt(children_, i);
      ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                      "Transform '%s' lists a missing child; the entry is removed", GetName());
      continue;
    }
    if (child->parent_ != this) {
      EraseChildAt(children_, i);
      ReportFormatted(kReportError, __FILE__, __LINE__, child->GetObjectId(),
                      "Transform '%s' is listed as a child of '%s' but has another parent; the entry is removed",
                      child->GetName(), GetName());
      continue;
    }
    bool removed = false;
    // The first entry keeps its sibling place. In A, B, A, A the scan for A erases index 2 twice
    // and leaves A, B, with one report for both.
    for (size_t j = i + 1; j < children_.size;) {
      if (children_[j] == child) {
        EraseChildAt(children_, j);
        removed = true;
      } else {
        ++j;
      }
    }
    if (removed) {
      ReportFormatted(kReportError, __FILE__, __LINE__, child->GetObjectId(),
                      "Transform '%s' is listed more than once among the children of '%s'; one entry is kept",
                      child->GetName(), GetName());
    }
    ++i;
  }
}

// The owner must not be null; CheckConsistency calls this only after finding an owner that does
// not list the transform.
void TransformComponent::DetachFromOwnerWithOtherTransform() {
  Entity* owner = GetOwner();
  const Component* listed = nullptr;
  for (const ComponentSlot& slot : owner->GetComponentSlots()) {
    if (slot.component != nullptr && IsA(slot.component, &TransformComponent::typeInfo)) {
      listed = slot.component;
      break;
    }
  }
  // The Entity has no other transform, so the owner is kept and the base class check that follows
  // can put this one back.
  if (listed == nullptr) return;
  // An Entity has one transform: the one its list holds keeps the place. This one stays a loose
  // transform with its links, so nothing that refers to it is left pointing at freed memory.
  ReportFormatted(kReportError, __FILE__, __LINE__, owner->GetObjectId(),
                  "A transform names '%s' as its owner, which does not list it and has a transform already; it is "
                  "detached from the Entity",
                  owner->GetName());
  SetOwner(nullptr);
  SetPerObjectBits(kPerObjectBitsEngineOwned);
}

// The transform cut loose need not be this one. With A under B, B under C and C under B, a call on
// A moves the anchor to B, steps to C and meets B again. B loses its parent C and becomes the
// root, and A stays below it. A transform that is its own parent is met before the first step.
void TransformComponent::BreakParentLoop() {
  // Brent's loop finding: every walk to the root stops after at most a few times the chain's length,
  // so a loop is found before anything walks it for good.
  TransformComponent* anchor = this;
  TransformComponent* walker = parent_;
  size_t power = 1;
  size_t steps = 1;
  while (walker != nullptr && walker != anchor) {
    if (steps == power) {
      anchor = walker;
      power *= 2;
      steps = 0;
    }
    walker = walker->parent_;
    ++steps;
  }
  if (walker == nullptr) return;
  // walker lies on the loop: cutting its parent link ends the loop, and it becomes a root.
  TransformComponent* former = walker->parent_;
  walker->parent_ = nullptr;
  // Repeats until no entry is left, duplicates included. A remaining one would lead the recursion
  // over children from former back into walker without end.
  for (size_t i = former->FindChildEntry(walker); i < former->children_.size; i = former->FindChildEntry(walker)) {
    EraseChildAt(former->children_, i);
  }
  ReportFormatted(kReportError, __FILE__, __LINE__, walker->GetObjectId(),
                  "Transform '%s' is its own ancestor through '%s'; it is made a root", walker->GetName(),
                  former->GetName());
}

uint32_t TransformComponent::GetComponentFlags() const {
  Entity* owner = GetOwner();
  const bool handled = owner != nullptr && owner->CanAnyComponentHandle(TransformChangedMessage);
  return handled ? kComponentFlagTransformChangedHandled : 0u;
}

// Nothing is lost when there is no storage yet: AssignNodesRecursive asks the owner about its
// handlers when it creates a node.
void TransformComponent::OnComponentFlagsChanged(uint32_t combinedFlags) {
  if (hierarchy_ != nullptr) {
    hierarchy_->SetMessageInterest(nodeIndex_, (combinedFlags & kComponentFlagTransformChangedHandled) != 0);
  }
}

// Storage.

bool BuildTransformHierarchy(TransformComponent* transform) {
  // Storage covers whole trees, so the build starts at the root whichever transform asked for it.
  TransformComponent* root = transform->GetRoot();
  const uint32_t count = root->CountSubtree();
  TransformHierarchy* previous = root->GetHierarchy();
  TransformHierarchy* h = TransformHierarchy::Create(count);
  if (h == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, root->GetObjectId(),
                    "No memory for the storage of the %u transforms under '%s'", count, root->GetName());
    return false;
  }
  // The tree will fill nodes 0 to count - 1, so the free list begins after the last of them; for
  // five transforms that is after node 4.
  TransformHierarchy::SetFreeListAfter(h, static_cast<int32_t>(count) - 1);
  int32_t position = 0;
  // A parent index of -1 marks the root. The old storage must outlive this call, which copies
  // poses and marks out of it.
  root->AssignNodesRecursive(h, &position, -1);
  TransformHierarchy::Free(previous);
  // Marks copied from the old storage keep the tree queued.
  TransformChangeDispatch::Enqueue(h);
  return true;
}

// The const getters arrive here through HasHierarchy, so a mere read can allocate and give the
// transforms of the whole tree their nodes.
bool TransformComponent::EnsureHierarchy() { return hierarchy_ != nullptr || BuildTransformHierarchy(this); }

// The storage is the live form of the serialised fields, so building it is no change of the object.
bool TransformComponent::HasHierarchy() const { return const_cast<TransformComponent*>(this)->EnsureHierarchy(); }

void ReportTransformWithoutStorage(const TransformComponent& transform, const char* consequence) {
  ReportFormatted(kReportError, __FILE__, __LINE__, transform.GetObjectId(),
                  "Transform '%s' has no storage (out of memory): %s", transform.GetName(), consequence);
}

// Numbers the tree depth first, with position as the counter shared by the whole recursion. A root
// with children A and B, where A has a child C, gives root 0, A 1, C 2 and B 3, with parent
// indices -1, 0, 1 and 0.
void TransformComponent::AssignNodesRecursive(TransformHierarchy* h, int32_t* position, int32_t parentIndex) {
  const int32_t node = *position;
  // The old place is remembered before the members are overwritten, because the node's state is
  // copied from it below.
  TransformHierarchy* previous = hierarchy_;
  const int32_t previousIndex = nodeIndex_;
  hierarchy_ = h;
  nodeIndex_ = node;
  h->parentIndices[node] = parentIndex;
  h->transforms[node] = this;
  h->changeFlags[node] = 0;
  if (previous != nullptr) {
    // Taken from the old node and not from the fields, which go stale while storage exists.
    h->poses[node] = previous->poses[previousIndex];
    h->transformTypes[node] = previous->transformTypes[previousIndex];
    h->SetMessageInterest(node, previous->HasMessageInterest(previousIndex));
    h->changedSystems[node] = previous->changedSystems[previousIndex];
    h->interestedSystems[node] = previous->interestedSystems[previousIndex];
  } else {
    TransformHierarchy::SetNodePose(h, node, WithZeroLane(localPosition_), localRotation_, WithZeroLane(localScale_));
    Entity* owner = GetOwner();
    h->SetMessageInterest(node, owner != nullptr && owner->CanAnyComponentHandle(TransformChangedMessage));
    // A new node starts out changed for the has-changed system.
    const uint32_t own = GetTransformChangeSystemMask();
    h->changedSystems[node] = own;
    h->interestedSystems[node] = own;
  }
  // Merges the node's marks into the mask of the whole storage, so a mark on a single node shows
  // there too.
  h->changedSystemsAll |= h->changedSystems[node];
  ++*position;
  for (size_t i = 0; i < children_.size; ++i) children_[i]->AssignNodesRecursive(h, position, node);
  // The counter now stands just past the last descendant. In the example above A is node 1 and the
  // counter is 3 after C, which gives a size of 2; a leaf gets 1.
  h->subtreeSizes[node] = static_cast<uint32_t>(*position - node);
}

// Must count exactly the transforms that AssignNodesRecursive visits, because the storage is
// created with this number and no spare nodes. Both walk the same children arrays.
uint32_t TransformComponent::CountSubtree() const {
  uint32_t count = 1;
  for (size_t i = 0; i < children_.size; ++i) count += children_[i]->CountSubtree();
  return count;
}

// Taking the last child at each level ends at the final node of the subtree in depth-first order.
// A transform without children answers with its own index, which is -1 while it has no storage.
int32_t TransformComponent::GetLastDescendantIndex() const {
  const TransformComponent* transform = this;
  while (transform->children_.size != 0) transform = transform->children_[transform->children_.size - 1];
  return transform->nodeIndex_;
}

bool TransformComponent::SetHierarchyCapacity(uint32_t newCapacity) {
  if (!EnsureHierarchy()) return false;
  TransformHierarchy* h = hierarchy_;
  // Node 0 is the root, so its subtree size is the node count of the whole tree, whichever
  // transform was asked.
  const uint32_t count = h->subtreeSizes[0];
  if (newCapacity < count) {
    ENGINE_WARNING("A transform hierarchy capacity of %u is below its %u nodes; %u is used", newCapacity, count, count);
    newCapacity = count;
  }
  if (newCapacity == h->capacity) return true;
  TransformHierarchy* grown = TransformHierarchy::Create(newCapacity);
  if (grown == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "No memory to move the storage of %u transforms under '%s' to room for %u", count,
                    GetRoot()->GetName(), newCapacity);
    return false;
  }
  const uint32_t rehomedSystems = TransformChangeDispatch::GetSystemsMask(kTransformChangeKindRehomed);
  // The order matters: copy while the old storage is alive, bind the transforms to the new one,
  // and only then free the old. Freed any earlier, it would leave them with dangling pointers.
  TransformHierarchy::CopySubtreeCompact(h, 0, grown, rehomedSystems, false);
  TransformHierarchy::RebindRange(grown, 0);
  TransformHierarchy::Free(h);
  TransformChangeDispatch::Enqueue(grown);
  return true;
}

bool TransformComponent::EnsureHierarchyCapacity(uint32_t extra) {
  if (!EnsureHierarchy()) return false;
  // With 5 nodes and 3 extra, 8 are needed: a capacity of 8 is enough, a smaller one grows to 16.
  // The doubling spares a run of single additions from reallocating each time.
  const uint32_t needed = extra + hierarchy_->subtreeSizes[0];
  return hierarchy_->capacity >= needed || SetHierarchyCapacity(2 * needed);
}

void TransformComponent::ReleaseHierarchy() {
  TransformHierarchy* h = hierarchy_;
  if (h == nullptr) return;
  // Follows the next links from the root until -1. It reads them through the local h because the
  // loop also clears hierarchy_ of this transform.
  for (int32_t node = 0; node != -1; node = h->nextIndices[node]) {
    TransformComponent* transform = h->transforms[node];
    // Has to run before hierarchy_ is cleared, as it does nothing once that pointer is null, and
    // the pose would be lost with the storage.
    transform->SyncFieldsFromNode();
    transform->hierarchy_ = nullptr;
    transform->nodeIndex_ = -1;
  }
  TransformHierarchy::Free(h);
}

// Local pose.

Float3 TransformComponent::GetLocalPosition() const {
  if (!HasHierarchy()) return localPosition_;
  const Float4& p = hierarchy_->poses[nodeIndex_].position;
  return {p.x, p.y, p.z};
}

Quat TransformComponent::GetLocalRotation() const {
  return HasHierarchy() ? hierarchy_->poses[nodeIndex_].rotation : localRotation_;
}

Float3 TransformComponent::GetLocalScale() const {
  if (!HasHierarchy()) return localScale_;
  const Float4& s = hierarchy_->poses[nodeIndex_].scale;
  return {s.x, s.y, s.z};
}

// Without storage the fields keep the pose (the storage starts from them once it can be built); no
// change is reported then.
void TransformComponent::SetLocalPosition(const Float3& position) {
  if (!HasHierarchy()) {
    localPosition_ = position;
    return;
  }
  Float4& stored = hierarchy_->poses[nodeIndex_].position;
  // A NaN never compares equal, so it always counts as a change.
  const bool changed = stored.x != position.x || stored.y != position.y || stored.z != position.z;
  // Stored even when nothing counts as changed: 0.0 and -0.0 compare equal, so the sign of a zero
  // can change without a report.
  stored = WithZeroLane(position);
  if (!changed) return;
  TransformHierarchy::MarkSystemsChanged(hierarchy_, nodeIndex_, hierarchy_->positionSystems);
  // Comes last, after the node and its marks are complete, because a handler of the message may
  // destroy this transform.
  NotifyChanged(kTransformChangedPosition);
}

void TransformComponent::SetLocalRotation(const Quat& rotation) {
  if (!HasHierarchy()) {
    localRotation_ = rotation;
    return;
  }
  if (TransformHierarchy::SetLocalRotation(hierarchy_, nodeIndex_, rotation)) NotifyChanged(kTransformChangedRotation);
}

void TransformComponent::SetLocalScale(const Float3& scale) {
  if (!HasHierarchy()) {
    localScale_ = scale;
    return;
  }
  if (TransformHierarchy::SetLocalScale(hierarchy_, nodeIndex_, WithZeroLane(scale))) {
    NotifyChanged(kTransformChangedScaleReport);
  }
}

void TransformComponent::SetLocalPose(const Float3& position, const Quat& rotation, const Float3& scale) {
  if (!HasHierarchy()) {
    SetSerializedPose(position, rotation, scale);
    return;
  }
  // Both writes finish before any report, so a handler sees the complete new pose.
  const bool poseChanged =
      TransformHierarchy::SetLocalPositionAndRotation(hierarchy_, nodeIndex_, WithZeroLane(position), rotation);
  const bool scaleChanged = TransformHierarchy::SetLocalScale(hierarchy_, nodeIndex_, WithZeroLane(scale));
  // At most one report goes out. A changed scale selects the scale report; otherwise the position
  // and rotation flags are sent together, even if just one of them differed.
  if (scaleChanged) {
    NotifyChanged(kTransformChangedScaleReport);
  } else if (poseChanged) {
    NotifyChanged(kTransformChangedPosition | kTransformChangedRotation);
  }
}

void TransformComponent::SetLocalPositionQuiet(const Float4& position) {
  if (!HasHierarchy()) {
    localPosition_ = {position.x, position.y, position.z};
    return;
  }
  Float4& stored = hierarchy_->poses[nodeIndex_].position;
  const bool changed = stored.x != position.x || stored.y != position.y || stored.z != position.z;
  // Stores all four lanes as given, although the comparison above looks at x, y and z only.
  stored = position;
  if (!changed) return;
  TransformHierarchy::MarkSystemsChanged(hierarchy_, nodeIndex_, hierarchy_->positionSystems);
  // Flags are added to those already pending, so several quiet changes build up until
  // DispatchPendingChanges reports them.
  hierarchy_->changeFlags[nodeIndex_] |= kTransformChangedPosition;
}

void TransformComponent::SetLocalRotationQuiet(const Quat& rotation) {
  if (!HasHierarchy()) {
    localRotation_ = rotation;
    return;
  }
  if (TransformHierarchy::SetLocalRotation(hierarchy_, nodeIndex_, rotation)) {
    hierarchy_->changeFlags[nodeIndex_] |= kTransformChangedRotation;
  }
}

void TransformComponent::SetLocalScaleQuiet(const Float4& scale) {
  if (!HasHierarchy()) {
    localScale_ = {scale.x, scale.y, scale.z};
    return;
  }
  if (TransformHierarchy::SetLocalScale(hierarchy_, nodeIndex_, scale)) {
    hierarchy_->changeFlags[nodeIndex_] |= kTransformChangedScale;
  }
}

// Tree queries.

TransformComponent* TransformComponent::GetRoot() {
  TransformComponent* transform = this;
  while (transform->parent_ != nullptr) transform = transform->parent_;
  return transform;
}

// A transform counts as a child of itself, so one test covers both the same transform and any
// ancestor. Null gives false.
bool TransformComponent::IsChildOf(const TransformComponent* other) const {
  if (other == nullptr) return false;
  for (const TransformComponent* transform = this; transform != nullptr; transform = transform->parent_) {
    if (transform == other) return true;
  }
  return false;
}

// A root has depth 0 and its direct children depth 1.
int32_t TransformComponent::GetDepth() const {
  int32_t depth = 0;
  for (const TransformComponent* transform = parent_; transform != nullptr; transform = transform->parent_) ++depth;
  return depth;
}

// A root answers 0 whatever its place in the scene's root list. A child that its parent does not
// list gets the parent's child count, which is not a valid index.
size_t TransformComponent::GetSiblingIndex() const { return parent_ != nullptr ? parent_->FindChildEntry(this) : 0; }

// Returns the list size when there is no entry, so callers must compare with it before using the
// result as an index.
size_t TransformComponent::FindChildEntry(const TransformComponent* child) const {
  for (size_t i = 0; i < children_.size; ++i) {
    if (children_[i] == child) return i;
  }
  return children_.size;
}

SceneRecord* TransformComponent::GetScene() const {
  // A linked root answers at once. Any other transform climbs to its root, whose scene pointer is
  // null from construction until the root is given a scene.
  if (IsLinkedAsSceneRoot()) return sceneNode_.link.scene;
  const TransformComponent* root = this;
  while (root->parent_ != nullptr) root = root->parent_;
  return root->sceneNode_.link.scene;
}

bool TransformComponent::IsSceneRootCandidate() const { return parent_ == nullptr && !HasFileIdentity(); }

TransformComponent* TransformComponent::FromSceneRootLink(SceneRootLink* link) {
  // The cast works because the link is the first member of SceneRootNode and so shares its
  // address. It holds only for links embedded in such a node; a bare SceneRootLink has no owner
  // behind it.
  return link != nullptr ? reinterpret_cast<SceneRootNode*>(link)->owner : nullptr;
}

TransformComponent* GetTransformOfEntity(const Entity* entity) {
  // The downcast is unchecked and relies on the Entity's transform slot holding a
  // TransformComponent, the place CheckConsistency keeps for it.
  return entity != nullptr ? static_cast<TransformComponent*>(GetEntityTransform(entity)) : nullptr;
}
