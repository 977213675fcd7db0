/*
 * Copies a rectangle of the bound render target into an engine image, going through a
 * system-memory surface that the CPU can lock. Both ReadPixels entry points end in
 * ReadD3D9RenderTarget, which has LockedTargetCopy check, resolve, copy and lock the target, then
 * converts it row by row. Rows are flipped on the way, since the surface starts at the top and the
 * image at the bottom. The locked memory and the surfaces belong to the LockedTargetCopy object
 * and last only as long as it does.
 */
#include "graphics/d3d9/d3d9_readback.h"

#include <algorithm>
#include <cstring>

#include "app/window/display_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/pixel_formats/half_float_conversion.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

bool IsEightBitColor(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }
bool IsSixteenBitColor(D3DFORMAT format) {
  return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}
bool IsByteImage(TextureFormat format) {
  return format == kPixelFormatRGB24 || format == kPixelFormatRGBA32 || format == kPixelFormatARGB32;
}

// R, G, B, A bytes of a pixel of an 8-bit or 16-bit colour format.
void ReadBytePixel(D3DFORMAT format, const uint8_t* in, uint8_t rgba[4]) {
  if (IsEightBitColor(format)) {
    // B, G, R, A (or X) in memory.
    rgba[0] = in[2];
    rgba[1] = in[1];
    rgba[2] = in[0];
    rgba[3] = in[3];
    return;
  }
  // The bytes are copied out because the row pointer is not known to be aligned for a 16-bit read.
  uint16_t word;
  memcpy(&word, in, 2);
  if (format == D3DFMT_R5G6B5) {
    // Full channels end below 255: 31 << 3 is 248 and 63 << 2 is 252.
    rgba[0] = static_cast<uint8_t>((word >> 11) << 3);
    rgba[1] = static_cast<uint8_t>(((word >> 5) & 0x3F) << 2);
    rgba[2] = static_cast<uint8_t>((word & 0x1F) << 3);
    rgba[3] = 255;
    return;
  }
  // Example: 0xFC00 has the top bit and all five red bits set and gives 248, 0, 0, 255.
  rgba[0] = static_cast<uint8_t>(((word >> 10) & 0x1F) << 3);
  rgba[1] = static_cast<uint8_t>(((word >> 5) & 0x1F) << 3);
  rgba[2] = static_cast<uint8_t>((word & 0x1F) << 3);
  rgba[3] = (word & 0x8000u) != 0 ? 255 : 0;
}

