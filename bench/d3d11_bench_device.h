// What the Direct3D 11 benchmarks share: the back-end's device on the in-memory layer built with
// them (ENGINE_D3D11_LAYER_PATH), made once, with the log lines of its checks dropped so that they
// do not cost the timed loops.
#pragma once

#include <cstdarg>

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/texture_handle_map.h"

// Null when the layer cannot be loaded or the device not made.
inline D3D11RenderDevice* BenchD3D11Device() {
  static D3D11RenderDevice* device = [] {
    SetD3D11LibraryPaths(ENGINE_D3D11_LAYER_PATH, ENGINE_D3D11_LAYER_PATH);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    if (!TextureHandleMap::Create()) return static_cast<D3D11RenderDevice*>(nullptr);
    return static_cast<D3D11RenderDevice*>(CreateD3D11Device());
  }();
  return device;
}
