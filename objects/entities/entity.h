// Entity: the object scenes are made of. It holds an ordered array of components (each slot keeps
// the class-tree index of its component's class, which every class look-up tests), a name, a layer,
// a tag, its own active switch with the cached result of whether it is active in its transform
// hierarchy, the OR of its components' flags, and its node in the lists of effectively active
// Entities. Activation (entity_activation.cpp) and messages (component_messages.cpp) are built on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/entities/component.h"
#include "objects/core/content_object.h"
#include "objects/core/shared_string.h"

class ActivationQueue;

struct ComponentSlot {
  uint32_t classIndex;  // class-tree index of the component's class as the Entity recorded it
  Component* component;
};

// Two links of a list of effectively active Entities; an empty list head links to itself, an Entity
// that is on no list has both links null.
struct EntityListLinks {
  EntityListLinks* previous;
  EntityListLinks* next;
};
// An Entity's place in a list: its links and the Entity itself.
struct EntityListNode {
  EntityListLinks links;
  Entity* owner;
};

// Values of Entity::activationState.
constexpr uint32_t kActivationBecomingActive = 1;
constexpr uint32_t kActivationBecameActive = 2;
constexpr uint32_t kActivationBecomingInactive = 4;
constexpr uint32_t kActivationBecameInactive = 8;
constexpr uint32_t kActivationPassMask = 0xf;
constexpr uint32_t kActivationBeingDestroyed = 16;
// activeCache before the effective state was computed.
constexpr uint8_t kActiveCacheUnknown = 255;
constexpr int32_t kMaxLayer = 31;
// Slot counts beyond this are refused by ResizeComponentSlots: they come from files.
constexpr size_t kMaxComponentSlots = 0x100000;

// Process-wide hooks, null unless installed. The changed hook receives an Entity after its name was
// set and after its CompleteSetup; the destroy hook receives it before it is marked as being destroyed.
using EntityHook = void (*)(Entity* entity);
// Tests replace the changed hook to watch names and set-ups; `game` installs none (no run-time
// system follows entity changes this way), so the call is skipped.
void SetEntityChangedHook(EntityHook hook);
void SetEntityDestroyHook(EntityHook hook);
EntityHook GetEntityDestroyHook();

// The class ids that conflict with a class (the component requirement rules answer it once they
// exist; until then nothing conflicts). The list stays valid until the rules change.
using ConflictingClassesFunction = const DynamicArray<ClassId>& (*)(ClassId classId);
void SetConflictingComponentClassesFunction(ConflictingClassesFunction function);

