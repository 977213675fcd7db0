/*
 * Gives each secondary monitor a window with its own swap chain, colour record and depth surface,
 * kept in a table whose index is the monitor index. The table has to be sized by
 * ResizeDisplayOutputTable first, since a lookup past its end makes opening and activating fail.
 * OpenDisplayOutput builds window, swap chain, colour and depth in that order, and a failure after
 * the window exists is undone by ReleaseOutput, which closing uses too. A nonzero window marks an
 * output as open, while presenting goes by the swap chain alone.
 */
#include "graphics/d3d11/d3d11_display_outputs.h"

#include <new>

#include "app/window/monitor_table.h"
#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/d3d11/d3d11_swap_chain.h"
#include "platform/window/os_window.h"
#include "graphics/device/quality_preset_query.h"

namespace {

constexpr char kDisplayWindowTitle[] = "Display";

D3D11DisplayOutputRecord* FindOutput(D3D11DisplayOutputTable& outputs, int32_t displayIndex) {
  if (displayIndex < 0 || static_cast<size_t>(displayIndex) >= outputs.size) return nullptr;
  return &outputs.data[displayIndex];
}

// The record was built by placement new in tagged memory, so its D3D objects, its destructor and
// its memory are dealt with in three steps, the last under the allocating tag. The pointer is
// taken by reference and cleared, which makes a second call do nothing.
void FreeColorRecord(D3D11ColorSurface*& record) {
  if (record == nullptr) return;
  ReleaseColorObjects(*record);
  record->~D3D11ColorSurface();
  ENGINE_FREE(record, kMemoryTagD3D11DisplayColorRecord);
  record = nullptr;
}

// Everything an output holds, in the order it is given back: depth, colour, swap chain, window.
void ReleaseOutput(D3D11DisplayOutputRecord& output, D3D11RenderDevice& device, MonitorRecord* monitor) {
  if (output.depthSurface != nullptr) {
    // Takes back the mark OpenDisplayOutput set, so the device is handed an ordinary surface to
    // release.
    output.depthSurface->backBuffer = 0;
    device.ReleaseRenderSurface(&output.depthSurface);
    output.depthSurface = nullptr;
  }
  FreeColorRecord(output.colorSurface);
  if (output.swapChain != nullptr) {
    // DXGI does not allow a swap chain to be released while it is full screen, so it is put into
    // windowed mode first.
    output.swapChain->SetFullscreenState(0, nullptr);
    ReleaseAndClear(output.swapChain);
  }
  if (output.window != 0) DestroyOsWindow(static_cast<OsWindow>(output.window));
  // The monitor forgets the window only if it still names this one. The comparison needs
  // output.window, so it has to come before that field is zeroed.
  if (monitor != nullptr && monitor->window == static_cast<OsWindow>(output.window)) monitor->window = 0;
  output.window = 0;
  output.displayIndex = 0;
}

// The colour record of the swap chain's buffer with its two target views (own colour space and
// linear); null when the buffer or the record cannot be had.
D3D11ColorSurface* MakeBufferRecord(IDXGISwapChain* chain, int32_t samples, bool srgb) {
  ID3D11Texture2D* buffer = nullptr;
  chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer));
  if (buffer == nullptr) return nullptr;
  D3D11_TEXTURE2D_DESC desc{};
  buffer->GetDesc(&desc);
  void* memory = ENGINE_ALLOCATE(sizeof(D3D11ColorSurface), kMemoryTagD3D11DisplayColorRecord);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the colour record of a display output");
    // No record has taken over the reference from GetBuffer yet, so it is given back here by hand.
    buffer->Release();
    return nullptr;
  }
  auto* record = new (memory) D3D11ColorSurface{};
  record->width = static_cast<int32_t>(desc.Width);
  record->height = static_cast<int32_t>(desc.Height);
  record->samples = samples;
  record->depth = 1;
  record->dimension = kD3D11Surface2D;
  record->flags = srgb ? kD3D11SurfaceSrgb : 0;
  record->color = 1;
  record->backBuffer = 1;
  record->texture = buffer;  // the record keeps the reference GetBuffer gave
  const DXGI_FORMAT space = srgb ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
  // The record owns the buffer by now, so a failed view is cleaned up through FreeColorRecord
  // instead of a direct Release. Without sRGB both views have the same format, yet the linear key
  // is still filled.
  if (!CreateBackBufferTargetView(*record, 0, space, 0, 1) ||
      !CreateBackBufferTargetView(*record, kRenderTargetKeyLinear, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1)) {
    FreeColorRecord(record);
    return nullptr;
  }
  return record;
}

}  // namespace

