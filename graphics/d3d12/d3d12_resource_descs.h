// Resource descriptions filled field by field: a 2D texture, and a buffer (height 1, depth 1, one
// mip, no format, one sample, row-major).
#pragma once

#include <cstdint>

#include "platform/d3d12/d3d12_api.h"

void Texture2DResourceDesc(D3D12_RESOURCE_DESC* out, DXGI_FORMAT format, uint64_t width, uint32_t height,
                           uint16_t arraySize, uint16_t mips, uint32_t sampleCount, uint32_t sampleQuality,
                           D3D12_TEXTURE_LAYOUT layout, D3D12_RESOURCE_FLAGS flags, uint64_t alignment);
void BufferResourceDesc(D3D12_RESOURCE_DESC* out, uint64_t width, D3D12_RESOURCE_FLAGS flags, uint64_t alignment);
