/*
 * Copies, resamples, fills and flips pixel rectangles in memory. A blit is routed by size, format
 * and mode to a row copy, a nearest-pixel walk, an exact halving or a bilinear filter fed by
 * per-axis tables. The filter handles only whole byte or float channels, so other formats pass
 * through temporary images in a working format, and the nearest-pixel walk does those conversions
 * at unchanged size. Nothing is kept between calls, and the tables and temporaries are released
 * before the filter returns.
 */
#include "render/textures/image/image_operations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "render/textures/image/pixel_packing.h"

namespace {

bool Usable(const ImageView& view) { return view.pixels != nullptr && view.width > 0 && view.height > 0; }

// Lists the formats whose channels each fill one byte, so every byte can be averaged separately.
// Packed words such as RGB565 must stay out: their channels share bytes, and a byte average would
// mix them.
bool IsByteChannelFormat(TextureFormat format) {
  switch (format) {
    case kPixelFormatAlpha8: case kPixelFormatRGB24: case kPixelFormatRGBA32: case kPixelFormatARGB32:
    case kPixelFormatBGR24: case kPixelFormatBGRA32: case kPixelFormatABGR32:
      return true;
    default:
      return false;
  }
}
bool IsFloatChannelFormat(TextureFormat format) { return IsFloatFormat(format); }

// Formats differ: both must go through the packers.
bool CheckConvertible(TextureFormat sourceFormat, TextureFormat destinationFormat) {
  if (CanUnpackPixelFormat(sourceFormat) && CanPackPixelFormat(destinationFormat)) return true;
  ENGINE_ERROR("Cannot convert pixels from texture format %d to %d", sourceFormat, destinationFormat);
  return false;
}

// Expects equal sizes and formats. Only the bytes of the pixels themselves are moved, row by row.
void CopyRows(const ImageView& source, ImageView& destination) {
  const size_t bytes = static_cast<size_t>(source.width) * static_cast<size_t>(GetBytesPerPixel(source.format));
  for (int32_t y = 0; y < source.height; ++y) {
    uint8_t* to = destination.Row(y);
    const uint8_t* from = source.Row(y);
    if (to != from) std::memmove(to, from, bytes);
  }
}

void BlitNearest(const ImageView& source, ImageView& destination) {
  const bool same = source.format == destination.format;
  const size_t sourceBytes = static_cast<size_t>(GetBytesPerPixel(source.format));
  const size_t destinationBytes = static_cast<size_t>(GetBytesPerPixel(destination.format));
  // Positions are 16.16 fixed point in 64 bits, since a width of 65536 shifted by 16 no longer
  // fits in 32. Shrinking 4 pixels to 2 gives step 131072 and start 65536, which picks source
  // pixels 1 and 3. At equal sizes the step is 65536 and the start 32768, so each pixel maps to
  // itself; the format conversions in BlitFiltered depend on that.
  const uint64_t stepX = (static_cast<uint64_t>(source.width) << 16) / static_cast<uint64_t>(destination.width);
  const uint64_t stepY = (static_cast<uint64_t>(source.height) << 16) / static_cast<uint64_t>(destination.height);
  uint64_t positionY = stepY / 2;
  for (int32_t y = 0; y < destination.height; ++y, positionY += stepY) {
    const int64_t sy = std::min<int64_t>(static_cast<int64_t>(positionY >> 16), source.height - 1);
    const uint8_t* sourceRow = source.Row(static_cast<int32_t>(sy));
    uint8_t* out = destination.Row(y);
    uint64_t positionX = stepX / 2;
    for (int32_t x = 0; x < destination.width; ++x, positionX += stepX, out += destinationBytes) {
      const int64_t sx = std::min<int64_t>(static_cast<int64_t>(positionX >> 16), source.width - 1);
      const uint8_t* in = sourceRow + static_cast<size_t>(sx) * sourceBytes;
      // Equal formats are copied as raw bytes, which needs no packer support; BlitImage checks
      // convertibility only when the formats differ.
      if (same) {
        std::memcpy(out, in, destinationBytes);
      } else {
        ConvertPixel(in, source.format, out, destination.format);
      }
    }
  }
}

// One destination coordinate's two source neighbours and the weight of the second (0..256).
struct AxisSample {
  int32_t first;
  int32_t second;
  // Can reach 256 through rounding, for example from a fraction of 0.999, so it doesn't fit in a
  // byte.
  uint32_t weight;
};

// Fills one entry per destination coordinate. Enlarging 2 pixels to 4 in mode 2 gives positions 0,
// 1/3, 2/3 and 1 with weights 0, 85, 171 and 0; mode 1 gives -0.25, 0.25, 0.75 and 1.25, which
// clamp to weights 0, 64, 192 and 0.
void BuildAxis(int32_t mode, int32_t sourceSize, int32_t destinationSize, AxisSample* out) {
  for (int32_t i = 0; i < destinationSize; ++i) {
    double position;
    if (mode == 2 && destinationSize > sourceSize) {
      position = destinationSize > 1 ? static_cast<double>(i) * (sourceSize - 1) / (destinationSize - 1) : 0.0;
    } else {
      position = (i + 0.5) * sourceSize / destinationSize - 0.5;
    }
    // The clamp has to come before the split into index and fraction: a position of -0.25 would
    // otherwise give a negative weight that turns huge as an unsigned number.
    position = std::clamp(position, 0.0, static_cast<double>(sourceSize - 1));
    const int32_t first = static_cast<int32_t>(position);
    out[i].first = first;
    // On the last source pixel both neighbours are the same one, so no read goes past the edge;
    // the weight there is 0.
    out[i].second = std::min(first + 1, sourceSize - 1);
    out[i].weight = static_cast<uint32_t>(std::lround((position - first) * 256.0));
  }
}

// Exact halving of a byte-channel image: the rounded 2x2 average of every byte (what the bilinear
// path gives with weights of one half, without its per-pixel work).
#if defined(__SSE2__)
// Two 4-byte output pixels from four pixels of each source row, in 16-bit lanes.
int32_t HalveFourBytePixelsSse2(const uint8_t* row0, const uint8_t* row1, uint8_t* out, int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  int32_t x = 0;
  // Each round reads 16 bytes from both rows, which stays inside the 8 * width source bytes only
  // while two output pixels remain.
  for (; x + 2 <= width; x += 2) {
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 8 * x));
    const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 8 * x));
    // Bytes are widened to 16 bits before adding, because four of them plus the rounding term can
    // reach 1022. Each sum here holds two source columns, already added vertically.
    const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    // Shifting by 8 bytes lays the second column over the first, so the low half holds the
    // complete 2x2 sums; the high half is dropped by the unpack below.
    const __m128i first = _mm_add_epi16(left, _mm_srli_si128(left, 8));
    const __m128i second = _mm_add_epi16(right, _mm_srli_si128(right, 8));
    const __m128i sums = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(first, second), two), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(sums, sums));
  }
  // The count of finished pixels lets the caller's scalar loop take over the last one of an odd
  // width.
  return x;
}
#endif