bool ResizeDisplayOutputTable(D3D11DisplayOutputTable& outputs) {
  const int32_t count = GetMonitorCount();
  if (!ResizeArrayElements(outputs, static_cast<size_t>(count > 0 ? count : 0), kMemoryTagD3D11DisplayOutputs)) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the display outputs of %d monitors", count);
    return false;
  }
  // Records are overwritten without releasing what they hold, so open outputs must be closed
  // before the table is resized.
  for (D3D11DisplayOutputRecord& output : outputs) output = D3D11DisplayOutputRecord{};
  return true;
}

IDXGIOutput* FindOutputByDisplayIndex(int32_t displayIndex) {
  IDXGIFactory* factory = GetDXGIFactory();
  if (factory == nullptr || displayIndex < 0) return nullptr;
  // Counts outputs across adapters without restarting. With two outputs on the first adapter and
  // one on the second, index 2 passes 0 and 1 on the first and matches the second adapter's output
  // 0.
  int32_t running = 0;
  for (uint32_t a = 0;; ++a) {
    IDXGIAdapter* adapter = nullptr;
    if (!Succeeded(factory->EnumAdapters(a, &adapter)) || adapter == nullptr) return nullptr;
    for (uint32_t o = 0;; ++o) {
      IDXGIOutput* output = nullptr;
      if (!Succeeded(adapter->EnumOutputs(o, &output)) || output == nullptr) break;
      DXGI_OUTPUT_DESC desc{};
      output->GetDesc(&desc);
      if (running++ == displayIndex) {
        // The adapter's reference ends here, while the output's own reference passes to the
        // caller.
        adapter->Release();
        return output;
      }
      output->Release();
    }
    adapter->Release();
  }
}

