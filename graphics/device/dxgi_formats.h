// The DXGI format tables both DXGI back-ends (Direct3D 11 and 12) read, as plain format numbers:
// the formats of each render-texture format (linear, sRGB, typeless), the lowest feature-level index
// at which each can be a target, the formats of the depth kinds, the typeless family and the bits
// per pixel of a format, the depth comparison under the reversed depth range, and the adapter
// description's name as text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"

constexpr int32_t kDxgiRenderTextureFormatCount = 23;
constexpr int32_t kDxgiDepthKindCount = 3;

// The DXGI format of a render-texture format (0 to 22); 0 (unknown) outside.
uint32_t GetDxgiRenderTextureFormat(int32_t renderTextureFormat, bool srgb);
// Its typeless family.
uint32_t GetDxgiRenderTextureTypelessFormat(int32_t renderTextureFormat);
// The lowest feature-level index (0 for 9_1 up to 6 for 11_1) at which it can be a target; 7: never.
int32_t GetDxgiRenderTextureMinimumLevel(int32_t renderTextureFormat);

// The formats of a depth kind (1: 16-bit, 2: 32-bit float with stencil) from level 10 on: the
// typeless texture, the depth-stencil view and the shader view. All 0 for other kinds.
struct DxgiDepthFormats {
  uint32_t texture;
  uint32_t depthView;
  uint32_t shaderView;
};
DxgiDepthFormats GetDxgiDepthFormats(int32_t depthKind);

// The engine texture formats both back-ends map to the same DXGI pair (linear, sRGB). Formats 14 and
// 21 are mapped by each back-end itself; formats not listed have no mapping.
struct DxgiTextureFormatRow {
  int32_t textureFormat;
  uint32_t linear;
  uint32_t srgb;
};
const DxgiTextureFormatRow* GetDxgiTextureFormatRows(int32_t* count);

// An input element of the engine's vertex streams: semantic name and index, DXGI format and byte
// offset in its stream.
struct DxgiInputElement {
  const char* semantic;
  uint32_t index;
  uint32_t format;
  uint32_t offset;
};
// The eight vertex channels' elements in channel order, with the semantics the content tool's
// programs read; each as an absent channel keeps it (R8G8B8A8_UNORM at offset 0).
const DxgiInputElement* GetDxgiVertexChannelElements();
// The skin stream's elements for a bone count: weights and indices for 2 and for 4 bones, a single
// bone index for any other count; *count receives how many.
const DxgiInputElement* GetDxgiSkinStreamElements(int32_t bones, uint32_t* count);
// The input-element format of a vertex channel: format 0 (32-bit float) in dimensions 1 to 4, 1
// (16-bit float) in 2 or 4, 2 and 3 (8-bit unsigned and signed normalised) in any; 0 (unknown) for
// any other pair.
uint32_t GetDxgiVertexChannelFormat(uint32_t format, uint32_t dimension);
// How texture data of an engine format reaches a DXGI texture: the format the texture is made in
// (the given one, or 32-bit RGBA (4) when the data is decoded first), whether the data is
// block-compressed as stored, and whether it is decoded. Compressed data is decoded when the device
// cannot sample its format, or when upload mode 2 asks for it and the device cannot take that mode
// itself; only formats the engine can decode are.
struct DxgiTextureUpload {
  int32_t format;
  bool compressed;
  bool decode;
};
class GraphicsCapabilities;
DxgiTextureUpload GetTextureUploadFormat(int32_t textureFormat, int32_t uploadMode,
                                         const GraphicsCapabilities& capabilities);
// The typeless family of a format; formats without one are their own.
uint32_t GetTypelessFormat(uint32_t format);
// The standard bits of a pixel of a DXGI format (block formats: per texel); 0 for unknown ones.
uint32_t GetDxgiFormatBitsPerPixel(uint32_t format);
// The comparison (1 never to 8 always) that keeps its meaning when depth runs from 1 near to 0 far.
uint8_t SwapReversedDepthComparison(uint8_t comparison);
// An adapter description's name converted from UTF-16 (up to its first 0), at most 1,023 bytes.
CoreString ConvertAdapterName(const char16_t* name, size_t units);
