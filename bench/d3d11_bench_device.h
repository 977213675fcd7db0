// What the Direct3D 11 benchmarks share: the back-end's device on the in-memory layer built with
// them, made once, with the log lines of its checks dropped so that they do not cost the timed loops.
#pragma once

#include <cstdarg>

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/texture_handle_map.h"

// The layer is loaded from layerPath at the first call. Null when the layer cannot be loaded or the
// device not made.
inline D3D11RenderDevice* BenchD3D11Device(const char* layerPath) {
  static D3D11RenderDevice* device = [layerPath] {
    SetD3D11LibraryPaths(layerPath, layerPath);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    if (!TextureHandleMap::Create()) return static_cast<D3D11RenderDevice*>(nullptr);
    return static_cast<D3D11RenderDevice*>(CreateD3D11Device());
  }();
  return device;
}
