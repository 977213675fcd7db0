// The graphics back-ends the program is built with, installed in the device layer's factory table.
#include "program/backend_devices.h"

#include "graphics/device/device_selection.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/vulkan/vulkan_main_render_device.h"

namespace {

// OpenGL and Vulkan are the real back-ends of this build. Batch runs never reach it: start-up forces the
// null device for them.
RenderDevice* CreateOpenGLBackend(int32_t kind, bool) { return CreateOpenGLDevice(kind); }
// Null without a Vulkan driver: the device layer then falls back through the allowed kinds.
RenderDevice* CreateVulkanBackend(int32_t, bool) { return CreateVulkanDevice(); }

}  // namespace

void InstallBackendDevices() {
  for (int32_t kind : {kRendererOpenGLLegacy, kRendererOpenGLEmbedded, kRendererOpenGLCore}) {
    SetBackendDeviceFactory(kind, &CreateOpenGLBackend);
  }
  SetBackendDeviceFactory(kRendererVulkan, &CreateVulkanBackend);
}
