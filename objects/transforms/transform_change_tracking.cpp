/*
 * Records transform changes in per-node arrays of the hierarchy and delivers them in two ways.
 * Change flags are spread over a subtree, gathered into a TransformSendList and cleared, and only
 * then sent as messages, because a handler may alter or destroy the hierarchy. System bits stay on
 * the nodes until they are cleared, with changedSystemsAll as their summary per hierarchy, and
 * Enqueue reads that summary to decide whether the hierarchy joins the queue. System bits
 * therefore have to be marked before NotifyChanged or DispatchPendingChanges runs. The queue and
 * the registrations live in the one record behind gDispatch, which StaticInit creates and
 * StaticCleanup destroys.
 */
#include "objects/transforms/transform_change_tracking.h"

#include <new>

#include "foundation/reporting/report.h"
#include "objects/entities/component_messages.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_activation.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_hierarchy.h"

namespace {

TransformChangeDispatch* gDispatch = nullptr;
int32_t gTransformChangeSystem = -1;

// What the activation pass walks.
Component* ParentOfTransform(Component* transform) { return static_cast<TransformComponent*>(transform)->GetParent(); }
size_t ChildCountOfTransform(Component* transform) {
  return static_cast<TransformComponent*>(transform)->GetChildCount();
}
Component* ChildOfTransform(Component* transform, size_t index) {
  return static_cast<TransformComponent*>(transform)->GetChild(index);
}
constexpr TransformHierarchyAccess kTransformTreeAccess{&ParentOfTransform, &ChildCountOfTransform,
                                                        &ChildOfTransform};

// Index of the single set bit, used to address kindMasks: 0x01 gives 0, 0x04 gives 2 and 0x20
// gives 5. An argument of 0 also gives 0.
int32_t KindSlot(uint32_t kindBit) {
  int32_t slot = 0;
  while (kindBit > 1) {
    kindBit >>= 1;
    ++slot;
  }
  return slot;
}

// Propagates the flags of index down its subtree, collects the reports of interested nodes and
// clears every pending flag of the subtree. Sends nothing.
void CollectChanges(TransformHierarchy* h, int32_t index, uint32_t flags, TransformSendList& list) {
  const uint32_t count = h->subtreeSizes[index];
  uint8_t* changeFlags = h->changeFlags;
  // Only the low five bits fit the stored byte's mask. Higher ones, such as the parent flag 0x40,
  // reach the list through the flags argument in the second loop.
  changeFlags[index] |= static_cast<uint8_t>(flags & kTransformStoredChangeMask);
  // Chain order visits a parent before its children.
  int32_t node = h->nextIndices[index];
  for (uint32_t k = 1; k < count; ++k) {
    const uint32_t old = changeFlags[node];
    uint32_t updated = old | changeFlags[h->parentIndices[node]] | kTransformChangedThroughAncestor |
                       kTransformChangedPosition;
    // A node with pending flags of its own is not reported as changed merely through an ancestor.
    // With flags 0x02 at the top, a clean child becomes 0x02 | 0x10 | 0x01 = 0x13, while a child
    // already holding 0x08 becomes 0x0B. A clean child of the latter gets 0x1B, since the bit is
    // set afresh at each level.
    if (old != 0) updated &= ~kTransformChangedThroughAncestor;
    changeFlags[node] = static_cast<uint8_t>(updated);
    node = h->nextIndices[node];
  }
  node = index;
  // A second pass is needed because the first reads each parent's flags, so none may be cleared
  // until the whole subtree has been updated.
  for (uint32_t k = 0; k < count; ++k) {
    if (h->HasMessageInterest(node)) list.Add(h->transforms[node], flags | changeFlags[node]);
    changeFlags[node] = 0;
    node = h->nextIndices[node];
  }
}

}  // namespace

TransformChangeDispatch* GetTransformChangeDispatch() { return gDispatch; }
int32_t GetTransformChangeSystem() { return gTransformChangeSystem; }
// The test keeps the shift count from being -1. With the resulting mask of 0, GetHasChanged
// returns false and SetHasChanged alters nothing.
uint32_t GetTransformChangeSystemMask() { return gTransformChangeSystem >= 0 ? 1u << gTransformChangeSystem : 0u; }

// Dispatch record and systems.

TransformChangeDispatch* TransformChangeDispatch::Create() {
  void* memory = AllocateAligned(sizeof(TransformChangeDispatch), kMemoryTagTransformHierarchy, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    gDispatch = nullptr;
    return nullptr;
  }
  TransformChangeDispatch* dispatch = new (memory) TransformChangeDispatch;
  dispatch->queue = DynamicArray<TransformHierarchy*>{};
  dispatch->queue.tag = kMemoryTagTransformChangeQueue;
  for (uint32_t& mask : dispatch->kindMasks) mask = 0;
  dispatch->allocatedSystems = 0;
  dispatch->notQueuedSystems = 0;
  gDispatch = dispatch;
  return dispatch;
}

