// What the solve kernels with directional outputs share: the quad marks, planes and gather area of
// their scratch, the quad copies, the direction table and the store of one quad's values, and the
// bytes of a main-output texel by format.
#pragma once
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gi/data/binding/gi_key_list.h"
#include "gi/data/gi_upsample.h"
#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/kernels/texel_constants.h"
#include "gi/runtime/kernels/transfer_block.h"

namespace gi_transfer {

// --- Directional outputs ------------------------------------------------------------------------
// Where the quad marks, the planes and the gather area lie in the scratch of a directional call.
struct QuadScratch {
  uint8_t* marks = nullptr;
  float* planes[3] = {};
  float* gather = nullptr;
  uint32_t halfWidth = 0, halfHeight = 0;
};

inline uint64_t QuadMarksBytes(uint32_t halfWidth, uint32_t halfHeight) { return AlignUp(uint64_t(halfWidth) * halfHeight, 16); }

inline QuadScratch LayQuadScratch(const uint8_t* blob, float* scratch, int outputs) {
  QuadScratch q;
  q.halfWidth = U16(blob + 16) / 2u;
  q.halfHeight = U16(blob + 18) / 2u;
  const uint64_t quads = uint64_t(q.halfWidth) * q.halfHeight;
  q.marks = reinterpret_cast<uint8_t*>(scratch);
  float* plane = reinterpret_cast<float*>(q.marks + QuadMarksBytes(q.halfWidth, q.halfHeight));
  for (int o = 0; o < outputs; ++o, plane += 4 * quads) q.planes[o] = plane;
  q.gather = plane;
  return q;
}

// The quad neighbour flags follow the blocks, the source identifiers and the per-source values.
inline const uint8_t* QuadNeighbourFlags(const uint8_t* blob) {
  const uint64_t blocks = static_cast<uint32_t>(I32(blob + 8)), sources = static_cast<uint32_t>(I32(blob + 12));
  return blob + 4 * AlignUp(sources, 4) + 16 * (sources + 2 * blocks + 2);
}

inline uint32_t QuadIndex(const QuadScratch& q, uint32_t x, uint32_t y) { return (y >> 1) * q.halfWidth + (x >> 1); }

// Copies c in [first, last) of a block carry the source quad's plane values (and, when asked, its
// mark; otherwise the destination is marked keep) to the destination quad.
inline void CopyQuads(const uint8_t* blob, const BlockLayout& l, const QuadScratch& q, int outputs, bool takeMark) {
  for (uint32_t c = 0; c < l.directionalCopyCount && c < l.copyCount; ++c) {
    const uint32_t d = QuadIndex(q, U16(blob + l.copyDstX + 2ull * c), U16(blob + l.copyDstY + 2ull * c));
    const uint32_t s = QuadIndex(q, U16(blob + l.copySrcX + 2ull * c), U16(blob + l.copySrcY + 2ull * c));
    for (int o = 0; o < outputs; ++o) std::memmove(q.planes[o] + 4ull * d, q.planes[o] + 4ull * s, 16);
    q.marks[d] = takeMark ? q.marks[s] : kGiQuadKeep;
  }
}

// 256 directions of a 16 x 16 octahedral map (lane 3, the weight of each entry, is 1).
struct DirectionTableData {
  alignas(16) float entry[256][4];
  DirectionTableData() {
    for (int b = 0; b < 256; ++b) {
      float u = ((b & 15) + 0.5f) / 8.0f - 1.0f, v = ((b >> 4) + 0.5f) / 8.0f - 1.0f;
      const float z = 1.0f - std::fabs(u) - std::fabs(v);
      if (z < 0.0f) {
        const float fu = (1.0f - std::fabs(v)) * (u < 0.0f ? -1.0f : 1.0f);
        const float fv = (1.0f - std::fabs(u)) * (v < 0.0f ? -1.0f : 1.0f);
        u = fu;
        v = fv;
      }
      float d[4] = {u, v, z, 1.0f};
      NormalizeXyz(d);
      std::memcpy(entry[b], d, sizeof d);
    }
  }
};
inline const DirectionTableData kDirectionTable;

// The direction sums of a row to its quad's values: per output the mean direction moved into 0..1
// and, in alpha, its agreement with the texel's normal; the quad is marked computed (0). One
// division serves every output.
template <int kOutputs>
void StoreQuadValues(float sums[3][4], const uint8_t normal[4], const QuadScratch& quads, uint32_t quad) {
  float* const* planes = quads.planes;
  // Each output's weight (lane 3 of its sums) raised to the least weight, built in a register: the
  // sums were just stored, and a vector read of scalar stores would wait for them to retire.
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 w0 = _mm_loadu_ps(sums[0]);
  const __m128 w1 = kOutputs > 1 ? _mm_loadu_ps(sums[1]) : one, w2 = kOutputs > 2 ? _mm_loadu_ps(sums[2]) : one;
  // Lane 3 of each (one for an output not in use), then (w0, w1, w2, 1).
  const __m128 w01 = _mm_unpackhi_ps(w0, w1), w2One = _mm_unpackhi_ps(w2, one);
  __m128 weights = _mm_movehl_ps(w2One, w01);
  weights = _mm_max_ps(weights, _mm_setr_ps(kGiDirectionalMinWeight, kOutputs > 1 ? kGiDirectionalMinWeight : 1.0f,
                                            kOutputs > 2 ? kGiDirectionalMinWeight : 1.0f, 1.0f));
  alignas(16) float inverses[4];
  _mm_store_ps(inverses, _mm_div_ps(_mm_set1_ps(kGiDirectionalOne), weights));
  uint32_t normalWord;
  std::memcpy(&normalWord, normal, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i normalLanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(normalWord)), zero), zero);
  const __m128 nrm = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(normalLanes), _mm_set1_ps(kGiDirectionalNormalScale)),
                                _mm_set1_ps(kGiDirectionalOne));
  const __m128 h = _mm_setr_ps(kGiDirectionalQuadScale[0], kGiDirectionalQuadScale[1], kGiDirectionalQuadScale[2], 0.0f);
  for (int o = 0; o < kOutputs; ++o) {
    const __m128 d = _mm_mul_ps(_mm_loadu_ps(sums[o]), _mm_set1_ps(inverses[o]));
    alignas(16) float products[4];
    _mm_store_ps(products, _mm_mul_ps(nrm, d));
    const float t = products[0] + products[1] + products[2];
    // max(w, half) as w > half ? w : half (a not-a-number gives half) without a branch on the data.
    const float w =
        _mm_cvtss_f32(_mm_max_ss(_mm_set_ss((t + kGiDirectionalOne) * kGiDirectionalHalf), _mm_set_ss(kGiDirectionalHalf)));
    float* value = planes[o] + 4ull * quad;
    _mm_storeu_ps(value, _mm_add_ps(_mm_mul_ps(d, h), h));
    value[3] = w;
  }
  quads.marks[quad] = 0;
}

