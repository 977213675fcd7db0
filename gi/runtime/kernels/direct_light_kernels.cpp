/*
 * Adds the light of six kinds of analytic light to four surface samples at a time. A terms
 * function per kind turns one light record and four samples into four geometric factors; a driver
 * walks that kind's list, clears the factors of unlit samples, multiplies by the light's colour
 * and adds the result to the caller's accumulators, which are never reset here. The Accumulate
 * functions keep a colour per sample, the Average functions fold the four samples into one. Spot
 * and point lights go through the eight-lane LightPairs when the processor has AVX2, with results
 * meant to match the four-lane path bit for bit.
 */
#include "gi/runtime/kernels/direct_light_kernels.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <type_traits>

#include "gi/runtime/kernels/direct_light_simd.h"
#include "gi/runtime/platform/gi_platform.h"

namespace {

// One register per component: lane i of each register belongs to sample i.
struct Samples4 {
  __m128 x, y, z, nx, ny, nz;
};

template <typename Block>
[[gnu::always_inline]] inline Samples4 LoadSamples(const Block& b) {
  // These are aligned loads, so the block's six arrays must sit on 16-byte boundaries.
  return {_mm_load_ps(b.x), _mm_load_ps(b.y), _mm_load_ps(b.z), _mm_load_ps(b.nx), _mm_load_ps(b.ny), _mm_load_ps(b.nz)};
}

[[gnu::always_inline]] inline __m128 Lane(const float (&v)[4], int i) { return _mm_set1_ps(v[i]); }

// Lane i all ones when bit i of bits is set.
[[gnu::always_inline]] inline __m128 BitsToLanes(uint32_t bits) {
  // Each lane keeps its own bit and compares it with itself, so a set bit gives all ones rather
  // than its value. Bits 0b0101 switch on lanes 0 and 2.
  const __m128i lanes = _mm_setr_epi32(1, 2, 4, 8);
  const __m128i set = _mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(bits)), lanes);
  return _mm_castsi128_ps(_mm_cmpeq_epi32(set, lanes));
}

// Per-sample visibility: two bytes at the first sample's byte (the blocks are padded for it).
[[gnu::always_inline]] inline uint32_t SampleBits(const uint8_t* visibility, uint32_t mask, uint32_t s) {
  // The first sample need not start a nibble, so its four bits may cross into the next byte. With
  // mask 0xFF and s = 13 the read starts at byte 1, the shift is 5, and the result is bits 13 to
  // 16. The mask wraps the sample index before it becomes a byte index.
  const uint8_t* at = visibility + ((mask & s) >> 3);
  const uint32_t word = uint32_t{at[0]} | (uint32_t{at[1]} << 8);
  return (word >> (s & 7)) & 0xFu;
}

// Averaging visibility: two groups per byte, the even one in the low nibble.
[[gnu::always_inline]] inline uint32_t GroupBits(const uint8_t* visibility, uint32_t mask, uint32_t g) {
  // The mask counts groups here, whereas SampleBits applies it to a sample index. With mask 7,
  // group 5 reads the high nibble of byte (3 & 2) = 2, and group 13 wraps to the same nibble.
  const uint8_t byte = visibility[(mask >> 1) & (g >> 1)];
  return (g & 1) != 0 ? byte >> 4 : byte & 0xFu;
}

// dx, dy, dz is the vector from the light to the sample, not normalised; multiplying by inverse
// gives it unit length.
struct Geometry {
  __m128 dx, dy, dz, inverse, distance, cosine;
};

// d = sample - light; the cosine is that of the surface normal with the way back to the light.
[[gnu::always_inline]] inline Geometry LightGeometry(const Samples4& s, const float (&position)[3][4]) {
  Geometry g;
  g.dx = _mm_sub_ps(s.x, _mm_load_ps(position[0]));
  g.dy = _mm_sub_ps(s.y, _mm_load_ps(position[1]));
  g.dz = _mm_sub_ps(s.z, _mm_load_ps(position[2]));
  const __m128 r2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.dx, g.dx), _mm_mul_ps(g.dy, g.dy)), _mm_mul_ps(g.dz, g.dz));
  g.inverse = GiRsqrtRefined(r2);
  // r2 times 1 / sqrt(r2) is the distance, without a separate square root.
  g.distance = _mm_mul_ps(r2, g.inverse);
  const __m128 nd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s.nx, g.dx), _mm_mul_ps(s.ny, g.dy)), _mm_mul_ps(s.nz, g.dz));
  // d points away from the light, hence the negation, and the maximum drops surfaces that face
  // away. A sample 2 below the light with normal (0, 0, 1) has d = (0, 0, -2), nd = -2, inverse
  // 0.5 and so cosine 1.
  g.cosine = _mm_max_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), nd), g.inverse));
  return g;
}

[[gnu::always_inline]] inline __m128 Dot(const Geometry& g, const float (&v)[4]) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.dx, Lane(v, 0)), _mm_mul_ps(g.dy, Lane(v, 1))),
                    _mm_mul_ps(g.dz, Lane(v, 2)));
}

// The overload for vectors stored with a full row of four lanes per component, which load directly
// without a broadcast.
[[gnu::always_inline]] inline __m128 Dot(const Geometry& g, const float (&v)[3][4]) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.dx, _mm_load_ps(v[0])), _mm_mul_ps(g.dy, _mm_load_ps(v[1]))),
                    _mm_mul_ps(g.dz, _mm_load_ps(v[2])));
}

