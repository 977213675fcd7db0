/*
 * Converts and resizes images in which at least one side holds floats or halves. ImageBlitFloat
 * chooses a route from the two formats, gets a RowConverter and runs it row by row; byte formats
 * are joined to the float ones through ARGB32 rows. A format's position in kLayouts selects the
 * template instantiation in the function tables, so the layout order and the table indexing have
 * to agree. Scaling is done in the floating-point format, which puts it after the conversion of a
 * byte source and before the conversion to a byte destination.
 */
#include "graphics/pixel_formats/float_image_conversion.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <cstring>
#include <utility>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/half_float_conversion.h"

namespace {

// Positions in the rgba scratch arrays, which keep R, G, B, A order whatever the order in memory.
constexpr int kR = 0, kG = 1, kB = 2, kA = 3;

struct FloatLayout {
  TextureFormat format;
  bool half;
  int channels;
  int names[4];  // the channel of each position
};

// The count 8 is repeated in LayoutIndex, in the table builders and in the a * 8 + b lookup, so a
// new layout must change them together. Unlisted names are 0 and go unread, because loops stop at
// channels.
constexpr FloatLayout kLayouts[8] = {
    {kPixelFormatRFloat, false, 1, {kR}},
    {kPixelFormatRGFloat, false, 2, {kR, kG}},
    {kPixelFormatRGBFloat, false, 3, {kR, kG, kB}},
    {kPixelFormatRGBAFloat, false, 4, {kR, kG, kB, kA}},
    {kPixelFormatARGBFloat, false, 4, {kA, kR, kG, kB}},
    {kPixelFormatRHalf, true, 1, {kR}},
    {kPixelFormatRGHalf, true, 2, {kR, kG}},
    {kPixelFormatRGBAHalf, true, 4, {kR, kG, kB, kA}},
};

// Gives -1 for a format outside kLayouts. Callers test for it before they index a table.
int LayoutIndex(TextureFormat format) {
  for (int i = 0; i < 8; ++i) {
    if (kLayouts[i].format == format) return i;
  }
  return -1;
}

// memcpy because a pixel may sit at an address that isn't a multiple of four.
inline float LoadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t LoadHalf(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Fills just the channels the layout has, so the caller must preset rgba with the defaults for the
// others.
template <int L>
inline void ReadPixelAsFloats(const uint8_t* pixel, float* rgba) {
  constexpr FloatLayout layout = kLayouts[L];
  for (int k = 0; k < layout.channels; ++k) {
    rgba[layout.names[k]] = layout.half ? HalfToFloatFromTable(LoadHalf(pixel + 2 * k)) : LoadFloat(pixel + 4 * k);
  }
}

template <int L>
inline void WritePixel(uint8_t* pixel, const float* rgba) {
  constexpr FloatLayout layout = kLayouts[L];
  for (int k = 0; k < layout.channels; ++k) {
    if constexpr (layout.half) {
      const uint16_t h = FloatToHalfRounded(rgba[layout.names[k]]);
      std::memcpy(pixel + 2 * k, &h, 2);
    } else {
      std::memcpy(pixel + 4 * k, &rgba[layout.names[k]], 4);
    }
  }
}

template <int L>
constexpr int PixelBytes() {
  return kLayouts[L].channels * (kLayouts[L].half ? 2 : 4);
}

// Reads a pixel into named channels, then writes those the target has. RFloat 0.25 to RGBAFloat
// gives 0.25, 1, 1, 1; channels the target lacks are dropped.
template <int From, int To>
void ConvertFloatRow(const RowJob& job) {
  constexpr FloatLayout from = kLayouts[From];
  constexpr FloatLayout to = kLayouts[To];
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + static_cast<int64_t>(i) * PixelBytes<From>();
    uint8_t* out = job.destination + static_cast<int64_t>(i) * PixelBytes<To>();
    // 0x3C00 is 1.0 as a half. A trip through floats would lose the sign of a negative zero, which
    // FloatToHalfRounded turns into 0.
    if constexpr (from.half && to.half) {
      // Halves to halves keep their bits.
      uint16_t rgba[4] = {0x3C00, 0x3C00, 0x3C00, 0x3C00};
      for (int k = 0; k < from.channels; ++k) rgba[from.names[k]] = LoadHalf(in + 2 * k);
      for (int k = 0; k < to.channels; ++k) std::memcpy(out + 2 * k, &rgba[to.names[k]], 2);
    } else {
      float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      ReadPixelAsFloats<From>(in, rgba);
      WritePixel<To>(out, rgba);
    }
  }
}

// Used when both layouts are equal. memmove allows the two rows to overlap.
template <int L>
void CopyFloatRow(const RowJob& job) {
  std::memmove(job.destination, job.source, static_cast<size_t>(job.count) * PixelBytes<L>());
}

// Clamps before scaling so the cast stays in 0..255, then rounds: 0.5 gives 127.5 + 0.5 = 128, and
// 2.0 gives 255.
inline uint8_t ToByte(float v) {
  const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN gives 0
  return static_cast<uint8_t>(static_cast<int>(255.0f * clamped + 0.5f));
}

template <int L>
void FloatToARGB32(const RowJob& job) {
  constexpr FloatLayout layout = kLayouts[L];
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + static_cast<int64_t>(i) * PixelBytes<L>();
    // Preset to 255 so that missing channels come out as 1: an RFloat pixel of 0 is stored as A
    // 255, R 0, G 255, B 255.
    uint8_t bytes[4] = {255, 255, 255, 255};  // R, G, B, A
    for (int k = 0; k < layout.channels; ++k) {
      const float v = layout.half ? HalfToFloatFromTable(LoadHalf(in + 2 * k)) : LoadFloat(in + 4 * k);
      bytes[layout.names[k]] = ToByte(v);
    }
    uint8_t* out = job.destination + 4 * i;
    out[0] = bytes[kA];
    out[1] = bytes[kR];
    out[2] = bytes[kG];
    out[3] = bytes[kB];
  }
}

