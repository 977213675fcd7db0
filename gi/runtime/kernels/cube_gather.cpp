/*
 * Computes the texels of a cube's six faces as weighted sums of gathered inputs and encodes them
 * into the caller's output format. For each block of the transfer blob, the inputs are first
 * gathered into scratch; every texel then sums its weight row over them, is clamped, scaled and
 * stored, and, when levels are wanted, is added to a half-size accumulator shared by all blocks.
 * After the last block the accumulators become the reduced levels, written behind level 0 of each
 * face. One path encodes through a general packer, the other has a kernel per format that takes
 * texels in groups of eight, four and one. Scratch must have the size CubeGatherScratchBytes
 * gives, and the kernels check no offsets themselves: ValidateCubeTransferData does that
 * beforehand.
 */
#include "gi/runtime/kernels/cube_gather.h"

#include <emmintrin.h>

#include <cstring>

#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_texel_value.h"
#include "gi/runtime/kernels/solve_quads.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/kernels/transfer_block.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

using namespace gi_transfer;

// What every cube kernel sets up from the blob and the job.
struct CubeSetup {
  // log2Size and rowMask split a stored y coordinate into face and row, which works only for a
  // power-of-two faceSize. half is the edge of the first reduced level, and 0 when no levels are
  // built.
  uint32_t faceSize, log2Size, rowMask, half;
  // False for a face size of 1 even when the job asks for levels, since nothing smaller exists to
  // build.
  bool levels;
  float* accumulators;  // 6 x half^2 vectors when levels are built
  // One vector of four floats per input of the current block, overwritten by the next block.
  float* gather;
  __m128 colourScale;
};

// Derives the face constants and divides scratch in two: accumulators first, gather area behind
// them. With faceSize 256 and levels on, log2Size is 8, rowMask 255 and half 128, so the gather
// area starts 24 x 128 x 128 = 393216 floats in. Without levels it starts at scratch itself.
CubeSetup SetUp(const uint8_t* blob, const CubeGatherJob& job, float* scratch) {
  CubeSetup s{};
  s.faceSize = U32(blob + 16);
  for (uint32_t size = s.faceSize; size >= 2 && s.log2Size < 32; size >>= 1) ++s.log2Size;
  s.rowMask = s.faceSize - 1;
  s.levels = job.buildLevels != 0 && s.faceSize > 1;
  s.half = s.levels ? s.faceSize / 2 : 0;
  s.accumulators = scratch;
  s.gather = scratch + (s.levels ? 24ull * s.half * s.half : 0);
  // Accumulate only ever adds, so sums left from an earlier call would leak into the levels
  // without this. It also makes a texel that no block lists count as zero. 96 bytes are six faces
  // times one 16-byte vector.
  if (s.levels) std::memset(s.accumulators, 0, 96ull * s.half * s.half);
  s.colourScale = _mm_setr_ps(job.scale, job.scale, job.scale, kGiCubeGatherC1);
  return s;
}

// The block's inputs with the fourth lane replaced by C1, times the input's scale.
void GatherBlock(const uint8_t* blob, const BlockLayout& l, int32_t sourceCount, const uint8_t* const* sourceList,
                 float* gather) {
  GatherBlockInputs(
      blob, l, sourceCount, sourceList, gather, kGiCubeGatherC2,
      [](__m128 element) {
        // Lanes 0-2 kept, lane 3 C1, in registers (a scalar store read back as a vector would wait
        // for the store to retire): (e2, C1, -, -), then (e0, e1, e2, C1).
        const __m128 tail = _mm_unpackhi_ps(element, _mm_set1_ps(kGiCubeGatherC1));
        return _mm_shuffle_ps(element, tail, _MM_SHUFFLE(1, 0, 1, 0));
      },
      [](const uint8_t*, __m128) {});
}


