// Which devices exist: the main device (what CreateMainRenderDevice made), the back-end device that
// does the real work behind a recording device, the thread that owns the back-end device, and each
// thread's current device, which engine code calls. All null until a device is registered. The
// process-wide entries are written on the main thread during creation and destruction (and by the
// render worker when it takes the back-end device over) and read from any thread.
#pragma once

#include <cstdint>

class RenderDevice;

bool HasRenderDevice();
RenderDevice* GetMainRenderDevice();
// Stores the main device and makes it the calling thread's current device.
void SetMainRenderDevice(RenderDevice* device);
// The back-end device when one is registered, else the main device.
RenderDevice* GetBackendRenderDevice();
// Registers the back-end device and the calling thread as its thread.
void SetBackendRenderDevice(RenderDevice* device);
void RegisterBackendDeviceThread();
// True when no back-end device is registered or the caller is its thread.
bool IsBackendDeviceThread();
// Destroys a registered back-end device in place, frees it (tag 23) and clears the entry.
void DestroyBackendRenderDevice();
// Clears the entry when it is this device, which its owner is about to destroy.
void ForgetBackendRenderDevice(RenderDevice* device);
// The calling thread's device; null on a thread that never set one.
RenderDevice* GetCurrentRenderDevice();
void SetCurrentRenderDevice(RenderDevice* device);
RenderDevice* GetCurrentOrMainRenderDevice();
void FlushCurrentRenderDevice();

// 1 while the main device is a recording device with a worker, 2 without one, 0 after a recording
// device failed to start its back-end.
void SetDeviceThreadingState(int32_t state);
int32_t GetDeviceThreadingState();