template <int L>
void ARGB32ToFloat(const RowJob& job) {
  constexpr float kScale = 1.0f / 255.0f;
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    // Byte 0 is alpha in ARGB32, so the reads are shifted to put the values in R, G, B, A order
    // for WritePixel.
    const float rgba[4] = {in[1] * kScale, in[2] * kScale, in[3] * kScale, in[0] * kScale};
    WritePixel<L>(job.destination + static_cast<int64_t>(i) * PixelBytes<L>(), rgba);
  }
}

inline float Lerp(float a, float b, float f) { return a * (1.0f - f) + b * f; }

// Blends two neighbouring pixels in each of two source rows by the fraction of x, then blends the
// two results by floatWeight. Needs sourceCount of at least 1, since the last index is sourceCount
// - 1.
template <int kChannels, bool kHalf>
void BilinearFloatRow(const RowJob& job) {
  // Rows may start anywhere (row bytes need not be a multiple of the channel size): every value
  // is loaded and stored through memcpy.
  constexpr int kBytes = kHalf ? 2 : 4;
  const uint8_t* row0 = job.source;
  // Without a second row both blends read the same row, so the result is a purely horizontal
  // resize.
  const uint8_t* row1 = job.secondSource != nullptr ? job.secondSource : job.source;
  const float w = job.floatWeight;
  const int64_t last = job.sourceCount - 1;
  uint64_t x = job.start;
  const auto value = [](const uint8_t* row, int64_t index) {
    if constexpr (kHalf) {
      return HalfToFloatFromTable(LoadHalf(row + index * kBytes));
    } else {
      return LoadFloat(row + index * kBytes);
    }
  };
  // x is a source position with 16 fraction bits: 0x18000 reads pixels 1 and 2 with fx 0.5. It is
  // 64 bits wide, so adding up steps doesn't wrap at 32 bits. Past the right edge both indices
  // clamp to the last pixel.
  for (int32_t p = 0; p < job.count; ++p, x += job.step) {
    const int64_t i = std::min<int64_t>(static_cast<int64_t>(x >> 16), last);
    const int64_t next = std::min<int64_t>(i + 1, last);
    const float fx = static_cast<float>(x & 0xFFFF) / 65536.0f;
    for (int k = 0; k < kChannels; ++k) {
      const float top = Lerp(value(row0, i * kChannels + k), value(row0, next * kChannels + k), fx);
      const float bottom = Lerp(value(row1, i * kChannels + k), value(row1, next * kChannels + k), fx);
      const float result = (1.0f - w) * top + w * bottom;
      uint8_t* out = job.destination + (static_cast<int64_t>(p) * kChannels + k) * kBytes;
      if constexpr (kHalf) {
        const uint16_t h = FloatToHalf(result);  // the truncating rule
        std::memcpy(out, &h, 2);
      } else {
        std::memcpy(out, &result, 4);
      }
    }
  }
}