// Where texel t of the block lies: its face and its index within level 0 of the face.
struct Place {
  uint32_t face, row, column;
};
// The stored y runs through the faces one below the other, so its high bits are the face and its
// low bits the row. With faceSize 256, y = 600 gives face 600 >> 8 = 2 and row 600 & 255 = 88. The
// column is stored as it is.
Place PlaceOf(const uint8_t* blob, const BlockLayout& l, const CubeSetup& s, uint32_t t) {
  const uint32_t y = U16(blob + l.texelY + 2ull * t);
  return {y >> s.log2Size, y & s.rowMask, U16(blob + l.texelX + 2ull * t)};
}

// Adds a level 0 texel, times C4, to the vector its 2 x 2 group shares. With half 4, face 1, row
// 5, column 2 goes to vector 1 x 16 + 2 x 4 + 1 = 25, which is float 100. Call it only when levels
// are built: otherwise half is 0 and this memory belongs to the gather area.
void Accumulate(const CubeSetup& s, const Place& p, __m128 value) {
  float* a = s.accumulators + 4ull * (uint64_t(p.face) * s.half * s.half + (p.row / 2) * s.half + p.column / 2);
  _mm_storeu_ps(a, _mm_add_ps(_mm_loadu_ps(a), _mm_mul_ps(value, _mm_set1_ps(kGiCubeGatherC4))));
}

// Stores four floats starting at c.r, so GiTexelColor has to keep its four channels contiguous,
// beginning with r.
GiTexelColor ColourOf(__m128 value) {
  GiTexelColor c;
  _mm_storeu_ps(&c.r, value);
  return c;
}

// Texel t alone: its row of weights over the gathered inputs in input order, at least zero, times
// colourScale; stored, then added to its accumulator.
template <typename Store>
void SingleTexel(const uint8_t* blob, const BlockLayout& l, const CubeSetup& s, uint32_t t, uint32_t n, Store&& store) {
  // Weight rows lie one after another with one byte per input: with 12 inputs, texel 5 starts at
  // byte 60.
  const __m128 sum = RowSum(s.gather, blob + l.weights + uint64_t(t) * n, n);
  // The operand order matters: _mm_max_ps returns its second operand when either is NaN, so a NaN
  // sum becomes zero here as a negative one does. The group passes keep the same order.
  const __m128 value = _mm_mul_ps(_mm_max_ps(sum, _mm_setzero_ps()), s.colourScale);
  const Place p = PlaceOf(blob, l, s, t);
  store(p.face, uint64_t(p.row) * s.faceSize + p.column, value);
  if (s.levels) Accumulate(s, p, value);
}

// The reduced levels from the accumulators, 2 x 2 groups summed in place; store(face, index, value)
// encodes one texel of the face at that texel index.
template <typename Store>
void BuildLevels(const CubeSetup& s, Store&& store) {
  // Each level follows the previous one in the face's memory. With faceSize 8, level 0 takes
  // texels 0 to 63, the 4 x 4 level starts at 64, the 2 x 2 level at 80 and the single texel is at
  // 84.
  uint64_t offset = uint64_t(s.faceSize) * s.faceSize;
  uint32_t half = s.half;
  float* a = s.accumulators;
  const __m128 c4 = _mm_set1_ps(kGiCubeGatherC4);
  // Each round writes out the current level and reduces it to the next. The values already carry
  // colourScale from level 0, so it is not applied again. With faceSize 2, half starts at 1 and
  // the loop is passed over.
  while (half > 1) {
    const uint32_t next = half / 2;
    for (uint32_t f = 0; f < 6; ++f) {
      for (uint32_t r = 0; r < half; r += 2) {
        for (uint32_t c = 0; c < half; c += 2) {
          const uint64_t i00 = uint64_t(f) * half * half + uint64_t(r) * half + c;
          // All four vectors are loaded before the reduced one is written, because for the first
          // group of face 0 the destination is v00's own place.
          const __m128 v00 = _mm_loadu_ps(a + 4 * i00), v01 = _mm_loadu_ps(a + 4 * (i00 + 1));
          const __m128 v10 = _mm_loadu_ps(a + 4 * (i00 + half)), v11 = _mm_loadu_ps(a + 4 * (i00 + half + 1));
          const uint64_t t = offset + uint64_t(r) * half + c;
          store(f, t, v00);
          store(f, t + 1, v01);
          store(f, t + half, v10);
          store(f, t + half + 1, v11);
          const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(v00, v01), v10), v11);
          // The write lies at or before every accumulator still to be read.
          _mm_storeu_ps(a + 4 * (uint64_t(f) * next * next + uint64_t(r / 2) * next + c / 2), _mm_mul_ps(sum, c4));
        }
      }
    }
    offset += uint64_t(half) * half;
    half = next;
  }
  // At edge 1 each face is down to one vector, so the six of them lie side by side at the start of
  // the accumulators.
  for (uint32_t f = 0; f < 6; ++f) store(f, offset, _mm_loadu_ps(a + 4ull * f));
}

