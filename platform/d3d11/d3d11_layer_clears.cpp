// The clears of the context: every texel of the view's subresources gets the value encoded in the
// view's format. 8-bit channels round as the engine's unit-float quantizer does (saturate, scale by
// 255, add a half, truncate), sRGB formats encode the colour channels first, float and half
// formats store the values; depth and stencil are written by the clear flags.
#include <cmath>
#include <cstring>

#include "platform/d3d11/d3d11_layer_formats.h"
#include "platform/d3d11/d3d11_layer_objects.h"

namespace {

// NaN fails the first comparison and comes out as 0, so the integer casts of the quantizers below
// get a value from 0 to 1 whatever the caller passes.
float Saturate(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, which truncates to 255 and so cannot wrap to
// 0.
uint8_t Unorm8(float value) { return static_cast<uint8_t>(Saturate(value) * 255.0f + 0.5f); }

// Serves the 16-bit colour channels and the D16 depth clear; 0.5 gives 32768 and 1.0 gives 65535.
uint16_t Unorm16(float value) { return static_cast<uint16_t>(Saturate(value) * 65535.0f + 0.5f); }

float EncodeSrgb(float linear) { return EncodeLayerSrgb(linear); }

// Round to nearest even; overflow to infinity, NaN kept.
uint16_t ToHalf(float value) {
  uint32_t bits;
  // The rounding works on the bit pattern; memcpy reads it without breaking the aliasing rules.
  memcpy(&bits, &value, 4);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  // The payload of a NaN is dropped: each one becomes the same quiet NaN, with its sign kept.
  if (magnitude > 0x7F800000u) return static_cast<uint16_t>(sign | 0x7E00u);
  // 0x47800000 is 65536.0, so this takes everything from there up, infinity included. Values from
  // 65520 to just below 65536 reach infinity through the rounding carry further down.
  if (magnitude >= 0x47800000u) return static_cast<uint16_t>(sign | 0x7C00u);
  // 0x38800000 is 2^-14, the smallest normal half.
  if (magnitude < 0x38800000u) {
    // Subnormal half (or zero): the value in units of 2^-24.
    float absolute;
    memcpy(&absolute, &magnitude, 4);
    // Ties go to even under the default rounding mode. An input just below 2^-14 may round up to
    // 1024, which is 0x0400, the bit pattern of the smallest normal half, so the step between the
    // two ranges needs no extra case.
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(std::nearbyint(absolute * 16777216.0f)));
  }
  // Moves the exponent bias from 127 to 15, that is 112 << 23. 1.0f is 0x3F800000, becomes
  // 0x07800000 here and 0x3C00 after the shift by 13.
  const uint32_t rebiased = magnitude - 0x38000000u;
  uint32_t half = rebiased >> 13;
  const uint32_t rest = rebiased & 0x1FFFu;
  // The 13 dropped bits decide: above half rounds up, exactly half only when the kept value is
  // odd. A carry out of the mantissa raises the exponent, which is the right result: 65520.0 gives
  // 0x7BFF with a tie and becomes 0x7C00, infinity.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) ++half;
  return static_cast<uint16_t>(sign | half);
}

// The bytes of one texel of the colour in the format; 0 when the layer does not write the format.
uint32_t EncodeColor(DXGI_FORMAT format, const float color[4], uint8_t out[16]) {
  // The caller compares the returned size with the resource's element size, so each case has to
  // return exactly the bytes it wrote. Typeless formats are stored like their UNORM form, without
  // the sRGB curve.
  const float r = color[0], g = color[1], b = color[2], a = color[3];
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
      out[0] = Unorm8(r), out[1] = Unorm8(g), out[2] = Unorm8(b), out[3] = Unorm8(a);
      return 4;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      out[0] = Unorm8(EncodeSrgb(r)), out[1] = Unorm8(EncodeSrgb(g)), out[2] = Unorm8(EncodeSrgb(b));
      out[3] = Unorm8(a);
      return 4;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
      // Blue comes first in memory. The X8 format shares the case, so its unused byte gets the
      // alpha value as well.
      out[0] = Unorm8(b), out[1] = Unorm8(g), out[2] = Unorm8(r), out[3] = Unorm8(a);
      return 4;
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      out[0] = Unorm8(EncodeSrgb(b)), out[1] = Unorm8(EncodeSrgb(g)), out[2] = Unorm8(EncodeSrgb(r));
      out[3] = Unorm8(a);
      return 4;
    case DXGI_FORMAT_R8G8_UNORM:
      out[0] = Unorm8(r), out[1] = Unorm8(g);
      return 2;
    case DXGI_FORMAT_R8_UNORM:
      out[0] = Unorm8(r);
      return 1;
    case DXGI_FORMAT_A8_UNORM:
      // The single channel is alpha, so the value comes from the fourth component and not from
      // red.
      out[0] = Unorm8(a);
      return 1;
    case DXGI_FORMAT_R16G16B16A16_UNORM: {
      const uint16_t values[4] = {Unorm16(r), Unorm16(g), Unorm16(b), Unorm16(a)};
      memcpy(out, values, 8);
      return 8;
    }
    case DXGI_FORMAT_R16_UNORM: {
      const uint16_t value = Unorm16(r);
      memcpy(out, &value, 2);
      return 2;
    }
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
      // Red sits in the lowest ten bits and alpha in the top two: opaque red gives 0x3FF | 3 << 30
      // = 0xC00003FF. Saturating first keeps a channel from spilling into its neighbour.
      auto channel = [](float v, float scale) { return static_cast<uint32_t>(Saturate(v) * scale + 0.5f); };
      const uint32_t value =
          channel(r, 1023.0f) | channel(g, 1023.0f) << 10 | channel(b, 1023.0f) << 20 | channel(a, 3.0f) << 30;
      memcpy(out, &value, 4);
      return 4;
    }
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      // The floats are copied bit for bit: no clamp, so negative values, values above 1 and NaN
      // arrive unchanged.
      memcpy(out, color, 16);
      return 16;
    case DXGI_FORMAT_R32G32_FLOAT:
      memcpy(out, color, 8);
      return 8;
    case DXGI_FORMAT_R32_FLOAT:
      memcpy(out, color, 4);
      return 4;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      const uint16_t values[4] = {ToHalf(r), ToHalf(g), ToHalf(b), ToHalf(a)};
      memcpy(out, values, 8);
      return 8;
    }
    case DXGI_FORMAT_R16G16_FLOAT: {
      const uint16_t values[2] = {ToHalf(r), ToHalf(g)};
      memcpy(out, values, 4);
      return 4;
    }
    case DXGI_FORMAT_R16_FLOAT: {
      const uint16_t value = ToHalf(r);
      memcpy(out, &value, 2);
      return 2;
    }
    default:
      return 0;
  }
}

