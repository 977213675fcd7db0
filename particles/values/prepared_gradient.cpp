#include "particles/values/prepared_gradient.h"

#include <cstring>

#include "particles/particle_constants.h"
#include "particles/values/color_range.h"

namespace {

uint32_t TableColor(const SampledGradient& table, int32_t k) {
  uint32_t color;
  std::memcpy(&color, table.colors[k], 4);
  return color;
}

// Lanes of done keep, the others take taken.
__m128i KeepDone(__m128i done, __m128i kept, __m128i taken) {
  return _mm_or_si128(_mm_and_si128(done, kept), _mm_andnot_si128(done, taken));
}

bool AllLanes(__m128 mask) { return _mm_movemask_ps(mask) == 0xF; }

int32_t ValidCount(const SampledGradient& table) {
  return table.timeCount < 0 ? 0 : table.timeCount > 16 ? 16 : table.timeCount;
}

// The blend weights of span k (entries k - 1 to k) for the lane times, each replicated into the
// lane's four bytes.
__m128i SpanWeights(const SampledGradient& table, int32_t k, __m128 times) {
  // NaN lanes: min gives the limit, so the weight stays defined.
  const __m128 offset = _mm_max_ps(
      _mm_setzero_ps(), _mm_min_ps(_mm_sub_ps(times, _mm_set1_ps(table.times[k - 1])), _mm_set1_ps(kBlendTimeLimit)));
  const __m128 scaled =
      _mm_mul_ps(_mm_mul_ps(offset, _mm_set1_ps(table.reciprocalSteps[k])), _mm_set1_ps(kBlendWeightScale));
  // A lane past this span (taken again by a later one) would give a weight above a byte.
  const __m128i w =
      _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(scaled, _mm_set1_ps(kBlendWeightScale))), _mm_set1_epi32(0xFF));
  return _mm_or_si128(_mm_or_si128(w, _mm_slli_epi32(w, 8)), _mm_or_si128(_mm_slli_epi32(w, 16), _mm_slli_epi32(w, 24)));
}

// Both rules walk the entries from the first that some lane's time does not pass; the lanes not yet
// done take entry k's colour (stepped) or span k's blend, and a lane whose time lies below entry k's
// is done.
template <bool kStepped>
__m128i EvaluatePrepared4(const SampledGradient& table, __m128 times) {
  const int32_t count = ValidCount(table);
  int32_t k = kStepped ? 0 : 1;
  while (k < count && AllLanes(_mm_cmplt_ps(_mm_set1_ps(table.times[k]), times))) ++k;
  __m128i result = _mm_set1_epi32(static_cast<int>(kPreparedDefaultColor));
  __m128i done = _mm_setzero_si128();
  for (; k < count && _mm_movemask_ps(_mm_castsi128_ps(done)) != 0xF; ++k) {
    const __m128i taken = kStepped ? _mm_set1_epi32(static_cast<int>(TableColor(table, k)))
                                   : BlendPackedColors4(TableColor(table, k - 1), TableColor(table, k),
                                                        SpanWeights(table, k, times));
    result = KeepDone(done, result, taken);
    done = _mm_or_si128(done, _mm_castps_si128(_mm_cmplt_ps(times, _mm_set1_ps(table.times[k]))));
  }
  return result;
}

}  // namespace

__m128i EvaluatePreparedBlended4(const SampledGradient& table, __m128 times) {
  return EvaluatePrepared4<false>(table, times);
}

__m128i EvaluatePreparedStepped4(const SampledGradient& table, __m128 times) {
  return EvaluatePrepared4<true>(table, times);
}

template <bool kFirstStepped, bool kSecondStepped>
__m128i BlendPreparedPair4(const SampledGradient tables[2], __m128 times, __m128 randoms) {
  const __m128i first = EvaluatePrepared4<kFirstStepped>(tables[0], times);
  const __m128i second = EvaluatePrepared4<kSecondStepped>(tables[1], times);
  // The colour range's own blend: from the second towards the first.
  return BlendColorLanes4(second, first, ColorLaneWeights(randoms));
}
template __m128i BlendPreparedPair4<false, false>(const SampledGradient[2], __m128, __m128);
template __m128i BlendPreparedPair4<false, true>(const SampledGradient[2], __m128, __m128);
template __m128i BlendPreparedPair4<true, false>(const SampledGradient[2], __m128, __m128);
template __m128i BlendPreparedPair4<true, true>(const SampledGradient[2], __m128, __m128);

PreparedPairBlend SelectPreparedPairBlend(int32_t firstMode, int32_t secondMode) {
  const bool first = firstMode != kGradientBlend;
  const bool second = secondMode != kGradientBlend;
  if (first) return second ? &BlendPreparedPair4<true, true> : &BlendPreparedPair4<true, false>;
  return second ? &BlendPreparedPair4<false, true> : &BlendPreparedPair4<false, false>;
}