// What a read needs of the bound target: a system-memory copy of it, locked over the rectangle.
class LockedTargetCopy {
 public:
  // Cleans up after any exit from Lock: the unlock depends on locked_, and pointers that were
  // never filled are skipped. The unlock has to precede the release of the copy.
  ~LockedTargetCopy() {
    if (locked_) copy_->UnlockRect();
    ReleaseD3D9Object(copy_);
    ReleaseD3D9Object(resolved_);
    ReleaseD3D9Object(target_);
  }
  // False (with an error for a rectangle outside the target) when the rectangle cannot be had.
  bool Lock(int32_t x, int32_t y, int32_t width, int32_t height, TextureFormat destination) {
    IDirect3DDevice9* device = GetD3D9Device();
    if (device == nullptr || !Succeeded(device->GetRenderTarget(0, &target_)) || target_ == nullptr) return false;
    D3DSURFACE_DESC desc{};
    if (!Succeeded(target_->GetDesc(&desc))) return false;
    const int64_t targetWidth = desc.Width, targetHeight = desc.Height;
    // The sums are made in 64 bits, so a large x plus width cannot wrap round and pass the test.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t{x} + width > targetWidth ||
        int64_t{y} + height > targetHeight) {
      ENGINE_ERROR("Reading pixels (%d, %d, %d x %d) outside the render target of %lld x %lld", x, y, width, height,
                   static_cast<long long>(targetWidth), static_cast<long long>(targetHeight));
      return false;
    }
    format = desc.Format;
    // The format pair is tested before any surface is created, so an unsupported pairing costs no
    // copy; it returns false without an error message.
    if (!CanConvertD3D9Readback(format, destination)) return false;
    IDirect3DSurface9* source = target_;
    // GetRenderTargetData does not accept a multisampled source.
    if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
      // A multisampled target is resolved into a single-sample one first.
      if (!Succeeded(device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, 0,
                                                &resolved_, nullptr)) ||
          !Succeeded(device->StretchRect(target_, nullptr, resolved_, nullptr, D3DTEXF_NONE))) {
        return false;
      }
      source = resolved_;
    }
    // GetRenderTargetData needs a system-memory surface of the same size and format as its source,
    // so the whole target is copied even when the rectangle is small.
    HRESULT result = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                         &copy_, nullptr);
    if (Succeeded(result)) result = device->GetRenderTargetData(source, copy_);
    // The engine's rows count from the bottom, the surface's from the top.
    const RECT rect{x, static_cast<int32_t>(targetHeight - y - height), x + width,
                    static_cast<int32_t>(targetHeight - y)};
    // Example: 100 rows from y = 0 of a target 1080 high lock surface rows 980 to 1080. The
    // returned pointer is at the rectangle's own top-left corner, so the reader adds no offset for
    // x and y.
    if (Succeeded(result)) result = copy_->LockRect(&locked, &rect, D3DLOCK_READONLY);
    if (!Succeeded(result)) {
      ENGINE_ERROR("Reading the render target back failed: %s", D3D9ResultText(result));
      return false;
    }
    locked_ = true;
    return true;
  }
  // Filled by Lock for the caller; the pointer in locked is valid until this object is destroyed.
  D3DFORMAT format = D3DFMT_UNKNOWN;
  D3DLOCKED_RECT locked{};

 private:
  IDirect3DSurface9* target_ = nullptr;
  IDirect3DSurface9* resolved_ = nullptr;
  IDirect3DSurface9* copy_ = nullptr;
  bool locked_ = false;
};

}  // namespace

D3DMULTISAMPLE_TYPE FindSupportedSampleCount(int32_t count, D3DFORMAT format) {
  D3D9Globals& globals = GetD3D9Globals();
  if (globals.direct3d == nullptr) return D3DMULTISAMPLE_NONE;
  const DisplayManager* display = GetDisplayManager();
  const int32_t windowed = display != nullptr && display->IsFullScreen() ? 0 : 1;
  // A count of 24 starts at 16, and 6 tries 6, 5, 4, 3, 2. A count of 1 or less asks the adapter
  // nothing. The cast below works because the enumeration's values from 2 to 16 equal their sample
  // counts.
  for (int32_t samples = count > 16 ? 16 : count; samples > 1; --samples) {
    const auto type = static_cast<D3DMULTISAMPLE_TYPE>(samples);
    if (Succeeded(globals.direct3d->CheckDeviceMultiSampleType(globals.adapter, globals.deviceType, format, windowed,
                                                               type, nullptr))) {
      return type;
    }
  }
  return D3DMULTISAMPLE_NONE;
}

bool CanConvertD3D9Readback(D3DFORMAT source, TextureFormat destination) {
  if (IsEightBitColor(source) || IsSixteenBitColor(source)) return IsByteImage(destination);
  // Half-float targets convert to the two float formats only, while full-float targets can also be
  // narrowed to halves.
  if (source == D3DFMT_A16B16G16R16F) {
    return destination == kPixelFormatARGBFloat || destination == kPixelFormatRGBAFloat;
  }
  if (source == D3DFMT_A32B32G32R32F) {
    return destination == kPixelFormatARGBFloat || destination == kPixelFormatRGBAFloat ||
           destination == kPixelFormatRGBAHalf;
  }
  return false;
}

