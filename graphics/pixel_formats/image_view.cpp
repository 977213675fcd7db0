/*
 * Manages the pixel memory behind an image view and forwards pixel work to the blit functions. A
 * view either owns a buffer, obtained through Allocate or Reallocate and released by Free, or
 * borrows memory set through Init, as GetSubRect does; nothing in these methods records which, so
 * the caller must know. The allocating methods obtain the new buffer before they change the view,
 * so a failed allocation leaves it as it was. Shapes that cannot hold pixels keep their sizes and
 * format with a null pixel pointer, which the pixel methods treat as nothing to do.
 */
#include "graphics/pixel_formats/image_view.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/image_operations.h"
#include "graphics/pixel_formats/pixel_decoding.h"
#include "graphics/pixel_formats/pixel_packing.h"
#include "graphics/pixel_formats/scaled_blit.h"

int32_t ReturnSixteen() { return kImageBufferTailBytes; }

uint8_t* AllocateImageBuffer(int32_t rowBytes, int32_t height) {
  // A negative value would turn into a huge size in the casts below.
  if (rowBytes < 0 || height < 0) {
    ENGINE_ERROR("Cannot allocate an image buffer of %d rows of %d bytes", height, rowBytes);
    return nullptr;
  }
  const size_t pixelBytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  uint8_t* buffer = static_cast<uint8_t*>(
      AllocateTagged(pixelBytes + ReturnSixteen(), 16, kMemoryTagImagePixels, 0, __FILE__, __LINE__));
  if (buffer == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Cannot allocate %zu bytes for an image", pixelBytes + ReturnSixteen());
    return nullptr;
  }
  // Only the tail after the rows is cleared here; filling the pixels is left to the caller.
  std::memset(buffer + pixelBytes, 0, static_cast<size_t>(ReturnSixteen()));
  return buffer;
}

namespace {

// The row bytes of a tightly packed shape, checked in 64 bits: false (reported) when a row of a
// shape that holds pixels does not fit the 32-bit field.
bool TightRowBytes(int32_t width, int32_t height, TextureFormat format, int32_t& rowBytes) {
  // At 4 bytes a pixel, a width of 600000000 needs 2400000000 bytes a row, more than the 32-bit
  // field holds.
  const int64_t wide = static_cast<int64_t>(width) * GetBytesPerPixel(format);
  if (ImageView::CanHoldPixels(width, height, format) && wide > INT32_MAX) {
    ENGINE_ERROR("An image of %d x %d pixels in texture format %d is too large", width, height, format);
    return false;
  }
  rowBytes = GetRowBytes(width, format);
  return true;
}

}  // namespace

bool ImageView::CanHoldPixels(int32_t width, int32_t height, TextureFormat format) {
  return width > 0 && height > 0 && IsPixelFormat(format);
}

// Sets the fields without freeing or copying anything, so an owned buffer must be released or
// handed on first.
void ImageView::Init(int32_t newWidth, int32_t newHeight, int32_t newRowBytes, TextureFormat newFormat,
                     uint8_t* newPixels) {
  width = newWidth;
  height = newHeight;
  rowBytes = newRowBytes;
  format = newFormat;
  pixels = CanHoldPixels(newWidth, newHeight, newFormat) ? newPixels : nullptr;
}

// Overwrites the pixel pointer without freeing it, so the view must not own a buffer when this is
// called; Reallocate is the call for one that does.
bool ImageView::Allocate(int32_t newWidth, int32_t newHeight, TextureFormat newFormat) {
  int32_t newRowBytes = 0;
  if (!TightRowBytes(newWidth, newHeight, newFormat, newRowBytes)) return false;
  uint8_t* buffer = nullptr;
  if (CanHoldPixels(newWidth, newHeight, newFormat)) {
    buffer = AllocateImageBuffer(newRowBytes, newHeight);
    if (buffer == nullptr) return false;
  }
  Init(newWidth, newHeight, newRowBytes, newFormat, buffer);
  return true;
}

