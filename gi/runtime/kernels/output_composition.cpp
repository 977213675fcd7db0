/*
 * Blends a system's solved lighting layers into one output map, texel by texel. ComposeOutputs
 * first compares texel counts and tests the required pointers, then calls the instance in kKernels
 * that GiChooseComposeKernel selects. That kernel reads the maps through ReadTexel, gathers
 * finished texels in a short stack row and hands the row to WriteTexels for storage. The kernels
 * test no pointers themselves, so they rely on those checks having passed.
 */
#include "gi/runtime/kernels/output_composition.h"

#include <cstring>

#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Format 0 takes 16 bytes per texel and format 1 takes 8, so texel 3 starts at byte 48 or byte 24.
// Neither load needs an aligned address.
__m128 ReadTexel(const GiComposeMap& map, int32_t i) {
  if (map.format == 0) return _mm_loadu_ps(static_cast<const float*>(map.texels) + 4 * i);
  if (map.format == 1) {
    uint64_t halves;
    std::memcpy(&halves, static_cast<const uint8_t*>(map.texels) + 8 * size_t(i), 8);
    return GiHalvesToFloats(halves);
  }
  return _mm_set1_ps(kGiComposeDefaultTexel);
}

// Stores texels first..first+count-1 of map; Half4 rows go through the row packer, which chooses
// the processor's conversion once for the row.
void WriteTexels(GiComposeMap& map, int32_t first, const GiTexelColor* colours, int32_t count) {
  if (map.format == 0) {
    std::memcpy(static_cast<float*>(map.texels) + 4 * size_t(first), colours, sizeof(GiTexelColor) * size_t(count));
    return;
  }
  PackHalf4Row(colours, static_cast<uint32_t>(count), static_cast<uint32_t>(first), map.texels);
}

// Texels are composed into a short row and stored a row at a time. Each texel reads only its own
// index of every map, so an output that is also an input reads the same values.
constexpr int32_t kComposeRow = 64;

// The flags are template constants, so an absent optional input is never dereferenced and the
// choice is made once per call, not per texel.
template <bool kFirst, bool kSecond, bool kColour>
void ComposeOutputKernel(const GiCompositionRecord& r) {
  const __m128 scale = _mm_loadu_ps(r.scale);
  const __m128 colour = kColour ? _mm_loadu_ps(r.colourRecord) : _mm_set1_ps(1.0f);
  const __m128 byteUnit = _mm_set1_ps(1.0f / 255.0f);
  GiTexelColor row[kComposeRow];
  for (int32_t t = 0; t < r.texelCount; ++t) {
    __m128 sum = _mm_setzero_ps();
    for (int32_t m = 0; m < r.inputCount; ++m) sum = _mm_add_ps(sum, ReadTexel(r.inputs[m], t));
    // Interleaving with zeros widens the four bytes to 32-bit lanes, the lowest byte in lane 0. A
    // byte of 128 becomes 0.502 as albedo and 0.252 once squared.
    const __m128i bytes = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(r.packedColours[t])), _mm_setzero_si128()),
        _mm_setzero_si128());
    const __m128 albedo = _mm_mul_ps(_mm_cvtepi32_ps(bytes), byteUnit);
    __m128 texel = _mm_mul_ps(sum, _mm_mul_ps(albedo, albedo));
    if (kFirst || kSecond) {
      // The two halves fill the low 32 bits, so lane 0 weights the first optional map and lane 1
      // the second. These maps are added after the albedo product, so albedo does not tint them,
      // but colour and scale still apply.
      const uint64_t pair = uint64_t{r.values[2 * t]} | (uint64_t{r.values[2 * t + 1]} << 16);
      const __m128 weights = GiHalvesToFloats(pair);
      if (kFirst) {
        texel = _mm_add_ps(texel, _mm_mul_ps(ReadTexel(*r.optional[0], t), _mm_shuffle_ps(weights, weights, 0x00)));
      }
      if (kSecond) {
        texel = _mm_add_ps(texel, _mm_mul_ps(ReadTexel(*r.optional[1], t), _mm_shuffle_ps(weights, weights, 0x55)));
      }
    }
    _mm_storeu_ps(&row[t % kComposeRow].r, _mm_mul_ps(_mm_mul_ps(texel, colour), scale));
    // Flushes on a full row or on the last texel: 100 texels give one write of 64 from texel 0 and
    // one of 36 from texel 64.
    if (t % kComposeRow == kComposeRow - 1 || t == r.texelCount - 1) {
      const int32_t first = t - t % kComposeRow;
      WriteTexels(*r.output, first, row, t - first + 1);
    }
  }
}

