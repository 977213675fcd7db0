/*
 * Keeps an Entity's component slots, basic fields and combined flags in step, and answers class
 * look-ups over the slots. Each slot records a class-tree index, so a look-up compares integers
 * without touching the component. Adding a component goes through append, per-object bits,
 * combined flags and then CompleteSetup, in that order. Removal closes the gap and clears the
 * owner before a message tells the Entity's components. A new name or a completed set-up is
 * announced through the changed hook, a new layer or tag through a message.
 */
#include "objects/entities/entity.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/entities/component_messages.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity_activation.h"

TypeInfo Entity::typeInfo;

namespace {

EntityHook gEntityChangedHook = nullptr;
EntityHook gEntityDestroyHook = nullptr;
ConflictingClassesFunction gConflictingClasses = nullptr;

// One unsigned comparison tests both bounds, because an index below firstTreeIndex wraps to a huge
// value. With first 10 and count 3, indices 10 to 12 pass, 13 gives 3 and fails, and 9 gives
// 4294967295 and fails.
bool InRange(uint32_t classIndex, const ClassRange& range) {
  return classIndex - static_cast<uint32_t>(range.firstTreeIndex) < static_cast<uint32_t>(range.subtreeCount);
}

// Without a registry the range has count 0, which no index can satisfy, so the searches by class
// id find nothing.
ClassRange RangeOfClassId(ClassId classId) {
  TypeRegistry* registry = GetTypeRegistry();
  return registry != nullptr ? registry->GetClassRange(classId) : ClassRange{kUnnumberedClassTreeIndex, 0};
}

}  // namespace

void SetEntityChangedHook(EntityHook hook) { gEntityChangedHook = hook; }
void SetEntityDestroyHook(EntityHook hook) { gEntityDestroyHook = hook; }
EntityHook GetEntityDestroyHook() { return gEntityDestroyHook; }
void SetConflictingComponentClassesFunction(ConflictingClassesFunction function) { gConflictingClasses = function; }

// The cache starts unknown so that the first IsEffectivelyActive computes it, and the null links
// mark the node as being on no list.
Entity::Entity(MemoryTag memoryTag, int32_t creationMode)
    : ContentObject(memoryTag, creationMode),
      layer_(0),
      tag_(0),
      activeSelf_(0),
      activeCache_(kActiveCacheUnknown),
      activationState_(0),
      combinedComponentFlags_(0),
      activeListNode_{{nullptr, nullptr}, this} {
  components_.tag = memoryTag;
  name_.Reset();
}

// The destructor may run on the object-deletion thread, so it touches nothing shared.
Entity::~Entity() {
  name_.Release();
  components_.FreeStorage();
}

void Entity::CleanupBeforeDestroy() {
  // Runs on the thread that unregisters the Entity. One destroyed without being deactivated first
  // must not stay behind in an active list.
  UnlinkFromActiveList();
  ContentObject::CleanupBeforeDestroy();
}

Object* Entity::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<Entity>(memoryTag, creationMode);
}

void Entity::CompleteSetup(int32_t) {
  UpdateCombinedComponentFlags();
  UpdateActiveListMembership();
  if (gEntityChangedHook != nullptr) gEntityChangedHook(this);
}

void Entity::ResetToDefaults() {
  layer_ = 0;
  tag_ = 0;
}

void Entity::SetName(const char* name) {
  name_.AssignText(name, GetMemoryTag());
  if (gEntityChangedHook != nullptr) gEntityChangedHook(this);
}

void Entity::SetPerObjectBits(uint32_t value) {
  Object::SetPerObjectBits(value & kPerObjectBitsMask);
  for (size_t i = 0; i < components_.size; ++i) {
    if (Component* component = components_[i].component) component->SetPerObjectBits(value);
  }
}