bool ImageView::Reallocate(int32_t newWidth, int32_t newHeight, TextureFormat newFormat, bool exact) {
  int32_t newRowBytes = 0;
  if (!TightRowBytes(newWidth, newHeight, newFormat, newRowBytes)) return false;
  // Both capacities are row bytes times height plus one pixel. A tight 64 x 64 RGBA32 image counts
  // 16388 and a 32 x 32 one 4100, so shrinking keeps the buffer unless exact is set.
  const int64_t oldCapacity = GetBytesPerPixel(format) + static_cast<int64_t>(height) * rowBytes;
  const int64_t newCapacity = GetBytesPerPixel(newFormat) + static_cast<int64_t>(newHeight) * newRowBytes;
  const bool holds = CanHoldPixels(newWidth, newHeight, newFormat);
  const bool keep = pixels != nullptr && holds && (exact ? oldCapacity == newCapacity : oldCapacity >= newCapacity);
  uint8_t* buffer = keep ? pixels : nullptr;
  if (!keep && holds && newFormat != kPixelFormatNone) {
    buffer = AllocateImageBuffer(newRowBytes, newHeight);
    if (buffer == nullptr) return false;
  }
  // The old buffer goes after the new one is in hand. Old pixels are not carried over, and a kept
  // buffer still holds its former bytes in the new layout.
  if (!keep) FreeTagged(pixels, kMemoryTagImagePixels);
  Init(newWidth, newHeight, newRowBytes, newFormat, buffer);
  return true;
}

bool ImageView::CreateCopy(int32_t newWidth, int32_t newHeight, int32_t sourceRowBytes, TextureFormat newFormat,
                           const uint8_t* sourcePixels) {
  if (!Allocate(newWidth, newHeight, newFormat)) return false;
  ImageView source;
  // The cast is needed because a view holds a writable pointer; the blit only reads from this one.
  // A null source leaves the new buffer unfilled and the call still succeeds.
  source.Init(newWidth, newHeight, sourceRowBytes, newFormat, const_cast<uint8_t*>(sourcePixels));
  if (pixels != nullptr && source.pixels != nullptr) ImageBlit(source, *this, 0);
  return true;
}

bool ImageView::AssignFrom(const ImageView& other, bool exact) {
  // Without this, a view with padded rows could free its own pixels in Reallocate and then copy
  // from them.
  if (&other == this) return true;
  if (!Reallocate(other.width, other.height, other.format, exact)) return false;
  if (pixels != nullptr && other.pixels != nullptr) ImageBlit(other, *this, 0);
  return true;
}

// Scales into a separate view first, because the old pixels are the source and must live until the
// blit is done.
bool ImageView::ResizeTo(int32_t newWidth, int32_t newHeight, TextureFormat newFormat, int32_t mode) {
  ImageView resized;
  if (!resized.Allocate(newWidth, newHeight, newFormat)) return false;
  if (pixels != nullptr && resized.pixels != nullptr) {
    if (mode >= 0 && mode <= 2) {
      ImageBlit(*this, resized, ImageBlitModeOf(mode));
    } else if (mode == 3) {
      ScaledBlit(*this, resized, false);
    }
  }
  // The old buffer is released before the assignment overwrites its pointer; this view then takes
  // over the new buffer.
  Free();
  *this = resized;
  return true;
}

bool ImageView::ResizeIfDifferent(int32_t newWidth, int32_t newHeight, TextureFormat newFormat, int32_t mode) {
  // Row stride is not compared, so a padded view of the requested size and format stays padded.
  if (newWidth == width && newHeight == height && newFormat == format) return true;
  return ResizeTo(newWidth, newHeight, newFormat, mode);
}

void ImageView::Free() {
  // The tag must match the one AllocateImageBuffer used, and the pointer must be the start of a
  // buffer, so a view from GetSubRect must not be freed.
  FreeTagged(pixels, kMemoryTagImagePixels);
  *this = ImageView{};
}

// Returns a view into the same pixels with the parent's stride; it is valid as long as the
// parent's buffer is.
ImageView ImageView::GetSubRect(int32_t x, int32_t y, int32_t w, int32_t h) const {
  ImageView result;
  if (pixels == nullptr) {
    result.Init(0, 0, rowBytes, format, nullptr);
    return result;
  }
  const int64_t x0 = x < 0 ? 0 : std::min(x, width);
  const int64_t y0 = y < 0 ? 0 : std::min(y, height);
  // The size counts from the clamped start: in a 100-wide image, x = 90 with w = 20 gives 10
  // columns, and x = -5 with w = 10 gives columns 0 to 9. A negative result becomes 0, for which
  // Init stores no pixels.
  const int64_t resultWidth = std::max<int64_t>(std::min<int64_t>(x0 + w, width) - x0, 0);
  const int64_t resultHeight = std::max<int64_t>(std::min<int64_t>(y0 + h, height) - y0, 0);
  result.Init(static_cast<int32_t>(resultWidth), static_cast<int32_t>(resultHeight), rowBytes, format,
              pixels + x0 * GetBytesPerPixel(format) + y0 * rowBytes);
  return result;
}

