#include "graphics/vertex_channels/vertex_transforms.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

#include "foundation/math/matrix33.h"
#include "foundation/reporting/report.h"
#include "foundation/system/compiler_warnings.h"
#include "foundation/system/cpu_features.h"
#include "graphics/vertex_channels/vertex_data.h"

namespace {

// Below this length the first column counts as zero and normals keep their length.
constexpr double kColumnLengthThreshold = 1e-6;

inline void Load3(const uint8_t* p, float out[3]) { std::memcpy(out, p, 12); }

// out = A (x, y, z) (+ translation), with A column-major 3x3 in a[0..8] and products in double.
inline void Apply3(const double a[9], const float v[3], float out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = static_cast<float>(a[r] * v[0] + a[3 + r] * v[1] + a[6 + r] * v[2]);
  }
}
inline void TransformPointDouble(const double a[9], const double t[3], const float v[3], float out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = static_cast<float>(a[r] * v[0] + a[3 + r] * v[1] + a[6 + r] * v[2] + t[r]);
  }
}

struct TransformSetup {
  double m3[9];      // the matrix's 3x3 part
  double normal[9];  // N
  double translation[3];
};

// A 3x3 matrix held in registers for the loop: rows 0 and 1 of each column as a pair, row 2 alone.
// The loops read it from locals, not through the setup reference, so the stores to the output (bytes
// that may alias anything) do not force the matrix to be reloaded for every vertex.
struct Columns {
  __m128d top[3];
  __m128d bottom[3];  // row 2 in the low lane
};

inline Columns LoadColumns(const double a[9]) {
  Columns c;
  for (int k = 0; k < 3; ++k) {
    c.top[k] = _mm_loadu_pd(a + 3 * k);
    c.bottom[k] = _mm_load_sd(a + 3 * k + 2);
  }
  return c;
}

// A (x, y, z) (+ t) with the products and sums in double and in the order a plain loop forms them:
// ((a0 x + a3 y) + a6 z) + t. The three floats are written to out.
template <bool kTranslate>
inline void ApplyColumns(const Columns& c, __m128d tTop, __m128d tBottom, const uint8_t* v, uint8_t* out) {
  // Loaded straight into registers (a 12-byte copy through the stack stalls on store forwarding);
  // the copies into scalars keep the loads free of alignment needs.
  double pair;
  float third;
  std::memcpy(&pair, v, 8);
  std::memcpy(&third, v + 8, 4);
  const __m128d xy = _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(pair)));
  const __m128d x = _mm_unpacklo_pd(xy, xy);
  const __m128d y = _mm_unpackhi_pd(xy, xy);
  const __m128d zz = _mm_cvtss_sd(_mm_setzero_pd(), _mm_set_ss(third));
  const __m128d z = _mm_unpacklo_pd(zz, zz);
  __m128d top = _mm_add_pd(_mm_mul_pd(c.top[0], x), _mm_mul_pd(c.top[1], y));
  top = _mm_add_pd(top, _mm_mul_pd(c.top[2], z));
  __m128d bottom = _mm_add_sd(_mm_mul_sd(c.bottom[0], x), _mm_mul_sd(c.bottom[1], y));
  bottom = _mm_add_sd(bottom, _mm_mul_sd(c.bottom[2], z));
  if constexpr (kTranslate) {
    top = _mm_add_pd(top, tTop);
    bottom = _mm_add_sd(bottom, tBottom);
  }
  _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(top));
  _mm_store_ss(reinterpret_cast<float*>(out + 8), _mm_cvtsd_ss(_mm_setzero_ps(), bottom));
}

// A position and its normal at once: rows 0 and 1 of each as a pair, and the two row-2 sums side by
// side in one pair (the normal's with -0 added, which leaves every value as it is), in the order a
// plain loop forms them. Writes the position at out and the normal at out + 12.
struct RowTwoPairs {
  __m128d columns[3];  // lane 0: the matrix's row 2, lane 1: N's
  __m128d translation;  // (t2, -0)
};

inline RowTwoPairs LoadRowTwoPairs(const double m3[9], const double normal[9], double translation) {
  RowTwoPairs pairs;
  for (int k = 0; k < 3; ++k) pairs.columns[k] = _mm_set_pd(normal[3 * k + 2], m3[3 * k + 2]);
  pairs.translation = _mm_set_pd(-0.0, translation);
  return pairs;
}

