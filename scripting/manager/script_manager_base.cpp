/*
 * Keeps the links between managed classes and engine types, and opens assembly files for the
 * loading code. After a load, RunPostLoadSteps fills the core class record and then the type
 * tables, which read that record. Before an unload, RunPreUnloadSteps empties both, because the
 * class handles in them belong to the loaded assemblies. The look-ups are binary searches over
 * arrays sorted by handle address, so whatever adds an entry must keep that order. The script
 * class records form a separate map that neither step touches; entries come and go through their
 * own register and drop methods.
 */
#include "scripting/manager/script_manager_base.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "objects/core/core_classes.h"
#include "objects/core/object.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/manager/assembly_image_check.h"
#include "scripting/manager/script_manager.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/game_script_runtime.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/runtime_path_form.h"
#include "scripting/script_runtime_api.h"

namespace {

// Built-in value types that managed classes stand for, by class id.
constexpr ClassId kBuiltinInt32ClassId = 100000;
constexpr ClassId kBuiltinBooleanClassId = 100001;
constexpr ClassId kBuiltinFloatClassId = 100002;
constexpr ClassId kBuiltinPhysicsEventClassId = 100004;
constexpr ClassId kBuiltinPhysicsEvent2DClassId = 100007;

}  // namespace

ScriptManagerBase::ScriptManagerBase(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  scripts.tag = kMemoryTagScriptManagerTables;
  classesByTreeIndex.tag = kMemoryTagScriptManagerTables;
  engineTypesByClass.tag = kMemoryTagScriptManagerTables;
  scriptClassRecords.tag = kMemoryTagScriptManagerTables;
  // The slot is taken in the base constructor, so GetScriptManager already returns this object
  // while the derived constructor is still running.
  SetGlobalSlot(kSlotScriptManager, this);
}

ScriptManagerBase::~ScriptManagerBase() {
  engineTypesByClass.FreeStorage();
  classesByTreeIndex.FreeStorage();
  scripts.FreeStorage();
  // The records are not released here: their users release them.
  scriptClassRecords.FreeStorage();
  ClearGlobalSlotsHolding(this);
}

// The downcast relies on the slot holding a ScriptManager, although it is the base constructor
// that puts its own pointer there.
ScriptManager* GetScriptManager() { return static_cast<ScriptManager*>(GetGlobalSlot(kSlotScriptManager)); }

void ScriptManagerBase::AddScriptAsset(GlobalObjectId id) {
  GlobalObjectId* end = scripts.data + scripts.size;
  // The search gives both the duplicate test and the insert position, which keeps the list sorted.
  // With {3, 7} and id 5 it stops at 7, so 5 goes in at index 1; with id 7 it stops at the equal
  // entry and nothing changes.
  GlobalObjectId* at = std::lower_bound(scripts.data, end, id);
  if (at != end && *at == id) return;
  if (scripts.Insert(static_cast<size_t>(at - scripts.data), id) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The script list could not grow; script asset %d is not listed", id);
  }
}

// The order matters: BuildScriptTypeTables takes the boolean, int32 and single classes from the
// record that LoadCoreScriptClasses fills.
void ScriptManagerBase::RunPostLoadSteps() {
  LoadCoreScriptClasses();
  BuildScriptTypeTables();
}

void ScriptManagerBase::RunPreUnloadSteps() {
  FreeScriptClassCaches(coreScriptClasses);
  // The user-data words are cleared through the pairs, so this has to happen before the pairs are
  // dropped and while the managed classes still exist. With both sizes at 0, every type look-up
  // answers null until the next build.
  for (const EngineTypePair& pair : engineTypesByClass) SetManagedClassUserData(pair.managedClass, nullptr);
  engineTypesByClass.size = 0;
  classesByTreeIndex.size = 0;
}

