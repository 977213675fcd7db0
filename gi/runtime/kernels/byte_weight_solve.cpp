/*
 * Solves output texels block by block as weighted sums of the block's inputs, with one byte per
 * weight. Each block's inputs are first scaled into the gather area, and their sum decides with
 * the block's stored change whether the block is skipped or solved. Solved rows go straight to the
 * main output, while directional rows also leave a value per quad in scratch, which is turned into
 * the directional outputs after the last block. The blockChange array carries state from call to
 * call, so a caller has to keep it between calls.
 */
#include "gi/runtime/kernels/byte_weight_solve.h"

#include <emmintrin.h>

#include <cstring>
#include <utility>

#include "gi/data/binding/gi_key_list.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_texel_value.h"
#include "gi/data/gi_upsample.h"
#include "gi/runtime/kernels/solve_quads.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/kernels/transfer_block.h"

namespace {

using namespace gi_transfer;

// The block's inputs into the gather area, each scaled in all four lanes; blockSum gets every present
// source's sum, with lane 3 cleared for a source whose buffer overrides its change.
void GatherInputs(const uint8_t* blob, const BlockLayout& l, int32_t sourceCount, const uint8_t* const* inputList,
                  float* gather, __m128* blockSum) {
  __m128 total = _mm_setzero_ps();
  GatherBlockInputs(
      blob, l, sourceCount, inputList, gather, kGiByteSolveInputScaleFactor, [](__m128 element) { return element; },
      [&](const uint8_t* source, __m128 sum) {
        // An overriding source adds no change to the block's accumulator, but its colour still
        // counts in the luminance that the change is measured against.
        if (U32(source + kGiTexelBufferChangeOverride) != 0) {
          alignas(16) float lanes[4];
          _mm_store_ps(lanes, sum);
          lanes[3] = 0.0f;
          sum = _mm_load_ps(lanes);
        }
        total = _mm_add_ps(total, sum);
      });
  *blockSum = total;
}

// A skipped block's quads from the current directional texels: per byte position the four bytes'
// mean, red first, to 0..1; each quad marked 1 so that the upsampler leaves it.
void ReadBackQuadAverages(const GiSolveTarget& target, const uint8_t* blob, const BlockLayout& l, const QuadScratch& q,
                          int outputs) {
  // Widened to 64 bits so that the row offset below cannot wrap. The pitch counts texels, not
  // bytes.
  const uint64_t pitch = static_cast<uint32_t>(target.directionalPitch);
  for (uint32_t r = 0; r < l.directionalTexelCount; ++r) {
    // Halving finds the 2 x 2 quad that holds the texel: texel (5, 2) lies in quad (2, 1), whose
    // top left texel is (4, 2). With a half width of 8 its index is 1 * 8 + 2 = 10.
    const uint32_t qx = U16(blob + l.texelX + 2ull * r) >> 1, qy = U16(blob + l.texelY + 2ull * r) >> 1;
    const uint32_t quad = qy * q.halfWidth + qx;
    for (int o = 0; o < outputs; ++o) {
      const uint32_t* top = target.directionalOutput[o] + 2ull * qx + 2ull * qy * pitch;
      const uint32_t texels[4] = {top[0], top[1], top[pitch], top[pitch + 1]};
      float bytes[4];
      for (int position = 0; position < 4; ++position) {
        float sum = 0.0f;
        for (uint32_t t : texels) sum += static_cast<float>((t >> (8 * position)) & 0xFF);
        // The mean keeps its fraction: bytes 10, 11, 11 and 11 give 10.75.
        bytes[position] = sum * kGiByteSolveByteAverage;
      }
      // With rgbaOrder 0 the lowest byte is blue, so the swap brings red to lane 0, where the
      // planes expect it.
      if (target.rgbaOrder == 0) std::swap(bytes[0], bytes[2]);
      float* value = q.planes[o] + 4ull * quad;
      for (int lane = 0; lane < 4; ++lane) value[lane] = bytes[lane] * kGiDirectionalByteUnit;
    }
    q.marks[quad] = 1;
  }
}

// kOutputs 0: main output only; 3: red, green and blue directional outputs; 1: the luminance one.
template <int kOutputs>
bool SolveByteWeights(const GiSolveTarget& target, const uint8_t* blob, const uint8_t* const* inputList,
                      float* scratch, int32_t* computedTexelCount) {
  *computedTexelCount = 0;
  const int32_t blockCount = I32(blob + 8), sourceCount = I32(blob + 12);
  QuadScratch quads;
  float* gather = scratch;
  if constexpr (kOutputs > 0) {
    // Three planes are laid out even for the luminance output alone, which matches
    // ByteWeightSolveScratchBytes. The gather area follows them, so a different plane count here
    // would move it.
    quads = LayQuadScratch(blob, scratch, 3);
    std::memset(quads.marks, kGiQuadKeep, QuadMarksBytes(quads.halfWidth, quads.halfHeight));
    // A named neighbour no block computes or reads back blends in as zero, not as an earlier call's.
    std::memset(quads.planes[0], 0, 48ull * quads.halfWidth * quads.halfHeight);
    gather = quads.gather;
  }
  const float threshold = CallSkipThreshold(target, blockCount, inputList, sourceCount);
  const float biasTerm = target.skipBias * kGiSolveBiasFactor;
  const uint32_t texelBytes = TexelBytes(target.format);
  auto* output = static_cast<uint8_t*>(target.mainOutput);
  const __m128 scale = _mm_set1_ps(target.scale), zero = _mm_setzero_ps();
  const __m128 luma = _mm_setr_ps(kGiDirectionalLumaWeights[0], kGiDirectionalLumaWeights[1], kGiDirectionalLumaWeights[2], 0.0f);
  bool anyDirectionalCopy = false, anyCopy = false;

  for (int32_t b = 0; b < blockCount; ++b) {
    const BlockLayout l = LayBlock(blob, b);
    // Noted before the skip test, so that the copies of skipped blocks count for the final step as
    // well.
    anyDirectionalCopy = anyDirectionalCopy || l.directionalCopyCount > 0;
    anyCopy = anyCopy || l.copyCount > 0;
    const uint32_t n = l.inputCount;
    __m128 blockSum;
    // Every block overwrites the gather area from its start, so a block's rows must be finished
    // before the next block is gathered.
    GatherInputs(blob, l, sourceCount, inputList, gather, &blockSum);
    // A threshold of 0 or less turns skipping off, and every block is then solved.
    if (threshold > 0.0f) {
      alignas(16) float sum[4];
      _mm_store_ps(sum, blockSum);
      const float luminance = sum[0] * kGiSolveChangeWeights[0] + sum[1] * kGiSolveChangeWeights[1] +
                              sum[2] * kGiSolveChangeWeights[2];
      const float previous = target.blockChange[b];
      // A negative or not-a-number value fails the comparison and restarts from 0.
      const float acc = (previous > 0.0f ? previous : 0.0f) + sum[3];
      // Stored before the test, so that small changes add up over calls until they matter. With
      // threshold 0.1, a divisor of 2 and a change of 0.08 per call from 0, the ratios are 0.04,
      // 0.08 and 0.12, and the third call solves the block.
      target.blockChange[b] = acc;
      // Written so that a not-a-number ratio, such as 0 / 0, compares false and the block is
      // solved.
      if (threshold > acc / (luminance + biasTerm)) {
        if constexpr (kOutputs > 0) {
          // The main texels of a skipped block stay as they are, but its quads must still be
          // filled, because quads of solved blocks may blend with them.
          ReadBackQuadAverages(target, blob, l, quads, kOutputs);
          CopyQuads(blob, l, quads, kOutputs, true);
        }
        continue;
      }
    }
    target.blockChange[b] = kGiSolveResetValue;
    *computedTexelCount += static_cast<int32_t>(l.texelCount);

    // Row r's texel from its sum: the lane-wise maximum with 0, times the scale, encoded.
    const auto storeMain = [&](uint32_t r, __m128 sum) {
      const uint32_t x = U16(blob + l.texelX + 2ull * r), y = U16(blob + l.texelY + 2ull * r);
      GiTexelColor colour;
      // The operand order matters: the maximum returns its second operand when either is not a
      // number, so such a sum becomes 0.
      _mm_storeu_ps(&colour.r, _mm_mul_ps(_mm_max_ps(sum, zero), scale));
      const uint64_t texel = PackTexelValue(colour, static_cast<uint32_t>(target.format), target.rgbaOrder);
      // The pitch counts texels: x 3, y 2, pitch 64 and 4 bytes per texel give offset (3 + 128) *
      // 4 = 524. A format of size 0 writes nothing.
      if (texelBytes != 0) std::memcpy(output + (x + uint64_t(y) * uint32_t(target.pitch)) * texelBytes, &texel, texelBytes);
    };
    // A directional row: the main sum and the direction sums in one pass over the inputs.
    const auto solveDirectionalRow = [&](uint32_t r) {
      // Weights and directions both hold one byte per input, so row r starts r * n bytes into
      // each.
      const uint8_t* row = blob + l.weights + uint64_t(r) * n;
      const uint8_t* directions = blob + l.direction + uint64_t(r) * n;
      __m128 sum = zero;
      __m128 acc[3] = {zero, zero, zero};
      for (uint32_t i = 0; i < n; ++i) {
        const __m128 g = _mm_loadu_ps(gather + 4ull * i);
        const __m128 w = _mm_set1_ps(static_cast<float>(row[i]));
        sum = _mm_add_ps(sum, _mm_mul_ps(w, g));
        if constexpr (kOutputs > 0) {
          const __m128 entry = _mm_load_ps(kDirectionTable.entry[directions[i]]);
          if constexpr (kOutputs == 3) {
            alignas(16) float lanes[4];
            // Each channel's weighted input scales the whole direction entry, so every colour
            // channel gathers its own direction sum.
            _mm_store_ps(lanes, _mm_mul_ps(g, w));
            for (int c = 0; c < 3; ++c) acc[c] = _mm_add_ps(acc[c], _mm_mul_ps(_mm_set1_ps(lanes[c]), entry));
          } else {
            alignas(16) float lanes[4];
            // The fourth luma weight is 0, which keeps lane 3 out of the luminance.
            _mm_store_ps(lanes, _mm_mul_ps(g, luma));
            const float luminance = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            acc[0] = _mm_add_ps(acc[0], _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(luminance), w), entry));
          }
        }
      }
      storeMain(r, sum);
      if constexpr (kOutputs > 0) {
        float sums[3][4];
        for (int o = 0; o < kOutputs; ++o) _mm_storeu_ps(sums[o], acc[o]);
        const uint32_t quad = QuadIndex(quads, U16(blob + l.texelX + 2ull * r), U16(blob + l.texelY + 2ull * r));
        StoreQuadValues<kOutputs>(sums, blob + l.normals + 4ull * r, quads, quad);
      }
    };
    // The other rows four at a time (the same sums, each in input order), then one by one.
    const auto solveRows = [&](uint32_t first, uint32_t last) {
      // The first row alone decides for the whole range, so a range must not run from directional
      // rows into plain ones.
      if (kOutputs > 0 && first < l.directionalTexelCount) {
        for (uint32_t r = first; r < last; ++r) solveDirectionalRow(r);
        return;
      }
      uint32_t r = first;
      // Ten rows from 0 run as 0 to 3 and 4 to 7, then 8 and 9 singly.
      for (; r + 4 <= last; r += 4) {
        __m128 sums[4];
        RowSums4(gather, blob + l.weights + uint64_t(r) * n, n, sums);
        for (uint32_t q = 0; q < 4; ++q) storeMain(r + q, sums[q]);
      }
      for (; r < last; ++r) storeMain(r, RowSum(gather, blob + l.weights + uint64_t(r) * n, n));
    };
    SolveBlockInOrder(l, kOutputs > 0, solveRows, [&](uint32_t first, uint32_t last) {
      CopyMainTexels(output, target.pitch, texelBytes, blob, l, first, last);
    });
  }

  // Runs only after the last block, since a quad may blend with neighbours that a later block
  // fills.
  if constexpr (kOutputs > 0) FinishDirectionalOutputs(target, blob, quads, kOutputs, anyDirectionalCopy, anyCopy);
  return true;
}

}  // namespace