void TransformChangeDispatch::Destroy() {
  if (gDispatch == nullptr) return;
  // Hierarchies still queued forget their place; they are dequeued against no queue later.
  for (TransformHierarchy* h : gDispatch->queue) h->queueIndex = -1;
  gDispatch->queue.FreeStorage();
  // The record was built with placement new, so its destructor is called by hand before the memory
  // goes back under the tag it was allocated with.
  gDispatch->~TransformChangeDispatch();
  FreeTagged(gDispatch, kMemoryTagTransformHierarchy);
  gDispatch = nullptr;
}

int32_t TransformChangeDispatch::RegisterSystem(uint32_t kinds) {
  // Refusing a full mask also guarantees that the search below finds a zero bit and never shifts
  // by 32.
  if (gDispatch == nullptr || gDispatch->allocatedSystems == 0xFFFFFFFFu) {
    ENGINE_ERROR("No more transform change systems can be registered (at most %d)", kMaxTransformChangeSystems);
    return -1;
  }
  // With systems 0, 1 and 3 taken (mask 0b1011), the search stops at 2.
  int32_t system = 0;
  while ((gDispatch->allocatedSystems >> system & 1u) != 0) ++system;
  gDispatch->allocatedSystems |= 1u << system;
  for (int32_t slot = 0; slot < kTransformChangeKindCount; ++slot) {
    if ((kinds >> slot & 1u) != 0) gDispatch->kindMasks[slot] |= 1u << system;
  }
  return system;
}

uint32_t TransformChangeDispatch::GetSystemsMask(uint32_t kinds) {
  if (gDispatch == nullptr) return 0;
  uint32_t mask = 0;
  for (int32_t slot = 0; slot < kTransformChangeKindCount; ++slot) {
    if ((kinds >> slot & 1u) != 0) mask |= gDispatch->kindMasks[slot];
  }
  return mask;
}

// The hierarchy receives copies, so a system registered later is missing from them until this runs
// again. Without a dispatch the old masks stay as they are.
void TransformChangeDispatch::CopyMasksTo(TransformHierarchy* h) {
  if (gDispatch == nullptr) return;
  h->positionSystems = gDispatch->kindMasks[KindSlot(kTransformChangeKindPose)];
  h->rotationSystems = gDispatch->kindMasks[KindSlot(kTransformChangeKindRotation)];
  h->scaleSystems = gDispatch->kindMasks[KindSlot(kTransformChangeKindScale)];
  h->kind20Systems = gDispatch->kindMasks[KindSlot(kTransformChangeKind20)];
}

void TransformChangeDispatch::Enqueue(TransformHierarchy* h) {
  if (gDispatch == nullptr || h->queueIndex != -1) return;
  // Marks of not-queued systems alone do not count: if the has-changed bit is the only one in
  // changedSystemsAll, the hierarchy stays out.
  if ((h->changedSystemsAll & ~gDispatch->notQueuedSystems) == 0) return;
  const int32_t position = static_cast<int32_t>(gDispatch->queue.size);
  // The index is stored only after a successful push, so a failed one leaves -1 and a later
  // Enqueue can try again.
  if (gDispatch->queue.PushBack(h) != nullptr) h->queueIndex = position;
}

void TransformChangeDispatch::Dequeue(TransformHierarchy* h) {
  if (h->queueIndex == -1) return;
  if (gDispatch != nullptr && gDispatch->queue.size != 0) {
    DynamicArray<TransformHierarchy*>& queue = gDispatch->queue;
    // The last entry fills the gap, which makes removal constant time but does not keep the
    // queue's order. When h is itself the last entry, its index is rewritten here, so the reset to
    // -1 has to come afterwards.
    TransformHierarchy* last = queue[queue.size - 1];
    queue[static_cast<size_t>(h->queueIndex)] = last;
    last->queueIndex = h->queueIndex;
    --queue.size;
  }
  h->queueIndex = -1;
}

size_t TransformChangeDispatch::GetQueueSize() { return gDispatch != nullptr ? gDispatch->queue.size : 0; }

// Needs an existing dispatch and a position below GetQueueSize.
TransformHierarchy* TransformChangeDispatch::GetQueuedHierarchy(size_t position) {
  return gDispatch->queue[position];
}

void TransformChangeDispatch::ClearSystemChanges(TransformHierarchy* h, uint32_t systemMask) {
  // Node 0 starts the chain and -1 ends it. Every node on it is cleared before the summary, so
  // changedSystemsAll never lacks a bit that a node still holds.
  for (int32_t node = 0; node != -1; node = h->nextIndices[node]) h->changedSystems[node] &= ~systemMask;
  h->changedSystemsAll &= ~systemMask;
  const uint32_t notQueued = gDispatch != nullptr ? gDispatch->notQueuedSystems : 0;
  if ((h->changedSystemsAll & ~notQueued) == 0) Dequeue(h);
}

