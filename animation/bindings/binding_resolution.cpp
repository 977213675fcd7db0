/*
 * Turns the hashed key of an animated property into a typed handle on live data, then reads and
 * writes values through that handle. CreateCurveBinding hashes path and attribute and offers the
 * attribute to the registered handlers; the handlerKind it stores later steers ResolveBinding to
 * that handler, to the entity's active flag or to a field table. Field tables are built on first
 * use from a class's layout, sorted by path hash and kept in one global registry, so
 * StartBindingResolution has to run first. The Get and Set functions need only the bound property,
 * whose kind selects raw memory, entity or handler.
 */
#include "animation/bindings/binding_resolution.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "animation/clips/fixed_controller_names.h"
#include "animation/values/binding_name_hashes.h"
#include "files/objectfiles/object_file.h"
#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/load_activation_queue.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/engine_event_lists.h"
#include "scripting/assets/script_asset.h"
#include "scripting/components/script_component.h"
#include "serialization/layouts/layout_tree.h"

namespace {

// Owned here: made by StartBindingResolution, destroyed by StopBindingResolution. Null also serves
// as the "not started" state that both functions test, which makes repeated calls harmless.
BindingHandlerRegistry* gRegistry = nullptr;

constexpr ClassId kClassIdAnimatedTransform = 224;
// Layout meta flag of fields animation must not write.
constexpr FieldMetaFlags kFieldNotAnimatable = 0x800000;
// Layout offsets of fields in the second range (the managed object) carry this bit.
constexpr uint32_t kManagedFieldBit = 0x80000000u;
// The set-up mode that tells a component animation wrote its fields.
constexpr int32_t kAnimatedFieldsSetupMode = 16;
// Matches the alignas(16) of FieldTable, whose records start directly behind the header in the
// same allocation.
constexpr size_t kTableAlignment = 16;

bool IsByteType(const char* type) { return NamesEqual(type, kTypeNameUInt8) || std::strcmp(type, "UInt8") == 0; }

// The kind of a layout node: 5 float, 6 boolean byte, 0 not bindable.
int32_t ClassifyFieldNode(LayoutTreeIterator node) {
  const LayoutTreeNode& record = node.Node();
  // The flag is tested before the type, so a float or bool field that carries it is still not
  // bindable.
  if ((record.metaFlags & kFieldNotAnimatable) != 0) return 0;
  const char* type = node.TypeName();
  if (type == nullptr) return 0;
  if (NamesEqual(type, kTypeNameFloat) || std::strcmp(type, "float") == 0) return kBoundFloatField;
  if (NamesEqual(type, kTypeNameBool) || std::strcmp(type, "bool") == 0) return kBoundBoolField;
  // A byte counts as boolean only with the kFieldBool flag. A plain byte field gives 0, because a
  // bound boolean is written as 0 or 1 and would lose its other values.
  if (IsByteType(type) && (record.metaFlags & kFieldBool) != 0) return kBoundBoolField;
  return 0;
}

// Grows the list before the push, from 0 to 16, 48, then 112 records, and returns false when the
// memory is refused. The caller can then give up the whole table instead of keeping a partial one.
bool AppendRecord(DynamicArray<FieldRecord>& records, const FieldRecord& record) {
  if (records.size == records.Capacity() && !records.ReserveElements(records.size * 2 + 16)) return false;
  records.PushBack(record);
  return true;
}

// A native component's table takes the fields of the first range, a managed object's those of the
// second (the managed object), with the offset from the object's start.
bool CollectFieldRecords(LayoutTree& tree, LayoutTreeIterator node, uint32_t runningCrc, bool managed,
                         DynamicArray<FieldRecord>& records) {
  // The running CRC is passed down without its final complement so that children can extend it.
  // All ones means that no name was hashed yet, so a top-level field gets no dot: "a" with child
  // "b" hashes as "a" and "a.b".
  if (runningCrc != ReturnAllOnes()) runningCrc = Crc32Update(runningCrc, ".", 1);
  const char* name = node.FieldName();
  if (name != nullptr) runningCrc = Crc32Update(runningCrc, name, std::strlen(name));
  const int32_t kind = ClassifyFieldNode(node);
  const int32_t offset = tree.GetOffset(node.index);
  const uint32_t stored = static_cast<uint32_t>(offset);
  // The test for -1 must stay beside the range test: as an unsigned number -1 has the managed bit
  // set, so for a managed table it would pass as a field at offset 0x7FFFFFFF.
  if (kind != 0 && offset != -1 && ((stored & kManagedFieldBit) != 0) == managed) {
    // The complement finishes the CRC, and the range bit is taken off the offset: 0x80000010 is
    // stored as 16. The class id stays 0 because the kinds found here are floats and booleans, not
    // references.
    if (!AppendRecord(records, FieldRecord{BitwiseComplement(runningCrc), stored & ~kManagedFieldBit, kind, 0})) {
      return false;
    }
  }
  // Children are visited even when the node itself has no bindable kind; that is how the members
  // of a nested structure get their records.
  for (LayoutTreeIterator child = node.FirstChild(); !child.IsNull(); child = child.NextSibling()) {
    if (!CollectFieldRecords(tree, child, runningCrc, managed, records)) return false;
  }
  return true;
}

// Kind 0 marks a property as unbound, and the code that walks bound properties skips it. The
// handler field is left as it was.
void ClearBound(BoundAnimationProperty& out) {
  out.entryIndex = 0;
  out.kind = 0;
  out.target = nullptr;
}

// Managed code was reloaded: the tables of managed classes point at classes that are gone.
void DropScriptFieldTablesOnReload() {
  if (gRegistry != nullptr) gRegistry->ReleaseScriptFieldTables();
}

Component* FirstComponentOfClass(Entity* entity, ClassId classId) {
  return entity != nullptr ? entity->FindComponentInRangeOfAny(&classId, 1) : nullptr;
}

// The handler fills a local copy that reaches out only on success, so a result of -1 leaves out
// untouched. An entity of null ends here too, since no component is found for it.
ClassId ResolveHandlerBinding(BindingHandlerRegistry& registry, const AnimationBindingKey& binding, Entity* entity,
                              BoundAnimationProperty& out) {
  // Script components are matched by script in their own resolution; a handler gets the first one.
  Component* component = FirstComponentOfClass(entity, binding.classId);
  AnimationBindingHandler* handler = registry.GetHandler(binding.handlerKind);
  if (component == nullptr || handler == nullptr) return -1;
  // The kind starts as the handler's index, which is the number CreateCurveBinding stored in the
  // key.
  BoundAnimationProperty bound{0, binding.handlerKind, handler, component};
  const ClassId type = handler->FindBinding(component, binding, bound);
  if (type != -1) out = bound;
  return type;
}

// The first script component of the entity whose instance is of the binding's script's class.
ScriptComponent* FindScriptComponentOfBinding(const AnimationBindingKey& binding, Entity* entity) {
  if (entity == nullptr || binding.script == 0) return nullptr;
  // An object that is already registered is preferred; the file is read only when the lookup finds
  // none, so resolving a binding can trigger a load.
  Object* script = FindRegisteredObjectById(binding.script);
  if (script == nullptr) script = LoadObjectFromFile(binding.script);
  if (script == nullptr || !IsA(script, &ScriptAsset::typeInfo)) return nullptr;
  ManagedClass* scriptClass = static_cast<ScriptAsset*>(script)->GetManagedClass();
  if (scriptClass == nullptr) return nullptr;
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    ScriptComponent* component = IsScriptComponentObject(entity->GetComponentAt(i));
    // The instance must exist because ResolveScriptFieldBinding uses its address as the base of
    // the bound field.
    if (component != nullptr && component->GetInstance() != nullptr && component->GetScriptClass() == scriptClass) {
      return component;
    }
  }
  return nullptr;
}