void ImageView::BlitFrom(const ImageView& source, int32_t mode) {
  if (mode >= 0 && mode <= 2) {
    // Mode 0 becomes point sampling here, so images of different sizes are scaled, whereas mode 0
    // of ImageBlit copies the overlap.
    ImageBlit(source, *this, ImageBlitModeOf(mode));
  } else if (mode == 3) {
    ScaledBlit(source, *this, false);
  }
}

void ImageView::CopyFrom(int32_t x, int32_t y, const ImageView& source) { ImageBlitAt(source, *this, x, y); }

void ImageView::FlipVertically() { ImageFlipVertical(*this); }

bool ImageView::Fill(ColorRGBA32 color, uint32_t channelFlags) { return ImageFill(*this, color, channelFlags); }

// Repeats the last used column to the right and the last used row downwards, in place.
void ImageView::ExtendEdges(int32_t usedWidth, int32_t usedHeight) {
  const int32_t bytes = GetBytesPerPixel(format);
  if (pixels == nullptr || bytes == 0) return;
  // At least one column and row count as used, so there is a pixel to repeat. With 5 of 8 columns
  // used, columns 5 to 7 receive column 4.
  usedWidth = std::clamp(usedWidth, 1, width);
  usedHeight = std::clamp(usedHeight, 1, height);
  for (int32_t y = 0; y < usedHeight; ++y) {
    uint8_t* row = Row(y);
    const uint8_t* last = row + static_cast<size_t>(usedWidth - 1) * bytes;
    for (int32_t x = usedWidth; x < width; ++x) std::memcpy(row + static_cast<size_t>(x) * bytes, last, bytes);
  }
  // This row has already been widened by the loop above, so copying it whole fills the bottom
  // right corner too.
  const uint8_t* lastRow = Row(usedHeight - 1);
  const size_t rowLength = static_cast<size_t>(width) * bytes;
  for (int32_t y = usedHeight; y < height; ++y) std::memcpy(Row(y), lastRow, rowLength);
}

void ImageView::DecodeNormalMapXY() {
  if (pixels == nullptr || GetBytesPerPixel(format) != 4) return;
  // Without padding the image is one run of pixels and needs one call; otherwise each row is
  // decoded separately so that padding is not taken for pixels.
  if (rowBytes == width * 4) {
    DecodeNormalMapXYPixels(pixels, static_cast<int64_t>(width) * height);
  } else {
    for (int32_t y = 0; y < height; ++y) DecodeNormalMapXYPixels(Row(y), width);
  }
}

void ConvertPixelRow(const uint8_t* source, TextureFormat sourceFormat, uint8_t* destination,
                     TextureFormat destinationFormat, int32_t count) {
  if (sourceFormat == destinationFormat) {
    if (source != destination && count > 0) {
      // Source and destination may overlap here, which memmove allows.
      std::memmove(destination, source, static_cast<size_t>(count) * static_cast<size_t>(GetBytesPerPixel(sourceFormat)));
    }
    return;
  }
  ImageView from, to;
  // Wraps each row as an image of height 1 so the blit does the conversion; a count of 0 or less
  // gives views without pixels and nothing is written.
  from.Init(count, 1, GetRowBytes(count, sourceFormat), sourceFormat, const_cast<uint8_t*>(source));
  to.Init(count, 1, GetRowBytes(count, destinationFormat), destinationFormat, destination);
  ImageBlit(from, to, 0);
}

void ConvertPixelsToRGBA8(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                          int32_t destinationPitch, TextureFormat format) {
  // Source rows are taken as tightly packed, while the destination has its own pitch.
  const int32_t sourcePitch = GetRowBytes(width, format);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = source + static_cast<int64_t>(y) * sourcePitch;
    uint8_t* out = destination + static_cast<int64_t>(y) * destinationPitch;
    if (format == kPixelFormatR16) {
      for (int32_t x = 0; x < width; ++x) {
        // The high byte of the little-endian 16-bit value becomes the grey: 0xABCD is stored as CD
        // AB and yields AB AB AB FF.
        const uint8_t grey = in[x * 2 + 1];
        out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = grey;
        out[x * 4 + 3] = 255;
      }
    } else {
      ConvertPixelRow(in, format, out, kPixelFormatRGBA32, width);
    }
  }
}

// Translates the views' modes to those of ImageBlit: 0 gives 1, point sampling, while 1 and 2 both
// give 2, bilinear. Mode 3 is handled by the callers before it gets here.
int32_t ImageBlitModeOf(int32_t viewMode) { return viewMode == 1 || viewMode == 2 ? 2 : 1; }