// Filtering treats channels alike, so layouts that differ just in channel order, such as RGBAFloat
// and ARGBFloat, share one instantiation.
template <int L>
constexpr RowFunction kBilinear = BilinearFloatRow<kLayouts[L].channels, kLayouts[L].half>;

template <std::size_t... I>
constexpr auto MakeConverterTable(std::index_sequence<I...>) {
  return std::array<RowFunction, 64>{(I / 8 == I % 8 ? &CopyFloatRow<I / 8> : &ConvertFloatRow<I / 8, I % 8>)...};
}

template <std::size_t... I>
constexpr std::array<RowFunction, 8> MakeToBytesTable(std::index_sequence<I...>) {
  return {&FloatToARGB32<I>...};
}
template <std::size_t... I>
constexpr std::array<RowFunction, 8> MakeFromBytesTable(std::index_sequence<I...>) {
  return {&ARGB32ToFloat<I>...};
}
template <std::size_t... I>
constexpr std::array<RowFunction, 8> MakeBilinearTable(std::index_sequence<I...>) {
  return {kBilinear<I>...};
}

const auto kConverters = MakeConverterTable(std::make_index_sequence<64>());
const auto kToARGB32 = MakeToBytesTable(std::make_index_sequence<8>());
const auto kFromARGB32 = MakeFromBytesTable(std::make_index_sequence<8>());
const auto kBilinearRows = MakeBilinearTable(std::make_index_sequence<8>());

// Covers the top-left area common to both images and leaves other destination pixels alone. When
// Run fails, the loop stops and the rows already converted stay written.
void ConvertRows(const ImageView& source, ImageView& destination, RowConverter& converter) {
  const int32_t width = std::min(source.width, destination.width);
  const int32_t height = std::min(source.height, destination.height);
  for (int32_t y = 0; y < height; ++y) {
    if (!converter.Run(destination.Row(y), source.Row(y), width)) return;
  }
}

}  // namespace

RowConverter FindFloatRowConverter(TextureFormat from, TextureFormat to) {
  RowConverter converter;
  const int a = LayoutIndex(from), b = LayoutIndex(to);
  if (a >= 0 && b >= 0) converter.first = kConverters[static_cast<size_t>(a * 8 + b)];
  return converter;
}

// ARGB32 needs one step. Other byte formats take two: the byte converter writes ARGB32 into an
// intermediate row of 4 bytes a pixel, and the second function reads it. An unknown format on
// either side returns the default converter, which callers check with IsValid.
RowConverter FindByteToFloatConverter(TextureFormat from, TextureFormat to) {
  RowConverter converter;
  const int b = LayoutIndex(to);
  if (b < 0) return converter;
  if (from == kPixelFormatARGB32) {
    converter.first = kFromARGB32[static_cast<size_t>(b)];
    return converter;
  }
  RowConverter in = FindByteRowConverter(from, kPixelFormatARGB32);
  if (!in.IsValid()) return converter;
  converter.kind = 1;
  converter.first = in.first;
  converter.firstArgument = in.firstArgument;
  converter.second = kFromARGB32[static_cast<size_t>(b)];
  converter.intermediateBytes = 4;
  return converter;
}

