// The Direct3D 12 format table (each engine texture format's DXGI formats) and the capability fill
// of the GraphicsCapabilities record from the adapter and device that bring-up made.
#pragma once

#include <cstdint>

#include "graphics/device/graphics_capabilities.h"

constexpr int32_t kD3D12SampleCountProbes = 3;
// The adapter the system names its software rasterizer.
constexpr uint32_t kD3D12SoftwareRasterizerVendor = 0x1414;
constexpr uint32_t kD3D12SoftwareRasterizerDevice = 0x8C;

struct D3D12FormatEntry {
  int32_t key;  // the texture format, or -1 without a mapping
  uint32_t dxgiFormat;
  uint32_t dxgiSrgbFormat;
};

void InitD3D12FormatTable();
// Logs a format above 0 that has no mapping, once per format until the table is filled again (and
// still returns its entry).
const D3D12FormatEntry& GetD3D12FormatEntry(int32_t textureFormat);
// The device can make 2D, 3D or cube textures of the format's DXGI format; a mapped format it cannot
// is logged once.
// Entry point for callers outside the engine: the capability fill asks the device itself, without a log line per
// unmapped format.
bool IsD3D12FormatSupported(int32_t textureFormat);

// 5 for 11_0, 6 for 11_1, 7 for 12_0, 8 for 12_1; 5 for any other level.
int32_t GetD3D12FeatureLevelIndex(uint32_t level);
void FillD3D12Capabilities(GraphicsCapabilities& capabilities);
