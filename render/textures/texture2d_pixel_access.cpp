// Texture2D: reads and writes of the CPU pixels, read-back of the active colour surface, raw data
// loads and RGBA32 decoding of any level.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/textures/crunch/crunch_decoder.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/pixel_access.h"
#include "render/textures/texture2d.h"

namespace {

// GetPixel and GetPixelBilinear return this when the request is refused, so callers get a defined
// colour, with the same value in all four channels, rather than an error code.
constexpr ColorRGBAf kDefaultTexel = {kDefaultTexelComponent, kDefaultTexelComponent, kDefaultTexelComponent,
                                      kDefaultTexelComponent};

// One level of one image of the store, whatever its format.
struct LevelAddress {
  // Points into the image store and owns nothing. Writers must take the address after
  // UnshareImageData, since unsharing can put another store in place of the shared one.
  uint8_t* pixels;
  int32_t width, height;
};

LevelAddress GetLevelAddress(const TextureImageData& data, int32_t image, int32_t mip) {
  // The offset is the total size of the levels before mip. For an 8 x 8 RGBA32 image, level 1
  // starts 256 bytes in and measures 4 x 4; level 0 starts at the image itself. Neither side goes
  // below one texel.
  return {data.GetImagePixels(image) + CalculateMipChainSize(data.width, data.height, data.format, mip),
          std::max(data.width >> mip, 1), std::max(data.height >> mip, 1)};
}

// ReadPixels asks this before it touches the device. Alpha8 is accepted for certain renderer kinds
// only, the other listed formats for any renderer, and everything else, block-compressed formats
// included, is refused.
bool IsReadPixelsFormatSupported(TextureFormat format, int32_t rendererKind) {
  switch (format) {
    case kPixelFormatRGB24:
    case kPixelFormatRGBA32:
    case kPixelFormatARGB32:
    case kPixelFormatARGBFloat:
    case kPixelFormatRGBAHalf:
    case kPixelFormatRGBAFloat:
      return true;
    case kPixelFormatAlpha8:
      return rendererKind == 8 || rendererKind == 11 || rendererKind == 16;
    default:
      return false;
  }
}

// Outside a frame with the back buffer active, what a read returns is undefined on most devices.
bool CanReadPixelsNow(RenderDevice& device) {
  // Inside a frame the answer is yes whatever surface is active. Outside one, the active colour
  // surface must differ from the back buffer; if both pointers stay null they compare equal and
  // the answer is no.
  if (device.inFrame) return true;
  RenderSurface* active = nullptr;
  RenderSurface* back = nullptr;
  device.GetActiveColorSurface(&active, 0);
  device.GetBackBufferColorSurface(&back);
  return active != back;
}

}  // namespace

// What decides is whether image data with a nonzero size exists. The readable flag only selects
// which message explains missing data, so a texture with the flag cleared still passes while its
// pixels are in memory.
bool Texture2D::CheckReadable() {
  char message[320];
  const char* name = GetName() != nullptr ? GetName() : "";
  if (imageData != nullptr) {
    if (imageData->width != 0 && imageData->height != 0) return true;
    // snprintf cuts a long name to fit the buffer and still terminates the text.
    std::snprintf(message, sizeof message, "Texture '%s' has no pixels: its size is %d x %d", name,
                  imageData->width, imageData->height);
  } else if (!readable) {
    std::snprintf(message, sizeof message, "Texture '%s' is not readable: its pixels are not kept in memory", name);
  } else {
    std::snprintf(message, sizeof message, "Texture '%s' has no pixel data", name);
  }
  ReportMessageOnce(message, kReportError, GetObjectId(), __FILE__, __LINE__);
  return false;
}

namespace {

// The checks the rectangle readers and writers share; the store of a valid request, else null.
TextureImageData* CheckedLevel(Texture2D& texture, int32_t mip, int32_t image) {
  // The order matters: CheckReadable establishes that imageData is not null, which the image test
  // below depends on. The rectangle itself is not checked here, only the level and the image.
  if (!texture.CheckReadable()) return nullptr;
  if (mip < 0 || mip >= texture.GetMipCount()) {
    ENGINE_TEXTURE_ERROR(&texture, "Mip level %d is outside the texture's %d levels", mip, texture.GetMipCount());
    return nullptr;
  }
  if (image < 0 || image >= texture.imageData->imageCount) {
    ENGINE_TEXTURE_ERROR(&texture, "Image %d is outside the texture's images (the highest is %d)", image,
                         texture.imageData->imageCount - 1);
    return nullptr;
  }
  return texture.imageData;
}

}  // namespace