// Four table entries' first values, indices clamped to [0, max].
[[gnu::always_inline]] inline __m128 TableLookup(const float (&table)[kGiAngularEntries][4], __m128 index) {
  // The clamp is what keeps the reads inside the table, so kGiAngularTableMax must stay below
  // kGiAngularEntries. The operand order matters too: the maximum returns its second operand for a
  // NaN, which turns a NaN index into 0. The conversion then truncates without interpolating, so
  // 6.9 reads entry 6.
  index = _mm_min_ps(_mm_max_ps(index, _mm_setzero_ps()), _mm_set1_ps(kGiAngularTableMax));
  const __m128i i = _mm_cvttps_epi32(index);
  const __m128 v0 = _mm_load_ss(table[_mm_cvtsi128_si32(i)]);
  const __m128 v1 = _mm_load_ss(table[_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1))]);
  const __m128 v2 = _mm_load_ss(table[_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 2))]);
  const __m128 v3 = _mm_load_ss(table[_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 3))]);
  return _mm_movelh_ps(_mm_unpacklo_ps(v0, v1), _mm_unpacklo_ps(v2, v3));
}

[[gnu::always_inline]] inline __m128 SpotTerms(const GiSpotLightRecord& r, const Samples4& s) {
  const Geometry g = LightGeometry(s, r.positionSplat);
  // The dot product with the unit direction goes straight to a table position with just the bias
  // added, so any scaling from cosine to table entries must already be in axisSplat.
  const __m128 index = _mm_add_ps(_mm_mul_ps(Dot(g, r.axisSplat), g.inverse), _mm_load_ps(r.bias));
  const __m128 cone = TableLookup(r.angular, index);
  const __m128 attenuation = GiFalloffLookup4(r.falloff, _mm_load_ps(r.rangeStart), g.distance);
  return _mm_mul_ps(_mm_mul_ps(cone, attenuation), g.cosine);
}

[[gnu::always_inline]] inline __m128 PointTerms(const GiPointLightRecord& r, const Samples4& s) {
  const Geometry g = LightGeometry(s, r.positionSplat);
  // The falloff depends on how far the distance lies beyond rangeStart; FalloffLookup8 spells out
  // the eight-lane form of this lookup.
  const __m128 attenuation = GiFalloffLookup4(r.falloff, _mm_load_ps(r.rangeStart), g.distance);
  return _mm_mul_ps(attenuation, g.cosine);
}

[[gnu::always_inline]] inline __m128 FrustumTerms(const GiFrustumLightRecord& r, const Samples4& s) {
  const Geometry g = LightGeometry(s, r.positionSplat);
  const float(&m)[16][4] = r.matrixSplat;
  // Clip coordinate i of the four samples: the position as a row vector (x, y, z, 1) times column
  // i of a matrix whose rows are stored one after another.
  auto row = [&](int i) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(s.x, _mm_load_ps(m[i])), _mm_mul_ps(s.y, _mm_load_ps(m[4 + i]))),
                      _mm_add_ps(_mm_mul_ps(s.z, _mm_load_ps(m[8 + i])), _mm_load_ps(m[12 + i])));
  };
  // Despite its name this mask clears the sign bit, so an AND with it gives the absolute value.
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 cw = row(3);
  // Inside means |x|, |y| and |z| all strictly below w, tested without dividing by w. Clip
  // position (2, 1, 0.5, 3) passes, and w = 1.5 would fail on x. A w of zero or less fails too,
  // since no absolute value is below it, which removes samples behind the light.
  const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(row(0), sign), cw),
                                              _mm_cmplt_ps(_mm_and_ps(row(1), sign), cw)),
                                   _mm_cmplt_ps(_mm_and_ps(row(2), sign), cw));
  // The falloff runs on depth along the axis, not on radial distance, so samples on one plane
  // across the beam share the same attenuation. The cosine still uses the true direction to the
  // light.
  const __m128 axial = _mm_and_ps(Dot(g, r.axisSplat), sign);
  const __m128 attenuation = GiFalloffLookup4(r.falloff, _mm_load_ps(r.rangeStart), axial);
  return _mm_and_ps(inside, _mm_mul_ps(attenuation, g.cosine));
}

[[gnu::always_inline]] inline __m128 TwoAxisTerms(const GiTwoAxisSpotLightRecord& r, const Samples4& s) {
  const Geometry g = LightGeometry(s, r.positionSplat);
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 forward = Dot(g, r.forward);
  const __m128 ahead = _mm_cmpgt_ps(forward, _mm_setzero_ps());
  // The floor keeps the division defined for samples level with or behind the light; their
  // quotient is thrown away below.
  const __m128 depth = _mm_max_ps(forward, _mm_set1_ps(1.0e-20f));
  const __m128 far = _mm_set1_ps(kGiAngularTableMax);
  auto index = [&](const float (&axis)[4], int k) {
    // Both dot products use the unnormalised d, whose length cancels in the quotient, so no
    // inverse is needed here.
    const __m128 tangent = _mm_div_ps(_mm_and_ps(Dot(g, axis), sign), depth);
    // angleScale holds two factors and then two offsets: the first axis uses elements 0 and 2, the
    // second 1 and 3.
    const __m128 i = _mm_add_ps(_mm_mul_ps(tangent, Lane(r.angleScale, k)), Lane(r.angleScale, 2 + k));
    // Lanes that are not ahead of the light take the table's last position instead of the computed
    // index.
    return _mm_or_ps(_mm_and_ps(ahead, i), _mm_andnot_ps(ahead, far));
  };
  // Both axes read the same table and their values are multiplied, so a zero on either axis
  // darkens the sample.
  const __m128 angular = _mm_mul_ps(TableLookup(r.angular, index(r.axis1, 0)), TableLookup(r.angular, index(r.axis2, 1)));
  const __m128 attenuation = GiFalloffLookup4(r.falloff, _mm_load_ps(r.rangeStart), g.distance);
  return _mm_mul_ps(_mm_mul_ps(angular, attenuation), g.cosine);
}

