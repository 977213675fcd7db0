#include "objects/capture/screen_image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

bool ImageView::Allocate(int32_t newWidth, int32_t newHeight, int32_t newFormat) {
  Free();
  if (newWidth <= 0 || newHeight <= 0) {
    ENGINE_ERROR("Cannot make an image of %d x %d pixels", newWidth, newHeight);
    return false;
  }
  const uint64_t bytes = static_cast<uint64_t>(newWidth) * static_cast<uint64_t>(newHeight) *
                         static_cast<uint64_t>(BytesPerPixel(newFormat));
  void* memory = AllocateTagged(bytes, 16, kMemoryTagImagePixels, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Cannot allocate %llu bytes for an image", static_cast<unsigned long long>(bytes));
    return false;
  }
  std::memset(memory, 0, bytes);
  width = newWidth;
  height = newHeight;
  format = newFormat;
  pixels = static_cast<uint8_t*>(memory);
  return true;
}

void ImageView::Free() {
  if (pixels != nullptr) FreeTagged(pixels, kMemoryTagImagePixels);
  pixels = nullptr;
  width = height = format = 0;
}

void ImageView::ConvertToRgb() {
  if (format == kPixelFormatRgb24 || pixels == nullptr) return;
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  for (uint64_t i = 0; i < count; ++i) std::memmove(pixels + i * 3, pixels + i * 4, 3);  // front to back
  format = kPixelFormatRgb24;
}

namespace {

struct PngSink {
  DynamicArray<uint8_t>* out;
  bool failed;
};

void WritePngBytes(png_structp png, png_bytep data, png_size_t length) {
  PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink->failed) return;
  DynamicArray<uint8_t>& out = *sink->out;
  if (out.Capacity() < out.size + length) {
    size_t grown = out.Capacity() * 2;
    if (grown < out.size + length) grown = out.size + length;
    if (!out.ReserveElements(grown)) {
      sink->failed = true;
      return;
    }
  }
  std::memcpy(out.data + out.size, data, length);
  out.size += length;
}

void FlushPngBytes(png_structp) {}

// libpng reports errors by longjmp; everything it touches here is plain data, so nothing leaks.
void PngError(png_structp png, png_const_charp message) {
  ENGINE_ERROR("PNG: %s", message);
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool EncodePng(const ImageView& image, DynamicArray<uint8_t>& out) {
  if (image.pixels == nullptr || (image.format != kPixelFormatRgb24 && image.format != kPixelFormatRgba32)) return false;
  if (out.data == nullptr) out.tag = kMemoryTagEncodedImage;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngError, &PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  PngSink sink{&out, false};
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &sink, &WritePngBytes, &FlushPngBytes);
  const int colorType = image.format == kPixelFormatRgb24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8, colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(ImageView::BytesPerPixel(image.format));
  // The back buffer's first row is the bottom one; files start at the top.
  for (int32_t row = image.height - 1; row >= 0; --row) {
    png_write_row(png, image.pixels + static_cast<size_t>(row) * stride);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return !sink.failed;
}

bool DecodePngFile(const char* path, ImageView& image) {
  png_image decoded;
  std::memset(&decoded, 0, sizeof decoded);
  decoded.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&decoded, path) == 0) return false;
  decoded.format = PNG_FORMAT_RGBA;
  if (!image.Allocate(static_cast<int32_t>(decoded.width), static_cast<int32_t>(decoded.height), kPixelFormatRgba32)) {
    png_image_free(&decoded);
    return false;
  }
  // Bottom row first, as the capture holds it.
  const png_int_32 stride = -static_cast<png_int_32>(decoded.width * 4);
  if (png_image_finish_read(&decoded, nullptr, image.pixels, stride, nullptr) == 0) {
    image.Free();
    return false;
  }
  return true;
}