void ConvertD3D9ReadbackRow(D3DFORMAT source, const uint8_t* in, int32_t count, TextureFormat destination,
                            uint8_t* out) {
  const int32_t outBytes = GetBytesPerPixel(destination);
  if (IsEightBitColor(source) || IsSixteenBitColor(source)) {
    const int32_t inBytes = IsEightBitColor(source) ? 4 : 2;
    for (int32_t i = 0; i < count; ++i, in += inBytes, out += outBytes) {
      uint8_t rgba[4];
      ReadBytePixel(source, in, rgba);
      if (destination == kPixelFormatARGB32) {
        const uint8_t argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
        memcpy(out, argb, 4);
      } else {
        memcpy(out, rgba, static_cast<size_t>(outBytes));  // RGB24 takes the first three
      }
    }
    return;
  }
  // The tables must be ready before HalfToFloatFromTable reads them.
  InitHalfTables();
  const bool halfSource = source == D3DFMT_A16B16G16R16F;
  for (int32_t i = 0; i < count; ++i, out += outBytes) {
    float rgba[4];
    if (halfSource) {
      uint16_t halves[4];
      // Four halves take 8 bytes a pixel; the four floats of the other source take 16.
      memcpy(halves, in + static_cast<size_t>(i) * 8, sizeof halves);
      for (int c = 0; c < 4; ++c) rgba[c] = HalfToFloatFromTable(halves[c]);
    } else {
      memcpy(rgba, in + static_cast<size_t>(i) * 16, sizeof rgba);
    }
    if (destination == kPixelFormatRGBAHalf) {
      uint16_t halves[4];
      for (int c = 0; c < 4; ++c) halves[c] = FloatToHalfRounded(rgba[c]);
      memcpy(out, halves, sizeof halves);
    } else if (destination == kPixelFormatARGBFloat) {
      const float argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
      memcpy(out, argb, sizeof argb);
    } else {
      memcpy(out, rgba, sizeof rgba);
    }
  }
}

bool ReadD3D9RenderTarget(ImageView& image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX,
                          int32_t destinationY) {
  LockedTargetCopy copy;
  if (!copy.Lock(x, y, width, height, image.format)) return false;
  if (!image.HasPixels() || destinationX < 0 || destinationY < 0) return false;
  const int32_t outBytes = GetBytesPerPixel(image.format);
  // Clips on the right: 20 pixels placed at column 90 of an image 100 wide leave 10. With nothing
  // left the call still counts as a success.
  const int64_t columns64 = std::min<int64_t>(width, int64_t{image.width} - destinationX);
  if (columns64 <= 0) return true;
  const auto columns = static_cast<int32_t>(columns64);
  const auto* rows = static_cast<const uint8_t*>(copy.locked.pBits);
  for (int32_t i = 0; i < height; ++i) {
    // With destinationY 2 and height 4, surface row 0 goes to image row 5 and row 3 to image row
    // 2. Rows run downwards, so one above the image is skipped and the loop goes on to those that
    // fit.
    const int64_t row = int64_t{destinationY} + height - 1 - i;
    if (row >= image.height) continue;
    ConvertD3D9ReadbackRow(copy.format, rows + static_cast<size_t>(i) * static_cast<uint32_t>(copy.locked.Pitch),
                           columns, image.format,
                           image.Row(static_cast<int32_t>(row)) + static_cast<int64_t>(destinationX) * outBytes);
  }
  return true;
}

bool D3D9RenderDevice::ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                                  int32_t destinationX, int32_t destinationY) {
  if (destination == nullptr) return false;
  return ReadD3D9RenderTarget(*destination, x, y, width, height, destinationX, destinationY);
}

// The caller's buffer must hold width times height pixels, tightly packed, bottom row first. For a
// size of zero or less the view stays unset, and the read is refused before anything is written.
bool D3D9RenderDevice::ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
  if (out == nullptr) return false;
  ImageView view;
  if (width > 0 && height > 0) view.Init(width, height, width * 4, kPixelFormatRGBA32, reinterpret_cast<uint8_t*>(out));
  return ReadD3D9RenderTarget(view, x, y, width, height, 0, 0);
}
