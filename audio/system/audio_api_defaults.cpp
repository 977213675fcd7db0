// The default entry-point table: each entry is the engine's flat entry point of the same name, or a
// short adapter where the integration's call names or records differ from the engine's.
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_engine_api.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/live_engines.h"
#include "audio/system/audio_api.h"

namespace {

const AudioApiTable* gCurrentTable = nullptr;

}  // namespace

// The table's entries by the integration's names.
namespace audio_api_forward {

using ::AudioEngineCreate;
using ::AudioEngineMemoryInit;
using namespace AudioEngineApi;

// The emitters keep their own roll-off on their voices' volumes; the engine is left with its
// distance models, as the integration has always run it.
int32_t EngineSetAttenuationCallback(AudioEngine* engine, AudioAttenuationCallback) {
  AudioEngine* live = nullptr;
  const int32_t checked = ValidateAudioEngine(engine, &live);
  return checked != kAudioOk ? checked : kAudioNotSupported;
}

// The voices' reverb sends stay with the integration's own levels: a checked handle, then 80.
int32_t VoiceSetReverbSend(VoiceHandle voice, const VoiceReverbSend*) {
  bool playing = false;
  const int32_t checked = AudioEngineApi::VoiceIsPlaying(voice, &playing);
  return checked != kAudioOk ? checked : kAudioNotSupported;
}
int32_t VoiceGetReverbSend(VoiceHandle voice, VoiceReverbSend* send) {
  return VoiceSetReverbSend(voice, send);
}

int32_t EngineGetRecordDriverCount(AudioEngine* engine, int32_t* count) {
  return AudioEngineApi::EngineGetCaptureDeviceCount(engine, count);
}
int32_t EngineGetRecordDriverInfo(AudioEngine* engine, int32_t index, char* name, int32_t length,
                                  unsigned char* identifier) {
  return AudioEngineApi::EngineGetCaptureDeviceInfo(engine, index, name, length, identifier);
}
int32_t EngineGetRecordDriverCaps(AudioEngine* engine, int32_t index, uint32_t* caps, int32_t* minimum,
                                  int32_t* maximum) {
  return AudioEngineApi::EngineGetCaptureDeviceCaps(engine, index, caps, minimum, maximum);
}
int32_t EngineRecordStart(AudioEngine* engine, int32_t index, SoundResource* sound, bool loop) {
  return AudioEngineApi::EngineStartCapture(engine, index, sound, loop);
}
int32_t EngineRecordStop(AudioEngine* engine, int32_t index) { return AudioEngineApi::EngineStopCapture(engine, index); }
int32_t EngineIsRecording(AudioEngine* engine, int32_t index, bool* recording) {
  return AudioEngineApi::EngineIsCapturing(engine, index, recording);
}
int32_t EngineGetRecordPosition(AudioEngine* engine, int32_t index, uint32_t* position) {
  return AudioEngineApi::EngineGetCapturePosition(engine, index, position);
}
int32_t EngineSet3DListenerAttributes(AudioEngine* engine, int32_t listener, const float* position,
                                      const float* velocity, const float* forward, const float* up) {
  return AudioEngineApi::EngineSetListenerPose(engine, listener, position, velocity, forward, up);
}
int32_t EffectUnitSetParameter(EffectUnit* unit, int32_t index, float value) {
  return AudioEngineApi::EffectUnitSetParameterFloat(unit, index, value);
}
int32_t EffectUnitGetParameter(EffectUnit* unit, int32_t index, float* value) {
  return AudioEngineApi::EffectUnitGetParameterFloat(unit, index, value, nullptr, 0);
}
int32_t ReverbAreaSet3DAttributes(ReverbArea* area, const float* position, float minimum, float maximum) {
  return AudioEngineApi::ReverbAreaSet3DPosition(area, position, minimum, maximum);
}
int32_t MixGroupGetChildCount(MixGroup* group, int32_t* count) { return AudioEngineApi::MixGroupGetGroupCount(group, count); }
int32_t MixGroupGetChild(MixGroup* group, int32_t index, MixGroup** child) {
  return AudioEngineApi::MixGroupGetGroup(group, index, child);
}
int32_t ConnectionSetMix(Connection* connection, float level) {
  return AudioEngineApi::MixMatrixSetScale(connection, level);
}

}  // namespace audio_api_forward

namespace {

// In the list's order, so the table can never fall out of step with it.
const AudioApiTable kDefaultTable = {
#define ENGINE_AUDIO_API_DEFAULT(name, params, args) audio_api_forward::name,
    ENGINE_AUDIO_API(ENGINE_AUDIO_API_DEFAULT)
#undef ENGINE_AUDIO_API_DEFAULT
};

}  // namespace

const AudioApiTable& GetDefaultAudioApiTable() { return kDefaultTable; }

void SetAudioApiTable(const AudioApiTable* table) { gCurrentTable = table; }

const AudioApiTable& CurrentAudioApiTable() { return gCurrentTable != nullptr ? *gCurrentTable : kDefaultTable; }