void ScriptManagerBase::LoadCoreScriptClasses() {
  BuildCommonScriptClasses(coreScriptClasses);
  const ManagedMethodRef& setFolder = GetCommonManagedTypes().folderSettingMethod;
  // The folder method is optional: without it the core classes are still built and only the
  // hand-over of the folder is skipped.
  if (setFolder.IsEmpty()) return;
  CoreString folder = GetCurrentFolderPath();
  // An empty folder stays empty, since a lone "/" would name the root instead. A folder
  // "games/demo" becomes "games/demo/" before it is converted to the runtime's form.
  if (folder.Size() > 0) folder.Append("/");
  ConvertPathForScriptRuntime(folder);
  ManagedMethodCall call;
  call.Construct(setFolder.method, setFolder.IsInstance());
  call.AddString(folder.CStr());
  ManagedObject* exception = nullptr;
  call.Invoke(&exception, 0);  // an exception is reported by the call
}

void ScriptManagerBase::BuildScriptTypeTables() {
  // After RunPreUnloadSteps this loop has nothing to do. It matters when the tables are rebuilt
  // without an unload, where a class that loses its pair must not keep its old type pointer.
  for (const EngineTypePair& pair : engineTypesByClass) SetManagedClassUserData(pair.managedClass, nullptr);
  engineTypesByClass.size = 0;
  classesByTreeIndex.size = 0;
  DynamicArray<TypeInfo*> types;
  types.tag = kMemoryTagThreadTemp;
  TypeInfo::FindAllDerivedTypes(Object::GetRootTypeInfo(), types, 0);
  const auto count = static_cast<size_t>(GetRuntimeTypeTable().count);
  // If either table cannot grow, both stay at size 0, so look-ups find nothing instead of reading
  // a half-filled table.
  if (!classesByTreeIndex.ReserveElements(count) || !engineTypesByClass.ReserveElements(types.size + 5)) {
    ENGINE_REPORT(kReportMemoryError, "The managed class tables of %zu engine classes could not be made", count);
    types.FreeStorage();
    return;
  }
  classesByTreeIndex.size = count;
  // Tree indices that no type below fills must read as null, so the whole table is cleared first.
  std::fill_n(classesByTreeIndex.data, count, nullptr);

  // When this base class is not found, no class can pass the derivation test: every tree entry
  // stays null and only the built-in pairs below are added.
  ManagedClass* base = LookUpManagedClassByStrings(kEngineAssemblyName, kEngineNamespaces[0], kEngineObjectClassName);
  for (TypeInfo* type : types) {
    ManagedClass* own = FindEngineManagedClass(type->className);
    bool ownDerives = own != nullptr && base != nullptr && IsClassSubclassOf(own, base);
    ManagedClass* chosen = own;
    if (!ownDerives) {
      // The type's own class was just rejected, so the search starts at its parent. The root type
      // has no parent to try and gets null.
      chosen = type == Object::GetRootTypeInfo() ? nullptr : FindManagedClassForTypeOrBases(type->parent, base);
    }
    if (type->firstTreeIndex >= 0 && static_cast<size_t>(type->firstTreeIndex) < count) {
      classesByTreeIndex.data[type->firstTreeIndex] = chosen;
    }
    // Only a type with its own class gets a pair. A type that borrows a base's class appears in
    // the tree table alone, so going back from that managed class gives the base type and not the
    // borrower.
    if (ownDerives) {
      engineTypesByClass.PushBack({own, type});
      SetManagedClassUserData(own, type);
    }
  }
  types.FreeStorage();

  // Built-in types get a pair but no user-data word, and are left out when either the class or the
  // type is missing.
  auto addBuiltin = [this](ManagedClass* managedClass, ClassId classId) {
    TypeInfo* type = FindTypeById(classId);
    if (managedClass != nullptr && type != nullptr) engineTypesByClass.PushBack({managedClass, type});
  };
  // These classes are found by the registered type's name; the basic value types further down come
  // straight from the core class record.
  auto namedBuiltin = [](ClassId classId) -> ManagedClass* {
    TypeInfo* type = FindTypeById(classId);
    return type != nullptr && type->className != nullptr ? FindEngineManagedClass(type->className) : nullptr;
  };
  addBuiltin(namedBuiltin(kBuiltinPhysicsEventClassId), kBuiltinPhysicsEventClassId);
  addBuiltin(namedBuiltin(kBuiltinPhysicsEvent2DClassId), kBuiltinPhysicsEvent2DClassId);
  addBuiltin(namedBuiltin(kValueTypeCharacterHit), kValueTypeCharacterHit);
  addBuiltin(coreScriptClasses.booleanClass, kBuiltinBooleanClassId);
  addBuiltin(coreScriptClasses.int32Class, kBuiltinInt32ClassId);
  addBuiltin(coreScriptClasses.singleClass, kBuiltinFloatClassId);

  // Sorted by handle; of equal classes the pair added first (an engine class before a value type)
  // stays.
  EngineTypePair* first = engineTypesByClass.data;
  EngineTypePair* last = first + engineTypesByClass.size;
  std::stable_sort(first, last, [](const EngineTypePair& a, const EngineTypePair& b) {
    return reinterpret_cast<uintptr_t>(a.managedClass) < reinterpret_cast<uintptr_t>(b.managedClass);
  });
  // Sorting has put equal classes side by side, which std::unique needs. It only moves the kept
  // pairs forward: for classes A, B, B the new end is 2, and setting the size drops the leftover
  // third.
  last = std::unique(first, last, [](const EngineTypePair& a, const EngineTypePair& b) {
    return a.managedClass == b.managedClass;
  });
  engineTypesByClass.size = static_cast<size_t>(last - first);
}