[[gnu::always_inline]] inline __m128 DirectionalTerms(const GiDirectionalLightRecord& r, const Samples4& s) {
  // The dot product is used without negation, so direction must point from the surface towards the
  // light. There is no position and therefore no falloff.
  const __m128 nd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s.nx, Lane(r.direction, 0)), _mm_mul_ps(s.ny, Lane(r.direction, 1))),
                               _mm_mul_ps(s.nz, Lane(r.direction, 2)));
  return _mm_max_ps(nd, _mm_setzero_ps());
}

// The form factor branches per sample, so the lanes are spilled to arrays and worked one at a
// time. Lanes whose bit is clear keep the 0 that out starts with.
__m128 RectangleTerms(const GiRectangleLightRecord& r, const Samples4& s, uint32_t bits) {
  alignas(16) float x[4], y[4], z[4], nx[4], ny[4], nz[4], out[4] = {};
  _mm_store_ps(x, s.x);
  _mm_store_ps(y, s.y);
  _mm_store_ps(z, s.z);
  _mm_store_ps(nx, s.nx);
  _mm_store_ps(ny, s.ny);
  _mm_store_ps(nz, s.nz);
  for (int i = 0; i < 4; ++i) {
    // The polygon work is skipped for a sample the light does not reach.
    if ((bits & (1u << i)) == 0) continue;
    out[i] = GiRectangleFormFactor(r, {x[i], y[i], z[i]}, {nx[i], ny[i], nz[i]});
  }
  return _mm_load_ps(out);
}

// The four channel accumulators of a sample block (lanes are the samples). Named registers, not an
// array: an indexed array stays in memory and chains every light's adds through store and reload.
struct Channels4 {
  __m128 r = _mm_setzero_ps(), g = _mm_setzero_ps(), b = _mm_setzero_ps(), a = _mm_setzero_ps();
};

// Adds product x colour channel c to the channel accumulators.
[[gnu::always_inline]] inline void AddPerSample(Channels4& channels, __m128 product, const float (&colour)[4][4]) {
  // colour is indexed by channel first, and row c supplies channel c for the four sample lanes.
  channels.r = _mm_add_ps(channels.r, _mm_mul_ps(product, _mm_load_ps(colour[0])));
  channels.g = _mm_add_ps(channels.g, _mm_mul_ps(product, _mm_load_ps(colour[1])));
  channels.b = _mm_add_ps(channels.b, _mm_mul_ps(product, _mm_load_ps(colour[2])));
  channels.a = _mm_add_ps(channels.a, _mm_mul_ps(product, _mm_load_ps(colour[3])));
}

// Adds (sum of weight x product) x colour to the group's accumulator.
[[gnu::always_inline]] inline void AddAveraged(__m128& accumulator, __m128 product, const float (&colour)[4]) {
  // The two shuffles add the lanes together: swap halves, then swap neighbours. Weighted products
  // (1, 2, 3, 4) become (4, 6, 4, 6) and then 10 in every lane, ready to multiply all four colour
  // channels. LightPairs repeats this order of additions, which its bit-equal results depend on.
  __m128 sum = _mm_mul_ps(product, _mm_set1_ps(kGiAverageWeight));
  sum = _mm_add_ps(sum, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_ps(sum, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(2, 3, 0, 1)));
  accumulator = _mm_add_ps(accumulator, _mm_mul_ps(sum, _mm_loadu_ps(colour)));
}

// Channels by sample back to one colour per sample, added to the block's.
[[gnu::always_inline]] inline void StoreChannels(Channels4 channels, GiSampleBlock4& block) {
  // After the transpose the register named r holds sample 0's four channels, g sample 1's, and so
  // on.
  _MM_TRANSPOSE4_PS(channels.r, channels.g, channels.b, channels.a);
  const __m128 bySample[4] = {channels.r, channels.g, channels.b, channels.a};
  for (int i = 0; i < 4; ++i) {
    _mm_store_ps(block.accumulators[i], _mm_add_ps(_mm_load_ps(block.accumulators[i]), bySample[i]));
  }
}

