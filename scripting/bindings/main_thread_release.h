// The release of a record a script owned: managed finalisers run on the runtime's own thread, and
// the records may only be freed on the main thread, so off it the release is posted there.
#pragma once

#include "foundation/jobs/background_job_queue.h"
#include "foundation/system/platform_services.h"

inline void ReleaseScriptRecordOnMainThread(void (*release)(void*), void* record) {
  if (IsMainThread()) {
    release(record);
  } else {
    GetBackgroundJobQueue()->PostToMainThread(release, record);
  }
}
