#include "gi/runtime/kernels/compact_solve.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

#include "gi/data/binding/gi_key_list.h"
#include "gi/data/gi_upsample.h"
#include "gi/runtime/kernels/texel_constants.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/kernels/solve_quads.h"
#include "gi/runtime/kernels/transfer_block.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"

bool fmaDisabled = false;

namespace {

using namespace gi_transfer;

struct PlainMath {
  static float MulAdd(float a, float b, float c) { return a * b + c; }
};
struct FusedMath {
  static float MulAdd(float a, float b, float c) { return std::fma(a, b, c); }
};

// One row: the accumulators hold four lanes per channel; the even and odd quarters of each group of
// 16 inputs are the two halves of its two transposed groups of 8.
template <typename Math, bool kSplit>
void RowSum(const float* gather, const uint8_t* row, uint32_t rowBytes, uint32_t groups16, float colour[3]) {
  float even[3][4] = {}, odd[3][4] = {};
  for (uint32_t g = 0; g < groups16; ++g) {
    for (uint32_t half = 0; half < 2; ++half) {
      const float* group = gather + (2 * g + half) * 32;  // 8 vectors of 4 floats
      for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint32_t byteIndex = 8 * g + 4 * half + lane;
        const uint8_t byte = byteIndex < rowBytes ? row[byteIndex] : 0;
        const float wEven = static_cast<float>((byte & 0xF) * (byte & 0xF));
        const float wOdd = static_cast<float>((byte >> 4) * (byte >> 4));
        for (int c = 0; c < 3; ++c) {
          even[c][lane] = Math::MulAdd(wEven, group[c * 4 + lane], even[c][lane]);
          float& target = kSplit ? odd[c][lane] : even[c][lane];
          target = Math::MulAdd(wOdd, group[(4 + c) * 4 + lane], target);
        }
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    float lanes[4];
    for (int lane = 0; lane < 4; ++lane) lanes[lane] = (even[c][lane] + odd[c][lane]) * kGiSolveUnitWeight;
    colour[c] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  }
}

// Squared nibbles of every byte: [byte][0] the low one's, [byte][1] the high one's.
struct SquaredNibbles {
  float value[256][2];
  SquaredNibbles() {
    for (int i = 0; i < 256; ++i) {
      value[i][0] = static_cast<float>((i & 15) * (i & 15));
      value[i][1] = static_cast<float>((i >> 4) * (i >> 4));
    }
  }
};
const SquaredNibbles kSquaredNibbles;

// The squared low (even) and high (odd) nibbles of four bytes as floats, from the table.
void TableWeights(const uint8_t* row, uint32_t first, uint32_t rowBytes, __m128* even, __m128* odd) {
  uint8_t bytes[4];
  for (uint32_t lane = 0; lane < 4; ++lane) bytes[lane] = first + lane < rowBytes ? row[first + lane] : 0;
  *even = _mm_setr_ps(kSquaredNibbles.value[bytes[0]][0], kSquaredNibbles.value[bytes[1]][0],
                      kSquaredNibbles.value[bytes[2]][0], kSquaredNibbles.value[bytes[3]][0]);
  *odd = _mm_setr_ps(kSquaredNibbles.value[bytes[0]][1], kSquaredNibbles.value[bytes[1]][1],
                     kSquaredNibbles.value[bytes[2]][1], kSquaredNibbles.value[bytes[3]][1]);
}

void AccumulateGroup(const float* group, __m128 even, __m128 odd, __m128 acc[3]) {
  for (int c = 0; c < 3; ++c) {
    acc[c] = _mm_add_ps(_mm_mul_ps(even, _mm_loadu_ps(group + c * 4)), acc[c]);
    acc[c] = _mm_add_ps(_mm_mul_ps(odd, _mm_loadu_ps(group + (4 + c) * 4)), acc[c]);
  }
}

// The plain path four lanes at a time: the same operations in the same order as RowSum<PlainMath>.
// A full group of 16 weights (8 bytes) is squared in 16-bit lanes, exactly the table's values.
void RowSumSse(const float* gather, const uint8_t* row, uint32_t rowBytes, uint32_t groups16, float colour[3]) {
  __m128 acc[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  const __m128i zero = _mm_setzero_si128();
  for (uint32_t g = 0; g < groups16; ++g) {
    const float* group = gather + 2 * g * 32;
    if (8 * g + 8 <= rowBytes) {
      uint64_t word;
      std::memcpy(&word, row + 8 * g, 8);
      const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(word)), zero);
      const __m128i low = _mm_and_si128(bytes, _mm_set1_epi16(0xF));
      const __m128i high = _mm_srli_epi16(bytes, 4);
      const __m128i lowSquares = _mm_mullo_epi16(low, low);
      const __m128i highSquares = _mm_mullo_epi16(high, high);
      AccumulateGroup(group, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lowSquares, zero)),
                      _mm_cvtepi32_ps(_mm_unpacklo_epi16(highSquares, zero)), acc);
      AccumulateGroup(group + 32, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lowSquares, zero)),
                      _mm_cvtepi32_ps(_mm_unpackhi_epi16(highSquares, zero)), acc);
      continue;
    }
    for (uint32_t half = 0; half < 2; ++half) {
      __m128 even, odd;
      TableWeights(row, 8 * g + 4 * half, rowBytes, &even, &odd);
      AccumulateGroup(group + half * 32, even, odd, acc);
    }
  }
  const __m128 unit = _mm_set1_ps(kGiSolveUnitWeight);
  for (int c = 0; c < 3; ++c) {
    // (even + 0) x unit, as the scalar form adds its empty odd accumulator.
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_mul_ps(_mm_add_ps(acc[c], _mm_setzero_ps()), unit));
    colour[c] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  }
}



