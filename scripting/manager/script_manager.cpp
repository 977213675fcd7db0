#include "scripting/manager/script_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/files/file_system.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/system/time_ticks.h"
#include "foundation/text/path_text.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "scripting/assets/script_asset.h"
#include "scripting/bindings/managed_record_layouts.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/components/script_component.h"
#include "scripting/game_script_runtime.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/manager/native_library_callbacks.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/wrappers/script_object_wrappers.h"

TypeInfo ScriptManager::typeInfo;

namespace {

// An assembly that could not be loaded: an error that goes to the log as well.
constexpr uint32_t kReportAssemblyNotLoaded = 0x44;

bool Equal(const CoreString& a, const char* b) { return a.Size() == std::strlen(b) && std::memcmp(a.CStr(), b, a.Size()) == 0; }

void FreeNames(DynamicArray<CoreString>& names) {
  for (CoreString& name : names) name.~CoreString();
  names.size = 0;
  names.FreeStorage();
}

bool ContainsName(const DynamicArray<CoreString>& names, const CoreString& name) {
  return FindAssemblyName(names.begin(), names.end(), name) != names.end();
}

bool AnyLiveObjectOf(ClassId classId) {
  TypeInfo* type = FindTypeById(classId);
  if (type == nullptr) return false;
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagThreadTemp;
  CollectObjectsOfClass(type, objects, 0);
  bool any = objects.size > 0;
  objects.FreeStorage();
  return any;
}

// Runs the operation on every live object of the class.
template <class Operation>
void ForEachLiveObjectOf(const TypeInfo* type, Operation operation) {
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagThreadTemp;
  CollectObjectsOfClass(type, objects, 0);
  for (Object* object : objects) operation(object);
  objects.FreeStorage();
}

// Script assets hold class records of the domain that is unloaded; they take new ones after the load.
void ReleaseScriptAssetRecords() {
  ForEachLiveObjectOf(&ScriptAsset::typeInfo, [](Object* object) {
    if (ScriptAsset* asset = AsScriptAsset(object)) asset->ReleaseClassRecord();
  });
}
void ResolveScriptAssets() {
  ForEachLiveObjectOf(&ScriptAsset::typeInfo, [](Object* object) {
    if (ScriptAsset* asset = AsScriptAsset(object)) asset->ResolveClass();
  });
}

ManagedClass* FindThroughManager(const CoreString& className, const CoreString& nameSpace, const CoreString& assemblyName) {
  ScriptManager* manager = GetScriptManager();
  return manager != nullptr ? manager->FindClassInAssembly(className, nameSpace, assemblyName)
                            : FindClassInLoadedAssembly(className, nameSpace, assemblyName);
}

}  // namespace

BitArray* NewAssemblyBitSet(uint32_t bitCount, uint32_t word) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(BitArray), alignof(BitArray), kMemoryTagAssemblyBitSet);
  if (memory == nullptr) return nullptr;
  auto* bits = new (memory) BitArray(kMemoryTagAssemblyBitSet);
  if (!bits->Resize(bitCount, false)) {
    FreeAssemblyBitSet(bits);
    return nullptr;
  }
  for (uint32_t i = 0; i < bitCount && i < 32; ++i) BitArray::AssignBit((*bits)[i], ((word >> i) & 1u) != 0);
  return bits;
}

void FreeAssemblyBitSet(BitArray* bits) {
  if (bits == nullptr) return;
  bits->~BitArray();
  ENGINE_FREE(bits, kMemoryTagAssemblyBitSet);
}

ScriptManager::ScriptManager(MemoryTag memoryTag, int32_t creationMode) : ScriptManagerBase(memoryTag, creationMode) {
  images.tag = kMemoryTagScriptManagerTables;
  assemblyNames.tag = kMemoryTagScriptManagerTables;
  SetScriptClassFinder(&FindThroughManager);
  RegisterScriptWrapperCaches();
  // The content tool makes the manager without a runtime, only to write it.
  if (IsScriptRuntimeStarted()) InstallNativeLibraryCallbacks();
}

ScriptManager::~ScriptManager() {
  SetScriptClassFinder(nullptr);
  FreeNames(assemblyNames);
  images.FreeStorage();
}

Object* ScriptManager::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ScriptManager), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ScriptManager(memoryTag, creationMode) : nullptr;
}

void ScriptManager::CleanupBeforeDestroy() {
  SetReportStackTraceCallback(nullptr);
  ClearGlobalSlotsHolding(this);
  ScriptManagerBase::CleanupBeforeDestroy();
}

void ScriptManager::HandleRequest(int32_t) { LoadAssemblies(); }

