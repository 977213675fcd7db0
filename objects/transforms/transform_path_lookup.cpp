/*
 * Finds transforms by path or name, builds path strings and sends messages over a subtree. A path
 * is resolved one segment at a time by recursion: a leading slash leads to the active entity
 * lists, whose matches hand the remaining path back to the child search. Name searches and
 * messages visit a transform before its children, using the node chain when storage exists and the
 * children arrays when it does not, with the same order either way.
 */
#include "objects/transforms/transform_path_lookup.h"

#include <cstring>
#include <utility>

#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_activation.h"
#include "objects/transforms/transform.h"

namespace {

// Path lookup runs on the main thread only, so the counter needs no lock.
int32_t gPathLookupNesting = 0;

// Counts the FindChildByPath calls currently on the stack, including those reached through the
// scene roots. The destructor takes the count back on every return path; a copy would lower it
// twice, hence the deleted operations.
class PathLookupNesting {
 public:
  PathLookupNesting() { ++gPathLookupNesting; }
  ~PathLookupNesting() { --gPathLookupNesting; }
  PathLookupNesting(const PathLookupNesting&) = delete;
  PathLookupNesting& operator=(const PathLookupNesting&) = delete;
  // The current call is already counted, so exactly kMaxPathLookupNesting nested calls are let
  // through.
  bool TooDeep() const { return gPathLookupNesting > kMaxPathLookupNesting; }
};

// The segment is not terminated, so the lengths are compared first; "Arm" then does not match the
// start of "Arms".
bool NameEqualsSegment(const char* name, const char* segment, size_t length) {
  return std::strlen(name) == length && std::memcmp(name, segment, length) == 0;
}

void CollectSubtreePreOrder(TransformComponent* transform, TransformSendList& list) {
  list.Add(transform, 0);
  for (size_t i = 0; i < transform->GetChildCount(); ++i) CollectSubtreePreOrder(transform->GetChild(i), list);
}

TransformComponent* FindInChildrenByName(TransformComponent* transform, const char* name) {
  if (std::strcmp(transform->GetName(), name) == 0) return transform;
  for (size_t i = 0; i < transform->GetChildCount(); ++i) {
    if (TransformComponent* found = FindInChildrenByName(transform->GetChild(i), name)) return found;
  }
  return nullptr;
}

}  // namespace

int32_t GetPathLookupNesting() { return gPathLookupNesting; }

// Too deep a recursion gives null, the same as no match. An empty path means this transform, which
// is why "Arm/" finds the same transform as "Arm". The activeOnly filter covers direct children
// only, since deeper calls pass false.
TransformComponent* TransformComponent::FindChildByPath(const char* path, bool activeOnly) {
  const PathLookupNesting nesting;
  if (nesting.TooDeep()) return nullptr;
  if (path[0] == '\0') return this;
  const char* slash = std::strchr(path, '/');
  const size_t segmentLength = slash != nullptr ? static_cast<size_t>(slash - path) : std::strlen(path);
  if (path[0] == '/') return FindTransformFromSceneRoots(path);
  // Only ".." as a complete segment goes up; a name such as "..x" falls through to the ordinary
  // child search. At a root both forms give null.
  if (path[0] == '.' && path[1] == '.') {
    if (path[2] == '/') return parent_ != nullptr ? parent_->FindChildByPath(path + 3, false) : nullptr;
    if (path[2] == '\0') return parent_;
  }
  for (size_t i = 0; i < children_.size; ++i) {
    TransformComponent* child = children_[i];
    if (activeOnly) {
      Entity* owner = child->GetOwner();
      if (owner == nullptr || !owner->IsEffectivelyActive()) continue;
    }
    if (!NameEqualsSegment(child->GetName(), path, segmentLength)) continue;
    if (slash == nullptr) return child;
    // Same-named siblings are all tried in order.
    if (TransformComponent* found = child->FindChildByPath(slash + 1, false)) return found;
  }
  return nullptr;
}

