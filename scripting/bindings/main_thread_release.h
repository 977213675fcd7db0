// Freeing a script's native record from its managed finaliser: the runtime runs finalisers on a
// thread of its own, so the record is handed to the main thread, which frees it between its frames;
// on the main thread it is freed at once.
#pragma once

#include "foundation/jobs/background_job_queue.h"
#include "foundation/system/platform_services.h"

inline void ReleaseScriptRecordOnMainThread(void (*release)(void*), void* record) {
  if (record == nullptr) return;
  BackgroundJobQueue* queue = IsMainThread() ? nullptr : GetBackgroundJobQueue();
  if (queue != nullptr) {
    queue->PostToMainThread(release, record);
  } else {
    // The main thread itself, or a process without the main thread's queue (nothing else runs).
    release(record);
  }
}
