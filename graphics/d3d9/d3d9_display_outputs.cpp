/*
 * Gives further monitors a window the device can draw into and present. CreateDisplayOutputRecords
 * sizes the array that the other functions index by monitor, so it has to run first;
 * CreateDisplayOutput then opens the window and takes the swap chain with its surfaces.
 * BindDisplayOutput directs drawing to one output, and PresentDisplayOutputs shows them and
 * returns to the main surfaces. Around a reset only the swap-chain half is dropped and taken
 * again, while window and size stay in the record.
 */
#include "graphics/d3d9/d3d9_display_outputs.h"

#include <new>

#include "app/window/monitor_table.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "platform/window/os_window.h"
#include "graphics/device/quality_preset_query.h"

namespace {

constexpr char kDisplayWindowTitle[] = "Display";

// Null for a negative index or one past the records. The sign is tested first because the cast
// would turn -1 into a huge size.
D3D9DisplayOutputRecord* FindOutput(D3D9RenderDevice* device, int32_t displayIndex) {
  if (displayIndex < 0 || static_cast<size_t>(displayIndex) >= device->displayOutputs.size) return nullptr;
  return &device->displayOutputs.data[displayIndex];
}

// The swap-chain half of an output: what a reset drops and takes again.
void ReleaseSwapChain(D3D9RenderDevice* device, D3D9DisplayOutputRecord& output) {
  if (output.depthSurface != nullptr) {
    output.depthSurface->backBuffer = 0;  // the device's own records are kept from a release
    device->ReleaseRenderSurface(&output.depthSurface);
    output.depthSurface = nullptr;
  }
  // CreateSwapChain builds this record with placement new in tagged memory, so it is destroyed and
  // freed by hand here, under the same tag.
  if (output.colorSurface != nullptr) {
    ReleaseD3D9Object(output.colorSurface->surface);
    output.colorSurface->~D3D9RenderSurface();
    ENGINE_FREE(output.colorSurface, kMemoryTagDisplayColorRecord);
    output.colorSurface = nullptr;
  }
  ReleaseD3D9Object(output.swapChain);
}

// Needs window, width and height already set in the output. Success means that swap chain, colour
// record and depth surface all exist: created turns true at the last of them, and otherwise
// whatever was made is released again.
bool CreateSwapChain(D3D9RenderDevice* device, D3D9DisplayOutputRecord& output, int32_t displayIndex) {
  IDirect3D9* direct3d = GetDirect3D9();
  IDirect3DDevice9* native = GetD3D9Device();
  if (direct3d == nullptr || native == nullptr) return false;
  D3DDISPLAYMODE mode{};
  direct3d->GetAdapterDisplayMode(static_cast<uint32_t>(displayIndex), &mode);
  D3DPRESENT_PARAMETERS& pp = output.presentParams;
  pp = D3DPRESENT_PARAMETERS{};
  pp.BackBufferWidth = static_cast<uint32_t>(output.width);
  pp.BackBufferHeight = static_cast<uint32_t>(output.height);
  pp.hDeviceWindow = output.window;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = 1;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  int32_t vsync = 0;
  int32_t samples = 0;
  QueryPresetForDisplay(output.width, output.height, &vsync, &samples);
  ChoosePresentationFormats(GetD3D9FormatEnumeration(), output.width, output.height, mode.Format, true, 0, samples,
                            &pp);
  // Another thread (a recording device in front) takes the device for the creation.
  RenderDevice* current = GetCurrentRenderDevice();
  const bool foreign = current != nullptr && current != device;
  if (foreign) current->AcquireThreadOwnership();
  bool created = false;
  // Direct3D may write into the parameters it is given, so it gets a copy. The output keeps the
  // requested ones, and the depth surface below takes its sample count from those.
  D3DPRESENT_PARAMETERS copy = pp;
  if (Succeeded(native->CreateAdditionalSwapChain(&copy, &output.swapChain)) && output.swapChain != nullptr) {
    IDirect3DSurface9* backBuffer = nullptr;
    output.swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    void* memory = ENGINE_ALLOCATE(sizeof(D3D9RenderSurface), kMemoryTagDisplayColorRecord);
    if (memory != nullptr && backBuffer != nullptr) {
      output.colorSurface = new (memory) D3D9RenderSurface{};
      output.colorSurface->color = 1;
      output.colorSurface->width = output.width;
      output.colorSurface->height = output.height;
      output.colorSurface->samples = 1;
      output.colorSurface->dimension = 2;
      output.colorSurface->backBuffer = 1;
      output.colorSurface->surface = backBuffer;
      // GetBackBuffer hands over one reference and this adds a second for the record. The release
      // of the local pointer below drops one, which leaves the record's own for ReleaseSwapChain.
      backBuffer->AddRef();
      RenderSurface* depth = nullptr;
      // The multisample type serves as the sample count: 4 stays 4, while 0 (none) and 1
      // (non-maskable) both become 1.
      device->CreateDepthSurface(&depth, 0, output.width, output.height, pp.MultiSampleType > 1 ? static_cast<int32_t>(pp.MultiSampleType) : 1,
                                 2, 2, 0);
      if (depth != nullptr) {
        depth->backBuffer = 1;
        output.depthSurface = depth;
        created = true;
      }
    } else if (memory != nullptr) {
      // No record was constructed in this memory, so it is freed without a destructor call.
      ENGINE_FREE(memory, kMemoryTagDisplayColorRecord);
    }
    ReleaseD3D9Object(backBuffer);
  }
  if (foreign) current->ReleaseThreadOwnership();
  if (!created) ReleaseSwapChain(device, output);
  return created;
}

}  // namespace