// The generic kernel: the scalar encoder per texel, one texel after another.
bool GatherGeneric(const uint8_t* blob, const CubeGatherJob& job, float* scratch, const uint8_t* const* sourceList,
                   int32_t* texelsDone) {
  *texelsDone = 0;
  const CubeSetup s = SetUp(blob, job, scratch);
  const int32_t blockCount = I32(blob + 8), sourceCount = I32(blob + 12);
  const uint32_t texelBytes = TexelBytes(job.format);
  const auto store = [&](uint32_t face, uint64_t index, __m128 value) {
    const uint64_t texel = PackTexelValue(ColourOf(value), static_cast<uint32_t>(job.format), job.rgbaOrder);
    // The packed texel sits in the low bytes of the 64-bit value, so copying its first texelBytes
    // bytes relies on little-endian order. A format with a texel size of 0 stores nothing, yet its
    // texels are still counted and the call still returns true.
    if (texelBytes != 0) std::memcpy(static_cast<uint8_t*>(job.faces[face]) + index * texelBytes, &texel, texelBytes);
  };
  for (int32_t b = 0; b < blockCount; ++b) {
    const BlockLayout l = LayBlock(blob, b);
    GatherBlock(blob, l, sourceCount, sourceList, s.gather);
    *texelsDone += static_cast<int32_t>(l.texelCount);
    const uint32_t n = l.inputCount;
    for (uint32_t t = 0; t < l.texelCount; ++t) SingleTexel(blob, l, s, t, n, store);
  }
  // This has to wait for the last block, because the four texels of one accumulator may come from
  // different blocks.
  if (s.levels) BuildLevels(s, store);
  return true;
}

// Inline encoding of one format, as the storing encoder does it.
template <int kFormat>
void StoreInline(void* face, uint64_t index, __m128 value, int32_t rgbaOrder) {
  // The value goes through memory once here; the packers work on the four floats. The final branch
  // below serves format 6, the only other one DispatchByFormat instantiates.
  const GiTexelColor c = ColourOf(value);
  auto* bytes = static_cast<uint8_t*>(face);
  if constexpr (kFormat == 0) {
    const uint64_t texel = PackHalf4(c);
    std::memcpy(bytes + index * 8, &texel, 8);
  } else {
    uint32_t word;
    if constexpr (kFormat == 2) word = PackIntensityChroma(c, rgbaOrder);
    else if constexpr (kFormat == 4) word = PackR11G11B10Float(c);
    else if constexpr (kFormat == 5) word = PackRgb9E5Lanes(c);
    else word = PackRgbm8(c, rgbaOrder);
    std::memcpy(bytes + index * 4, &word, 4);
  }
}

