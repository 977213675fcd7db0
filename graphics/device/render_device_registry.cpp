/*
 * Holds the process-wide device pointers in atomics and each thread's current device in a
 * thread-local. Release stores pair with acquire loads, so a thread that reads a device pointer
 * also sees the writes made before it was published. Setting the back-end device leaves the
 * caller's current device alone, unlike setting the main one.
 */
#include "graphics/device/render_device_registry.h"

#include <atomic>

#include "foundation/system/platform_services.h"
#include "graphics/device/render_device.h"

namespace {
std::atomic<RenderDevice*> gMainDevice{nullptr};
std::atomic<RenderDevice*> gBackendDevice{nullptr};
std::atomic<uint32_t> gBackendThread{0};
std::atomic<int32_t> gThreadingState{0};
constinit thread_local RenderDevice* tCurrentDevice = nullptr;
}  // namespace

bool HasRenderDevice() { return GetMainRenderDevice() != nullptr; }
RenderDevice* GetMainRenderDevice() { return gMainDevice.load(std::memory_order_acquire); }

void SetMainRenderDevice(RenderDevice* device) {
  gMainDevice.store(device, std::memory_order_release);
  tCurrentDevice = device;
}

RenderDevice* GetBackendRenderDevice() {
  RenderDevice* backend = gBackendDevice.load(std::memory_order_acquire);
  return backend != nullptr ? backend : GetMainRenderDevice();
}

void SetBackendRenderDevice(RenderDevice* device) {
  // Stored before the pointer, whose release store publishes it: a thread that sees the new device
  // also sees this id, so relaxed order is enough.
  gBackendThread.store(CurrentThreadId(), std::memory_order_relaxed);
  gBackendDevice.store(device, std::memory_order_release);
}

void RegisterBackendDeviceThread() { gBackendThread.store(CurrentThreadId(), std::memory_order_release); }

bool IsBackendDeviceThread() {
  if (gBackendDevice.load(std::memory_order_acquire) == nullptr) return true;
  return gBackendThread.load(std::memory_order_acquire) == CurrentThreadId();
}

void DestroyBackendRenderDevice() {
  // The exchange hands the pointer to one caller only, so a second call finds null and deletes
  // nothing.
  RenderDevice* backend = gBackendDevice.exchange(nullptr, std::memory_order_acq_rel);
  if (backend == nullptr) return;
  // Reaches the calling thread's entry only.
  if (tCurrentDevice == backend) tCurrentDevice = nullptr;
  DeleteTagged(backend, kMemoryTagDeviceObject);
}

void ForgetBackendRenderDevice(RenderDevice* device) {
  RenderDevice* expected = device;
  // On a mismatch the entry stays as it is, so a different registered back-end survives. Nothing
  // is freed here.
  gBackendDevice.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

RenderDevice* GetCurrentRenderDevice() { return tCurrentDevice; }
void SetCurrentRenderDevice(RenderDevice* device) { tCurrentDevice = device; }

RenderDevice* GetCurrentOrMainRenderDevice() {
  return tCurrentDevice != nullptr ? tCurrentDevice : GetMainRenderDevice();
}

void FlushCurrentRenderDevice() {
  if (tCurrentDevice != nullptr) tCurrentDevice->Flush();
}

void SetDeviceThreadingState(int32_t state) { gThreadingState.store(state, std::memory_order_release); }
int32_t GetDeviceThreadingState() { return gThreadingState.load(std::memory_order_acquire); }
