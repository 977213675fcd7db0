/*
 * Makes, lets go and frees the native record behind a managed handle. A handle's release first
 * unhooks the record from its wrapper, then passes it to the main thread. There an idle record is
 * freed, while one in use only loses its owner and is left for its user to free.
 */
#include "scripting/bindings/native_handle_record.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/main_thread_release.h"
#include "scripting/bindings/wrapper_record_word.h"

NativeHandleRecord* CreateNativeHandleRecord() {
  void* memory = ENGINE_ALLOCATE(sizeof(NativeHandleRecord), kMemoryTagDefault);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A native handle record could not be made");
    return nullptr;
  }
  return new (memory) NativeHandleRecord{nullptr, 0, 1};
}

void FreeNativeHandleRecord(NativeHandleRecord* record) {
  if (record != nullptr) ENGINE_FREE(record, kMemoryTagDefault);
}

void ReleaseNativeHandleRecord(NativeHandleRecord* record) {
  if (record == nullptr || record->owned == 0) return;
  if (record->inUse != 0) {
    record->owned = 0;
    return;
  }
  if (record->held != nullptr) ENGINE_ERROR("A native handle record is freed while it still holds something");
  FreeNativeHandleRecord(record);
}

void ReleaseNativeHandleOfManaged(ManagedObject* handle) {
  NativeHandleRecord* record = ReadWrapperRecord<NativeHandleRecord>(handle);
  if (record == nullptr) return;
  // Cleared before the record is handed over, so a later release of the same handle finds null and
  // stops.
  WriteWrapperRecord(handle, nullptr);
  ReleaseScriptRecordOnMainThread([](void* item) { ReleaseNativeHandleRecord(static_cast<NativeHandleRecord*>(item)); },
                                  record);
}