// Texels 0 .. 8m - 1 of the block (8m at most k), eight to a pass over the inputs (AVX2): values,
// stores and level sums as the four-texel pass makes them, in texel order. The first texel left.
template <int kFormat, typename Store>
__attribute__((target("avx2"))) uint32_t EightTexelPasses(const uint8_t* blob, const BlockLayout& l,
                                                          const CubeSetup& s, uint32_t k, void* const* faces,
                                                          Store& store) {
  const uint32_t n = l.inputCount;
  const __m128 zero = _mm_setzero_ps();
  uint32_t t = 0;
  // Only full groups of eight are taken. With k = 21 the passes cover texels 0 to 15 and the
  // function returns 16.
  for (; t + 8 <= k; t += 8) {
    __m128 sums[8];
    RowSums8(s.gather, blob + l.weights + uint64_t(t) * n, n, sums);
    __m128 values[8];
    Place places[8];
    for (uint32_t q = 0; q < 8; ++q) {
      values[q] = _mm_mul_ps(_mm_max_ps(sums[q], zero), s.colourScale);
      places[q] = PlaceOf(blob, l, s, t + q);
    }
    // Texels are stored in pairs but still in ascending order, so if two of them name the same
    // place the later one stays, as in the one-by-one path.
    for (uint32_t q = 0; q < 8; q += 2) {
      const uint64_t first = uint64_t(places[q].row) * s.faceSize + places[q].column;
      const uint64_t second = uint64_t(places[q + 1].row) * s.faceSize + places[q + 1].column;
      if constexpr (kFormat == 0) {
        // Two Half4 texels per conversion, stored in texel order.
        const __m128i pair = PackHalf4Pair(_mm256_insertf128_ps(_mm256_castps128_ps256(values[q]), values[q + 1], 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<uint8_t*>(faces[places[q].face]) + first * 8), pair);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<uint8_t*>(faces[places[q + 1].face]) + second * 8),
                         _mm_unpackhi_epi64(pair, pair));
      } else if constexpr (kFormat == 4) {
        // The cast leaves the upper half undefined and the insert fills it, so the low word
        // belongs to texel q and the high word to q + 1.
        const uint64_t words = PackR11G11B10FloatPair(_mm256_insertf128_ps(_mm256_castps128_ps256(values[q]), values[q + 1], 1));
        const uint32_t low = static_cast<uint32_t>(words), high = static_cast<uint32_t>(words >> 32);
        std::memcpy(static_cast<uint8_t*>(faces[places[q].face]) + first * 4, &low, 4);
        std::memcpy(static_cast<uint8_t*>(faces[places[q + 1].face]) + second * 4, &high, 4);
      } else {
        store(places[q].face, first, values[q]);
        store(places[q + 1].face, second, values[q + 1]);
      }
    }
    if (s.levels) {
      // Added in texel order: float addition depends on order, and another one could change the
      // last bits of the reduced levels compared with the narrower passes.
      for (uint32_t q = 0; q < 8; ++q) Accumulate(s, places[q], values[q]);
    }
  }
  return t;
}