bool ScriptManager::LoadAssemblySet(BitArray* bits, uint32_t bitCount) {
  bool failed = false;
  bool engineAssemblyLoaded = false;
  const uint32_t count = bits == nullptr ? 0 : std::min(bitCount, bits->bitCount);
  for (uint32_t i = 0; i < count && i < assemblyNames.size; ++i) {
    if (!bits->Test(i)) {
      if (i < images.size) images.data[i] = nullptr;
      continue;
    }
    while (images.size < i + 1) {
      if (images.PushBack(nullptr) == nullptr) break;
    }
    if (images.size < i + 1) {
      ENGINE_REPORT(kReportMemoryError, "The image list of %u assemblies could not grow", i + 1);
      failed = true;
      break;
    }
    if (i < kEngineAssemblyCount) {
      if (images.data[i] != nullptr) continue;
      engineAssemblyLoaded = true;
    }
    CoreString path = AppendPathName(CoreString(kManagedCodeFolderName), assemblyNames.data[i]);
    images.data[i] = nullptr;
    ManagedAssembly* assembly = LoadAssemblyFromFile(nullptr, 0, path.CStr());
    images.data[i] = assembly != nullptr ? gScriptRuntimeApi.RuntimeAssemblyGetImage(assembly) : nullptr;
    if (images.data[i] == nullptr) {
      failed = true;
      ReportFormatted(kReportAssemblyNotLoaded, __FILE__, __LINE__, GetObjectId(), "The assembly %s could not be loaded",
                      path.CStr());
    }
  }
  if (engineAssemblyLoaded) {
    ManagedMethodCall call;
    call.ConstructByName(kEngineAssemblyName, kEngineNamespaces[0], kEngineInitializationClassName,
                         kEngineInitializationMethodName);
    ManagedObject* exception = nullptr;
    if (!call.method.IsEmpty()) call.Invoke(&exception, 0);  // the call reports its exception
  }
  FreeAssemblyBitSet(bits);
  return failed;
}

int32_t ScriptManager::UnloadAndLoadCore(ScriptLoadTiming& timing) {
  LogFormatted("Loading the script assemblies\n");
  // No loading operation may use managed classes while they are replaced. The worker then ends: it
  // waits for work attached to the script domain, and the domain's unload waits for every thread
  // attached to it. The next background work starts a new worker in the new domain.
  if (BackgroundOperationQueue* queue = GetBackgroundOperationQueue()) {
    queue->Drain();
    queue->Stop();
  }
  timing.startTicks = GetTimeTicks();
  InvokeOptionalReportCallback(GetObjectId());
  if (images.size != 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "The script assemblies are loaded again: every managed object of the old ones is dropped");
  }
  ReleaseAllScriptComponents();
  ReleaseScriptAssetRecords();
  DetachAllScriptWrappers();
  RunPreUnloadSteps();
  for (ManagedImage*& image : images) image = nullptr;

  gScriptRuntimeApi.RuntimeSetAssemblyFolderCheck(&IsPathInAssemblyFolder);
  gScriptRuntimeApi.RuntimeReloadStep9(0);
  gScriptRuntimeApi.RuntimeReloadStep8(0);
  gScriptRuntimeApi.RuntimeReloadStep39(0);
  BitArray* first = NewAssemblyBitSet(kEngineAssemblyCount, 1u);
  bool failed = first == nullptr || LoadAssemblySetFailed(*this, first, kEngineAssemblyCount);
  // Bindings pass value records in place: a runtime that lays them out otherwise runs no managed code.
  if (!failed && images.size > 0 && !CheckManagedRecordLayouts(images.data[0])) failed = true;
  gScriptRuntimeApi.RuntimeReloadFinish151(gScriptRuntimeApi.RuntimeReloadValue152());
  if (!failed) return 0;
  for (size_t i = 0; i < images.size && i < static_cast<size_t>(kEngineAssemblyCount); ++i) images.data[i] = nullptr;
  classesByTreeIndex.size = 0;
  coreScriptClasses = CoreScriptClasses{};
  return kScriptLoadCoreFailed;
}

bool ScriptManager::LoadRemaining(BitArray* bits, ScriptLoadTiming& timing) {
  bool failed = LoadAssemblySetFailed(*this, bits, bits != nullptr ? bits->bitCount : 0);
  RunPostLoadSteps();
  if (AnyLiveObjectOf(kClassIdScriptComponent) || AnyLiveObjectOf(kClassIdScriptAsset)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "Script components or script assets existed before the script assemblies were loaded");
  }
  ResolveScriptAssets();
  RebindAllScriptComponents();
  GetEngineEventList(kEventListScriptManager).InvokeAll();
  const double seconds = static_cast<double>(TicksToNanoseconds(GetTimeTicks() - timing.startTicks)) * 1e-9;
  LogFormatted("The script assemblies were loaded in %.3f seconds\n", seconds);
  return failed;
}

