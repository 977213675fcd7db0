// The Direct3D 11 device's outputs on further monitors: a popup window per monitor with a swap chain
// of its own, the colour record of its buffer and a depth surface of the monitor's size. The table
// holds one record per monitor; an output is opened when its display is activated, bound when it
// becomes the active display, presented with the frame and closed when the device goes.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "platform/d3d11/d3d11_api.h"

class D3D11RenderDevice;
struct D3D11ColorSurface;
class RenderSurface;

struct D3D11DisplayOutputRecord {
  int32_t displayIndex;
  int32_t width, height;
  DXGI_WINDOW window;
  IDXGISwapChain* swapChain;
  D3D11ColorSurface* colorSurface;  // memory tag 52
  RenderSurface* depthSurface;      // a render surface of the device
};
using D3D11DisplayOutputTable = DynamicArray<D3D11DisplayOutputRecord>;

// Memory tags of the table and of the outputs' colour records.
constexpr int32_t kMemoryTagD3D11DisplayOutputs = 68;
constexpr int32_t kMemoryTagD3D11DisplayColorRecord = 52;

// One record per monitor of the monitor table, every field zero; false when the table cannot grow.
bool ResizeDisplayOutputTable(D3D11DisplayOutputTable& outputs);
// The output running index over the outputs of all adapters, in enumeration order; null when the
// adapters run out first. The caller owns the reference.
IDXGIOutput* FindOutputByDisplayIndex(int32_t displayIndex);
// Opens the output of a secondary monitor marked for output: false for a missing or primary
// monitor, one not attached, an output already open, or any failure (everything made is released).
bool OpenDisplayOutput(D3D11DisplayOutputTable& outputs, D3D11RenderDevice& device, int32_t displayIndex);
// Binds the output's colour and depth surfaces over its whole size; false without its window.
bool ActivateDisplayOutput(D3D11DisplayOutputTable& outputs, D3D11RenderDevice& device, int32_t displayIndex);
// Presents every open output, then makes back buffer 0 the target again.
void PresentD3D11DisplayOutputs(D3D11DisplayOutputTable& outputs, D3D11RenderDevice& device);
// Releases every output's surfaces, swap chain and window.
void CloseDisplayOutputs(D3D11DisplayOutputTable& outputs, D3D11RenderDevice& device);
// The display code's activation entry for renderer kind 2: opens the output of the display on the
// live device; false without one.
bool OpenD3D11DisplayOutput(int32_t displayIndex);
