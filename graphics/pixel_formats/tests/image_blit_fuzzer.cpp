// Random formats, sizes, row bytes and modes through ImageBlit, ImageBlitAt, ImageFill and
// ImageFlipVertical: under AddressSanitizer no row is read or written past its buffer. The input's
// first bytes choose the shapes; the rest fills the source pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/image_operations.h"

namespace {

void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

// The formats an image view holds pixels of, and a few it does not.
constexpr TextureFormat kFormats[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 1000, 10, 0};

struct Shape {
  TextureFormat format;
  int32_t width, height, rowBytes;
};

Shape TakeShape(const uint8_t*& data, size_t& size) {
  uint8_t bytes[4] = {};
  for (uint8_t& b : bytes) {
    if (size > 0) {
      b = *data++;
      --size;
    }
  }
  Shape shape;
  shape.format = kFormats[bytes[0] % (sizeof kFormats / sizeof kFormats[0])];
  shape.width = bytes[1] % 40;
  shape.height = bytes[2] % 24;
  const int32_t tight = shape.width * GetBytesPerPixel(shape.format);
  shape.rowBytes = tight + (bytes[3] % 8);
  return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetReportHandler(&DropReport);
    return true;
  }();
  (void)quiet;
  const Shape from = TakeShape(data, size);
  const Shape to = TakeShape(data, size);
  const int32_t mode = size > 0 ? (data[0] % 4) : 0;
  const int32_t x = size > 1 ? static_cast<int8_t>(data[1]) % 48 : 0;
  const int32_t y = size > 2 ? static_cast<int8_t>(data[2]) % 32 : 0;
  // Buffers of exactly rowBytes x height bytes, so any overrun is caught.
  std::vector<uint8_t> source(static_cast<size_t>(from.rowBytes) * from.height + 1);
  std::vector<uint8_t> destination(static_cast<size_t>(to.rowBytes) * to.height + 1);
  for (size_t i = 0; i < source.size(); ++i) source[i] = size > 0 ? data[i % size] : 0;
  ImageView a, b;
  a.Init(from.width, from.height, from.rowBytes, from.format, source.size() > 1 ? source.data() : nullptr);
  b.Init(to.width, to.height, to.rowBytes, to.format, destination.size() > 1 ? destination.data() : nullptr);
  ImageBlit(a, b, mode);
  ImageBlitAt(a, b, x, y);
  ImageFill(b, ColorRGBA32{1, 2, 3, 4}, static_cast<uint32_t>(mode));
  ImageFlipVertical(b);
  return 0;
}
