#include "gi/runtime/kernels/direct_light_kernels.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "gi/runtime/kernels/direct_light_simd.h"

namespace {

struct Samples4 {
  __m128 x, y, z, nx, ny, nz;
};

template <typename Block>
[[gnu::always_inline]] inline Samples4 LoadSamples(const Block& b) {
  return {_mm_load_ps(b.x), _mm_load_ps(b.y), _mm_load_ps(b.z), _mm_load_ps(b.nx), _mm_load_ps(b.ny), _mm_load_ps(b.nz)};
}

[[gnu::always_inline]] inline __m128 Lane(const float (&v)[4], int i) { return _mm_set1_ps(v[i]); }

// Lane i all ones when bit i of bits is set.
[[gnu::always_inline]] inline __m128 BitsToLanes(uint32_t bits) {
  const __m128i lanes = _mm_setr_epi32(1, 2, 4, 8);
  const __m128i set = _mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(bits)), lanes);
  return _mm_castsi128_ps(_mm_cmpeq_epi32(set, lanes));
}

// Per-sample visibility: two bytes at the first sample's byte (the blocks are padded for it).
[[gnu::always_inline]] inline uint32_t SampleBits(const uint8_t* visibility, uint32_t mask, uint32_t s) {
  const uint8_t* at = visibility + ((mask & s) >> 3);
  const uint32_t word = uint32_t{at[0]} | (uint32_t{at[1]} << 8);
  return (word >> (s & 7)) & 0xFu;
}

// Averaging visibility: two groups per byte, the even one in the low nibble.
[[gnu::always_inline]] inline uint32_t GroupBits(const uint8_t* visibility, uint32_t mask, uint32_t g) {
  const uint8_t byte = visibility[(mask >> 1) & (g >> 1)];
  return (g & 1) != 0 ? byte >> 4 : byte & 0xFu;
}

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
  g.distance = _mm_mul_ps(r2, g.inverse);
  const __m128 nd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s.nx, g.dx), _mm_mul_ps(s.ny, g.dy)), _mm_mul_ps(s.nz, g.dz));
  g.cosine = _mm_max_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), nd), g.inverse));
  return g;
}

[[gnu::always_inline]] inline __m128 Dot(const Geometry& g, const float (&v)[4]) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.dx, Lane(v, 0)), _mm_mul_ps(g.dy, Lane(v, 1))),
                    _mm_mul_ps(g.dz, Lane(v, 2)));
}

[[gnu::always_inline]] inline __m128 Dot(const Geometry& g, const float (&v)[3][4]) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.dx, _mm_load_ps(v[0])), _mm_mul_ps(g.dy, _mm_load_ps(v[1]))),
                    _mm_mul_ps(g.dz, _mm_load_ps(v[2])));
}

// Four table entries' first values, indices clamped to [0, max].
[[gnu::always_inline]] inline __m128 TableLookup(const float (&table)[kGiAngularEntries][4], __m128 index) {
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
  const __m128 index = _mm_add_ps(_mm_mul_ps(Dot(g, r.axisSplat), g.inverse), _mm_load_ps(r.bias));
  const __m128 cone = TableLookup(r.angular, index);
  const __m128 attenuation = GiFalloffLookup4(r.falloff, _mm_load_ps(r.rangeStart), g.distance);
  return _mm_mul_ps(_mm_mul_ps(cone, attenuation), g.cosine);
}

[[gnu::always_inline]] inline __m128 PointTerms(const GiPointLightRecord& r, const Samples4& s) {
  const Geometry g = LightGeometry(s, r.positionSplat);
  const __m128 attenuation = GiFalloffLookup4(r.falloff, _mm_load_ps(r.rangeStart), g.distance);
  return _mm_mul_ps(attenuation, g.cosine);
}