TypeInfo* ScriptManagerBase::FindEngineTypeForManagedClass(ManagedClass* managedClass) const {
  const EngineTypePair* first = engineTypesByClass.data;
  const EngineTypePair* last = first + engineTypesByClass.size;
  const auto key = reinterpret_cast<uintptr_t>(managedClass);
  const EngineTypePair* found = std::lower_bound(first, last, key, [](const EngineTypePair& pair, uintptr_t value) {
    return reinterpret_cast<uintptr_t>(pair.managedClass) < value;
  });
  // The lower bound may be the next larger handle, so equality is checked. A null class finds
  // nothing, because no pair is stored with a null class.
  return found != last && found->managedClass == managedClass ? found->type : nullptr;
}

ManagedClass* ScriptManagerBase::GetManagedClassOfTreeIndex(uint32_t classTreeIndex) const {
  return classTreeIndex < classesByTreeIndex.size ? classesByTreeIndex.data[classTreeIndex] : nullptr;
}

namespace {
ScriptManagerBase::ScriptClassRecordEntry* LowerBoundRecord(DynamicArray<ScriptManagerBase::ScriptClassRecordEntry>& map,
                                                            ManagedClass* managedClass) {
  return std::lower_bound(map.begin(), map.end(), reinterpret_cast<uintptr_t>(managedClass),
                          [](const ScriptManagerBase::ScriptClassRecordEntry& entry, uintptr_t key) {
                            return reinterpret_cast<uintptr_t>(entry.managedClass) < key;
                          });
}
}  // namespace

ScriptClassRecord* ScriptManagerBase::FindScriptClassRecord(ManagedClass* managedClass) const {
  // The cast only lets this const method share the search helper; the map is not changed here.
  auto& map = const_cast<DynamicArray<ScriptClassRecordEntry>&>(scriptClassRecords);
  ScriptClassRecordEntry* at = LowerBoundRecord(map, managedClass);
  return at != map.end() && at->managedClass == managedClass ? at->record : nullptr;
}

