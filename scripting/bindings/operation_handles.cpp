/*
 * Makes managed objects that carry a native pointer in a field, and reads, empties and releases
 * the operation held there. The three creators for operations go through NewHandleOfClass, which
 * either passes the caller's reference on to the handle or drops it, so a caller must not release
 * it again. Reading a handle only borrows the pointer. The reference ends in
 * ReleaseOperationFromManaged, which may hand the release over to the main thread.
 */
#include "scripting/bindings/operation_handles.h"

#include <cstring>

#include "foundation/jobs/background_job_queue.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/threads/background_operation_queue.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/coroutines/script_coroutines.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr const char* kResourceRequestClassName = "ResourceRequest";

// Takes a void pointer so that the same function serves the direct call and the callback given to
// PostToMainThread.
void ReleaseOnMainThread(void* operation) { static_cast<BackgroundOperation*>(operation)->Release(); }

// A new object of the class with the operation in its pointer field; null (the reference dropped)
// when either is missing.
ManagedObject* NewHandleOfClass(ManagedClass* klass, BackgroundOperation* operation) {
  if (operation == nullptr) return nullptr;
  ManagedObject* handle = NewNativePointerHandle(klass, kAsyncOperationFieldName, operation);
  // The caller has already given its reference away, so without a handle to own it the operation
  // would leak.
  if (handle == nullptr) operation->Release();
  return handle;
}

// The pointer field of an object of the operation class (or a class derived from it); null otherwise.
char* OperationFieldAddress(ManagedObject* handle) {
  ManagedClass* klass = GetCommonManagedTypes().asyncOperationClass;
  if (handle == nullptr || klass == nullptr ||
      !gScriptRuntimeApi.RuntimeClassIsSubclassOf(gScriptRuntimeApi.RuntimeObjectGetClass(handle), klass, false)) {
    return nullptr;
  }
  // The field is looked up on the shared base class, so the same lookup serves derived handles
  // such as a resource request.
  ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, kAsyncOperationFieldName);
  return field != nullptr ? ManagedFieldAddress(handle, field) : nullptr;
}

}  // namespace

ManagedObject* NewNativePointerHandle(ManagedClass* klass, const char* fieldName, void* native) {
  ManagedField* field = klass != nullptr ? FindManagedFieldOrReport(klass, fieldName) : nullptr;
  ManagedObject* handle = field != nullptr ? NewManagedObject(klass) : nullptr;
  if (handle == nullptr) {
    ENGINE_ERROR("No handle of the engine's record could be made for scripts");
    return nullptr;
  }
  // The bytes of the pointer itself are copied into the field, not what it points at; no reference
  // is added here.
  std::memcpy(ManagedFieldAddress(handle, field), &native, sizeof native);
  return handle;
}

ManagedObject* NewHandleArrayFromList(const void* elements, size_t elementSize, size_t count, ManagedClass* klass,
                                      const char* fieldName, size_t wordBytes, HandleWordsConverter convert) {
  ManagedField* field = klass != nullptr ? FindManagedFieldOrReport(klass, fieldName) : nullptr;
  ManagedObject* array = field != nullptr ? NewManagedArray(klass, sizeof(void*), count) : nullptr;
  if (array == nullptr) {
    ENGINE_ERROR("No array of handles of the engine's records could be made for scripts");
    return nullptr;
  }
  const auto* element = static_cast<const unsigned char*>(elements);
  for (size_t i = 0; i < count; ++i, element += elementSize) {
    ManagedObject* handle = NewManagedObject(klass);
    if (handle == nullptr) continue;
    // The converter writes a scratch copy: a refused element leaves no half-filled handle behind.
    unsigned char words[2 * sizeof(void*)] = {};
    // The scratch copy holds two pointers, 16 bytes on a 64-bit build. A larger wordBytes is
    // refused before the converter runs, so every slot stays null instead of the copy being
    // overrun.
    if (wordBytes > sizeof words || !convert(element, words)) continue;
    std::memcpy(ManagedFieldAddress(handle, field), words, wordBytes);
    ManagedArraySetReference(array, i, handle);
  }
  return array;
}

ManagedObject* NewOperationHandle(BackgroundOperation* operation) {
  return NewHandleOfClass(GetCommonManagedTypes().asyncOperationClass, operation);
}

ManagedObject* NewOperationHandleOfClass(const char* className, BackgroundOperation* operation) {
  return NewHandleOfClass(FindClassInAssemblyByText(kEngineAssemblyName, "GameEngine", className), operation);
}

ManagedObject* NewResourceRequestHandle(BackgroundOperation* operation, ManagedObject* path, ManagedObject* type) {
  ManagedClass* klass = FindClassInAssemblyByText(kEngineAssemblyName, "GameEngine", kResourceRequestClassName);
  ManagedObject* handle = NewHandleOfClass(klass, operation);
  if (handle == nullptr) return nullptr;
  // Path and type are managed references and go through the reference store, unlike the operation
  // pointer, which is copied as raw bytes.
  StoreManagedFieldReference(handle, FindManagedFieldOrReport(klass, "path"), path);
  StoreManagedFieldReference(handle, FindManagedFieldOrReport(klass, "type"), type);
  return handle;
}

BackgroundOperation* GetOperationOfHandle(ManagedObject* handle) {
  char* address = OperationFieldAddress(handle);
  BackgroundOperation* operation = nullptr;
  if (address != nullptr) std::memcpy(&operation, address, sizeof operation);
  return operation;
}

// Only the field is zeroed. The reference the handle owned is not given back here, so the caller
// has to account for it, and GetOperationOfHandle answers null from then on.
void ClearOperationOfHandle(ManagedObject* handle) {
  BackgroundOperation* none = nullptr;
  if (char* address = OperationFieldAddress(handle)) std::memcpy(address, &none, sizeof none);
}

void ReleaseOperationFromManaged(void* operation) {
  if (operation == nullptr) return;
  // On the main thread the release happens before this returns and may be the last one, so the
  // pointer must not be used afterwards.
  if (IsMainThread()) {
    ReleaseOnMainThread(operation);
    return;
  }
  GetBackgroundJobQueue()->PostToMainThread(&ReleaseOnMainThread, operation);
}