[[gnu::always_inline]] inline __m128 FrustumTerms(const GiFrustumLightRecord& r, const Samples4& s) {
  const Geometry g = LightGeometry(s, r.positionSplat);
  const float(&m)[16][4] = r.matrixSplat;
  auto row = [&](int i) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(s.x, _mm_load_ps(m[i])), _mm_mul_ps(s.y, _mm_load_ps(m[4 + i]))),
                      _mm_add_ps(_mm_mul_ps(s.z, _mm_load_ps(m[8 + i])), _mm_load_ps(m[12 + i])));
  };
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 cw = row(3);
  const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(row(0), sign), cw),
                                              _mm_cmplt_ps(_mm_and_ps(row(1), sign), cw)),
                                   _mm_cmplt_ps(_mm_and_ps(row(2), sign), cw));
  const __m128 axial = _mm_and_ps(Dot(g, r.axisSplat), sign);
  const __m128 attenuation = GiFalloffLookup4(r.falloff, _mm_load_ps(r.rangeStart), axial);
  return _mm_and_ps(inside, _mm_mul_ps(attenuation, g.cosine));
}

[[gnu::always_inline]] inline __m128 TwoAxisTerms(const GiTwoAxisSpotLightRecord& r, const Samples4& s) {
  const Geometry g = LightGeometry(s, r.positionSplat);
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 forward = Dot(g, r.forward);
  const __m128 ahead = _mm_cmpgt_ps(forward, _mm_setzero_ps());
  const __m128 depth = _mm_max_ps(forward, _mm_set1_ps(1.0e-20f));
  const __m128 far = _mm_set1_ps(kGiAngularTableMax);
  auto index = [&](const float (&axis)[4], int k) {
    const __m128 tangent = _mm_div_ps(_mm_and_ps(Dot(g, axis), sign), depth);
    const __m128 i = _mm_add_ps(_mm_mul_ps(tangent, Lane(r.angleScale, k)), Lane(r.angleScale, 2 + k));
    return _mm_or_ps(_mm_and_ps(ahead, i), _mm_andnot_ps(ahead, far));
  };
  const __m128 angular = _mm_mul_ps(TableLookup(r.angular, index(r.axis1, 0)), TableLookup(r.angular, index(r.axis2, 1)));
  const __m128 attenuation = GiFalloffLookup4(r.falloff, _mm_load_ps(r.rangeStart), g.distance);
  return _mm_mul_ps(_mm_mul_ps(angular, attenuation), g.cosine);
}

[[gnu::always_inline]] inline __m128 DirectionalTerms(const GiDirectionalLightRecord& r, const Samples4& s) {
  const __m128 nd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s.nx, Lane(r.direction, 0)), _mm_mul_ps(s.ny, Lane(r.direction, 1))),
                               _mm_mul_ps(s.nz, Lane(r.direction, 2)));
  return _mm_max_ps(nd, _mm_setzero_ps());
}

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
  channels.r = _mm_add_ps(channels.r, _mm_mul_ps(product, _mm_load_ps(colour[0])));
  channels.g = _mm_add_ps(channels.g, _mm_mul_ps(product, _mm_load_ps(colour[1])));
  channels.b = _mm_add_ps(channels.b, _mm_mul_ps(product, _mm_load_ps(colour[2])));
  channels.a = _mm_add_ps(channels.a, _mm_mul_ps(product, _mm_load_ps(colour[3])));
}

// Adds (sum of weight x product) x colour to the group's accumulator.
[[gnu::always_inline]] inline void AddAveraged(__m128& accumulator, __m128 product, const float (&colour)[4]) {
  __m128 sum = _mm_mul_ps(product, _mm_set1_ps(kGiAverageWeight));
  sum = _mm_add_ps(sum, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_ps(sum, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(2, 3, 0, 1)));
  accumulator = _mm_add_ps(accumulator, _mm_mul_ps(sum, _mm_loadu_ps(colour)));
}