// The mirror of FindByteToFloatConverter, with the byte converter running second. Its
// firstArgument therefore has to move to secondArgument to reach the right function.
RowConverter FindFloatToByteConverter(TextureFormat from, TextureFormat to) {
  RowConverter converter;
  const int a = LayoutIndex(from);
  if (a < 0) return converter;
  if (to == kPixelFormatARGB32) {
    converter.first = kToARGB32[static_cast<size_t>(a)];
    return converter;
  }
  RowConverter out = FindByteRowConverter(kPixelFormatARGB32, to);
  if (!out.IsValid()) return converter;
  converter.kind = 1;
  converter.first = kToARGB32[static_cast<size_t>(a)];
  converter.second = out.first;
  converter.secondArgument = out.firstArgument;
  converter.intermediateBytes = 4;
  return converter;
}

// Walks the source vertically in the same 16-bit fixed point as the row function uses
// horizontally. Position 0x28000 is 2.5: rows 2 and 3 with a weight of 0.5. The source must have
// at least one row and column.
void ScaleFloatImage(const ImageView& source, ImageView& destination) {
  const int index = LayoutIndex(source.format);
  if (source.format != destination.format || index < 0) {
    ENGINE_ERROR("Cannot resize between floating-point formats %d and %d", source.format, destination.format);
    return;
  }
  uint32_t startX, stepX, startY, stepY;
  GetScaleSteps(2, source.width, destination.width, &startX, &stepX);
  GetScaleSteps(2, source.height, destination.height, &startY, &stepY);
  // One job serves the whole image. The horizontal fields are set once, and the loop changes just
  // the row pointers and the weight.
  RowJob job;
  job.count = destination.width;
  job.sourceCount = source.width;
  job.start = startX;
  job.step = stepX;
  const RowFunction row = kBilinearRows[static_cast<size_t>(index)];
  uint64_t position = startY;
  for (int32_t y = 0; y < destination.height; ++y, position += stepY) {
    // Both row indices clamp to the last row, so at the bottom edge it is blended with itself.
    const int32_t sy = static_cast<int32_t>(std::min<uint64_t>(position >> 16, static_cast<uint64_t>(source.height - 1)));
    const int32_t sy1 = std::min(sy + 1, source.height - 1);
    job.destination = destination.Row(y);
    job.source = source.Row(sy);
    job.secondSource = source.Row(sy1);
    job.floatWeight = static_cast<float>(position & 0xFFFF) / 65536.0f;
    row(job);
  }
}

void ImageBlitFloat(const ImageView& source, ImageView& destination, int32_t mode) {
  // With other modes, unequal sizes are not scaled and ConvertRows handles just the common area.
  const bool resize = (source.width != destination.width || source.height != destination.height) &&
                      (mode == 1 || mode == 2);
  const bool sourceFloat = IsFloatFamilyFormat(source.format);
  const bool destinationFloat = IsFloatFamilyFormat(destination.format);
  if (sourceFloat && destinationFloat) {
    if (resize) {
      ScaleFloatImage(source, destination);
      return;
    }
    RowConverter converter = FindFloatRowConverter(source.format, destination.format);
    ConvertRows(source, destination, converter);
    return;
  }
  RowConverter converter = sourceFloat ? FindFloatToByteConverter(source.format, destination.format)
                                       : FindByteToFloatConverter(source.format, destination.format);
  if (!converter.IsValid()) {
    ENGINE_ERROR("Cannot convert pixels from texture format %d to %d", source.format, destination.format);
    return;
  }
  if (!resize) {
    ConvertRows(source, destination, converter);
    return;
  }
  // The temporary takes the floating-point side's format, because ScaleFloatImage needs equal
  // formats. A 64x64 ARGB32 source going to 32x32 RGBAHalf passes through a 64x64 RGBAHalf image.
  ImageView temporary;
  if (sourceFloat) {
    // A failed allocation returns before the destination is touched. Past this point the temporary
    // has to reach Free.
    if (!temporary.Allocate(destination.width, destination.height, source.format)) return;
    ScaleFloatImage(source, temporary);
    ConvertRows(temporary, destination, converter);
  } else {
    if (!temporary.Allocate(source.width, source.height, destination.format)) return;
    ConvertRows(source, temporary, converter);
    ScaleFloatImage(temporary, destination);
  }
  temporary.Free();
}
