/*
 * Gives secondary monitors their own window and swap chain. Init makes one empty entry per
 * monitor, so an entry's index is also its monitor's index; Open fills an entry, PresentAll
 * presents the filled ones, and SelectForRendering directs rendering to one of them or to the main
 * swap chain. Close empties an entry again, both after a failed Open and from Destroy.
 */
#include "graphics/d3d12/d3d12_display_windows.h"

#include "app/window/monitor_table.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_swap_chain.h"

namespace {

constexpr char kDisplayWindowTitle[] = "Display";

}  // namespace

// Counts outputs across adapters as one running list. With two outputs on adapter 0 and one on
// adapter 1, index 2 is the first output of adapter 1. On success the adapter keeps its reference,
// which the caller must release. On failure desc may hold the last output looked at.
bool FindAdapterForDisplay(int32_t index, DXGI_OUTPUT_DESC* desc, IDXGIAdapter** adapter) {
  *adapter = nullptr;
  IDXGIFactory4* factory = GetDxgiFactory();
  if (factory == nullptr || index < 0) return false;
  int32_t running = 0;
  for (UINT a = 0;; ++a) {
    IDXGIAdapter* candidate = nullptr;
    if (!D3D12Succeeded(factory->EnumAdapters(a, &candidate)) || candidate == nullptr) return false;
    DXGI_ADAPTER_DESC adapterDesc{};
    candidate->GetDesc(&adapterDesc);
    for (UINT o = 0;; ++o) {
      IDXGIOutput* output = nullptr;
      if (!D3D12Succeeded(candidate->EnumOutputs(o, &output)) || output == nullptr) break;
      output->GetDesc(desc);
      output->Release();
      if (running++ == index) {
        *adapter = candidate;
        return true;
      }
    }
    candidate->Release();
  }
}

void D3D12DisplayWindows::Init() {
  entries_.tag = kMemoryTagD3D12Objects;
  entries_.Clear();
  const int32_t count = GetMonitorCount();
  for (int32_t i = 0; i < count; ++i) {
    if (entries_.PushBack(D3D12DisplayWindow{}) == nullptr) {
      ENGINE_ERROR("Direct3D 12: no memory for the display windows");
      // Stopping at the first failure keeps the indices aligned with the monitors; later monitors
      // have no entry, and Open refuses them.
      break;
    }
  }
}

bool D3D12DisplayWindows::Open(int32_t index) {
  MonitorRecord* monitor = GetMonitorInfoByIndex(index);
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  if (monitor == nullptr || device == nullptr || index < 0 || static_cast<size_t>(index) >= entries_.size) return false;
  D3D12DisplayWindow& entry = entries_.data[index];
  // A monitor enumeration found, other than the main window's, without a window yet.
  if (monitor->attached == 0 || monitor->primary != 0 || entry.window != 0) return false;
  entry.width = monitor->width;
  entry.height = monitor->height;
  DXGI_OUTPUT_DESC desc{};
  IDXGIAdapter* adapter = nullptr;
  if (!FindAdapterForDisplay(index, &desc, &adapter)) return false;
  // The search just confirms that an output with this index exists, so the reference is dropped at
  // once.
  adapter->Release();
  const OsWindow window = CreateOsWindow(monitor->left, monitor->top, entry.width, entry.height, 0, 0, kDisplayWindowTitle);
  if (window == 0) return false;
  // Borderless above the rest, as a popup.
  SetOsWindowStyle(window, kOsStyleAbove);
  entry.window = window;
  monitor->window = window;
  entry.swapChain = NewTagged<D3D12SwapChain>(kMemoryTagD3D12Objects, 0u);
  D3D12SwapChain* main = device->GetMainSwapChain();
  // The chain of conditions stops at the first failure, so Resize runs on a created swap chain
  // alone. Without a main swap chain the sync interval is 0 and the sample count 1.
  const bool made =
      entry.swapChain != nullptr && entry.swapChain->Create(window, entry.width, entry.height, false, nullptr) &&
      entry.swapChain->Resize(entry.width, entry.height, entry.width, entry.height, 0, false, false,
                              main != nullptr ? main->syncInterval : 0, main != nullptr ? main->sampleCount : 1, true);
  if (!made) {
    // Close copes with a half-filled entry but does not touch the monitor record, so the window is
    // cleared there separately.
    Close(entry);
    monitor->window = 0;
    return false;
  }
  entry.displayIndex = index;
  ShowOsWindow(window, true);
  FlushOsWindows();
  return true;
}

void D3D12DisplayWindows::PresentAll() {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  if (device == nullptr) return;
  for (size_t i = 0; i < entries_.size; ++i) {
    if (entries_.data[i].swapChain != nullptr) device->PresentSwapChain(entries_.data[i].swapChain, false);
  }
}

bool D3D12DisplayWindows::SelectForRendering(int32_t index) {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  if (device == nullptr) return false;
  D3D12SwapChain* swapChain = index == 0 ? device->GetMainSwapChain() : nullptr;
  if (index != 0 && index > 0 && static_cast<size_t>(index) < entries_.size) swapChain = entries_.data[index].swapChain;
  if (swapChain == nullptr) return false;
  device->SetRenderSwapChain(swapChain);
  return true;
}

void D3D12DisplayWindows::Close(D3D12DisplayWindow& entry) {
  if (entry.swapChain != nullptr) {
    D3D12RenderDevice* device = GetD3D12RenderDevice();
    if (device != nullptr && device->GetRenderSwapChain() == entry.swapChain) {
      // Rendering moves back to the main swap chain first, or the device would be left pointing at
      // a deleted one.
      device->SetRenderSwapChain(device->GetMainSwapChain());
    }
    entry.swapChain->Destroy();
    DeleteTagged(entry.swapChain, kMemoryTagD3D12Objects);
  }
  if (entry.window != 0) DestroyOsWindow(entry.window);
  // Resetting the entry lets Open use it again and makes a repeated Close harmless.
  entry = D3D12DisplayWindow{};
}

void D3D12DisplayWindows::Destroy() {
  for (size_t i = 0; i < entries_.size; ++i) {
    D3D12DisplayWindow& entry = entries_.data[i];
    if (entry.window != 0) {
      if (MonitorRecord* monitor = GetMonitorInfoByIndex(static_cast<int32_t>(i))) {
        // Has to happen before Close, which resets the entry and with it the window handle
        // compared here.
        if (monitor->window == entry.window) monitor->window = 0;
      }
    }
    Close(entry);
  }
  entries_.Clear();
  entries_.FreeStorage();
}
