// Re-parenting, sibling order and the detachment of a transform that is about to be destroyed. A
// moved transform's node range goes to the right place of the right hierarchy so that the chain
// stays the pre-order of the children arrays and the subtree sizes stay exact; change systems and
// message handlers learn of the move, and scene-root membership follows.
#include "foundation/reporting/report.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

namespace {

// Shifts the later entries down by one, so the remaining children keep their order: removing B
// from [A, B, C] leaves [A, C]. A child that is not in the array changes nothing. The capacity
// stays, which lets SetSiblingIndex insert again straight after a removal without growing.
void RemoveChild(DynamicArray<TransformComponent*>& children, const TransformComponent* child) {
  for (size_t i = 0; i < children.size; ++i) {
    if (children[i] != child) continue;
    for (size_t j = i + 1; j < children.size; ++j) children[j - 1] = children[j];
    --children.size;
    return;
  }
}

// A null transform, or one without an owner, has no state bits set. SetParent relies on this to
// test a missing old or new parent without a separate check.
uint32_t ActivationStateOf(const TransformComponent* transform) {
  const Entity* owner = transform != nullptr ? transform->GetOwner() : nullptr;
  return owner != nullptr ? owner->GetActivationState() : 0;
}

void SendToOwner(TransformComponent* transform, const MessageDescriptor& message) {
  transform->SendMessageToEntity(message, kEmptyMessagePayload);
}

// Room for one more child, grown the way PushBack grows, so that the later PushBack cannot fail.
bool ReserveOneMoreChild(DynamicArray<TransformComponent*>& children) {
  // A full array doubles: size 4 with capacity 4 reserves 8, and an empty array without storage
  // reserves 1. The size itself does not change here, so a move refused later leaves only spare
  // room behind.
  if (children.Capacity() > children.size) return true;
  return children.ReserveElements(children.Capacity() == 0 ? 1 : children.Capacity() * 2);
}

// The result is false in every case, so that SetParent can report and refuse in one return
// statement.
bool RefuseMoveForMemory(const TransformComponent* transform) {
  ReportFormatted(kReportError, __FILE__, __LINE__, transform->GetObjectId(),
                  "Transform '%s' keeps its parent: no memory for the move", transform->GetName());
  return false;
}

}  // namespace

