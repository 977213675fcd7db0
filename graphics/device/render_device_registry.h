// Which devices exist: the main device (what CreateMainRenderDevice made), the back-end device that
// does the real work (the same device unless a recording device sits in front of it), and each
// thread's current device, which engine code calls. All null until a device is registered.
#pragma once

class RenderDevice;

RenderDevice* GetMainRenderDevice();
void SetMainRenderDevice(RenderDevice* device);
RenderDevice* GetBackendRenderDevice();
void SetBackendRenderDevice(RenderDevice* device);
// The calling thread's device.
RenderDevice* GetCurrentRenderDevice();
void SetCurrentRenderDevice(RenderDevice* device);