// Calls write(subresource entry) for every subresource the view's range covers; for 3D textures
// write gets the depth slices of the one mip, for multisampled ones every sample plane.
template <typename Write>
void ForEachViewSubresource(LayerResource& resource, const D3D11_VIEW_RANGE& range, Write write) {
  const uint32_t mip = range.MostDetailedMip;
  // A mip the resource does not have makes the call write nothing, and keeps the indices below
  // inside the table.
  if (mip >= resource.mipLevels) return;
  if (resource.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
    // A 3D texture has one entry per mip, holding all its depth slices, so the range's slice
    // fields select depth here and not array elements.
    LayerResource::Subresource& entry = resource.subresources[mip];
    const uint32_t first = range.FirstArraySlice < entry.depth ? range.FirstArraySlice : entry.depth;
    // Compared by subtraction so that an ArraySize of 0xFFFFFFFF, meaning all the rest, cannot
    // overflow. With depth 8 and first slice 6 it gives count 2; a first slice past the end was
    // already clamped and gives 0.
    const uint32_t count = range.ArraySize > entry.depth - first ? entry.depth - first : range.ArraySize;
    write(entry, first, count);
    return;
  }
  const uint32_t first = range.FirstArraySlice < resource.arraySize ? range.FirstArraySlice : resource.arraySize;
  const uint32_t count = range.ArraySize > resource.arraySize - first ? resource.arraySize - first : range.ArraySize;
  // A multisampled texture keeps its samples one plane after another: a view covers them all.
  const uint32_t planes = resource.samples > 1 ? resource.samples : 1u;
  // Mips of one slice lie next to each other: with 3 mips, slice 2 and mip 1 are entry 7. The
  // sample planes go to write as if they were depth slices, since both are one slice pitch apart.
  for (uint32_t slice = first; slice < first + count; ++slice) {
    write(resource.subresources[slice * resource.mipLevels + mip], 0u, planes);
  }
}

// Writes the texel bytes over every texel of slices [first, first + count) of the entry, keeping
// the bits outside writeMask of each byte.
void FillTexels(LayerResource::Subresource& entry, uint32_t first, uint32_t count, const uint8_t* texel,
                const uint8_t* writeMask, uint32_t texelBytes) {
  // Rows are counted in texels below, which fits because the clears produce only uncompressed
  // formats. Padding between the last texel and the row pitch is not touched.
  const size_t slicePitch = static_cast<size_t>(entry.rowPitch) * entry.rows;
  for (uint32_t z = first; z < first + count; ++z) {
    for (uint32_t y = 0; y < entry.height; ++y) {
      uint8_t* row = entry.bytes.data() + z * slicePitch + static_cast<size_t>(y) * entry.rowPitch;
      for (uint32_t x = 0; x < entry.width; ++x) {
        uint8_t* at = row + static_cast<size_t>(x) * texelBytes;
        // A mask byte of 0 keeps the old byte and 0xFF replaces it. A depth-only clear of D24S8
        // has 0 in the mask's fourth byte, so the stencil survives.
        for (uint32_t i = 0; i < texelBytes; ++i) at[i] = static_cast<uint8_t>((at[i] & ~writeMask[i]) | (texel[i] & writeMask[i]));
      }
    }
  }
}

}  // namespace

void LayerContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) {
  LayerEntryGuard guard;
  // Counted before the checks, so refused clears are in the number too.
  ++GetLayerState().draws.clears;
  // Gives null for a null view as well as for an object of another class; both end in the refusal
  // below.
  auto* core = dynamic_cast<LayerRenderTargetView*>(view);
  GetLayerState().Log("ClearRenderTargetView", "%s,%g,%g,%g,%g", LayerLabel(view).c_str(),
                      color != nullptr ? color[0] : 0.0, color != nullptr ? color[1] : 0.0,
                      color != nullptr ? color[2] : 0.0, color != nullptr ? color[3] : 0.0);
  LayerResource* resource = core != nullptr ? AsLayerResource(core->resource) : nullptr;
  if (resource == nullptr || color == nullptr) {
    GetLayerState().Log("Refused", "ClearRenderTargetView: no view of this layer or no colour");
    return;
  }
  uint8_t texel[16];
  const uint32_t bytes = EncodeColor(core->format, color, texel);
  // The view's format may differ from the resource's. Their texel sizes must agree, because
  // FillTexels steps by this size over the resource's width and a larger one would run past the
  // row.
  if (bytes == 0 || bytes != GetLayerFormatInfo(resource->format).elementBytes) {
    GetLayerState().Log("Refused", "ClearRenderTargetView: the layer does not write format %u", core->format);
    return;
  }
  uint8_t mask[16];
  memset(mask, 0xFF, sizeof(mask));
  ForEachViewSubresource(*resource, core->range, [&](LayerResource::Subresource& entry, uint32_t first, uint32_t count) {
    FillTexels(entry, first, count, texel, mask, bytes);
  });
}

void LayerContext::ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) {
  LayerEntryGuard guard;
  ++GetLayerState().draws.clears;
  auto* core = dynamic_cast<LayerDepthStencilView*>(view);
  GetLayerState().Log("ClearDepthStencilView", "%s,%u,%g,%u", LayerLabel(view).c_str(), flags, depth, stencil);
  LayerResource* resource = core != nullptr ? AsLayerResource(core->resource) : nullptr;
  // No flags at all is accepted: the mask then stays zero and the fill leaves every byte as it
  // was.
  if (resource == nullptr || (flags & ~(D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) != 0) {
    GetLayerState().Log("Refused", "ClearDepthStencilView: no view of this layer or unknown flags");
    return;
  }
  // A depth out of range is refused rather than clamped, even if only the stencil is to be
  // cleared.
  if (depth < 0.0f || depth > 1.0f) {
    GetLayerState().Log("Refused", "ClearDepthStencilView: depth outside 0 to 1");
    return;
  }
  const bool clearDepth = (flags & D3D11_CLEAR_DEPTH) != 0;
  const bool clearStencil = (flags & D3D11_CLEAR_STENCIL) != 0;
  uint8_t texel[8] = {};
  // Starts at zero so that a part whose flag is missing keeps its contents.
  uint8_t mask[8] = {};
  uint32_t bytes = 0;
  switch (core->format) {
    case DXGI_FORMAT_D24_UNORM_S8_UINT: {
      // Double precision matters here: 16777215.5 does not fit a float and would round to
      // 16777216, which spills into the stencil bits. Depth 1.0 with stencil 0x80 gives
      // 0x80FFFFFF.
      const uint32_t value = static_cast<uint32_t>(static_cast<double>(depth) * 16777215.0 + 0.5) |
                             static_cast<uint32_t>(stencil) << 24;
      const uint32_t bits = (clearDepth ? 0x00FFFFFFu : 0u) | (clearStencil ? 0xFF000000u : 0u);
      memcpy(texel, &value, 4);
      memcpy(mask, &bits, 4);
      bytes = 4;
      break;
    }
    case DXGI_FORMAT_D32_FLOAT:
      memcpy(texel, &depth, 4);
      if (clearDepth) memset(mask, 0xFF, 4);
      bytes = 4;
      break;
    case DXGI_FORMAT_D16_UNORM: {
      // There is no stencil in this format, so the stencil flag changes nothing; the same holds
      // for D32_FLOAT above.
      const uint16_t value = Unorm16(depth);
      memcpy(texel, &value, 2);
      if (clearDepth) memset(mask, 0xFF, 2);
      bytes = 2;
      break;
    }
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
      // Depth fills bytes 0 to 3 and stencil byte 4. The mask of bytes 5 to 7 is never set, so the
      // unused ones keep their contents.
      memcpy(texel, &depth, 4);
      texel[4] = stencil;
      if (clearDepth) memset(mask, 0xFF, 4);
      if (clearStencil) mask[4] = 0xFF;
      bytes = 8;
      break;
    default:
      GetLayerState().Log("Refused", "ClearDepthStencilView: format %u is not a depth format", core->format);
      return;
  }
  // As for colour, a texel size other than the resource's would put the fill at wrong offsets.
  if (bytes != GetLayerFormatInfo(resource->format).elementBytes) {
    GetLayerState().Log("Refused", "ClearDepthStencilView: the view's format does not match the resource");
    return;
  }
  ForEachViewSubresource(*resource, core->range, [&](LayerResource::Subresource& entry, uint32_t first, uint32_t count) {
    FillTexels(entry, first, count, texel, mask, bytes);
  });
}
