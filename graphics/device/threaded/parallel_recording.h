// Parallel recording: the items of RunParallelCallbacks are recorded on job threads at the same time,
// each into the ring of a pooled recording device that shares the main device's worker; the main
// ring sends the worker into each item's ring in item order, so the items replay one after the other
// as given while their jobs record concurrently. Pooled devices are reused across calls and destroyed
// with the main device.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "graphics/device/device_types.h"

class RenderWorker;
class ThreadedRenderDevice;

// Whether RunParallelCallbacks records on job threads; off, the callbacks run in order on the
// calling thread with the calling device.
// Tests replace the flag here; no render setting of `game` turns it on, so callbacks run in order.
void SetParallelRecordingEnabled(bool enabled);
bool IsParallelRecordingEnabled();

class RecordingDevicePool {
 public:
  explicit RecordingDevicePool(RenderWorker* worker) : worker_(worker) {
    free_.tag = kMemoryTagDeviceObject;
    inUse_.tag = kMemoryTagDeviceObject;
  }
  ~RecordingDevicePool() { DestroyAll(); }
  RecordingDevicePool(const RecordingDevicePool&) = delete;
  RecordingDevicePool& operator=(const RecordingDevicePool&) = delete;

  // The last device returned, or a new one (made outside the lock); null when none can be made.
  ThreadedRenderDevice* Acquire();
  // Called when the worker replayed the device's end record; ignored for a device not in use.
  void Release(ThreadedRenderDevice* device);
  void DestroyAll();
  size_t GetDeviceCount();

 private:
  RenderWorker* worker_;
  Mutex lock_;
  DynamicArray<ThreadedRenderDevice*> free_;
  DynamicArray<ThreadedRenderDevice*> inUse_;
};