class Entity : public ContentObject {
 public:
  Entity(MemoryTag memoryTag, int32_t creationMode);
  ~Entity() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);

  // Object operations.
  void CleanupBeforeDestroy() override;
  void CompleteSetup(int32_t mode) override;
  // Repairs a component array read from a file (entity_repair.cpp): duplicates, components that
  // cannot be loaded, stale class indices and foreign owners are removed or fixed and reported, and
  // the Entity ends with exactly one transform, in slot 0.
  void CheckConsistency() override;
  void ResetToDefaults() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  const char* GetName() const override { return name_.CStr(); }
  void SetName(const char* name) override;
  // Keeps the low seven bits of value itself and passes value as given to every component.
  void SetPerObjectBits(uint32_t value) override;
  // Stored since version 5 as a plain array of component references (before: pairs of a class id
  // and a reference).
  static constexpr int16_t kTransferVersion = 5;
  // The six transfer operations (defined beside the archives) and the field list they share.
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // layer, tag, active switches and the name from another Entity; the cache becomes unknown.
  void CopyBasicFields(const Entity& source);

  int32_t GetLayer() const { return layer_; }
  // Layers above 31 (compared unsigned, so negative ones too) are reported and change nothing.
  void SetLayer(int32_t value);
  uint16_t GetTag() const { return tag_; }
  // Keeps the low 16 bits.
  void SetTag(uint32_t value);
  const SharedString& GetSharedName() const { return name_; }

  // The component array.
  size_t GetComponentCount() const { return components_.size; }
  const ComponentSlot& GetComponentSlot(size_t index) const { return components_[index]; }
  Component* GetComponentAt(size_t index) const { return components_[index].component; }
  DynamicArray<ComponentSlot>& GetComponentSlots() { return components_; }
  const DynamicArray<ComponentSlot>& GetComponentSlots() const { return components_; }

  Component* FindComponentOfExactType(const TypeInfo* typeInfo) const;
  int32_t CountComponentsOfClass(ClassId classId) const;
  // The first component in the range of any class that conflicts with classId.
  Component* FindComponentOfAnyClass(ClassId classId) const;
  // The first component in the range of any listed class; ids that name no class are ignored.
  Component* FindComponentInRangeOfAny(const ClassId* classIds, size_t count) const;
  int32_t FindComponentIndex(const Component* component) const;

  // Appends the component, makes this Entity its owner, passes the per-object bits, recomputes the
  // combined flags and completes the component's set-up (8 when this Entity is effectively active).
  // False when the slot could not be added.
  bool AddComponentInternal(Component* component);
  // Appends and sets the owner only; the caller completes the set-up.
  bool AppendComponentNoNotify(Component* component);
  // index must be valid.
  void RemoveComponentAt(size_t index);

  void ComputeCombinedComponentFlags();
  void UpdateCombinedComponentFlags();
  uint32_t GetCombinedComponentFlags() const { return combinedComponentFlags_; }

  // Whether some component can handle the message: its class has the matrix bit and its handler
  // record agrees (a default handler is asked through its handles-query). Defined with the messages.
  bool CanAnyComponentHandle(const MessageDescriptor& descriptor) const;

  // Leaves exactly one transform component, in slot 0: surplus ones are merged into the kept one and
  // destroyed (a file's Entity only with allowFileObjects), a missing one is created. True when the
  // Entity had exactly one when called.
  bool EnsureSingleTransform(bool preferLater, bool allowFileObjects);

  // activationState becomes 16 and every component is told its owner will be destroyed.
  void MarkDestroyingAndNotify();

  // Activation (entity_activation.cpp).
  bool IsEffectivelyActive();
  bool IsActiveInHierarchyUncached() const;
  void UpdateActiveListMembership();
  void ActivateRecursive(int32_t deactivateMode, ActivationQueue& queue);
  void Activate();
  void Deactivate(int32_t mode) override;
  void SetActive(bool value);
  void SetActiveSelfInHierarchy(bool value);
  void SetActiveRecursively(bool value);
  void RefreshActivation();
  void UnlinkFromActiveList();
  bool IsOnActiveList() const { return activeListNode_.links.next != nullptr; }

  bool GetActiveSelf() const { return activeSelf_ != 0; }
  uint8_t GetActiveCache() const { return activeCache_; }
  uint32_t GetActivationState() const { return activationState_; }
  static Entity* FromListLinks(EntityListLinks* links) { return reinterpret_cast<EntityListNode*>(links)->owner; }

  // Passes the id of every component, in array order, to the collector's AddReference.
  template <typename Collector>
  void ReportComponents(Collector& collector) const {
    for (const ComponentSlot& slot : components_) collector.AddReference(GetGlobalObjectIdOf(slot.component));
  }

  static TypeInfo typeInfo;
  // The class callbacks: the lists of effectively active Entities are created and freed with the class.
  static void InitializeClass();
  static void CleanupClass();

 private:
  // Shared by Activate, Deactivate, SetActiveRecursively and RefreshActivation: one pass from this
  // Entity, then the queued components complete their set-up.
  void RunActivationPass(int32_t deactivateMode);
  void LinkIntoActiveList();

  DynamicArray<ComponentSlot> components_;
  int32_t layer_;
  uint16_t tag_;
  uint8_t activeSelf_;
  uint8_t activeCache_;
  uint32_t activationState_;
  uint32_t combinedComponentFlags_;
  SharedString name_;
  EntityListNode activeListNode_;
};

// The Entity an object stands for: itself, or the owner of a component; null for anything else.
Entity* GetEntityOfObject(Object* object);
// The component whose recorded class lies in typeInfo's range; null when none.
Component* FindComponentOfType(const Entity* entity, const TypeInfo* typeInfo);
// The first component in the TransformComponent range.
Component* GetEntityTransform(const Entity* entity);
// Sizes a slot array read from a file: an array without a buffer takes memoryTag; new slots are
// empty. Counts above kMaxComponentSlots are reported and refused (false, array unchanged).
bool ResizeComponentSlots(DynamicArray<ComponentSlot>& slots, size_t count, MemoryTag memoryTag);

template <typename Collector>
void Component::ReportOwner(Collector& collector) const {
  collector.AddReference(GetGlobalObjectIdOf(owner_));
}
