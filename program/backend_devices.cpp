// The graphics back-ends the program is built with, installed in the device layer's factory table.
#include "program/backend_devices.h"

#include "graphics/device/device_selection.h"
#include "graphics/gl/gl_render_device.h"

namespace {

// The OpenGL device is made only when the command line asks for OpenGL (a renderer option or a
// context level); otherwise the answer is null and selection falls back as before, so the default
// stays the null device (and batch runs, whose options start-up clears, always get it).
RenderDevice* CreateRequestedOpenGLDevice(int32_t kind, bool) {
  const GraphicsOptions& options = GetGraphicsOptions();
  if (!IsOpenGLRendererKind(options.forcedKind) && options.openGLLevel == 0) return nullptr;
  return CreateOpenGLDevice(kind);
}

}  // namespace

void InstallBackendDevices() {
  for (int32_t kind : {kRendererOpenGLLegacy, kRendererOpenGLEmbedded, kRendererOpenGLCore}) {
    SetBackendDeviceFactory(kind, &CreateRequestedOpenGLDevice);
  }
}