bool Texture2D::GetPixels(int32_t x, int32_t y, int32_t w, int32_t h, int32_t mip, ColorRGBAf* colors,
                          int32_t image) {
  // An empty rectangle counts as success even on a texture that is not readable, and nothing is
  // reported for it.
  if (w == 0 || h == 0) return true;
  const TextureImageData* data = CheckedLevel(*this, mip, image);
  if (data == nullptr) return false;
  const LevelAddress level = GetLevelAddress(*data, image, mip);
  return GetPixelRegion(level.pixels, level.width, level.height, data->format, x, y, w, h, colors);
}

bool Texture2D::GetPixelsRGBA32(int32_t x, int32_t y, int32_t w, int32_t h, int32_t mip, ColorRGBA32* colors,
                                int32_t image) {
  // Same early success as in GetPixels; the two differ only in the colour type they produce.
  if (w == 0 || h == 0) return true;
  const TextureImageData* data = CheckedLevel(*this, mip, image);
  if (data == nullptr) return false;
  const LevelAddress level = GetLevelAddress(*data, image, mip);
  return GetPixelRegion32(level.pixels, level.width, level.height, data->format, x, y, w, h, colors);
}

void Texture2D::SetPixels(int32_t x, int32_t y, int32_t w, int32_t h, int64_t colorCount, const ColorRGBAf* colors,
                          int32_t mip, int32_t image) {
  if (w == 0 || h == 0) return;
  // The pointer CheckedLevel returns is used only for the null test. UnshareImageData may replace
  // the store, so the address and format below are taken from imageData afterwards; writing
  // through the earlier pointer could change pixels that another texture shares.
  if (CheckedLevel(*this, mip, image) == nullptr || !UnshareImageData()) return;
  const LevelAddress level = GetLevelAddress(*imageData, image, mip);
  SetPixelRegion(level.pixels, level.width, level.height, imageData->format, x, y, w, h, colorCount, colors);
}

ColorRGBAf Texture2D::GetPixel(int32_t image, int32_t x, int32_t y) {
  const TextureImageData* data = CheckedLevel(*this, 0, image);
  if (data == nullptr) return kDefaultTexel;
  // Level 0 starts at the image's first byte, so no mip offset is added. Any wrap mode other than
  // clamp is passed on as false.
  return GetPixelColor(data->GetImagePixels(image), data->width, data->height, data->format,
                       settings.wrapMode == kWrapClamp, x, y);
}

ColorRGBAf Texture2D::GetPixelBilinear(int32_t image, float u, float v) {
  const TextureImageData* data = CheckedLevel(*this, 0, image);
  if (data == nullptr) return kDefaultTexel;
  // The leading :: is required: inside the class the plain name finds this member, which hides the
  // free function that does the sampling.
  return ::GetPixelBilinear(data->GetImagePixels(image), data->width, data->height, data->format,
                            settings.wrapMode == kWrapClamp, u, v);
}

void Texture2D::SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBAf& color) {
  // Besides reporting a bad request, this makes sure imageData is set before the error branch
  // below reads its format.
  if (CheckedLevel(*this, 0, image) == nullptr) return;
  ImageView view;
  // No view can be had for a compressed format, because single texels cannot be addressed inside
  // its blocks. The two messages separate that case from missing pixels.
  if (!GetWritableImage(view, image, 0)) {
    if (IsCompressedTextureFormat(imageData->format))
      ENGINE_TEXTURE_ERROR(this, "Pixels cannot be set on a texture of compressed format %d", imageData->format);
    else
      ENGINE_TEXTURE_ERROR(this, "The texture has no pixel data to set");
    return;
  }
  view.SetPixelColor(x, y, settings.wrapMode == kWrapClamp, color);
}

void Texture2D::SetPixelsRGBA32(int32_t mip, const ColorRGBA32* colors, int64_t count) {
  ImageView view;
  if (imageData == nullptr || colors == nullptr || !GetWritableImage(view, 0, mip)) return;
  // The count must equal the level's size exactly; a larger array is refused as well. Level 1 of a
  // 64 x 32 texture takes 32 * 16 = 512 colours. A mismatch returns without a report.
  if (count != static_cast<int64_t>(view.width) * view.height) return;
  ImageView source;
  // The view wraps the caller's array without copying it. The const_cast is there because Init
  // takes a mutable pointer; the array serves only as the source of the blit.
  source.Init(view.width, view.height, view.width * 4, kPixelFormatRGBA32,
              reinterpret_cast<uint8_t*>(const_cast<ColorRGBA32*>(colors)));
  view.BlitFrom(source, 0);
}