// The four-lane driver that keeps a colour per sample. The kind must be the one whose entries
// really are of type Record, because the cast from the list's pointers is unchecked. An empty list
// returns before the block is read or written.
template <typename Record, typename Terms>
void PerSample(const GiLightList& list, int kind, GiSampleBlock4& block, Terms terms) {
  const GiLightKindList& entries = list.kinds[kind];
  if (entries.count <= 0) return;
  const Samples4 s = LoadSamples(block);
  // The index of the block's first sample; the visibility lookup takes this one and the three
  // after it.
  const uint32_t first = *block.sampleIndex;
  Channels4 accumulators;
  // The shared all-visible block (mask 0) needs no read and no masking.
  for (int32_t i = 0; i < entries.count; ++i) {
    const Record& r = *static_cast<const Record*>(entries.records[i]);
    if (r.visibilityMask == 0) {
      AddPerSample(accumulators, terms(r, s, 0xFu), r.colourSplat);
      continue;
    }
    const uint32_t bits = SampleBits(r.visibility, r.visibilityMask, first);
    // The bits are used twice: the terms may use them to skip work, and the AND zeroes the lanes
    // of samples the light does not reach whether or not they did.
    AddPerSample(accumulators, _mm_and_ps(BitsToLanes(bits), terms(r, s, bits)), r.colourSplat);
  }
  StoreChannels(accumulators, block);
}

// The four-lane driver for one colour per group. Unlike PerSample it starts from the group's
// stored accumulator and adds lights straight onto it, so the rounding follows the order of the
// list.
template <typename Record, typename Terms>
void Averaged(const GiLightList& list, int kind, GiSampleGroup4& group, Terms terms) {
  const GiLightKindList& entries = list.kinds[kind];
  if (entries.count <= 0) return;
  const Samples4 s = LoadSamples(group);
  const uint32_t g = *group.groupIndex;
  __m128 accumulator = _mm_loadu_ps(group.accumulator);
  auto product = [&](const Record& r) {
    if (r.visibilityMask == 0) return terms(r, s, 0xFu);
    const uint32_t bits = GroupBits(r.visibility, r.visibilityMask, g);
    return _mm_and_ps(BitsToLanes(bits), terms(r, s, bits));
  };
  int32_t i = 0;
  for (; i + 1 < entries.count; i += 2) {
    const Record& r0 = *static_cast<const Record*>(entries.records[i]);
    const Record& r1 = *static_cast<const Record*>(entries.records[i + 1]);
    // Both products are computed before either is added, but the additions stay in list order, so
    // the sum equals that of a loop taking one light at a time.
    const __m128 p0 = product(r0);
    const __m128 p1 = product(r1);
    AddAveraged(accumulator, p0, r0.colour);
    AddAveraged(accumulator, p1, r1.colour);
  }
  // An odd count leaves one light: with five entries the loop handles 0 to 3 and this handles
  // entry 4.
  if (i < entries.count) {
    const Record& r = *static_cast<const Record*>(entries.records[i]);
    AddAveraged(accumulator, product(r), r.colour);
  }
  _mm_storeu_ps(group.accumulator, accumulator);
}

// --- Two lights at a time in eight lanes (AVX2, where the processor has it) ----------------------
// Lanes 0-3 are the first light's four samples, lanes 4-7 the second's. Every lane runs the
// four-lane kernels' operations in their order (no fused multiply-add), and the lights are added
// to the sums one after the other as there, so the results are the same bits; twice the work per
// instruction keeps more lights in flight behind the divide and the table reads.
#define GI_PAIRS __attribute__((target("avx2"), always_inline)) inline

struct Samples8 {
  __m256 x, y, z, nx, ny, nz;
};

// The cast leaves the upper half undefined; the insert is what fills it.
GI_PAIRS __m256 Both(__m128 v) { return _mm256_insertf128_ps(_mm256_castps128_ps256(v), v, 1); }
GI_PAIRS __m256 Pair(__m128 first, __m128 second) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(first), second, 1);
}
GI_PAIRS __m256 PairLoad(const float* first, const float* second) {
  return Pair(_mm_load_ps(first), _mm_load_ps(second));
}
GI_PAIRS __m128 Low(__m256 v) { return _mm256_castps256_ps128(v); }
GI_PAIRS __m128 High(__m256 v) { return _mm256_extractf128_ps(v, 1); }

// Both halves get the same four samples, because the two lights of a pair are evaluated on the
// same block.
GI_PAIRS Samples8 Widen(const Samples4& s) {
  return {Both(s.x), Both(s.y), Both(s.z), Both(s.nx), Both(s.ny), Both(s.nz)};
}

struct Geometry8 {
  __m256 dx, dy, dz, inverse, distance, cosine;
};

// GiRsqrtRefined in eight lanes. Halving is exact for x >= 1e-30 (no underflow), so halving x
// before the two products gives half of x y y bit for bit, and the halving waits on nothing.
GI_PAIRS __m256 RsqrtRefined8(__m256 x) {
  // A sample sitting on the light has x = 0, and the floor keeps the estimate finite.
  // LightGeometry8 multiplies by its own r2, which is still 0, so distance and cosine come out as
  // 0 instead of NaN.
  x = _mm256_max_ps(x, _mm256_set1_ps(1.0e-30f));
  const __m256 y = _mm256_rsqrt_ps(x);
  const __m256 halfXyy = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(kGiRsqrtHalf), x), y), y);
  // One Newton step sharpens the processor's rough estimate. For x = 4 and an estimate of 0.49,
  // half of x y y is 0.4802 and the result 0.49 x 1.0198 = 0.4997, close to the exact 0.5.
  return _mm256_mul_ps(y, _mm256_sub_ps(_mm256_set1_ps(kGiRsqrtThreeHalves), halfXyy));
}