template <int kBytes>
void HalveBytes(const ImageView& source, ImageView& destination) {
  for (int32_t y = 0; y < destination.height; ++y) {
    const uint8_t* row0 = source.Row(2 * y);
    const uint8_t* row1 = source.Row(2 * y + 1);
    uint8_t* out = destination.Row(y);
    int32_t x = 0;
#if defined(__SSE2__)
    if constexpr (kBytes == 4) x = HalveFourBytePixelsSse2(row0, row1, out, destination.width);
#endif
    // Scalar path with the same rounding as the vector one: bytes 10, 11, 12 and 14 sum to 47, and
    // (47 + 2) >> 2 gives 12.
    for (; x < destination.width; ++x) {
      for (int k = 0; k < kBytes; ++k) {
        const uint32_t sum = row0[2 * x * kBytes + k] + row0[(2 * x + 1) * kBytes + k] + row1[2 * x * kBytes + k] +
                             row1[(2 * x + 1) * kBytes + k];
        out[x * kBytes + k] = static_cast<uint8_t>((sum + 2) >> 2);
      }
    }
  }
}

// Returns false with the destination untouched when the sizes aren't an exact 2:1 in both
// directions. The caller must first check for byte channels, because pixel size alone would also
// admit a 4-byte float format. Results match the filter bit for bit: four weights of 16384 reduce
// its rounding to (sum + 2) >> 2.
bool HalveBytesIfExact(const ImageView& source, ImageView& destination) {
  if (source.width != 2 * destination.width || source.height != 2 * destination.height) return false;
  switch (GetBytesPerPixel(source.format)) {
    case 1: HalveBytes<1>(source, destination); return true;
    case 3: HalveBytes<3>(source, destination); return true;
    case 4: HalveBytes<4>(source, destination); return true;
    default: return false;
  }
}

