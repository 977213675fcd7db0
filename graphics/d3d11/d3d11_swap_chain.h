// The main window's swap chain: its creation through either factory, the back-buffer surfaces the
// engine renders into (one per stereo view), the intermediate surfaces used when the rendering size
// differs from the window's or stereo meets multisampling, the single-sample resolve surface, the
// resize of the buffers and the full-screen state.
#pragma once

#include <cstdint>

#include "graphics/d3d11/d3d11_render_surfaces.h"
#include "platform/d3d11/d3d11_api.h"

class D3D11RenderDevice;

// The surfaces hanging on the swap chain; all zero until the first configuration.
struct D3D11BackBufferSurfaces {
  D3D11ColorSurface windowSurfaces[2];  // per view, the swap-chain buffer when intermediates are used
  D3D11ColorSurface renderSurfaces[2];  // per view, what the engine renders into
  D3D11DepthSurface depthSurfaces[2];
  D3D11ColorSurface resolveSurface;  // single-sample copy of renderSurfaces[0] when the sizes differ
  bool viewsCreated;
};
D3D11BackBufferSurfaces& GetD3D11BackBufferSurfaces();

// The count the swap chain can have: count decreased by one (not halved) while bit (1 << count) of
// mask is clear; below 1 becomes 1.
int32_t ReduceSampleCountToMask(int32_t count, uint32_t mask);

// sampleCount -1: the count the current quality preset allows at the rendering size. outputs: the
// bytes per pixel of colour, depth and intermediate targets, and an extra-target word.
bool ConfigureD3D11SwapChain(D3D11RenderDevice& device, DXGI_WINDOW window, int32_t windowWidth, int32_t windowHeight,
                             int32_t renderWidth, int32_t renderHeight, int32_t refreshRate, bool fullscreen,
                             bool stereo, int32_t syncInterval, int32_t sampleCount, int32_t outputs[4]);
void ResizeSwapChainBuffers(D3D11RenderDevice& device, int32_t width, int32_t height);
void RestoreFullscreenState();
void BindBackBufferOfView(D3D11RenderDevice& device, int32_t view);
bool CreateSwapChainWithFactory2(int32_t width, int32_t height, DXGI_FORMAT format, int32_t refreshRate, uint32_t flags,
                                 DXGI_WINDOW window, int32_t samples, bool stereo);
bool CreateSwapChainWithFactory(int32_t width, int32_t height, DXGI_FORMAT format, int32_t refreshRate, uint32_t flags,
                                DXGI_WINDOW window, int32_t samples);
void CreateBackBufferViews(D3D11RenderDevice& device);
// Appends the render-target view of a swap-chain buffer's record in format to its view list under
// key: slice view of a two-view (stereo) buffer, else the whole (multisampled) texture.
bool CreateBackBufferTargetView(D3D11ColorSurface& record, uint32_t key, DXGI_FORMAT format, int32_t view,
                                int32_t viewCount);
void ReleaseBackBufferViews(D3D11RenderDevice& device);
// Stores the size in both back-buffer records; true when the colour one changed.
bool SetBackBufferSurfaceSize(D3D11RenderDevice& device, int32_t width, int32_t height);
// The display code's entry points for renderer kind 2, on the live device: the screen mode
// configures the swap chain (false without a device or when it fails); the resize resizes its
// buffers (false without a device or a swap chain). The screen mode's first size is what the window
// covers (the whole monitor for a full-screen window), the second the picture rendered: the swap
// chain takes the first, the render surfaces the second.
bool SetD3D11ScreenMode(DXGI_WINDOW window, int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height,
                        int32_t refreshRate, bool exclusive, bool stereo, int32_t vsyncCount, int32_t samples,
                        int32_t results[4]);
bool ResizeD3D11SwapChain(int32_t width, int32_t height);
// Releases the views and the swap chain (device destruction).
void ReleaseD3D11SwapChain(D3D11RenderDevice& device);