bool TransformComponent::SetParent(TransformComponent* newParent, uint32_t flags) {
  TransformComponent* oldParent = parent_;
  // Setting the present parent again counts as success and sends no messages.
  if (newParent == oldParent) return true;
  // Neither a transform being destroyed nor a new parent being destroyed takes part in a move.
  // This refusal is silent, unlike the one for a running activation pass below.
  if ((ActivationStateOf(this) & kActivationBeingDestroyed) != 0 ||
      (ActivationStateOf(newParent) & kActivationBeingDestroyed) != 0) {
    return false;
  }
  // An activation pass over either parent could be going through the children arrays that this
  // move would change, so the move is refused with a report.
  if ((ActivationStateOf(oldParent) & kActivationPassMask) != 0 ||
      (ActivationStateOf(newParent) & kActivationPassMask) != 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "Transform '%s' cannot change its parent while its parent's Entity is being activated or "
                    "deactivated",
                    GetName());
    return false;
  }
  // Refused silently: it would make a cycle.
  if (newParent != nullptr && newParent->IsChildOf(this)) return false;

  // With kSetParentLinksOnly just the children arrays, parent_ and the scene-root list change.
  // Nodes, change systems and messages are left alone, and the world pose is not kept even when
  // that flag is set too.
  const bool movesNodes = (flags & kSetParentLinksOnly) == 0;
  if (movesNodes) {
    // Both trees must have storage before the first message goes out, so a lack of memory is found
    // before any handler has run.
    if (!EnsureHierarchy() || (newParent != nullptr && !newParent->EnsureHierarchy())) {
      return RefuseMoveForMemory(this);
    }
    // Both checks are made before the message is sent, because afterwards the pointers alone
    // cannot tell whether the objects still exist.
    const ObjectSurvivalCheck self(this);
    const ObjectSurvivalCheck target(newParent);
    SendMessageToSubtree(BeforeParentChangeMessage);
    // A handler may have destroyed either transform or moved this one meanwhile.
    if (!self.Survived() || (newParent != nullptr && !target.Survived())) return false;
    // From here on the parent read at the top may be stale: a handler may have moved this
    // transform. The same-parent and cycle tests are repeated against the present state for that
    // reason.
    oldParent = parent_;
    if (newParent == oldParent) return true;
    if (newParent != nullptr && newParent->IsChildOf(this)) return false;
    // The handlers may also have rebuilt or moved the storage of either tree.
    if (!EnsureHierarchy() || (newParent != nullptr && !newParent->EnsureHierarchy())) {
      return RefuseMoveForMemory(this);
    }
  }

  // Everything the move needs is obtained before anything changes, so a refusal leaves it all as it was.
  if (newParent != nullptr && !ReserveOneMoreChild(newParent->children_)) return RefuseMoveForMemory(this);
  TransformHierarchy* newTree = nullptr;
  // Another tree must have room for the whole subtree, the moved node included: a transform with
  // two children needs 3 nodes. A root joining a tree takes this path too. A move within one tree
  // needs no new nodes and allocates nothing here.
  if (movesNodes && newParent != nullptr && (oldParent == nullptr || oldParent->hierarchy_ != newParent->hierarchy_)) {
    if (!newParent->EnsureHierarchyCapacity(hierarchy_->subtreeSizes[nodeIndex_])) return RefuseMoveForMemory(this);
  } else if (movesNodes && oldParent != nullptr && newParent == nullptr) {
    // The subtree becomes a tree of its own, exactly sized.
    newTree = TransformHierarchy::Create(hierarchy_->subtreeSizes[nodeIndex_]);
    if (newTree == nullptr) return RefuseMoveForMemory(this);
  }

  // The pose has to be read while the node still hangs under its old ancestors. Once the nodes
  // have moved, the same walk would go through the new parents and give another result.
  const bool keepWorldPose = movesNodes && (flags & kSetParentKeepWorldPose) != 0;
  Float3 worldPosition{};
  Quat worldRotation{};
  Matrix33 worldScale{};
  if (keepWorldPose) {
    TransformHierarchy::GetWorldPositionAndRotation(hierarchy_, nodeIndex_, &worldPosition, &worldRotation);
    worldScale = TransformHierarchy::GetWorldScaleMatrix(hierarchy_, nodeIndex_, worldRotation);
    CaptureLayoutStateForReparent();
  }

  // The order matters: the old entry goes first, then the insertion point is found, then the new
  // entry is added. When the new parent is an ancestor, its last descendant could otherwise lie in
  // the range that is about to move.
  if (oldParent != nullptr) RemoveChild(oldParent->children_, this);
  int32_t insertAfter = -1;
  if (newParent != nullptr) {
    // Before this transform joins the children: its own range must not be the one found.
    if (movesNodes) insertAfter = newParent->GetLastDescendantIndex();
    newParent->children_.PushBack(this);
  }
  parent_ = newParent;

  // A transform that becomes a root belongs to its old parent's scene, or to the active scene when
  // that parent has none. This is settled before the notifications, since a handler may destroy
  // the old parent.
  SceneRecord* rootScene = nullptr;
  if (oldParent != nullptr && newParent == nullptr) {
    rootScene = oldParent->GetScene();
    const TransformSceneQueries& queries = GetTransformSceneQueries();
    if (rootScene == nullptr && queries.getActiveScene != nullptr) rootScene = queries.getActiveScene();
  }

  if (movesNodes) {
    // newTree is set only when the subtree becomes a root, and insertAfter is -1 in that case.
    // After this call hierarchy_ and nodeIndex_ name the new place, which the code below depends
    // on.
    MoveNodesForReparent(oldParent, newParent, insertAfter, newTree);
    const uint32_t childrenSystems = TransformChangeDispatch::GetSystemsMask(kTransformChangeKindChildren);
    // The old parent's tree is queued on its own because it may no longer be the tree of this
    // transform. The new parent's tree needs no separate call: it is now hierarchy_, which is
    // queued further down.
    if (oldParent != nullptr) {
      TransformHierarchy::MarkAncestorSystemsChanged(oldParent->hierarchy_, oldParent->nodeIndex_, childrenSystems);
      TransformChangeDispatch::Enqueue(oldParent->hierarchy_);
    }
    if (newParent != nullptr) {
      TransformHierarchy::MarkAncestorSystemsChanged(newParent->hierarchy_, newParent->nodeIndex_, childrenSystems);
    }
    TransformHierarchy::MarkAllKindsChanged(hierarchy_, nodeIndex_);
    if (keepWorldPose) {
      // Runs after the nodes have moved, so the captured world pose is converted through the new
      // ancestors. The layout state captured before the move is put back after the pose has been
      // written.
      TransformHierarchy::SetWorldPoseKeepingScale(hierarchy_, nodeIndex_, worldPosition, worldRotation, worldScale);
      RestoreLayoutStateAfterReparent();
    }
    TransformChangeDispatch::Enqueue(hierarchy_);

    // Handlers of the first notification may destroy any of the three transforms, so each parent
    // is checked just before its message. If this transform is gone, the result is false although
    // the move was made, and no member may be touched any more.
    const ObjectSurvivalCheck self(this);
    const ObjectSurvivalCheck oldAlive(oldParent);
    const ObjectSurvivalCheck newAlive(newParent);
    NotifyHierarchyChanged(kTransformChangedReparent);
    if (oldParent != nullptr && oldAlive.Survived()) SendToOwner(oldParent, ChildrenChangedMessage);
    if (newParent != nullptr && newAlive.Survived()) SendToOwner(newParent, ChildrenChangedMessage);
    if (!self.Survived()) return false;
  }

  // Scene roots follow, also when only the links changed.
  if (oldParent == nullptr) {
    // Having had no parent, the transform may have been on a scene's root list, and it leaves that
    // list now that it has one.
    SceneRootList::Remove(&sceneNode_.link);
  } else if (newParent == nullptr && IsSceneRootCandidate() && rootScene != nullptr) {
    SceneRootList::Add(rootScene, &sceneNode_.link);
  }
  return true;
}