inline void ApplyPositionAndNormal(const Columns& m3, const Columns& normal, const RowTwoPairs& rowTwo, __m128d tTop,
                                   const uint8_t* position, const uint8_t* direction, uint8_t* out) {
  double pair;
  float third;
  std::memcpy(&pair, position, 8);
  std::memcpy(&third, position + 8, 4);
  const __m128d pxy = _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(pair)));
  const __m128d pz = _mm_cvtss_sd(_mm_setzero_pd(), _mm_set_ss(third));
  std::memcpy(&pair, direction, 8);
  std::memcpy(&third, direction + 8, 4);
  const __m128d nxy = _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(pair)));
  const __m128d nz = _mm_cvtss_sd(_mm_setzero_pd(), _mm_set_ss(third));
  __m128d top = _mm_add_pd(_mm_mul_pd(m3.top[0], _mm_unpacklo_pd(pxy, pxy)), _mm_mul_pd(m3.top[1], _mm_unpackhi_pd(pxy, pxy)));
  top = _mm_add_pd(_mm_add_pd(top, _mm_mul_pd(m3.top[2], _mm_unpacklo_pd(pz, pz))), tTop);
  __m128d turned =
      _mm_add_pd(_mm_mul_pd(normal.top[0], _mm_unpacklo_pd(nxy, nxy)), _mm_mul_pd(normal.top[1], _mm_unpackhi_pd(nxy, nxy)));
  turned = _mm_add_pd(turned, _mm_mul_pd(normal.top[2], _mm_unpacklo_pd(nz, nz)));
  __m128d bottom = _mm_add_pd(_mm_mul_pd(rowTwo.columns[0], _mm_unpacklo_pd(pxy, nxy)),
                              _mm_mul_pd(rowTwo.columns[1], _mm_unpackhi_pd(pxy, nxy)));
  bottom = _mm_add_pd(_mm_add_pd(bottom, _mm_mul_pd(rowTwo.columns[2], _mm_unpacklo_pd(pz, nz))), rowTwo.translation);
  const __m128 bottoms = _mm_cvtpd_ps(bottom);
  _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(top));
  _mm_store_ss(reinterpret_cast<float*>(out + 8), bottoms);
  _mm_storel_pi(reinterpret_cast<__m64*>(out + 12), _mm_cvtpd_ps(turned));
  _mm_store_ss(reinterpret_cast<float*>(out + 20), _mm_shuffle_ps(bottoms, bottoms, 1));
}

// One loop per combination of source normal, source tangent and default filling, so the per-vertex
// work has no channel tests.
template <bool kNormal, bool kTangent, bool kFill>
uint8_t* TransformLoop(const TransformSetup& setup, uint8_t* output, uint32_t count, const uint8_t* source,
                       int32_t normalOffset, int32_t tangentOffset, uint32_t stride, const uint8_t* extra,
                       uint32_t extraStride, uint32_t extraWords, uint32_t flags) {
  float defaultNormal[3] = {};
  float defaultTangent[4] = {};
  if constexpr (kFill) {
    for (int r = 0; r < 3; ++r) defaultNormal[r] = static_cast<float>(setup.normal[6 + r]);
    for (int r = 0; r < 3; ++r) defaultTangent[r] = static_cast<float>(setup.m3[r]);
    defaultTangent[3] = 1.0f;
  }
  const bool fillNormal = kFill && !kNormal && (flags & kTransformFillNormal) != 0;
  const bool fillColor = kFill && (flags & kTransformFillColor) != 0;
  const bool fillTexCoord = kFill && (flags & kTransformFillTexCoord) != 0;
  const bool fillTangent = kFill && !kTangent && (flags & kTransformFillTangent) != 0;
  const Columns m3 = LoadColumns(setup.m3);
  const Columns normal = LoadColumns(setup.normal);
  const __m128d tTop = _mm_loadu_pd(setup.translation);
  const __m128d tBottom = _mm_load_sd(setup.translation + 2);
  const RowTwoPairs rowTwo = LoadRowTwoPairs(setup.m3, setup.normal, setup.translation[2]);
  const size_t extraBytes = size_t{extraWords} * 4;
  uint8_t* out = output;
  for (uint32_t v = 0; v < count; ++v) {
    if constexpr (kNormal) {
      ApplyPositionAndNormal(m3, normal, rowTwo, tTop, source, source + normalOffset, out);
      out += 24;
    } else {
      ApplyColumns<true>(m3, tTop, tBottom, source, out);
      out += 12;
    }
    if constexpr (!kNormal) {
      if (fillNormal) {
        std::memcpy(out, defaultNormal, 12);
        out += 12;
      }
    }
    if (fillColor) {
      std::memset(out, 0xFF, 4);
      out += 4;
    }
    if (fillTexCoord) {
      std::memset(out, 0, 8);
      out += 8;
    }
    if (extra != nullptr) {
      // Word by word: a copy of a run-time size would be a library call per vertex.
      for (size_t b = 0; b < extraBytes; b += 4) std::memcpy(out + b, extra + b, 4);
      out += extraBytes;
      extra += extraStride;
    }
    if constexpr (kTangent) {
      ApplyColumns<false>(m3, tTop, tBottom, source + tangentOffset, out);
      std::memcpy(out + 12, source + tangentOffset + 12, 4);
      out += 16;
    } else if (fillTangent) {
      std::memcpy(out, defaultTangent, 16);
      out += 16;
    }
    source += stride;
  }
  return out;
}

