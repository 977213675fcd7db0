// Binding resolution: the meaning of an animated property's hashes, and the turn of such a key into a
// bound property through which animation reads and writes the value: a float or boolean field of a
// component, the active flag of an entity, or a property a registered handler manages. Component
// fields are found by hashing the dotted path of every field of the component's layout; the tables
// are cached per class. The registry lives from StartBindingResolution to StopBindingResolution.
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/int_hash_map.h"
#include "objects/animation/animation_binding.h"
#include "objects/core/core_classes.h"

class Component;
class LayoutTree;
class ScriptComponent;
class TransformComponent;

constexpr MemoryTag kMemoryTagBindingRegistry = 25;
constexpr MemoryTag kMemoryTagBindingLists = 68;
constexpr int32_t kBindingHandlerSlotCount = 31;

// Kinds of a bound property that resolution handles itself; any other kind belongs to the handler.
constexpr int32_t kBoundFloatField = 5;
constexpr int32_t kBoundBoolField = 6;
constexpr int32_t kBoundEntityActive = 7;
constexpr int32_t kBoundObjectField = 9;

// Resolution answers kValueTypeBool or kValueTypeFloat; object references the referenced class; -1
// not bound.

// The attribute of the entity's active flag.
constexpr char kEntityActiveAttribute[] = "isActive";
// A boolean field is set by a value outside this band.
constexpr float kBoolUpperThreshold = 0.001f;
constexpr float kBoolLowerThreshold = -0.001f;

struct FieldRecord {
  uint32_t hash;    // CRC-32 of the field's dotted path
  uint32_t offset;  // bytes from the component (or managed object)
  int32_t kind;
  ClassId classId;  // of the referenced type, for object fields
};

struct alignas(16) FieldTable {
  const void* key;  // the script class, null for component tables
  ClassId classId;
  uint32_t recordCount;
  FieldRecord* Records() { return reinterpret_cast<FieldRecord*>(this + 1); }
  const FieldRecord* Records() const { return reinterpret_cast<const FieldRecord*>(this + 1); }
};

class BindingHandlerRegistry {
 public:
  BindingHandlerRegistry();
  ~BindingHandlerRegistry();
  BindingHandlerRegistry(const BindingHandlerRegistry&) = delete;
  BindingHandlerRegistry& operator=(const BindingHandlerRegistry&) = delete;

  // Takes the (class, index) pair, in registration order, into the pair table; an index outside
  // 1..30 is reported and refused.
  void RegisterHandler(ClassId classId, int32_t handlerIndex, AnimationBindingHandler* handler);
  // The first registered handler of index, null when none.
  AnimationBindingHandler* GetHandler(int32_t index) const;
  // The cached field table of an object's class (a component's, or an entity's), built from object
  // on first use; null when the table cannot be made (reported).
  const FieldTable* GetComponentFieldTable(Object& object);
  // The cached field table of the component's script class (the managed object's fields), built
  // from component on first use; null without a script class or when the table cannot be made.
  const FieldTable* GetScriptFieldTable(ScriptComponent& component);
  // Drops the tables of managed classes (managed code was reloaded).
  void ReleaseScriptFieldTables();
  size_t GetComponentTableCount() const { return componentFieldTables_.GetSize(); }

  uint32_t activeAttributeHash;

 private:
  IntHashMap<int32_t, FieldTable*> componentFieldTables_;
  DynamicArray<FieldTable*> scriptFieldTables_;
};

void StartBindingResolution();
void StopBindingResolution();
// Null before start and after stop.
BindingHandlerRegistry* GetBindingHandlerRegistry();

// The index of the fixed controller name whose CRC-32 is nameHash, -1 when none.
int32_t FindFixedControllerName(uint32_t nameHash);

AnimationBindingKey CreateCurveBinding(BindingHandlerRegistry& registry, const char* path, ClassId classId,
                                       GlobalObjectId script, const char* attribute, bool isObjectCurve);
// transform: the transform at the binding's path. The value type, or -1 (out cleared or untouched).
ClassId ResolveBinding(BindingHandlerRegistry& registry, const AnimationBindingKey& binding, Component& transform,
                       BoundAnimationProperty& out);
ClassId ResolveObjectBinding(BindingHandlerRegistry& registry, const AnimationBindingKey& binding, Component& transform,
                             BoundAnimationProperty& out);

// The sorted field records of a layout tree: of the native component for a null key, of the managed
// object (the tree's second range) for a script class's key; null when memory runs out (reported).
// Freed with tag 25.
FieldTable* BuildFieldTable(LayoutTree& tree, ClassId classId, const void* key);
// The record of the field whose dotted path has the CRC-32 hash; null when the table has none.
const FieldRecord* FindFieldRecord(const FieldTable& table, uint32_t hash);
// Lower bound on the hash; on a match out points at base + offset. The value type or -1 (cleared).
ClassId FindFieldInTable(const FieldTable& table, BoundAnimationProperty& out, const AnimationBindingKey& binding,
                         Object* component, void* base);

float GetBoundFloat(const BoundAnimationProperty& bound);
// Whether the stored value changed (entity flags and handler kinds report none).
bool SetBoundFloat(const BoundAnimationProperty& bound, float value);
Object* GetBoundObject(const BoundAnimationProperty& bound);
bool SetBoundObject(const BoundAnimationProperty& bound, Object* object);
// The component is told its fields were written by animation.
void NotifyAnimatedFieldChanged(Object* component);
bool IsTransformClassId(ClassId classId);
