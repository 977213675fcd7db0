#include "particles/modules/gradient_noise.h"

#include <immintrin.h>
#include <xmmintrin.h>

#include <array>
#include <cstring>

#include "particles/particle_constants.h"

namespace {

// A shuffle of 0..255 by a fixed linear congruential sequence, written twice so that a hash of a
// masked index plus one never leaves the table.
constexpr std::array<uint8_t, 512> MakePermutation() {
  std::array<uint8_t, 512> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  uint32_t state = 0x2545F491u;
  for (int i = 255; i > 0; --i) {
    state = state * 1664525u + 1013904223u;
    const int j = static_cast<int>((state >> 8) % static_cast<uint32_t>(i + 1));
    const uint8_t t = table[i];
    table[i] = table[j];
    table[j] = t;
  }
  for (int i = 0; i < 256; ++i) table[256 + i] = table[i];
  return table;
}

constexpr float kDiagonal = 0.70710678f;

struct Lattice {
  __m128 t;             // the fraction within the cell
  int32_t cell[4];      // the masked lattice index per lane
};

// floor by truncation corrected for negative inputs; the cell masked, the fraction kept.
inline Lattice Split(__m128 x) {
  const __m128i truncated = _mm_cvttps_epi32(x);
  __m128 floor = _mm_cvtepi32_ps(truncated);
  const __m128 above = _mm_cmpgt_ps(floor, x);
  floor = _mm_sub_ps(floor, _mm_and_ps(above, _mm_set1_ps(1.0f)));
  Lattice lattice;
  lattice.t = _mm_sub_ps(x, floor);
  const __m128i cells = _mm_and_si128(_mm_cvttps_epi32(floor), _mm_set1_epi32(kNoiseLatticeMask));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lattice.cell), cells);
  return lattice;
}

// s(t) = 6t^5 - 15t^4 + 10t^3 and s'(t) = 30t^2 (t - 1)^2.
inline __m128 Fade(__m128 t) {
  const __m128 inner = _mm_add_ps(_mm_mul_ps(t, _mm_sub_ps(_mm_mul_ps(t, _mm_set1_ps(6.0f)), _mm_set1_ps(15.0f))),
                                  _mm_set1_ps(10.0f));
  return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(t, t), t), inner);
}
inline __m128 FadeSlope(__m128 t) {
  const __m128 u = _mm_mul_ps(t, _mm_sub_ps(t, _mm_set1_ps(1.0f)));
  return _mm_mul_ps(_mm_set1_ps(30.0f), _mm_mul_ps(u, u));
}

inline __m128 Lerp(__m128 a, __m128 b, __m128 s) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), s)); }

inline __m128 Load(const float v[4]) { return _mm_loadu_ps(v); }

// Entries n (low byte) and n + 1 (high byte) of the permutation in one read; n + 1 stays inside the
// doubled table for every index a hash makes (at most 255 + 255 + 1).
inline uint32_t PermutationPair(const uint8_t* table, int n) {
  uint16_t pair;  // little-endian: the first byte is the low one
  std::memcpy(&pair, table + n, sizeof(pair));
  return pair;
}

}  // namespace

const std::array<uint8_t, 512> kNoisePermutation = MakePermutation();

const float kNoiseGradients1D[2] = {1.0f, -1.0f};

const float kNoiseGradients2D[8][2] = {{1.0f, 0.0f},         {-1.0f, 0.0f},       {0.0f, 1.0f},
                                       {0.0f, -1.0f},        {kDiagonal, kDiagonal}, {-kDiagonal, kDiagonal},
                                       {kDiagonal, -kDiagonal}, {-kDiagonal, -kDiagonal}};