void TransformComponent::StaticInit() {
  if (gDispatch != nullptr) return;
  if (TransformChangeDispatch::Create() == nullptr) return;
  // This is the first registration on a fresh record, so it gets system 0 and mask 1. The number
  // must be stored before the mask is read for notQueuedSystems.
  gTransformChangeSystem =
      TransformChangeDispatch::RegisterSystem(kTransformChangeKindPose | kTransformChangeKindRotation |
                                              kTransformChangeKindScale);
  // Scripts poll the has-changed flag themselves: its marks never queue a hierarchy.
  gDispatch->notQueuedSystems = GetTransformChangeSystemMask();
  SetTransformHierarchyAccess(&kTransformTreeAccess);
}

void TransformComponent::StaticCleanup() {
  // The accessor table is withdrawn only if it is still this one; a table installed by someone
  // else is left in place.
  if (&GetTransformHierarchyAccess() == &kTransformTreeAccess) SetTransformHierarchyAccess(nullptr);
  TransformChangeDispatch::Destroy();
  gTransformChangeSystem = -1;
}

// Marking.

void TransformHierarchy::MarkChanged(TransformHierarchy* h, int32_t index, uint32_t flags) {
  TransformSendList list(h->subtreeSizes[index]);
  CollectChanges(h, index, flags, list);
  // Nothing of the hierarchy is read once the handlers run: they may re-parent or destroy.
  list.SendTransformChanged();
}

void TransformHierarchy::MarkSystemsChanged(TransformHierarchy* h, int32_t index, uint32_t mask) {
  if (mask == 0) return;
  const uint32_t count = h->subtreeSizes[index];
  uint32_t marked = 0;
  int32_t node = index;
  for (uint32_t k = 0; k < count; ++k) {
    // Only systems the node is interested in are marked: mask 0b110 on a node with interest 0b011
    // sets 0b010. The summary gets just the bits that landed on some node.
    const uint32_t bits = mask & h->interestedSystems[node];
    h->changedSystems[node] |= bits;
    marked |= bits;
    node = h->nextIndices[node];
  }
  h->changedSystemsAll |= marked;
}

void TransformHierarchy::MarkAncestorSystemsChanged(TransformHierarchy* h, int32_t index, uint32_t mask) {
  if (mask == 0) return;
  uint32_t marked = 0;
  // Starts at index itself and climbs to the root, whose parent index is -1.
  for (int32_t node = index; node != -1; node = h->parentIndices[node]) {
    const uint32_t bits = mask & h->interestedSystems[node];
    h->changedSystems[node] |= bits;
    marked |= bits;
  }
  h->changedSystemsAll |= marked;
}

void TransformHierarchy::MarkAllKindsChanged(TransformHierarchy* h, int32_t index) {
  MarkSystemsChanged(h, index, h->positionSystems | h->rotationSystems | h->scaleSystems);
}

void TransformHierarchy::SetSystemChangedBit(TransformHierarchy* h, int32_t index, uint32_t bits, bool value) {
  if (value) {
    h->changedSystems[index] |= bits;
    h->changedSystemsAll |= bits;
  } else {
    // The summary keeps the bits, since other nodes may still hold them. changedSystemsAll can
    // thus name more systems than the nodes do, until ClearSystemChanges removes them.
    h->changedSystems[index] &= ~bits;
  }
}

// Reports on transforms.

// A transform without storage (no memory for it) has no marks and nothing to report.
void TransformComponent::NotifyChanged(TransformChangeFlags flags) {
  if (hierarchy_ == nullptr) return;
  // Queued first: once the messages are out this transform and its storage may be gone.
  TransformChangeDispatch::Enqueue(hierarchy_);
  TransformHierarchy::MarkChanged(hierarchy_, nodeIndex_, flags);
}

void TransformComponent::NotifyHierarchyChanged(TransformChangeFlags flags) {
  if (hierarchy_ == nullptr) return;
  // Each round of messages may destroy this transform, so survival is checked again before members
  // are touched.
  const ObjectSurvivalCheck self(this);
  TransformHierarchy::MarkChanged(hierarchy_, nodeIndex_, flags);
  if (!self.Survived()) return;
  if ((flags & kTransformChangedParent) != 0) {
    if (Entity* owner = GetOwner()) owner->RefreshActivation();
    if (!self.Survived()) return;
    SendMessageToSubtree(ParentChangedMessage);
  } else if ((flags & kTransformChangedSiblingOrder) != 0 && parent_ != nullptr) {
    parent_->SendMessageToEntity(ChildrenChangedMessage, kEmptyMessagePayload);
  }
}

