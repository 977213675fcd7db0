#include "particles/modules/sprite_sheet_module.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "foundation/system/cpu_features.h"
#include "particles/core/particle_buffer.h"
#include "particles/modules/module_constants.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_curve.h"
#include "particles/values/simd_random.h"
#include "serialization/archives/archives.h"

const char* const SpriteSheetModule::kTransferTypeName = "SpriteSheetModule";

namespace {

// x - floor(x), the floor from the nearest integer less one where that lies above x.
__m128 Fraction4(__m128 x) {
  const __m128 nearest = _mm_cvtepi32_ps(_mm_cvtps_epi32(x));
  const __m128 above = _mm_and_ps(_mm_cmpgt_ps(nearest, x), _mm_set1_ps(kUnitFloat));
  return _mm_sub_ps(x, _mm_sub_ps(nearest, above));
}

float Fraction1(float x) { return _mm_cvtss_f32(Fraction4(_mm_set1_ps(x))); }

__m128 Fractions(const ParticleBuffer& buffer, int32_t i, uint32_t offset) {
  const __m128i seeds = _mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i));
  return SimdRandom::DrawOnce(_mm_add_epi32(seeds, _mm_set1_epi32(static_cast<int>(offset))));
}

// The common case on its own: a constant start and a progress curve with its segments built, the
// row fixed or drawn per particle (kRandomRow) inside the row (kSingleRow) or over the whole sheet.
template <bool kSingleRow, bool kRandomRow>
void SegmentedSheetPositions(const ParticleBuffer& buffer, const ParticleCurve& progressCurve, float startValue,
                             float cycles, float rowHeight, int32_t tilesY, int32_t fixedRow, int32_t begin,
                             int32_t end, float* out) {
  const ParticleCurveLanes progress(progressCurve);
  const __m128 start = _mm_set1_ps(startValue);
  const __m128 cycles4 = _mm_set1_ps(cycles);
  const __m128 height = _mm_set1_ps(rowHeight);
  const __m128 rows = _mm_set1_ps(static_cast<float>(tilesY));
  const __m128 fixed = _mm_set1_ps(static_cast<float>(fixedRow));
  const float* ages = buffer.normalizedAge.data;
  for (int32_t i = begin; i < end; i += 4) {
    __m128 position = Fraction4(_mm_add_ps(start, _mm_mul_ps(progress.Evaluate4(_mm_load_ps(ages + i)), cycles4)));
    if constexpr (kSingleRow) {
      __m128 row = fixed;
      if constexpr (kRandomRow) {
        const __m128 scaled = _mm_mul_ps(Fractions(buffer, i, kFrameRowSeedOffset), rows);
        row = _mm_sub_ps(scaled, Fraction4(scaled));
      }
      position = _mm_add_ps(_mm_mul_ps(row, height), _mm_mul_ps(position, height));
    }
    _mm_store_ps(out + i, position);
  }
}

