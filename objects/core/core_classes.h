// Registration of the engine core's classes: the twelve built-in value types, then 83 classes in a
// fixed order, then (through the installed hook) the classes of the modules. Most of the 83 belong to
// other subsystems. The table fixes each one's id, name, parent and abstract mark now, so the class
// tree is numbered the same whether or not its owner has been built: an owner supplies the rest (its
// TypeInfo, create function, size and class callbacks) with DefineCoreClass before registration.
// Until then the class is registered from the table alone, marked abstract, and creates nothing.
#pragma once

#include <cstdint>

#include "objects/core/type_registry.h"

// Class ids the object model itself refers to.
constexpr ClassId kClassIdObject = 0;
constexpr ClassId kClassIdEntity = 1;
constexpr ClassId kClassIdComponent = 2;
constexpr ClassId kClassIdPerSceneManager = 3;
constexpr ClassId kClassIdTransformComponent = 4;
constexpr ClassId kClassIdGlobalManager = 6;
constexpr ClassId kClassIdEnableableComponent = 8;
constexpr ClassId kClassIdManagerObject = 9;
constexpr ClassId kClassIdContentObject = 18;
constexpr ClassId kClassIdScriptComponent = 114;
constexpr ClassId kClassIdScriptAsset = 115;
constexpr ClassId kClassIdAssetObject = 130;

// Built-in value types.
constexpr ClassId kValueTypeInt = 100000;
constexpr ClassId kValueTypeBool = 100001;
constexpr ClassId kValueTypeFloat = 100002;
constexpr ClassId kValueTypeManagedObject = 100003;
constexpr ClassId kValueTypePhysicsEvent = 100004;
constexpr ClassId kValueTypePhysicsEvent2D = 100007;
// A character capsule's hit of one move (the physics' native record).
constexpr ClassId kValueTypeCharacterHit = 100005;
// Their TypeInfo records, by id - 100000; valid (as addresses) before registration.
extern TypeInfo gBuiltinValueTypes[kValueTypeCount];
// Null for ids outside 100000..100011.
TypeInfo* GetBuiltinValueType(ClassId classId);

constexpr int32_t kCoreClassCount = 83;

struct CoreClassRecord {
  ClassId classId;
  const char* className;
  ClassId parentId;
  bool isAbstract;
};
// The 83 records in registration order.
// entry point for tests' checks: the core class rows in order; game has no reader.
const CoreClassRecord* GetCoreClassTable();
// The record of an id; null when the id is not a core class.
const CoreClassRecord* FindCoreClassRecord(ClassId classId);

// What the owner of a core class supplies. createFunction is ignored for abstract classes.
struct CoreClassDefinition {
  TypeInfo* typeInfoStorage;
  CreateObjectFunction createFunction;
  int32_t objectSize;
  ClassCallback initializeClass;
  ClassCallback postInitializeClass;
  ClassCallback cleanupClass;
};
// Takes effect at the next RegisterCoreClasses. False (reported) for ids that are not core classes.
bool DefineCoreClass(ClassId classId, const CoreClassDefinition& definition);
// Forgets a definition given with DefineCoreClass (the class goes back to its built-in definition or
// to the table alone).
void UndefineCoreClass(ClassId classId);
// The TypeInfo a core class registers into: its owner's, or the table's own record while it has no
// owner. Null for ids that are not core classes.
TypeInfo* GetCoreClassTypeInfo(ClassId classId);
// Whether the class is registered from the table alone (size -1, abstract, creates nothing).
// entry point for tests' checks: which core classes are placeholders; game has no reader.
bool IsCoreClassPlaceholder(ClassId classId);

void RegisterBuiltinValueTypes();
// After InitializeObjectSystem, before the class tree is numbered: value types, the 83 classes in
// table order, then the module classes through the installed hook.
void RegisterCoreClasses();

// The module registry (created on first use, above this layer) registers the classes of all modules
// once; the application installs it here. A null hook registers no module classes.
using ModuleClassRegistration = void (*)();
void SetModuleClassRegistration(ModuleClassRegistration registration);
