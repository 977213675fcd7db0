// The records the recording device hands its callers in place of the back-end's objects: surfaces,
// vertex and index buffers and skin buffers are made on the recording thread at once, so the caller
// never waits, and the render worker stores the back-end's object into the record when it replays the
// creation. Later records carry the record's address; the replay reads the back-end object from it.
#pragma once

#include <cstdint>

#include "graphics/device/device_buffer.h"
#include "graphics/device/render_surface.h"

// A surface record: the caller's description in the base part, the back-end's record behind it
// (null until the worker made it, and always null for a back-buffer record without a back-end).
struct ThreadedSurfaceRecord : RenderSurface {
  int32_t referenceCount;
  RenderSurface* backend;
};

// A buffer record: linked into the recording device's buffer lists like any device buffer. Releasing
// its storage only marks the contents lost; the back-end keeps its buffer until the record is deleted.
class ThreadedDeviceBuffer final : public DeviceBuffer {
 public:
  explicit ThreadedDeviceBuffer(int32_t bufferKind) : DeviceBuffer(bufferKind) {}
  bool IsContentLost() const override { return contentsLost; }
  void ReleaseStorage() override { contentsLost = true; }

  DeviceBuffer* backend = nullptr;
  bool contentsLost = false;
  // The caller's staging block of MapBuffer until UnmapBuffer sends it.
  void* staging = nullptr;
  int32_t stagingOffset = 0;
  int32_t stagingSize = 0;
};

// A skin-buffer record; callers hold it as the opaque SkinBuffer handle.
struct ThreadedSkinRecord {
  SkinBuffer* backend;
};

inline ThreadedSkinRecord* SkinRecordOf(SkinBuffer* skin) { return reinterpret_cast<ThreadedSkinRecord*>(skin); }
inline SkinBuffer* SkinHandleOf(ThreadedSkinRecord* record) { return reinterpret_cast<SkinBuffer*>(record); }

// The back-end objects behind records (null stays null).
inline RenderSurface* BackendSurfaceOf(const RenderSurface* record) {
  return record != nullptr ? static_cast<const ThreadedSurfaceRecord*>(record)->backend : nullptr;
}
inline DeviceBuffer* BackendBufferOf(const DeviceBuffer* record) {
  return record != nullptr ? static_cast<const ThreadedDeviceBuffer*>(record)->backend : nullptr;
}
inline SkinBuffer* BackendSkinOf(SkinBuffer* skin) { return skin != nullptr ? SkinRecordOf(skin)->backend : nullptr; }
// The same for a record of any kind; plain values are their own back-end value.
template <typename Value>
Value BackendObjectOf(Value value) {
  return value;
}
inline RenderSurface* BackendObjectOf(RenderSurface* record) { return BackendSurfaceOf(record); }
inline DeviceBuffer* BackendObjectOf(DeviceBuffer* record) { return BackendBufferOf(record); }