bool UseWideTransformLoops() { return GetCpuFeatureFlags().avx512f != 0; }

// The position and normal loop with both of a vertex's turns in one eight-lane register (lanes 0-2 the
// position's rows, 4-6 the normal's), half the instructions of the pair form. The sums are formed in
// the same order, and the normal's -0 added in every lane leaves each value as it is, so the results
// are those of the pair form bit for bit; a product of two floats is exact in double, so the compiler
// may fuse it into its sum without changing a bit. Only the channels' bytes are read, and nothing is
// written past the vertices.
// GCC 12's wide conversions and casts start from an undefined register it then reports as (maybe)
// uninitialised.
ENGINE_GCC_WARNING_OFF("-Wmaybe-uninitialized")
ENGINE_GCC_WARNING_OFF("-Wuninitialized")
#define ENGINE_WIDE_TRANSFORM __attribute__((target("avx512f")))
inline ENGINE_WIDE_TRANSFORM __m128 LoadThreeWide(const uint8_t* p) {
  double pair;
  float third;
  std::memcpy(&pair, p, 8);
  std::memcpy(&third, p + 8, 4);
  return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(pair)), _mm_set_ss(third));
}

// The dynamic batch's common layout, whose first 32 bytes of a source vertex are already the output
// vertex's words before the turn (position, the normal right after it, one copied pair), eight vertices
// a block. A row is two vertices (16 words, a register); one permute per row makes its four 128-bit
// lanes the two positions and then the two normals (each x, y, z and a spare word), an in-lane 4x4
// transpose of the block's four rows gives one register per component (the positions' half first),
// each half is widened to double once per eight vertices and turned with the matrix's elements
// broadcast from memory, and the way back is in-lane shuffles again and one two-register permute per
// row that also takes the copied pair from the source row. In-lane shuffles and one lane-crossing
// permute per row each way cost less than two rounds of lane-crossing permutes.
struct PairLayoutLanes {
  int32_t toLanes[16];    // row words to (position 0, position 1, normal 0, normal 1)
  int32_t fromLanes[16];  // the turned lanes (below 16) and the source row's pair (16 and up) back to words
};
constexpr PairLayoutLanes kPairLayoutLanes = {{0, 1, 2, 3, 8, 9, 10, 11, 3, 4, 5, 6, 11, 12, 13, 14},
                                              {0, 1, 2, 8, 9, 10, 22, 23, 4, 5, 6, 12, 13, 14, 30, 31}};

inline ENGINE_WIDE_TRANSFORM __m512d LowWide(__m512 v) { return _mm512_cvtps_pd(_mm512_castps512_ps256(v)); }
inline ENGINE_WIDE_TRANSFORM __m512d HighWide(__m512 v) {
  return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
}
inline ENGINE_WIDE_TRANSFORM __m512 Join(__m512d low, __m512d high) {
  return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(low))),
                                             _mm256_castps_pd(_mm512_cvtpd_ps(high)), 1));
}
// One row of a 3x3 matrix over eight vertices, in the plain loop's order: a product of two floats is
// exact in double, so each fused step rounds once, as the separate sum does.
inline ENGINE_WIDE_TRANSFORM __m512d Row(const double* a, int r, __m512d x, __m512d y, __m512d z) {
  __m512d sum = _mm512_mul_pd(_mm512_set1_pd(a[r]), x);
  sum = _mm512_fmadd_pd(_mm512_set1_pd(a[3 + r]), y, sum);
  return _mm512_fmadd_pd(_mm512_set1_pd(a[6 + r]), z, sum);
}

// Element i of each 128-bit lane of the result is element 0..3 of that lane of a, b, c, d in turn.
struct FourRegisters {
  __m512 r[4];
};
inline ENGINE_WIDE_TRANSFORM FourRegisters TransposeLanes(__m512 a, __m512 b, __m512 c, __m512 d) {
  const __m512d ab = _mm512_castps_pd(_mm512_unpacklo_ps(a, b));
  const __m512d cd = _mm512_castps_pd(_mm512_unpacklo_ps(c, d));
  const __m512d abHigh = _mm512_castps_pd(_mm512_unpackhi_ps(a, b));
  const __m512d cdHigh = _mm512_castps_pd(_mm512_unpackhi_ps(c, d));
  return {{_mm512_castpd_ps(_mm512_unpacklo_pd(ab, cd)), _mm512_castpd_ps(_mm512_unpackhi_pd(ab, cd)),
           _mm512_castpd_ps(_mm512_unpacklo_pd(abHigh, cdHigh)), _mm512_castpd_ps(_mm512_unpackhi_pd(abHigh, cdHigh))}};
}

