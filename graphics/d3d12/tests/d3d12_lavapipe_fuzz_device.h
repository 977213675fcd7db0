// What the fuzz targets that run a device on lavapipe share (include it in one file of each such
// program): the main device over the build's layer, and the sanitizer options. Lavapipe's compiled
// shaders allocate from code that is gone by the leak check's report (as for the back-end's tests),
// so the check is off by default; a run whose options turn it back on (the test script's, the fuzz
// runs') still leaves the Vulkan driver's own allocations out of it. The layer's objects are what
// these targets exercise. Nothing here touches a file beyond loading the layer library.
#pragma once

#include <cstdlib>

#include "app/startup/startup_options.h"
#include "foundation/system/command_line.h"
#include "graphics/d3d12/d3d12_device_creation.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }

// The device on lavapipe over the layer library at layerPath, registered as the back-end device,
// with the texture map; the program ends when none can be made. Made on a target's first input (the
// seed driver has no initialisation call).
inline D3D12RenderDevice* MakeD3D12LavapipeFuzzDevice(const char* program, const char* layerPath) {
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  const char* arguments[] = {program};
  StoreCommandLine(1, arguments);
  GetGraphicsOptions().direct3D12Adapter = -1;
  GetStartupOptions().displayIndex = 0;
  SetD3D12LibraryPaths(layerPath, layerPath);
  TextureHandleMap::Create();
  auto* device = static_cast<D3D12RenderDevice*>(CreateD3D12Device());
  if (device == nullptr) abort();
  SetBackendRenderDevice(device);
  return device;
}