// The per-format kernel: eight texels (where the processor has AVX2) or four share one pass over the inputs, four inputs at a time and then
// the rest one by one; each texel's sum takes its products in input order, as the generic one.
template <int kFormat, int kSet>
bool GatherInFormat(const uint8_t* blob, const CubeGatherJob& job, float* scratch, const uint8_t* const* sourceList,
                    int32_t* texelsDone) {
  *texelsDone = 0;
  const CubeSetup s = SetUp(blob, job, scratch);
  const int32_t blockCount = I32(blob + 8), sourceCount = I32(blob + 12);
  const auto store = [&](uint32_t face, uint64_t index, __m128 value) {
    StoreInline<kFormat>(job.faces[face], index, value, job.rgbaOrder);
  };
  const __m128 zero = _mm_setzero_ps();
  for (int32_t b = 0; b < blockCount; ++b) {
    const BlockLayout l = LayBlock(blob, b);
    GatherBlock(blob, l, sourceCount, sourceList, s.gather);
    *texelsDone += static_cast<int32_t>(l.texelCount);
    const uint32_t n = l.inputCount, k = l.texelCount;
    const uint8_t* weights = blob + l.weights;
    // The wide pass is compiled for AVX2 whatever the rest of the build targets, so it may run
    // only after this check. The loops below finish what it leaves: for k = 21 it does 16 texels,
    // the four-texel loop 16 to 19 and SingleTexel the last one. Without AVX2 the four-texel loop
    // starts at 0.
    uint32_t t = GiHasAvx2() ? EightTexelPasses<kFormat>(blob, l, s, k, job.faces, store) : 0;
    for (; t + 4 <= k; t += 4) {
      const uint8_t* w0 = weights + uint64_t(t) * n;
      __m128 sums[4];
      RowSums4(s.gather, w0, n, sums);
      const __m128 s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3];
      const __m128 values[4] = {_mm_mul_ps(_mm_max_ps(s0, zero), s.colourScale), _mm_mul_ps(_mm_max_ps(s1, zero), s.colourScale),
                                _mm_mul_ps(_mm_max_ps(s2, zero), s.colourScale), _mm_mul_ps(_mm_max_ps(s3, zero), s.colourScale)};
      Place places[4];
      for (uint32_t q = 0; q < 4; ++q) {
        places[q] = PlaceOf(blob, l, s, t + q);
        store(places[q].face, uint64_t(places[q].row) * s.faceSize + places[q].column, values[q]);
      }
      // Level sums follow the stores; the two write separate memory, and within the group the sums
      // stay in texel order.
      if (s.levels) {
        for (uint32_t q = 0; q < 4; ++q) Accumulate(s, places[q], values[q]);
      }
    }
    for (; t < k; ++t) SingleTexel(blob, l, s, t, n, store);
  }
  if (s.levels) BuildLevels(s, store);
  return true;
}

// The two sets of per-format kernels, one per output wrapper.
template <int kSet>
bool DispatchByFormat(const uint8_t* blob, const CubeGatherJob& job, float* scratch, const uint8_t* const* sourceList,
                      int32_t* texelsDone) {
  switch (job.format) {
    case 0: return GatherInFormat<0, kSet>(blob, job, scratch, sourceList, texelsDone);
    case 2: return GatherInFormat<2, kSet>(blob, job, scratch, sourceList, texelsDone);
    case 4: return GatherInFormat<4, kSet>(blob, job, scratch, sourceList, texelsDone);
    case 5: return GatherInFormat<5, kSet>(blob, job, scratch, sourceList, texelsDone);
    case 6: return GatherInFormat<6, kSet>(blob, job, scratch, sourceList, texelsDone);
    // Formats without a kernel are refused before any work: no face is written and texelsDone
    // keeps the caller's old value.
    default: return false;
  }
}

}  // namespace

// Takes the format at run time and always returns true, unlike the by-format entries, which return
// false for a format they have no kernel for.
bool GatherCubeFaces(const uint8_t* transferData, const CubeGatherJob& job, float* scratch,
                     const uint8_t* const* sourceList, int32_t* texelsDone) {
  return GatherGeneric(transferData, job, scratch, sourceList, texelsDone);
}

bool GatherCubeFacesB(const uint8_t* transferData, const CubeGatherJob& job, float* scratch,
                      const uint8_t* const* sourceList, int32_t* texelsDone) {
  return GatherGeneric(transferData, job, scratch, sourceList, texelsDone);
}

bool GatherCubeFacesByFormat(const uint8_t* transferData, const CubeGatherJob& job, float* scratch,
                             const uint8_t* const* sourceList, int32_t* texelsDone) {
  return DispatchByFormat<0>(transferData, job, scratch, sourceList, texelsDone);
}

// Gives the same results as GatherCubeFacesByFormat: the set number selects a separate
// instantiation and enters no computation.
bool GatherCubeFacesByFormatB(const uint8_t* transferData, const CubeGatherJob& job, float* scratch,
                              const uint8_t* const* sourceList, int32_t* texelsDone) {
  return DispatchByFormat<1>(transferData, job, scratch, sourceList, texelsDone);
}