// Row i of a block (vertices 2i and 2i + 1); a partial block reads only its live vertices' 32 bytes.
template <bool kPacked, bool kPartial>
inline ENGINE_WIDE_TRANSFORM __m512 LoadPairRow(const uint8_t* block, uint32_t stride, int i, __mmask16 mask) {
  const uint8_t* first = block + size_t{stride} * (2 * i);
  if constexpr (kPartial) {
    // Two masked loads of one vertex each: a masked-off lane reads nothing.
    const __m512 low = _mm512_maskz_loadu_ps(static_cast<__mmask16>(mask & 0xFF), first);
    const __m512 high = _mm512_maskz_loadu_ps(static_cast<__mmask16>(mask >> 8), first + stride);
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(low), _mm512_castpd512_pd256(_mm512_castps_pd(high)), 1));
  } else if constexpr (kPacked) {
    return _mm512_loadu_ps(reinterpret_cast<const float*>(first));
  } else {
    const __m256 low = _mm256_loadu_ps(reinterpret_cast<const float*>(first));
    const __m256 high = _mm256_loadu_ps(reinterpret_cast<const float*>(first + stride));
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1));
  }
}
// Lanes 0-7 of row i hold vertex 2i, 8-15 vertex 2i + 1.
inline __mmask16 LivePairRow(uint32_t live, int i) {
  const auto first = static_cast<uint32_t>(2 * i);
  return static_cast<__mmask16>((first < live ? 0x00FFu : 0u) | (first + 1 < live ? 0xFF00u : 0u));
}

// The block's stages, apart so that the loop can run each on a different block: the components of
// eight vertices (x, y, z then normal x, y, z of the 128-bit lanes 0-1 and 2-3 of c[0..2]), widened,
// turned (back in float, the same lanes), and written.
struct PairComponents {
  __m512 c[3];
};
struct WideComponents {
  __m512d x, y, z, nx, ny, nz;
};
template <bool kPacked, bool kPartial>
inline ENGINE_WIDE_TRANSFORM PairComponents GatherPairBlock(const uint8_t* block, uint32_t stride, __m512i toLanes,
                                                            uint32_t live) {
  __m512 lanes[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    lanes[i] = _mm512_permutexvar_ps(toLanes, LoadPairRow<kPacked, kPartial>(block, stride, i, LivePairRow(live, i)));
  }
  const FourRegisters t = TransposeLanes(lanes[0], lanes[1], lanes[2], lanes[3]);
  return {{t.r[0], t.r[1], t.r[2]}};
}
inline ENGINE_WIDE_TRANSFORM WideComponents WidenPairBlock(const PairComponents& p) {
  return {LowWide(p.c[0]), LowWide(p.c[1]), LowWide(p.c[2]), HighWide(p.c[0]), HighWide(p.c[1]), HighWide(p.c[2])};
}
inline ENGINE_WIDE_TRANSFORM PairComponents TurnPairBlock(const TransformSetup& setup, const WideComponents& w) {
  // The matrix is read through a pointer the compiler cannot follow, so that every element stays a
  // broadcast from memory within its instruction: kept in registers across the loop, 21 of them
  // would leave too few for the blocks in flight.
  const TransformSetup* s = &setup;
  asm("" : "+r"(s));
  const double* m = s->m3;
  const double* n = s->normal;
  const double* t = s->translation;
  const __m512d px = _mm512_add_pd(Row(m, 0, w.x, w.y, w.z), _mm512_set1_pd(t[0]));
  const __m512d py = _mm512_add_pd(Row(m, 1, w.x, w.y, w.z), _mm512_set1_pd(t[1]));
  const __m512d pz = _mm512_add_pd(Row(m, 2, w.x, w.y, w.z), _mm512_set1_pd(t[2]));
  return {{Join(px, Row(n, 0, w.nx, w.ny, w.nz)), Join(py, Row(n, 1, w.nx, w.ny, w.nz)),
           Join(pz, Row(n, 2, w.nx, w.ny, w.nz))}};
}
template <bool kPacked, bool kPartial>
inline ENGINE_WIDE_TRANSFORM void WritePairBlock(const PairComponents& turned, uint8_t* out, const uint8_t* block,
                                                 uint32_t stride, __m512i fromLanes, uint32_t live) {
  // Element i of each lane back to a lane of row i: x, y (pairs from the first two registers), then z,
  // and a spare fourth word that the permute below leaves behind.
  const __m512 xyLow = _mm512_unpacklo_ps(turned.c[0], turned.c[1]);
  const __m512 xyHigh = _mm512_unpackhi_ps(turned.c[0], turned.c[1]);
  const __m512 z = turned.c[2];
  const __m512 rows[4] = {_mm512_shuffle_ps(xyLow, z, _MM_SHUFFLE(0, 0, 1, 0)),
                          _mm512_shuffle_ps(xyLow, z, _MM_SHUFFLE(1, 1, 3, 2)),
                          _mm512_shuffle_ps(xyHigh, z, _MM_SHUFFLE(2, 2, 1, 0)),
                          _mm512_shuffle_ps(xyHigh, z, _MM_SHUFFLE(3, 3, 3, 2))};
  auto* o = reinterpret_cast<float*>(out);
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const __mmask16 mask = LivePairRow(live, i);
    const __m512 words =
        _mm512_permutex2var_ps(rows[i], fromLanes, LoadPairRow<kPacked, kPartial>(block, stride, i, mask));
    if constexpr (kPartial) {
      _mm512_mask_storeu_ps(o + 16 * i, mask, words);
    } else {
      _mm512_storeu_ps(o + 16 * i, words);
    }
  }
}

