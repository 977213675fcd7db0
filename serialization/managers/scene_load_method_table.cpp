/*
 * Calls managed methods named in a loaded table just before and just after a scene's objects are
 * activated. The lists hold indices into the method entries, a method entry names a class entry,
 * and a class entry names its assembly and namespace, so the arrays only make sense together. The
 * two static handlers are put on the engine's event lists by functions handed over with the class
 * definition. When a load event arrives they find the table through its global slot and pass two
 * of its lists to RunMethods, which resolves the names afresh for each call.
 */
#include "serialization/managers/scene_load_method_table.h"

#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "serialization/archives/archives.h"

TypeInfo SceneLoadMethodTable::typeInfo;
const char* const ManagedClassEntry::kTransferTypeName = kTypeNameManagedClassEntry;
const char* const ManagedMethodEntry::kTransferTypeName = kTypeNameManagedMethodEntry;

namespace {

constexpr int32_t kLoadModeRunsMethodsA = 2;
constexpr int32_t kLoadModeRunsMethodsB = 4;

// Both handlers ask this one test, so the before lists and the after lists run for the same loads:
// modes 2 and 4 pass, mode 3 does not.
bool RunsMethods(int32_t mode) { return mode == kLoadModeRunsMethodsA || mode == kLoadModeRunsMethodsB; }

// The handlers are static and look the table up when they are called, so no table has to exist yet
// when they are added.
void SubscribeToSceneLoads() {
  GetEngineEventList(kEventListSceneActivating).Add(ToCallbackFunction(&SceneLoadMethodTable::RunBeforeActivation),
                                                    nullptr, nullptr);
  GetEngineEventList(kEventListSceneLoaded).Add(ToCallbackFunction(&SceneLoadMethodTable::RunAfterActivation),
                                                nullptr, nullptr);
}

void UnsubscribeFromSceneLoads() {
  // Removal goes by function, so these two lines must name the same list and handler pairs as the
  // Add calls above.
  GetEngineEventList(kEventListSceneActivating).Remove(ToCallbackFunction(&SceneLoadMethodTable::RunBeforeActivation));
  GetEngineEventList(kEventListSceneLoaded).Remove(ToCallbackFunction(&SceneLoadMethodTable::RunAfterActivation));
}

template <class T>
const T* At(const DynamicArray<T>& list, int32_t index) {
  // With three elements, indices 0 to 2 give an element and -1 or 3 give null. The pointer leads
  // into the array itself, so it must not be kept across a change of that array.
  return index >= 0 && static_cast<size_t>(index) < list.size ? &list[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

template <class Archive>
void ManagedClassEntry::Transfer(Archive& archive) {
  // The order of the fields and the places of the Align calls make up the stored layout for
  // archives that read by position, so neither can change without changing the data format.
  archive.Transfer(assemblyIndex, kAssemblyIndexFieldName);
  archive.Transfer(namespaceIndex, kNamespaceIndexFieldName);
  archive.Align();
  archive.Transfer(className, kClassNameFieldName);
  archive.Align();
  archive.Transfer(auxiliaryA, kAuxiliaryAFieldName);
  archive.Transfer(auxiliaryB, kAuxiliaryBFieldName);
  archive.Align();
  archive.Transfer(auxiliaryFlag, kAuxiliaryFlagFieldName);
  archive.Align();
}

template <class Archive>
void ManagedMethodEntry::Transfer(Archive& archive) {
  archive.Transfer(classIndex, kClassIndexFieldName);
  archive.Transfer(methodName, kMethodNameFieldName);
  archive.Align();
  archive.Transfer(auxiliary, kAuxiliaryFieldName);
  archive.Align();
}

SceneLoadMethodTable::SceneLoadMethodTable(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {}

SceneLoadMethodTable::~SceneLoadMethodTable() = default;

Object* SceneLoadMethodTable::Create(MemoryTag memoryTag, int32_t creationMode) {
  // The memory is taken first and the object built in it, so a failed allocation gives null and no
  // constructor runs.
  void* memory = AllocateAligned(sizeof(SceneLoadMethodTable), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) SceneLoadMethodTable(memoryTag, creationMode) : nullptr;
}

template <class Archive>
void SceneLoadMethodTable::Transfer(Archive& archive) {
  // The table holds strings and numbers only, so a pass over object references has nothing to
  // visit.
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    (void)archive;  // no references
  } else {
    TransferArrayField(assemblyNames, kAssemblyNamesFieldName, archive);
    TransferArrayField(namespaceNames, kNamespaceNamesFieldName, archive);
    archive.Align();
    TransferArrayField(classEntries, kClassEntriesFieldName, archive);
    archive.Align();
    TransferArrayField(methodEntries, kMethodEntriesFieldName, archive);
    archive.Align();
    // The stored order alternates before and after lists, unlike the order of running, where list
    // A is followed by list B of the same moment.
    TransferArrayField(beforeListA, kBeforeListAFieldName, archive);
    TransferArrayField(afterListA, kAfterListAFieldName, archive);
    TransferArrayField(beforeListB, kBeforeListBFieldName, archive);
    TransferArrayField(afterListB, kAfterListBFieldName, archive);
    archive.Align();
    archive.Align();
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SceneLoadMethodTable, "SceneLoadMethodTable")
ENGINE_INSTANTIATE_TRANSFERS(SceneLoadMethodTable);

void SceneLoadMethodTable::RunMethods(const RecordArray<int32_t>& list) const {
  RecordArray<int32_t> indices(kMemoryTagSceneLoadMethods);
  // If the copy fails, none of the methods run. Only the indices are copied: the entries are
  // looked up in the live table at each step, so a change made by one method is seen by the next.
  if (!indices.CopyFrom(list)) return;
  for (int32_t index : indices) {
    // Each lookup depends on the one before, and a null is carried down the chain. Index 2 might
    // lead to method entry 2 with class index 1, then to class entry 1 with assembly 0 and
    // namespace 3. Testing the last two results therefore also proves that method and owner are
    // not null.
    const ManagedMethodEntry* method = At(methodEntries, index);
    const ManagedClassEntry* owner = method != nullptr ? At(classEntries, method->classIndex) : nullptr;
    const CoreString* assembly = owner != nullptr ? At(assemblyNames, owner->assemblyIndex) : nullptr;
    const CoreString* nameSpace = owner != nullptr ? At(namespaceNames, owner->namespaceIndex) : nullptr;
    if (assembly == nullptr || nameSpace == nullptr) {
      ENGINE_REPORT(kReportWarning, "The scene-load method %d names an entry outside the method table; skipped",
                    static_cast<int>(index));
      continue;
    }
    ManagedMethodCall call;
    call.ConstructByName(assembly->CStr(), nameSpace->CStr(), owner->className.CStr(), method->methodName.CStr());
    if (call.method.IsEmpty()) continue;
    ManagedObject* exception = nullptr;
    // The loop does not look at the exception afterwards, so a method that throws does not keep
    // the later ones from being called.
    call.InvokeDefault(&exception);  // an exception is reported by the call
  }
}

void SceneLoadMethodTable::RunBeforeActivation(int32_t, LoadActivationQueue*, int32_t mode) {
  if (!RunsMethods(mode)) return;
  if (SceneLoadMethodTable* table = GetSceneLoadMethodTable()) {
    table->RunMethods(table->beforeListA);
    table->RunMethods(table->beforeListB);
  }
}

void SceneLoadMethodTable::RunAfterActivation(int32_t, LoadActivationQueue*, int32_t mode) {
  if (!RunsMethods(mode)) return;
  if (SceneLoadMethodTable* table = GetSceneLoadMethodTable()) {
    table->RunMethods(table->afterListA);
    table->RunMethods(table->afterListB);
  }
}

SceneLoadMethodTable* GetSceneLoadMethodTable() {
  // The cast is unchecked, so this slot must hold nothing but a SceneLoadMethodTable.
  return static_cast<SceneLoadMethodTable*>(GetGlobalSlot(kSceneLoadMethodTableSlot));
}

bool DefineSceneLoadMethodTableClass() {
  return DefineCoreClass(kClassIdSceneLoadMethodTable,
                         {&SceneLoadMethodTable::typeInfo, &SceneLoadMethodTable::Create,
                          static_cast<int32_t>(sizeof(SceneLoadMethodTable)), &SubscribeToSceneLoads, nullptr,
                          &UnsubscribeFromSceneLoads});
}