// Mirrors LightGeometry operation by operation; a change in the order of sums in one must be made
// in the other, or results will differ between processors.
GI_PAIRS Geometry8 LightGeometry8(const Samples8& s, const float (&p0)[3][4], const float (&p1)[3][4]) {
  Geometry8 g;
  g.dx = _mm256_sub_ps(s.x, PairLoad(p0[0], p1[0]));
  g.dy = _mm256_sub_ps(s.y, PairLoad(p0[1], p1[1]));
  g.dz = _mm256_sub_ps(s.z, PairLoad(p0[2], p1[2]));
  const __m256 r2 =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(g.dx, g.dx), _mm256_mul_ps(g.dy, g.dy)), _mm256_mul_ps(g.dz, g.dz));
  g.inverse = RsqrtRefined8(r2);
  g.distance = _mm256_mul_ps(r2, g.inverse);
  const __m256 nd =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(s.nx, g.dx), _mm256_mul_ps(s.ny, g.dy)), _mm256_mul_ps(s.nz, g.dz));
  g.cosine = _mm256_max_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_sub_ps(_mm256_setzero_ps(), nd), g.inverse));
  return g;
}

// Four 16-byte table rows at the byte offsets of one four-lane half.
struct Rows4 {
  __m128 r0, r1, r2, r3;
};
// Offsets are in bytes and must be multiples of 16, since the rows are read with aligned loads.
// The lookups ensure this by shifting a clamped index left by 4.
GI_PAIRS Rows4 LoadRows(const void* table, __m128i offsets) {
  const char* base = static_cast<const char*>(table);
  // Two offsets per move out of the vector register: fewer transfers than one per lane.
  const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(offsets));
  // Lane 2 sits in the low 32 bits and lane 3 in the high ones, as lanes 0 and 1 do in the other
  // word.
  const uint64_t high = static_cast<uint64_t>(_mm_extract_epi64(offsets, 1));
  return {_mm_load_ps(reinterpret_cast<const float*>(base + static_cast<uint32_t>(low))),
          _mm_load_ps(reinterpret_cast<const float*>(base + (low >> 32))),
          _mm_load_ps(reinterpret_cast<const float*>(base + static_cast<uint32_t>(high))),
          _mm_load_ps(reinterpret_cast<const float*>(base + (high >> 32)))};
}

// The first and second values of the four rows, lane by lane.
GI_PAIRS void Columns(const Rows4& rows, __m128& first, __m128& second) {
  const __m128 low = _mm_unpacklo_ps(rows.r0, rows.r1);
  const __m128 high = _mm_unpacklo_ps(rows.r2, rows.r3);
  first = _mm_movelh_ps(low, high);
  // The operands are swapped on purpose: this instruction takes its low half from the second
  // operand, which puts rows 0 and 1 first.
  second = _mm_movehl_ps(high, low);
}

GI_PAIRS __m256 FalloffLookup8(const GiFalloffTable& t0, const GiFalloffTable& t1, __m256 from, __m256 to) {
  // The table's last row is not a curve entry: it holds the distance scale, one copy per lane. The
  // upper clamp on t must therefore keep the index below that row.
  const __m256 scale = PairLoad(t0.entries[kGiFalloffEntries - 1], t1.entries[kGiFalloffEntries - 1]);
  // A sample nearer than the start of the range counts as kGiFalloffEpsilon beyond it, so the
  // difference never goes negative and squaring cannot mirror it.
  const __m256 x = _mm256_mul_ps(_mm256_max_ps(_mm256_set1_ps(kGiFalloffEpsilon), _mm256_sub_ps(to, from)), scale);
  __m256 t =
      _mm256_div_ps(_mm256_set1_ps(kGiFalloffK2), _mm256_add_ps(_mm256_mul_ps(x, x), _mm256_set1_ps(kGiFalloffK1)));
  // t shrinks as the distance grows, so row 0 is the far end of the curve and high rows are close
  // to the light.
  t = _mm256_min_ps(_mm256_max_ps(t, _mm256_setzero_ps()), _mm256_set1_ps(kGiFalloffK3));
  const __m256i index = _mm256_cvttps_epi32(t);
  // The whole part picks the row and the rest blends within it. For t = 3.25 the row is 3, at byte
  // offset 48, and the fraction is 0.25; a row starting (0.8, 0.4) gives 0.8 - 0.4 x 0.25 = 0.7.
  const __m256 fraction = _mm256_sub_ps(t, _mm256_cvtepi32_ps(index));
  const __m256i offset = _mm256_slli_epi32(index, 4);
  __m128 a0, b0, a1, b1;
  Columns(LoadRows(t0.entries, _mm256_castsi256_si128(offset)), a0, b0);
  Columns(LoadRows(t1.entries, _mm256_extracti128_si256(offset, 1)), a1, b1);
  const __m256 a = Pair(a0, a1), b = Pair(b0, b1);
  // A row carries both ends of its interval, so the interpolation needs no second row.
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fraction));
}

GI_PAIRS __m256 AngularLookup8(const float (&t0)[kGiAngularEntries][4], const float (&t1)[kGiAngularEntries][4],
                               __m256 index) {
  // Same clamp and operand order as TableLookup, so NaN and out-of-range positions land on the
  // same entries.
  index = _mm256_min_ps(_mm256_max_ps(index, _mm256_setzero_ps()), _mm256_set1_ps(kGiAngularTableMax));
  const __m256i offset = _mm256_slli_epi32(_mm256_cvttps_epi32(index), 4);
  __m128 a0, b0, a1, b1;
  Columns(LoadRows(t0, _mm256_castsi256_si128(offset)), a0, b0);
  Columns(LoadRows(t1, _mm256_extracti128_si256(offset, 1)), a1, b1);
  // Whole rows are loaded, but the second column is dropped: this table is read without
  // interpolation.
  return Pair(a0, a1);
}