void Entity::CopyBasicFields(const Entity& source) {
  layer_ = source.layer_;
  tag_ = source.tag_;
  activeSelf_ = source.activeSelf_;
  name_.Assign(source.name_);
  // activeSelf_ has just been overwritten, so a cached result could contradict it; the next
  // IsEffectivelyActive computes it afresh. List membership is not updated here.
  activeCache_ = kActiveCacheUnknown;
}

void Entity::SetLayer(int32_t value) {
  if (static_cast<uint32_t>(value) > static_cast<uint32_t>(kMaxLayer)) {
    ENGINE_ERROR("Layer %d is outside 0..%d; the layer of Entity '%s' stays %d", value, kMaxLayer, GetName(), layer_);
    return;
  }
  layer_ = value;
  SendMessageToEntity(this, LayerOrTagChangedMessage, kEmptyMessagePayload);
}

void Entity::SetTag(uint32_t value) {
  tag_ = static_cast<uint16_t>(value & 0xffff);
  // The tag selects the tagged or the untagged list, so the Entity is relinked before the message
  // goes out. A value of 0x10000 is stored as 0 and therefore leads to the untagged list.
  UpdateActiveListMembership();
  SendMessageToEntity(this, LayerOrTagChangedMessage, kEmptyMessagePayload);
}

// Tests the recorded index for equality, so a component of a derived class does not match;
// FindComponentOfType accepts the whole subtree.
Component* Entity::FindComponentOfExactType(const TypeInfo* typeInfo) const {
  const uint32_t index = static_cast<uint32_t>(typeInfo->firstTreeIndex);
  for (const ComponentSlot& slot : components_) {
    if (slot.classIndex == index) return slot.component;
  }
  return nullptr;
}

int32_t Entity::CountComponentsOfClass(ClassId classId) const {
  if (components_.size == 0) return 0;
  const ClassRange range = RangeOfClassId(classId);
  int32_t count = 0;
  for (const ComponentSlot& slot : components_) {
    if (InRange(slot.classIndex, range)) ++count;
  }
  return count;
}

Component* Entity::FindComponentOfAnyClass(ClassId classId) const {
  if (gConflictingClasses == nullptr) return nullptr;
  const DynamicArray<ClassId>& conflicting = gConflictingClasses(classId);
  return FindComponentInRangeOfAny(conflicting.data, conflicting.size);
}

// Slots form the outer loop, so the earliest matching slot wins whatever the order of classIds.
Component* Entity::FindComponentInRangeOfAny(const ClassId* classIds, size_t count) const {
  if (count == 0) return nullptr;
  for (const ComponentSlot& slot : components_) {
    for (size_t i = 0; i < count; ++i) {
      if (InRange(slot.classIndex, RangeOfClassId(classIds[i]))) return slot.component;
    }
  }
  return nullptr;
}

int32_t Entity::FindComponentIndex(const Component* component) const {
  for (size_t i = 0; i < components_.size; ++i) {
    if (components_[i].component == component) return static_cast<int32_t>(i);
  }
  return -1;
}

bool Entity::AppendComponentNoNotify(Component* component) {
  // The owner is set only once the slot exists, so a failed append leaves the component's owner as
  // it was.
  if (components_.PushBack({component->GetClassTreeIndex(), component}) == nullptr) return false;
  component->SetOwner(this);
  return true;
}

bool Entity::AddComponentInternal(Component* component) {
  if (!AppendComponentNoNotify(component)) return false;
  component->SetPerObjectBits(GetPerObjectBits());
  UpdateCombinedComponentFlags();
  // Set-up comes last because it may depend on the steps before it: EnableableComponent's live
  // test, for one, reads the owner.
  component->CompleteSetup(IsEffectivelyActive() ? kSetupEntityActive : kSetupAddedToInactiveEntity);
  return true;
}