// The current texels of a skipped block's quads, byte-averaged (rounding up) column by column.
void ReadBackQuads(const GiSolveTarget& target, const uint8_t* blob, const BlockLayout& l, const QuadScratch& q,
                   int outputs) {
  const uint64_t pitch = static_cast<uint32_t>(target.directionalPitch);
  const int redByte = target.rgbaOrder == 0 ? 2 : 0;
  for (uint32_t r = 0; r < l.directionalTexelCount; ++r) {
    const uint32_t qx = U16(blob + l.texelX + 2ull * r) >> 1, qy = U16(blob + l.texelY + 2ull * r) >> 1;
    const uint32_t quad = qy * q.halfWidth + qx;
    for (int o = 0; o < outputs; ++o) {
      const uint32_t* top = target.directionalOutput[o] + 2ull * qx + 2ull * qy * pitch;
      const uint32_t* bottom = top + pitch;
      float* value = q.planes[o] + 4ull * quad;
      for (int lane = 0; lane < 4; ++lane) {
        const int byte = lane == 0 ? redByte : (lane == 2 ? 2 - redByte : lane);
        const uint32_t shift = 8u * uint32_t(byte);
        const uint32_t left = (((top[0] >> shift) & 0xFF) + ((bottom[0] >> shift) & 0xFF) + 1) >> 1;
        const uint32_t right = (((top[1] >> shift) & 0xFF) + ((bottom[1] >> shift) & 0xFF) + 1) >> 1;
        value[lane] = static_cast<float>((left + right + 1) >> 1) * kGiDirectionalByteUnit;
      }
    }
    q.marks[quad] = kGiQuadKeep;
  }
}

// Entry i of the transposed gather area: channel c (3: the luminance the luma kernel stores there).
float GatherValue(const float* gather, uint32_t i, int c) {
  return gather[32ull * (i >> 3) + ((i & 1) ? 16 : 0) + 4 * c + ((i & 7) >> 1)];
}

// The direction sums of one group of 8 inputs (entries first .. first + 7, transposed), with the
// squared weights of its even and odd entries. Inline and unrolled, so that the caller's nine sums
// stay in registers: through memory every add would wait on the last one's store.
template <int kOutputs>
[[gnu::always_inline]] inline void DirectionGroup(const float* group, const uint8_t* directions, uint32_t first,
                                                  uint32_t n, const __m128 weights[2], __m128 acc[3][3]) {
#pragma GCC unroll 2
  for (uint32_t parity = 0; parity < 2; ++parity) {
    __m128 t[4];
#pragma GCC unroll 4
    for (uint32_t lane = 0; lane < 4; ++lane) {
      const uint32_t i = first + 2 * lane + parity;
      t[lane] = _mm_load_ps(kDirectionTable.entry[i < n ? directions[i] : 0]);
    }
    // x, y and z of the four entries, one vector each.
    const __m128 low01 = _mm_unpacklo_ps(t[0], t[1]), low23 = _mm_unpacklo_ps(t[2], t[3]);
    const __m128 high01 = _mm_unpackhi_ps(t[0], t[1]), high23 = _mm_unpackhi_ps(t[2], t[3]);
    const __m128 component[3] = {_mm_movelh_ps(low01, low23), _mm_movehl_ps(low23, low01),
                                 _mm_movelh_ps(high01, high23)};
#pragma GCC unroll 3
    for (int o = 0; o < kOutputs; ++o) {
      const __m128 weighted =
          _mm_mul_ps(weights[parity], _mm_loadu_ps(group + 16 * parity + 4 * (kOutputs == 3 ? o : 3)));
#pragma GCC unroll 3
      for (int j = 0; j < 3; ++j) acc[o][j] = _mm_add_ps(_mm_mul_ps(weighted, component[j]), acc[o][j]);
    }
  }
}

