// Row functions of the byte family: converters to and from format 5 (bytes A, R, G, B), a few
// direct converters of the hot pairs, point scalers by pixel size and bilinear scalers by layout.
// Formats the family does not hold but the pixel packers know (16-bit single channels, packed
// 4:2:2) convert to and from format 5 through the packers, so every blit keeps working for them.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/image_row_functions.h"
#include "graphics/pixel_formats/pixel_packing.h"

namespace {

// Converts and scales rows of pixels through small functions that take a RowJob and hold no state.
// Format 5, with bytes A, R, G, B, is the hub: kByteFamily pairs a function to it with one from
// it, and a few hot pairs have a direct function. FindByteRowFunction returns a single function or
// null; FindByteRowConverter tries that first and otherwise goes through format 5, chaining two
// functions where needed, which RowConverter::Run joins through a scratch row it owns.
// GetScaleSteps computes a start and step in the 16.16 form that the scalers walk with.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
// 31 x 33 = 1023, and >> 2 gives 255, so full intensity stays full; 16 gives 132. The input is not
// masked, so the caller isolates the field first.
inline uint32_t Widen5(uint32_t v) { return (v * 33) >> 2; }
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Widen4(uint32_t v) { return v * 17; }

// ---- to format 5 ----------------------------------------------------------------------------

// Alpha 8 reads as white with that alpha, as every pixel read of the format does (devices that
// emulate alpha textures with four channels upload these pixels).
void Alpha8ToARGB32(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    uint8_t* out = job.destination + 4 * i;
    out[0] = job.source[i];
    out[1] = out[2] = out[3] = 255;
  }
}

// Alpha is the top four bits of the 16-bit value, so 0xF840 gives the bytes 255, 136, 68, 0.
void ARGB4444ToARGB32(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint32_t v = Load16(job.source + 2 * i);
    uint8_t* out = job.destination + 4 * i;
    out[0] = static_cast<uint8_t>(Widen4(v >> 12));
    out[1] = static_cast<uint8_t>(Widen4((v >> 8) & 15));
    out[2] = static_cast<uint8_t>(Widen4((v >> 4) & 15));
    out[3] = static_cast<uint8_t>(Widen4(v & 15));
  }
}

void RGBA4444ToARGB32(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint32_t v = Load16(job.source + 2 * i);
    uint8_t* out = job.destination + 4 * i;
    out[0] = static_cast<uint8_t>(Widen4(v & 15));
    out[1] = static_cast<uint8_t>(Widen4(v >> 12));
    out[2] = static_cast<uint8_t>(Widen4((v >> 8) & 15));
    out[3] = static_cast<uint8_t>(Widen4((v >> 4) & 15));
  }
}

void RGB565ToARGB32(const RowJob& job) {
  const uint8_t* in = job.source;
  uint8_t* out = job.destination;
  int32_t i = 0;
#if defined(__SSE2__)
  // Eight pixels at a time in 16-bit lanes: (A | R << 8) and (G | B << 8), interleaved into words.
  // (v x 33) >> 2 is (v << 3) | (v >> 2) for 5-bit v.
  const __m128i mask5 = _mm_set1_epi16(31), mask6 = _mm_set1_epi16(63), alpha = _mm_set1_epi16(0xFF);
  // Stops when fewer than eight pixels are left; the scalar loop below carries on from the same i,
  // in and out.
  for (; i + 8 <= job.count; i += 8, in += 16, out += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i r5 = _mm_srli_epi16(v, 11);
    const __m128i g6 = _mm_and_si128(_mm_srli_epi16(v, 5), mask6);
    const __m128i b5 = _mm_and_si128(v, mask5);
    const __m128i r = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
    const __m128i g = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
    const __m128i b = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
    const __m128i low = _mm_or_si128(alpha, _mm_slli_epi16(r, 8));
    const __m128i high = _mm_or_si128(g, _mm_slli_epi16(b, 8));
    // Interleaving the 16-bit lanes puts A, R before G, B for each pixel: the low half yields
    // pixels 0-3, the high half 4-7.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(low, high));
  }
#endif
  for (; i < job.count; ++i, in += 2, out += 4) {
    const uint32_t v = Load16(in);
    // The word is stored little-endian, so its lowest byte is A. Pure red, 0xF800, gives
    // 0x0000FFFF, bytes 255, 255, 0, 0.
    const uint32_t word = 0xFFu | Widen5(v >> 11) << 8 | Widen6((v >> 5) & 63) << 16 | Widen5(v & 31) << 24;
    std::memcpy(out, &word, 4);
  }
}