// Moves the node range for SetParent, which has already updated the children arrays and parent_
// and obtained all the memory. The four cases are root into a tree, subtree to a new root, move
// within one tree, and move between two trees.
void TransformComponent::MoveNodesForReparent(TransformComponent* oldParent, TransformComponent* newParent,
                                              int32_t insertAfter, TransformHierarchy* newTree) {
  TransformHierarchy* source = hierarchy_;
  const int32_t node = nodeIndex_;
  // Count and last node are read first, while the source range is still whole; the unlinking and
  // size changes below use them.
  const int32_t count = static_cast<int32_t>(source->subtreeSizes[node]);
  const int32_t last = GetLastDescendantIndex();
  const uint32_t rehomedSystems = TransformChangeDispatch::GetSystemsMask(kTransformChangeKindRehomed);

  if (oldParent == nullptr) {
    // A root joins another tree; its own storage goes.
    TransformHierarchy* target = newParent->hierarchy_;
    int32_t first = -1;
    int32_t copiedLast = -1;
    TransformHierarchy::CopySubtreeToFreeNodes(source, node, target, &first, &copiedLast, rehomedSystems, false);
    // The source tree held nothing but this subtree, so there is nothing to unlink and no ancestor
    // size to reduce. The transforms are bound to the copies before the old storage is freed.
    TransformHierarchy::LinkRangeAfter(target, insertAfter, first, copiedLast);
    TransformHierarchy::AddToSubtreeSizes(target, newParent->nodeIndex_, count);
    TransformHierarchy::RebindRange(target, first);
    TransformHierarchy::Free(source);
  } else if (newParent == nullptr) {
    // The subtree becomes a tree of its own.
    TransformHierarchy* target = newTree;
    TransformHierarchy::CopySubtreeCompact(source, node, target, rehomedSystems, false);
    TransformHierarchy::UnlinkRange(source, node, last);
    TransformHierarchy::PushFreeRange(source, node, last);
    TransformHierarchy::AddToSubtreeSizes(source, oldParent->nodeIndex_, -count);
    // The compact copy starts at node 0, so the new root is node 0 and binding starts there.
    TransformHierarchy::RebindRange(target, 0);
  } else if (oldParent->hierarchy_ == newParent->hierarchy_) {
    // Within one tree only the chain is relinked; every index stays.
    TransformHierarchy::UnlinkRange(source, node, last);
    // The count leaves the old ancestors and is added to the new ones. Moving 3 nodes from A to B
    // under the same root takes 3 from A and gives 3 to B, while the root loses 3 and gains 3
    // again.
    TransformHierarchy::AddToSubtreeSizes(source, oldParent->nodeIndex_, -count);
    TransformHierarchy::LinkRangeAfter(source, insertAfter, node, last);
    TransformHierarchy::AddToSubtreeSizes(source, newParent->nodeIndex_, count);
    TransformHierarchy::RebindRange(source, node);
  } else {
    // Between two trees the range is copied, and its old nodes go to the source's free list while
    // the rest of the source tree lives on.
    TransformHierarchy* target = newParent->hierarchy_;
    int32_t first = -1;
    int32_t copiedLast = -1;
    TransformHierarchy::CopySubtreeToFreeNodes(source, node, target, &first, &copiedLast, rehomedSystems, false);
    TransformHierarchy::UnlinkRange(source, node, last);
    TransformHierarchy::AddToSubtreeSizes(source, oldParent->nodeIndex_, -count);
    TransformHierarchy::PushFreeRange(source, node, last);
    TransformHierarchy::LinkRangeAfter(target, insertAfter, first, copiedLast);
    TransformHierarchy::AddToSubtreeSizes(target, newParent->nodeIndex_, count);
    TransformHierarchy::RebindRange(target, first);
  }
}

