/*
 * Builds each mip level from the one directly before it, so levels have to be made in order and
 * rounding carries down the chain. GenerateMipChain steps a pointer through the buffer, wraps
 * parts of it in views that only borrow the memory, and passes them to DownsampleImageByHalf,
 * which chooses between HalveBytes and the general ImageBlit. For a volume, one source slice is
 * halved straight into the destination and its neighbour into a scratch slice, and AverageInto
 * then blends the two. That scratch slice is the only memory allocated here, and it is released at
 * the end.
 */
#include "graphics/pixel_formats/mip_chain.h"

#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/image_operations.h"

namespace {

enum class Averaging { kBytes, kHalves, kFloats };

// Averages other into destination in place. Byte means round down, so 5 and 6 give 5, unlike the
// 2x2 filter, which rounds to nearest. Halves and floats are moved with memcpy because the scratch
// slice is allocated with an alignment of 1.
void AverageInto(uint8_t* destination, const uint8_t* other, size_t bytes, Averaging kind) {
  switch (kind) {
    case Averaging::kBytes:
      for (size_t i = 0; i < bytes; ++i) destination[i] = static_cast<uint8_t>((destination[i] + other[i]) >> 1);
      break;
    case Averaging::kHalves:
      for (size_t i = 0; i + 2 <= bytes; i += 2) {
        uint16_t a, b;
        std::memcpy(&a, destination + i, 2);
        std::memcpy(&b, other + i, 2);
        const uint16_t mean = FloatToHalf((HalfToFloat(a) + HalfToFloat(b)) * 0.5f);
        std::memcpy(destination + i, &mean, 2);
      }
      break;
    case Averaging::kFloats:
      for (size_t i = 0; i + 4 <= bytes; i += 4) {
        float a, b;
        std::memcpy(&a, destination + i, 4);
        std::memcpy(&b, other + i, 4);
        const float mean = (a + b) * 0.5f;
        std::memcpy(destination + i, &mean, 4);
      }
      break;
  }
}

// A level of half the size in each direction: the rounded average of each 2x2 quad for layouts of
// byte channels (the box filter mip levels are made with); the engine's bilinear halving, whose
// weights of one half truncate twice, for the others.
template <int kBytes>
void HalveBytes(const ImageView& source, ImageView& destination) {
  // Reads rows 2y and 2y + 1 without a bounds check, so the source must be exactly twice the
  // destination in both directions; DownsampleImageByHalf tests this first.
  for (int32_t y = 0; y < destination.height; ++y) {
    const uint8_t* row0 = source.Row(2 * y);
    const uint8_t* row1 = source.Row(2 * y + 1);
    uint8_t* out = destination.Row(y);
    for (int32_t x = 0; x < destination.width * kBytes; ++x) {
      // x counts bytes: k is the channel and p the destination pixel. With 3 bytes per pixel, x =
      // 4 gives k = 1 and p = 1, which reads bytes 7 and 10 of both rows, the second channel of
      // source pixels 2 and 3.
      const int32_t k = x % kBytes, p = x / kBytes;
      const uint32_t sum = row0[2 * p * kBytes + k] + row0[(2 * p + 1) * kBytes + k] + row1[2 * p * kBytes + k] +
                           row1[(2 * p + 1) * kBytes + k];
      // Adding 2 rounds to nearest with halves going up: 1, 1, 0, 0 gives 4 >> 2 = 1.
      out[x] = static_cast<uint8_t>((sum + 2) >> 2);
    }
  }
}

bool IsByteChannelFormat(TextureFormat format) {
  switch (format) {
    case kPixelFormatAlpha8: case kPixelFormatRGB24: case kPixelFormatRGBA32: case kPixelFormatARGB32:
    case kPixelFormatBGR24: case kPixelFormatBGRA32: case kPixelFormatABGR32:
      return true;
    default:
      return false;
  }
}

}  // namespace