namespace {

// The twelve cube edge directions, four of them twice, so that the low four hash bits choose.
constexpr float kEdgeDirections[16][3] = {{1, 1, 0},  {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                          {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1},
                                          {1, 1, 0},  {-1, 1, 0}, {0, -1, 1}, {0, -1, -1}};

// The same directions padded to four floats: one aligned load per corner and lane, and four lanes'
// rows turned into one vector per component by a transpose.
struct alignas(16) EdgeRows {
  float rows[16][4];
};
constexpr EdgeRows MakeEdgeRows() {
  EdgeRows table{};
  for (int h = 0; h < 16; ++h) {
    for (int c = 0; c < 3; ++c) table.rows[h][c] = kEdgeDirections[h][c];
  }
  return table;
}
constexpr EdgeRows kEdgeRows = MakeEdgeRows();

}  // namespace

const float (&kNoiseGradients3D)[16][3] = kEdgeDirections;

NoiseDerivatives GradientNoiseDerivative1D(__m128 x, __m128 frequency) {
  const Lattice l = Split(_mm_mul_ps(x, frequency));
  alignas(16) float g0[4], g1[4];
  for (int k = 0; k < 4; ++k) {
    g0[k] = kNoiseGradients1D[kNoisePermutation[l.cell[k]] & 1];
    g1[k] = kNoiseGradients1D[kNoisePermutation[l.cell[k] + 1] & 1];
  }
  const __m128 a = _mm_load_ps(g0);
  const __m128 b = _mm_load_ps(g1);
  const __m128 t = l.t;
  const __m128 n0 = _mm_mul_ps(a, t);
  const __m128 n1 = _mm_mul_ps(b, _mm_sub_ps(t, _mm_set1_ps(1.0f)));
  const __m128 d = _mm_add_ps(_mm_add_ps(a, _mm_mul_ps(Fade(t), _mm_sub_ps(b, a))),
                              _mm_mul_ps(FadeSlope(t), _mm_sub_ps(n1, n0)));
  return {_mm_mul_ps(d, _mm_mul_ps(frequency, _mm_set1_ps(2.0f))), _mm_setzero_ps()};
}

NoiseDerivatives GradientNoiseDerivatives2D(__m128 x, __m128 y, __m128 frequency) {
  const Lattice lx = Split(_mm_mul_ps(x, frequency));
  const Lattice ly = Split(_mm_mul_ps(y, frequency));
  // Corner (i, j): gradient components gx, gy.
  alignas(16) float gx[4][4], gy[4][4];
  for (int k = 0; k < 4; ++k) {
    const int a = kNoisePermutation[lx.cell[k]];
    const int b = kNoisePermutation[lx.cell[k] + 1];
    const int h[4] = {kNoisePermutation[a + ly.cell[k]], kNoisePermutation[b + ly.cell[k]],
                      kNoisePermutation[a + ly.cell[k] + 1], kNoisePermutation[b + ly.cell[k] + 1]};
    for (int c = 0; c < 4; ++c) {
      gx[c][k] = kNoiseGradients2D[h[c] & 7][0];
      gy[c][k] = kNoiseGradients2D[h[c] & 7][1];
    }
  }
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 u = lx.t, v = ly.t;
  const __m128 u1 = _mm_sub_ps(u, one), v1 = _mm_sub_ps(v, one);
  const __m128 ox[4] = {u, u1, u, u1};
  const __m128 oy[4] = {v, v, v1, v1};
  __m128 n[4], cx[4], cy[4];
  for (int c = 0; c < 4; ++c) {
    cx[c] = Load(gx[c]);
    cy[c] = Load(gy[c]);
    n[c] = _mm_add_ps(_mm_mul_ps(cx[c], ox[c]), _mm_mul_ps(cy[c], oy[c]));
  }
  const __m128 su = Fade(u), sv = Fade(v), du = FadeSlope(u), dv = FadeSlope(v);
  // n = k0 + k1 su + k2 sv + k3 su sv.
  const __m128 k1 = _mm_sub_ps(n[1], n[0]);
  const __m128 k2 = _mm_sub_ps(n[2], n[0]);
  const __m128 k3 = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(n[0], n[3]), n[1]), n[2]);
  const __m128 gxi = Lerp(Lerp(cx[0], cx[1], su), Lerp(cx[2], cx[3], su), sv);
  const __m128 gyi = Lerp(Lerp(cy[0], cy[1], su), Lerp(cy[2], cy[3], su), sv);
  const __m128 dx = _mm_add_ps(gxi, _mm_mul_ps(du, _mm_add_ps(k1, _mm_mul_ps(k3, sv))));
  const __m128 dy = _mm_add_ps(gyi, _mm_mul_ps(dv, _mm_add_ps(k2, _mm_mul_ps(k3, su))));
  const __m128 scale = _mm_mul_ps(frequency, _mm_set1_ps(kNoiseDerivativeScale2D));
  return {_mm_mul_ps(dx, scale), _mm_mul_ps(dy, scale)};
}

