// The device's windows on further monitors: one entry per monitor, holding a borderless window of
// ours at the monitor's origin and size and the swap chain over it, so that a camera can render to
// that monitor. The main window's display never gets one; a window that cannot be opened leaves its
// entry empty. Runs on the thread that owns the device.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "platform/d3d12/d3d12_api.h"
#include "platform/window/os_window.h"

class D3D12SwapChain;

struct D3D12DisplayWindow {
  int32_t displayIndex;
  int32_t width;
  int32_t height;
  OsWindow window;
  D3D12SwapChain* swapChain;
};

// The adapter whose outputs, counted over all adapters in order, reach the display index; its
// output's description in desc. The caller releases the adapter; false when the adapters run out.
bool FindAdapterForDisplay(int32_t index, DXGI_OUTPUT_DESC* desc, IDXGIAdapter** adapter);

class D3D12DisplayWindows {
 public:
  // One empty entry per monitor.
  void Init();
  // Opens the window and swap chain of a secondary display; false (nothing made) otherwise.
  bool Open(int32_t index);
  // Presents every display window's swap chain (none of them ends the frame).
  void PresentAll();
  // 0: the main swap chain; another index: that display's. False when there is none.
  bool SelectForRendering(int32_t index);
  void Destroy();

  const D3D12DisplayWindow* Entry(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < entries_.size ? &entries_.data[index] : nullptr;
  }

 private:
  void Close(D3D12DisplayWindow& entry);

  DynamicArray<D3D12DisplayWindow> entries_;
};
