// The layout of one block of a transfer blob: where its arrays lie, as offsets from the blob's
// start. Every field is read at its fixed offset, little-endian; the solve and gather kernels share
// it. Blocks are trusted here: the blob's check at load keeps every array inside the blob.
#pragma once
#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/kernels/texel_formats.h"

namespace gi_transfer {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
inline uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Where a block's arrays lie, as offsets from the blob's start.
struct BlockLayout {
  uint32_t texelCount, directionalTexelCount, copyCount, directionalCopyCount, inputCount, weightShift, sourceCountWords;
  int64_t data;
  uint64_t inputScale, inputElement, sourceInputCount, direction, weights, weightBytes, texelX, texelY;
  uint64_t copyDstX, copyDstY, copySrcX, copySrcY, normals, end;
};

inline BlockLayout LayBlock(const uint8_t* blob, int32_t block) {
  const uint8_t* d = blob + 32 + 32 * int64_t(block);
  BlockLayout l{};
  l.texelCount = U16(d);
  l.directionalTexelCount = U16(d + 2);
  l.copyCount = U16(d + 4);
  l.directionalCopyCount = U16(d + 6);
  l.inputCount = U16(d + 8);
  l.weightShift = d[10];
  l.sourceCountWords = U16(d + 12);
  l.data = 32 + 32 * int64_t(block) + I32(d + 16);
  const uint64_t n = l.inputCount;
  uint64_t p = static_cast<uint64_t>(l.data);
  l.inputScale = p;
  p = AlignUp(p + 2 * n, 4);
  l.inputElement = p;
  p += 4 * n;
  l.sourceInputCount = p;
  p = AlignUp(p + 4ull * l.sourceCountWords, 16);
  l.direction = p;
  p += uint64_t(l.directionalTexelCount) * n;
  l.weights = p;
  // Rows are ceil(N / 2) bytes apart, so with an odd N the region is K x ceil(N / 2) bytes, not
  // (K x N) / 2: the smaller count would let the last row overlap the coordinates.
  l.weightBytes = l.weightShift == 1 ? uint64_t(l.texelCount) * ((n + 1) / 2) : uint64_t(l.texelCount) * n;
  p = AlignUp(p + l.weightBytes, 4);
  const uint64_t k = l.texelCount, j = l.copyCount;
  l.texelX = p;
  l.texelY = p + 2 * k;
  l.copyDstX = p + 4 * k;
  l.copyDstY = l.copyDstX + 2 * j;
  l.copySrcX = l.copyDstY + 2 * j;
  l.copySrcY = l.copySrcX + 2 * j;
  l.normals = l.copySrcY + 2 * j;
  l.end = l.normals + 4ull * l.directionalTexelCount;
  return l;
}

// Element index of an input buffer's elements (after its header) in the buffer's element format:
// four floats (0), four halves converted exactly (1), or the zero vector (any other).
inline __m128 ReadInputElement(const uint8_t* elements, uint32_t format, uint32_t index) {
  if (format == 0) return _mm_loadu_ps(reinterpret_cast<const float*>(elements + 16ull * index));
  if (format == 1) {
    uint64_t halves;
    std::memcpy(&halves, elements + 8ull * index, 8);
    return GiHalvesToFloats(halves);
  }
  return _mm_setzero_ps();
}

// The block's inputs, source by source (the next sourceInputCount[s] inputs belong to source s),
// into gather, one vector each: prepare(element) times the input's 16-bit scale times factor; a null
// source's inputs and any input no source claims are zero vectors. present(buffer, sum of its
// vectors) follows each present source.
template <typename Prepare, typename Present>
void GatherBlockInputs(const uint8_t* blob, const BlockLayout& l, int32_t sourceCount, const uint8_t* const* inputList,
                       float* gather, float factor, Prepare&& prepare, Present&& present) {
  const uint32_t n = l.inputCount;
  uint32_t k = 0;
  for (int32_t s = 0; s < sourceCount && k < n; ++s) {
    uint32_t count = U16(blob + l.sourceInputCount + 2ull * s);
    if (count > n - k) count = n - k;
    const uint8_t* source = inputList[s];
    if (source == nullptr) {
      std::memset(gather + 4ull * k, 0, 16ull * count);
      k += count;
      continue;
    }
    const uint32_t format = U32(source + kGiTexelBufferElementFormat);
    const uint8_t* elements = source + kGiTexelBufferHeaderBytes;
    __m128 sum = _mm_setzero_ps();
    for (uint32_t i = 0; i < count; ++i, ++k) {
      const __m128 element = prepare(ReadInputElement(elements, format, U32(blob + l.inputElement + 4ull * k)));
      const float scale = static_cast<float>(U16(blob + l.inputScale + 2ull * k)) * factor;
      const __m128 scaled = _mm_mul_ps(element, _mm_set1_ps(scale));
      _mm_storeu_ps(gather + 4ull * k, scaled);
      sum = _mm_add_ps(sum, scaled);
    }
    present(source, sum);
  }
  if (k < n) std::memset(gather + 4ull * k, 0, 16ull * (n - k));
}

// The most inputs any block of the blob has: the gather area's size in vectors.
inline uint32_t LargestInputCount(const uint8_t* blob) {
  uint32_t largest = 0;
  for (int32_t b = 0; b < I32(blob + 8); ++b) {
    const uint32_t n = U16(blob + 32 + 32 * uint64_t(b) + 8);
    largest = n > largest ? n : largest;
  }
  return largest;
}

// A computed block's work in its order: the directional rows, the directional copies, the other
// rows, the other copies (directional false: all rows, then all copies), so that a directional copy
// reads its source texel's new value. rows(first, last), copy(first, last).
template <typename Rows, typename Copy>
void SolveBlockInOrder(const BlockLayout& l, bool directional, Rows&& rows, Copy&& copy) {
  const uint32_t directionalRows = directional ? l.directionalTexelCount : 0;
  const uint32_t directionalCopies =
      directional ? (l.directionalCopyCount < l.copyCount ? l.directionalCopyCount : l.copyCount) : 0;
  rows(0u, directionalRows);
  copy(0u, directionalCopies);
  rows(directionalRows, l.texelCount);
  copy(directionalCopies, l.copyCount);
}

// --- Byte-weight row sums: sum over the inputs j = 0 .. n - 1, in that order, of weight byte j of
// the row (as its value 0..255) times gather vector j.
inline __m128 ByteWeight(uint8_t byte) { return _mm_set1_ps(static_cast<float>(byte)); }

inline __m128 RowSum(const float* gather, const uint8_t* row, uint32_t n) {
  __m128 sum = _mm_setzero_ps();
  for (uint32_t j = 0; j < n; ++j) sum = _mm_add_ps(sum, _mm_mul_ps(ByteWeight(row[j]), _mm_loadu_ps(gather + 4ull * j)));
  return sum;
}

// Four consecutive weight bytes as four floats.
inline __m128 FourWeights(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero), zero));
}