NoiseDerivatives GradientNoiseDerivatives3D(__m128 x, __m128 y, __m128 z, __m128 frequency) {
  const Lattice lx = Split(_mm_mul_ps(x, frequency));
  const Lattice ly = Split(_mm_mul_ps(y, frequency));
  const Lattice lz = Split(_mm_mul_ps(z, frequency));
  // Corner c = i + 2 j + 4 k. The hash of a corner nests three table reads; the inner two are
  // shared by the corners that agree on them, and the entries at n and n + 1 come in one read of two
  // bytes (first the low byte): 7 reads a lane instead of 24. The last read gives corners c and
  // c + 4, whose gradient rows are loaded and turned into component vectors at once.
  const uint8_t* p = kNoisePermutation.data();
  int32_t inner[4][4];  // [corner of the x-y face][lane]: the hash before the z step
  int32_t k[4];
  for (int lane = 0; lane < 4; ++lane) {
    const int i = lx.cell[lane], j = ly.cell[lane];
    k[lane] = lz.cell[lane];
    const uint32_t a = PermutationPair(p, i);
    const uint32_t b0 = PermutationPair(p, static_cast<int>(a & 0xFF) + j);
    const uint32_t b1 = PermutationPair(p, static_cast<int>(a >> 8) + j);
    inner[0][lane] = static_cast<int32_t>(b0 & 0xFF);
    inner[1][lane] = static_cast<int32_t>(b1 & 0xFF);
    inner[2][lane] = static_cast<int32_t>(b0 >> 8);
    inner[3][lane] = static_cast<int32_t>(b1 >> 8);
  }
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 u = lx.t, v = ly.t, w = lz.t;
  const __m128 o[2][3] = {{u, v, w}, {_mm_sub_ps(u, one), _mm_sub_ps(v, one), _mm_sub_ps(w, one)}};
  __m128 n[8], gx[8], gy[8];
  for (int c = 0; c < 4; ++c) {
    __m128 near[4], far[4];
    for (int lane = 0; lane < 4; ++lane) {
      const uint32_t h = PermutationPair(p, inner[c][lane] + k[lane]);
      near[lane] = _mm_load_ps(kEdgeRows.rows[h & 15]);
      far[lane] = _mm_load_ps(kEdgeRows.rows[(h >> 8) & 15]);
    }
    _MM_TRANSPOSE4_PS(near[0], near[1], near[2], near[3]);
    _MM_TRANSPOSE4_PS(far[0], far[1], far[2], far[3]);
    gx[c] = near[0];
    gy[c] = near[1];
    gx[c + 4] = far[0];
    gy[c + 4] = far[1];
    n[c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(near[0], o[c & 1][0]), _mm_mul_ps(near[1], o[(c >> 1) & 1][1])),
                      _mm_mul_ps(near[2], o[0][2]));
    n[c + 4] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(far[0], o[c & 1][0]), _mm_mul_ps(far[1], o[(c >> 1) & 1][1])),
                          _mm_mul_ps(far[2], o[1][2]));
  }
  const __m128 su = Fade(u), sv = Fade(v), sw = Fade(w), du = FadeSlope(u), dv = FadeSlope(v);
  // d/du of the trilinear blend of the corner values: the blend of the x differences along the
  // other two axes, and likewise for v.
  const __m128 ex = Lerp(Lerp(_mm_sub_ps(n[1], n[0]), _mm_sub_ps(n[3], n[2]), sv),
                         Lerp(_mm_sub_ps(n[5], n[4]), _mm_sub_ps(n[7], n[6]), sv), sw);
  const __m128 ey = Lerp(Lerp(_mm_sub_ps(n[2], n[0]), _mm_sub_ps(n[3], n[1]), su),
                         Lerp(_mm_sub_ps(n[6], n[4]), _mm_sub_ps(n[7], n[5]), su), sw);
  const __m128 gxi = Lerp(Lerp(Lerp(gx[0], gx[1], su), Lerp(gx[2], gx[3], su), sv),
                          Lerp(Lerp(gx[4], gx[5], su), Lerp(gx[6], gx[7], su), sv), sw);
  const __m128 gyi = Lerp(Lerp(Lerp(gy[0], gy[1], su), Lerp(gy[2], gy[3], su), sv),
                          Lerp(Lerp(gy[4], gy[5], su), Lerp(gy[6], gy[7], su), sv), sw);
  const __m128 dx = _mm_add_ps(gxi, _mm_mul_ps(du, ex));
  const __m128 dy = _mm_add_ps(gyi, _mm_mul_ps(dv, ey));
  return {_mm_mul_ps(dx, frequency), _mm_mul_ps(dy, frequency)};
}