// The direction sums of one row: for every input, its weighted value per accumulator times its
// direction's table entry. kOutputs 3 sums red, green and blue, 1 the luminance.
template <typename Math, int kOutputs>
void DirectionSums(const float* gather, const uint8_t* row, const uint8_t* directions, uint32_t n,
                   const float weightSums[3], float sums[3][4]) {
  for (int o = 0; o < kOutputs; ++o)
    for (int lane = 0; lane < 4; ++lane) sums[o][lane] = 0.0f;
  if constexpr (std::is_same_v<Math, PlainMath>) {
    // Four inputs at a time on the transposed gather: acc[o][j] holds component j of the direction
    // sum of output o, one lane per input position; the lanes are summed at the end. Every table
    // entry's weight (lane 3) is one, so the weight sums are the row's own sums (weightSums).
    __m128 acc[3][3];
    for (auto& output : acc)
      for (__m128& component : output) component = _mm_setzero_ps();
    const uint32_t rowBytes = (n + 1) / 2;
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t first = 0; first < n; first += 8) {
      const float* group = gather + 4ull * first;
      __m128 weights[2];
      if (first % 16 == 0 && first / 2 + 8 <= rowBytes) {
        // Sixteen weights squared in 16-bit lanes, as the row sum does; the next 8 inputs take the
        // upper halves.
        uint64_t word;
        std::memcpy(&word, row + first / 2, 8);
        const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(word)), zero);
        const __m128i low = _mm_and_si128(bytes, _mm_set1_epi16(0xF)), high = _mm_srli_epi16(bytes, 4);
        const __m128i lowSquares = _mm_mullo_epi16(low, low), highSquares = _mm_mullo_epi16(high, high);
        __m128 next[2] = {_mm_cvtepi32_ps(_mm_unpackhi_epi16(lowSquares, zero)),
                          _mm_cvtepi32_ps(_mm_unpackhi_epi16(highSquares, zero))};
        weights[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lowSquares, zero));
        weights[1] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(highSquares, zero));
        DirectionGroup<kOutputs>(group, directions, first, n, weights, acc);
        if (first + 8 < n) DirectionGroup<kOutputs>(group + 32, directions, first + 8, n, next, acc);
        first += 8;
        continue;
      }
      TableWeights(row, first / 2, rowBytes, &weights[0], &weights[1]);
      DirectionGroup<kOutputs>(group, directions, first, n, weights, acc);
    }
    // Per component (lane 0 + lane 1) + (lane 2 + lane 3), the three components side by side, and
    // the weight sum in lane 3: one whole-vector store per output, which the quad store reads back
    // as a whole vector (scalar stores read as one vector would wait for the stores to retire).
    for (int o = 0; o < kOutputs; ++o) {
      __m128 x = acc[o][0], y = acc[o][1], z = acc[o][2], w = _mm_setzero_ps();
      _MM_TRANSPOSE4_PS(x, y, z, w);
      const __m128 components = _mm_add_ps(_mm_add_ps(x, y), _mm_add_ps(z, w));
      const __m128 tail = _mm_unpackhi_ps(components, _mm_set1_ps(weightSums[o]));  // z, weight, -, -
      _mm_storeu_ps(sums[o], _mm_shuffle_ps(components, tail, _MM_SHUFFLE(1, 0, 1, 0)));
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      const float w = kSquaredNibbles.value[row[i >> 1]][i & 1];
      const float* entry = kDirectionTable.entry[directions[i]];
      for (int o = 0; o < kOutputs; ++o) {
        const float weighted = w * GatherValue(gather, i, kOutputs == 3 ? o : 3);
        for (int lane = 0; lane < 4; ++lane) sums[o][lane] = Math::MulAdd(weighted, entry[lane], sums[o][lane]);
      }
    }
  }
}

