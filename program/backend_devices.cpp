// The graphics back-ends the program is built with, installed in the device layer's factory table.
#include "program/backend_devices.h"

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/device_selection.h"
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

}  // namespace

void InstallBackendDevices() {
  for (int32_t kind : {kRendererOpenGLLegacy, kRendererOpenGLEmbedded, kRendererOpenGLCore}) {
    SetBackendDeviceFactory(kind, &CreateOpenGLBackend);
  }
  SetBackendDeviceFactory(kRendererVulkan, &CreateVulkanBackend);
  SetBackendDeviceFactory(kRendererDirect3D11, &CreateDirect3D11Backend);
}
