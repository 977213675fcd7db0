// A lost Direct3D 9 device: the wait while it cannot be reset, the release of everything in the
// default pool, the reset with the saved presentation parameters and what is made again after it.
// Managed textures and buffers, shaders, declarations, the state objects and the register shadows
// survive a reset; the back-buffer surfaces, the outputs' swap chains, dynamic buffers, the dynamic
// vertex buffer, the frame queries and whatever the volatile-resource callbacks release do not.
#include "app/plugins/native_plugin_loader.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "graphics/d3d9/d3d9_display_outputs.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/device_resource_events.h"

void D3D9RenderDevice::ReleaseVolatileResources() {
  GetVolatileResourceCallbacks().InvokeAll();
  DestroyDynamicVertexBuffer();
  ReleaseFrameQueries();
  ReleaseVolatileBuffers();
}

bool D3D9RenderDevice::ResetDeviceIfNeeded() {
  // Render textures hold default-pool surfaces; they are made again on their next use.
  if (IsMainThread()) GetDeviceResourcesLostCallbacks().InvokeAll();
  ReleaseVolatileResources();
  const bool usable = HandleD3D9DeviceLoss(this);
  InvalidateState();
  return usable;
}

bool HandleD3D9DeviceLoss(D3D9RenderDevice* device) {
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr) return false;
  LogFormatted("Direct3D 9: testing the cooperative level\n");
  const HRESULT level = native->TestCooperativeLevel();
  if (level == D3DERR_DEVICELOST) {
    LogFormatted("Direct3D 9: the device is lost and cannot be reset yet\n");
    return false;
  }
  if (level == D3DERR_DEVICENOTRESET) {
    LogFormatted("Direct3D 9: the device can be reset; releasing the display swap chains\n");
    ReleaseDisplaySwapChains(device);
    LogFormatted("Direct3D 9: releasing the volatile resources\n");
    device->ReleaseVolatileResources();
    if (!ResetD3D9Device(device)) return false;
    device->SetDeviceLost(false);
  } else if (level != S_OK) {
    return false;
  }
  LogFormatted("Direct3D 9: the device is usable again\n");
  RecreateDisplaySwapChains(device);
  device->SetDeviceLost(false);
  return true;
}

bool ResetD3D9Device(D3D9RenderDevice* device) {
  D3D9Globals& globals = GetD3D9Globals();
  if (globals.device == nullptr) return false;
  LogFormatted("Direct3D 9: releasing the back-buffer surfaces\n");
  ReleaseBackBufferObjects(device);
  LogFormatted("Direct3D 9: resetting the device\n");
  D3DPRESENT_PARAMETERS copy = globals.presentParams;
  NotifyGraphicsDeviceEvent(globals.device, kRendererDirect3D9, 2);
  const HRESULT result = globals.device->Reset(&copy);
  const bool reset = Succeeded(result);
  if (result == D3DERR_DEVICELOST) {
    LogFormatted("Direct3D 9: the device was lost again during the reset\n");
    device->SetDeviceLost(true);
  } else if (!reset) {
    ENGINE_ERROR("Direct3D 9 device reset failed: %s", D3D9ResultText(result));
    return false;
  } else {
    NotifyGraphicsDeviceEvent(globals.device, kRendererDirect3D9, 3);
    ForgetDeviceStateAfterReset(device);
    SetupBackBufferSurfaces(device);
  }
  globals.windowed = copy.Windowed != 0;
  return reset;
}