template <typename Record, typename Terms>
void PerSample(const GiLightList& list, int kind, GiSampleBlock4& block, Terms terms) {
  const GiLightKindList& entries = list.kinds[kind];
  if (entries.count <= 0) return;
  const Samples4 s = LoadSamples(block);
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
    AddPerSample(accumulators, _mm_and_ps(BitsToLanes(bits), terms(r, s, bits)), r.colourSplat);
  }
  // Channels by sample back to one colour per sample.
  _MM_TRANSPOSE4_PS(accumulators.r, accumulators.g, accumulators.b, accumulators.a);
  const __m128 bySample[4] = {accumulators.r, accumulators.g, accumulators.b, accumulators.a};
  for (int i = 0; i < 4; ++i) {
    _mm_store_ps(block.accumulators[i], _mm_add_ps(_mm_load_ps(block.accumulators[i]), bySample[i]));
  }
}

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
    const __m128 p0 = product(r0);
    const __m128 p1 = product(r1);
    AddAveraged(accumulator, p0, r0.colour);
    AddAveraged(accumulator, p1, r1.colour);
  }
  if (i < entries.count) {
    const Record& r = *static_cast<const Record*>(entries.records[i]);
    AddAveraged(accumulator, product(r), r.colour);
  }
  _mm_storeu_ps(group.accumulator, accumulator);
}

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
  PerSample<GiSpotLightRecord>(list, kGiLightSpot, block, kSpot);
}
void AccumulatePointLights4(const GiLightList& list, GiSampleBlock4& block) {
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
    if (r.shadowMode == 0xFFFFFFFFu && r.visibilityMask != 0) {
      const float shade = static_cast<float>(r.visibility[r.visibilityMask & *group.elementIndex]) * kGiShadowByteScale;
      product = _mm_mul_ps(product, _mm_set1_ps(shade));
    } else {
      product = _mm_and_ps(product, BitsToLanes(GroupBits(r.visibility, r.visibilityMask, *group.groupIndex)));
    }
    __m128 accumulator = _mm_loadu_ps(group.accumulator);
    AddAveraged(accumulator, product, r.colour);
    _mm_storeu_ps(group.accumulator, accumulator);
  }
}
void AverageSpotLights(const GiLightList& list, GiSampleGroup4& group) {
  Averaged<GiSpotLightRecord>(list, kGiLightSpot, group, kSpot);
}
void AveragePointLights(const GiLightList& list, GiSampleGroup4& group) {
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
  const float inverse = _mm_cvtss_f32(GiRsqrtRefined(_mm_set_ss(squared)));
  v[0] *= inverse;
  v[1] *= inverse;
  v[2] *= inverse;
}

float GiRectangleFormFactor(const GiRectangleLightRecord& r, const float (&p)[3], const float (&n)[3]) {
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const float toCentre[3] = {r.centre[0] - p[0], r.centre[1] - p[1], r.centre[2] - p[2]};
  if (dot(r.normal, toCentre) >= 0.0f) return 0.0f;
  const float a = r.width * kGiRectangleHalfExtent;
  const float b = r.height * kGiRectangleHalfExtent;
  static constexpr float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  float corner[4][3], height[4];
  int first = -1;
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 3; ++i) {
      corner[c][i] = r.centre[i] + kSigns[c][0] * a * r.axis1[i] + kSigns[c][1] * b * r.axis2[i] - p[i];
    }
    height[c] = dot(n, corner[c]);
    if (first < 0 && height[c] > 0.0f) first = c;
  }
  if (first < 0) return 0.0f;
  // The polygon above the tangent plane (at most five corners), relative to the sample.
  float polygon[8][3];
  int count = 0;
  for (int e = 0; e < 4; ++e) {
    const int i0 = (first + e) & 3, i1 = (first + e + 1) & 3;
    const bool above0 = height[i0] > 0.0f, above1 = height[i1] > 0.0f;
    if (above0) std::memcpy(polygon[count++], corner[i0], sizeof polygon[0]);
    if (above0 != above1) {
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
    float v[4] = {polygon[(k + 1) % count][0], polygon[(k + 1) % count][1], polygon[(k + 1) % count][2], 0.0f};
    NormalizeVector3(u);
    NormalizeVector3(v);
    // v x u: the walk order makes the sum positive for a rectangle facing the sample.
    float w[4] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0], 0.0f};
    const float length = std::sqrt(dot(w, w));
    const double angle = std::atan2(static_cast<double>(length), static_cast<double>(dot(u, v)));
    const double term = angle * static_cast<double>(dot(w, n)) / static_cast<double>(length);
    if (std::isfinite(term)) sum += term;
  }
  return sum > 0.0 ? static_cast<float>(sum / kGiRectangleDivisor) : 0.0f;
}