void TransformComponent::DispatchPendingChanges() {
  TransformHierarchy* h = hierarchy_;
  if (h == nullptr) return;
  TransformChangeDispatch::Enqueue(h);
  const uint32_t total = h->subtreeSizes[nodeIndex_];
  TransformSendList list(total);
  // Every pending subtree is reported as MarkChanged would; the messages go out once the walk is
  // done, so no handler can change the chain under it.
  uint32_t visited = 0;
  int32_t node = nodeIndex_;
  while (visited < total) {
    // Pending flags deeper down need no separate visit, because CollectChanges merges them and
    // clears the whole subtree. With five nodes, a clean node 0 and a pending node 1 of size 3,
    // visited goes 1, 4, and the walk resumes at node 4.
    const uint32_t pending = h->changeFlags[node];
    if (pending == 0) {
      ++visited;
      node = h->nextIndices[node];
      continue;
    }
    const uint32_t size = h->subtreeSizes[node];
    CollectChanges(h, node, pending, list);
    visited += size;
    for (uint32_t k = 0; k < size && node != -1; ++k) node = h->nextIndices[node];
  }
  list.SendTransformChanged();
}

bool TransformComponent::GetHasChanged() const {
  if (hierarchy_ == nullptr) return false;
  return (hierarchy_->changedSystems[nodeIndex_] & GetTransformChangeSystemMask()) != 0;
}

void TransformComponent::SetHasChanged(bool value) {
  if (hierarchy_ == nullptr) return;
  TransformHierarchy::SetSystemChangedBit(hierarchy_, nodeIndex_, GetTransformChangeSystemMask(), value);
}

// Handler-safe sending.

TransformSendList::TransformSendList(size_t bound)
    : entries_(inline_), size_(0), bound_(bound), dropped_(0), unregisterCount_(0) {}

TransformSendList::~TransformSendList() {
  if (entries_ != inline_) FreeTagged(entries_, kMemoryTagThreadTemp);
}

void TransformSendList::Add(TransformComponent* transform, uint32_t flags) {
  const size_t capacity = entries_ == inline_ ? kInlineEntries : bound_;
  // A full temporary block ignores further entries, as does a full inline array whose bound
  // promised no more than that.
  if (size_ == capacity) {
    if (entries_ != inline_ || bound_ <= kInlineEntries) return;
    // One allocation for the whole bound, only once the inline entries are used up.
    void* memory = AllocateTagged(bound_ * sizeof(Entry), alignof(Entry), kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
    if (memory == nullptr) {
      // The messages collected so far still go out; the rest are counted and reported at the send.
      ++dropped_;
      return;
    }
    Entry* grown = static_cast<Entry*>(memory);
    for (size_t i = 0; i < size_; ++i) grown[i] = inline_[i];
    entries_ = grown;
  }
  // The id is taken now, while the transform is alive, because IsLive must later judge the entry
  // without dereferencing the pointer.
  entries_[size_++] = {transform, transform->GetObjectId(), flags};
}

bool TransformSendList::IsLive(const Entry& entry) const {
  // While the unregister count equals the one taken at the start of the send, nothing has left the
  // table and the lookup is skipped. An entry with id 0 cannot be looked up and counts as live.
  return entry.id == 0 || GetObjectUnregisterCount() == unregisterCount_ ||
         FindRegisteredObjectById(entry.id) == entry.transform;
}

void TransformSendList::ReportDropped(const char* messageName) const {
  if (dropped_ == 0) return;
  ENGINE_ERROR("No memory for the list of %zu transforms to tell: %zu of them do not receive %s", bound_, dropped_,
               messageName);
}

void TransformSendList::SendTransformChanged() {
  ReportDropped(TransformChangedMessage.name);
  // Taken before the first message, so any removal by a handler makes the remaining entries go
  // through the lookup.
  unregisterCount_ = GetObjectUnregisterCount();
  for (size_t i = 0; i < size_; ++i) {
    const Entry& entry = entries_[i];
    if (!IsLive(entry)) continue;
    if (Entity* owner = entry.transform->GetOwner()) {
      const MessagePayload payload{GetBuiltinValueType(kValueTypeInt), static_cast<intptr_t>(entry.flags), 0};
      SendMessageToEntity(owner, TransformChangedMessage, payload);
    }
  }
}

void TransformSendList::Send(const MessageDescriptor& descriptor, const MessagePayload& payload) {
  ReportDropped(descriptor.name);
  unregisterCount_ = GetObjectUnregisterCount();
  for (size_t i = 0; i < size_; ++i) {
    const Entry& entry = entries_[i];
    if (!IsLive(entry)) continue;
    if (Entity* owner = entry.transform->GetOwner()) SendMessageToEntity(owner, descriptor, payload);
  }
}
