// The flat entry points of mix groups, voices, effect units, sounds, connections and reverb areas.
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_engine_api.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/reverb_area.h"
#include "audio/engine/core/reverb_voice_sends.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/connection_pool.h"
#include "audio/engine/dsp/effect_unit.h"

namespace {

// Sound operations that need an opened sound: open state 0 or 7. The state itself, not the load
// state shown to the game, which reads "playing" while the sound is heard.
int32_t SoundReady(SoundResource* sound) {
  // Null is ruled out before openState is read. The answer is the same code the object checks give
  // for a null pointer, so callers using READY_OR_RETURN need no separate null test.
  if (sound == nullptr) return kAudioInvalidHandle;
  // Read once into a local, so both comparisons below judge the same value.
  const int32_t state = sound->openState;
  // A sound with a seek pending counts as opened. State 5, which SoundSetUserData accepts by its
  // own test, is refused here with 54.
  return state == kSoundReady || state == kSoundSeekPending ? kAudioOk : kAudioNotReady;
}

// Changes the bits with one atomic read-modify-write. A separate load and store could lose another
// bit that was changed in between. The unit must not be null; callers check that first.
void SetUnitFlag(EffectUnit* unit, uint32_t flag, bool on) {
  if (on) {
    // Setting a bit that is already set leaves the word as it was, so repeating a call does no
    // harm.
    unit->flags.fetch_or(flag);
  } else {
    // The inverted mask clears only the named bits: with flags 0x7 and flag 0x4, the word is ANDed
    // with ~0x4 and becomes 0x3.
    unit->flags.fetch_and(~flag);
  }
}

// Tests the output pointer itself, so the getters built on it check only the unit. On a null
// output nothing is read or written.
int32_t GetUnitFlag(EffectUnit* unit, uint32_t flag, bool* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = (unit->flags.load() & flag) != 0;
  return kAudioOk;
}

}  // namespace

// Expands to a bare if with a return, so it leaves the function that uses it. Use it as a
// statement of its own: placed unbraced in front of an else, it would capture that else.
#define GROUP_OR_RETURN(group) \
  if ((group) == nullptr) return kAudioInvalidHandle

// Tests for null and nothing more, so the caller must pass a pointer to an object that still
// exists. Where a sound must also be opened, READY_OR_RETURN is used in its place.
#define OBJECT_OR_RETURN(object) \
  if ((object) == nullptr) return kAudioInvalidHandle

// A voice that plays nothing any more answers 36 to every operation.
#define VOICE_OR_RETURN(handle)                                                                       \
  Voice* voiceRecord = nullptr;                                                                       \
  if (int32_t resolved = ResolveVoiceHandle(handle, &voiceRecord); resolved != kAudioOk) return resolved; \
  if (!voiceRecord->Bound()) return kAudioInvalidHandle

// The result variable lives only inside the if, so nothing is left behind in the calling function.
// VOICE_OR_RETURN differs: it declares voiceRecord in the function's own scope, for the lines
// after it to use, and so fits only once in a scope.
#define READY_OR_RETURN(sound) \
  if (int32_t ready = SoundReady(sound); ready != kAudioOk) return ready

