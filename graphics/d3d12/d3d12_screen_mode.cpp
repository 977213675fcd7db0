/*
 * Passes the shell's requests on to the render device and its main swap chain, answering false
 * when either is absent. The first screen mode creates the chain and then sizes it; later ones
 * only resize it.
 */
#include "graphics/d3d12/d3d12_screen_mode.h"

#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_swap_chain.h"

bool SetD3D12ScreenMode(OsWindow window, int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height,
                        int32_t refreshRate, bool fullScreen, bool secondSet, uint32_t syncInterval,
                        int32_t antiAliasing, int32_t* result0, int32_t* result1, int32_t* result2,
                        int32_t* result3) {
  // Written before the first return, so the caller finds the results set even when the call fails.
  for (int32_t* result : {result0, result1, result2}) {
    if (result != nullptr) *result = 4;
  }
  if (result3 != nullptr) *result3 = 0;
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  D3D12SwapChain* swapChain = device != nullptr ? device->GetMainSwapChain() : nullptr;
  if (swapChain == nullptr) return false;
  bool created = false;
  // The swap chain object can exist before its chain does. Resize runs in both cases and is told
  // whether the chain is new.
  if (swapChain->chain == nullptr) {
    if (!swapChain->Create(window, width, height, fullScreen, GetD3D12Api().output)) return false;
    created = true;
  }
  return swapChain->Resize(windowWidth, windowHeight, width, height, refreshRate, fullScreen, secondSet, syncInterval,
                           antiAliasing, created);
}

bool ResizeD3D12WindowBuffers(int32_t width, int32_t height) {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  D3D12SwapChain* swapChain = device != nullptr ? device->GetMainSwapChain() : nullptr;
  return swapChain != nullptr && swapChain->ResizeToWindow(width, height);
}

bool OpenD3D12DisplayWindow(int32_t displayIndex) {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  return device != nullptr && device->OpenDisplayWindow(displayIndex);
}