void Texture2D::SetPixelsRGBA32Block(int32_t x, int32_t y, int32_t w, int32_t h, int32_t mip,
                                     const ColorRGBA32* colors) {
  ImageView view;
  if (w <= 0 || h <= 0 || imageData == nullptr || colors == nullptr || !GetWritableImage(view, 0, mip)) return;
  // A rectangle that crosses an edge is refused whole, not clipped. The sums are 64-bit so that a
  // large x plus w cannot overflow and slip past the test.
  if (x < 0 || y < 0 || static_cast<int64_t>(x) + w > view.width || static_cast<int64_t>(y) + h > view.height)
    return;
  ImageView source;
  // The caller's rows are tightly packed, w colours each, whatever the width of the level they go
  // into.
  source.Init(w, h, w * 4, kPixelFormatRGBA32, reinterpret_cast<uint8_t*>(const_cast<ColorRGBA32*>(colors)));
  view.CopyFrom(x, y, source);
}

void Texture2D::ReadPixels(int32_t image, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy,
                           bool flip, bool rebuildMips) {
  const int32_t dataWidth = GetDataWidth();
  const int32_t dataHeight = GetDataHeight();
  // The destination corner must lie inside level 0. A rectangle that starts inside but runs past
  // the right or far edge is accepted and cut down further on.
  if (dx < 0 || dy < 0 || dx >= dataWidth || dy >= dataHeight) {
    ENGINE_TEXTURE_ERROR(this, "Pixels cannot be read to (%d, %d), outside the %d x %d texture", dx, dy, dataWidth,
                         dataHeight);
    return;
  }
  if (w < 0 || h < 0) {
    ENGINE_TEXTURE_ERROR(this, "A read of %d x %d pixels is invalid", w, h);
    return;
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) {
    ENGINE_TEXTURE_ERROR(this, "Pixels cannot be read without a graphics device");
    return;
  }
  // This only reports; the read still goes ahead.
  if (!CanReadPixelsNow(*device))
    ENGINE_TEXTURE_ERROR(this, "Reading the back buffer outside a frame gives undefined pixels");
  // Without image data the count is 0, so every index fails the next test and imageData is not
  // dereferenced below.
  const int32_t imageCount = imageData != nullptr ? imageData->imageCount : 0;
  if (image < 0 || image >= imageCount) {
    ENGINE_TEXTURE_ERROR(this, "Image %d is outside the texture's images (the highest is %d)", image, imageCount - 1);
    return;
  }
  // Tested before the writable view is requested, so an unsupported format is refused with its own
  // message.
  if (!IsReadPixelsFormatSupported(imageData->format, device->GetRendererKind())) {
    ENGINE_TEXTURE_ERROR(this, "Pixels cannot be read into a texture of format %d", imageData->format);
    return;
  }
  ImageView view;
  if (!GetWritableImage(view, image, 0)) {
    ENGINE_TEXTURE_ERROR(this, "The texture has no pixel data to read into");
    return;
  }
  int64_t width = w;
  if (sx < 0) width += sx;
  // Limits the copy to what is left of the destination row. On a 256-wide texture with dx = 200, a
  // request for 100 columns becomes 56.
  width = std::min<int64_t>(width, dataWidth - dx);
  int64_t height = h;
  if (sy < 0) height += sy;
  height = std::min<int64_t>(height, dataHeight - dy);
  // Nothing left after clipping is not an error; the method returns without a report, a flip or a
  // mip rebuild.
  if (width <= 0 || height <= 0) return;
  device->ReadPixels(&view, std::max(sx, 0), std::max(sy, 0), static_cast<int32_t>(width),
                     static_cast<int32_t>(height), dx, dy);
  // Only the rectangle just written is turned over, so the flip uses the clipped size; the rest of
  // the image keeps its rows.
  if (flip) view.GetSubRect(dx, dy, static_cast<int32_t>(width), static_cast<int32_t>(height)).FlipVertically();
  // Comes after the flip so that the lower levels are built from the final rows. A texture that
  // neither has nor was created for a mip chain skips it. This method does not upload the result
  // itself.
  if (rebuildMips && WantsMipChain()) RebuildMipMap();
}

bool Texture2D::LoadRawData(const uint8_t* data, int64_t byteCount) {
  if (data == nullptr || byteCount < 0) return false;
  // The size of crunched data does not follow from width, height and format, so the store is
  // created anew to hold exactly the bytes given. The limit above INT32_MAX is needed because the
  // image size is passed as a 32-bit integer.
  if (IsCrunchedFormat(format)) {
    if (byteCount > INT32_MAX) return false;
    if (!InitTextureInternal(width, height, format, static_cast<int32_t>(byteCount), 0, 1, mipCount)) return false;
  }
  if (imageData == nullptr) return false;
  // Too few bytes fail, while surplus bytes are ignored. A 4 x 4 RGBA32 image without mips needs
  // 64 bytes: 60 are refused, and of 100 the first 64 are used.
  if (byteCount < imageData->imageBytes) return false;
  // Must come before the copy, or the new bytes would also show up in textures that share the
  // store. Only image 0 is overwritten.
  if (!UnshareImageData()) return false;
  std::memcpy(imageData->GetImagePixels(0), data, static_cast<size_t>(imageData->imageBytes));
  return true;
}