// Bilinear filtering within one format whose channels are all bytes or all floats.
template <typename Channel>
void FilterSameFormat(const ImageView& source, ImageView& destination, const AxisSample* columns,
                      const AxisSample* rows) {
  const int32_t channels = GetBytesPerPixel(source.format) / static_cast<int32_t>(sizeof(Channel));
  for (int32_t y = 0; y < destination.height; ++y) {
    const Channel* row0 = reinterpret_cast<const Channel*>(source.Row(rows[y].first));
    const Channel* row1 = reinterpret_cast<const Channel*>(source.Row(rows[y].second));
    const uint32_t wy = rows[y].weight;
    Channel* out = reinterpret_cast<Channel*>(destination.Row(y));
    for (int32_t x = 0; x < destination.width; ++x) {
      const uint32_t wx = columns[x].weight;
      // The four weights always sum to 65536. With wx 64 and wy 128 they are 24576, 8192, 24576
      // and 8192.
      const uint32_t w00 = (256 - wx) * (256 - wy), w01 = wx * (256 - wy), w10 = (256 - wx) * wy, w11 = wx * wy;
      const Channel* a = row0 + columns[x].first * channels;
      const Channel* b = row0 + columns[x].second * channels;
      const Channel* c = row1 + columns[x].first * channels;
      const Channel* d = row1 + columns[x].second * channels;
      for (int32_t k = 0; k < channels; ++k) {
        if constexpr (sizeof(Channel) == 1) {
          // The largest total, 255 * 65536 + 32768, fits in 32 bits, and a uniform area of 255
          // comes out as 255 again.
          out[k] = static_cast<Channel>((a[k] * w00 + b[k] * w01 + c[k] * w10 + d[k] * w11 + 32768) >> 16);
        } else {
          // Floats are neither rounded nor clamped, so values outside 0 to 1 survive.
          out[k] = (a[k] * w00 + b[k] * w01 + c[k] * w10 + d[k] * w11) * (1.0f / 65536.0f);
        }
      }
      out += channels;
    }
  }
}

