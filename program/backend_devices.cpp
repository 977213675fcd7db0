// The graphics back-ends the program is built with, installed in the device layer's factory table.
#include "program/backend_devices.h"

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/d3d12/d3d12_device_creation.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/vulkan/vulkan_main_render_device.h"

namespace {

// OpenGL and Vulkan are the real back-ends of this build. Batch runs never reach it: start-up forces the
// null device for them.
RenderDevice* CreateOpenGLBackend(int32_t kind, bool) { return CreateOpenGLDevice(kind); }
// Null without a Vulkan driver: the device layer then falls back through the allowed kinds.
RenderDevice* CreateVulkanBackend(int32_t, bool) { return CreateVulkanDevice(); }

// Direct3D 11 runs over the in-memory layer beside the program, which checks and counts every call
// but draws nothing: it is tried only where the allowed list or the command line names it.
RenderDevice* CreateDirect3D11Backend(int32_t, bool) {
  RenderDevice* device = CreateD3D11Device();
  if (device != nullptr) {
    LogFormatted("graphics: Direct3D 11 on the in-memory layer (calls are checked and counted, not rasterised)\n");
  }
  return device;
}

// Direct3D 9 runs over its in-memory layer beside the program in the same way; the back-end option
// asks for the reference rasterizer.
RenderDevice* CreateDirect3D9Backend(int32_t, bool backendOption) {
  RenderDevice* device = CreateD3D9Device(backendOption);
  if (device != nullptr) {
    LogFormatted("graphics: Direct3D 9 on the in-memory layer (calls are checked and counted, not rasterised)\n");
  }
  return device;
}

// Direct3D 12 runs over the translation layer beside the program on the Vulkan driver. The device layer
// uses it as it is, never behind a recording device (its own queue worker takes that place); it is
// tried where the command line or the allowed list names it, and a null answer moves selection on to
// the next kind.
RenderDevice* CreateDirect3D12Backend(int32_t, bool) {
  RenderDevice* device = CreateD3D12Device();
  if (device != nullptr) LogFormatted("graphics: Direct3D 12 over the translation layer on Vulkan\n");
  return device;
}

}  // namespace

bool SetD3D9ScreenMode(OsWindow window, int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height,
                       int32_t refreshRate, bool exclusive, int32_t vsyncCount, int32_t samples, int32_t results[4]) {
  auto* device = dynamic_cast<D3D9RenderDevice*>(GetBackendRenderDevice());
  if (device == nullptr || results == nullptr) return false;
  return CreateOrResetD3D9Device(device, static_cast<HWND>(window), windowWidth, windowHeight, width, height,
                                 refreshRate, exclusive, vsyncCount, samples, &results[0], &results[1], &results[2],
                                 &results[3]);
}

void InstallBackendDevices() {
  for (int32_t kind : {kRendererOpenGLLegacy, kRendererOpenGLEmbedded, kRendererOpenGLCore}) {
    SetBackendDeviceFactory(kind, &CreateOpenGLBackend);
  }
  SetBackendDeviceFactory(kRendererVulkan, &CreateVulkanBackend);
  SetBackendDeviceFactory(kRendererDirect3D11, &CreateDirect3D11Backend);
  SetBackendDeviceFactory(kRendererDirect3D9, &CreateDirect3D9Backend);
  SetBackendDeviceFactory(kRendererDirect3D12, &CreateDirect3D12Backend);
}
