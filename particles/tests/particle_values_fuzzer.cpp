// Reads arbitrary bytes as a value curve, a colour range and the core settings through both binary
// readers and the named reader (both byte orders) over the layout each type describes. Damaged input
// must end in a failed reader or a defined value, never a crash, a huge allocation or a leak; what
// was read must sample, measure and validate without reading outside its keys.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/reporting/report.h"
#include "particles/modules/core_settings_module.h"
#include "particles/tests/particle_value_fuzz_reading.h"
#include "particles/values/color_range.h"
#include "particles/values/range_curve.h"

namespace {

void Exercise(RangeCurve& range) {
  if (range.mode < 0 || range.mode > 3) std::abort();
  const __m128 times = _mm_setr_ps(0.0f, 0.3f, 0.7f, 1.0f);
  const __m128 randoms = _mm_setr_ps(0.0f, 0.5f, 0.9f, 0.99f);
  range.Sample4(times, randoms);
  range.Evaluate4(times, randoms);
  range.GetValueRange();
  range.GetIntegralRange();
  range.GetDoubleIntegralRange();
  if (range.CanBuildSegmented()) {
    SegmentedCurve blocks[2];
    range.BuildSegmented(blocks);
    blocks[0].PrepareDoubleIntegral();
    blocks[0].DoubleIntegral4(times);
  }
}
void Exercise(ColorRange& range) {
  if (range.mode < 0) std::abort();
  range.Sample4(_mm_setr_ps(0.0f, 0.3f, 0.7f, 1.0f), _mm_setr_ps(0.0f, 0.5f, 0.9f, 0.99f));
  SampledGradient tables[2];
  range.PrepareGradients(tables);
}
void Exercise(CoreSettingsModule& settings) {
  settings.ValidateAfterLoad();
  Exercise(settings.initialDelay);
  ParticleEffectState state;
  AdvanceSystemTime(state, settings, 0.5f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return particle_fuzz::WithQuietFuzzBytes(data, size, [](const DynamicArray<uint8_t>& bytes) {
    const auto exercise = [](auto& value) { Exercise(value); };
    particle_fuzz::ReadValueInEveryKind<RangeCurve>(bytes, "RangeCurve", exercise);
    particle_fuzz::ReadValueInEveryKind<ColorRange>(bytes, "ColorRange", exercise);
    particle_fuzz::ReadValueInEveryKind<CoreSettingsModule>(bytes, "CoreSettingsModule", exercise);
  });
}
