/*
 * Creates one sound from a file in the data folder, logs its format and plays it at once,
 * unpaused, on a voice the engine picks. The sound is kept in a file-level pointer, which stops a
 * second start and tells the release what to free.
 */
#include "program/sample_tone_voice.h"

#include <string>

#include "app/startup/data_folder.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_handle.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"

namespace {

constexpr char kTonePath[] = "sounds/tone.wav";
// A 2D sound held in memory, decoded at creation.
constexpr uint32_t kToneMode = kSoundLoopOff | kSound2D | kSoundSoftware;

SoundResource* gTone = nullptr;

}  // namespace

bool StartSampleTone(AudioEngine* engine) {
  if (engine == nullptr || gTone != nullptr) return gTone != nullptr;
  const CoreString folder = GetDataFolderPath();
  const std::string path = std::string(folder.CStr()) + "/" + kTonePath;
  SoundResource* sound = nullptr;
  int32_t result = engine->CreateSoundResource(path.c_str(), kToneMode, nullptr, &sound);
  if (result != kAudioOk) {
    ENGINE_ERROR("audio: the tone %s could not be made (%d)", path.c_str(), result);
    return false;
  }
  uint32_t samples = 0;
  sound->GetLength(&samples, kAudioUnitSamples);
  LogFormatted("audio: tone %s: codec type %d, %.0f Hz, %d channel%s, %u samples\n", path.c_str(),
               sound->codec != nullptr ? sound->codec->descriptor.soundType : 0, sound->defaultFrequency,
               sound->channels, sound->channels == 1 ? "" : "s", samples);
  VoiceHandle handle = 0;
  result = engine->PlaySoundResource(-1, sound, false, &handle);
  if (result != kAudioOk) ENGINE_ERROR("audio: the tone could not be played (%d)", result);
  // Kept even when playing failed, since the sound exists by now and ReleaseSampleTone must still
  // free it.
  gTone = sound;
  return result == kAudioOk;
}

void ReleaseSampleTone() {
  // Nothing is held if creation failed or the sound was already released, so such a call does
  // nothing.
  if (gTone == nullptr) return;
  const int32_t result = gTone->Release();
  if (result != kAudioOk) ENGINE_ERROR("audio: the tone's sound did not release (%d)", result);
  gTone = nullptr;
}