GI_PAIRS __m256 DotSplat8(const Geometry8& g, const float (&v0)[3][4], const float (&v1)[3][4]) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(g.dx, PairLoad(v0[0], v1[0])), _mm256_mul_ps(g.dy, PairLoad(v0[1], v1[1]))),
                       _mm256_mul_ps(g.dz, PairLoad(v0[2], v1[2])));
}

// A kind as LightPairs expects it: the record type, an eight-lane Terms for two lights, and a
// four-lane Terms for the light left over from an odd count.
struct PointPair {
  using Record = GiPointLightRecord;
  GI_PAIRS static __m256 Terms(const Record& r0, const Record& r1, const Samples8& s) {
    const Geometry8 g = LightGeometry8(s, r0.positionSplat, r1.positionSplat);
    const __m256 attenuation =
        FalloffLookup8(r0.falloff, r1.falloff, PairLoad(r0.rangeStart, r1.rangeStart), g.distance);
    return _mm256_mul_ps(attenuation, g.cosine);
  }
  GI_PAIRS static __m128 Terms(const Record& r, const Samples4& s) { return PointTerms(r, s); }
};

struct SpotPair {
  using Record = GiSpotLightRecord;
  GI_PAIRS static __m256 Terms(const Record& r0, const Record& r1, const Samples8& s) {
    const Geometry8 g = LightGeometry8(s, r0.positionSplat, r1.positionSplat);
    const __m256 index =
        _mm256_add_ps(_mm256_mul_ps(DotSplat8(g, r0.axisSplat, r1.axisSplat), g.inverse), PairLoad(r0.bias, r1.bias));
    const __m256 cone = AngularLookup8(r0.angular, r1.angular, index);
    const __m256 attenuation =
        FalloffLookup8(r0.falloff, r1.falloff, PairLoad(r0.rangeStart, r1.rangeStart), g.distance);
    // The multiplication order is that of SpotTerms. Regrouping the three factors could change the
    // last bits and make the result depend on the processor.
    return _mm256_mul_ps(_mm256_mul_ps(cone, attenuation), g.cosine);
  }
  GI_PAIRS static __m128 Terms(const Record& r, const Samples4& s) { return SpotTerms(r, s); }
};

// Per-sample kernels (Block GiSampleBlock4) keep a colour per sample; averaging ones
// (GiSampleGroup4) one for the group.
template <typename Kind, typename Block>
__attribute__((target("avx2"))) void LightPairs(const GiLightList& list, int kind, Block& block) {
  using Record = typename Kind::Record;
  // Chosen at compile time from the block type, so the two forms share the loop without testing
  // per light.
  constexpr bool kAveraging = std::is_same_v<Block, GiSampleGroup4>;
  const GiLightKindList& entries = list.kinds[kind];
  if (entries.count <= 0) return;
  const Samples4 s = LoadSamples(block);
  const Samples8 s8 = Widen(s);
  uint32_t index;
  __m128 accumulator = _mm_setzero_ps();
  if constexpr (kAveraging) {
    index = *block.groupIndex;
    accumulator = _mm_loadu_ps(block.accumulator);
  } else {
    index = *block.sampleIndex;
  }
  // Mask 0 yields all four lanes set, which lets a pair with one masked and one all-visible light
  // go through the same AND.
  const auto lanes = [index](const Record& r) {
    if constexpr (kAveraging) {
      return BitsToLanes(r.visibilityMask == 0 ? 0xFu : GroupBits(r.visibility, r.visibilityMask, index));
    } else {
      return BitsToLanes(r.visibilityMask == 0 ? 0xFu : SampleBits(r.visibility, r.visibilityMask, index));
    }
  };
  Channels4 channels;
  int32_t i = 0;
  for (; i + 1 < entries.count; i += 2) {
    const Record& r0 = *static_cast<const Record*>(entries.records[i]);
    const Record& r1 = *static_cast<const Record*>(entries.records[i + 1]);
    __m256 product = Kind::Terms(r0, r1, s8);
    // Two lights on the shared all-visible block need no read and no masking.
    if ((r0.visibilityMask | r1.visibilityMask) != 0) product = _mm256_and_ps(Pair(lanes(r0), lanes(r1)), product);
    if constexpr (kAveraging) {
      __m256 sum = _mm256_mul_ps(product, _mm256_set1_ps(kGiAverageWeight));
      // This shuffle works within each 128-bit half and never across, so the low half sums the
      // first light's samples and the high half the second's.
      sum = _mm256_add_ps(sum, _mm256_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 0, 3, 2)));
      sum = _mm256_add_ps(sum, _mm256_shuffle_ps(sum, sum, _MM_SHUFFLE(2, 3, 0, 1)));
      const __m256 coloured = _mm256_mul_ps(sum, Pair(_mm_loadu_ps(r0.colour), _mm_loadu_ps(r1.colour)));
      // The first light is added, then the second. Adding the two together beforehand would round
      // differently from the one-at-a-time loop.
      accumulator = _mm_add_ps(_mm_add_ps(accumulator, Low(coloured)), High(coloured));
    } else {
      AddPerSample(channels, Low(product), r0.colourSplat);
      AddPerSample(channels, High(product), r1.colourSplat);
    }
  }
  if (i < entries.count) {
    const Record& r = *static_cast<const Record*>(entries.records[i]);
    // The last light of an odd count uses the four-lane terms, masked in the same way as a pair.
    const __m128 product = _mm_and_ps(lanes(r), Kind::Terms(r, s));
    if constexpr (kAveraging) {
      AddAveraged(accumulator, product, r.colour);
    } else {
      AddPerSample(channels, product, r.colourSplat);
    }
  }
  if constexpr (kAveraging) {
    _mm_storeu_ps(block.accumulator, accumulator);
  } else {
    StoreChannels(channels, block);
  }
}
#undef GI_PAIRS