void BlitFiltered(const ImageView& source, ImageView& destination, int32_t mode) {
  if (source.format == destination.format && IsByteChannelFormat(source.format) &&
      HalveBytesIfExact(source, destination)) {
    return;
  }
  // One allocation serves both axes: the column entries come first, and the row entries start at
  // index destination.width.
  const size_t samples = static_cast<size_t>(destination.width) + static_cast<size_t>(destination.height);
  AxisSample* axes = static_cast<AxisSample*>(
      AllocateTagged(samples * sizeof(AxisSample), alignof(AxisSample), kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
  if (axes == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Cannot filter a %d x %d image", destination.width, destination.height);
    return;
  }
  AxisSample* columns = axes;
  AxisSample* rows = axes + destination.width;
  BuildAxis(mode, source.width, destination.width, columns);
  BuildAxis(mode, source.height, destination.height, rows);
  if (source.format == destination.format && IsByteChannelFormat(source.format)) {
    FilterSameFormat<uint8_t>(source, destination, columns, rows);
  } else if (source.format == destination.format && IsFloatChannelFormat(source.format)) {
    FilterSameFormat<float>(source, destination, columns, rows);
  } else if (CheckConvertible(source.format, destination.format)) {
    // Other pairs filter in a working format (float when either side holds halves or floats),
    // converting in and out at the source's and the destination's size.
    const bool wide = IsHalfFloatFormat(source.format) || IsFloatFormat(source.format) ||
                      IsHalfFloatFormat(destination.format) || IsFloatFormat(destination.format);
    // Equal formats with packed or half channels also arrive here. RGBA32 to RGB24 works in
    // RGBA32, so the source is read directly and only the destination needs a temporary.
    const TextureFormat working = wide ? kPixelFormatRGBAFloat : kPixelFormatRGBA32;
    ImageView workSource, workDestination;
    const ImageView* from = &source;
    ImageView* to = &destination;
    bool ready = true;
    if (source.format != working) {
      ready = workSource.Allocate(source.width, source.height, working);
      if (ready) BlitNearest(source, workSource);
      from = &workSource;
    }
    if (ready && destination.format != working) {
      ready = workDestination.Allocate(destination.width, destination.height, working);
      to = &workDestination;
    }
    // If a temporary could not be allocated, filtering is skipped and the destination keeps its
    // contents.
    if (ready) {
      if (wide) {
        FilterSameFormat<float>(*from, *to, columns, rows);
      } else {
        FilterSameFormat<uint8_t>(*from, *to, columns, rows);
      }
      if (to != &destination) BlitNearest(*to, destination);
    }
    workSource.Free();
    workDestination.Free();
  }
  FreeTagged(axes, kMemoryTagThreadTemp);
}

}  // namespace

void BlitImage(const ImageView& source, ImageView& destination, int32_t mode) {
  if (!Usable(source) || !Usable(destination)) return;
  const bool sameSize = source.width == destination.width && source.height == destination.height;
  if (source.format == destination.format && sameSize) {
    CopyRows(source, destination);
    return;
  }
  // Checked before a path is chosen, so an unsupported pair leaves the destination unchanged.
  if (source.format != destination.format && !CheckConvertible(source.format, destination.format)) return;
  // At equal sizes only the format differs, so modes 1 and 2 also use the nearest-pixel walk,
  // which then converts pixel for pixel.
  if ((mode == 1 || mode == 2) && !sameSize) {
    BlitFiltered(source, destination, mode);
  } else {
    BlitNearest(source, destination);
  }
}

void CopyImageAt(const ImageView& source, ImageView& destination, int32_t x, int32_t y) {
  if (!Usable(source) || !Usable(destination)) return;
  // Widened before negation, because the lowest 32-bit integer has no positive counterpart.
  // Placing a source 5 wide at x = -2 on a destination 4 wide skips 2 source pixels and copies
  // min(3, 4) = 3 pixels to column 0.
  const int64_t sourceX = x < 0 ? -static_cast<int64_t>(x) : 0;
  const int64_t sourceY = y < 0 ? -static_cast<int64_t>(y) : 0;
  const int64_t destinationX = x < 0 ? 0 : x;
  const int64_t destinationY = y < 0 ? 0 : y;
  const int64_t width = std::min<int64_t>(source.width - sourceX, destination.width - destinationX);
  const int64_t height = std::min<int64_t>(source.height - sourceY, destination.height - destinationY);
  // A source placed wholly outside the destination ends here, before the format check, so it
  // reports nothing.
  if (width <= 0 || height <= 0) return;
  if (source.format != destination.format && !CheckConvertible(source.format, destination.format)) return;
  const int64_t sourceBytes = GetBytesPerPixel(source.format);
  const int64_t destinationBytes = GetBytesPerPixel(destination.format);
  for (int64_t row = 0; row < height; ++row) {
    ConvertPixelRow(source.Row(static_cast<int32_t>(sourceY + row)) + sourceX * sourceBytes, source.format,
                    destination.Row(static_cast<int32_t>(destinationY + row)) + destinationX * destinationBytes,
                    destination.format, static_cast<int32_t>(width));
  }
}

bool FillImage(ImageView& view, ColorRGBA32 color, uint32_t channelFlags) {
  if (IsHalfFloatFormat(view.format) || IsFloatFormat(view.format)) {
    ENGINE_ERROR("Cannot fill an image of half or float texture format %d", view.format);
    return false;
  }
  // The half and float refusal comes first, so an empty view of such a format still returns false,
  // while other empty views count as filled.
  if (!Usable(view)) return true;
  if (!CanPackPixelFormat(view.format)) {
    ENGINE_ERROR("Cannot fill an image of texture format %d", view.format);
    return false;
  }
  // The packed colour, and the packed channel mask that selects the bits of the enabled channels.
  uint8_t value[4] = {};
  uint8_t mask[4] = {};
  const uint8_t colorOn = (channelFlags & 1) ? 255 : 0;
  const uint8_t alphaOn = (channelFlags & 2) ? 255 : 0;
  PackPixelFromRGBA32(value, color, view.format);
  // Packing the mask like a colour puts its bits wherever the format keeps each channel. In
  // RGBA32, flags of 2 give the mask 0, 0, 0, 255, so only alpha is replaced; flags of 0 leave
  // every pixel as it was.
  PackPixelFromRGBA32(mask, ColorRGBA32{colorOn, colorOn, colorOn, alphaOn}, view.format);
  const int32_t bytes = GetBytesPerPixel(view.format);
  for (int32_t y = 0; y < view.height; ++y) {
    uint8_t* pixel = view.Row(y);
    for (int32_t x = 0; x < view.width; ++x, pixel += bytes) {
      for (int32_t k = 0; k < bytes; ++k) pixel[k] = static_cast<uint8_t>((pixel[k] & ~mask[k]) | (value[k] & mask[k]));
    }
  }
  return true;
}

void FlipImageVertically(ImageView& view) {
  if (!Usable(view)) return;
  const size_t bytes = static_cast<size_t>(view.width) * static_cast<size_t>(GetBytesPerPixel(view.format));
  // Rows are swapped in place from the outside in. With height 5, rows 0 and 4 then 1 and 3 trade
  // places, and row 2 stays.
  for (int32_t top = 0, bottom = view.height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(view.Row(top), view.Row(top) + bytes, view.Row(bottom));
  }
}