void TransformComponent::SetSiblingIndex(int32_t index, bool notify) {
  TransformComponent* parent = parent_;
  if (parent == nullptr) return;
  DynamicArray<TransformComponent*>& siblings = parent->children_;
  // A negative index becomes a very large unsigned value and is then clamped to the last place.
  // With 4 children, -1 and 9 both mean position 3.
  const uint32_t requested = static_cast<uint32_t>(index);
  if (requested < siblings.size && siblings[requested] == this) return;
  // FindChildEntry gives the array size when the child is not listed. Then nothing is moved,
  // because inserting would add an entry that was not there.
  if (parent->FindChildEntry(this) == siblings.size) return;
  // The position counts in the array as it will be after the move. The removal below frees one
  // slot, so the insertion needs no more capacity.
  const size_t position = requested < siblings.size - 1 ? requested : siblings.size - 1;
  RemoveChild(siblings, this);
  siblings.Insert(position, this);

  if (hierarchy_ != nullptr) {
    const int32_t last = GetLastDescendantIndex();
    // In pre-order the first child follows its parent directly, and a later child follows the
    // whole subtree of the sibling before it. Linking after the sibling's own node would put this
    // range in the middle of that sibling's descendants.
    const int32_t insertAfter = position == 0 ? parent->nodeIndex_ : siblings[position - 1]->GetLastDescendantIndex();
    TransformHierarchy::UnlinkRange(hierarchy_, nodeIndex_, last);
    TransformHierarchy::LinkRangeAfter(hierarchy_, insertAfter, nodeIndex_, last);
  }
  // Without notification the order and the chain are already right; only the change systems and
  // handlers do not hear of it.
  if (!notify || hierarchy_ == nullptr) return;
  TransformHierarchy::MarkAncestorSystemsChanged(hierarchy_, parent->nodeIndex_,
                                                 TransformChangeDispatch::GetSystemsMask(kTransformChangeKindChildren));
  TransformChangeDispatch::Enqueue(hierarchy_);
  // The parent gets its message only if it still exists after the sibling-order change has been
  // marked.
  const ObjectSurvivalCheck parentAlive(parent);
  TransformHierarchy::MarkChanged(hierarchy_, nodeIndex_, kTransformChangedSiblingOrder);
  if (parentAlive.Survived()) SendToOwner(parent, ChildrenChangedMessage);
}

// Removes this transform from its parent's children array and, with kDetachNodesForDestroy, also
// gives its node range back to the tree. parent_ keeps its value, and no message goes to this
// transform.
void TransformComponent::DetachFromParentForDestroy(int32_t mode) {
  TransformComponent* parent = parent_;
  if (parent == nullptr) return;
  DynamicArray<TransformComponent*>& siblings = parent->children_;
  // The last child leaves without a search or a shift, so destroying children from the back costs
  // constant time for each array entry.
  if (siblings.size != 0 && siblings[siblings.size - 1] == this) {
    --siblings.size;
  } else {
    RemoveChild(siblings, this);
  }
  if (mode != kDetachNodesForDestroy || hierarchy_ == nullptr) return;
  TransformHierarchy* h = hierarchy_;
  // The subtree size and the last node must be read before the range goes to the free list. The
  // size is then taken off the parent and its ancestors, so that their counts match the chain
  // again.
  const int32_t count = static_cast<int32_t>(h->subtreeSizes[nodeIndex_]);
  const int32_t last = GetLastDescendantIndex();
  TransformHierarchy::UnlinkRange(h, nodeIndex_, last);
  TransformHierarchy::PushFreeRange(h, nodeIndex_, last);
  TransformHierarchy::AddToSubtreeSizes(h, parent->nodeIndex_, -count);
  TransformHierarchy::MarkAncestorSystemsChanged(h, parent->nodeIndex_,
                                                 TransformChangeDispatch::GetSystemsMask(kTransformChangeKindChildren));
  TransformChangeDispatch::Enqueue(h);
  SendToOwner(parent, ChildrenChangedMessage);
}

// Searches depth-first, this transform included, and stops at the first Entity found in an
// activation pass.
bool TransformComponent::IsSubtreeInActivationPass() const {
  if ((ActivationStateOf(this) & kActivationPassMask) != 0) return true;
  for (size_t i = 0; i < children_.size; ++i) {
    if (children_[i]->IsSubtreeInActivationPass()) return true;
  }
  return false;
}