namespace {

template <class Sample>
NoiseDerivatives OctaveSum(float frequency, int32_t octaves, float frequencyFactor, float amplitudeFactor,
                           Sample sample) {
  float f = frequency;
  float weight = 1.0f;
  float total = 1.0f;
  NoiseDerivatives sum = sample(_mm_set1_ps(f));
  for (int32_t k = 2; k <= octaves; ++k) {
    f *= frequencyFactor;
    weight *= amplitudeFactor;
    total += weight;
    const NoiseDerivatives d = sample(_mm_set1_ps(f));
    const __m128 w = _mm_set1_ps(weight);
    sum.first = _mm_add_ps(sum.first, _mm_mul_ps(d.first, w));
    sum.second = _mm_add_ps(sum.second, _mm_mul_ps(d.second, w));
  }
  if (octaves <= 1) return sum;
  const __m128 inverse = _mm_set1_ps(1.0f / total);
  return {_mm_mul_ps(sum.first, inverse), _mm_mul_ps(sum.second, inverse)};
}

}  // namespace

NoiseDerivatives FractalNoise1D(float frequency, int32_t octaves, __m128 x, float frequencyFactor,
                                float amplitudeFactor) {
  return OctaveSum(frequency, octaves, frequencyFactor, amplitudeFactor,
                   [&](__m128 f) { return GradientNoiseDerivative1D(x, f); });
}

NoiseDerivatives FractalNoise2D(float frequency, int32_t octaves, __m128 x, __m128 y, float frequencyFactor,
                                float amplitudeFactor) {
  return OctaveSum(frequency, octaves, frequencyFactor, amplitudeFactor,
                   [&](__m128 f) { return GradientNoiseDerivatives2D(x, y, f); });
}

NoiseDerivatives FractalNoise3D(float frequency, int32_t octaves, __m128 x, __m128 y, __m128 z,
                                float frequencyFactor, float amplitudeFactor) {
  return OctaveSum(frequency, octaves, frequencyFactor, amplitudeFactor,
                   [&](__m128 f) { return GradientNoiseDerivatives3D(x, y, z, f); });
}

// ---- Eight lanes (AVX2) ----------------------------------------------------------------------------
//
// The three-dimensional noise and its octave sum for eight points, every lane taking the four-lane
// form's operations in the same order (no fused multiply-add), so the bits are the same. The table
// reads become gathers of the permutation pairs, and a gradient component is picked from registers:
// the component of the sixteen rows split in two halves of eight, one permute each, the fourth index
// bit choosing the half.