// kOutputs 0: the plain kernel; 3: also the red, green and blue directional outputs; 1: also the
// luminance one.
template <typename Math, bool kSplit, int kOutputs>
bool SolveBlocksCompact(const GiSolveTarget& target, const uint8_t* blob, const uint8_t* const* inputList,
                        float* scratch, int32_t* computedTexelCount) {
  *computedTexelCount = 0;
  const int32_t blockCount = I32(blob + 8);
  const int32_t sourceCount = I32(blob + 12);
  QuadScratch quads;
  float* gather = scratch;
  if constexpr (kOutputs > 0) {
    quads = LayQuadScratch(blob, scratch, kOutputs);
    std::memset(quads.marks, kGiQuadKeep, QuadMarksBytes(quads.halfWidth, quads.halfHeight));
    // A quad no block computes or reads back may still be a named neighbour of one that is: it
    // blends in as zero, not as whatever an earlier call left in the scratch.
    std::memset(quads.planes[0], 0, 16ull * kOutputs * quads.halfWidth * quads.halfHeight);
    gather = quads.gather;
  }
  const float threshold = CallSkipThreshold(target, blockCount, inputList, sourceCount);
  const float biasTerm = target.skipBias * kGiSolveBiasFactor;
  const uint32_t texelBytes = TexelBytes(target.format);
  auto* output = static_cast<uint8_t*>(target.mainOutput);
  bool anyDirectionalCopy = false, anyCopy = false;

  for (int32_t b = 0; b < blockCount; ++b) {
    const BlockLayout l = LayBlock(blob, b);
    anyDirectionalCopy = anyDirectionalCopy || l.directionalCopyCount > 0;
    anyCopy = anyCopy || l.copyCount > 0;
    const uint32_t n = l.inputCount;
    float blockSum[4] = {0, 0, 0, 0};
    GatherBlockInputs(
        blob, l, sourceCount, inputList, gather, kGiSolveInputScaleFactor, [](__m128 element) { return element; },
        [&](const uint8_t* source, __m128 sum) {
          alignas(16) float sourceSum[4];
          _mm_store_ps(sourceSum, sum);
          if (U32(source + kGiTexelBufferChangeOverride) != 0) sourceSum[3] = kGiSolveOverrideValue;
          for (int c = 0; c < 4; ++c) blockSum[c] += sourceSum[c];
        });
    const uint32_t groups16 = (n + 15) / 16;
    std::memset(gather + 4ull * n, 0, 16ull * (16 * groups16 - n));

    if (threshold > 0.0f) {
      const float luminance = blockSum[0] * kGiSolveChangeWeights[0] + blockSum[1] * kGiSolveChangeWeights[1] +
                              blockSum[2] * kGiSolveChangeWeights[2];
      const float previous = target.blockChange[b];
      // A not-a-number accumulator counts as 0.
      const float acc = (previous > 0.0f ? previous : 0.0f) + blockSum[3];
      target.blockChange[b] = acc;
      const float ratio = acc / (luminance + biasTerm);
      if (threshold > ratio) {  // unordered: computed
        if constexpr (kOutputs > 0) {
          ReadBackQuads(target, blob, l, quads, kOutputs);
          CopyQuads(blob, l, quads, kOutputs, false);
        }
        continue;
      }
    }
    target.blockChange[b] = kGiSolveResetValue;
    *computedTexelCount += static_cast<int32_t>(l.texelCount);

    // Channel-major groups of 8: vectors 0-2 the even entries' r, g, b; 4-6 the odd ones' (3 and 7
    // take the alphas, which no row reads, or the luminance of the luma kernel).
    for (uint32_t g = 0; g < 2 * groups16; ++g) {
      float* group = gather + 32ull * g;
      __m128 e0 = _mm_loadu_ps(group), o0 = _mm_loadu_ps(group + 4), e1 = _mm_loadu_ps(group + 8),
             o1 = _mm_loadu_ps(group + 12), e2 = _mm_loadu_ps(group + 16), o2 = _mm_loadu_ps(group + 20),
             e3 = _mm_loadu_ps(group + 24), o3 = _mm_loadu_ps(group + 28);
      _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
      _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
      if constexpr (kOutputs == 1) {
        const __m128 wr = _mm_set1_ps(kGiDirectionalLumaWeights[0]), wg = _mm_set1_ps(kGiDirectionalLumaWeights[1]),
                     wb = _mm_set1_ps(kGiDirectionalLumaWeights[2]);
        e3 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e0, wr), _mm_mul_ps(e1, wg)), _mm_mul_ps(e2, wb));
        o3 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(o0, wr), _mm_mul_ps(o1, wg)), _mm_mul_ps(o2, wb));
      }
      _mm_storeu_ps(group, e0);
      _mm_storeu_ps(group + 4, e1);
      _mm_storeu_ps(group + 8, e2);
      _mm_storeu_ps(group + 12, e3);
      _mm_storeu_ps(group + 16, o0);
      _mm_storeu_ps(group + 20, o1);
      _mm_storeu_ps(group + 24, o2);
      _mm_storeu_ps(group + 28, o3);
    }

    const uint32_t rowBytes = (n + 1) / 2;
    const auto solveRow = [&](uint32_t r) {
      const uint8_t* row = blob + l.weights + uint64_t(r) * rowBytes;
      float colour[3];
      if constexpr (kSplit) {
        RowSum<Math, kSplit>(gather, row, rowBytes, groups16, colour);
      } else {
        RowSumSse(gather, row, rowBytes, groups16, colour);
      }
      GiTexelColor texel{};
      texel.r = (colour[0] > 0.0f ? colour[0] : 0.0f) * target.scale;
      texel.g = (colour[1] > 0.0f ? colour[1] : 0.0f) * target.scale;
      texel.b = (colour[2] > 0.0f ? colour[2] : 0.0f) * target.scale;
      texel.a = 0.0f * target.scale;
      const uint32_t x = U16(blob + l.texelX + 2ull * r), y = U16(blob + l.texelY + 2ull * r);
      if (texelBytes != 0) {
        PackTexel(texel, static_cast<GiTexelFormat>(target.format), x + y * uint32_t(target.pitch), output,
                  target.rgbaOrder);
      }
      if constexpr (kOutputs > 0) {
        if (r < l.directionalTexelCount) {
          float sums[3][4], weightSums[3];
          for (int c = 0; c < 3; ++c) weightSums[c] = colour[c] / kGiSolveUnitWeight;
          if constexpr (kOutputs == 1) {
            weightSums[0] = weightSums[0] * kGiDirectionalLumaWeights[0] + weightSums[1] * kGiDirectionalLumaWeights[1] +
                            weightSums[2] * kGiDirectionalLumaWeights[2];
          }
          DirectionSums<Math, kOutputs>(gather, row, blob + l.direction + uint64_t(r) * n, n, weightSums, sums);
          const uint32_t quad = QuadIndex(quads, x, y);
          StoreQuadValues<kOutputs>(sums, blob + l.normals + 4ull * r, quads, quad);
        }
      }
    };
    const auto solveRows = [&](uint32_t first, uint32_t last) {
      for (uint32_t r = first; r < last; ++r) solveRow(r);
    };
    SolveBlockInOrder(l, kOutputs > 0, solveRows, [&](uint32_t first, uint32_t last) {
      CopyMainTexels(output, target.pitch, texelBytes, blob, l, first, last);
    });
  }

  if constexpr (kOutputs > 0) FinishDirectionalOutputs(target, blob, quads, kOutputs, anyDirectionalCopy, anyCopy);
  return true;
}

