// The base of the script manager: what the rest of the bridge asks it about. The sorted list of the
// game's script assets, the core class record, the managed class that stands for each engine class
// (by class-tree index, the nearest engine base's class for classes without their own), the sorted
// pairs from managed classes back to engine types, and the assembly look-ups the loading uses. The
// tables are rebuilt after every assembly load and hold until the next unload.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/bit_array.h"
#include "objects/core/manager_object.h"
#include "objects/core/type_registry.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "scripting/classes/script_class_caches.h"

constexpr MemoryTag kMemoryTagScriptManagerTables = 76;
constexpr MemoryTag kMemoryTagAssemblyBitSet = 5;

class ScriptManager;
struct ScriptClassRecord;

// A managed class and the engine class or built-in value type it stands for.
struct EngineTypePair {
  ManagedClass* managedClass;
  TypeInfo* type;
};

class ScriptManagerBase : public GlobalManager {
 public:
  // Empty tables; the manager takes global slot 5.
  ScriptManagerBase(MemoryTag memoryTag, int32_t creationMode);
  ~ScriptManagerBase() override;
  ScriptManagerBase(const ScriptManagerBase&) = delete;
  ScriptManagerBase& operator=(const ScriptManagerBase&) = delete;

  // Inserts the id at its sorted place (ascending, signed); nothing when it is there already.
  void AddScriptAsset(GlobalObjectId id);

  // After each assembly load: the common managed types, the core classes (LoadCoreScriptClasses),
  // then the type tables. Before each unload: the class caches freed and the tables emptied.
  void RunPostLoadSteps();
  void RunPreUnloadSteps();
  // BuildCommonScriptClasses on the manager's record, then the current folder handed to managed
  // code (with a '/' appended when it is not empty).
  void LoadCoreScriptClasses();
  // Rebuilds classesByTreeIndex, engineTypesByClass and the classes' user-data words.
  void BuildScriptTypeTables();

  // Binary search of engineTypesByClass; null when the class has no pair.
  TypeInfo* FindEngineTypeForManagedClass(ManagedClass* managedClass) const;
  // The managed class of an engine class, by tree index; null outside the table.
  ManagedClass* GetManagedClassOfTreeIndex(uint32_t classTreeIndex) const;

  // The shared record of each script class (the map's entry holds one reference of it).
  ScriptClassRecord* FindScriptClassRecord(ManagedClass* managedClass) const;
  // Enters the record under its map key unless a non-null record is there already. False when
  // the map could not grow (reported).
  bool RegisterScriptClassRecord(ScriptClassRecord* record);
  // When only the map still holds the class's record: the entry is erased and the record released.
  void DropScriptClassRecordIfUnused(ManagedClass* managedClass);
  size_t GetScriptClassRecordCount() const { return scriptClassRecords.size; }

  DynamicArray<GlobalObjectId> scripts;
  CoreScriptClasses coreScriptClasses{};
  DynamicArray<ManagedClass*> classesByTreeIndex;
  DynamicArray<EngineTypePair> engineTypesByClass;
  // Sorted by the class handle.
  struct ScriptClassRecordEntry {
    ManagedClass* managedClass;
    ScriptClassRecord* record;
  };
  DynamicArray<ScriptClassRecordEntry> scriptClassRecords;
};

// The object of global slot 5, or null.
ScriptManager* GetScriptManager();

// The engine assembly's class of that engine class name (under its managed name where the two
// differ), trying the engine namespaces in order; null when none.
ManagedClass* FindEngineManagedClass(const char* engineClassName);
// From type up its parents, the first whose engine managed class derives from baseClass; null after
// the root was tried.
ManagedClass* FindManagedClassForTypeOrBases(const TypeInfo* type, ManagedClass* baseClass);
// FindClassInAssembly of the script manager (or of the loaded assemblies without one) on plain texts.
ManagedClass* LookUpManagedClassByStrings(const char* assemblyName, const char* nameSpace, const char* className);
// The first name of the range equal to name (same length and bytes), or end.
const CoreString* FindAssemblyName(const CoreString* begin, const CoreString* end, const CoreString& name);
// The assembly of the data (or, with null data, of the file at path, resolved through the mounts);
// null after one log line when the runtime refuses the image or the assembly, null without one when
// the file cannot be read. The image is closed in every case.
ManagedAssembly* LoadAssemblyFromFile(const char* data, uint32_t size, const char* path);