bool ScriptManagerBase::RegisterScriptClassRecord(ScriptClassRecord* record) {
  if (record == nullptr) return false;
  ManagedClass* key = record->mapKey;
  ScriptClassRecordEntry* at = LowerBoundRecord(scriptClassRecords, key);
  if (at != scriptClassRecords.end() && at->managedClass == key) {
    // A different record already under this key is kept and the answer is still true, so true does
    // not prove that the given record is the one in the map. The reference count is not changed
    // here.
    if (at->record == nullptr) at->record = record;
    return true;
  }
  if (scriptClassRecords.Insert(static_cast<size_t>(at - scriptClassRecords.begin()), {key, record}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The script class map could not grow");
    return false;
  }
  return true;
}

void ScriptManagerBase::DropScriptClassRecordIfUnused(ManagedClass* managedClass) {
  ScriptClassRecordEntry* at = LowerBoundRecord(scriptClassRecords, managedClass);
  if (at == scriptClassRecords.end() || at->managedClass != managedClass) return;
  ScriptClassRecord* record = at->record;
  // A count of 1 is the map's own reference; anything above it means another user, and the entry
  // stays. An entry with a null record is simply erased.
  if (record != nullptr && record->refCount.load() > 1) return;
  // Closes the gap and keeps the order: with 4 entries and index 1 erased, the 2 behind it move
  // down. The record pointer was copied before, as this overwrites the entry, and the release
  // comes last so the map never lists a released record.
  std::memmove(static_cast<void*>(at), static_cast<const void*>(at + 1),
               static_cast<size_t>(scriptClassRecords.end() - (at + 1)) * sizeof *at);
  --scriptClassRecords.size;
  if (record != nullptr) ReleaseScriptClassRecord(record);
}

namespace {
// Engine classes whose managed class bears another name.
struct RenamedManagedClass {
  const char* engineName;
  const char* managedName;
};
constexpr RenamedManagedClass kRenamedManagedClasses[] = {{"SceneRenderSettings", "SceneRenderValues"}};
}  // namespace

ManagedClass* FindEngineManagedClass(const char* engineClassName) {
  if (engineClassName == nullptr) return nullptr;
  for (const RenamedManagedClass& renamed : kRenamedManagedClasses) {
    if (std::strcmp(renamed.engineName, engineClassName) == 0) engineClassName = renamed.managedName;
  }
  for (const char* space : kEngineNamespaces) {
    // The first namespace that has the class wins, so the order of kEngineNamespaces decides
    // between equal names.
    if (ManagedClass* found = LookUpManagedClassByStrings(kEngineAssemblyName, space, engineClassName)) return found;
  }
  return nullptr;
}

ManagedClass* FindManagedClassForTypeOrBases(const TypeInfo* type, ManagedClass* baseClass) {
  if (baseClass == nullptr) return nullptr;
  for (; type != nullptr; type = type->parent) {
    ManagedClass* found = FindEngineManagedClass(type->className);
    // A class that merely shares the name but does not derive from baseClass is passed over, and
    // the walk goes on to the parent.
    if (found != nullptr && IsClassSubclassOf(found, baseClass)) return found;
  }
  return nullptr;
}

ManagedClass* LookUpManagedClassByStrings(const char* assemblyName, const char* nameSpace, const char* className) {
  return FindClassInAssemblyByText(assemblyName, nameSpace, className);
}

const CoreString* FindAssemblyName(const CoreString* begin, const CoreString* end, const CoreString& name) {
  for (const CoreString* at = begin; at != end; ++at) {
    if (*at == name) return at;
  }
  return end;
}

ManagedAssembly* LoadAssemblyFromFile(const char* data, uint32_t size, const char* path) {
  CoreString resolved = ResolveFilePath(CoreString(path));
  ConvertPathForScriptRuntime(resolved);
  CoreString contents;
  // With null data the size argument is ignored and replaced by the file's. The contents string is
  // declared outside this block because data points into it until the function returns.
  if (data == nullptr) {
    if (!ReadFileToString(contents, resolved)) return nullptr;
    data = contents.CStr();
    size = static_cast<uint32_t>(contents.Size());
  }
  // The runtime stops the process on the first bad index it meets, often when a method first runs:
  // a damaged file is refused here, with its fault, while the game can still go on without it.
  CoreString damage;
  if (!CheckAssemblyImage(reinterpret_cast<const uint8_t*>(data), size, damage)) {
    ENGINE_REPORT(kReportError, "The assembly %s is damaged and is not loaded: %s", path, damage.CStr());
    return nullptr;
  }
  int32_t status = 0;
  ManagedImage* image =
      gScriptRuntimeApi.RuntimeImageOpenFromData(const_cast<char*>(data), size, 1, &status, 0, resolved.CStr());
  if (status != 0 || image == nullptr) {
    LogFormatted("The assembly image %s could not be opened\n", path);
    return nullptr;
  }
  LogFormatted("Loading assembly %s\n", resolved.CStr());
  ManagedAssembly* assembly = gScriptRuntimeApi.RuntimeAssemblyLoadFromImage(image, resolved.CStr(), &status, 0);
  // The image is closed before the result is tested, so a failed assembly load releases it as
  // well.
  gScriptRuntimeApi.RuntimeImageClose(image);
  if (status == 0 && assembly != nullptr) return assembly;
  LogFormatted("The assembly %s could not be loaded\n", path);
  return nullptr;
}