namespace AudioEngineApi {

// ---- Mix groups ---------------------------------------------------------------------------------

int32_t MixGroupRelease(MixGroup* group) {
  // The check has to come before the member call, since calling a method through a null pointer is
  // undefined behaviour.
  GROUP_OR_RETURN(group);
  return group->Release();
}

int32_t MixGroupSetVolume(MixGroup* group, float volume) {
  GROUP_OR_RETURN(group);
  return group->SetVolume(volume);
}

int32_t MixGroupSetGain(MixGroup* group, float gain) {
  GROUP_OR_RETURN(group);
  return group->SetGain(gain);
}

int32_t MixGroupSetPitch(MixGroup* group, float pitch) {
  GROUP_OR_RETURN(group);
  return group->SetPitch(pitch);
}

int32_t MixGroupSetMute(MixGroup* group, bool muted) {
  GROUP_OR_RETURN(group);
  return group->SetMute(muted);
}

int32_t MixGroupAddGroup(MixGroup* group, MixGroup* child) {
  GROUP_OR_RETURN(group);
  // A null group and a null child answer with different codes, so the caller can tell which
  // pointer was missing. With both null the group's code wins, because it is tested first.
  if (child == nullptr) return kAudioInvalidArgument;
  return group->AddGroup(child);
}

int32_t MixGroupGetGroupCount(MixGroup* group, int32_t* count) {
  GROUP_OR_RETURN(group);
  if (count == nullptr) return kAudioInvalidArgument;
  return group->GetGroupCount(count);
}

int32_t MixGroupGetGroup(MixGroup* group, int32_t index, MixGroup** child) {
  GROUP_OR_RETURN(group);
  if (child == nullptr) return kAudioInvalidArgument;
  // The index is passed on as given; only the two pointers are checked at this level.
  return group->GetGroup(index, child);
}

int32_t MixGroupGetParent(MixGroup* group, MixGroup** out) {
  GROUP_OR_RETURN(group);
  if (out == nullptr) return kAudioInvalidArgument;
  return group->GetParent(out);
}

int32_t MixGroupGetHeadUnit(MixGroup* group, EffectUnit** out) {
  GROUP_OR_RETURN(group);
  if (out == nullptr) return kAudioInvalidArgument;
  return group->GetHeadUnit(out);
}

int32_t MixGroupAddEffectUnit(MixGroup* group, EffectUnit* unit, Connection** connection) {
  GROUP_OR_RETURN(group);
  if (unit == nullptr) return kAudioInvalidArgument;
  // Only the unit is required here. The connection pointer goes on untested, null included, unlike
  // the output pointers of the group getters above.
  return group->AddEffectUnit(unit, connection);
}

int32_t MixGroupGetVoiceCount(MixGroup* group, int32_t* count) {
  GROUP_OR_RETURN(group);
  if (count == nullptr) return kAudioInvalidArgument;
  return group->GetVoiceCount(count);
}

int32_t MixGroupGetVoice(MixGroup* group, int32_t index, VoiceHandle* voice) {
  GROUP_OR_RETURN(group);
  if (voice == nullptr) return kAudioInvalidArgument;
  return group->GetVoice(index, voice);
}

int32_t MixGroupGetFrequencyBands(MixGroup* group, float* values, int32_t count, int32_t channel, int32_t window) {
  GROUP_OR_RETURN(group);
  // The buffer, count, channel and window go to the group unchecked, and its result code is
  // returned unchanged.
  return group->GetFrequencyBands(values, count, channel, window);
}

int32_t MixGroupGetRecentSamples(MixGroup* group, float* values, int32_t count, int32_t channel) {
  GROUP_OR_RETURN(group);
  return group->GetRecentSamples(values, count, channel);
}

// ---- Voices -------------------------------------------------------------------------------------

int32_t VoiceStop(VoiceHandle voice) {
  // Declares voiceRecord and fills it from the handle. A failed lookup returns its own code
  // unchanged; a record that is found but no longer bound returns 36. Past this line the record is
  // bound, which the other voice functions rely on in the same way.
  VOICE_OR_RETURN(voice);
  // As the game stops a voice: its handle is spent, its callback told, its group back to the master.
  return voiceRecord->Stop(kVoiceStopByGame);
}

int32_t VoiceSetPaused(VoiceHandle voice, bool paused) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetPaused(paused);
}

int32_t VoiceSetVolume(VoiceHandle voice, float volume) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetVolume(volume);
}

int32_t VoiceSetFrequency(VoiceHandle voice, float frequency) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetFrequency(frequency);
}

int32_t VoiceGetFrequency(VoiceHandle voice, float* frequency) {
  VOICE_OR_RETURN(voice);
  // Tested after the handle, so a spent voice with a null output reports the voice's error and not
  // the argument's.
  if (frequency == nullptr) return kAudioInvalidArgument;
  return voiceRecord->GetFrequency(frequency);
}

int32_t VoiceSetPan(VoiceHandle voice, float pan) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetPan(pan);
}

int32_t VoiceSetDelay(VoiceHandle voice, int32_t kind, uint32_t high, uint32_t low) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetDelay(kind, high, low);
}

int32_t VoiceSetMute(VoiceHandle voice, bool muted) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetMute(muted);
}

int32_t VoiceSetPriority(VoiceHandle voice, int32_t priority) {
  VOICE_OR_RETURN(voice);
  // Both ends are allowed: 0 and 256 pass, -1 and 257 are refused. A refused value never reaches
  // the record, so the voice keeps the priority it had.
  if (priority < 0 || priority > 256) return kAudioInvalidArgument;
  return voiceRecord->SetPriority(priority);
}

int32_t VoiceSetPosition(VoiceHandle voice, uint32_t position, uint32_t unit) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetPosition(position, unit);
}

int32_t VoiceGetPosition(VoiceHandle voice, uint32_t* position, uint32_t unit) {
  VOICE_OR_RETURN(voice);
  if (position == nullptr) return kAudioInvalidArgument;
  return voiceRecord->GetPosition(position, unit);
}

