// UploadEvent: one event a client submits to an upload channel, shared by reference between the
// client, the batch queue's worker jobs and the batch that holds it.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "foundation/text/core_string.h"

// Channels, their batches and their events.
constexpr MemoryTag kMemoryTagUploadChannel = 85;

// Flag bits of an event.
constexpr uint32_t kUploadEventCloseBatch = 1;  // the batch is closed after this event
constexpr uint32_t kUploadEventStoreNow = 2;    // the batch is stored at once

class EventBatchQueue;

struct UploadEvent {
  CoreString text;    // the payload
  CoreString target;  // destination address of a kind-3 event
  uint32_t flags = 0;
  EventBatchQueue* queue = nullptr;  // set on submission
  uint32_t kind = 0;                 // 2 and 3 select upload modes
  std::atomic<int32_t> references{1};

  // An event under the channel tag holding one reference; null (reported) when memory runs out.
  static UploadEvent* Create(const char* text, size_t length, uint32_t flags);
  void AddReference() { references.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last frees the event.
  void Release();
};