// The same kernel eight particles a step on processors with AVX2. Every lane gives the four-lane
// kernel's bits (no fused multiply-add) with fewer operations: the curve picks its segment's
// coefficients before one polynomial instead of evaluating both; the phase's floor is the
// processor's rounding down, which equals the nearest integer less one where that lies above for
// every phase below 2^31 in size and not -0 (only a start of -0 gives one); the row fraction is
// never negative, so its floor is the truncating conversion. Returns the particles done, a multiple
// of 8, or 0 where some phase reached 2^31 or the start is -0 (the four-lane kernel then does every
// particle, as its conversion answers there); the four-lane kernel does the rest.
template <bool kSingleRow, bool kRandomRow>
__attribute__((target("avx2"))) int32_t SegmentedSheetPositions8(const ParticleBuffer& buffer,
                                                                 const ParticleCurve& progressCurve, float startValue,
                                                                 float cycles, float rowHeight, int32_t tilesY,
                                                                 int32_t fixedRow, int32_t end, float* out) {
  // A phase is -0 only where the start is: the four-lane kernel keeps that sign.
  if (std::signbit(startValue)) return 0;
  __m256 first[4], second[4];
  for (int k = 0; k < 4; ++k) {
    first[k] = _mm256_set1_ps(progressCurve.segment0[k]);
    second[k] = _mm256_set1_ps(progressCurve.segment1[k]);
  }
  const __m256 split = _mm256_set1_ps(progressCurve.splitTime);
  const __m256 start = _mm256_set1_ps(startValue);
  const __m256 cycles8 = _mm256_set1_ps(cycles);
  const __m256 height = _mm256_set1_ps(rowHeight);
  // The draw is its bits times a power of two, exact, so the bits times the row count so scaled
  // round as the draw times the row count does; with a power-of-two row count no rounding is left
  // and the row is the draw's top bits.
  static_assert(kRandomScale == 1.0f / static_cast<float>(kRandomMask + 1u), "the draw scale is a power of two");
  const __m256 scaledRows = _mm256_set1_ps(static_cast<float>(tilesY) * kRandomScale);
  int rowShift = -1;
  for (int k = 0; k <= 23; ++k) {
    if (tilesY == (1 << k)) rowShift = 23 - k;
  }
  const __m256i topBits =
      _mm256_set1_epi32(static_cast<int>(kRandomMask & ~((1u << (rowShift >= 0 ? rowShift : 0)) - 1u)));
  const __m256 drawScale = _mm256_set1_ps(kRandomScale);
  const __m256 fixed = _mm256_set1_ps(static_cast<float>(fixedRow));
  const __m256 zero = _mm256_setzero_ps();
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256i seedOffset = _mm256_set1_epi32(static_cast<int>(kFrameRowSeedOffset));
  const float* ages = buffer.normalizedAge.data;
  const uint32_t* seeds = buffer.randomSeed.data;
  // The largest phase size seen; a NaN phase (the same NaN either way) leaves it as it is.
  __m256 largest = zero;
  int32_t i = 0;
  for (; i + 8 <= end; i += 8) {
    // Lambdas would not take the target: the curve and the fractions are written out.
    const __m256 t = _mm256_loadu_ps(ages + i);
    const __m256 late = _mm256_cmp_ps(t, split, _CMP_GT_OS);
    const __m256 u = _mm256_blendv_ps(t, _mm256_sub_ps(t, split), late);
    __m256 progress = _mm256_blendv_ps(first[0], second[0], late);
    progress = _mm256_add_ps(_mm256_mul_ps(progress, u), _mm256_blendv_ps(first[1], second[1], late));
    progress = _mm256_add_ps(_mm256_mul_ps(progress, u), _mm256_blendv_ps(first[2], second[2], late));
    progress = _mm256_add_ps(_mm256_mul_ps(progress, u), _mm256_blendv_ps(first[3], second[3], late));
    const __m256 phase = _mm256_add_ps(start, _mm256_mul_ps(progress, cycles8));
    largest = _mm256_max_ps(_mm256_and_ps(phase, magnitude), largest);
    __m256 position = _mm256_sub_ps(phase, _mm256_round_ps(phase, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    if constexpr (kSingleRow) {
      // The row times the height.
      __m256 row = fixed;
      if constexpr (kRandomRow) {
        // SimdRandom::DrawOnce in eight lanes: the low word of each lane product is what the SSE2
        // form assembles from two 64-bit products.
        const __m256i s8 =
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(seeds + i)), seedOffset);
        const __m256i w = _mm256_add_epi32(
            _mm256_mullo_epi32(s8, _mm256_set1_epi32(static_cast<int>(kSeedMultiplierCubed))),
            _mm256_set1_epi32(static_cast<int>(kSeedAddendCarried)));
        const __m256i x = _mm256_xor_si256(s8, _mm256_slli_epi32(s8, 11));
        const __m256i next = _mm256_xor_si256(_mm256_xor_si256(w, _mm256_srli_epi32(w, 19)),
                                              _mm256_xor_si256(x, _mm256_srli_epi32(x, 8)));
        if (rowShift >= 0) {
          // The row's top bits kept in place are the row times 2^(23 - k): times the draw scale,
          // the row times the height 2^-k, exactly.
          row = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(next, topBits)), drawScale);
        } else {
          const __m256i bits = _mm256_and_si256(next, _mm256_set1_epi32(static_cast<int>(kRandomMask)));
          row = _mm256_mul_ps(
              _mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(bits), scaledRows))), height);
        }
      } else {
        row = _mm256_mul_ps(row, height);
      }
      position = _mm256_add_ps(row, _mm256_mul_ps(position, height));
    }
    _mm256_storeu_ps(out + i, position);
  }
  const __m256 limit = _mm256_set1_ps(2147483648.0f);
  if (_mm256_movemask_ps(_mm256_cmp_ps(largest, limit, _CMP_GE_OQ)) != 0) return 0;
  return i;
}

