// GameEngine.ContentPackage's rows beyond the package's own operations: name look-ups, object lists,
// and loads of whole packages from a file or bytes, on the calling thread or through a load request
// that a script waits for while the background queue keeps running.
#include "scripting/bindings/object_pack_bindings.h"

#include <thread>

#include "foundation/jobs/background_job_queue.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object_table.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"
#include "serialization/content/content_package_load_operation.h"
#include "serialization/content/content_package_load_request.h"

bool ContentPackageHoldsName(const ContentPackage& package, const CoreString& name) {
  CoreString key = name;
  char* chars = key.Data();
  for (size_t i = 0; i < key.Size(); ++i) {
    if (chars[i] >= 'A' && chars[i] <= 'Z') chars[i] = static_cast<char>(chars[i] - 'A' + 'a');
  }
  return package.byNameIndex.Find(key.CStr()) != nullptr;
}

std::vector<CoreString> ListObjectNames(const ContentPackage& package) {
  std::vector<CoreString> names;
  package.ListAssetNames(names);
  return names;
}

std::vector<CoreString> ListScenePaths(const ContentPackage& package) {
  std::vector<CoreString> paths;
  package.ListScenePaths(paths);
  return paths;
}

namespace {

constexpr const char* kObjectLoadClassName = "ContentPackageObjectLoad";

// A managed array of the objects (null, reported, when none can be made); frees the list.
ManagedObject* NewObjectArray(DynamicArray<Object*>& objects, const CoreString& name) {
  ManagedClass* objectClass = GetCommonManagedTypes().engineObjectClass;
  ManagedObject* array = objectClass != nullptr ? NewManagedArray(objectClass, sizeof(void*), objects.size) : nullptr;
  if (array == nullptr) {
    ENGINE_ERROR("No managed array of the %zu objects named '%s' could be made", objects.size, name.CStr());
  } else {
    FillManagedArrayFromObjects(array, objects.data, objects.size, 0);
  }
  objects.FreeStorage();
  return array;
}

}  // namespace

ManagedObject* LoadObjectsWithSubObjects(ContentPackage& package, const CoreString& name, void* type) {
  DynamicArray<Object*> objects{nullptr, kMemoryTagDefault, 0, 0};
  package.LoadAllAssets(name, type, objects);
  return NewObjectArray(objects, name);
}

ManagedObject* NewPackageObjectLoad(ContentPackage& package, const CoreString& name, void* type, bool all) {
  return NewOperationHandleOfClass(kObjectLoadClassName, ContentPackageLoadRequest::Create(&package, name, type, all));
}

namespace {

constexpr const char* kLoadRequestClassName = "ContentPackageLoadRequest";
// How long one wait for a load request lets the background queue integrate.
constexpr int32_t kLoadRequestWaitBudgetMilliseconds = 4;

ManagedObject* WrapperOfPackage(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &ContentPackage::typeInfo) ? GetOrCreateScriptObject(object) : nullptr;
}

// The package a finished load made (null on failure); drops the caller's reference.
ManagedObject* FinishSyncLoad(ContentPackageLoadOperation* operation) {
  const GlobalObjectId id = operation->GetPackageId();
  operation->Release();
  return WrapperOfPackage(id);
}

// A load of the file from offset with the checksum, which fails without a main object; null
// (reported) for a negative offset.
FilePackageLoadOperation* NewFileLoad(const CoreString& path, uint32_t checksum, int64_t offset) {
  if (offset < 0) {
    ENGINE_ERROR("A content package cannot start at the negative file offset %lld", static_cast<long long>(offset));
    return nullptr;
  }
  auto* operation = new FilePackageLoadOperation(path, static_cast<uint64_t>(offset));
  operation->expectedCrc = checksum;
  operation->requireMainAsset.store(1, std::memory_order_release);
  return operation;
}

// The same for the bytes of a managed byte array (null for no array), which it hands back.
MemoryPackageLoadOperation* NewMemoryLoad(ManagedObject* bytes, uint32_t checksum, const void** data,
                                          uint64_t* count) {
  if (bytes == nullptr) return nullptr;
  *count = GetManagedArrayLength(bytes);
  *data = *count != 0 ? ManagedArrayElementAddress(bytes, 0, 1) : nullptr;
  auto* operation = new MemoryPackageLoadOperation();
  operation->expectedCrc = checksum;
  operation->requireMainAsset.store(1, std::memory_order_release);
  return operation;
}