bool SolveBlocksByteWeights(const GiSolveTarget& target, const uint8_t* transferData, const uint8_t* const* inputList,
                            float* scratch, int32_t* computedTexelCount) {
  return SolveByteWeights<0>(target, transferData, inputList, scratch, computedTexelCount);
}

bool SolveBlocksByteWeightsDirectional(const GiSolveTarget& target, const uint8_t* transferData,
                                       const uint8_t* const* inputList, float* scratch, int32_t* computedTexelCount) {
  const int outputs = DirectionalOutputsInUse(target);
  // Without a first directional output there is nothing to read back or upsample into.
  if (outputs == 0) return SolveByteWeights<0>(target, transferData, inputList, scratch, computedTexelCount);
  if (outputs == 3) return SolveByteWeights<3>(target, transferData, inputList, scratch, computedTexelCount);
  return SolveByteWeights<1>(target, transferData, inputList, scratch, computedTexelCount);
}

// The gather part needs no padding to groups of 16, as the inputs are not transposed here. For 100
// inputs and a 64 x 32 image the directional size is 1600 bytes, the marks, and 48 * 32 * 16 =
// 24576 bytes of planes.
uint64_t ByteWeightSolveScratchBytes(const uint8_t* transferData, bool directional) {
  const uint32_t largest = LargestInputCount(transferData);
  uint64_t bytes = 16ull * largest;
  if (directional) {
    const uint32_t halfWidth = U16(transferData + 16) / 2u, halfHeight = U16(transferData + 18) / 2u;
    bytes += QuadMarksBytes(halfWidth, halfHeight) + 48ull * halfWidth * halfHeight;
  }
  return bytes;
}
