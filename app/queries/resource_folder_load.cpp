/*
 * Gathers the ids under a folder, with their dependencies, into a new operation and hands it to
 * the background queue, releasing the operation itself on a failure past its allocation.
 */
#include "app/queries/resource_folder_load.h"

#include <new>

#include "app/queries/resource_index.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/background_operation_queue.h"

ObjectListLoadOperation* LoadResourceFolderAsync(const CoreString& folder) {
  ResourceIndex* index = GetGlobalSlot12();
  if (index == nullptr) {
    ENGINE_ERROR("The folder '%s' cannot be loaded: there is no resource index", folder.CStr());
    return nullptr;
  }
  BackgroundOperationQueue* queue = GetBackgroundOperationQueue();
  auto* operation = new (std::nothrow) ObjectListLoadOperation();
  if (operation == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not make the load of the folder '%s'", folder.CStr());
    return nullptr;
  }
  if (!index->CollectFolderClosure(folder, operation->ids)) {
    operation->Release();
    return nullptr;
  }
  // An empty folder finishes here, before the queue is checked, so it succeeds even when no
  // background queue has started.
  if (operation->ids.size == 0) {
    operation->CompleteImmediately();
    return operation;
  }
  if (queue == nullptr) {
    ENGINE_ERROR("The folder '%s' cannot be loaded: the background queue has not started", folder.CStr());
    operation->Release();
    return nullptr;
  }
  queue->Enqueue(operation);
  return operation;
}