// Without a leading slash, the first segment may match an active entity at any depth; with one,
// only entities whose transform has no parent. Tagged entities are searched before untagged ones,
// and the first full match wins.
TransformComponent* FindTransformFromSceneRoots(const char* path) {
  const bool rootsOnly = path[0] == '/';
  if (rootsOnly) ++path;
  if (path[0] == '\0') return nullptr;
  ActiveEntityLists* lists = GetActiveEntityLists();
  if (lists == nullptr) return nullptr;
  for (EntityListLinks* head : {&lists->tagged, &lists->untagged}) {
    // The lists are circular with the head as sentinel, so reaching the head again ends the walk,
    // and an empty list is skipped at once.
    for (EntityListLinks* links = head->next; links != head; links = links->next) {
      if (TransformComponent* found = MatchRootSegment(path, Entity::FromListLinks(links), rootsOnly)) return found;
    }
  }
  return nullptr;
}

// For "Root/Arm/Hand" and an entity named "Root", path[4] is a slash and "Arm/Hand" is searched
// below it. For "Roots" path[4] is 's', so there is no match. The whole entity name is compared,
// so a name that itself contains a slash can cover several segments.
TransformComponent* MatchRootSegment(const char* path, Entity* entity, bool rootsOnly) {
  const char* name = entity->GetName();
  const size_t length = std::strlen(name);
  // The order of the tests matters: an equal prefix proves that path has at least length
  // characters, so path[length] can be read.
  if (std::strncmp(path, name, length) != 0 || (path[length] != '/' && path[length] != '\0')) return nullptr;
  TransformComponent* transform =
      static_cast<TransformComponent*>(FindComponentOfType(entity, &TransformComponent::typeInfo));
  if (transform == nullptr || (rootsOnly && transform->GetParent() != nullptr)) return nullptr;
  const char* rest = path + length;
  if (*rest == '/') ++rest;
  if (*rest == '\0') return transform;
  return transform->FindChildByPath(rest, true);
}

// The search starts with this transform itself, so it can return the caller.
TransformComponent* TransformComponent::FindDescendantByName(const char* name) {
  if (hierarchy_ == nullptr) return FindInChildrenByName(this, name);
  // Chain order is the pre-order of the children arrays.
  const uint32_t count = hierarchy_->subtreeSizes[nodeIndex_];
  int32_t node = nodeIndex_;
  for (uint32_t k = 0; k < count; ++k) {
    TransformComponent* transform = hierarchy_->transforms[node];
    if (std::strcmp(transform->GetName(), name) == 0) return transform;
    node = hierarchy_->nextIndices[node];
  }
  return nullptr;
}

// Goes upwards and puts each name in front: "Hand", then "Arm/Hand". stopAt itself is left out; if
// it is null or not an ancestor, the path starts at the root, and if it is this transform, the
// path is empty.
CoreString TransformComponent::BuildPath(const TransformComponent* stopAt) const {
  CoreString path;
  for (const TransformComponent* p = this; p != nullptr && p != stopAt; p = p->parent_) {
    if (path.Empty()) {
      path = p->GetName();
    } else {
      CoreString longer(p->GetName());
      longer.PushBack('/');
      longer.Append(path);
      path = std::move(longer);
    }
  }
  return path;
}

// The separator goes in only between segments, so a path started from an empty string gets no
// leading slash.
void AppendPathSegment(CoreString& path, const char* segment) {
  if (!path.Empty()) path.PushBack('/');
  path.Append(segment);
}

void TransformComponent::SendMessageToSubtree(const MessageDescriptor& message, const MessagePayload& data) {
  // The receivers are listed first: a handler may re-parent or destroy transforms of the subtree.
  if (hierarchy_ != nullptr) {
    const uint32_t count = hierarchy_->subtreeSizes[nodeIndex_];
    TransformSendList list(count);
    int32_t node = nodeIndex_;
    for (uint32_t k = 0; k < count; ++k) {
      list.Add(hierarchy_->transforms[node], 0);
      node = hierarchy_->nextIndices[node];
    }
    // Nothing of this transform or its storage is read after sending, since a handler may have
    // destroyed either.
    list.Send(message, data);
    return;
  }
  // Without storage there is no subtree size to look up, so the nodes are counted to size the
  // list.
  TransformSendList list(CountSubtree());
  CollectSubtreePreOrder(this, list);
  list.Send(message, data);
}

void TransformComponent::SendMessageToSubtree(const MessageDescriptor& message) {
  SendMessageToSubtree(message, kEmptyMessagePayload);
}