ClassId ResolveScriptFieldBinding(BindingHandlerRegistry& registry, const AnimationBindingKey& binding, Entity* entity,
                                  BoundAnimationProperty& out) {
  ScriptComponent* component = FindScriptComponentOfBinding(binding, entity);
  if (component == nullptr) return -1;
  const FieldTable* table = registry.GetScriptFieldTable(*component);
  if (table == nullptr) return -1;
  // The base is the managed instance while the target is the component: values go into the
  // instance, but the change notice goes to the component.
  return FindFieldInTable(*table, out, binding, component, component->GetInstance());
}

ClassId ResolveComponentFieldBinding(BindingHandlerRegistry& registry, const AnimationBindingKey& binding,
                                     Entity* entity, BoundAnimationProperty& out) {
  if (FindTypeById(binding.classId) == nullptr) return -1;
  Component* component = FirstComponentOfClass(entity, binding.classId);
  if (component == nullptr) return -1;
  // The table is chosen by the component's own type info, not by the class id in the binding.
  const FieldTable* table = registry.GetComponentFieldTable(*component);
  if (table == nullptr) return -1;
  return FindFieldInTable(*table, out, binding, component, component);
}

}  // namespace

BindingHandlerRegistry::BindingHandlerRegistry()
    : activeAttributeHash(ComputeCrc32String(kEntityActiveAttribute)),
      componentFieldTables_(0, kMemoryTagBindingLists) {
  // -1 marks an empty bucket, so it can't be used as a class id in this map. It is set before the
  // first insertion.
  componentFieldTables_.SetEmptyKey({-1, nullptr});
  scriptFieldTables_.tag = kMemoryTagBindingLists;
}