void DownsampleImageByHalf(const ImageView& source, ImageView& destination) {
  // An odd side fails the test (5 wide to 2 wide, 5 is not 4), and so does a side that stays at 1
  // (1 is not 2); both go to ImageBlit.
  const bool exact = source.format == destination.format && source.width == 2 * destination.width &&
                     source.height == 2 * destination.height && IsByteChannelFormat(source.format) &&
                     source.HasPixels() && destination.HasPixels();
  if (!exact) {
    ImageBlit(source, destination, 2);
    return;
  }
  switch (GetBytesPerPixel(source.format)) {
    case 1: HalveBytes<1>(source, destination); break;
    case 3: HalveBytes<3>(source, destination); break;
    // The formats accepted above have 1, 3 or 4 bytes, so this is the 4-byte case. A wider format
    // added to IsByteChannelFormat would need its own case.
    default: HalveBytes<4>(source, destination); break;
  }
}

void GenerateMipChain(uint8_t* data, int32_t width, int32_t height, int32_t depth, TextureFormat format) {
  if (width == 0 || height == 0) {
    ENGINE_WARNING("Cannot build the mip levels of a %d x %d image", width, height);
    return;
  }
  if (data == nullptr || width < 0 || height < 0) return;
  const int64_t bytes = GetBytesPerPixel(format);
  const int32_t levels = CalculateMipCount(width, height, depth) - 1;
  const Averaging kind =
      IsHalfFloatFormat(format) ? Averaging::kHalves : (IsFloatFormat(format) ? Averaging::kFloats : Averaging::kBytes);
  uint8_t* slice = nullptr;  // one destination slice, shared by every volume level
  uint8_t* current = data;
  int32_t w = width, h = height, d = depth > 0 ? depth : 1;
  for (int32_t level = 0; level < levels; ++level) {
    // Sizes halve rounding down and stop at 1, so a side of 5 runs 5, 2, 1, 1 while the other
    // sides are still shrinking.
    const int32_t nw = w / 2 > 1 ? w / 2 : 1;
    const int32_t nh = h / 2 > 1 ? h / 2 : 1;
    const int32_t nd = d / 2 > 1 ? d / 2 : 1;
    const int64_t sliceBytes = static_cast<int64_t>(w) * bytes * h;
    const int64_t nextSliceBytes = static_cast<int64_t>(nw) * bytes * nh;
    // Skips all d slices of the current level: a 4 x 4 x 2 level at 4 bytes per pixel has slices
    // of 64 bytes, so the next level starts 128 bytes on.
    uint8_t* next = current + sliceBytes * d;
    ImageView from, to;
    // A volume also ends up here once its depth has shrunk to 1.
    if (d < 2) {
      from.Init(w, h, static_cast<int32_t>(w * bytes), format, current);
      to.Init(nw, nh, static_cast<int32_t>(nw * bytes), format, next);
      if (from.HasPixels() && to.HasPixels()) DownsampleImageByHalf(from, to);
    } else {
      // Allocated at the first volume level, whose destination slice is the largest; later levels
      // are no bigger and reuse it.
      if (slice == nullptr) {
        slice = static_cast<uint8_t*>(AllocateTagged(static_cast<size_t>((static_cast<int64_t>(nw) * nh + 1) * bytes), 1,
                                                     kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
        if (slice == nullptr) {
          ENGINE_REPORT(kReportMemoryError, "Cannot build the mip levels of a %d x %d x %d volume", w, h, d);
          return;
        }
      }
      ImageView spare;
      spare.Init(nw, nh, static_cast<int32_t>(nw * bytes), format, slice);
      for (int32_t j = 0; j < nd; ++j) {
        from.Init(w, h, static_cast<int32_t>(w * bytes), format, current + sliceBytes * (2 * j));
        to.Init(nw, nh, static_cast<int32_t>(nw * bytes), format, next + nextSliceBytes * j);
        // Init keeps the pointer only for shapes that can hold pixels, so a format that cannot is
        // passed over without writing.
        if (!from.HasPixels() || !to.HasPixels()) continue;
        DownsampleImageByHalf(from, to);
        from.Init(w, h, static_cast<int32_t>(w * bytes), format, current + sliceBytes * (2 * j + 1));
        DownsampleImageByHalf(from, spare);
        AverageInto(to.pixels, slice, static_cast<size_t>(nextSliceBytes), kind);
      }
    }
    current = next;
    w = nw;
    h = nh;
    d = nd;
  }
  FreeTagged(slice, kMemoryTagThreadTemp);
}
