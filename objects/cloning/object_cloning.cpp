/*
 * Builds a live copy of an object in three phases: empty shells are created and recorded in a
 * CloneIdMap, data is copied from each source to its clone through that map, and AwakenClones then
 * sets the clones up. The Instantiate functions run all three, while CloneObjectGraph and
 * CloneAtPose stop before the last, so a caller can still rename or place the clone. Shells for
 * the whole set come before any data, because references are redirected by looking ids up in the
 * finished, sorted map. Shell creation runs under the object-table lock; copying and awakening
 * follow its release.
 */
#include "objects/cloning/object_cloning.h"

#include <algorithm>
#include <string>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_activation.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_change_tracking.h"
#include "objects/transforms/transform_hierarchy.h"

namespace {

// Compared for equality in CloneAtPose, so a class derived from this one would not match.
constexpr ClassId kClassIdLayoutTransform = 224;
constexpr MemoryTag kMemoryTagCloneTemp = 1;

// Shells are created while the caller holds the object-table lock.
Object* CreateShell(const TypeInfo* type) {
  Object* object = CreateObjectOfType(type, 0, kMemoryTagClones, kCreateRegisterUnlocked);
  if (object == nullptr) ENGINE_ERROR("A clone of class '%s' could not be created", type != nullptr ? type->className : "");
  return object;
}

template <typename T>
bool FillArray(DynamicArray<T>& array, size_t count, T value) {
  if (!array.ReserveElements(count)) return false;
  array.size = count;
  for (T& element : array) element = value;
  return true;
}

Object* Resolve(GlobalObjectId id) {
  // Id 0 stands for no object. FindClone returns 0 on a miss, so resolving a missing clone ends
  // here as null.
  if (id == 0) return nullptr;
  if (Object* object = FindRegisteredObjectById(id)) return object;
  return LoadObjectFromFile(id);
}

TransformComponent* TransformOf(Object* object) {
  Entity* entity = GetEntityOfObject(object);
  return entity != nullptr ? GetTransformOfEntity(entity) : nullptr;
}

// A new Entity with the source's basic fields and one empty component of each of its components'
// classes under the same slots; returns the clone of the source's transform.
TransformComponent* CloneEntityShell(Entity* source, CloneIdMap& map) {
  Entity* clone = static_cast<Entity*>(CreateShell(&Entity::typeInfo));
  if (clone == nullptr) return nullptr;
  map.Record(source->GetObjectId(), clone->GetObjectId());
  clone->CopyBasicFields(*source);
  DynamicArray<ComponentSlot>& slots = clone->GetComponentSlots();
  if (!ResizeComponentSlots(slots, source->GetComponentCount(), kMemoryTagClones)) return nullptr;
  TransformComponent* sourceTransform = GetTransformOfEntity(source);
  TransformComponent* cloneTransform = nullptr;
  // Null source slots and failed shells are skipped and later components close the gap: source
  // slots A, null, B give A at 0, B at 1 and a final size of 2.
  size_t kept = 0;
  for (size_t i = 0; i < source->GetComponentCount(); ++i) {
    Component* component = source->GetComponentAt(i);
    if (component == nullptr) continue;
    Component* copy = static_cast<Component*>(CreateShell(GetTypeInfoOfObject(component)));
    if (copy == nullptr) continue;
    copy->SetOwner(clone);
    slots[kept++] = {source->GetComponentSlot(i).classIndex, copy};
    map.Record(component->GetObjectId(), copy->GetObjectId());
    // Stays null when the Entity has no transform or its copy could not be created;
    // CloneTransformSubtree then falls back to a bare transform.
    if (component == sourceTransform) cloneTransform = static_cast<TransformComponent*>(copy);
  }
  slots.size = kept;
  return cloneTransform;
}

// Copies the transform subtree's nodes (as new and changed) and builds an Entity shell for each;
// the cloned transforms take the copied nodes.
TransformComponent* CloneTransformSubtree(TransformComponent* transform, TransformComponent* parent, CloneIdMap& map) {
  if (!transform->EnsureHierarchy()) return nullptr;
  const uint32_t count = transform->CountSubtree();
  TransformHierarchy* target = nullptr;
  int32_t first = 0;
  // Inclusive end of the copied range. A fresh hierarchy is filled from node 0, so 5 nodes give
  // first 0 and last 4; the parent branch has both ends written by the copy.
  int32_t last = static_cast<int32_t>(count) - 1;
  const uint32_t systems = TransformChangeDispatch::GetSystemsMask(kTransformChangeKindRehomed);
  if (parent != nullptr) {
    if (!parent->EnsureHierarchy() || !parent->EnsureHierarchyCapacity(count)) return nullptr;
    // Growing the parent's tree may have moved the source's nodes when both share it.
    target = parent->GetHierarchy();
    TransformHierarchy::CopySubtreeToFreeNodes(transform->GetHierarchy(), transform->GetNodeIndex(), target, &first,
                                               &last, systems, true);
  } else {
    target = TransformHierarchy::Create(count);
    if (target == nullptr) return nullptr;
    TransformHierarchy::CopySubtreeCompact(transform->GetHierarchy(), transform->GetNodeIndex(), target, systems, true);
  }
  // When source and parent share a tree, this is the same hierarchy as target.
  const TransformHierarchy* source = transform->GetHierarchy();
  // sources is indexed by new node and newIndexOfOld by old node, hence the two different
  // capacities.
  DynamicArray<TransformComponent*> sources;
  DynamicArray<int32_t> newIndexOfOld;
  sources.tag = kMemoryTagCloneTemp;
  newIndexOfOld.tag = kMemoryTagCloneTemp;
  if (!FillArray(sources, target->capacity, static_cast<TransformComponent*>(nullptr)) ||
      !FillArray(newIndexOfOld, source->capacity, -1)) {
    sources.FreeStorage();
    newIndexOfOld.FreeStorage();
    return nullptr;
  }
  TransformComponent* rootClone = nullptr;
  int32_t node = first;
  // Follows the chain instead of counting upwards, since the copied nodes need not be adjacent. A
  // parent has to come before its children, because a child looks up its parent's new index below.
  for (uint32_t k = 0; k < count; ++k, node = target->nextIndices[node]) {
    // The copied node still points at the source transform; it is read here before the clone
    // replaces it.
    TransformComponent* original = target->transforms[node];
    sources[node] = original;
    newIndexOfOld[original->GetNodeIndex()] = node;
    TransformComponent* clone = original->GetOwner() != nullptr ? CloneEntityShell(original->GetOwner(), map) : nullptr;
    if (clone == nullptr) {
      // Without an Entity shell the node keeps a fresh bare transform, so that the copy stays whole.
      clone = static_cast<TransformComponent*>(CreateShell(GetTypeInfoOfObject(original)));
      if (clone != nullptr) map.Record(original->GetObjectId(), clone->GetObjectId());
    }
    target->transforms[node] = clone;
    if (k == 0) {
      rootClone = clone;
      target->parentIndices[node] = parent != nullptr ? parent->GetNodeIndex() : -1;
    } else {
      // If the original's parent sat at old node 7 and was copied to node 2, newIndexOfOld[7] is 2
      // and becomes this node's parent.
      target->parentIndices[node] = newIndexOfOld[original->GetParent()->GetNodeIndex()];
    }
  }
  // Reads both tables, so they are freed only afterwards.
  TransformHierarchy::RebindClones(target, sources.data, newIndexOfOld.data, first);
  sources.FreeStorage();
  newIndexOfOld.FreeStorage();
  if (parent != nullptr && rootClone != nullptr) {
    // Taken before the new child and the larger subtree size are entered, so the copied range is
    // linked behind the nodes the parent already had.
    const int32_t after = parent->GetLastDescendantIndex();
    parent->GetChildren().PushBack(rootClone);
    TransformHierarchy::LinkRangeAfter(target, after, first, last);
    // The parent's subtree grows by the whole copy, not by one child: cloning 5 nodes adds 5.
    TransformHierarchy::AddToSubtreeSizes(target, parent->GetNodeIndex(), static_cast<int32_t>(count));
  }
  return rootClone;
}

void CollectCloneTargets(Object* source, TransformComponent* parent, CloneIdMap& map) {
  {
    // Held across all shell creation, because CreateShell registers objects without taking the
    // lock itself.
    Mutex& lock = GetObjectTableLock();
    lock.Lock();
    Entity* entity = GetEntityOfObject(source);
    TransformComponent* transform = entity != nullptr ? GetTransformOfEntity(entity) : nullptr;
    if (transform != nullptr) {
      // The returned root is not needed: the caller finds its clone through the map. An Entity
      // without a transform, below, has no place in a hierarchy, so parent is not used for it.
      CloneTransformSubtree(transform, parent, map);
    } else if (entity != nullptr) {
      CloneEntityShell(entity, map);
    } else if (Object* clone = CreateShell(GetTypeInfoOfObject(source))) {
      map.Record(source->GetObjectId(), clone->GetObjectId());
    }
    lock.Unlock();
  }
  // FindClone searches by bisection, so sorting has to follow the last Record.
  map.Sort();
}

void AppendNameSuffix(Object* clone) {
  std::string name = clone->GetName();
  name += kCloneNameSuffix;
  clone->SetName(name.c_str());
}

void NotifyChildrenChanged(TransformComponent* parent) {
  // A root clone has no parent to tell, and a transform without an Entity has no receiver; both
  // are passed over.
  if (parent != nullptr && parent->GetOwner() != nullptr) {
    SendMessageToEntity(parent->GetOwner(), ChildrenChangedMessage, kEmptyMessagePayload);
  }
}

}  // namespace