namespace {

// Entry n and n + 1 of the permutation as one word (n in the low byte), for every n a hash makes.
struct PermutationPairs {
  int32_t pairs[512];
};
constexpr PermutationPairs MakePermutationPairs() {
  const std::array<uint8_t, 512> p = MakePermutation();
  PermutationPairs table{};
  for (int n = 0; n < 512; ++n) table.pairs[n] = p[n] | (n + 1 < 512 ? p[n + 1] << 8 : 0);
  return table;
}
constexpr PermutationPairs kPermutationPairs = MakePermutationPairs();

struct Lattice8 {
  __m256 t;
  __m256i cell;
};

#define ENGINE_AVX2_NOISE __attribute__((target("avx2"), always_inline)) inline

ENGINE_AVX2_NOISE Lattice8 Split8(__m256 x) {
  __m256 floor = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
  const __m256 above = _mm256_cmp_ps(floor, x, _CMP_GT_OS);
  floor = _mm256_sub_ps(floor, _mm256_and_ps(above, _mm256_set1_ps(1.0f)));
  return {_mm256_sub_ps(x, floor), _mm256_and_si256(_mm256_cvttps_epi32(floor), _mm256_set1_epi32(kNoiseLatticeMask))};
}

ENGINE_AVX2_NOISE __m256 Fade8(__m256 t) {
  const __m256 inner = _mm256_add_ps(
      _mm256_mul_ps(t, _mm256_sub_ps(_mm256_mul_ps(t, _mm256_set1_ps(6.0f)), _mm256_set1_ps(15.0f))),
      _mm256_set1_ps(10.0f));
  return _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(t, t), t), inner);
}
ENGINE_AVX2_NOISE __m256 FadeSlope8(__m256 t) {
  const __m256 u = _mm256_mul_ps(t, _mm256_sub_ps(t, _mm256_set1_ps(1.0f)));
  return _mm256_mul_ps(_mm256_set1_ps(30.0f), _mm256_mul_ps(u, u));
}
ENGINE_AVX2_NOISE __m256 Lerp8(__m256 a, __m256 b, __m256 s) {
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), s));
}
ENGINE_AVX2_NOISE __m256i Pairs8(__m256i n) {
  return _mm256_i32gather_epi32(kPermutationPairs.pairs, n, 4);
}

// One gradient component per lane: rows 0-7 and 8-15 of that component in two registers.
struct Component8 {
  __m256 low, high;
};
ENGINE_AVX2_NOISE __m256 Pick8(const Component8& c, __m256i row) {
  const __m256 upper = _mm256_castsi256_ps(_mm256_slli_epi32(row, 28));
  return _mm256_blendv_ps(_mm256_permutevar8x32_ps(c.low, row), _mm256_permutevar8x32_ps(c.high, row), upper);
}

struct Derivatives8 {
  __m256 first, second;
};

ENGINE_AVX2_NOISE Derivatives8 NoiseDerivatives3D8(__m256 x, __m256 y, __m256 z, __m256 frequency,
                                                   const Component8 (&components)[3]) {
  const Lattice8 lx = Split8(_mm256_mul_ps(x, frequency));
  const Lattice8 ly = Split8(_mm256_mul_ps(y, frequency));
  const Lattice8 lz = Split8(_mm256_mul_ps(z, frequency));
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i a = Pairs8(lx.cell);
  const __m256i b0 = Pairs8(_mm256_add_epi32(_mm256_and_si256(a, low), ly.cell));
  const __m256i b1 = Pairs8(_mm256_add_epi32(_mm256_srli_epi32(a, 8), ly.cell));
  const __m256i inner[4] = {_mm256_and_si256(b0, low), _mm256_and_si256(b1, low), _mm256_srli_epi32(b0, 8),
                            _mm256_srli_epi32(b1, 8)};
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 u = lx.t, v = ly.t, w = lz.t;
  const __m256 o[2][3] = {{u, v, w}, {_mm256_sub_ps(u, one), _mm256_sub_ps(v, one), _mm256_sub_ps(w, one)}};
  const __m256i rowMask = _mm256_set1_epi32(15);
  __m256 n[8], gx[8], gy[8];
  for (int c = 0; c < 4; ++c) {
    const __m256i h = Pairs8(_mm256_add_epi32(inner[c], lz.cell));
    const __m256i nearRow = _mm256_and_si256(h, rowMask);
    const __m256i farRow = _mm256_and_si256(_mm256_srli_epi32(h, 8), rowMask);
    const __m256 near[3] = {Pick8(components[0], nearRow), Pick8(components[1], nearRow),
                            Pick8(components[2], nearRow)};
    const __m256 far[3] = {Pick8(components[0], farRow), Pick8(components[1], farRow), Pick8(components[2], farRow)};
    gx[c] = near[0];
    gy[c] = near[1];
    gx[c + 4] = far[0];
    gy[c + 4] = far[1];
    n[c] = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(near[0], o[c & 1][0]), _mm256_mul_ps(near[1], o[(c >> 1) & 1][1])),
        _mm256_mul_ps(near[2], o[0][2]));
    n[c + 4] = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(far[0], o[c & 1][0]), _mm256_mul_ps(far[1], o[(c >> 1) & 1][1])),
        _mm256_mul_ps(far[2], o[1][2]));
  }
  const __m256 su = Fade8(u), sv = Fade8(v), sw = Fade8(w), du = FadeSlope8(u), dv = FadeSlope8(v);
  const __m256 ex = Lerp8(Lerp8(_mm256_sub_ps(n[1], n[0]), _mm256_sub_ps(n[3], n[2]), sv),
                          Lerp8(_mm256_sub_ps(n[5], n[4]), _mm256_sub_ps(n[7], n[6]), sv), sw);
  const __m256 ey = Lerp8(Lerp8(_mm256_sub_ps(n[2], n[0]), _mm256_sub_ps(n[3], n[1]), su),
                          Lerp8(_mm256_sub_ps(n[6], n[4]), _mm256_sub_ps(n[7], n[5]), su), sw);
  const __m256 gxi = Lerp8(Lerp8(Lerp8(gx[0], gx[1], su), Lerp8(gx[2], gx[3], su), sv),
                           Lerp8(Lerp8(gx[4], gx[5], su), Lerp8(gx[6], gx[7], su), sv), sw);
  const __m256 gyi = Lerp8(Lerp8(Lerp8(gy[0], gy[1], su), Lerp8(gy[2], gy[3], su), sv),
                           Lerp8(Lerp8(gy[4], gy[5], su), Lerp8(gy[6], gy[7], su), sv), sw);
  const __m256 dx = _mm256_add_ps(gxi, _mm256_mul_ps(du, ex));
  const __m256 dy = _mm256_add_ps(gyi, _mm256_mul_ps(dv, ey));
  return {_mm256_mul_ps(dx, frequency), _mm256_mul_ps(dy, frequency)};
}

