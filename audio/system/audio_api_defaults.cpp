// The default entry-point table: each entry is the engine's flat entry point of the same name, or a
// short adapter where the integration's call names or records differ from the engine's.
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_engine_api.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/reverb_voice_sends.h"
#include "audio/system/audio_api.h"

namespace {

// Null means that no replacement is installed. The pointer is borrowed, not copied, so a table set
// here has to stay alive for as long as it is current.
const AudioApiTable* gCurrentTable = nullptr;

}  // namespace

// The table's entries by the integration's names.
namespace audio_api_forward {

using ::AudioEngineCreate;
using ::AudioEngineMemoryInit;
using namespace AudioEngineApi;

// The voices' reverb sends in the engine's record: the send level is the room level, and the
// instance is named in the flags.
ReverbVoiceProperties EngineSend(const VoiceReverbSend& send) {
  ReverbVoiceProperties properties;
  properties.direct = send.direct;
  properties.room = send.level;
  // An instance outside 0 to 3 falls back to 0, which keeps the shift below inside the four-bit
  // field. Both adapters below turn such values away before they call, so for them the fallback
  // never decides the result.
  const uint32_t instance = send.instance >= 0 && send.instance < 4 ? static_cast<uint32_t>(send.instance) : 0u;
  // The instance field is cleared before one bit is set, so whatever the caller's flags held there
  // cannot select a second instance. Instance 2, for example, gives 1 << 2 = 4, and the field
  // holds binary 0100.
  properties.flags = (send.flags & ~(0xFu << kReverbInstanceFlagShift)) | ((1u << instance) << kReverbInstanceFlagShift);
  return properties;
}
// The null test comes first because the range test reads through the pointer. The call below has
// to be qualified: inside this namespace the plain name finds this adapter, not the engine's
// function.
int32_t VoiceSetReverbSend(VoiceHandle voice, const VoiceReverbSend* send) {
  if (send == nullptr) return kAudioInvalidArgument;
  if (send->instance < 0 || send->instance > 3) return kAudioBadReverbInstance;
  const ReverbVoiceProperties properties = EngineSend(*send);
  return AudioEngineApi::VoiceSetReverbSend(voice, &properties);
}
// The record is both input and output: its instance field chooses which reverb instance is read
// and must be set before the call.
int32_t VoiceGetReverbSend(VoiceHandle voice, VoiceReverbSend* send) {
  if (send == nullptr) return kAudioInvalidArgument;
  if (send->instance < 0 || send->instance > 3) return kAudioBadReverbInstance;
  // Filling the record from the caller's values puts the instance bit into the flags, which is how
  // the engine call learns which instance is asked for.
  ReverbVoiceProperties properties = EngineSend(*send);
  const int32_t result = AudioEngineApi::VoiceGetReverbSend(voice, &properties);
  // On failure the caller's record is left exactly as it was.
  if (result != kAudioOk) return result;
  send->direct = properties.direct;
  send->level = properties.room;
  // The instance bits are taken out again, since the caller has the instance in its own field. The
  // flags can then go straight back into VoiceSetReverbSend.
  send->flags = properties.flags & ~(0xFu << kReverbInstanceFlagShift);
  return kAudioOk;
}

// From here to EngineGetRecordPosition the integration says record where the engine says capture.
// Arguments and result codes pass through unchanged.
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
  // The integration's call asks for the number alone, so the engine's two extra arguments are
  // passed as null and zero.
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

// Gives the defaults even while a replacement is current, so a replacement can take its unchanged
// entries from here.
const AudioApiTable& GetDefaultAudioApiTable() { return kDefaultTable; }

// Passing null goes back to the defaults. A reference taken earlier from CurrentAudioApiTable
// still refers to the table that was current then.
void SetAudioApiTable(const AudioApiTable* table) { gCurrentTable = table; }

// The choice is made anew on each call, so a table set between two calls is seen by the second.
const AudioApiTable& CurrentAudioApiTable() { return gCurrentTable != nullptr ? *gCurrentTable : kDefaultTable; }