// One input's products for four texels: weight lane kLane of each texel's row times the input.
template <int kLane>
inline void InputTimesLane(const float* input, const __m128 w[4], __m128& s0, __m128& s1, __m128& s2, __m128& s3) {
  const __m128 g = _mm_loadu_ps(input);
  s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_shuffle_ps(w[0], w[0], _MM_SHUFFLE(kLane, kLane, kLane, kLane)), g));
  s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_shuffle_ps(w[1], w[1], _MM_SHUFFLE(kLane, kLane, kLane, kLane)), g));
  s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_shuffle_ps(w[2], w[2], _MM_SHUFFLE(kLane, kLane, kLane, kLane)), g));
  s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_shuffle_ps(w[3], w[3], _MM_SHUFFLE(kLane, kLane, kLane, kLane)), g));
}

// Four rows n bytes apart in one pass over the inputs, each summed exactly as RowSum sums it: four
// inputs at a time (each row's four bytes converted at once and broadcast lane by lane), then the
// rest one by one.
inline void RowSums4(const float* gather, const uint8_t* row0, uint32_t n, __m128 sums[4]) {
  const uint8_t *w0 = row0, *w1 = w0 + n, *w2 = w1 + n, *w3 = w2 + n;
  __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
  uint32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m128 w[4] = {FourWeights(w0 + j), FourWeights(w1 + j), FourWeights(w2 + j), FourWeights(w3 + j)};
    InputTimesLane<0>(gather + 4ull * j, w, s0, s1, s2, s3);
    InputTimesLane<1>(gather + 4ull * (j + 1), w, s0, s1, s2, s3);
    InputTimesLane<2>(gather + 4ull * (j + 2), w, s0, s1, s2, s3);
    InputTimesLane<3>(gather + 4ull * (j + 3), w, s0, s1, s2, s3);
  }
  for (; j < n; ++j) {
    const __m128 g = _mm_loadu_ps(gather + 4ull * j);
    s0 = _mm_add_ps(s0, _mm_mul_ps(ByteWeight(w0[j]), g));
    s1 = _mm_add_ps(s1, _mm_mul_ps(ByteWeight(w1[j]), g));
    s2 = _mm_add_ps(s2, _mm_mul_ps(ByteWeight(w2[j]), g));
    s3 = _mm_add_ps(s3, _mm_mul_ps(ByteWeight(w3[j]), g));
  }
  sums[0] = s0;
  sums[1] = s1;
  sums[2] = s2;
  sums[3] = s3;
}