// Adapters that give the term functions the signature the four-lane drivers call. The rectangle
// one passes the visibility bits on; the others ignore them and rely on the driver's masking.
const auto kSpot = [](const GiSpotLightRecord& r, const Samples4& s, uint32_t) { return SpotTerms(r, s); };
const auto kPoint = [](const GiPointLightRecord& r, const Samples4& s, uint32_t) { return PointTerms(r, s); };
const auto kRectangle = [](const GiRectangleLightRecord& r, const Samples4& s, uint32_t bits) {
  return RectangleTerms(r, s, bits);
};
const auto kFrustum = [](const GiFrustumLightRecord& r, const Samples4& s, uint32_t) { return FrustumTerms(r, s); };
const auto kTwoAxis = [](const GiTwoAxisSpotLightRecord& r, const Samples4& s, uint32_t) {
  return TwoAxisTerms(r, s);
};

}  // namespace

void AccumulateSpotLights4(const GiLightList& list, GiSampleBlock4& block) {
  // The test must come before the call, because LightPairs is compiled with AVX2 instructions that
  // a processor without them cannot execute.
  if (GiHasAvx2()) return LightPairs<SpotPair>(list, kGiLightSpot, block);
  PerSample<GiSpotLightRecord>(list, kGiLightSpot, block, kSpot);
}
void AccumulatePointLights4(const GiLightList& list, GiSampleBlock4& block) {
  if (GiHasAvx2()) return LightPairs<PointPair>(list, kGiLightPoint, block);
  PerSample<GiPointLightRecord>(list, kGiLightPoint, block, kPoint);
}
void AccumulateRectangleLights4(const GiLightList& list, GiSampleBlock4& block) {
  PerSample<GiRectangleLightRecord>(list, kGiLightRectangle, block, kRectangle);
}
void AccumulateFrustumLights4(const GiLightList& list, GiSampleBlock4& block) {
  PerSample<GiFrustumLightRecord>(list, kGiLightFrustum, block, kFrustum);
}
void AccumulateTwoAxisSpotLights4(const GiLightList& list, GiSampleBlock4& block) {
  PerSample<GiTwoAxisSpotLightRecord>(list, kGiLightTwoAxisSpot, block, kTwoAxis);
}

void AverageDirectionalLights(const GiLightList& list, GiSampleGroup4& group) {
  const GiLightKindList& entries = list.kinds[kGiLightDirectional];
  if (entries.count <= 0) return;
  const Samples4 s = LoadSamples(group);
  for (int32_t i = 0; i < entries.count; ++i) {
    const auto& r = *static_cast<const GiDirectionalLightRecord*>(entries.records[i]);
    __m128 product = DirectionalTerms(r, s);
    // Visibility comes in two forms. With this mode and a nonzero mask, one byte per element
    // scales the four samples alike, so partial shade is possible. Otherwise it is one bit per
    // sample, as for the other kinds.
    if (r.shadowMode == 0xFFFFFFFFu && r.visibilityMask != 0) {
      const float shade = static_cast<float>(r.visibility[r.visibilityMask & *group.elementIndex]) * kGiShadowByteScale;
      product = _mm_mul_ps(product, _mm_set1_ps(shade));
    } else {
      // Mask 0 has no shortcut here: GroupBits still reads byte 0, so visibility must point at
      // readable memory even for an unshadowed light.
      product = _mm_and_ps(product, BitsToLanes(GroupBits(r.visibility, r.visibilityMask, *group.groupIndex)));
    }
    __m128 accumulator = _mm_loadu_ps(group.accumulator);
    AddAveraged(accumulator, product, r.colour);
    _mm_storeu_ps(group.accumulator, accumulator);
  }
}
void AverageSpotLights(const GiLightList& list, GiSampleGroup4& group) {
  if (GiHasAvx2()) return LightPairs<SpotPair>(list, kGiLightSpot, group);
  Averaged<GiSpotLightRecord>(list, kGiLightSpot, group, kSpot);
}
void AveragePointLights(const GiLightList& list, GiSampleGroup4& group) {
  if (GiHasAvx2()) return LightPairs<PointPair>(list, kGiLightPoint, group);
  Averaged<GiPointLightRecord>(list, kGiLightPoint, group, kPoint);
}
void AverageRectangleLights(const GiLightList& list, GiSampleGroup4& group) {
  Averaged<GiRectangleLightRecord>(list, kGiLightRectangle, group, kRectangle);
}
void AverageFrustumLights(const GiLightList& list, GiSampleGroup4& group) {
  Averaged<GiFrustumLightRecord>(list, kGiLightFrustum, group, kFrustum);
}
void AverageTwoAxisSpotLights(const GiLightList& list, GiSampleGroup4& group) {
  Averaged<GiTwoAxisSpotLightRecord>(list, kGiLightTwoAxisSpot, group, kTwoAxis);
}

