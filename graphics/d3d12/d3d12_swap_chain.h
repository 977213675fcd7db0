// The swap chain of a window: the flip-model chain of three back buffers over it and the device's
// colour and depth surfaces that render into it (a multisampled colour texture resolved into the
// back buffer before presentation, or the back buffer itself). A record without a chain (no window
// yet) resolves, presents and advances nothing, so a frame still ends through it. Everything runs
// on the thread that owns the device; buffers are released only after the GPU finished.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "platform/d3d12/d3d12_api.h"
#include "platform/window/os_window.h"

class D3D12CommandContext;

constexpr int32_t kD3D12BackBufferCount = 3;
constexpr int32_t kD3D12MaxSurfaceSets = 2;
constexpr DXGI_FORMAT kD3D12BackBufferFormat = DXGI_FORMAT_R8G8B8A8_UNORM;

// The sample count of back-buffer surfaces for an anti-aliasing level (-1: the current render
// preset's): the level lowered until the capabilities' sample mask of the (sRGB or linear) colour
// format holds it, at least 1.
int32_t ChooseBackBufferSampleCount(int32_t level, bool srgb);

class alignas(16) D3D12SwapChain {
 public:
  // Bit 0 of the flags: exclusive full screen is allowed (the main window's chain).
  static constexpr uint32_t kFlagMainWindow = 1;

  explicit D3D12SwapChain(uint32_t swapFlags);
  D3D12SwapChain(const D3D12SwapChain&) = delete;
  D3D12SwapChain& operator=(const D3D12SwapChain&) = delete;

  // Makes the DXGI chain over window on output (null: none); false when it cannot be made.
  bool Create(OsWindow window, int32_t width, int32_t height, bool fullScreen, IDXGIOutput* output);
  // Applies a screen mode (first use: right after Create). False when a surface texture could not
  // be made (reported; what was made is released).
  bool Resize(int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height, int32_t refreshRate,
              bool fullScreen, bool secondSet, uint32_t syncIntervalValue, int32_t antiAliasing, bool firstUse);
  // The window's client size changed; a size equal to the buffers' only refreshes the formats.
  bool ResizeToWindow(int32_t width, int32_t height);
  // Resolves the colour surface into the back buffer and makes it presentable on context.
  void ResolveForPresent(D3D12CommandContext* context);
  // Shows the back buffer; on the worker's thread, with the sync interval and PresentFlags the
  // device read on its own thread when it queued the present (a later mode may change them).
  void Present(uint32_t interval, uint32_t presentFlags);
  // 0 with a sync interval; else tearing when supported and not exclusive full screen, or RESTART.
  uint32_t PresentFlags() const;
  void AdvanceBackBuffer();
  void Destroy();

  // The surface set i that presents: the resolve surface when multisampled, else the colour one.
  D3D12ColorSurface& PresentingSurface(int32_t i) { return sampleCount > 1 ? resolveSurfaces[i] : colorSurfaces[i]; }

  uint32_t flags;
  int32_t state = 0;  // 1 once the DXGI chain exists
  IDXGISwapChain3* chain = nullptr;
  IDXGIOutput* output = nullptr;
  uint32_t syncInterval = 0;
  int32_t sampleCount = 1;
  int32_t surfaceSets = 1;
  uint32_t backBufferIndex = 0;
  ID3D12Resource* backBuffers[kD3D12BackBufferCount] = {};
  uint8_t fullScreen = 0;
  D3D12ColorSurface colorSurfaces[kD3D12MaxSurfaceSets];
  D3D12DepthSurface depthSurfaces[kD3D12MaxSurfaceSets];
  D3D12ColorSurface resolveSurfaces[kD3D12MaxSurfaceSets];
  uint64_t presentCalls = 0;  // Present requests that reached the record

 private:
  void AcquireBackBuffers();
  void ReleaseBackBuffers();
  bool CreateSurfaces(int32_t width, int32_t height, bool srgb, bool oldMultisampled);
  void ReleaseSurfaceResources(bool releaseColor);
  void UpdateSurfaceFormats(bool srgb);
  bool ResizeBuffersTo(int32_t width, int32_t height, const DXGI_SWAP_CHAIN_DESC& desc);
  void MakeCurrentPair();
  bool SoftwareOrWindowed() const;
};
