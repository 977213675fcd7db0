// The Direct3D 9 device's outputs on further monitors: a popup window per monitor with an
// additional swap chain, its colour record and a depth surface of the monitor's size. The outputs
// are made when a display is opened, bound when it becomes the active display, presented after the
// main back buffer, released around a reset and destroyed at shutdown.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9_api.h"

class D3D9RenderDevice;
struct D3D9RenderSurface;
class RenderSurface;

struct D3D9DisplayOutputRecord {
  int32_t displayIndex;
  int32_t width, height;
  HWND window;
  IDirect3DSwapChain9* swapChain;
  D3DPRESENT_PARAMETERS presentParams;
  D3D9RenderSurface* colorSurface;
  RenderSurface* depthSurface;
};

// Memory tags of the output array and of the outputs' colour records.
constexpr int32_t kMemoryTagDisplayOutputs = 68;
constexpr int32_t kMemoryTagDisplayColorRecord = 52;

// One record per monitor, all fields zero; false when the array cannot be had.
bool CreateDisplayOutputRecords(D3D9RenderDevice* device);
bool CreateDisplayOutput(D3D9RenderDevice* device, int32_t displayIndex);
bool BindDisplayOutput(D3D9RenderDevice* device, int32_t displayIndex);
void PresentDisplayOutputs(D3D9RenderDevice* device);
void ReleaseDisplaySwapChains(D3D9RenderDevice* device);
void RecreateDisplaySwapChains(D3D9RenderDevice* device);
void DestroyDisplayOutputs(D3D9RenderDevice* device);
