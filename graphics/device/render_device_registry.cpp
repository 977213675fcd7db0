#include "graphics/device/render_device_registry.h"

#include <atomic>

namespace {
// Written on the main thread while devices are made and torn down, read from any thread.
std::atomic<RenderDevice*> gMainDevice{nullptr};
std::atomic<RenderDevice*> gBackendDevice{nullptr};
constinit thread_local RenderDevice* tCurrentDevice = nullptr;
}  // namespace

RenderDevice* GetMainRenderDevice() { return gMainDevice.load(std::memory_order_acquire); }
void SetMainRenderDevice(RenderDevice* device) { gMainDevice.store(device, std::memory_order_release); }
RenderDevice* GetBackendRenderDevice() { return gBackendDevice.load(std::memory_order_acquire); }
void SetBackendRenderDevice(RenderDevice* device) { gBackendDevice.store(device, std::memory_order_release); }
RenderDevice* GetCurrentRenderDevice() { return tCurrentDevice; }
void SetCurrentRenderDevice(RenderDevice* device) { tCurrentDevice = device; }
