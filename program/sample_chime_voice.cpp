/*
 * Plays one sound at a set time on the engine's mix clock and logs how long it lasted. Preparing
 * creates the sound and fills one file-level state; updating compares the clock with the start
 * frame and starts the voice once; the voice's callback reads the same state to work out the
 * duration; releasing clears it. Preparing must come before the updates, which do nothing without
 * a sound.
 */
#include "program/sample_chime_voice.h"

#include <string>

#include "app/startup/data_folder.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_handle.h"
#include "audio/engine/core/voice_record.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"

namespace {

constexpr char kChimePath[] = "sounds/chime.ogg";
// A 2D sound decoded into memory at creation, played once.
constexpr uint32_t kChimeMode = kSoundLoopOff | kSound2D | kSoundSoftware;

// Main thread only: the engine's update calls the voice's callback on the thread that updates it.
struct ChimeState {
  SoundResource* sound = nullptr;
  AudioEngine* engine = nullptr;
  bool played = false;
  uint64_t startFrame = 0;
  int32_t rate = 0;
};
ChimeState gChime;

int32_t ChimeVoiceCallback(VoiceHandle, int32_t kind, int32_t, int32_t) {
  if (kind != kVoiceCallbackEnded || gChime.engine == nullptr) return kAudioOk;
  // Mixed frames over the mix rate give seconds: 72000 frames at 48000 Hz log as 1.50 s. While the
  // rate is still 0, the line says 0.00 instead of dividing by zero.
  const uint64_t frames = gChime.engine->mixClock - gChime.startFrame;
  LogFormatted("audio: chime voice ended after %.2f s (%llu frames mixed since its start)\n",
               gChime.rate > 0 ? static_cast<double>(frames) / gChime.rate : 0.0,
               static_cast<unsigned long long>(frames));
  return kAudioOk;
}

}  // namespace

bool PrepareSampleChime(AudioEngine* engine) {
  // A second call while a sound is held creates nothing and returns true; a null engine with
  // nothing held returns false.
  if (engine == nullptr || gChime.sound != nullptr) return gChime.sound != nullptr;
  const CoreString folder = GetDataFolderPath();
  const std::string path = std::string(folder.CStr()) + "/" + kChimePath;
  SoundResource* sound = nullptr;
  const int32_t result = engine->CreateSoundResource(path.c_str(), kChimeMode, nullptr, &sound);
  if (result != kAudioOk) {
    ENGINE_ERROR("audio: the chime %s could not be made (%d)", path.c_str(), result);
    return false;
  }
  uint32_t samples = 0;
  sound->GetLength(&samples, kAudioUnitSamples);
  LogFormatted("audio: chime %s: codec type %d, %.0f Hz, %d channel%s, %u samples\n", path.c_str(),
               sound->codec != nullptr ? sound->codec->descriptor.soundType : 0, sound->defaultFrequency,
               sound->channels, sound->channels == 1 ? "" : "s", samples);
  gChime = ChimeState();
  gChime.sound = sound;
  gChime.engine = engine;
  engine->GetMixFormat(&gChime.rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

void UpdateSampleChime(AudioEngine* engine) {
  if (engine == nullptr || engine != gChime.engine || gChime.sound == nullptr || gChime.played) return;
  if (engine->mixClock < kSampleChimeStartFrame) return;
  // Marked before the attempt, so a failure is reported once and not tried again at the next
  // update.
  gChime.played = true;
  VoiceHandle handle = 0;
  // The voice starts paused, so the callback is in place before any of the sound is mixed and even
  // a very short sound cannot end unseen. Each later step runs only if the one before it
  // succeeded.
  int32_t result = engine->PlaySoundResource(-1, gChime.sound, true, &handle);
  Voice* voice = nullptr;
  if (result == kAudioOk) result = ResolveVoiceHandle(handle, &voice);
  if (result == kAudioOk) result = voice->SetCallback(&ChimeVoiceCallback);
  if (result == kAudioOk) result = voice->SetPaused(false);
  if (result != kAudioOk) {
    ENGINE_ERROR("audio: the chime could not be played (%d)", result);
    return;
  }
  gChime.startFrame = engine->mixClock;
  LogFormatted("audio: chime playing from mix frame %llu\n", static_cast<unsigned long long>(gChime.startFrame));
}

void ReleaseSampleChime() {
  if (gChime.sound == nullptr) return;
  const int32_t result = gChime.sound->Release();
  if (result != kAudioOk) ENGINE_ERROR("audio: the chime's sound did not release (%d)", result);
  gChime = ChimeState();
}