int32_t VoiceSetReverbSend(VoiceHandle voice, const ReverbVoiceProperties* send) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetReverbSend(send);
}

int32_t VoiceGetReverbSend(VoiceHandle voice, ReverbVoiceProperties* send) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->GetReverbSend(send);
}

int32_t VoiceSetMixGroup(VoiceHandle voice, MixGroup* group) {
  VOICE_OR_RETURN(voice);
  // A null group is not refused here; SetMixGroup receives it as it is.
  return voiceRecord->SetMixGroup(group, true);
}

int32_t VoiceSetCallback(VoiceHandle voice, VoiceCallback callback) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetCallback(callback);
}

int32_t VoiceSet3DPosition(VoiceHandle voice, const float* position, const float* velocity) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->Set3DPosition(position, velocity);
}

int32_t VoiceSet3DDistanceRange(VoiceHandle voice, float minimum, float maximum) {
  VOICE_OR_RETURN(voice);
  // The comparisons are written negated so that NaN is refused too: every ordered comparison with
  // NaN is false, and the negation turns that into a rejection. Written as minimum < 0, the test
  // would let NaN through. Equal distances are accepted: (0, 0) and (2, 2) pass, (5, 2) does not.
  if (!(minimum >= 0.0f) || !(maximum >= minimum)) return kAudioInvalidArgument;
  return voiceRecord->Set3DDistanceRange(minimum, maximum);
}

// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
int32_t VoiceSet3DCone(VoiceHandle voice, float inside, float outside, float outsideVolume) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->Set3DCone(inside, outside, outsideVolume);
}

int32_t VoiceSet3DConeDirection(VoiceHandle voice, const float* direction) {
  VOICE_OR_RETURN(voice);
  if (direction == nullptr) return kAudioInvalidArgument;
  return voiceRecord->Set3DConeDirection(direction);
}

int32_t VoiceGet3DConeDirection(VoiceHandle voice, float* direction) {
  VOICE_OR_RETURN(voice);
  if (direction == nullptr) return kAudioInvalidArgument;
  return voiceRecord->Get3DConeDirection(direction);
}

int32_t VoiceSet3DSpreadAngle(VoiceHandle voice, float spread) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->Set3DSpreadAngle(spread);
}

int32_t VoiceSet3DBlend(VoiceHandle voice, float level) {
  VOICE_OR_RETURN(voice);
  // The negated range test again catches NaN. Both ends are included, so 0.0 and 1.0 pass while
  // 1.01 and -0.1 are refused.
  if (!(level >= 0.0f && level <= 1.0f)) return kAudioInvalidArgument;
  return voiceRecord->Set3DBlend(level);
}

int32_t VoiceSet3DDopplerScale(VoiceHandle voice, float level) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->Set3DDopplerScale(level);
}

int32_t VoiceIsPlaying(VoiceHandle voice, bool* playing) {
  VOICE_OR_RETURN(voice);
  if (playing == nullptr) return kAudioInvalidArgument;
  return voiceRecord->IsPlaying(playing);
}

int32_t VoiceIsVirtual(VoiceHandle voice, bool* isVirtual) {
  VOICE_OR_RETURN(voice);
  if (isVirtual == nullptr) return kAudioInvalidArgument;
  return voiceRecord->IsVirtual(isVirtual);
}

int32_t VoiceSetMode(VoiceHandle voice, uint32_t mode) {
  VOICE_OR_RETURN(voice);
  return voiceRecord->SetMode(mode);
}

int32_t VoiceSetUserData(VoiceHandle voice, void* value) {
  VOICE_OR_RETURN(voice);
  // Written straight into the record. The pointer is stored without being followed, so null is a
  // valid value, and what it points to remains the caller's to manage.
  voiceRecord->userData = value;
  return kAudioOk;
}

int32_t VoiceGetUserData(VoiceHandle voice, void** value) {
  // The output is tested before the handle, the reverse of the other voice getters, because it is
  // cleared before the voice is looked up. A null output with a spent handle therefore gives the
  // argument error.
  if (value == nullptr) return kAudioInvalidArgument;
  *value = nullptr;
  // If this returns early, the caller's pointer has already been set to null, so a spent voice
  // cannot leave an old value there to be mistaken for user data.
  VOICE_OR_RETURN(voice);
  *value = voiceRecord->userData;
  return kAudioOk;
}

// ---- Effect units -------------------------------------------------------------------------------

int32_t EffectUnitRelease(EffectUnit* unit) {
  OBJECT_OR_RETURN(unit);
  return unit->Release(true);
}