bool OpenDisplayOutput(D3D11DisplayOutputTable& outputs, D3D11RenderDevice& device, int32_t displayIndex) {
  MonitorRecord* monitor = GetMonitorInfoByIndex(displayIndex);
  D3D11DisplayOutputRecord* output = FindOutput(outputs, displayIndex);
  if (monitor == nullptr || output == nullptr || monitor->primary != 0 || monitor->attached == 0 ||
      output->window != 0) {
    return false;
  }
  ID3D11Device* native = GetD3D11Device();
  IDXGIFactory* factory = GetDXGIFactory();
  if (native == nullptr || factory == nullptr) return false;
  output->width = monitor->width;
  output->height = monitor->height;
  // Only asks whether DXGI knows an output of this index. The reference is dropped at once,
  // because the window is placed from the monitor's rectangle.
  IDXGIOutput* dxgiOutput = FindOutputByDisplayIndex(displayIndex);
  if (dxgiOutput == nullptr) return false;
  dxgiOutput->Release();
  void* queried = nullptr;
  if (!Succeeded(native->QueryInterface(IID_IDXGIDevice, &queried)) || queried == nullptr) return false;
  static_cast<IUnknown*>(queried)->Release();

  const OsWindow window =
      CreateOsWindow(monitor->left, monitor->top, output->width, output->height, 0, 0, kDisplayWindowTitle);
  if (window == 0) return false;
  SetOsWindowStyle(window, kOsStyleAbove);
  // Both records learn of the window before anything else can fail, so that ReleaseOutput can
  // destroy it and clear the monitor's copy.
  output->window = static_cast<DXGI_WINDOW>(window);
  monitor->window = window;

  const bool srgb = GetColorSpaceSetting() == 1;
  int32_t vsync = 0, samples = 1;
  QueryPresetForDisplay(output->width, output->height, &vsync, &samples);
  // A swap chain needs a sample count of at least one.
  if (samples < 1) samples = 1;
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc = DXGI_MODE_DESC{static_cast<uint32_t>(output->width), static_cast<uint32_t>(output->height),
                                   DXGI_RATIONAL{0, 0},
                                   srgb ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
  desc.SampleDesc = DXGI_SAMPLE_DESC{static_cast<uint32_t>(samples), 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = output->window;
  desc.Windowed = 1;
  // The discard effect works with a single buffer and allows it to be multisampled, which the flip
  // effects do not.
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  desc.Flags = 0;
  bool opened = false;
  if (Succeeded(factory->CreateSwapChain(native, &desc, &output->swapChain)) && output->swapChain != nullptr) {
    factory->MakeWindowAssociation(output->window, 0);
    output->colorSurface = MakeBufferRecord(output->swapChain, samples, srgb);
    if (output->colorSurface != nullptr) {
      // Depth takes the same size and sample count as the colour buffer, because Direct3D 11
      // requires targets bound together to agree in both.
      device.CreateDepthSurface(&output->depthSurface, 0, output->width, output->height, samples, kD3D11Surface2D, 2,
                                0);
      opened = output->depthSurface != nullptr;
    }
  } else {
    output->swapChain = nullptr;
  }
  // One exit for a failed swap chain, colour record or depth surface; ReleaseOutput skips whatever
  // was not made.
  if (!opened) {
    ReleaseOutput(*output, device, monitor);
    return false;
  }
  output->depthSurface->backBuffer = 1;
  output->displayIndex = displayIndex;
  // Shown last, when all the surfaces behind the window exist.
  ShowOsWindow(window, true);
  FlushOsWindows();
  return true;
}

bool ActivateDisplayOutput(D3D11DisplayOutputTable& outputs, D3D11RenderDevice& device, int32_t displayIndex) {
  D3D11DisplayOutputRecord* output = FindOutput(outputs, displayIndex);
  if (output == nullptr || output->window == 0 || output->colorSurface == nullptr) return false;
  RenderSurface* colors[1] = {output->colorSurface};
  D3D11BindRenderTargets(1, colors, output->depthSurface, 0, -1, 0, device.resources, true, device.GetSRGBWrite());
  device.SetViewport(RectInt{0, 0, output->width, output->height});
  device.SetInvertProjectionMatrix(false);
  return true;
}

void PresentD3D11DisplayOutputs(D3D11DisplayOutputTable& outputs, D3D11RenderDevice& device) {
  bool any = false;
  for (D3D11DisplayOutputRecord& output : outputs) {
    if (output.swapChain == nullptr) continue;
    // A sync interval of 0 presents without waiting for vertical blank, so several outputs do not
    // add up their waits.
    output.swapChain->Present(0, 0);
    any = true;
  }
  // Without an open output the current render targets are left as they are.
  if (any) BindBackBufferOfView(device, 0);
}

void CloseDisplayOutputs(D3D11DisplayOutputTable& outputs, D3D11RenderDevice& device) {
  for (size_t i = 0; i < outputs.size; ++i) {
    D3D11DisplayOutputRecord& output = outputs.data[i];
    // Skips monitors that were never opened or are already closed, so calling this twice does no
    // harm.
    if (output.swapChain == nullptr && output.window == 0) continue;
    ReleaseOutput(output, device, GetMonitorInfoByIndex(static_cast<int32_t>(i)));
  }
}

bool OpenD3D11DisplayOutput(int32_t displayIndex) {
  D3D11RenderDevice* device = GetLiveD3D11Device();
  return device != nullptr && OpenDisplayOutput(device->displayOutputs, *device, displayIndex);
}
