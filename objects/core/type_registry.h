// The type registry: every engine class registers once at start-up with a numeric ClassId and a
// static TypeInfo. The registry finds classes by id and by name, numbers the class tree once so that
// every class and its subclasses occupy one contiguous run of tree indices (an is-a test is one
// unsigned range check), publishes the table from tree index to TypeInfo, keeps three optional class
// callbacks per class and creates placeholder types for ids that data names but no class has.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/int_hash_map.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/threads/read_write_lock.h"

class Object;

using ClassId = int32_t;
using ClassTreeIndex = int32_t;

// Tags of the registry's maps and class-callback array, and of the object model's own records.
constexpr MemoryTag kMemoryTagTypeRegistryTables = 6;
constexpr MemoryTag kMemoryTagObjectModel = 50;

// firstTreeIndex of a class that is not numbered (the value every registration passes).
constexpr ClassTreeIndex kUnnumberedClassTreeIndex = INT32_MIN;
// Class ids that have a ClassRange: 0..364 for the root and the engine classes, and the twelve
// built-in value types 100000..100011.
constexpr ClassId kClassRangeCount = 365;
constexpr ClassId kFirstValueTypeClassId = 100000;
constexpr ClassId kValueTypeCount = 12;
// The tree index is an 11-bit field of ObjectFlags, so at most this many classes can be numbered.
constexpr int32_t kMaxNumberedClasses = 2048;

// Case modes of FindTypeByName.
constexpr int32_t kTypeNameExact = 0;
constexpr int32_t kTypeNameIgnoreCase = 1;

// (memory tag, creation mode) -> a new constructed instance under that tag; null for abstract classes.
using CreateObjectFunction = Object* (*)(MemoryTag memoryTag, int32_t creationMode);
using ClassCallback = void (*)();

// One static record per class, owned by the class's code and filled by RegisterType.
struct TypeInfo {
  TypeInfo* parent;                     // base class; null for a root
  CreateObjectFunction createFunction;  // null for the root and value types
  const char* className;
  const char* nameQualifier;  // stored, read nowhere
  ClassId classId;
  int32_t objectSize;              // sizeof the class; 0 for value types, -1 for placeholders
  ClassTreeIndex firstTreeIndex;   // kUnnumberedClassTreeIndex until numbered
  int32_t subtreeCount;            // classes in the subtree, the class itself included; 0 until numbered
  uint8_t isAbstract;
  uint8_t markedAtRegistration;
  uint8_t markedAtRunTime;  // set by TypeRegistry::MarkClass
  uint8_t isExcluded;       // known by id only: no name, no tree index, no range
  // The objects createFunction makes keep Object's CompleteSetup, which does nothing: a load that
  // finishes many of them need not reach each object to make the call.
  uint8_t keepsEmptySetup;

  // Appends typeInfo and every class of its subtree in tree order (the class itself first); with
  // onlyConcrete equal to 1 the abstract ones are left out.
  static void FindAllDerivedTypes(const TypeInfo* typeInfo, DynamicArray<TypeInfo*>& out, int32_t onlyConcrete);
};

struct ClassCallbacks {
  ClassCallback initializeClass;
  ClassCallback postInitializeClass;
  ClassCallback cleanupClass;
};

// What each class's registration function passes to RegisterType: the TypeInfo fields, the class's
// own record that registration fills, and the class callbacks.
struct TypeRegistration {
  TypeInfo info;
  TypeInfo* typeInfoStorage;
  ClassCallback initializeClass;
  ClassCallback postInitializeClass;
  ClassCallback cleanupClass;
};

struct ClassRange {
  ClassTreeIndex firstTreeIndex;  // kUnnumberedClassTreeIndex when the id has no numbered class
  int32_t subtreeCount;           // 0 when none
};