// Compiled for processors with FMA4; reached only when the processor reports it.
__attribute__((target("fma4"))) bool SolveBlocksCompactFma4(const GiSolveTarget& target, const uint8_t* blob,
                                                            const uint8_t* const* inputList, float* scratch,
                                                            int32_t* computedTexelCount) {
  return SolveBlocksCompact<FusedMath, true, 0>(target, blob, inputList, scratch, computedTexelCount);
}

__attribute__((target("fma4"))) bool SolveBlocksDirectionalFma4(const GiSolveTarget& target, const uint8_t* blob,
                                                                const uint8_t* const* inputList, float* scratch,
                                                                int32_t* computedTexelCount) {
  if (DirectionalOutputsInUse(target) == 3) {
    return SolveBlocksCompact<FusedMath, true, 3>(target, blob, inputList, scratch, computedTexelCount);
  }
  return SolveBlocksCompact<FusedMath, true, 1>(target, blob, inputList, scratch, computedTexelCount);
}

// The directional kernels by name: red, green and blue outputs, or the luminance one.
template <typename Math, bool kSplit>
bool SolveBlocksDirectionalRgb(const GiSolveTarget& target, const uint8_t* blob, const uint8_t* const* inputList,
                               float* scratch, int32_t* computedTexelCount) {
  return SolveBlocksCompact<Math, kSplit, 3>(target, blob, inputList, scratch, computedTexelCount);
}
template <typename Math, bool kSplit>
bool SolveBlocksDirectionalLuma(const GiSolveTarget& target, const uint8_t* blob, const uint8_t* const* inputList,
                                float* scratch, int32_t* computedTexelCount) {
  return SolveBlocksCompact<Math, kSplit, 1>(target, blob, inputList, scratch, computedTexelCount);
}

}  // namespace