CloneIdMap::CloneIdMap() {
  pairs.tag = kMemoryTagCloneTemp;
  pairs.ReserveElements(64);
}

CloneIdMap::~CloneIdMap() { pairs.FreeStorage(); }

void CloneIdMap::Sort() {
  std::sort(pairs.begin(), pairs.end(), [](const ClonePair& a, const ClonePair& b) { return a.source < b.source; });
}

GlobalObjectId CloneIdMap::FindClone(GlobalObjectId id) const {
  // With sources 10, 20 and 30 recorded, id 20 lands on its own pair and yields its clone, while
  // id 25 lands on 30, fails the equality test and yields 0.
  const ClonePair* found = std::lower_bound(pairs.begin(), pairs.end(), id,
                                            [](const ClonePair& pair, GlobalObjectId key) { return pair.source < key; });
  return found != pairs.end() && found->source == id ? found->clone : 0;
}

GlobalObjectId CloneIdMap::RemapToClone(GlobalObjectId id) const {
  const GlobalObjectId clone = FindClone(id);
  // An id outside the copied set is kept, which is what leaves references to outside objects
  // shared.
  return clone != 0 ? clone : id;
}

Object* CloneObjectGraph(TransformComponent* parent, Object* source, CloneIdMap& map) {
  if (source == nullptr) return nullptr;
  CollectCloneTargets(source, parent, map);
  // Every shell exists by now, so the data of one clone may refer to any other, whatever order the
  // pairs have.
  for (const ClonePair& pair : map.pairs) {
    Object* original = Resolve(pair.source);
    if (original == nullptr) continue;
    // The Entity shells and the copied nodes already hold the state of Entities and transforms.
    const TypeInfo* type = GetTypeInfoOfObject(original);
    // The comparison is for the exact type: a class derived from TransformComponent, such as the
    // layout transform, still has its data copied.
    if (type == &Entity::typeInfo || type == &TransformComponent::typeInfo) continue;
    if (Object* clone = Resolve(pair.clone)) CopyObjectDataForClone(original, clone, map);
  }
  // Looks up the object that was passed in, so cloning from a component returns that component's
  // clone, not its Entity. Null when no shell was made for it.
  return Resolve(map.FindClone(source->GetObjectId()));
}

