#include "objects/capture/screen_image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

void ConvertToRgbInPlace(ImageView& image) {
  if (image.format != kPixelFormatRGBA32 || image.pixels == nullptr) return;
  // Front to back: each 3-byte pixel lands at or before the 4-byte pixel it came from.
  uint8_t* out = image.pixels;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, out += 3) std::memmove(out, row + static_cast<size_t>(x) * 4, 3);
  }
  image.format = kPixelFormatRGB24;
  image.rowBytes = GetRowBytes(image.width, kPixelFormatRGB24);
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
  if (image.pixels == nullptr || (image.format != kPixelFormatRGB24 && image.format != kPixelFormatRGBA32)) return false;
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
  const int colorType = image.format == kPixelFormatRGB24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8, colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The back buffer's first row is the bottom one; files start at the top.
  for (int32_t row = image.height - 1; row >= 0; --row) png_write_row(png, image.Row(row));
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
  if (!image.Allocate(static_cast<int32_t>(decoded.width), static_cast<int32_t>(decoded.height), kPixelFormatRGBA32) ||
      image.pixels == nullptr) {
    png_image_free(&decoded);
    return false;
  }
  // Bottom row first, as the capture holds it.
  const png_int_32 stride = -static_cast<png_int_32>(image.rowBytes);
  if (png_image_finish_read(&decoded, nullptr, image.pixels, stride, nullptr) == 0) {
    image.Free();
    return false;
  }
  return true;
}