template <bool kPacked>
inline ENGINE_WIDE_TRANSFORM uint8_t* TurnPairBlocks(const TransformSetup& setup, uint8_t* out, uint32_t count,
                                                     const uint8_t* source, uint32_t stride) {
  const __m512i toLanes = _mm512_loadu_si512(kPairLayoutLanes.toLanes);
  const __m512i fromLanes = _mm512_loadu_si512(kPairLayoutLanes.fromLanes);
  const uint32_t blocks = count / 8;
  const auto in = [&](uint32_t b) { return source + size_t{stride} * 8 * b; };
  const auto at = [&](uint32_t b) { return out + size_t{b} * 256; };
  uint32_t b = 0;
  if (blocks >= 3) {
    // Software-pipelined: each pass gathers block b + 3, widens b + 2, turns b + 1 and writes b, so
    // that the out-of-order window holds four independent blocks' work rather than one long chain.
    WideComponents wide = WidenPairBlock(GatherPairBlock<kPacked, false>(in(0), stride, toLanes, 8));
    PairComponents turned = TurnPairBlock(setup, wide);
    wide = WidenPairBlock(GatherPairBlock<kPacked, false>(in(1), stride, toLanes, 8));
    PairComponents gathered = GatherPairBlock<kPacked, false>(in(2), stride, toLanes, 8);
    for (; b + 3 < blocks; ++b) {
      const PairComponents nextGathered = GatherPairBlock<kPacked, false>(in(b + 3), stride, toLanes, 8);
      const WideComponents nextWide = WidenPairBlock(gathered);
      const PairComponents nextTurned = TurnPairBlock(setup, wide);
      WritePairBlock<kPacked, false>(turned, at(b), in(b), stride, fromLanes, 8);
      gathered = nextGathered;
      wide = nextWide;
      turned = nextTurned;
    }
    const PairComponents lastTurned = TurnPairBlock(setup, WidenPairBlock(gathered));
    WritePairBlock<kPacked, false>(turned, at(b), in(b), stride, fromLanes, 8);
    WritePairBlock<kPacked, false>(TurnPairBlock(setup, wide), at(b + 1), in(b + 1), stride, fromLanes, 8);
    WritePairBlock<kPacked, false>(lastTurned, at(b + 2), in(b + 2), stride, fromLanes, 8);
    b += 3;
  }
  for (; b < blocks; ++b) {
    const PairComponents gathered = GatherPairBlock<kPacked, false>(in(b), stride, toLanes, 8);
    WritePairBlock<kPacked, false>(TurnPairBlock(setup, WidenPairBlock(gathered)), at(b), in(b), stride, fromLanes, 8);
  }
  const uint32_t live = count - blocks * 8;
  const auto sourceStart = reinterpret_cast<uintptr_t>(source);
  const auto outStart = reinterpret_cast<uintptr_t>(out);
  const bool apart = outStart + size_t{count} * 32 <= sourceStart || sourceStart + size_t{stride} * count <= outStart;
  if (live > 0 && blocks > 0 && apart) {
    // The last, partial block is taken as the whole block that ends at the last vertex: the vertices
    // it shares with the block before are written again with the same words, which costs less than
    // masked reads and writes. Not when the output lies over the source, where those vertices would
    // be read already turned.
    const uint8_t* last = source + size_t{stride} * (count - 8);
    const PairComponents gathered = GatherPairBlock<kPacked, false>(last, stride, toLanes, 8);
    WritePairBlock<kPacked, false>(TurnPairBlock(setup, WidenPairBlock(gathered)), out + size_t{count - 8} * 32, last,
                                   stride, fromLanes, 8);
  } else if (live > 0) {
    const PairComponents gathered = GatherPairBlock<kPacked, true>(in(blocks), stride, toLanes, live);
    WritePairBlock<kPacked, true>(TurnPairBlock(setup, WidenPairBlock(gathered)), at(blocks), in(blocks), stride,
                                  fromLanes, live);
  }
  return out + size_t{count} * 32;
}

// Whether the loop above takes these vertices: the normal and then one pair of copied words right
// after the position, within each source vertex.
bool IsPositionNormalPairLayout(const uint8_t* source, int32_t normalOffset, uint32_t stride, const uint8_t* extra,
                                uint32_t extraStride, uint32_t extraWords) {
  return normalOffset == 12 && extraWords == 2 && extra == source + 24 && extraStride == stride && stride >= 32;
}