int32_t EffectUnitGetEngine(EffectUnit* unit, AudioEngine** engine) {
  OBJECT_OR_RETURN(unit);
  if (engine == nullptr) return kAudioInvalidArgument;
  *engine = unit->GetEngine();
  // The output is written before the result is chosen. A unit without an engine therefore hands
  // back null together with the not-initialised code.
  return *engine != nullptr ? kAudioOk : kAudioNotInitialised;
}

int32_t EffectUnitAddInput(EffectUnit* unit, EffectUnit* input, Connection** connection) {
  OBJECT_OR_RETURN(unit);
  return unit->AddInput(input, connection);
}

int32_t EffectUnitDisconnectAll(EffectUnit* unit, bool inputs, bool outputs) {
  OBJECT_OR_RETURN(unit);
  // Neither side asked for: nothing is queued.
  if (!inputs && !outputs) return kAudioOk;
  // At least one side is true by now. Passing true and false, for example, asks for the inputs
  // alone to be disconnected.
  return unit->QueueDisconnectAll(inputs, outputs);
}

int32_t EffectUnitRemove(EffectUnit* unit) {
  OBJECT_OR_RETURN(unit);
  return unit->Remove(true);
}

int32_t EffectUnitGetInputCount(EffectUnit* unit, int32_t* count) {
  OBJECT_OR_RETURN(unit);
  // The count pointer is not tested here, unlike in MixGroupGetGroupCount; it is passed on as
  // given.
  return unit->GetInputCount(count, true);
}

int32_t EffectUnitGetInput(EffectUnit* unit, int32_t index, EffectUnit** input, Connection** connection) {
  OBJECT_OR_RETURN(unit);
  return unit->GetInput(index, input, connection, true);
}

int32_t EffectUnitGetOutput(EffectUnit* unit, int32_t index, EffectUnit** output, Connection** connection) {
  OBJECT_OR_RETURN(unit);
  return unit->GetOutput(index, output, connection, true);
}

int32_t EffectUnitSetActive(EffectUnit* unit, bool active) {
  OBJECT_OR_RETURN(unit);
  // The flag is changed on the unit directly, with no method called, so once the null check has
  // passed this cannot fail.
  SetUnitFlag(unit, kUnitActive, active);
  return kAudioOk;
}

int32_t EffectUnitGetActive(EffectUnit* unit, bool* active) {
  OBJECT_OR_RETURN(unit);
  // A null output pointer is refused inside GetUnitFlag.
  return GetUnitFlag(unit, kUnitActive, active);
}

int32_t EffectUnitSetBypass(EffectUnit* unit, bool bypass) {
  OBJECT_OR_RETURN(unit);
  SetUnitFlag(unit, kUnitBypassed, bypass);
  return kAudioOk;
}

int32_t EffectUnitGetBypass(EffectUnit* unit, bool* bypass) {
  OBJECT_OR_RETURN(unit);
  return GetUnitFlag(unit, kUnitBypassed, bypass);
}

int32_t EffectUnitSetParameterFloat(EffectUnit* unit, int32_t index, float value) {
  OBJECT_OR_RETURN(unit);
  return unit->SetParameterFloat(index, value);
}

int32_t EffectUnitGetParameterFloat(EffectUnit* unit, int32_t index, float* value, char* text, int32_t textLength) {
  OBJECT_OR_RETURN(unit);
  return unit->GetParameterFloat(index, value, text, textLength);
}

int32_t EffectUnitGetInfo(EffectUnit* unit, char* name, uint32_t* version, int32_t* channels, int32_t* width,
                          int32_t* height) {
  OBJECT_OR_RETURN(unit);
  return unit->GetInfo(name, version, channels, width, height);
}

int32_t EffectUnitSetUserData(EffectUnit* unit, void* value) {
  OBJECT_OR_RETURN(unit);
  return unit->SetUserData(value);
}

int32_t EffectUnitGetUserData(EffectUnit* unit, void** out) {
  OBJECT_OR_RETURN(unit);
  if (out == nullptr) return kAudioInvalidArgument;
  return unit->GetUserData(out);
}

// ---- Sounds -------------------------------------------------------------------------------------

int32_t SoundRelease(SoundResource* sound) {
  OBJECT_OR_RETURN(sound);
  // No readiness test, so a sound can be released in whatever open state it is in, including while
  // its opening is unfinished.
  return sound->Release();
}

int32_t SoundLock(SoundResource* sound, uint32_t offset, uint32_t length, void** first, void** second,
                  uint32_t* firstLength, uint32_t* secondLength) {
  READY_OR_RETURN(sound);
  return sound->Lock(offset, length, first, second, firstLength, secondLength);
}