// Both kernels in turn: the eight-lane one first where the processor has it.
template <bool kSingleRow, bool kRandomRow>
void SegmentedSheetPositionsFastest(const ParticleBuffer& buffer, const ParticleCurve& progressCurve,
                                    float startValue, float cycles, float rowHeight, int32_t tilesY, int32_t fixedRow,
                                    int32_t end, float* out) {
  const int32_t done = GetCpuFeatureFlags().avx2 != 0
                           ? SegmentedSheetPositions8<kSingleRow, kRandomRow>(buffer, progressCurve, startValue, cycles,
                                                                              rowHeight, tilesY, fixedRow, end, out)
                           : 0;
  SegmentedSheetPositions<kSingleRow, kRandomRow>(buffer, progressCurve, startValue, cycles, rowHeight, tilesY,
                                                  fixedRow, done, end, out);
}

}  // namespace

SpriteSheetModule::SpriteSheetModule() : PendingParticleModule(kParticleSlotSpriteSheet) { ResetDefaults(); }

void SpriteSheetModule::ResetDefaults() {
  enabled = false;
  frameCurve.Construct();
  frameCurve.mode = kRangeCurveCurve;
  SetRampCurve(frameCurve.maxCurve, frameCurve.maxSegments);
  SetRampCurve(frameCurve.minCurve, frameCurve.minSegments);
  frameCurve.SetScalar(kMaxFrameFraction);
  firstFrameCurve.Construct();
  firstFrameCurve.SetScalar(0.0f);
  tilesX = tilesY = 1;
  sheetMode = kSheetWhole;
  fixedRow = 0;
  cycles = 1.0f;
  randomRow = true;
  uvChannelMask = 0xFFFFFFFFu;
  flipUChance = flipVChance = 0.0f;
}

template <class Archive>
void SpriteSheetModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(frameCurve, "frameCurve");
    archive.Transfer(firstFrameCurve, "firstFrameCurve");
    archive.Transfer(tilesX, "tilesX");
    archive.Transfer(tilesY, "tilesY");
    archive.Transfer(sheetMode, "sheetMode");
    archive.Transfer(fixedRow, "fixedRow");
    archive.Transfer(cycles, "cycles");
    archive.Transfer(uvChannelMask, "uvChannelMask");
    archive.Transfer(flipUChance, "flipUChance");
    archive.Transfer(flipVChance, "flipVChance");
    archive.Transfer(randomRow, "randomRow");
    archive.Align();
  }
}
ENGINE_INSTANTIATE_TRANSFERS(SpriteSheetModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(SpriteSheetModule)
void SpriteSheetModule::RemapReferences(ReferenceRemapper&) {}

void SpriteSheetModule::ValidateAfterLoad() {
  sheetMode = std::clamp(sheetMode, kSheetWhole, kSheetSingleRow);
  tilesX = std::max(tilesX, 1);
  tilesY = std::max(tilesY, 1);
  // A count that is not finite would make every phase NaN: it reads as 1.
  const float whole = std::isfinite(cycles) ? std::trunc(cycles) : 1.0f;
  cycles = std::max(1.0f, whole);
  fixedRow = std::clamp(fixedRow, 0, tilesY - 1);
  frameCurve.ClampScalar(0.0f, kMaxFrameFraction);
  firstFrameCurve.ClampScalar(0.0f, kMaxFrameFraction);
  auto unit = [](float& v) {
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > kUnitFloat) v = kUnitFloat;
  };
  unit(flipUChance);
  unit(flipVChance);
}