// Eight rows n bytes apart in one pass (AVX2, where the processor has it; see GiHasAvx2), each
// summed exactly as RowSum sums it: two rows to an eight-lane sum (lanes 0-3 the first, 4-7 the
// second), every lane with RowSum's products and adds in input order. Twice the rows of RowSums4
// keep twice the chains of adds in flight.
template <int kLane>
__attribute__((target("avx2"))) inline __m256 LaneOfBoth(__m256 w) {
  return _mm256_shuffle_ps(w, w, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}
// Named sums and weights, not arrays: arrays indexed in loops stay in memory, and every add would
// wait on the last one's store.
struct RowPairs8 {
  __m256 s0, s1, s2, s3;
};
template <int kLane>
__attribute__((target("avx2"), always_inline)) inline void InputTimesLane8(const float* input, __m256 w0, __m256 w1,
                                                                            __m256 w2, __m256 w3, RowPairs8& s) {
  const __m256 g = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(input));
  s.s0 = _mm256_add_ps(s.s0, _mm256_mul_ps(LaneOfBoth<kLane>(w0), g));
  s.s1 = _mm256_add_ps(s.s1, _mm256_mul_ps(LaneOfBoth<kLane>(w1), g));
  s.s2 = _mm256_add_ps(s.s2, _mm256_mul_ps(LaneOfBoth<kLane>(w2), g));
  s.s3 = _mm256_add_ps(s.s3, _mm256_mul_ps(LaneOfBoth<kLane>(w3), g));
}
// Four weight bytes of rows a and b (at j) as eight floats: a's in lanes 0-3, b's in 4-7.
__attribute__((target("avx2"), always_inline)) inline __m256 TwoRowsFourWeights(const uint8_t* a, const uint8_t* b) {
  uint32_t first, second;
  std::memcpy(&first, a, 4);
  std::memcpy(&second, b, 4);
  const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(first | (uint64_t{second} << 32)));
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}
__attribute__((target("avx2"), always_inline)) inline __m256 TwoRowsOneWeight(uint8_t a, uint8_t b) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(ByteWeight(a)), ByteWeight(b), 1);
}
__attribute__((target("avx2"), always_inline)) inline void RowSums8(const float* gather, const uint8_t* row0, uint32_t n,
                                                                     __m128 sums[8]) {
  const uint8_t* r[8];
  for (int i = 0; i < 8; ++i) r[i] = row0 + uint64_t(i) * n;
  RowPairs8 s{_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  uint32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256 w0 = TwoRowsFourWeights(r[0] + j, r[1] + j), w1 = TwoRowsFourWeights(r[2] + j, r[3] + j);
    const __m256 w2 = TwoRowsFourWeights(r[4] + j, r[5] + j), w3 = TwoRowsFourWeights(r[6] + j, r[7] + j);
    InputTimesLane8<0>(gather + 4ull * j, w0, w1, w2, w3, s);
    InputTimesLane8<1>(gather + 4ull * (j + 1), w0, w1, w2, w3, s);
    InputTimesLane8<2>(gather + 4ull * (j + 2), w0, w1, w2, w3, s);
    InputTimesLane8<3>(gather + 4ull * (j + 3), w0, w1, w2, w3, s);
  }
  for (; j < n; ++j) {
    const __m256 g = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(gather + 4ull * j));
    s.s0 = _mm256_add_ps(s.s0, _mm256_mul_ps(TwoRowsOneWeight(r[0][j], r[1][j]), g));
    s.s1 = _mm256_add_ps(s.s1, _mm256_mul_ps(TwoRowsOneWeight(r[2][j], r[3][j]), g));
    s.s2 = _mm256_add_ps(s.s2, _mm256_mul_ps(TwoRowsOneWeight(r[4][j], r[5][j]), g));
    s.s3 = _mm256_add_ps(s.s3, _mm256_mul_ps(TwoRowsOneWeight(r[6][j], r[7][j]), g));
  }
  const __m256 pairs[4] = {s.s0, s.s1, s.s2, s.s3};
  for (int p = 0; p < 4; ++p) {
    sums[2 * p] = _mm256_castps256_ps128(pairs[p]);
    sums[2 * p + 1] = _mm256_extractf128_ps(pairs[p], 1);
  }
}

// Checks shared by the transfer blobs' validators; each fault gives one severity-16 report.
// Every present source holds the elements its header counts (sourceBytes[s] bytes in all).
bool TransferSourcesFit(const uint8_t* const* sources, const uint64_t* sourceBytes, int32_t sourceCount);
// Every input of block b names an element below its source's count.
bool BlockInputsFit(const uint8_t* blob, const BlockLayout& l, int32_t b, const uint8_t* const* sources,
                    int32_t sourceCount);

}  // namespace gi_transfer
