// The capture layer's media-type records and its one callback object. The format query hands out
// one record per capability a device offers: an optional interface the record holds a reference
// to, and a format block (the capability) in task memory; whoever receives a record frees it with
// FreeCaptureMediaType. The callback object lives in static storage: its reference count is fixed,
// so releasing it never destroys it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/com_basics.h"
#include "platform/video_capture/capture_backend.h"

struct CaptureMediaType {
  IUnknown* unknown = nullptr;
  uint32_t formatSize = 0;
  uint8_t* format = nullptr;
};

// Where the records and their format blocks come from; the layer's user installs its allocator
// (null puts back the C library's).
struct CaptureTaskMemory {
  void* (*allocate)(size_t size, void* user) = nullptr;
  void (*release)(void* block, void* user) = nullptr;
  void* user = nullptr;
};
void SetCaptureTaskMemory(const CaptureTaskMemory* memory);
void* AllocateCaptureTaskMemory(size_t size);
void FreeCaptureTaskMemory(void* block);

// A record holding a copy of the format block and a reference to unknown (when given); null when
// the memory could not be had.
CaptureMediaType* NewCaptureMediaType(const void* format, uint32_t formatSize, IUnknown* unknown);
// Frees the format block (when its size is not 0), releases the interface, then frees the record;
// nothing for null.
void FreeCaptureMediaType(CaptureMediaType* mediaType);

// The device's formats, one record per capability (at most capacity); the count written.
int32_t QueryCaptureMediaTypes(CaptureBackend& backend, int32_t device, CaptureMediaType** out, size_t capacity);
// The capability a record's format block holds; false when the block is not one.
bool ReadCaptureCapability(const CaptureMediaType& mediaType, CaptureCapability* capability);

// The static callback object: QueryInterface gives itself for any id and succeeds, AddRef answers
// 1 and Release 2, and neither changes anything.
// entry point for tests' checks: the callback object the capture records hold; game has no reader.
IUnknown& GetCaptureCallback();
