// The Direct3D 9 texture-format table and the fill of the capability record from the adapter's
// capabilities, its identifier and the format probes (the vendor formats for depth textures, depth
// resolves and alpha to coverage among them), with the vendor rules.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9_api.h"

class GraphicsCapabilities;

struct D3D9TextureFormatEntry {
  int32_t engineFormat;  // -1: unsupported
  D3DFORMAT format;
  int32_t uploadFormat;  // the engine format the data is converted to; 0: copied as it is
};

// The prefix of the renderer name of a reference device and of the API version text.
constexpr char kD3D9ReferenceNamePrefix[] = "Reference rasterizer: ";
constexpr char kD3D9ApiVersionPrefix[] = "Direct3D 9.0c [";

void FillD3D9TextureFormatTable();
D3DFORMAT GetD3D9TextureFormat(int32_t engineFormat);
D3D9TextureFormatEntry GetD3D9TextureFormatEntry(int32_t engineFormat, bool forceFallback);
// The Direct3D format of a render-texture format (0 to 22); 0 when it cannot be rendered.
D3DFORMAT GetD3D9RenderTextureFormat(int32_t renderTextureFormat);
void FillD3D9Capabilities(GraphicsCapabilities& caps);
void ApplyD3D9DriverWorkarounds(GraphicsCapabilities& caps, uint32_t vendorId, uint32_t driverHigh, uint32_t driverLow);