bool SolveOutputsCompactPath(bool fused, const GiSolveTarget& target, const uint8_t* transferData,
                             const uint8_t* const* inputList, float* scratch, int32_t* computedTexelCount) {
  return fused ? SolveBlocksCompact<FusedMath, true, 0>(target, transferData, inputList, scratch, computedTexelCount)
               : SolveBlocksCompact<PlainMath, false, 0>(target, transferData, inputList, scratch, computedTexelCount);
}

int DirectionalOutputsInUse(const GiSolveTarget& target) {
  if (target.directionalOutput[0] == nullptr) return 0;
  return target.directionalOutput[1] != nullptr && target.directionalOutput[2] != nullptr ? 3 : 1;
}

uint64_t CompactSolveScratchBytes(const uint8_t* transferData, int outputs) {
  const uint32_t largest = LargestInputCount(transferData);
  uint64_t bytes = 16ull * 16 * ((largest + 15) / 16);
  if (outputs > 0) {
    const uint32_t halfWidth = U16(transferData + 16) / 2u, halfHeight = U16(transferData + 18) / 2u;
    bytes += QuadMarksBytes(halfWidth, halfHeight) + 16ull * outputs * halfWidth * halfHeight;
  }
  return bytes;
}

bool SolveOutputsCompactDirectionalPath(bool fused, const GiSolveTarget& target, const uint8_t* transferData,
                                        const uint8_t* const* inputList, float* scratch, int32_t* computedTexelCount) {
  if (DirectionalOutputsInUse(target) == 3) {
    return fused ? SolveBlocksDirectionalRgb<FusedMath, true>(target, transferData, inputList, scratch, computedTexelCount)
                 : SolveBlocksDirectionalRgb<PlainMath, false>(target, transferData, inputList, scratch, computedTexelCount);
  }
  return fused ? SolveBlocksDirectionalLuma<FusedMath, true>(target, transferData, inputList, scratch, computedTexelCount)
               : SolveBlocksDirectionalLuma<PlainMath, false>(target, transferData, inputList, scratch, computedTexelCount);
}

bool SolveOutputsCompactDirectional(const GiSolveTarget& target, const uint8_t* transferData,
                                    const uint8_t* const* inputList, float* scratch, int32_t* computedTexelCount) {
  if ((GiCpuFeatures() & kGiCpuFma4) != 0 && !fmaDisabled) {
    return SolveBlocksDirectionalFma4(target, transferData, inputList, scratch, computedTexelCount);
  }
  return SolveOutputsCompactDirectionalPath(false, target, transferData, inputList, scratch, computedTexelCount);
}

bool SolveOutputsCompact(const GiSolveTarget& target, const uint8_t* transferData, const uint8_t* const* inputList,
                         float* scratch, int32_t* computedTexelCount) {
  if ((GiCpuFeatures() & kGiCpuFma4) != 0 && !fmaDisabled) {
    return SolveBlocksCompactFma4(target, transferData, inputList, scratch, computedTexelCount);
  }
  return SolveBlocksCompact<PlainMath, false, 0>(target, transferData, inputList, scratch, computedTexelCount);
}