void SpriteSheetModule::ComputeSheetPositions(const ParticleBuffer& buffer, float* out) const {
  const int32_t end = (buffer.Count() + 3) & ~3;
  if (end == 0) return;
  const bool singleRow = sheetMode == kSheetSingleRow;
  const float rowHeight = kUnitFloat / static_cast<float>(tilesY);
  const bool constant = frameCurve.mode == kRangeCurveConstant && firstFrameCurve.mode == kRangeCurveConstant;
  if (constant && !(singleRow && randomRow)) {
    // The same value for every particle: computed once.
    const float phase = Fraction1(firstFrameCurve.scalar + frameCurve.scalar * cycles);
    const float value = singleRow ? static_cast<float>(fixedRow) * rowHeight + phase * rowHeight : phase;
    std::fill(out, out + end, value);
    return;
  }
  const bool progressSegment = frameCurve.mode == kRangeCurveCurve && frameCurve.segmentsValid != 0;
  if (firstFrameCurve.mode == kRangeCurveConstant && progressSegment) {
    const float start = firstFrameCurve.scalar;
    if (!singleRow) {
      SegmentedSheetPositionsFastest<false, false>(buffer, frameCurve.maxSegments, start, cycles, rowHeight, tilesY,
                                                   fixedRow, end, out);
    } else if (randomRow) {
      SegmentedSheetPositionsFastest<true, true>(buffer, frameCurve.maxSegments, start, cycles, rowHeight, tilesY,
                                                 fixedRow, end, out);
    } else {
      SegmentedSheetPositionsFastest<true, false>(buffer, frameCurve.maxSegments, start, cycles, rowHeight, tilesY,
                                                  fixedRow, end, out);
    }
    return;
  }
  const __m128 startTime = _mm_set1_ps(kFirstFrameTime);
  const __m128 cycles4 = _mm_set1_ps(cycles);
  const __m128 height = _mm_set1_ps(rowHeight);
  const __m128 rows = _mm_set1_ps(static_cast<float>(tilesY));
  const __m128 fixed = _mm_set1_ps(static_cast<float>(fixedRow));
  // Only a curve that picks between two values reads its fraction; a constant start is one value.
  const bool startConstant = firstFrameCurve.mode == kRangeCurveConstant;
  const bool startDraws = firstFrameCurve.UsesMinCurve();
  const bool progressDraws = frameCurve.UsesMinCurve();
  const __m128 startValue = _mm_set1_ps(firstFrameCurve.scalar);
  const __m128 zero = _mm_setzero_ps();
  for (int32_t i = 0; i < end; i += 4) {
    const __m128 start =
        startConstant ? startValue
                      : firstFrameCurve.Sample4(startTime, startDraws ? Fractions(buffer, i, kFrameStartSeedOffset) : zero);
    const __m128 age = _mm_load_ps(buffer.normalizedAge.data + i);
    // One curve with its segments built: the one segment set, without the blend.
    const __m128 progress =
        progressSegment ? frameCurve.maxSegments.Evaluate4(age)
                        : frameCurve.Sample4(age, progressDraws ? Fractions(buffer, i, kFrameProgressSeedOffset) : zero);
    __m128 position = Fraction4(_mm_add_ps(start, _mm_mul_ps(progress, cycles4)));
    if (singleRow) {
      __m128 row = fixed;
      if (randomRow) {
        const __m128 scaled = _mm_mul_ps(Fractions(buffer, i, kFrameRowSeedOffset), rows);
        row = _mm_sub_ps(scaled, Fraction4(scaled));
      }
      position = _mm_add_ps(_mm_mul_ps(row, height), _mm_mul_ps(position, height));
    }
    _mm_store_ps(out + i, position);
  }
}