// Mirrors the split made in SetUp, so the two must change together, and buildLevels must agree
// with the job's. With faceSize 256, levels on and at most 100 inputs in a block it gives 96 x 128
// x 128 + 16 x 100 = 1574464 bytes.
uint64_t CubeGatherScratchBytes(const uint8_t* transferData, bool buildLevels) {
  const uint32_t largest = LargestInputCount(transferData);
  const uint32_t faceSize = U32(transferData + 16);
  const uint64_t half = buildLevels && faceSize > 1 ? faceSize / 2 : 0;
  return 96 * half * half + 16ull * largest;
}

// Checks from the outside in, since each step reads through what the one before established: the
// header, the block table, the face size, the sources, then each block with its inputs and texel
// places. It stops at the first failure. The job, its face pointers and the scratch area are not
// looked at here.
bool ValidateCubeTransferData(const uint8_t* blob, uint64_t bytes, const uint8_t* const* sources,
                              const uint64_t* sourceBytes, int32_t sourceCount) {
  if (blob == nullptr || bytes < 32) {
    GiReport(kGiSeverityError, "GI cube transfer data: %llu bytes hold no header", static_cast<unsigned long long>(bytes));
    return false;
  }
  const int32_t blockCount = I32(blob + 8), blobSources = I32(blob + 12);
  const uint32_t faceSize = U32(blob + 16);
  // The negative test comes first because the conversion to 64 bits would turn a negative count
  // into a huge one. The table takes 32 bytes per block behind a 32-byte header, so 3 blocks need
  // at least 128 bytes.
  if (blockCount < 0 || blobSources != sourceCount || 32 + 32 * uint64_t(blockCount) > bytes) {
    GiReport(kGiSeverityError, "GI cube transfer data: %d blocks and %d sources do not fit %llu bytes", blockCount,
             blobSources, static_cast<unsigned long long>(bytes));
    return false;
  }
  // The power of two is what lets PlaceOf use a shift and a mask, and BuildLevels halve the edge
  // down to 1 without a remainder.
  if (faceSize == 0 || faceSize > 32768 || (faceSize & (faceSize - 1)) != 0) {
    GiReport(kGiSeverityError, "GI cube transfer data: face size %u is not a power of two up to 32768", faceSize);
    return false;
  }
  if (!TransferSourcesFit(sources, sourceBytes, sourceCount)) return false;
  uint32_t log2Size = 0;
  while ((1u << log2Size) < faceSize) ++log2Size;
  for (int32_t b = 0; b < blockCount; ++b) {
    const BlockLayout l = LayBlock(blob, b);
    // The kernels here step through weights one byte at a time, so only blocks with weightShift 0
    // are accepted. Each source-count word covers two sources: 5 sources need 3 words, and 2 words
    // would be refused.
    if (l.weightShift != 0 || l.data < 0 || l.end > bytes || uint64_t(l.sourceCountWords) * 2 < uint64_t(sourceCount)) {
      GiReport(kGiSeverityError, "GI cube transfer data: block %d is packed or lies outside the %llu bytes", b,
               static_cast<unsigned long long>(bytes));
      return false;
    }
    if (!BlockInputsFit(blob, l, b, sources, sourceCount)) return false;
    for (uint32_t t = 0; t < l.texelCount; ++t) {
      // The row needs no test, since masking keeps it below faceSize. With faceSize 256, y = 1535
      // is the last row of face 5 and passes, while 1536 would be face 6 and is refused.
      if (U16(blob + l.texelX + 2ull * t) >= faceSize || (U16(blob + l.texelY + 2ull * t) >> log2Size) >= 6) {
        GiReport(kGiSeverityError, "GI cube transfer data: block %d texel %u lies outside the six faces", b, t);
        return false;
      }
    }
  }
  return true;
}