int32_t SoundUnlock(SoundResource* sound, void* first, void* second, uint32_t firstLength, uint32_t secondLength) {
  // Readiness is judged afresh, so an earlier successful SoundLock does not by itself carry this
  // call through.
  READY_OR_RETURN(sound);
  return sound->Unlock(first, second, firstLength, secondLength);
}

int32_t SoundGetDefaults(SoundResource* sound, float* frequency, float* volume, float* pan, int32_t* priority) {
  READY_OR_RETURN(sound);
  return sound->GetDefaults(frequency, volume, pan, priority);
}

int32_t SoundGetPart(SoundResource* sound, int32_t index, SoundResource** out) {
  OBJECT_OR_RETURN(sound);
  // Opened, or a non-blocking open that failed to open (its parts are then still there to ask).
  const bool failedOpen = sound->asyncOpen != nullptr && sound->asyncOpen->result == kAudioOpenFailed;
  // Narrower and wider than READY_OR_RETURN at once: state 7 is refused with 54, but a sound whose
  // asynchronous open ended in kAudioOpenFailed passes whatever its state. Without an asyncOpen
  // record, only state 0 passes.
  if (sound->openState != kSoundReady && !failedOpen) return kAudioNotReady;
  return sound->GetPart(index, out);
}

int32_t SoundGetLength(SoundResource* sound, uint32_t* length, uint32_t unit) {
  READY_OR_RETURN(sound);
  return sound->GetLength(length, unit);
}

int32_t SoundGetFormat(SoundResource* sound, int32_t* kind, int32_t* format, int32_t* channels, int32_t* bits) {
  READY_OR_RETURN(sound);
  return sound->GetFormat(kind, format, channels, bits);
}

int32_t SoundGetPartCount(SoundResource* sound, int32_t* count) {
  READY_OR_RETURN(sound);
  return sound->GetPartCount(count);
}

int32_t SoundGetLoadState(SoundResource* sound, int32_t* state, uint32_t* percent, bool* starving, bool* busy) {
  OBJECT_OR_RETURN(sound);
  // Must not demand a ready sound: callers ask this to follow an opening that is still under way,
  // and a readiness test would answer 54 for just those states.
  return sound->GetLoadState(state, percent, starving, busy);
}

int32_t SoundSetLoopRange(SoundResource* sound, uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
  READY_OR_RETURN(sound);
  // Start and end each carry their own unit, so the two numbers cannot simply be compared at this
  // level; they go on together with their units.
  return sound->SetLoopRange(start, startUnit, end, endUnit);
}

int32_t SoundSetUserData(SoundResource* sound, void* value) {
  OBJECT_OR_RETURN(sound);
  const int32_t state = sound->openState;
  // One state more than SoundReady allows: 0, 5 and 7 pass and the rest give 54, so user data can
  // be attached before the sound is ready to be locked or measured.
  if (state != kSoundReady && state != kSoundMovingPart && state != kSoundSeekPending) return kAudioNotReady;
  return sound->SetUserData(value);
}

int32_t SoundGetUserData(SoundResource* sound, void** value) {
  OBJECT_OR_RETURN(sound);
  // Reading needs only a non-null sound, while SoundSetUserData also looks at the open state.
  return sound->GetUserData(value);
}

// ---- Connections and reverb areas ---------------------------------------------------------------

int32_t MixMatrixSetScale(Connection* connection, float scale) {
  OBJECT_OR_RETURN(connection);
  // The matrix is part of the connection itself, so the null check on the connection covers it
  // too. The scale is passed on as given.
  return connection->matrix.SetScale(scale);
}

int32_t ReverbAreaRelease(ReverbArea* area) {
  OBJECT_OR_RETURN(area);
  return area->Release(true);
}

int32_t ReverbAreaSet3DPosition(ReverbArea* area, const float* position, float minimum, float maximum) {
  OBJECT_OR_RETURN(area);
  return area->Set3DPosition(position, minimum, maximum);
}

int32_t ReverbAreaSetProperties(ReverbArea* area, const ReverbProperties* properties) {
  OBJECT_OR_RETURN(area);
  return area->SetProperties(properties);
}

int32_t ReverbAreaSetActive(ReverbArea* area, bool active) {
  OBJECT_OR_RETURN(area);
  // Goes through the area's own method and returns its result, unlike EffectUnitSetActive, which
  // flips a flag and reports success itself.
  return area->SetActive(active);
}

}  // namespace AudioEngineApi