// Returns the end of what was written.
ENGINE_WIDE_TRANSFORM uint8_t* PositionNormalPairBlocks(const TransformSetup& setup, uint8_t* out, uint32_t count,
                                                        const uint8_t* source, uint32_t stride) {
  return stride == 32 ? TurnPairBlocks<true>(setup, out, count, source, stride)
                      : TurnPairBlocks<false>(setup, out, count, source, stride);
}

ENGINE_WIDE_TRANSFORM uint8_t* PositionNormalLoopWide(const TransformSetup& setup, uint8_t* output, uint32_t count,
                                                     const uint8_t* source, int32_t normalOffset, uint32_t stride,
                                                     const uint8_t* extra, uint32_t extraStride, uint32_t extraWords) {
  __m512d columns[3];
  for (int k = 0; k < 3; ++k) {
    const double* m = setup.m3 + 3 * k;
    const double* n = setup.normal + 3 * k;
    columns[k] = _mm512_setr_pd(m[0], m[1], m[2], 0.0, n[0], n[1], n[2], 0.0);
  }
  const double* t = setup.translation;
  const __m512d translation = _mm512_setr_pd(t[0], t[1], t[2], 0.0, -0.0, -0.0, -0.0, -0.0);
  // A normal right after its position is read with the position in one masked load of six floats;
  // elsewhere the two are read apart, the normal into lanes 4-6.
  const bool adjacent = normalOffset == 12;
  const int64_t normalLane = adjacent ? 3 : 4;
  const __m512i pickX = _mm512_setr_epi64(0, 0, 0, 0, normalLane, normalLane, normalLane, normalLane);
  const __m512i pickY = _mm512_add_epi64(pickX, _mm512_set1_epi64(1));
  const __m512i pickZ = _mm512_add_epi64(pickX, _mm512_set1_epi64(2));
  const __m256i sixFloats = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
  const size_t extraBytes = size_t{extraWords} * 4;
  uint8_t* out = output;
  for (uint32_t v = 0; v < count; ++v) {
    const __m256 pair = adjacent ? _mm256_maskload_ps(reinterpret_cast<const float*>(source), sixFloats)
                                 : _mm256_set_m128(LoadThreeWide(source + normalOffset), LoadThreeWide(source));
    const __m512d both = _mm512_cvtps_pd(pair);
    __m512d sum = _mm512_add_pd(_mm512_mul_pd(columns[0], _mm512_permutexvar_pd(pickX, both)),
                                _mm512_mul_pd(columns[1], _mm512_permutexvar_pd(pickY, both)));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(columns[2], _mm512_permutexvar_pd(pickZ, both)));
    sum = _mm512_add_pd(sum, translation);
    const __m256 turned = _mm512_cvtpd_ps(sum);
    const __m128 normal = _mm256_extractf128_ps(turned, 1);
    // Four floats at a time: the position's spare lane lands where the normal then goes, and the
    // normal's where the next channel or vertex goes; only at the very end is the normal cut to three.
    _mm_storeu_ps(reinterpret_cast<float*>(out), _mm256_castps256_ps128(turned));
    if (extraBytes != 0 || v + 1 < count) {
      _mm_storeu_ps(reinterpret_cast<float*>(out + 12), normal);
    } else {
      _mm_storel_pi(reinterpret_cast<__m64*>(out + 12), normal);
      _mm_store_ss(reinterpret_cast<float*>(out + 20), _mm_movehl_ps(normal, normal));
    }
    out += 24;
    if (extra != nullptr) {
      for (size_t b = 0; b < extraBytes; b += 4) std::memcpy(out + b, extra + b, 4);
      out += extraBytes;
      extra += extraStride;
    }
    source += stride;
  }
  return out;
}
#undef ENGINE_WIDE_TRANSFORM
ENGINE_GCC_WARNING_ON
ENGINE_GCC_WARNING_ON

using TransformLoopFunction = uint8_t* (*)(const TransformSetup&, uint8_t*, uint32_t, const uint8_t*, int32_t, int32_t,
                                           uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t);
// Indexed by normal + 2 x tangent + 4 x fill: P, PN, PT, PNT, PFill, PNFill, PTFill, PNTFill.
constexpr TransformLoopFunction kTransformLoops[8] = {
    TransformLoop<false, false, false>, TransformLoop<true, false, false>, TransformLoop<false, true, false>,
    TransformLoop<true, true, false>,   TransformLoop<false, false, true>, TransformLoop<true, false, true>,
    TransformLoop<false, true, true>,   TransformLoop<true, true, true>,
};

void Take3x3(const Matrix44& matrix, double out[9]) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) out[c * 3 + r] = matrix.m[c * 4 + r];
  }
}

}  // namespace