bool ValidateTransferData(const uint8_t* blob, uint64_t bytes, int32_t pitch, const uint8_t* const* sources,
                          const uint64_t* sourceBytes, int32_t sourceCount) {
  if (blob == nullptr || bytes < 32) {
    GiReport(16, "GI transfer data: %llu bytes hold no header", static_cast<unsigned long long>(bytes));
    return false;
  }
  const int32_t blockCount = I32(blob + 8);
  const int32_t blobSources = I32(blob + 12);
  const uint32_t width = U16(blob + 16), height = U16(blob + 18);
  if (blockCount < 0 || blobSources < 0 || blobSources != sourceCount || 32 + 32 * uint64_t(blockCount) > bytes) {
    GiReport(16, "GI transfer data: %d blocks and %d sources do not fit %llu bytes", blockCount, blobSources,
             static_cast<unsigned long long>(bytes));
    return false;
  }
  if (pitch < 0 || width > static_cast<uint32_t>(pitch)) {
    GiReport(16, "GI transfer data: width %u passes the pitch %d", width, pitch);
    return false;
  }
  if (!TransferSourcesFit(sources, sourceBytes, sourceCount)) return false;
  // The upsampler reads the neighbour flags of the quads a directional call computes (those of the
  // directional texels and their copies' destinations) and the neighbours they name.
  const uint32_t halfWidth = width / 2, halfHeight = height / 2;
  const uint64_t flagsAt = static_cast<uint64_t>(QuadNeighbourFlags(blob) - blob);
  const auto quadOk = [&](uint64_t xAt, uint64_t yAt) {
    const uint32_t qx = U16(blob + xAt) >> 1, qy = U16(blob + yAt) >> 1;
    if (qx >= halfWidth || qy >= halfHeight || flagsAt + uint64_t(halfWidth) * halfHeight > bytes) return false;
    const uint8_t f = blob[flagsAt + uint64_t(qy) * halfWidth + qx];
    const bool left = qx > 0, right = qx + 1 < halfWidth, above = qy > 0, below = qy + 1 < halfHeight;
    return (left || !(f & (kGiNeighbourLeft | kGiNeighbourAboveLeft | kGiNeighbourBelowLeft))) &&
           (right || !(f & (kGiNeighbourRight | kGiNeighbourAboveRight | kGiNeighbourBelowRight))) &&
           (above || !(f & (kGiNeighbourAbove | kGiNeighbourAboveLeft | kGiNeighbourAboveRight))) &&
           (below || !(f & (kGiNeighbourBelow | kGiNeighbourBelowLeft | kGiNeighbourBelowRight)));
  };
  for (int32_t b = 0; b < blockCount; ++b) {
    const BlockLayout l = LayBlock(blob, b);
    if (l.weightShift > 1) {
      GiReport(16, "GI transfer data: block %d has weight shift %u", b, l.weightShift);
      return false;
    }
    if (l.data < 0 || l.end > bytes || uint64_t(l.sourceCountWords) * 2 < uint64_t(sourceCount) ||
        l.directionalTexelCount > l.texelCount || l.directionalCopyCount > l.copyCount) {
      GiReport(16, "GI transfer data: block %d lies outside the %llu bytes", b, static_cast<unsigned long long>(bytes));
      return false;
    }
    if (!BlockInputsFit(blob, l, b, sources, sourceCount)) return false;
    for (uint32_t r = 0; r < l.texelCount; ++r) {
      if (U16(blob + l.texelX + 2ull * r) >= width || U16(blob + l.texelY + 2ull * r) >= height) {
        GiReport(16, "GI transfer data: block %d texel %u lies outside %u x %u", b, r, width, height);
        return false;
      }
    }
    // A directional texel or copy stands for its quad, which must lie in the half image.
    for (uint32_t r = 0; r < l.directionalTexelCount; ++r) {
      if (!quadOk(l.texelX + 2ull * r, l.texelY + 2ull * r)) {
        GiReport(16, "GI transfer data: block %d directional texel %u has no quad or bad neighbour flags", b, r);
        return false;
      }
    }
    for (uint32_t c = 0; c < l.directionalCopyCount; ++c) {
      if (!quadOk(l.copyDstX + 2ull * c, l.copyDstY + 2ull * c) || !quadOk(l.copySrcX + 2ull * c, l.copySrcY + 2ull * c)) {
        GiReport(16, "GI transfer data: block %d directional copy %u has no quad or bad neighbour flags", b, c);
        return false;
      }
    }
    for (uint32_t c = 0; c < l.copyCount; ++c) {
      if (U16(blob + l.copyDstX + 2ull * c) >= width || U16(blob + l.copyDstY + 2ull * c) >= height ||
          U16(blob + l.copySrcX + 2ull * c) >= width || U16(blob + l.copySrcY + 2ull * c) >= height) {
        GiReport(16, "GI transfer data: block %d copy %u lies outside %u x %u", b, c, width, height);
        return false;
      }
    }
  }
  return true;
}
