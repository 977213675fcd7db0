#include "graphics/d3d11/d3d11_readback.h"

#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/d3d11_loading.h"

ResolveTextureEntry* D3D11ResolveCache::Acquire(int32_t width, int32_t height, int32_t format, bool srgb) {
  ++useCounter_;
  for (ResolveTextureEntry& entry : entries_) {
    if (entry.width == width && entry.height == height && entry.format == format && entry.srgb == srgb &&
        entry.width != 0) {
      entry.lastUse = useCounter_;
      return &entry;
    }
  }
  ResolveTextureEntry* chosen = nullptr;
  for (ResolveTextureEntry& entry : entries_) {
    if (entry.width == 0) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr) {
    chosen = &entries_[0];
    for (ResolveTextureEntry& entry : entries_) {
      if (useCounter_ - entry.lastUse > useCounter_ - chosen->lastUse) chosen = &entry;
    }
    ReleaseAndClear(chosen->texture);
    ReleaseAndClear(chosen->view);
    chosen->width = chosen->height = 0;
  }
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr) return nullptr;
  const bool level10 = IsD3D11Level10(GetD3D11FeatureLevelIndex());
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<uint32_t>(width);
  desc.Height = static_cast<uint32_t>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = GetRenderTextureStorageFormat(format);
  desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (level10 ? 0 : D3D11_BIND_RENDER_TARGET);
  ID3D11Texture2D* texture = nullptr;
  if (!Succeeded(device->CreateTexture2D(&desc, nullptr, &texture)) || texture == nullptr) return nullptr;
  SetDebugObjectName(texture, FormatString("Resolve texture %dx%d", width, height).CStr());
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = GetRenderTextureViewFormat(format, srgb && level10);
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Range = D3D11_VIEW_RANGE{0, 1, 0, 1};
  ID3D11ShaderResourceView* view = nullptr;
  if (!Succeeded(device->CreateShaderResourceView(texture, &viewDesc, &view)) || view == nullptr) {
    texture->Release();
    return nullptr;
  }
  SetDebugObjectName(view, FormatString("Resolve texture %dx%d view", width, height).CStr());
  *chosen = ResolveTextureEntry{width, height, format, srgb, texture, view, useCounter_};
  return chosen;
}

void D3D11ResolveCache::ReleaseAll() {
  for (ResolveTextureEntry& entry : entries_) {
    ReleaseAndClear(entry.texture);
    ReleaseAndClear(entry.view);
    entry = ResolveTextureEntry{};
  }
  useCounter_ = 0;
}

bool CheckCopyable(ID3D11Resource* source, DXGI_FORMAT sourceFormat, ID3D11Resource* destination,
                   DXGI_FORMAT destinationFormat) {
  if (source == nullptr) {
    ENGINE_ERROR("Texture copy: the source texture does not exist");
    return false;
  }
  if (destination == nullptr) {
    ENGINE_ERROR("Texture copy: the destination texture does not exist");
    return false;
  }
  const uint32_t sourceFamily = GetTypelessFormat(sourceFormat);
  const uint32_t destinationFamily = GetTypelessFormat(destinationFormat);
  if (sourceFamily != destinationFamily) {
    ENGINE_ERROR("Texture copy between incompatible format families %u and %u", sourceFamily, destinationFamily);
    return false;
  }
  return true;
}

bool CheckReadRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t targetWidth,
                        int32_t targetHeight) {
  if (x >= 0 && y >= 0 && width >= 0 && height >= 0 && int64_t{x} + width <= targetWidth &&
      int64_t{y} + height <= targetHeight) {
    return true;
  }
  ENGINE_ERROR("Reading pixels: the rectangle (%d, %d, %d x %d) lies outside the target (0, 0, %d x %d)", x, y, width,
               height, targetWidth, targetHeight);
  return false;
}

namespace {

void WriteEightBitPixel(uint8_t* out, const uint8_t* in, TextureFormat format, bool bgra) {
  const uint8_t r = in[bgra ? 2 : 0];
  const uint8_t g = in[1];
  const uint8_t b = in[bgra ? 0 : 2];
  const uint8_t a = in[3];
  switch (format) {
    case kPixelFormatRGB24:
      out[0] = r, out[1] = g, out[2] = b;
      break;
    case kPixelFormatRGBA32:
      out[0] = r, out[1] = g, out[2] = b, out[3] = a;
      break;
    case kPixelFormatARGB32:
      out[0] = a, out[1] = r, out[2] = g, out[3] = b;
      break;
    default:
      break;
  }
}

void WriteFloatPixel(uint8_t* out, const float rgba[4], TextureFormat format) {
  if (format == kPixelFormatARGBFloat) {
    const float argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
    memcpy(out, argb, sizeof argb);
  } else if (format == kPixelFormatRGBAFloat) {
    memcpy(out, rgba, 4 * sizeof(float));
  } else if (format == kPixelFormatRGBAHalf) {
    uint16_t halves[4];
    for (int c = 0; c < 4; ++c) halves[c] = FloatToHalf(rgba[c]);
    memcpy(out, halves, sizeof halves);
  }
}

int32_t PixelBytes(TextureFormat format) {
  switch (format) {
    case kPixelFormatRGB24:
      return 3;
    case kPixelFormatRGBA32:
    case kPixelFormatARGB32:
      return 4;
    case kPixelFormatRGBAHalf:
      return 8;
    case kPixelFormatARGBFloat:
    case kPixelFormatRGBAFloat:
      return 16;
    default:
      return 0;
  }
}

}  // namespace

void ConvertReadbackRows(ImageView& image, int32_t width, int32_t height, int32_t dx, int32_t dy, const uint8_t* data,
                         uint32_t rowPitch, bool eightBit, bool bgra, bool half) {
  const int32_t bytes = PixelBytes(image.format);
  if (bytes == 0 || !image.HasPixels() || dx < 0 || dy < 0) return;
  const bool floatImage = bytes >= 8;
  if (eightBit == floatImage) return;  // no conversion between 8-bit and float data
  // Only what lies inside the image is written.
  const int32_t columns = static_cast<int32_t>(std::min<int64_t>(width, int64_t{image.width} - dx));
  for (int32_t i = 0; i < height; ++i) {
    const int64_t row = int64_t{dy} + height - 1 - i;
    if (row < 0 || row >= image.height || columns <= 0) continue;
    const uint8_t* in = data + static_cast<size_t>(i) * rowPitch;
    uint8_t* out = image.Row(static_cast<int32_t>(row)) + static_cast<int64_t>(dx) * bytes;
    for (int32_t x = 0; x < columns; ++x, out += bytes) {
      if (eightBit) {
        WriteEightBitPixel(out, in + x * 4, image.format, bgra);
        continue;
      }
      float rgba[4];
      if (half) {
        uint16_t halves[4];
        memcpy(halves, in + x * 8, sizeof halves);
        if (image.format == kPixelFormatRGBAHalf) {
          memcpy(out, halves, sizeof halves);
          continue;
        }
        for (int c = 0; c < 4; ++c) rgba[c] = HalfToFloat(halves[c]);
      } else {
        memcpy(rgba, in + x * 16, sizeof rgba);
      }
      WriteFloatPixel(out, rgba, image.format);
    }
  }
}
