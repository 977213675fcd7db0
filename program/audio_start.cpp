#include "program/audio_start.h"

#include <atomic>
#include <cstdint>

#include "app/frame/frame_hooks.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/output_instance.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/text/core_string.h"
#include "program/sample_chime_voice.h"
#include "program/sample_tone_voice.h"

namespace {

constexpr const char* kAudioWavOption = "audio-wav";
constexpr int32_t kAudioFrameSlot = 68;
constexpr int32_t kMaxVoices = 32;

// The program's engine; the frame hook and the quit read it on the main thread.
std::atomic<AudioEngine*> gEngine{nullptr};

void UpdateAudioFrameHook() {
  AudioEngine* engine = gEngine.load(std::memory_order_acquire);
  if (engine == nullptr) return;
  const int32_t result = engine->Update();
  if (result != kAudioOk) ENGINE_ERROR("audio: the engine's update failed (%d)", result);
  UpdateSampleChime(engine);
}

int32_t StartEngine(AudioEngine* engine, bool batchMode) {
  const CoreString wavPath = GetCommandLineOptionValue(kAudioWavOption);
  const bool writesWav = batchMode && HasCommandLineOption(kAudioWavOption);
  int32_t result = engine->SelectOutputKind(ChooseAudioOutputKind(batchMode, writesWav));
  if (result != kAudioOk) return result;
  void* deviceData = writesWav ? const_cast<char*>(wavPath.CStr()) : nullptr;
  result = engine->Init(kMaxVoices, 0, deviceData);
  if (result != kAudioOk) return result;
  int32_t rate = 0, format = 0, channels = 0, bits = 0;
  engine->GetMixFormat(&rate, &format, &channels, nullptr, nullptr, &bits);
  uint32_t length = 0;
  int32_t count = 0;
  engine->GetMixBufferSize(&length, &count);
  const OutputDescriptor& descriptor = engine->output->descriptor;
  LogFormatted("audio: engine %d, output type %d (%s), %d Hz, %d channels, %d-bit, %u x %d frames%s%s\n",
               engine->engineIndex, descriptor.type, descriptor.name, rate, channels, bits, length, count,
               writesWav ? ", writing " : "", writesWav ? wavPath.CStr() : "");
  return kAudioOk;
}

}  // namespace

int32_t ChooseAudioOutputKind(bool batchMode, bool writesWav) {
  if (!batchMode) return kOutputKindDefault;
  return writesWav ? kOutputKindWavWriter : kOutputKindNoSoundNonRealtime;
}

bool StartAudio(bool batchMode) {
  if (gEngine.load() != nullptr) return true;
  AudioEngine* engine = nullptr;
  int32_t result = AudioEngineCreate(&engine);
  if (result != kAudioOk) {
    ENGINE_ERROR("audio: the audio engine cannot be made (%d); the game runs without sound", result);
    return false;
  }
  result = StartEngine(engine, batchMode);
  if (result != kAudioOk) {
    ENGINE_ERROR("audio: the output could not start (%d); the game runs without sound", result);
    engine->Release();
    return false;
  }
  gEngine.store(engine);
  SetFrameHook(kAudioFrameSlot, &UpdateAudioFrameHook);
  StartSampleTone(engine);
  PrepareSampleChime(engine);
  return true;
}

void StopAudio() {
  AudioEngine* engine = gEngine.load();
  if (engine == nullptr) return;
  SetFrameHook(kAudioFrameSlot, nullptr);
  // The output stops first: the close's own settling updates then add nothing to a written file,
  // which holds exactly one block per frame.
  if (engine->output != nullptr && engine->output->descriptor.stop != nullptr)
    engine->output->descriptor.stop(engine->output->PrepareState());
  ReleaseSampleTone();
  ReleaseSampleChime();
  const uint64_t frames = engine->mixClock;
  uint32_t length = 0;
  engine->GetMixBufferSize(&length, nullptr);
  const int32_t result = engine->Release();
  if (result != kAudioOk) ENGINE_ERROR("audio: the engine did not close cleanly (%d)", result);
  LogFormatted("audio: engine closed after %llu frames mixed (%llu blocks)\n", static_cast<unsigned long long>(frames),
               static_cast<unsigned long long>(length != 0 ? frames / length : 0));
  gEngine.store(nullptr);
}