uint32_t CountTransformedVertexWords(bool hasNormal, bool hasTangent, uint32_t extraBytes, uint32_t flags) {
  uint32_t words = 3;
  if (hasNormal || (flags & kTransformFillNormal) != 0) words += 3;
  if ((flags & kTransformFillColor) != 0) words += 1;
  if ((flags & kTransformFillTexCoord) != 0) words += 2;
  words += extraBytes / 4;
  if (hasTangent || (flags & kTransformFillTangent) != 0) words += 4;
  return words;
}

uint8_t* TransformVertices(uint8_t* output, const Matrix44& matrix, uint32_t vertexCount, const uint8_t* source,
                           int32_t normalOffset, int32_t tangentOffset, uint32_t stride, const uint8_t* extraSource,
                           uint32_t extraStride, uint32_t extraBytes, uint32_t flags) {
  TransformSetup setup;
  Take3x3(matrix, setup.m3);
  for (int r = 0; r < 3; ++r) setup.translation[r] = matrix.m[12 + r];
  // Taken from the matrix again rather than copied: a wide copy of the doubles just stored would wait
  // for those stores to reach the cache, once per mesh.
  Take3x3(matrix, setup.normal);
  if ((flags & kTransformInverseTransposeNormals) != 0) {
    Matrix33 n;
    n.FromMatrix4x4(matrix);
    n.InvertTranspose();
    for (int i = 0; i < 9; ++i) setup.normal[i] = n.m[i];
  }
  const bool hasNormal = normalOffset >= 0;
  const bool hasTangent = tangentOffset >= 0;
  const bool fill = (flags & kTransformFillMask) != 0;
  const int index = (hasNormal ? 1 : 0) + (hasTangent ? 2 : 0) + (fill ? 4 : 0);
  if (index == 1 && UseWideTransformLoops()) {
    if (IsPositionNormalPairLayout(source, normalOffset, stride, extraSource, extraStride, extraBytes / 4)) {
      return PositionNormalPairBlocks(setup, output, vertexCount, source, stride);
    }
    return PositionNormalLoopWide(setup, output, vertexCount, source, normalOffset, stride, extraSource, extraStride,
                                  extraBytes / 4);
  }
  return kTransformLoops[index](setup, output, vertexCount, source, normalOffset, tangentOffset, stride, extraSource,
                                extraStride, extraBytes / 4, flags);
}

void TransformVertexArrays(uint8_t*& output, const Matrix44& matrix, uint32_t vertexCount, const float* positions,
                           uint32_t positionStride, const float* normals, uint32_t normalStride,
                           const uint32_t* colors, uint32_t colorStride, const float* texCoords0,
                           uint32_t texCoord0Stride, const float* texCoords1, uint32_t texCoord1Stride,
                           const float* tangents, uint32_t tangentStride) {
  double m3[9], translation[3];
  Take3x3(matrix, m3);
  for (int r = 0; r < 3; ++r) translation[r] = matrix.m[12 + r];
  const double length = std::sqrt(m3[0] * m3[0] + m3[1] * m3[1] + m3[2] * m3[2]);
  const double s = length > kColumnLengthThreshold ? 1.0 / length : 1.0;
  double normal[9];
  for (int i = 0; i < 9; ++i) normal[i] = m3[i] * s;
  auto at = [](const void* base, uint32_t stride, uint32_t v) {
    return static_cast<const uint8_t*>(base) + size_t{stride} * v;
  };
  uint8_t* out = output;
  for (uint32_t v = 0; v < vertexCount; ++v) {
    float in[4], result[4];
    Load3(at(positions, positionStride, v), in);
    TransformPointDouble(m3, translation, in, result);
    std::memcpy(out, result, 12);
    out += 12;
    if (normals != nullptr) {
      Load3(at(normals, normalStride, v), in);
      Apply3(normal, in, result);
      std::memcpy(out, result, 12);
      out += 12;
    }
    if (colors != nullptr) {
      std::memcpy(out, at(colors, colorStride, v), 4);
      out += 4;
    }
    if (texCoords0 != nullptr) {
      std::memcpy(out, at(texCoords0, texCoord0Stride, v), 8);
      out += 8;
    }
    if (texCoords1 != nullptr) {
      std::memcpy(out, at(texCoords1, texCoord1Stride, v), 8);
      out += 8;
    }
    if (tangents != nullptr) {
      std::memcpy(in, at(tangents, tangentStride, v), 16);
      Apply3(normal, in, result);
      result[3] = in[3];
      std::memcpy(out, result, 16);
      out += 16;
    }
  }
  output = out;
}