namespace {
// One level of block-compressed data into RGBA32: the level is at least one block in each direction;
// a level that is not whole blocks is decoded into a rounded-up image whose level-sized part is kept.
bool DecodeBlockLevel(const Texture2D& texture, int32_t format, const uint8_t* chain, int32_t width, int32_t height,
                      int32_t mip, ColorRGBA32* destination, int64_t count) {
  const int32_t granularity = GetTextureSizeGranularity(format);
  // Small levels still occupy a whole block. With a granularity of 4, level 2 of an 8 x 8 texture
  // is 2 x 2 by halving but is decoded as 4 x 4, so the caller must supply room for 16 pixels.
  const int32_t w = std::max(width >> mip, granularity);
  const int32_t h = std::max(height >> mip, granularity);
  if (count < static_cast<int64_t>(w) * h) {
    ENGINE_TEXTURE_ERROR(&texture, "%lld pixels are too few for a level of %d x %d", static_cast<long long>(count), w,
                         h);
    return false;
  }
  const uint8_t* blocks = chain + CalculateMipChainSize(width, height, format, mip);
  // Whole blocks can be decoded straight into the caller's array, with rows w pixels long.
  if (w % granularity == 0 && h % granularity == 0)
    return DecompressBlockImage(format, kPixelFormatRGBA32, w, h, blocks, w, destination);
  // Rounds up to whole blocks: a side of 10 with a granularity of 4 becomes (10 + 3) / 4 * 4 = 12.
  const int32_t paddedWidth = (w + granularity - 1) / granularity * granularity;
  const int32_t paddedHeight = (h + granularity - 1) / granularity * granularity;
  ImageView padded;
  if (!padded.Allocate(paddedWidth, paddedHeight, kPixelFormatRGBA32)) return false;
  const bool decoded = DecompressBlockImage(format, kPixelFormatRGBA32, paddedWidth, paddedHeight, blocks,
                                            paddedWidth, padded.pixels);
  if (decoded)
    for (int32_t y = 0; y < h; ++y) std::memcpy(destination + static_cast<int64_t>(y) * w, padded.Row(y), w * 4u);
  padded.Free();
  return decoded;
}
}  // namespace

bool Texture2D::GetImageRGBA32(int32_t mip, ColorRGBA32* destination, int64_t count) {
  if (imageData == nullptr || destination == nullptr) return false;
  const TextureImageData& data = *imageData;
  if (data.width == 0 || data.height == 0) {
    ENGINE_TEXTURE_ERROR(this, "The texture's pixels cannot be read: its size is %d x %d", data.width, data.height);
    return false;
  }
  // A stored mip count of 0 is treated as one level, so level 0 stays available.
  if (mip < 0 || mip >= std::max(data.mipCount, 1)) return false;
  ImageView level;
  // Formats that can be viewed as plain pixels are converted by a blit and finish here. If no view
  // is available, the code below decodes blocks instead.
  if (data.GetImage(level, 0, mip)) {
    if (count < static_cast<int64_t>(level.width) * level.height) {
      ENGINE_TEXTURE_ERROR(this, "%lld pixels are too few for a level of %d x %d", static_cast<long long>(count),
                           level.width, level.height);
      return false;
    }
    ImageView target;
    target.Init(level.width, level.height, level.width * 4, kPixelFormatRGBA32, reinterpret_cast<uint8_t*>(destination));
    target.BlitFrom(level, 0);
    return true;
  }
  if (!data.HasPixels()) return false;
  // Crunched data is first decoded into a temporary image of its block format.
  int32_t format = data.format;
  const uint8_t* pixels = data.GetImagePixels(0);
  uint8_t* uncrunched = nullptr;
  if (IsCrunchedFormat(format)) {
    uint32_t size = static_cast<uint32_t>(data.imageBytes);
    // The decoder replaces format with the block format it produced, so the decodability test and
    // the level offsets further down work on the decoded data, not on the crunched format.
    uncrunched = DecodeCrunchedTexture(pixels, &size, &format, std::max(data.mipCount, 1), data.width, data.height, 1,
                                       kMemoryTagThreadTemp);
    if (uncrunched == nullptr) return false;
    pixels = uncrunched;
  }
  // The short circuit keeps formats without a software decoder away from DecodeBlockLevel; they
  // yield false.
  const bool decoded = IsSoftwareDecodableFormat(format) &&
                       DecodeBlockLevel(*this, format, pixels, data.width, data.height, mip, destination, count);
  // Reached whether decoding succeeded or not, so the temporary image does not leak. The tag has
  // to be the one it was allocated with.
  if (uncrunched != nullptr) FreeTagged(uncrunched, kMemoryTagThreadTemp);
  return decoded;
}