#undef ENGINE_AVX2_NOISE

__attribute__((target("avx2"))) void FractalNoise3DEightLanes(float frequency, int32_t octaves, const float* x,
                                                              const float* y, const float* z, float frequencyFactor,
                                                              float amplitudeFactor, float* first, float* second) {
  Component8 components[3];
  for (int c = 0; c < 3; ++c) {
    alignas(32) float column[16];
    for (int h = 0; h < 16; ++h) column[h] = kEdgeRows.rows[h][c];
    components[c] = {_mm256_load_ps(column), _mm256_load_ps(column + 8)};
  }
  const __m256 px = _mm256_loadu_ps(x), py = _mm256_loadu_ps(y), pz = _mm256_loadu_ps(z);
  float f = frequency;
  float weight = 1.0f;
  float total = 1.0f;
  Derivatives8 sum = NoiseDerivatives3D8(px, py, pz, _mm256_set1_ps(f), components);
  for (int32_t k = 2; k <= octaves; ++k) {
    f *= frequencyFactor;
    weight *= amplitudeFactor;
    total += weight;
    const Derivatives8 d = NoiseDerivatives3D8(px, py, pz, _mm256_set1_ps(f), components);
    const __m256 w = _mm256_set1_ps(weight);
    sum.first = _mm256_add_ps(sum.first, _mm256_mul_ps(d.first, w));
    sum.second = _mm256_add_ps(sum.second, _mm256_mul_ps(d.second, w));
  }
  if (octaves > 1) {
    const __m256 inverse = _mm256_set1_ps(1.0f / total);
    sum.first = _mm256_mul_ps(sum.first, inverse);
    sum.second = _mm256_mul_ps(sum.second, inverse);
  }
  _mm256_storeu_ps(first, sum.first);
  _mm256_storeu_ps(second, sum.second);
}

}  // namespace

void FractalNoise3DEight(float frequency, int32_t octaves, const float* x, const float* y, const float* z,
                         float frequencyFactor, float amplitudeFactor, float* first, float* second) {
  FractalNoise3DEightLanes(frequency, octaves, x, y, z, frequencyFactor, amplitudeFactor, first, second);
}
