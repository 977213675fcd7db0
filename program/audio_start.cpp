#include "program/audio_start.h"

#include <atomic>
#include <cstring>
#include <new>

#include "app/frame/frame_hooks.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/sample_conversion.h"
#include "audio/engine/output/core_audio_output.h"
#include "audio/engine/output/no_sound_output.h"
#include "audio/engine/output/output_selection.h"
#include "audio/engine/output/sample_format_size.h"
#include "audio/engine/output/wav_writer_output.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/text/core_string.h"

namespace {

constexpr const char* kAudioWavOption = "audio-wav";
constexpr int32_t kAudioFrameSlot = 68;
constexpr int32_t kMixRate = 48000;
constexpr int32_t kMixChannels = 2;
constexpr int32_t kMixFormat = kSampleFormatPcm16;
constexpr uint32_t kMixBlockLength = 1024;
constexpr uint32_t kMixBlockCount = 4;

// The outputs in the order the engine registers them.
const OutputDescriptorGetter kOutputGetters[] = {GetCoreAudioOutputDescriptor, GetWavWriterOutputDescriptor,
                                                 GetNoSoundRealtimeOutputDescriptor, GetNoSoundOutputDescriptor};

// Start-up mix until the engine object initialises and updates itself: an engine record with its
// graph, a root mix point, the chosen output fed from the root's pull read.
struct StartupAudio {
  AudioEngine engine;
  PluginRegistry registry;
  EffectUnit* root = nullptr;
  OutputInstance* output = nullptr;
  int32_t format = kMixFormat;
  bool started = false;
};

// Read by the feeder thread of a polled output while it mixes.
std::atomic<StartupAudio*> gAudio{nullptr};

int32_t MixIntoOutput(AudioEngine* engine, void* buffer, uint32_t frames) {
  StartupAudio* audio = gAudio.load(std::memory_order_acquire);
  if (audio == nullptr || engine != &audio->engine) return kAudioInvalidArgument;
  float* block = nullptr;
  int32_t channels = 0;
  int32_t result = engine->PullGraph(audio->root, &block, &channels, frames);
  if (result != kAudioOk || block == nullptr || channels != engine->outputChannels) {
    // Nothing to mix yet: silence in the output's format.
    uint32_t bytes = 0;
    if (SampleFormatBytes(audio->format, frames, engine->outputChannels, &bytes) == kAudioOk)
      std::memset(buffer, 0, bytes);
    return kAudioOk;
  }
  return AudioConvertSamples(buffer, block, audio->format, kSampleFormatFloat,
                             frames * static_cast<uint32_t>(channels), 1, 1, 1.0f);
}

void UpdateAudioFrameHook() {
  StartupAudio* audio = gAudio.load(std::memory_order_acquire);
  if (audio == nullptr || audio->output == nullptr) return;
  const OutputDescriptor& descriptor = audio->output->descriptor;
  if (descriptor.update != nullptr) {
    const int32_t result = descriptor.update(audio->output->PrepareState());
    if (result != kAudioOk) ENGINE_ERROR("audio: the output's update failed (%d)", result);
  }
}

int32_t StartOutput(StartupAudio* audio, bool batchMode) {
  int32_t result = RegisterDefaultOutputs(&audio->registry, kOutputGetters,
                                          static_cast<int32_t>(sizeof kOutputGetters / sizeof kOutputGetters[0]));
  if (result != kAudioOk) return result;
  audio->registry.SetEngine(&audio->engine);
  audio->engine.plugins = &audio->registry;
  AudioEngineMixSettings settings;
  settings.mixBlockLength = static_cast<int32_t>(kMixBlockLength);
  settings.outputChannels = kMixChannels;
  settings.mixRate = kMixRate;
  result = audio->engine.InitEffectGraph(settings);
  if (result != kAudioOk) return result;
  result = audio->engine.CreateEffectUnitByType(kEffectTypeMixPoint, &audio->root);
  if (result != kAudioOk) return result;
  audio->root->flags |= kUnitActive;
  const CoreString wavPath = GetCommandLineOptionValue(kAudioWavOption);
  const bool writesWav = batchMode && HasCommandLineOption(kAudioWavOption);
  result = SelectRegisteredOutput(&audio->registry, ChooseAudioOutputKind(batchMode, writesWav), false, &audio->output);
  if (result != kAudioOk) return result;
  OutputInstance* output = audio->output;
  output->engine = &audio->engine;
  output->mixCallback = MixIntoOutput;
  const OutputDescriptor& descriptor = output->descriptor;
  int32_t rate = kMixRate;
  audio->format = kMixFormat;
  void* extra = writesWav ? const_cast<char*>(wavPath.CStr()) : nullptr;
  if (descriptor.initEx != nullptr)
    result = descriptor.initEx(output->PrepareState(), 0, 0, &rate, kMixChannels, &audio->format, nullptr,
                               kMixBlockLength, static_cast<int32_t>(kMixBlockCount), nullptr, extra);
  else
    result = descriptor.init(output->PrepareState(), 0, 0, &rate, kMixChannels, &audio->format, kMixBlockLength,
                             static_cast<int32_t>(kMixBlockCount), extra);
  if (result != kAudioOk) {
    descriptor.close(output->PrepareState());
    return result;
  }
  output->feedFormat = audio->format;
  output->feedChannels = kMixChannels;
  output->feedBlockLength = kMixBlockLength;
  output->feedBlockCount = kMixBlockCount;
  output->feedRate = rate;
  // The device may play at another rate: the mix follows it.
  audio->engine.mixRate = rate;
  if (descriptor.start != nullptr)
    result = descriptor.start(output->PrepareState());
  else if (descriptor.polled != 0)
    result = output->StartMixerThread(0);
  if (result != kAudioOk) {
    descriptor.close(output->PrepareState());
    return result;
  }
  audio->started = true;
  LogFormatted("audio: output type %d (%s), %d Hz, format %d, %d channels, %u x %u frames%s%s\n", descriptor.type,
               descriptor.name, rate, audio->format, kMixChannels, kMixBlockLength, kMixBlockCount,
               writesWav ? ", writing " : "", writesWav ? wavPath.CStr() : "");
  return kAudioOk;
}

void ReleaseAudio(StartupAudio* audio) {
  if (audio->output != nullptr) {
    const OutputDescriptor& descriptor = audio->output->descriptor;
    if (audio->started) {
      if (descriptor.stop != nullptr) descriptor.stop(audio->output->PrepareState());
      audio->output->StopMixerThread();
      descriptor.close(audio->output->PrepareState());
    }
    PluginRegistry::DestroyOutputInstance(audio->output);
    audio->output = nullptr;
  }
  audio->engine.ReleaseEffectGraph();
  audio->registry.Release();
  delete audio;
}

}  // namespace

int32_t ChooseAudioOutputKind(bool batchMode, bool writesWav) {
  if (!batchMode) return kOutputKindDefault;
  return writesWav ? kOutputKindWavWriter : kOutputKindNoSoundNonRealtime;
}

bool StartAudio(bool batchMode) {
  if (gAudio.load() != nullptr) return true;
  StartupAudio* audio = new (std::nothrow) StartupAudio();
  if (audio == nullptr) {
    ENGINE_ERROR("audio: no memory for the audio engine; the game runs without sound");
    return false;
  }
  gAudio.store(audio);
  const int32_t result = StartOutput(audio, batchMode);
  if (result != kAudioOk) {
    ENGINE_ERROR("audio: the output could not start (%d); the game runs without sound", result);
    ReleaseAudio(audio);
    gAudio.store(nullptr);
    return false;
  }
  SetFrameHook(kAudioFrameSlot, &UpdateAudioFrameHook);
  return true;
}

void StopAudio() {
  StartupAudio* audio = gAudio.load();
  if (audio == nullptr) return;
  SetFrameHook(kAudioFrameSlot, nullptr);
  // The feeder stops inside the release, before anything it reads goes.
  ReleaseAudio(audio);
  gAudio.store(nullptr);
}
