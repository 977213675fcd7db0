// The default entry-point table: each entry checks its handle and forwards to the engine's object.
// Entries whose engine operation has not been written yet answer 80 (not supported).
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/connection_pool.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/system/audio_api.h"

namespace {

const AudioApiTable* gCurrentTable = nullptr;

AudioEngine* LiveEngine(AudioEngine* engine, int32_t* result) {
  AudioEngine* live = nullptr;
  *result = ValidateAudioEngine(engine, &live);
  return *result == kAudioOk ? live : nullptr;
}

#define ENGINE_OR_RETURN(engine)                  \
  int32_t checked = kAudioOk;                     \
  AudioEngine* live = LiveEngine(engine, &checked); \
  if (live == nullptr) return checked

#define VOICE_OR_RETURN(handle)                     \
  Voice* voiceRecord = nullptr;                     \
  if (int32_t resolved = ResolveVoiceHandle(handle, &voiceRecord); resolved != kAudioOk) return resolved

#define OBJECT_OR_RETURN(object) \
  if ((object) == nullptr) return kAudioInvalidHandle

// Sound operations that need an opened sound: open state 0 or 7.
int32_t SoundReady(SoundResource* sound) {
  if (sound == nullptr) return kAudioInvalidHandle;
  int32_t state = 0;
  sound->GetLoadState(&state, nullptr, nullptr, nullptr);
  return state == 0 || state == 7 ? kAudioOk : kAudioNotReady;
}

const AudioApiTable kDefaultTable = {
    // AudioEngineMemoryInit: the integration always gives callbacks and no pool.
    [](void* pool, uint32_t poolLength, AudioAllocateCallback allocate, AudioReallocateCallback reallocate,
       AudioFreeCallback release, uint32_t) -> int32_t {
      AudioEngine* any = nullptr;
      if (FindEngineByIndex(0, &any) == kAudioOk) return kAudioAlreadyInitialised;
      if (pool != nullptr || poolLength != 0) return kAudioInvalidArgument;
      return GetAudioMemory().SetCallbacks(allocate, reallocate, release);
    },
    [](AudioEngine** out) -> int32_t { return AudioEngineCreate(out); },
    [](AudioEngine* engine) -> int32_t { ENGINE_OR_RETURN(engine); return live->Release(); },
    [](AudioEngine* engine) -> int32_t { ENGINE_OR_RETURN(engine); return live->Close(true); },
    [](AudioEngine* engine, int32_t kind) -> int32_t { ENGINE_OR_RETURN(engine); return live->SelectOutputKind(kind); },
    [](AudioEngine* engine, int32_t* count) -> int32_t { ENGINE_OR_RETURN(engine); return live->GetDeviceCount(count); },
    [](AudioEngine* engine, int32_t index, uint32_t* caps, int32_t* rate, int32_t* layout) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->GetDeviceCaps(index, caps, rate, layout);
    },
    [](AudioEngine* engine, int32_t index) -> int32_t { ENGINE_OR_RETURN(engine); return live->SelectDevice(index); },
    [](AudioEngine* engine, int32_t* index) -> int32_t { ENGINE_OR_RETURN(engine); return live->GetSelectedDevice(index); },
    [](AudioEngine* engine, int32_t count) -> int32_t { ENGINE_OR_RETURN(engine); return live->SetMixerChannelCount(count); },
    [](AudioEngine* engine, int32_t rate, int32_t format, int32_t outputs, int32_t maxInputs, int32_t resampler) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->SetMixFormat(rate, format, outputs, maxInputs, resampler);
    },
    [](AudioEngine* engine, int32_t* rate, int32_t* format, int32_t* outputs, int32_t* maxInputs, int32_t* resampler,
       int32_t* bits) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->GetMixFormat(rate, format, outputs, maxInputs, resampler, bits);
    },
    [](AudioEngine* engine, uint32_t length, int32_t count) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->SetMixBufferSize(length, count);
    },
    [](AudioEngine* engine, uint32_t* length, int32_t* count) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->GetMixBufferSize(length, count);
    },
    [](AudioEngine* engine, AudioFileOpenCallback open, AudioFileCloseCallback close, AudioFileReadCallback read,
       AudioFileSeekCallback seek, AudioFileAsyncReadCallback asyncRead, AudioFileAsyncCancelCallback asyncCancel,
       int32_t blockAlignment) -> int32_t {
      ENGINE_OR_RETURN(engine);
      AudioFileCallbacks callbacks;
      callbacks.open = open;
      callbacks.close = close;
      callbacks.read = read;
      callbacks.seek = seek;
      callbacks.asyncRead = asyncRead;
      callbacks.asyncCancel = asyncCancel;
      return live->SetFileCallbacks(callbacks, blockAlignment);
    },
    [](AudioEngine* engine, int32_t layout) -> int32_t { ENGINE_OR_RETURN(engine); return live->SetSpeakerLayout(layout); },
    [](AudioEngine* engine, AudioNotificationCallback callback) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->SetNotificationCallback(callback);
    },
    [](AudioEngine* engine, int32_t maxVoices, uint32_t flags, void* data) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->Init(maxVoices, flags, data);
    },
    [](AudioEngine* engine) -> int32_t { ENGINE_OR_RETURN(engine); return live->Update(); },
    [](AudioEngine* engine, float doppler, float distanceFactor, float rolloff) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->Set3DScales(doppler, distanceFactor, rolloff);
    },
    // EngineSetAttenuationCallback: the engine keeps no attenuation callback yet.
    [](AudioEngine* engine, AudioAttenuationCallback) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return kAudioNotSupported;
    },
    [](AudioEngine* engine, uint32_t size, uint32_t unit) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->SetStreamReadSize(size, unit);
    },
    [](AudioEngine* engine, uint32_t* version) -> int32_t { ENGINE_OR_RETURN(engine); return live->GetVersion(version); },
    [](AudioEngine* engine, const void* name, uint32_t mode, SoundCreateInfo* info, SoundResource** out) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->CreateSoundResource(name, mode, info, out);
    },
    [](AudioEngine* engine, const EffectDescriptor* description, EffectUnit** out) -> int32_t {
      ENGINE_OR_RETURN(engine);
      if (description == nullptr || out == nullptr) return kAudioInvalidArgument;
      return live->CreateEffectUnit(description, out);
    },
    [](AudioEngine* engine, const char* name, MixGroup** out) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->CreateMixGroup(name, out);
    },
    [](AudioEngine* engine, int32_t slotHint, SoundResource* sound, bool paused, VoiceHandle* voice) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->PlaySoundResource(slotHint, sound, paused, voice);
    },
    [](AudioEngine* engine, MixGroup** out) -> int32_t { ENGINE_OR_RETURN(engine); return live->GetMasterMixGroup(out); },
    [](AudioEngine* engine, uint32_t* high, uint32_t* low) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->GetMixClock(high, low);
    },
    [](MixGroup* group) -> int32_t { OBJECT_OR_RETURN(group); return group->Release(); },
    [](MixGroup* group, float volume) -> int32_t { OBJECT_OR_RETURN(group); return group->SetVolume(volume); },
    [](MixGroup* group, float gain) -> int32_t { OBJECT_OR_RETURN(group); return group->SetGain(gain); },
    [](MixGroup* group, MixGroup* child) -> int32_t {
      OBJECT_OR_RETURN(group);
      if (child == nullptr) return kAudioInvalidArgument;
      return group->AddGroup(child);
    },
    [](MixGroup* group, EffectUnit** out) -> int32_t { OBJECT_OR_RETURN(group); return group->GetHeadUnit(out); },
    [](MixGroup* group, EffectUnit* unit, Connection** connection) -> int32_t {
      OBJECT_OR_RETURN(group);
      if (unit == nullptr) return kAudioInvalidArgument;
      return group->AddEffectUnit(unit, connection);
    },
    [](EffectUnit* unit) -> int32_t { OBJECT_OR_RETURN(unit); return unit->Release(true); },
    [](EffectUnit* unit, EffectUnit* input, Connection** connection) -> int32_t {
      OBJECT_OR_RETURN(unit);
      return unit->AddInput(input, connection);
    },
    [](EffectUnit* unit, bool inputs, bool outputs) -> int32_t {
      OBJECT_OR_RETURN(unit);
      return unit->QueueDisconnectAll(inputs, outputs);
    },
    [](EffectUnit* unit, int32_t* count) -> int32_t { OBJECT_OR_RETURN(unit); return unit->GetInputCount(count, true); },
    [](EffectUnit* unit, int32_t index, EffectUnit** input, Connection** connection) -> int32_t {
      OBJECT_OR_RETURN(unit);
      return unit->GetInput(index, input, connection, true);
    },
    [](EffectUnit* unit, int32_t index, EffectUnit** output, Connection** connection) -> int32_t {
      OBJECT_OR_RETURN(unit);
      return unit->GetOutput(index, output, connection, true);
    },
    [](EffectUnit* unit, bool bypass) -> int32_t {
      OBJECT_OR_RETURN(unit);
      if (bypass) {
        unit->flags.fetch_or(kUnitBypassed);
      } else {
        unit->flags.fetch_and(~kUnitBypassed);
      }
      return kAudioOk;
    },
    [](EffectUnit* unit, bool* bypass) -> int32_t {
      OBJECT_OR_RETURN(unit);
      if (bypass == nullptr) return kAudioInvalidArgument;
      *bypass = (unit->flags.load() & kUnitBypassed) != 0;
      return kAudioOk;
    },
    [](EffectUnit* unit, char* name, uint32_t* version, int32_t* channels, int32_t* width, int32_t* height) -> int32_t {
      OBJECT_OR_RETURN(unit);
      return unit->GetInfo(name, version, channels, width, height);
    },
    [](EffectUnit* unit, void** out) -> int32_t {
      OBJECT_OR_RETURN(unit);
      if (out == nullptr) return kAudioInvalidArgument;
      return unit->GetUserData(out);
    },
    [](SoundResource* sound) -> int32_t { OBJECT_OR_RETURN(sound); return sound->Release(); },
    [](SoundResource* sound, uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
       uint32_t* secondLength) -> int32_t {
      if (int32_t ready = SoundReady(sound); ready != kAudioOk) return ready;
      return sound->Lock(offset, length, first, second, firstLength, secondLength);
    },
    [](SoundResource* sound, void* first, void* second, uint32_t firstLength, uint32_t secondLength) -> int32_t {
      if (int32_t ready = SoundReady(sound); ready != kAudioOk) return ready;
      return sound->Unlock(first, second, firstLength, secondLength);
    },
    [](SoundResource* sound, float* frequency, float* volume, float* pan, int32_t* priority) -> int32_t {
      if (int32_t ready = SoundReady(sound); ready != kAudioOk) return ready;
      return sound->GetDefaults(frequency, volume, pan, priority);
    },
    [](SoundResource* sound, int32_t index, SoundResource** out) -> int32_t {
      OBJECT_OR_RETURN(sound);
      return sound->GetPart(index, out);
    },
    [](SoundResource* sound, int32_t* count) -> int32_t {
      if (int32_t ready = SoundReady(sound); ready != kAudioOk) return ready;
      return sound->GetPartCount(count);
    },
    [](SoundResource* sound, uint32_t* length, uint32_t unit) -> int32_t {
      if (int32_t ready = SoundReady(sound); ready != kAudioOk) return ready;
      return sound->GetLength(length, unit);
    },
    [](SoundResource* sound, int32_t* kind, int32_t* format, int32_t* channels, int32_t* bits) -> int32_t {
      if (int32_t ready = SoundReady(sound); ready != kAudioOk) return ready;
      return sound->GetFormat(kind, format, channels, bits);
    },
    [](SoundResource* sound, int32_t* state, uint32_t* percent, bool* starving, bool* busy) -> int32_t {
      OBJECT_OR_RETURN(sound);
      return sound->GetLoadState(state, percent, starving, busy);
    },
    [](SoundResource* sound, uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) -> int32_t {
      if (int32_t ready = SoundReady(sound); ready != kAudioOk) return ready;
      return sound->SetLoopRange(start, startUnit, end, endUnit);
    },
    [](SoundResource* sound, void* value) -> int32_t {
      OBJECT_OR_RETURN(sound);
      int32_t state = 0;
      sound->GetLoadState(&state, nullptr, nullptr, nullptr);
      if (state != 0 && state != 5 && state != 7) return kAudioNotReady;
      return sound->SetUserData(value);
    },
    [](VoiceHandle voice) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->Stop(kVoiceStopFree | kVoiceStopCallback); },
    [](VoiceHandle voice, bool paused) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->SetPaused(paused); },
    [](VoiceHandle voice, float volume) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->SetVolume(volume); },
    [](VoiceHandle voice, float frequency) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->SetFrequency(frequency); },
    [](VoiceHandle voice, float* frequency) -> int32_t {
      VOICE_OR_RETURN(voice);
      if (frequency == nullptr) return kAudioInvalidArgument;
      return voiceRecord->GetFrequency(frequency);
    },
    [](VoiceHandle voice, float pan) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->SetPan(pan); },
    [](VoiceHandle voice, int32_t kind, uint32_t high, uint32_t low) -> int32_t {
      VOICE_OR_RETURN(voice);
      return voiceRecord->SetDelay(kind, high, low);
    },
    [](VoiceHandle voice, bool muted) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->SetMute(muted); },
    [](VoiceHandle voice, int32_t priority) -> int32_t {
      VOICE_OR_RETURN(voice);
      if (priority < 0 || priority > 256) return kAudioInvalidArgument;
      return voiceRecord->SetPriority(priority);
    },
    [](VoiceHandle voice, uint32_t position, uint32_t unit) -> int32_t {
      VOICE_OR_RETURN(voice);
      return voiceRecord->SetPosition(position, unit);
    },
    [](VoiceHandle voice, uint32_t* position, uint32_t unit) -> int32_t {
      VOICE_OR_RETURN(voice);
      if (position == nullptr) return kAudioInvalidArgument;
      return voiceRecord->GetPosition(position, unit);
    },
    // The voice's reverb sends belong to the reverb work still to come.
    [](VoiceHandle voice, const VoiceReverbSend*) -> int32_t { VOICE_OR_RETURN(voice); return kAudioNotSupported; },
    [](VoiceHandle voice, VoiceReverbSend*) -> int32_t { VOICE_OR_RETURN(voice); return kAudioNotSupported; },
    [](VoiceHandle voice, MixGroup* group) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->SetMixGroup(group, true); },
    [](VoiceHandle voice, VoiceCallback callback) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->SetCallback(callback); },
    [](VoiceHandle voice, const float* position, const float* velocity) -> int32_t {
      VOICE_OR_RETURN(voice);
      return voiceRecord->Set3DPosition(position, velocity);
    },
    [](VoiceHandle voice, float minimum, float maximum) -> int32_t {
      VOICE_OR_RETURN(voice);
      if (minimum < 0.0f || maximum < minimum) return kAudioInvalidArgument;
      return voiceRecord->Set3DDistanceRange(minimum, maximum);
    },
    [](VoiceHandle voice, const float* direction) -> int32_t {
      VOICE_OR_RETURN(voice);
      if (direction == nullptr) return kAudioInvalidArgument;
      return voiceRecord->Set3DConeDirection(direction);
    },
    [](VoiceHandle voice, float* direction) -> int32_t {
      VOICE_OR_RETURN(voice);
      if (direction == nullptr) return kAudioInvalidArgument;
      return voiceRecord->Get3DConeDirection(direction);
    },
    [](VoiceHandle voice, float spread) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->Set3DSpreadAngle(spread); },
    [](VoiceHandle voice, float level) -> int32_t {
      VOICE_OR_RETURN(voice);
      if (!(level >= 0.0f && level <= 1.0f)) return kAudioInvalidArgument;
      return voiceRecord->Set3DBlend(level);
    },
    [](VoiceHandle voice, float level) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->Set3DDopplerScale(level); },
    [](VoiceHandle voice, bool* playing) -> int32_t {
      VOICE_OR_RETURN(voice);
      if (playing == nullptr) return kAudioInvalidArgument;
      return voiceRecord->IsPlaying(playing);
    },
    [](VoiceHandle voice, bool* isVirtual) -> int32_t {
      VOICE_OR_RETURN(voice);
      if (isVirtual == nullptr) return kAudioInvalidArgument;
      return voiceRecord->IsVirtual(isVirtual);
    },
    [](VoiceHandle voice, uint32_t mode) -> int32_t { VOICE_OR_RETURN(voice); return voiceRecord->SetMode(mode); },
    [](VoiceHandle voice, void* value) -> int32_t {
      VOICE_OR_RETURN(voice);
      voiceRecord->userData = value;
      return kAudioOk;
    },
    [](VoiceHandle voice, void** value) -> int32_t {
      if (value == nullptr) return kAudioInvalidArgument;
      *value = nullptr;
      VOICE_OR_RETURN(voice);
      *value = voiceRecord->userData;
      return kAudioOk;
    },
    [](AudioEngine* engine, int32_t index, char* name, int32_t length, unsigned char* identifier) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->GetDeviceInfo(index, name, length, identifier);
    },
    [](AudioEngine* engine, int32_t* count) -> int32_t {
      ENGINE_OR_RETURN(engine);
      if (count == nullptr) return kAudioInvalidArgument;
      return live->GetCaptureDeviceCount(count);
    },
    [](AudioEngine* engine, int32_t index, char* name, int32_t length, unsigned char* identifier) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->GetCaptureDeviceInfo(index, name, length, identifier);
    },
    [](AudioEngine* engine, int32_t index, uint32_t* caps, int32_t* minimum, int32_t* maximum) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->GetCaptureDeviceCaps(index, caps, minimum, maximum);
    },
    // Recording into sounds is not part of the engine yet.
    [](AudioEngine* engine, int32_t, SoundResource*, bool) -> int32_t { ENGINE_OR_RETURN(engine); return kAudioNotSupported; },
    [](AudioEngine* engine, int32_t) -> int32_t { ENGINE_OR_RETURN(engine); return kAudioNotSupported; },
    [](AudioEngine* engine, int32_t, bool* recording) -> int32_t {
      if (recording != nullptr) *recording = false;
      ENGINE_OR_RETURN(engine);
      return kAudioNotSupported;
    },
    [](AudioEngine* engine, int32_t, uint32_t* position) -> int32_t {
      if (position != nullptr) *position = 0;
      ENGINE_OR_RETURN(engine);
      return kAudioNotSupported;
    },
    [](AudioEngine* engine, int32_t listener, const float* position, const float* velocity, const float* forward,
       const float* up) -> int32_t {
      ENGINE_OR_RETURN(engine);
      return live->SetListenerPose(listener, position, velocity, forward, up);
    },
    [](AudioEngine* engine, int32_t type, EffectUnit** out) -> int32_t {
      ENGINE_OR_RETURN(engine);
      if (out == nullptr) return kAudioInvalidArgument;
      return live->CreateEffectUnitByType(type, out);
    },
    [](EffectUnit* unit, int32_t index, float value) -> int32_t {
      OBJECT_OR_RETURN(unit);
      return unit->SetParameterFloat(index, value);
    },
    [](EffectUnit* unit) -> int32_t { OBJECT_OR_RETURN(unit); return unit->Remove(true); },
    // Reverb areas are not part of the engine yet.
    [](AudioEngine* engine, ReverbArea** out) -> int32_t {
      if (out != nullptr) *out = nullptr;
      ENGINE_OR_RETURN(engine);
      return kAudioNotSupported;
    },
    [](ReverbArea* area) -> int32_t { OBJECT_OR_RETURN(area); return kAudioNotSupported; },
    [](ReverbArea* area, bool) -> int32_t { OBJECT_OR_RETURN(area); return kAudioNotSupported; },
    [](ReverbArea* area, const float*, float, float) -> int32_t { OBJECT_OR_RETURN(area); return kAudioNotSupported; },
    [](ReverbArea* area, const ReverbProperties*) -> int32_t { OBJECT_OR_RETURN(area); return kAudioNotSupported; },
    [](MixGroup* group, bool muted) -> int32_t { OBJECT_OR_RETURN(group); return group->SetMute(muted); },
    [](EffectUnit* unit, void* value) -> int32_t { OBJECT_OR_RETURN(unit); return unit->SetUserData(value); },
    [](MixGroup* group, float pitch) -> int32_t { OBJECT_OR_RETURN(group); return group->SetPitch(pitch); },
    [](MixGroup* group, int32_t* count) -> int32_t {
      OBJECT_OR_RETURN(group);
      if (count == nullptr) return kAudioInvalidArgument;
      return group->GetVoiceCount(count);
    },
    [](MixGroup* group, int32_t index, VoiceHandle* voice) -> int32_t {
      OBJECT_OR_RETURN(group);
      if (voice == nullptr) return kAudioInvalidArgument;
      return group->GetVoice(index, voice);
    },
    [](MixGroup* group, int32_t* count) -> int32_t {
      OBJECT_OR_RETURN(group);
      if (count == nullptr) return kAudioInvalidArgument;
      return group->GetGroupCount(count);
    },
    [](MixGroup* group, int32_t index, MixGroup** child) -> int32_t {
      OBJECT_OR_RETURN(group);
      if (child == nullptr) return kAudioInvalidArgument;
      return group->GetGroup(index, child);
    },
    [](Connection* connection, float level) -> int32_t {
      OBJECT_OR_RETURN(connection);
      return connection->matrix.SetScale(level);
    },
    [](EffectUnit* unit, bool* active) -> int32_t {
      OBJECT_OR_RETURN(unit);
      if (active == nullptr) return kAudioInvalidArgument;
      *active = (unit->flags.load() & kUnitActive) != 0;
      return kAudioOk;
    },
    [](EffectUnit* unit, bool active) -> int32_t {
      OBJECT_OR_RETURN(unit);
      if (active) {
        unit->flags.fetch_or(kUnitActive);
      } else {
        unit->flags.fetch_and(~kUnitActive);
      }
      return kAudioOk;
    },
    [](EffectUnit* unit, AudioEngine** engine) -> int32_t {
      OBJECT_OR_RETURN(unit);
      if (engine == nullptr) return kAudioInvalidArgument;
      *engine = unit->GetEngine();
      return *engine != nullptr ? kAudioOk : kAudioNotInitialised;
    },
    [](MixGroup* group, MixGroup** out) -> int32_t {
      OBJECT_OR_RETURN(group);
      if (out == nullptr) return kAudioInvalidArgument;
      return group->GetParent(out);
    },
    [](EffectUnit* unit, int32_t index, float* value) -> int32_t {
      OBJECT_OR_RETURN(unit);
      return unit->GetParameterFloat(index, value, nullptr, 0);
    },
    [](AudioEngine* engine, int32_t slotHint, EffectUnit* unit, bool paused, VoiceHandle* voice) -> int32_t {
      ENGINE_OR_RETURN(engine);
      if (unit == nullptr || voice == nullptr) return kAudioInvalidArgument;
      return live->PlayEffectUnit(slotHint, unit, paused, voice);
    },
};

#undef ENGINE_OR_RETURN
#undef VOICE_OR_RETURN
#undef OBJECT_OR_RETURN

}  // namespace

const AudioApiTable& GetDefaultAudioApiTable() { return kDefaultTable; }

void SetAudioApiTable(const AudioApiTable* table) { gCurrentTable = table; }

const AudioApiTable& CurrentAudioApiTable() { return gCurrentTable != nullptr ? *gCurrentTable : kDefaultTable; }