int32_t ScriptManager::LoadAssemblies() {
  if (!IsScriptRuntimeStarted()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "The script assemblies need the script runtime");
    return kScriptLoadCoreFailed;
  }
  loading = 1;
  ScriptLoadTiming timing;
  if (UnloadAndLoadCore(timing) == kScriptLoadCoreFailed) {
    loading = 0;
    return kScriptLoadCoreFailed;
  }
  BitArray* remaining = NewAssemblyBitSet(0, 0);
  if (remaining != nullptr && !CollectRemainingAssemblies(*remaining)) {
    FreeAssemblyBitSet(remaining);
    remaining = nullptr;
  }
  if (remaining == nullptr) ENGINE_REPORT(kReportMemoryError, "The set of the remaining assemblies could not be made");
  const bool failed = LoadRemaining(remaining, timing);
  loading = 0;
  return failed ? 1 : 0;
}

ManagedClass* ScriptManager::FindClassInAssembly(const CoreString& className, const CoreString& nameSpace,
                                                 const CoreString& assemblyName) const {
  ManagedImage* image = nullptr;
  if (Equal(assemblyName, kCoreLibraryName)) {
    image = gScriptRuntimeApi.RuntimeGetCoreImage();
  } else if (const CoreString* listed = FindAssemblyName(assemblyNames.begin(), assemblyNames.end(), assemblyName);
             listed != assemblyNames.end()) {
    auto index = static_cast<size_t>(listed - assemblyNames.begin());
    if (index >= images.size) return nullptr;
    image = images.data[index];
  } else {
    CoreString name = assemblyName;
    if (Equal(GetPathExtension(name), kAssemblyExtension)) name = DeletePathExtension(name);
    ManagedAssemblyNameRecord record;
    if (gScriptRuntimeApi.RuntimeAssemblyNameParse(name.CStr(), &record) == 0) return nullptr;
    ManagedAssembly* assembly = gScriptRuntimeApi.RuntimeAssemblyLoadByName(&record);
    if (assembly == nullptr) return nullptr;
    image = gScriptRuntimeApi.RuntimeAssemblyGetImage(assembly);
  }
  if (image == nullptr) return nullptr;
  return gScriptRuntimeApi.RuntimeClassFromName(image, nameSpace.CStr(), className.CStr());
}

int32_t ScriptManager::IndexOfImage(ManagedImage* image) const {
  for (size_t i = 0; i < images.size; ++i) {
    if (images.data[i] == image) return static_cast<int32_t>(i);
  }
  return -1;
}

bool ScriptManager::CollectRemainingAssemblies(BitArray& out) const {
  const auto count = static_cast<uint32_t>(assemblyNames.size);
  if (!out.Resize(0, false) || !out.Resize(count, false)) return false;
  if (count > 0) BitArray::AssignBit(out[0], true);
  const CoreString folder(kManagedCodeFolderName);
  for (uint32_t i = kEngineAssemblyCount; i < count; ++i) {
    if (IsFilePath(AppendPathName(folder, assemblyNames.data[i]))) BitArray::AssignBit(out[i], true);
  }
  return true;
}

template <class Archive>
void ScriptManager::Transfer(Archive& archive) {
  TransferReferenceArrayField(scripts, kScriptManagerScriptsField, archive);
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    return;  // the names hold no references
  } else {
    TransferArrayField(assemblyNames, kScriptManagerAssemblyNamesField, archive);
  }
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (!archive.IsStoredVersion(1)) return;
    // Version 1 kept the engine's assemblies under other names and the rest in a set of its own.
    if (assemblyNames.size > 1) {
      assemblyNames.data[0].Assign(kEngineAssemblyName);
      assemblyNames.data[1].Assign("");
    }
    DynamicArray<CoreString> oldSet;
    oldSet.tag = kMemoryTagThreadTemp;
    TransferArrayField(oldSet, kScriptManagerOldAssemblySetField, archive);
    for (const CoreString& name : oldSet) {
      if (ContainsName(assemblyNames, name)) continue;
      if (assemblyNames.PushBack(name) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "The assembly list could not take %s", name.CStr());
        break;
      }
    }
    FreeNames(oldSet);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ScriptManager, "ScriptManager")
ENGINE_INSTANTIATE_TRANSFERS(ScriptManager);

bool DefineScriptManagerClass() {
  return DefineCoreClass(kClassIdScriptManager, {&ScriptManager::typeInfo, &ScriptManager::Create,
                                                 static_cast<int32_t>(sizeof(ScriptManager)), nullptr, nullptr,
                                                 nullptr});
}