int32_t WriteBatchedVertices(const Matrix44& matrix, const VertexData* vertexData, int32_t firstVertex, int32_t count,
                             uint8_t* destination, int32_t stride, uint32_t channels, uint32_t flags) {
  if (vertexData == nullptr || count <= 0) return 0;
  const VertexData& v = *vertexData;
  if (firstVertex < 0 || uint64_t(firstVertex) + uint64_t(count) > v.vertexCount || v.data == nullptr ||
      !v.HasChannel(kChannelPosition) || v.channels[kChannelPosition].dimension < 3 || !v.cpuTransformable) {
    ENGINE_ERROR("The batch cannot take vertices %d..%d of a layout of %u vertices (mask 0x%X)", firstVertex,
                 firstVertex + count, v.vertexCount, v.channelMask);
    return 0;
  }
  const VertexChannelInfo& position = v.channels[kChannelPosition];
  const uint32_t sourceStride = v.streams[position.stream].stride;
  auto offsetInStream = [&](uint32_t channel) -> int32_t {
    if ((channels & (1u << channel)) == 0 || !v.HasChannel(channel)) return -1;
    const VertexChannelInfo& info = v.channels[channel];
    if (info.stream != position.stream) return -2;
    return static_cast<int32_t>(info.offset) - static_cast<int32_t>(position.offset);
  };
  const int32_t normalOffset = offsetInStream(kChannelNormal);
  const int32_t tangentOffset = offsetInStream(kChannelTangent);
  if (normalOffset == -2 || tangentOffset == -2 ||
      (tangentOffset >= 0 && v.channels[kChannelTangent].dimension < 4) ||
      (normalOffset >= 0 && v.channels[kChannelNormal].dimension < 3)) {
    ENGINE_ERROR("The batch needs the normal and tangent beside the position");
    return 0;
  }
  // The extra channels: the colour and texture channels asked for, back to back in one stream.
  const uint8_t* extra = nullptr;
  uint32_t extraStride = 0, extraBytes = 0;
  int32_t extraStream = -1;
  uint32_t expectedOffset = 0;
  for (uint32_t i = kChannelColor; i <= kChannelTexCoord3; ++i) {
    if ((channels & (1u << i)) == 0 || !v.HasChannel(i)) continue;
    const VertexChannelInfo& info = v.channels[i];
    const uint32_t bytes = GetVertexFormatSize(info.format) * info.dimension;
    if (extraStream < 0) {
      extraStream = info.stream;
      expectedOffset = info.offset;
      extra = v.data + v.streams[info.stream].offset + size_t{v.streams[info.stream].stride} * firstVertex + info.offset;
      extraStride = v.streams[info.stream].stride;
    } else if (info.stream != extraStream || info.offset != expectedOffset) {
      ENGINE_ERROR("The batch needs the colour and texture channels back to back in one stream");
      return 0;
    }
    expectedOffset += bytes;
    extraBytes += bytes;
  }
  const uint32_t words = CountTransformedVertexWords(normalOffset >= 0, tangentOffset >= 0, extraBytes, flags);
  if (stride <= 0 || words * 4 != static_cast<uint32_t>(stride)) {
    ENGINE_ERROR("The batch's stride of %d bytes differs from the %u bytes its vertices take", stride, words * 4);
    return 0;
  }
  const uint8_t* source =
      v.data + v.streams[position.stream].offset + size_t{sourceStride} * firstVertex + position.offset;
  TransformVertices(destination, matrix, static_cast<uint32_t>(count), source, normalOffset, tangentOffset,
                    sourceStride, extra, extraStride, extraBytes, flags);
  return count;
}

namespace {
template <int kComponents>
void TransformDirections(const Matrix44& m, const uint8_t* source, uint32_t sourceStride, const uint8_t* sourceEnd,
                         uint8_t* destination, uint32_t destinationStride) {
  for (; source < sourceEnd; source += sourceStride, destination += destinationStride) {
    float v[kComponents];
    std::memcpy(v, source, sizeof v);
    float out[3] = {m.m[0] * v[0] + m.m[4] * v[1] + m.m[8] * v[2], m.m[1] * v[0] + m.m[5] * v[1] + m.m[9] * v[2],
                    m.m[2] * v[0] + m.m[6] * v[1] + m.m[10] * v[2]};
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    const float scale = length > kTransformedVectorMinLength ? 1.0f / length : 0.0f;
    for (float& component : out) component *= scale;
    std::memcpy(destination, out, sizeof out);
    if constexpr (kComponents == 4) std::memcpy(destination + 12, &v[3], sizeof(float));
  }
}
}  // namespace

void TransformNormals(const Matrix44& matrix, const uint8_t* source, uint32_t sourceStride, const uint8_t* sourceEnd,
                      uint8_t* destination, uint32_t destinationStride) {
  TransformDirections<3>(matrix, source, sourceStride, sourceEnd, destination, destinationStride);
}
void TransformTangents(const Matrix44& matrix, const uint8_t* source, uint32_t sourceStride, const uint8_t* sourceEnd,
                       uint8_t* destination, uint32_t destinationStride) {
  TransformDirections<4>(matrix, source, sourceStride, sourceEnd, destination, destinationStride);
}