// The process-wide table from tree index to TypeInfo; count is 0 before Finalize and after the
// registry is destroyed.
struct RuntimeTypeTable {
  int32_t count;
  TypeInfo* types[kMaxNumberedClasses];
};
RuntimeTypeTable& GetRuntimeTypeTable();
// The class of a tree index, or null when no numbered class has it.
TypeInfo* GetTypeOfTreeIndex(uint32_t treeIndex);

// The id maps hash a class id with FNV-1a over its four bytes, most significant first.
struct ClassIdHash {
  uint32_t operator()(ClassId classId) const;
};
// The name map hashes the text with FNV-1a and compares texts bytewise; a null key is the empty key.
struct ClassNameHash {
  uint32_t operator()(const char* name) const;
};
struct ClassNameEqual {
  bool operator()(const char* a, const char* b) const;
};
using StringKeyHashMap = IntHashMap<const char*, TypeInfo*, ClassNameHash, ClassNameEqual>;
using ClassIdTypeMap = IntHashMap<ClassId, TypeInfo*, ClassIdHash>;

class TypeRegistry {
 public:
  explicit TypeRegistry(RuntimeTypeTable* runtimeTypeTable);
  ~TypeRegistry();
  TypeRegistry(const TypeRegistry&) = delete;
  TypeRegistry& operator=(const TypeRegistry&) = delete;

  void RegisterType(const TypeRegistration& registration);
  void RegisterBuiltinValueType(ClassId classId, TypeInfo* typeInfoStorage, const char* name,
                                const char* nameQualifier);
  // Numbers the class tree and fills the range tables and the RuntimeTypeTable. Runs once: a later
  // call is reported and changes nothing.
  void Finalize();
  bool IsFinalized() const { return finalized_; }

  TypeInfo* FindTypeById(ClassId classId) const;
  TypeInfo* FindTypeByName(const char* name, int32_t mode) const;
  void FindAllDerivedClassIds(ClassId classId, DynamicArray<ClassId>& out, int32_t onlyConcrete) const;

  // {kUnnumberedClassTreeIndex, 0} for ids outside both range tables.
  ClassRange GetClassRange(ClassId classId) const;
  bool IsClassIdDerivedFrom(ClassId derived, ClassId base) const;

  void MarkClass(ClassId classId);
  TypeInfo* GetOrCreatePlaceholderType(ClassId classId);

  void CallInitializeClassCallbacks();
  void CallPostInitializeClassCallbacks();
  void CallCleanupClassCallbacks();
  // Takes the numbering off every class record it holds: the records outlive the registry, and a
  // class the next registry leaves out would keep a range that other classes fill there.
  void UnnumberClasses();

  uint32_t GetHighestClassId() const { return highestClassId_; }
  const ClassIdTypeMap& GetTypesById() const { return typesById_; }

 private:
  void CheckDuplicateClassId(ClassId classId, const char* className) const;
  void AssignClassTreeIndices();
  void CallClassCallbacks(ClassCallback ClassCallbacks::*which);

  uint32_t highestClassId_ = 0;
  bool finalized_ = false;
  DynamicArray<ClassRange> classRanges_;
  DynamicArray<ClassRange> valueTypeRanges_;
  RuntimeTypeTable* runtimeTypeTable_;
  DynamicArray<ClassCallbacks> classCallbacks_;
  StringKeyHashMap typesByName_;
  ClassIdTypeMap typesById_;
  ReadWriteLock placeholderLock_;  // guards placeholderTypes_ only
  ClassIdTypeMap placeholderTypes_;
};

// The process's registry: null before CreateTypeRegistry and after DestroyTypeRegistry.
TypeRegistry* GetTypeRegistry();
void CreateTypeRegistry();
void DestroyTypeRegistry();

// Registration and look-up on the process's registry.
void RegisterType(const TypeRegistration& registration);
void RegisterBuiltinValueType(ClassId classId, TypeInfo* typeInfoStorage, const char* name,
                              const char* nameQualifier);
TypeInfo* FindTypeById(ClassId classId);
TypeInfo* FindTypeByName(const char* name, int32_t mode);
bool IsClassIdDerivedFrom(ClassId derived, ClassId base);