// Without background workers a scheduled step would never run, and a wait for it would never end:
// the load then runs on the calling thread and the request is done when it is handed out.
bool BackgroundJobsRun() {
  BackgroundJobQueue* jobs = GetBackgroundJobQueue();
  return jobs != nullptr && jobs->IsStarted() && GetBackgroundOperationQueue() != nullptr;
}

// The load a request handle holds; raises the null-object exception when there is none.
ContentPackageLoadOperation* RequestOperation(ManagedObject* request) {
  BackgroundOperation* operation = GetOperationOfHandle(request);
  if (operation == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The content package load request has no native load");
    return nullptr;
  }
  // Only the rows below make handles of the request class, always over a package load.
  return static_cast<ContentPackageLoadOperation*>(operation);
}

}  // namespace

ManagedObject* Body_ContentPackage_LoadFromFile(const CoreString& path, uint32_t checksum, int64_t offset) {
  FilePackageLoadOperation* operation = NewFileLoad(path, checksum, offset);
  if (operation == nullptr) return nullptr;
  operation->RunSync();
  return FinishSyncLoad(operation);
}

ManagedObject* Body_ContentPackage_LoadFromMemory(ManagedObject* bytes, uint32_t checksum) {
  const void* data = nullptr;
  uint64_t count = 0;
  MemoryPackageLoadOperation* operation = NewMemoryLoad(bytes, checksum, &data, &count);
  if (operation == nullptr) return nullptr;
  operation->RunSync(data, count);
  return FinishSyncLoad(operation);
}

ManagedObject* Body_ContentPackage_LoadFromFileAsync(const CoreString& path, uint32_t checksum, int64_t offset) {
  FilePackageLoadOperation* operation = NewFileLoad(path, checksum, offset);
  if (operation == nullptr) return nullptr;
  if (BackgroundJobsRun()) {
    operation->StartAsync();
  } else {
    operation->RunSync();
  }
  return NewOperationHandleOfClass(kLoadRequestClassName, operation);
}

ManagedObject* Body_ContentPackage_LoadFromMemoryAsync(ManagedObject* bytes, uint32_t checksum) {
  const void* data = nullptr;
  uint64_t count = 0;
  MemoryPackageLoadOperation* operation = NewMemoryLoad(bytes, checksum, &data, &count);
  if (operation == nullptr) return nullptr;
  // The bytes are copied here, before any background step runs: the managed array may move.
  if (BackgroundJobsRun()) {
    operation->StartAsync(data, count);
  } else {
    operation->RunSync(data, count);
  }
  return NewOperationHandleOfClass(kLoadRequestClassName, operation);
}

ManagedObject* Body_ContentPackageLoadRequest_GetPack(ManagedObject* request) {
  ContentPackageLoadOperation* operation = RequestOperation(request);
  if (operation == nullptr) return nullptr;
  // Helping the queue, so that a wait on the main thread does not block its own completion steps.
  while (!operation->IsDone()) {
    BackgroundOperationQueue* queue = GetBackgroundOperationQueue();
    if (queue == nullptr) break;
    queue->Update(0, kLoadRequestWaitBudgetMilliseconds);
    std::this_thread::yield();
    if (GetOperationOfHandle(request) == nullptr) {
      SetPendingBindingException(kBindingRaiseNullObject, "%s", "The content package load request has no native load");
      return nullptr;
    }
  }
  return WrapperOfPackage(operation->GetPackageId());
}

void Body_ContentPackageLoadRequest_DisableMainObjectCheck(ManagedObject* request) {
  if (ContentPackageLoadOperation* operation = RequestOperation(request)) {
    operation->requireMainAsset.store(0, std::memory_order_release);
  }
}

namespace {

ContentPackageLoadRequest* ObjectLoadOf(ManagedObject* load) {
  BackgroundOperation* operation = GetOperationOfHandle(load);
  if (operation == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The content package object load has no native load");
  }
  // Only NewPackageObjectLoad makes handles of the object-load class.
  return static_cast<ContentPackageLoadRequest*>(operation);
}

}  // namespace

ManagedObject* Body_ContentPackageObjectLoad_GetObject(ManagedObject* load) {
  ContentPackageLoadRequest* request = ObjectLoadOf(load);
  return request != nullptr ? GetOrCreateScriptObject(request->GetFirstResult()) : nullptr;
}

ManagedObject* Body_ContentPackageObjectLoad_GetAllObjects(ManagedObject* load) {
  ContentPackageLoadRequest* request = ObjectLoadOf(load);
  if (request == nullptr) return nullptr;
  DynamicArray<Object*> objects{nullptr, kMemoryTagDefault, 0, 0};
  request->GetAllResults(objects);
  return NewObjectArray(objects, request->path);
}