inline uint32_t TexelBytes(int32_t format) {
  switch (format) {
    case 0: return 8;
    case 2: case 4: case 5: case 6: return 4;
    default: return 0;
  }
}

// The call's skip threshold: the target's, or the reset value (every block computed) when the input
// set differs from the one whose hash is stored after the blocks' change accumulators (the new hash
// is stored).
inline float CallSkipThreshold(const GiSolveTarget& target, int32_t blockCount, const uint8_t* const* inputList,
                               int32_t sourceCount) {
  uint32_t stored;
  std::memcpy(&stored, target.blockChange + blockCount, 4);
  const bool changed = InputSetChanged(inputList, sourceCount, &stored);
  std::memcpy(target.blockChange + blockCount, &stored, 4);
  return changed ? kGiSolveResetValue : target.skipThreshold;
}

// Main-output copies c in [first, last) of a block, texelBytes each (none when 0), at x + y x pitch.
inline void CopyMainTexels(uint8_t* output, int32_t pitch, uint32_t texelBytes, const uint8_t* blob, const BlockLayout& l,
                           uint32_t first, uint32_t last) {
  if (texelBytes == 0) return;
  for (uint32_t c = first; c < last; ++c) {
    const uint64_t dst = U16(blob + l.copyDstX + 2ull * c) + uint64_t(U16(blob + l.copyDstY + 2ull * c)) * pitch;
    const uint64_t src = U16(blob + l.copySrcX + 2ull * c) + uint64_t(U16(blob + l.copySrcY + 2ull * c)) * pitch;
    std::memmove(output + dst * texelBytes, output + src * texelBytes, texelBytes);
  }
}

// After the last block: the directional copies carry plane values and marks (when any block has
// one), then per output in use the upsampler writes the quads marked 0 and the plain copies are
// replayed on the directional output (when any block has one).
inline void FinishDirectionalOutputs(const GiSolveTarget& target, const uint8_t* blob, const QuadScratch& quads,
                                     int outputs, bool anyDirectionalCopy, bool anyCopy) {
  const int32_t blockCount = I32(blob + 8);
  if (anyDirectionalCopy) {
    for (int32_t b = 0; b < blockCount; ++b) CopyQuads(blob, LayBlock(blob, b), quads, outputs, true);
  }
  const uint8_t* flags = QuadNeighbourFlags(blob);
  const uint64_t pitch = static_cast<uint32_t>(target.pitch);
  for (int o = 0; o < outputs; ++o) {
    uint32_t* out = target.directionalOutput[o];
    Upsample2xPacked(out, target.pitch, quads.planes[o], static_cast<int32_t>(quads.halfWidth),
                     static_cast<int32_t>(quads.halfHeight), flags, quads.marks, static_cast<uint32_t>(target.format),
                     target.rgbaOrder);
    if (!anyCopy) continue;
    for (int32_t b = 0; b < blockCount; ++b) {
      const BlockLayout l = LayBlock(blob, b);
      for (uint32_t c = l.directionalCopyCount; c < l.copyCount; ++c) {
        const uint64_t dst = U16(blob + l.copyDstX + 2ull * c) + U16(blob + l.copyDstY + 2ull * c) * pitch;
        const uint64_t src = U16(blob + l.copySrcX + 2ull * c) + U16(blob + l.copySrcY + 2ull * c) * pitch;
        out[dst] = out[src];
      }
    }
  }
}

}  // namespace gi_transfer