bool CreateDisplayOutputRecords(D3D9RenderDevice* device) {
  const int32_t count = GetMonitorCount();
  return ResizeArrayElements(device->displayOutputs, static_cast<size_t>(count > 0 ? count : 0),
                             kMemoryTagDisplayOutputs);
}

// Opens an output only for an attached monitor that is not active and whose record has no window
// yet, so a second call for an open display returns false. If the swap chain fails, the window is
// destroyed and both handles are cleared, which lets a later call try again.
bool CreateDisplayOutput(D3D9RenderDevice* device, int32_t displayIndex) {
  MonitorRecord* monitor = GetMonitorInfoByIndex(displayIndex);
  D3D9DisplayOutputRecord* output = FindOutput(device, displayIndex);
  if (monitor == nullptr || output == nullptr || monitor->active != 0 || monitor->attached == 0 ||
      output->window != 0) {
    return false;
  }
  output->width = monitor->width;
  output->height = monitor->height;
  output->window = CreateOsWindow(monitor->left, monitor->top, output->width, output->height, 0, 0, kDisplayWindowTitle);
  if (output->window != 0) SetOsWindowStyle(output->window, kOsStyleAbove);
  monitor->window = output->window;
  // The swap chain presents into the window, so the window has to exist first; it is shown only
  // once the swap chain and its surfaces are there.
  if (output->window != 0 && CreateSwapChain(device, *output, displayIndex)) {
    output->displayIndex = displayIndex;
    ShowOsWindow(output->window, true);
    FlushOsWindows();
    return true;
  }
  if (output->window != 0) DestroyOsWindow(output->window);
  output->window = 0;
  monitor->window = 0;
  return false;
}

bool BindDisplayOutput(D3D9RenderDevice* device, int32_t displayIndex) {
  D3D9DisplayOutputRecord* output = FindOutput(device, displayIndex);
  if (output == nullptr || output->window == 0 || output->colorSurface == nullptr) return false;
  device->BindRenderSurfaces(output->colorSurface, static_cast<D3D9RenderSurface*>(output->depthSurface));
  // Stays in force after this call; PresentDisplayOutputs sets it back to 0 when it returns to the
  // main surfaces.
  device->activeDisplayHeight = output->height;
  device->SetViewport(RectInt{0, 0, output->width, output->height});
  device->SetInvertProjectionMatrix(false);
  return true;
}

void PresentDisplayOutputs(D3D9RenderDevice* device) {
  for (D3D9DisplayOutputRecord& output : device->displayOutputs) {
    // The loss test sits inside the loop so that a loss reported by one Present keeps the outputs
    // after it from being presented.
    if (output.swapChain == nullptr || device->IsDeviceLost()) continue;
    const HRESULT result = output.swapChain->Present(nullptr, nullptr, 0, nullptr, 0);
    device->PaceFrames();
    if (result == D3DERR_DEVICELOST || result == D3DERR_DRIVERINTERNALERROR) device->SetDeviceLost(true);
  }
  device->activeDisplayHeight = 0;
  device->BindRenderSurfaces(&device->mainColor, device->mainDepth.surface != nullptr ? &device->mainDepth : nullptr);
}

void ReleaseDisplaySwapChains(D3D9RenderDevice* device) {
  for (D3D9DisplayOutputRecord& output : device->displayOutputs) ReleaseSwapChain(device, output);
}

// HandleD3D9DeviceLoss also calls this when no reset was needed, so outputs that still have their
// swap chain are passed over. One whose creation fails keeps its window but has no colour surface,
// and BindDisplayOutput refuses it until a later call succeeds.
void RecreateDisplaySwapChains(D3D9RenderDevice* device) {
  for (size_t i = 0; i < device->displayOutputs.size; ++i) {
    D3D9DisplayOutputRecord& output = device->displayOutputs.data[i];
    if (output.window != 0 && output.swapChain == nullptr) CreateSwapChain(device, output, static_cast<int32_t>(i));
  }
}

void DestroyDisplayOutputs(D3D9RenderDevice* device) {
  for (size_t i = 0; i < device->displayOutputs.size; ++i) {
    D3D9DisplayOutputRecord& output = device->displayOutputs.data[i];
    ReleaseSwapChain(device, output);
    if (output.window != 0) {
      DestroyOsWindow(output.window);
      if (MonitorRecord* monitor = GetMonitorInfoByIndex(static_cast<int32_t>(i))) {
        // The monitor's handle is cleared only while it still names this window, so another window
        // recorded there is kept.
        if (monitor->window == output.window) monitor->window = 0;
      }
      output.window = 0;
    }
  }
  device->displayOutputs.FreeStorage();
}