template <int R, int G, int B>
void Bytes24ToARGB32(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 3 * i;
    uint8_t* out = job.destination + 4 * i;
    out[0] = 255;
    out[1] = in[R];
    out[2] = in[G];
    out[3] = in[B];
  }
}

// Four-byte layouts: output byte k of format 5 takes input byte Map[k].
template <int A, int R, int G, int B>
void Bytes32ToARGB32(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    uint8_t* out = job.destination + 4 * i;
    // The four bytes are read before any is written, so a row can be converted in place.
    const uint8_t a = in[A], r = in[R], g = in[G], b = in[B];
    out[0] = a;
    out[1] = r;
    out[2] = g;
    out[3] = b;
  }
}

// ---- from format 5 --------------------------------------------------------------------------

void ARGB32ToAlpha8(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) job.destination[i] = job.source[4 * i];
}

// Keeps the top four bits of a channel without rounding. A value made by Widen4 comes back exact,
// as 136 >> 4 = 8, while 143 also becomes 8.
void ARGB32ToARGB4444(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    Store16(job.destination + 2 * i,
            static_cast<uint16_t>((in[0] >> 4) << 12 | (in[1] >> 4) << 8 | (in[2] >> 4) << 4 | (in[3] >> 4)));
  }
}

void ARGB32ToRGBA4444(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    Store16(job.destination + 2 * i,
            static_cast<uint16_t>((in[1] >> 4) << 12 | (in[2] >> 4) << 8 | (in[3] >> 4) << 4 | (in[0] >> 4)));
  }
}

// Truncates to 5, 6 and 5 bits. Dropping the low bits undoes Widen5 and Widen6 exactly, as 132 >>
// 3 = 16.
void ARGB32ToRGB565(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    Store16(job.destination + 2 * i, static_cast<uint16_t>((in[1] >> 3) << 11 | (in[2] >> 2) << 5 | (in[3] >> 3)));
  }
}

template <int R, int G, int B>
void ARGB32ToBytes24(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    uint8_t* out = job.destination + 3 * i;
    out[R] = in[1];
    out[G] = in[2];
    out[B] = in[3];
  }
}

// The inverse of Bytes32ToARGB32 when given the same arguments: the input order is fixed, and A,
// R, G, B say where a byte goes.
template <int A, int R, int G, int B>
void ARGB32ToBytes32(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    uint8_t* out = job.destination + 4 * i;
    const uint8_t a = in[0], r = in[1], g = in[2], b = in[3];
    out[A] = a;
    out[R] = r;
    out[G] = g;
    out[B] = b;
  }
}

// ---- formats outside the family, through the pixel packers ----------------------------------

// The format is carried by the job's weight field (converters have no vertical weight).
void PackedToARGB32(const RowJob& job) {
  const TextureFormat format = static_cast<TextureFormat>(job.weight);
  const int32_t bytes = GetBytesPerPixel(format);
  for (int32_t i = 0; i < job.count; ++i) {
    ColorRGBA32 c{};
    UnpackPixelToRGBA32(job.source + static_cast<int64_t>(i) * bytes, format, c);
    uint8_t* out = job.destination + 4 * i;
    out[0] = c.a;
    out[1] = c.r;
    out[2] = c.g;
    out[3] = c.b;
  }
}

