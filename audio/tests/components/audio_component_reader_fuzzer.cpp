// Arbitrary bytes read as a stored SoundListener (class 81), ReverbFilter (164), HighPassFilter (165),
// ChorusFilter (166), ReverbVolume (167), EchoFilter (168), LowPassFilter (169) and DistortionFilter
// (170) by the binary, the byte-swapping and the named reader: whatever was read, nothing crashes, a
// consistency check leaves every field in its range, and the written form of what was read reads
// back to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/components/audio_filters.h"
#include "audio/components/reverb_volume.h"
#include "audio/components/sound_listener.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void RegisterClasses() {
  ReverbVolume::RegisterClass();
  RegisterAudioFilterClasses();
  RegisterSoundListenerClasses();
}

void Require(bool condition) {
  if (!condition) std::abort();
}
bool Within(float value, float low, float high) { return value >= low && value <= high; }

void CheckVolume(ReverbVolume& volume) {
  CheckWrittenFormIsStable(volume);
  volume.CheckConsistency();
  Require(volume.minDistance >= 0.0f && volume.maxDistance >= volume.minDistance);
  Require(volume.roomLevel >= -10000 && volume.roomLevel <= 0);
  Require(volume.reverbLevel >= -10000 && volume.reverbLevel <= 2000);
  Require(Within(volume.decayTime, 0.1f, 20.0f) && Within(volume.diffusion, 0.0f, 100.0f));
  // Without a running audio system the area is never made.
  volume.ActivateArea();
  Require(volume.GetArea() == nullptr);
}

template <class Filter>
void CheckFilter(Filter& filter) {
  CheckWrittenFormIsStable(filter);
  filter.CheckConsistency();
  filter.ApplyParameters();
  Require(filter.PeekEffectUnit() == nullptr);
}

void CheckLowPass(LowPassFilter& filter) {
  CheckFilter(filter);
  Require(filter.cutoffCurve.keys.size >= 1);
  Require(Within(filter.lowpassResonance, 1.0f, kFilterResonanceMax));
  // The rescale and the normalisation refuse what would make times infinite or not numbers.
  filter.RescaleCurve(0.0f);
  filter.SetCutoffCurve(filter.cutoffCurve);
  const float cutoff = filter.CutoffAtDistance(0.0f);
  Require(Within(cutoff, kLowPassCutoffBase, kLowPassCutoffBase + kLowPassCutoffSpan));
}

void CheckEcho(EchoFilter& filter) {
  CheckFilter(filter);
  Require(filter.delay >= 10 && filter.delay <= 5000);
}

void CheckChorus(ChorusFilter& filter) {
  CheckFilter(filter);
  Require(Within(filter.dryMix, 0.0f, 1.0f) && Within(filter.wetMix1, 0.0f, 1.0f));
}

void CheckReverb(ReverbFilter& filter) {
  CheckFilter(filter);
  filter.SetPreset(filter.reverbPreset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] { RegisterClasses(); })) std::abort();
  ReadInEveryForm<SoundListener>(data, size, "SoundListener",
                                 [](SoundListener& listener) { CheckWrittenFormIsStable(listener); });
  ReadInEveryForm<ReverbFilter>(data, size, "ReverbFilter", CheckReverb);
  ReadInEveryForm<HighPassFilter>(data, size, "HighPassFilter", CheckFilter<HighPassFilter>);
  ReadInEveryForm<ChorusFilter>(data, size, "ChorusFilter", CheckChorus);
  ReadInEveryForm<ReverbVolume>(data, size, "ReverbVolume", CheckVolume);
  ReadInEveryForm<EchoFilter>(data, size, "EchoFilter", CheckEcho);
  ReadInEveryForm<LowPassFilter>(data, size, "LowPassFilter", CheckLowPass);
  ReadInEveryForm<DistortionFilter>(data, size, "DistortionFilter", CheckFilter<DistortionFilter>);
  return 0;
}
