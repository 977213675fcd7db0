#include "particles/modules/sprite_sheet_module.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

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
                             float cycles, float rowHeight, int32_t tilesY, int32_t fixedRow, int32_t end, float* out) {
  const ParticleCurveLanes progress(progressCurve);
  const __m128 start = _mm_set1_ps(startValue);
  const __m128 cycles4 = _mm_set1_ps(cycles);
  const __m128 height = _mm_set1_ps(rowHeight);
  const __m128 rows = _mm_set1_ps(static_cast<float>(tilesY));
  const __m128 fixed = _mm_set1_ps(static_cast<float>(fixedRow));
  const float* ages = buffer.normalizedAge.data;
  for (int32_t i = 0; i < end; i += 4) {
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
      SegmentedSheetPositions<false, false>(buffer, frameCurve.maxSegments, start, cycles, rowHeight, tilesY, fixedRow,
                                            end, out);
    } else if (randomRow) {
      SegmentedSheetPositions<true, true>(buffer, frameCurve.maxSegments, start, cycles, rowHeight, tilesY, fixedRow,
                                          end, out);
    } else {
      SegmentedSheetPositions<true, false>(buffer, frameCurve.maxSegments, start, cycles, rowHeight, tilesY, fixedRow,
                                           end, out);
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