void AwakenClones(const CloneIdMap& map) {
  OrderedActivationQueue queue(kMemoryTagCloneTemp);
  // Entities first, then transforms, then the other objects, as a load groups them.
  for (int pass = 0; pass < 3; ++pass) {
    for (const ClonePair& pair : map.pairs) {
      // Searches registered objects only, without the file fallback of Resolve.
      Object* clone = FindRegisteredObjectById(pair.clone);
      if (clone == nullptr) continue;
      // IsA also accepts derived classes, so layout transforms belong to the transform group.
      const int group = IsA(clone, &Entity::typeInfo) ? 0 : IsA(clone, &TransformComponent::typeInfo) ? 1 : 2;
      if (group != pass) continue;
      clone->SetPerObjectBits(0);
      queue.Add(clone);
    }
  }
  // Set-up starts only once all three groups are queued.
  queue.Process(kSetupCreatedAtRunTime);
  queue.Release();
}

void CopyWorldPoseToClone(Object* source, Object* clone) {
  TransformComponent* from = TransformOf(source);
  TransformComponent* to = TransformOf(clone);
  // If either side lacks a transform or hierarchy, the clone keeps the pose it already has.
  if (from == nullptr || to == nullptr || !from->EnsureHierarchy() || !to->EnsureHierarchy()) return;
  Float3 position;
  Quat rotation;
  TransformHierarchy::GetWorldPositionAndRotation(from->GetHierarchy(), from->GetNodeIndex(), &position, &rotation);
  const Matrix33 scale = TransformHierarchy::GetWorldScaleMatrix(from->GetHierarchy(), from->GetNodeIndex(), rotation);
  TransformHierarchy::SetWorldPoseKeepingScale(to->GetHierarchy(), to->GetNodeIndex(), position, rotation, scale);
  // The pose was written to the hierarchy node; this brings the component's own fields in line
  // with it.
  to->SyncFieldsFromNode();
}