void ARGB32ToPacked(const RowJob& job) {
  const TextureFormat format = static_cast<TextureFormat>(job.weight);
  const int32_t bytes = GetBytesPerPixel(format);
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    PackPixelFromRGBA32(job.destination + static_cast<int64_t>(i) * bytes, ColorRGBA32{in[1], in[2], in[3], in[0]},
                        format);
  }
}

// ---- direct converters of hot pairs ---------------------------------------------------------

void RGBA32ToBGRA32(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    uint8_t* out = job.destination + 4 * i;
    // Swapping bytes 0 and 2 is its own inverse, so the same function also serves BGRA32 to
    // RGBA32.
    const uint8_t r = in[0], g = in[1], b = in[2], a = in[3];
    out[0] = b;
    out[1] = g;
    out[2] = r;
    out[3] = a;
  }
}

// The output grows faster than the input is read, so the two rows must not overlap: in place,
// pixel 0's alpha would overwrite pixel 1's red.
void RGB24ToRGBA32(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 3 * i;
    uint8_t* out = job.destination + 4 * i;
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 255;
  }
}

void RGBA32ToRGB24(const RowJob& job) {
  for (int32_t i = 0; i < job.count; ++i) {
    const uint8_t* in = job.source + 4 * i;
    uint8_t* out = job.destination + 3 * i;
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

struct FormatFunctions {
  TextureFormat format;
  RowFunction toARGB32;
  RowFunction fromARGB32;
};

// Template arguments are byte positions, A first in the four-byte layouts, and both functions of
// an entry must have the same ones. Format 5 is a member with null functions, so it counts as
// family but has no conversion to itself; lookups must handle it before they use a pointer.
constexpr FormatFunctions kByteFamily[] = {
    {kPixelFormatAlpha8, Alpha8ToARGB32, ARGB32ToAlpha8},
    {kPixelFormatARGB4444, ARGB4444ToARGB32, ARGB32ToARGB4444},
    {kPixelFormatRGB24, Bytes24ToARGB32<0, 1, 2>, ARGB32ToBytes24<0, 1, 2>},
    {kPixelFormatRGBA32, Bytes32ToARGB32<3, 0, 1, 2>, ARGB32ToBytes32<3, 0, 1, 2>},
    {kPixelFormatARGB32, nullptr, nullptr},
    {kPixelFormatRGB565, RGB565ToARGB32, ARGB32ToRGB565},
    {kPixelFormatBGR24, Bytes24ToARGB32<2, 1, 0>, ARGB32ToBytes24<2, 1, 0>},
    {kPixelFormatRGBA4444, RGBA4444ToARGB32, ARGB32ToRGBA4444},
    {kPixelFormatBGRA32, Bytes32ToARGB32<3, 2, 1, 0>, ARGB32ToBytes32<3, 2, 1, 0>},
    {kPixelFormatABGR32, Bytes32ToARGB32<0, 3, 2, 1>, ARGB32ToBytes32<0, 3, 2, 1>},
};

const FormatFunctions* FindFamilyEntry(TextureFormat format) {
  for (const FormatFunctions& entry : kByteFamily) {
    if (entry.format == format) return &entry;
  }
  return nullptr;
}

// Formats the packers take both ways and no family holds: converted through format 5.
bool IsPackedOnlyFormat(TextureFormat format) {
  return FindFamilyEntry(format) == nullptr && !IsFloatFamilyFormat(format) && GetBytesPerPixel(format) > 0 &&
         CanPackPixelFormat(format) && CanUnpackPixelFormat(format);
}

// ---- point scalers --------------------------------------------------------------------------

template <int kBytes>
void PointScale(const RowJob& job) {
  // Position in 16.16 fixed point, kept in 64 bits because the sum can pass 32 bits once the
  // source has 65536 pixels or more.
  uint64_t x = job.start;
  const int64_t last = job.sourceCount - 1;
  for (int32_t i = 0; i < job.count; ++i, x += job.step) {
    // The clamp catches positions past the end. It assumes a sourceCount of at least 1, as
    // otherwise last is -1.
    const int64_t index = std::min<int64_t>(static_cast<int64_t>(x >> 16), last);
    std::memcpy(job.destination + static_cast<int64_t>(i) * kBytes, job.source + index * kBytes, kBytes);
  }
}

// ---- bilinear scalers -----------------------------------------------------------------------

template <int kBytes>
void BilinearBytes(const RowJob& job) {
  uint64_t x = job.start;
  const int64_t last = job.sourceCount - 1;
  const uint32_t vf = job.weight >> 8;
  const uint8_t* row0 = job.source;
  // Without a second row the first is blended with itself, which leaves the horizontal result
  // unchanged whatever vf is.
  const uint8_t* row1 = job.secondSource != nullptr ? job.secondSource : job.source;
  for (int32_t i = 0; i < job.count; ++i, x += job.step) {
    const int64_t index = std::min<int64_t>(static_cast<int64_t>(x >> 16), last);
    // The last pixel has no right neighbour and pairs with itself, so nothing beyond the row is
    // read.
    const int64_t next = std::min<int64_t>(index + 1, last);
    const uint32_t hf = static_cast<uint32_t>(x & 0xFFFF) >> 8;
    const uint8_t* a = row0 + index * kBytes;
    const uint8_t* b = row0 + next * kBytes;
    const uint8_t* c = row1 + index * kBytes;
    const uint8_t* d = row1 + next * kBytes;
    uint8_t* out = job.destination + static_cast<int64_t>(i) * kBytes;
    for (int k = 0; k < kBytes; ++k) {
      // With a = 100, b = 200 and hf = 64 the sum is 19200 + 12800, and >> 8 gives 125. Fractions
      // are dropped.
      const uint32_t top = (a[k] * (256 - hf) + b[k] * hf) >> 8;
      const uint32_t bottom = (c[k] * (256 - hf) + d[k] * hf) >> 8;
      out[k] = static_cast<uint8_t>((top * (256 - vf) + bottom * vf) >> 8);
    }
  }
}

// 16-bit layouts blended per channel at the channel's own precision: Shift is the weight's bits.
template <int kShift, uint32_t... kMasks>
void BilinearPacked16(const RowJob& job) {
  constexpr uint32_t kWhole = 1u << kShift;
  uint64_t x = job.start;
  const int64_t last = job.sourceCount - 1;
  const uint32_t vf = job.weight >> (16 - kShift);
  const uint8_t* row0 = job.source;
  const uint8_t* row1 = job.secondSource != nullptr ? job.secondSource : job.source;
  for (int32_t i = 0; i < job.count; ++i, x += job.step) {
    const int64_t index = std::min<int64_t>(static_cast<int64_t>(x >> 16), last);
    const int64_t next = std::min<int64_t>(index + 1, last);
    const uint32_t hf = static_cast<uint32_t>(x & 0xFFFF) >> (16 - kShift);
    const uint32_t a = Load16(row0 + 2 * index), b = Load16(row0 + 2 * next);
    const uint32_t c = Load16(row1 + 2 * index), d = Load16(row1 + 2 * next);
    uint32_t result = 0;
    for (uint32_t mask : {kMasks...}) {
      // Moves the channel down to bit 0 so that the blend truncates within it and cannot leak into
      // its neighbours: red 0 and 31 at hf = 16 give 496 >> 5 = 15.
      const uint32_t shift = static_cast<uint32_t>(__builtin_ctz(mask));
      const uint32_t top = (((a & mask) >> shift) * (kWhole - hf) + ((b & mask) >> shift) * hf) >> kShift;
      const uint32_t bottom = (((c & mask) >> shift) * (kWhole - hf) + ((d & mask) >> shift) * hf) >> kShift;
      result |= (((top * (kWhole - vf) + bottom * vf) >> kShift) << shift) & mask;
    }
    Store16(job.destination + 2 * i, static_cast<uint16_t>(result));
  }
}

}  // namespace

RowConverter& RowConverter::operator=(RowConverter&& other) noexcept {
  if (this != &other) {
    FreeTagged(scratch, kMemoryTagDefault);
    kind = other.kind;
    first = other.first;
    second = other.second;
    scratch = other.scratch;
    scratchCapacity = other.scratchCapacity;
    intermediateBytes = other.intermediateBytes;
    firstArgument = other.firstArgument;
    secondArgument = other.secondArgument;
    // Ownership has moved, so the source must not free the row too. Its zero capacity makes a
    // later two-stage Run allocate again.
    other.scratch = nullptr;
    other.scratchCapacity = 0;
  }
  return *this;
}

RowConverter::~RowConverter() { FreeTagged(scratch, kMemoryTagDefault); }

bool RowConverter::Run(uint8_t* destination, const uint8_t* source, int32_t count) {
  // A converter without a function reports failure, even for an empty row; with one, an empty row
  // succeeds and writes nothing.
  if (first == nullptr || count <= 0) return first != nullptr;
  RowJob job;
  job.count = count;
  // Kind 0 needs one function and no scratch. The argument travels in weight, where the packer
  // functions look for their format.
  if (kind == 0) {
    job.destination = destination;
    job.source = source;
    job.weight = firstArgument;
    first(job);
    return true;
  }
  // The capacity is in pixels and does not shrink between runs, so rows of one length allocate
  // once. As the scratch row is shared by calls, two-stage runs of one converter must not overlap
  // in time.
  if (scratchCapacity < count + 1) {
    const size_t bytes = (static_cast<size_t>(count) + 1) * static_cast<size_t>(intermediateBytes);
    uint8_t* grown = static_cast<uint8_t*>(AllocateTagged(bytes, 16, kMemoryTagDefault, 0, __FILE__, __LINE__));
    if (grown == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Cannot convert a row of %d pixels", count);
      return false;
    }
    // Clears the one extra pixel after the row, which the first function does not write.
    std::memset(grown + static_cast<size_t>(count) * static_cast<size_t>(intermediateBytes), 0,
                static_cast<size_t>(intermediateBytes));
    // The old row is freed after the new one is in hand, so a failed allocation leaves the
    // converter usable.
    FreeTagged(scratch, kMemoryTagDefault);
    scratch = grown;
    scratchCapacity = count + 1;
  }
  job.destination = scratch;
  job.source = source;
  job.weight = firstArgument;
  first(job);
  job.destination = destination;
  job.source = scratch;
  job.weight = secondArgument;
  second(job);
  return true;
}

bool IsByteFamilyFormat(TextureFormat format) { return FindFamilyEntry(format) != nullptr; }
bool IsFloatFamilyFormat(TextureFormat format) { return IsFloatFormat(format) || IsHalfFloatFormat(format); }

// Kind 0 converts, kind 1 point-scales and kind 2 blends. Null means no single function does the
// job, and the caller has to chain or give up; scalers are given only between equal formats.
RowFunction FindByteRowFunction(TextureFormat from, TextureFormat to, int32_t kind) {
  const FormatFunctions* source = FindFamilyEntry(from);
  const FormatFunctions* destination = FindFamilyEntry(to);
  if (source == nullptr || destination == nullptr) return nullptr;
  if (kind == 1 || kind == 2) {
    if (from != to) return nullptr;
    const int32_t bytes = GetBytesPerPixel(from);
    if (kind == 1) {
      switch (bytes) {
        case 1: return PointScale<1>;
        case 2: return PointScale<2>;
        case 3: return PointScale<3>;
        case 4: return PointScale<4>;
        default: return nullptr;
      }
    }
    // In these 16-bit pixels a byte holds parts of two channels, so blending by byte would mix
    // them; the masks keep the channels apart.
    switch (from) {
      case kPixelFormatRGB565: return BilinearPacked16<5, 0xF800u, 0x07E0u, 0x001Fu>;
      case kPixelFormatARGB4444:
      case kPixelFormatRGBA4444: return BilinearPacked16<4, 0xF000u, 0x0F00u, 0x00F0u, 0x000Fu>;
      default: break;
    }
    switch (bytes) {
      case 1: return BilinearBytes<1>;
      case 3: return BilinearBytes<3>;
      case 4: return BilinearBytes<4>;
      default: return nullptr;
    }
  }
  if (kind != 0 || from == to) return nullptr;
  if (from == kPixelFormatARGB32) return destination->fromARGB32;
  if (to == kPixelFormatARGB32) return source->toARGB32;
  if ((from == kPixelFormatRGBA32 && to == kPixelFormatBGRA32) || (from == kPixelFormatBGRA32 && to == kPixelFormatRGBA32)) {
    return RGBA32ToBGRA32;
  }
  if (from == kPixelFormatRGB24 && to == kPixelFormatRGBA32) return RGB24ToRGBA32;
  if (from == kPixelFormatRGBA32 && to == kPixelFormatRGB24) return RGBA32ToRGB24;
  return nullptr;
}

RowConverter FindByteRowConverter(TextureFormat from, TextureFormat to) {
  RowConverter converter;
  const bool packedFrom = IsPackedOnlyFormat(from);
  const bool packedTo = IsPackedOnlyFormat(to);
  if ((!IsByteFamilyFormat(from) && !packedFrom) || (!IsByteFamilyFormat(to) && !packedTo)) return converter;
  if (from == to) return converter;
  // A direct function also covers the family pairs with format 5 at one end.
  if (RowFunction direct = FindByteRowFunction(from, to, 0)) {
    converter.first = direct;
    return converter;
  }
  // Through format 5; a packer-only format carries its number to the packer function.
  const RowFunction in = packedFrom ? PackedToARGB32 : FindFamilyEntry(from)->toARGB32;
  const RowFunction out = packedTo ? ARGB32ToPacked : FindFamilyEntry(to)->fromARGB32;
  // Reached with format 5 at one end only when the other is a packer-only format, the family pairs
  // having been found above. One stage is enough, and its argument is the number of that other
  // format.
  if (from == kPixelFormatARGB32 || to == kPixelFormatARGB32) {
    converter.first = from == kPixelFormatARGB32 ? out : in;
    converter.firstArgument = static_cast<uint32_t>(from == kPixelFormatARGB32 ? to : from);
    return converter;
  }
  converter.kind = 1;
  converter.first = in;
  converter.second = out;
  // Family functions ignore the argument, so both numbers can be set without checking which stage
  // is a packer.
  converter.firstArgument = static_cast<uint32_t>(from);
  converter.secondArgument = static_cast<uint32_t>(to);
  converter.intermediateBytes = 4;
  return converter;
}

void GetScaleSteps(int32_t mode, int32_t sourceSize, int32_t destinationSize, uint32_t* start, uint32_t* step) {
  // Sizes of zero or less count as 1, which avoids a division by zero.
  const uint64_t source = static_cast<uint64_t>(sourceSize > 0 ? sourceSize : 1);
  const uint64_t destination = static_cast<uint64_t>(destinationSize > 0 ? destinationSize : 1);
  if (mode == 1 || destination < source) {
    // Shrinking 4 to 2 gives s = 0x20000. Mode 1 starts at 0x10000 and takes pixels 1 and 3;
    // otherwise the start is 0x8000, halfway between pixels 0 and 1, and the next position is
    // halfway between 2 and 3. The subtraction cannot wrap, because s is at least 0x10000 when
    // shrinking.
    const uint64_t s = (source << 16) / destination;
    *step = static_cast<uint32_t>(s);
    *start = static_cast<uint32_t>(mode == 1 ? s / 2 : s / 2 - 0x8000);
    return;
  }
  // Enlarging maps the first and last pixels onto each other. The step is rounded up so that the
  // last output reaches the last source pixel: 2 to 4 gives 65538 / 3 = 21846, and three steps
  // land on 65538, just past the start of pixel 1. One pixel to one gives step 0, with span held
  // at 1 to avoid dividing by zero.
  const uint64_t span = destination > 1 ? destination - 1 : 1;
  *start = 0;
  *step = static_cast<uint32_t>(((source << 16) - 0x10000 + span - 1) / span);
}
