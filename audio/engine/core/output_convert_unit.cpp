/*
 * Creates the output unit and turns each mixed float block into the device's sample format.
 * Convert pulls the inputs through EffectUnit::Read, folds six channels to two where needed, lets
 * the hook process the root's block, then meters and converts it. The fold and hook buffers belong
 * to the engine and are shared, so their contents last only for the current block.
 */
#include "audio/engine/core/output_convert_unit.h"

#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/sample_conversion.h"
#include "audio/engine/dsp/six_to_two_filter.h"
#include "audio/engine/dsp/speaker_level_matrix.h"
#include "audio/engine/output/sample_format_size.h"
#include "audio/engine/platform/audio_clock.h"

namespace {

constexpr char kOutputUnitName[] = "Output";

}  // namespace

int32_t OutputConvertUnit::Create(AudioEngine* engine, int32_t format, OutputConvertUnit** out) {
  if (out == nullptr || engine == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  void* memory = GetAudioMemory().AllocateZeroed(sizeof(OutputConvertUnit), __FILE__, __LINE__, 0);
  if (memory == nullptr) return kAudioOutOfMemory;
  // Built by placement new in audio memory, hence the explicit destructor call and Free on
  // failure.
  OutputConvertUnit* unit = new (memory) OutputConvertUnit();
  unit->ownsMemory = true;
  unit->AttachToEngine(engine);
  EffectDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  std::memcpy(descriptor.name, kOutputUnitName, sizeof(kOutputUnitName));
  descriptor.version = kEffectPluginVersion;
  descriptor.channels = engine->outputChannels;
  descriptor.unitKind = kUnitKindOutputStage;
  descriptor.sampleFormat = format;
  descriptor.instanceSize = sizeof(OutputConvertUnit);
  int32_t result = unit->InitFromDescriptor(&descriptor);
  if (result == kAudioOk) result = unit->SetDepth(0);
  if (result != kAudioOk) {
    // The unit was attached to the engine before it was initialised, so its node must leave the
    // engine's list before the memory goes.
    AudioList::Unlink(&unit->engineNode);
    unit->~OutputConvertUnit();
    GetAudioMemory().Free(memory, __FILE__, __LINE__);
    return result;
  }
  unit->format = format;
  *out = unit;
  return kAudioOk;
}

// An error returns early and leaves tickStamp and loadMicroseconds at their previous values.
int32_t OutputConvertUnit::Convert(void* out, uint32_t frames, int32_t speakerMode, uint32_t tick) {
  if (out == nullptr || engine_ == nullptr) return kAudioInvalidArgument;
  const bool profiling = (engine_->initFlags & kAudioInitProfiling) != 0;
  uint32_t started = 0;
  if (profiling) GetAudioClockMicroseconds(&started);
  // Two channels for stereo, the panned two-channel modes and raw; else the engine's output count.
  int32_t channels = 0;
  GetLayoutChannelCount(speakerMode, engine_->outputChannels, &channels);
  float* block = nullptr;
  int32_t blockChannels = 0;
  int32_t result = EffectUnit::Read(&block, &blockChannels, frames, speakerMode, channels, tick);
  if (result != kAudioOk) return result;
  uint32_t bytes = 0;
  // Sized by the output's channels rather than the block's, since that is what out has to hold.
  result = SampleFormatBytes(format, frames, channels, &bytes);
  if (result != kAudioOk) return result;
  const float* source = block;
  // Six channels folded for a stereo output by the engine's downmix.
  if (source != nullptr && blockChannels == 6 && channels == 2 && engine_->downmix != nullptr &&
      engine_->foldBuffer != nullptr) {
    engine_->downmix->Process(source, engine_->foldBuffer, frames);
    source = engine_->foldBuffer;
    blockChannels = 2;
  }
  // Tested after the fold, so a six-channel block for stereo passes with two channels. Any count
  // that still differs is written as zeros instead of being read with the wrong stride.
  if ((flags & kUnitSilent) != 0 || source == nullptr || blockChannels != channels) {
    std::memset(out, 0, bytes);
  } else {
    const uint32_t samples = frames * static_cast<uint32_t>(channels);
    if (engine_->outputHook != nullptr && engine_->outputUnit == this) {
      // A float output lets the hook write straight into out, which makes the copy below
      // unnecessary; other formats need an intermediate float buffer before conversion.
      float* target = format == kSampleFormatFloat ? static_cast<float*>(out) : engine_->buffers.pluginInput.data;
      result = engine_->outputHook->Process(source, target, frames, channels);
      if (result != kAudioOk) return result;
      source = target;
    }
    // Measures after the hook, so the levels are those of the samples sent out.
    if (profiling) MeterBlock(source, static_cast<int32_t>(frames), channels, nullptr);
    if (format != kSampleFormatFloat) {
      result = AudioConvertSamples(out, source, format, kSampleFormatFloat, samples, 1, 1, 1.0f);
      if (result != kAudioOk) return result;
    } else if (source != out) {
      std::memcpy(out, source, sizeof(float) * samples);
    }
  }
  tickStamp = tick;
  if (profiling) {
    uint32_t now = 0;
    GetAudioClockMicroseconds(&now);
    // Unsigned subtraction stays right when the clock wraps once: a start of 0xFFFFFFF0 and an end
    // of 0x10 give 32.
    loadMicroseconds = now - started;
  }
  return kAudioOk;
}