Object* InstantiateObject(Object* source) {
  CloneIdMap map;
  Object* clone = CloneObjectGraph(nullptr, source, map);
  // Renamed before awakening, so set-up already sees the final name.
  if (clone != nullptr) AppendNameSuffix(clone);
  // Runs even when clone is null, so shells recorded before a failure are still set up.
  AwakenClones(map);
  return clone;
}

Object* InstantiateUnderParent(Object* source, TransformComponent* parent, bool keepWorldPose) {
  CloneIdMap map;
  Object* clone = CloneObjectGraph(parent, source, map);
  if (clone != nullptr) {
    AppendNameSuffix(clone);
    if (keepWorldPose) CopyWorldPoseToClone(source, clone);
  }
  AwakenClones(map);
  // Sent after awakening, so that the parent's handlers meet children that are already set up.
  NotifyChildrenChanged(parent);
  return clone;
}

Object* CloneAtPose(Object* source, TransformComponent* parent, const Float3& position, const Quat& rotation,
                    CloneIdMap& map) {
  Object* clone = CloneObjectGraph(parent, source, map);
  if (clone == nullptr) return nullptr;
  AppendNameSuffix(clone);
  if (TransformComponent* transform = TransformOf(clone)) {
    // A layout transform completes its set-up here, ahead of AwakenClones and before the pose is
    // written to it.
    if (GetTypeInfoOfObject(transform)->classId == kClassIdLayoutTransform) transform->CompleteSetup(0);
    // Only position and rotation are set; the scale is left as cloned.
    transform->SetWorldPosition(position);
    transform->SetWorldRotation(rotation);
  }
  return clone;
}

Object* InstantiateAtPose(Object* source, const Float3& position, const Quat& rotation) {
  CloneIdMap map;
  Object* clone = CloneAtPose(source, nullptr, position, rotation, map);
  AwakenClones(map);
  return clone;
}

Object* InstantiateAtPoseUnderParent(Object* source, TransformComponent* parent, const Float3& position,
                                     const Quat& rotation) {
  // The map is owned here because AwakenClones still needs it after CloneAtPose returns.
  CloneIdMap map;
  Object* clone = CloneAtPose(source, parent, position, rotation, map);
  AwakenClones(map);
  NotifyChildrenChanged(parent);
  return clone;
}