// All six add into the same accumulator, so the order of the kinds is part of the result:
// floating-point sums taken in another order can differ in the last bits. Kinds with no lights
// return at once.
void AverageAllLights(const GiLightList& list, GiSampleGroup4& group) {
  AverageSpotLights(list, group);
  AveragePointLights(list, group);
  AverageDirectionalLights(list, group);
  AverageRectangleLights(list, group);
  AverageFrustumLights(list, group);
  AverageTwoAxisSpotLights(list, group);
}

void NormalizeVector3(float (&v)[4]) {
  const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Goes through the same refined estimate as the light kernels, so the length is close to 1 but
  // not exact. The fourth element is neither read nor changed.
  const float inverse = _mm_cvtss_f32(GiRsqrtRefined(_mm_set_ss(squared)));
  v[0] *= inverse;
  v[1] *= inverse;
  v[2] *= inverse;
}

// The share of light a diffuse surface at p with normal n receives from the rectangle, by the
// edge-sum formula for polygons: clip the rectangle to the half-space above the surface, then add
// for each remaining edge the angle it spans, weighted by how its plane is turned towards n.
float GiRectangleFormFactor(const GiRectangleLightRecord& r, const float (&p)[3], const float (&n)[3]) {
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const float toCentre[3] = {r.centre[0] - p[0], r.centre[1] - p[1], r.centre[2] - p[2]};
  // The rectangle emits to the side its normal points to. A sample behind it, or exactly in its
  // plane, sees a dot product of zero or more and gets nothing.
  if (dot(r.normal, toCentre) >= 0.0f) return 0.0f;
  const float a = r.width * kGiRectangleHalfExtent;
  const float b = r.height * kGiRectangleHalfExtent;
  // The signs walk round the outline, so consecutive corners always share an edge; the clipping
  // and the sign of the sum depend on that order.
  static constexpr float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  float corner[4][3], height[4];
  int first = -1;
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 3; ++i) {
      corner[c][i] = r.centre[i] + kSigns[c][0] * a * r.axis1[i] + kSigns[c][1] * b * r.axis2[i] - p[i];
    }
    // Corners are already relative to the sample, so this is their signed height above its tangent
    // plane.
    height[c] = dot(n, corner[c]);
    if (first < 0 && height[c] > 0.0f) first = c;
  }
  // With no corner strictly above the plane the whole rectangle is below the horizon.
  if (first < 0) return 0.0f;
  // The polygon above the tangent plane (at most five corners), relative to the sample.
  float polygon[8][3];
  int count = 0;
  // Walks the four edges from the first corner above the plane, keeping upper corners and adding a
  // point where an edge crosses. Heights (2, -1, -1, 2) keep corner 0, cut edges 0-1 and 2-3, and
  // keep corner 3: four points. A single corner below gives three corners and two cuts, the
  // five-point maximum.
  for (int e = 0; e < 4; ++e) {
    const int i0 = (first + e) & 3, i1 = (first + e + 1) & 3;
    const bool above0 = height[i0] > 0.0f, above1 = height[i1] > 0.0f;
    if (above0) std::memcpy(polygon[count++], corner[i0], sizeof polygon[0]);
    if (above0 != above1) {
      // The fraction of the edge at which the height reaches zero: heights 3 and -1 give 3 / 4 =
      // 0.75. A quotient that is not finite adds no point.
      const float t = height[i0] / (height[i0] - height[i1]);
      if (std::isfinite(t)) {
        for (int i = 0; i < 3; ++i) polygon[count][i] = corner[i0][i] + t * (corner[i1][i] - corner[i0][i]);
        ++count;
      }
    }
  }
  double sum = 0.0;
  for (int k = 0; k < count; ++k) {
    float u[4] = {polygon[k][0], polygon[k][1], polygon[k][2], 0.0f};
    // The modulo closes the polygon by joining the last point to the first.
    float v[4] = {polygon[(k + 1) % count][0], polygon[(k + 1) % count][1], polygon[(k + 1) % count][2], 0.0f};
    NormalizeVector3(u);
    NormalizeVector3(v);
    // v x u: the walk order makes the sum positive for a rectangle facing the sample.
    float w[4] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0], 0.0f};
    const float length = std::sqrt(dot(w, w));
    // For unit vectors the cross product's length is the sine and the dot product the cosine, so
    // atan2 gives the angle without the domain errors acos has when rounding pushes a cosine past
    // 1.
    const double angle = std::atan2(static_cast<double>(length), static_cast<double>(dot(u, v)));
    // Dividing by length makes w a unit normal. When neighbouring directions coincide, length is 0
    // and the term becomes 0 / 0; the finite test below then leaves that edge out.
    const double term = angle * static_cast<double>(dot(w, n)) / static_cast<double>(length);
    if (std::isfinite(term)) sum += term;
  }
  // A sum of zero or less is returned as 0, so a light never subtracts.
  return sum > 0.0 ? static_cast<float>(sum / kGiRectangleDivisor) : 0.0f;
}