// Both containers hold plain pointers to tagged allocations, so the tables have to be freed one by
// one before the storage of the containers goes.
BindingHandlerRegistry::~BindingHandlerRegistry() {
  ReleaseScriptFieldTables();
  for (auto& bucket : componentFieldTables_) FreeTagged(bucket.value, kMemoryTagBindingRegistry);
  componentFieldTables_.Clear();
  scriptFieldTables_.FreeStorage();
}

void BindingHandlerRegistry::RegisterHandler(ClassId classId, int32_t handlerIndex, AnimationBindingHandler* handler) {
  // Index 0 is refused because a handlerKind of 0 in a key means that no handler claimed the
  // attribute.
  if (handlerIndex <= 0 || handlerIndex >= kBindingHandlerSlotCount) {
    ENGINE_ERROR("Binding handler index %d of class %d is outside 1 to %d", handlerIndex, classId,
                 kBindingHandlerSlotCount - 1);
    return;
  }
  RegisterAnimationPropertyBinding(classId, handlerIndex, handler);
}

AnimationBindingHandler* BindingHandlerRegistry::GetHandler(int32_t index) const {
  if (index <= 0 || index >= kBindingHandlerSlotCount) return nullptr;
  // The pair table is the one place handlers live: classes register there directly and remove
  // themselves at their clean-up, so no slot here can outlive its handler.
  const int32_t count = GetAnimationPropertyBindingCount();
  // A linear search in registration order: when two pairs share an index, the earlier one answers.
  for (int32_t i = 0; i < count; ++i) {
    const AnimationPropertyBindingEntry entry = GetAnimationPropertyBindingAt(i);
    if (entry.kind == index) return entry.handler;
  }
  return nullptr;
}

// The object serves only as a sample of its class: the layout is built from it once, and later
// calls for the same class return the kept table. A failed build is not remembered, so the next
// call tries again.
const FieldTable* BindingHandlerRegistry::GetComponentFieldTable(Object& component) {
  const TypeInfo* type = component.GetTypeInfo();
  if (type == nullptr) return nullptr;
  const ClassId classId = type->classId;
  auto found = componentFieldTables_.Find(classId);
  if (found != componentFieldTables_.end()) return found->value;
  LayoutTree tree(kMemoryTagObjectFileLayoutTree);
  BuildLayoutTreeOf(component, tree, 0);
  FieldTable* table = BuildFieldTable(tree, classId, nullptr);
  if (table == nullptr) return nullptr;
  // The key was just found missing, so a successful insertion must raise the size by one. An
  // unchanged size means the map did not take the table, which then has to be freed here because
  // nobody else holds it.
  const size_t before = componentFieldTables_.GetSize();
  componentFieldTables_.Insert(classId, table);
  if (componentFieldTables_.GetSize() == before) {
    FreeTagged(table, kMemoryTagBindingRegistry);
    return nullptr;  // the map reported
  }
  return table;
}