using ComposeKernel = void (*)(const GiCompositionRecord&);
// The order must match the index arithmetic in GiChooseComposeKernel; within each pair the
// instance with the colour record comes first.
constexpr ComposeKernel kKernels[9] = {nullptr,
                                       ComposeOutputKernel<true, true, true>,
                                       ComposeOutputKernel<true, true, false>,
                                       ComposeOutputKernel<true, false, true>,
                                       ComposeOutputKernel<true, false, false>,
                                       ComposeOutputKernel<false, true, true>,
                                       ComposeOutputKernel<false, true, false>,
                                       ComposeOutputKernel<false, false, true>,
                                       ComposeOutputKernel<false, false, false>};

// A null map passes, since optional maps may be absent; a missing output is caught by the pointer
// test in ComposeOutputs.
bool SameTexelCount(const GiComposeMap* map, int32_t texelCount, const char* name, int32_t index) {
  if (map == nullptr || map->texelCount == texelCount) return true;
  GiReport(kGiSeverityError, "GI composition: %s %d has %d texels, the system %d", name, index, map->texelCount,
           texelCount);
  return false;
}

}  // namespace

// With only the second optional map and no colour record, row is 2 and the result is 1 + 4 + 1 =
// 6, the <false, true, false> instance.
int GiChooseComposeKernel(const GiCompositionRecord& record) {
  const bool first = record.optional[0] != nullptr;
  const bool second = record.optional[1] != nullptr;
  const int row = first && second ? 0 : first ? 1 : second ? 2 : 3;
  return 1 + 2 * row + (record.colourRecord != nullptr ? 0 : 1);
}

float GiTicksToSolveMilliseconds(uint64_t ticks) {
  const double ms = static_cast<double>(ticks) / static_cast<double>(GiTimerFrequency()) * 1000.0;
  return ms > kGiTimedSolveLimitMs ? -1.0f : static_cast<float>(ms);
}

bool ComposeOutputs(const GiCompositionRecord& record, float* milliseconds) {
  bool ok = true;
  for (int32_t m = 0; m < record.inputCount && record.inputs != nullptr; ++m) {
    // The call stands before "&& ok" so that a mismatch does not stop the remaining maps from
    // being checked and reported.
    ok = SameTexelCount(&record.inputs[m], record.texelCount, "input map", m) && ok;
  }
  ok = SameTexelCount(record.output, record.texelCount, "output map", 0) && ok;
  for (int k = 0; k < 2; ++k) ok = SameTexelCount(record.optional[k], record.texelCount, "optional map", k) && ok;
  if (!ok) return false;
  if (record.systemData == nullptr || record.inputs == nullptr || record.packedColours == nullptr ||
      record.values == nullptr || record.output == nullptr) {
    GiReport(kGiSeverityError, "GI composition: the system data, input maps, colours, values or output is missing");
    return false;
  }
  // The clock starts after the checks, so the time covers the kernel alone.
  const uint64_t start = GiTimerTicks();
  kKernels[GiChooseComposeKernel(record)](record);
  record.output->updated = 1;
  if (milliseconds != nullptr) *milliseconds = GiTicksToSolveMilliseconds(GiTimerTicks() - start);
  return true;
}
