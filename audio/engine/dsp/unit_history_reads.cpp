/*
 * Copies or analyses the latest frames of one channel from a unit's output ring. Both reads check
 * their arguments, switch the history on if needed, and step back from the write position to the
 * oldest wanted frame, wrapping at the ring's start. A read that has to create the ring begins
 * with zeroed frames.
 */
#include "audio/engine/dsp/unit_history_reads.h"

#include <algorithm>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/frequency_analyzer.h"

namespace {

// Has to give the width EnableHistory allocated with, or frame offsets go wrong.
int32_t HistoryWidth(const EffectUnit* unit) {
  const AudioEngine* engine = unit->GetEngine();
  return std::max(engine->outputChannels, engine->maxInputChannels);
}

}  // namespace

int32_t UnitHistorySpectrum(EffectUnit* unit, int32_t channels, float* values, int32_t count, int32_t channel,
                            int32_t window) {
  SpectrumAnalyzer* analyzer = GetProcessSpectrumAnalyzer();
  if (analyzer == nullptr) return kAudioOutOfMemory;
  if (unit == nullptr || unit->GetEngine() == nullptr) return kAudioNoSuchPart;
  // Widened so that doubling a large count cannot overflow. Count 64 gives 128 points, the
  // smallest accepted; count 100 gives 200, and 200 & 199 is 192, so it is refused.
  const int64_t points = 2 * static_cast<int64_t>(count);
  const bool powerOfTwo = points >= 128 && points <= 16384 && (points & (points - 1)) == 0;
  if (values == nullptr || !powerOfTwo || channel < 0 || channel >= channels) return kAudioInvalidArgument;
  const int32_t result = unit->EnableHistory();
  if (result != kAudioOk) return result;
  float* history = nullptr;
  int32_t position = 0, length = 0;
  unit->GetHistory(&history, &position, &length);
  if (length < points) return kAudioInvalidArgument;
  int32_t start = position - static_cast<int32_t>(points);
  if (start < 0) start += length;
  return analyzer->Analyze(history, start, length, values, static_cast<int32_t>(points), channel, HistoryWidth(unit),
                           window);
}

int32_t UnitHistorySamples(EffectUnit* unit, int32_t channels, float* values, int32_t count, int32_t channel) {
  if (unit == nullptr || unit->GetEngine() == nullptr) return kAudioNoSuchPart;
  if (values == nullptr || channel < 0 || channel >= channels || count < 0) return kAudioInvalidArgument;
  const int32_t result = unit->EnableHistory();
  if (result != kAudioOk) return result;
  float* history = nullptr;
  int32_t position = 0, length = 0;
  unit->GetHistory(&history, &position, &length);
  if (count > length) return kAudioInvalidArgument;
  const size_t width = static_cast<size_t>(HistoryWidth(unit));
  // As count is at most the ring's length, one wrap is enough: position 10, count 30 and length
  // 100 start at frame 80, run to 99 and go on from 0 to 9.
  int32_t frame = position - count;
  if (frame < 0) frame += length;
  for (int32_t i = 0; i < count; ++i) {
    values[i] = history[static_cast<size_t>(frame) * width + static_cast<size_t>(channel)];
    frame = (frame + 1) % length;
  }
  return kAudioOk;
}