const FieldTable* BindingHandlerRegistry::GetScriptFieldTable(ScriptComponent& component) {
  ManagedClass* scriptClass = component.GetScriptClass();
  if (scriptClass == nullptr) return nullptr;
  for (FieldTable* table : scriptFieldTables_) {
    if (table->key == scriptClass) return table;
  }
  // Room is reserved before the table is built, so the push below can't fail and leave a finished
  // table without an owner.
  if (!scriptFieldTables_.ReserveElements(scriptFieldTables_.size + 1)) {
    ENGINE_REPORT(kReportMemoryError, "Could not keep the animated field table of a script class");
    return nullptr;
  }
  LayoutTree tree(kMemoryTagObjectFileLayoutTree);
  BuildLayoutTreeOf(component, tree, 0);
  // The non-null key does two jobs: it makes BuildFieldTable take the managed range of the layout,
  // and it is what the search above compares.
  FieldTable* table = BuildFieldTable(tree, kClassIdScriptComponent, scriptClass);
  if (table != nullptr) scriptFieldTables_.PushBack(table);
  return table;
}

// Pointers handed out by GetScriptFieldTable are invalid after this call. The next request for a
// script class builds its table anew.
void BindingHandlerRegistry::ReleaseScriptFieldTables() {
  for (FieldTable* table : scriptFieldTables_) FreeTagged(table, kMemoryTagBindingRegistry);
  scriptFieldTables_.Clear();
}