void Entity::RemoveComponentAt(size_t index) {
  Component* removed = components_[index].component;
  // Later slots move down by one, which keeps the array order. Removing index 1 of 4 moves two
  // slots; removing the last moves none.
  std::memmove(&components_[index], &components_[index + 1], (components_.size - index - 1) * sizeof(ComponentSlot));
  --components_.size;
  // By the time handlers run, the component is out of the array and has no owner; the payload
  // still carries its pointer.
  if (removed != nullptr) removed->SetOwner(nullptr);
  const MessagePayload payload{&Component::typeInfo, reinterpret_cast<intptr_t>(removed), 0};
  // A handler may destroy this Entity; then there is nothing left to update.
  if (!SendMessageToEntity(this, ComponentRemovedMessage, payload)) return;
  UpdateCombinedComponentFlags();
}

void Entity::ComputeCombinedComponentFlags() {
  uint32_t flags = 0;
  for (const ComponentSlot& slot : components_) {
    if (slot.component != nullptr) flags |= slot.component->GetComponentFlags();
  }
  combinedComponentFlags_ = flags;
}

// On an Entity marked as being destroyed the flags become 0 and no component is told. Otherwise
// components hear only of a real change: flags 1 and 4 combine to 5, and adding a second component
// with 4 leaves 5 and notifies nobody.
void Entity::UpdateCombinedComponentFlags() {
  const uint32_t old = combinedComponentFlags_;
  combinedComponentFlags_ = 0;
  if ((activationState_ & kActivationBeingDestroyed) != 0) return;
  ComputeCombinedComponentFlags();
  if (combinedComponentFlags_ == old) return;
  for (size_t i = 0; i < components_.size; ++i) {
    if (Component* component = components_[i].component) component->OnComponentFlagsChanged(combinedComponentFlags_);
  }
}

void Entity::MarkDestroyingAndNotify() {
  // Set before the callbacks, so a flag update made from one of them already stops at the
  // destruction test. The assignment also drops any pass bits.
  activationState_ = kActivationBeingDestroyed;
  for (size_t i = 0; i < components_.size; ++i) {
    if (Component* component = components_[i].component) component->OnOwnerWillBeDestroyed();
  }
}

Component* FindComponentOfType(const Entity* entity, const TypeInfo* typeInfo) {
  // The range comes straight from typeInfo, so this search needs no registry, unlike those that
  // start from a class id.
  const ClassRange range{typeInfo->firstTreeIndex, typeInfo->subtreeCount};
  for (const ComponentSlot& slot : entity->GetComponentSlots()) {
    if (InRange(slot.classIndex, range)) return slot.component;
  }
  return nullptr;
}

Component* GetEntityTransform(const Entity* entity) {
  // Scans the slots instead of relying on slot 0, so it also works on an array whose transform has
  // not been put there yet.
  const ClassRange range = RangeOfClassId(kClassIdTransformComponent);
  for (const ComponentSlot& slot : entity->GetComponentSlots()) {
    if (InRange(slot.classIndex, range)) return slot.component;
  }
  return nullptr;
}

bool ResizeComponentSlots(DynamicArray<ComponentSlot>& slots, size_t count, MemoryTag memoryTag) {
  if (count > kMaxComponentSlots) {
    ENGINE_REPORT(kReportDataError, "An Entity with %zu component slots was refused (at most %zu)", count,
                  kMaxComponentSlots);
    return false;
  }
  if (slots.data == nullptr) slots.tag = memoryTag;
  if (!slots.ReserveElements(count)) return false;
  while (slots.size < count) slots.PushBack({0, nullptr});
  // This matters when shrinking: going from 5 slots to 3, the loop above does nothing and the size
  // drops here. The components in the dropped slots are not told and keep their owner.
  slots.size = count;
  return true;
}

Entity* GetEntityOfObject(Object* object) {
  if (object == nullptr) return nullptr;
  if (IsA(object, &Entity::typeInfo)) return static_cast<Entity*>(object);
  if (IsA(object, &Component::typeInfo)) return static_cast<Component*>(object)->GetOwner();
  return nullptr;
}
