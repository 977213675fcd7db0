/*
 * Creates events with one reference, held by the caller, and frees them when the last is dropped.
 */
#include "network/telemetry/upload_event.h"

#include "foundation/reporting/report.h"

UploadEvent* UploadEvent::Create(const char* text, size_t length, uint32_t flags) {
  UploadEvent* event = NewTagged<UploadEvent>(kMemoryTagUploadChannel);
  if (event == nullptr) {
    ENGINE_ERROR("No memory for an upload event of %zu bytes", length);
    return nullptr;
  }
  if (!event->text.Assign(text, length)) {
    ENGINE_ERROR("No memory for an upload event of %zu bytes", length);
    DeleteTagged(event, kMemoryTagUploadChannel);
    return nullptr;
  }
  event->flags = flags;
  return event;
}

void UploadEvent::Release() {
  // Acquire and release ordering lets the thread that frees the event see the other holders'
  // earlier writes.
  if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteTagged(this, kMemoryTagUploadChannel);
}