FieldTable* BuildFieldTable(LayoutTree& tree, ClassId classId, const void* key) {
  DynamicArray<FieldRecord> records;
  records.tag = kMemoryTagBindingLists;
  bool ok = true;
  const LayoutTreeIterator root = tree.Root();
  // The walk starts at the root's children, so the name of the root is not part of any hashed
  // path.
  for (LayoutTreeIterator node = root.FirstChild(); ok && !node.IsNull(); node = node.NextSibling()) {
    ok = CollectFieldRecords(tree, node, ReturnAllOnes(), key != nullptr, records);
  }
  FieldTable* table = nullptr;
  if (ok) {
    // FindFieldRecord does a binary search, which is only valid on records in ascending hash
    // order.
    std::sort(records.begin(), records.end(), [](const FieldRecord& a, const FieldRecord& b) { return a.hash < b.hash; });
    // Header and records share one block, so a single FreeTagged releases a table. A class without
    // bindable fields still gets a table, with a count of 0, and its layout is not walked again.
    void* memory = AllocateAligned(sizeof(FieldTable) + records.size * sizeof(FieldRecord), kMemoryTagBindingRegistry,
                                   kTableAlignment, __FILE__, __LINE__);
    if (memory != nullptr) {
      table = new (memory) FieldTable{key, classId, static_cast<uint32_t>(records.size)};
      if (records.size > 0) std::memcpy(table->Records(), records.data, records.size * sizeof(FieldRecord));
    }
  }
  records.FreeStorage();
  // Reached with a null table both when the record list could not grow and when the block itself
  // was refused.
  if (table == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not make the animated field table of class %d", classId);
  return table;
}

const FieldRecord* FindFieldRecord(const FieldTable& table, uint32_t hash) {
  const FieldRecord* begin = table.Records();
  const FieldRecord* end = begin + table.recordCount;
  const FieldRecord* found =
      std::lower_bound(begin, end, hash, [](const FieldRecord& record, uint32_t value) { return record.hash < value; });
  // The lower bound is the first record whose hash is not smaller, so it may be the end or a
  // larger hash; both mean no match. In an empty table begin equals end and the result is null.
  return found != end && found->hash == hash ? found : nullptr;
}

ClassId FindFieldInTable(const FieldTable& table, BoundAnimationProperty& out, const AnimationBindingKey& binding,
                         Object* component, void* base) {
  if (const FieldRecord* found = FindFieldRecord(table, binding.attributeHash)) {
    // The absolute address is stored, not the offset, so the bound property is usable only as long
    // as base stays where it is.
    out.entryIndex = reinterpret_cast<uintptr_t>(static_cast<uint8_t*>(base) + found->offset);
    out.kind = found->kind;
    out.target = component;
    // The record must also suit the kind of curve. A float field asked for as an object reference
    // falls through to ClearBound, which undoes the three assignments above.
    if (binding.isObjectReference == 0) {
      if (found->kind == kBoundBoolField) return kValueTypeBool;
      if (found->kind == kBoundFloatField) return kValueTypeFloat;
    } else if (found->kind == kBoundObjectField) {
      return found->classId;
    }
  }
  ClearBound(out);
  return -1;
}

void StartBindingResolution() {
  // A second start keeps the existing registry and its tables.
  if (gRegistry != nullptr) return;
  InitBindingNameHashes();
  void* memory = AllocateAligned(sizeof(BindingHandlerRegistry), kMemoryTagBindingRegistry, kTableAlignment, __FILE__,
                                 __LINE__);
  if (memory == nullptr) return;  // reported by the allocator: nothing binds
  gRegistry = new (memory) BindingHandlerRegistry();
  SetFixedControllerNameLookup(&FindFixedControllerName);
  AddCallbackOnce(GetEngineEventList(kEventListScriptManager), &DropScriptFieldTablesOnReload);
}

void StopBindingResolution() {
  if (gRegistry == nullptr) return;
  // The lookup and the event callback installed at start are taken back before the registry they
  // belong with is destroyed.
  SetFixedControllerNameLookup(nullptr);
  GetEngineEventList(kEventListScriptManager).Remove(&DropScriptFieldTablesOnReload);
  // The registry was made with placement new, so its destructor is called by hand before the
  // memory is returned under the same tag.
  gRegistry->~BindingHandlerRegistry();
  FreeTagged(gRegistry, kMemoryTagBindingRegistry);
  gRegistry = nullptr;
}

BindingHandlerRegistry* GetBindingHandlerRegistry() { return gRegistry; }

int32_t FindFixedControllerName(uint32_t nameHash) {
  const BindingNameHash* names = InitBindingNameHashes();
  for (int i = 0; i < kBindingNameCount; ++i) {
    if (names[i].hash == nameHash) return i;
  }
  return -1;
}

// The registry's pairs live in the shared pair table, which the walk below reads in order.
AnimationBindingKey CreateCurveBinding([[maybe_unused]] BindingHandlerRegistry& registry, const char* path,
                                       ClassId classId, GlobalObjectId script, const char* attribute,
                                       bool isObjectCurve) {
  AnimationBindingKey key{};
  // A null path or attribute is hashed as an empty text, the same result as passing an empty
  // string.
  key.pathHash = ComputeCrc32String(path != nullptr ? path : "");
  key.attributeHash = ComputeCrc32String(attribute != nullptr ? attribute : "");
  key.script = script;
  key.classId = static_cast<uint16_t>(classId);
  key.isObjectReference = isObjectCurve ? 1 : 0;
  key.handlerKind = 0;
  // A fixed controller parameter is identified by its index, which replaces the attribute hash: if
  // the name is entry 5, attributeHash becomes 5. The return skips the handlers, so none can claim
  // the attribute afterwards.
  if (!isObjectCurve && classId == kClassIdControllerAnimationComponent) {
    const int32_t index = FindFixedControllerName(key.attributeHash);
    if (index >= 0) {
      key.attributeHash = static_cast<uint32_t>(index);
      key.handlerKind = kFixedControllerParameterHandler;
      return key;
    }
  }
  const TypeRegistry* types = GetTypeRegistry();
  // A class id outside the registry's range gets a key without handler, and the derivation test
  // below is not run with it.
  if (classId < 0 || types == nullptr || static_cast<uint32_t>(classId) > types->GetHighestClassId()) return key;
  const int32_t count = GetAnimationPropertyBindingCount();
  const CoreString attributeText(attribute != nullptr ? attribute : "");
  for (int32_t i = 0; i < count; ++i) {
    const AnimationPropertyBindingEntry entry = GetAnimationPropertyBindingAt(i);
    // A handler registered for a base class is also offered the attributes of derived classes.
    if (classId != entry.classId && !IsClassIdDerivedFrom(classId, entry.classId)) continue;
    AnimationBindingHandler* handler = entry.handler;
    // The first handler that claims the attribute wins, so registration order decides between two
    // that would both accept it.
    if (handler != nullptr && handler->ClaimAttribute(attributeText, isObjectCurve, key)) {
      key.handlerKind = static_cast<uint8_t>(entry.kind);
      break;
    }
  }
  return key;
}

ClassId ResolveBinding(BindingHandlerRegistry& registry, const AnimationBindingKey& binding, Component& transform,
                       BoundAnimationProperty& out) {
  Entity* entity = transform.GetOwner();
  // A claimed attribute goes to its handler whatever its class, so the cases below see only keys
  // with a handlerKind of 0.
  if (binding.handlerKind != 0) return ResolveHandlerBinding(registry, binding, entity, out);
  switch (binding.classId) {
    case kClassIdEntity:
      // The animated object itself cannot be switched off.
      if (binding.attributeHash != registry.activeAttributeHash || binding.pathHash == 0 || entity == nullptr) {
        return -1;
      }
      // The target is the entity itself, not a component; GetBoundFloat and SetBoundFloat rely on
      // that when they cast it back.
      out = BoundAnimationProperty{0, kBoundEntityActive, nullptr, entity};
      return kValueTypeBool;
    case kClassIdControllerAnimationComponent:
      // A type is reported but out is not filled. In a zeroed property the kind stays 0, and the
      // write loops pass over it.
      return kValueTypeFloat;  // controller parameters are driven through the clip set
    case kClassIdScriptComponent:
      return ResolveScriptFieldBinding(registry, binding, entity, out);
    default:
      return ResolveComponentFieldBinding(registry, binding, entity, out);
  }
}

ClassId ResolveObjectBinding(BindingHandlerRegistry& registry, const AnimationBindingKey& binding, Component& transform,
                             BoundAnimationProperty& out) {
  if (binding.handlerKind != 0) return ResolveHandlerBinding(registry, binding, transform.GetOwner(), out);
  return -1;
}

float GetBoundFloat(const BoundAnimationProperty& bound) {
  switch (bound.kind) {
    case kBoundFloatField: {
      float value;
      // Copied byte by byte, so the field's address needs no particular alignment.
      std::memcpy(&value, reinterpret_cast<const void*>(bound.entryIndex), sizeof value);
      return value;
    }
    case kBoundBoolField:
      return *reinterpret_cast<const uint8_t*>(bound.entryIndex) != 0 ? 1.0f : 0.0f;
    case kBoundEntityActive:
      return static_cast<Entity*>(bound.target)->GetActiveSelf() ? 1.0f : 0.0f;
    default:
      return bound.handler != nullptr ? bound.handler->GetValue(bound) : 0.0f;
  }
}

bool SetBoundFloat(const BoundAnimationProperty& bound, float value) {
  // With the thresholds at 0.001 and -0.001, 0.002 and -0.5 switch on while 0 and 0.001 switch
  // off. NaN fails both comparisons and switches off.
  const bool on = value > kBoolUpperThreshold || value < kBoolLowerThreshold;
  switch (bound.kind) {
    case kBoundFloatField: {
      void* target = reinterpret_cast<void*>(bound.entryIndex);
      float old;
      std::memcpy(&old, target, sizeof old);
      std::memcpy(target, &value, sizeof value);
      // The value is stored in either case; the comparison only decides whether the component is
      // told. NaN differs from itself and so reports a change on each write.
      return old != value;
    }
    case kBoundBoolField: {
      auto* target = reinterpret_cast<uint8_t*>(bound.entryIndex);
      const uint8_t old = *target;
      *target = on ? 1 : 0;
      // Compares raw bytes: a stored 2 overwritten with 1 counts as a change although both mean
      // true.
      return old != *target;
    }
    case kBoundEntityActive:
      static_cast<Entity*>(bound.target)->SetActive(on);
      return false;
    default:
      if (bound.handler != nullptr) bound.handler->SetValue(bound, value);
      return false;
  }
}

// Object fields of managed objects come with the script components; handlers take the others.
Object* GetBoundObject(const BoundAnimationProperty& bound) {
  return bound.kind != kBoundObjectField && bound.handler != nullptr ? bound.handler->GetObject(bound) : nullptr;
}

bool SetBoundObject(const BoundAnimationProperty& bound, Object* object) {
  if (bound.kind != kBoundObjectField && bound.handler != nullptr) bound.handler->SetObject(bound, object);
  // No change is reported, so the write loop sends no notice for object properties.
  return false;
}

void NotifyAnimatedFieldChanged(Object* component) {
  // Null is accepted because the write loop passes its "no component yet" state through here.
  if (component != nullptr) component->CompleteSetup(kAnimatedFieldsSetupMode);
}

bool IsTransformClassId(ClassId classId) {
  return classId == kClassIdTransformComponent || classId == kClassIdAnimatedTransform;
}
