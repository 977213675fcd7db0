// The audio engine's entry points as the audio integration calls them: one list, expanded into a
// table of function pointers and into the AudioApi:: calls that go through it. The default table
// forwards to the engine's flat entry points; tests put a recording engine in its place
// (SetAudioApiTable).
#pragma once

#include <cstdint>

// The engine's entry points bring the types of every argument below.
#include "audio/engine/core/audio_engine_api.h"
#include "audio/engine/core/audio_result.h"

// A voice's send into one reverb instance: the level in millibels (-10000 silent).
struct VoiceReverbSend {
  // The send names its reverb instance by number, so a voice that feeds several instances needs
  // one struct and one VoiceSetReverbSend call for each. VoiceGetReverbSend takes only the voice
  // and this struct, so no other argument can say which instance is meant.
  int32_t instance = 0;
  // A millibel is a hundredth of a decibel: -600 is -6 dB, about half the amplitude, -2000 is -20
  // dB, a tenth of it, and -10000 is -100 dB. The default of 0 is therefore the unattenuated level
  // and not silence. A caller that wants no reverb must write -10000; a freshly made struct does
  // not give that.
  int32_t level = 0;
  int32_t direct = 0;
  // The struct reaches the table in use by pointer, with no size or version beside it. Its four
  // 32-bit fields lie without padding in 16 bytes, and whoever fills in a table reads them by that
  // layout. A field that is added, widened or moved therefore changes the contract for the default
  // table and for every replacement table, so all of them must be rebuilt together.
  uint32_t flags = 0;
};

// X(name, parameter list, argument list). Every entry returns an engine result code.
#define ENGINE_AUDIO_API(X)                                                                                      \
  X(AudioEngineMemoryInit,                                                                                       \
    (void* pool, uint32_t poolLength, AudioAllocateCallback allocate, AudioReallocateCallback reallocate,         \
     AudioFreeCallback release, uint32_t typeFlags),                                                             \
    (pool, poolLength, allocate, reallocate, release, typeFlags))                                                \
  X(AudioEngineCreate, (AudioEngine** out), (out))                                                               \
  X(EngineRelease, (AudioEngine* engine), (engine))                                                             \
  X(EngineClose, (AudioEngine* engine), (engine))                                                               \
  X(EngineSelectOutputKind, (AudioEngine* engine, int32_t kind), (engine, kind))                                \
  X(EngineGetDeviceCount, (AudioEngine* engine, int32_t* count), (engine, count))                              \
  X(EngineGetDeviceCaps, (AudioEngine* engine, int32_t index, uint32_t* caps, int32_t* rate, int32_t* layout), \
    (engine, index, caps, rate, layout))                                                                         \
  X(EngineSelectDevice, (AudioEngine* engine, int32_t index), (engine, index))                                  \
  X(EngineGetSelectedDevice, (AudioEngine* engine, int32_t* index), (engine, index))                           \
  X(EngineSetMixerChannelCount, (AudioEngine* engine, int32_t count), (engine, count))                          \
  X(EngineSetMixFormat,                                                                                          \
    (AudioEngine* engine, int32_t rate, int32_t format, int32_t outputs, int32_t maxInputs, int32_t resampler), \
    (engine, rate, format, outputs, maxInputs, resampler))                                                       \
  X(EngineGetMixFormat,                                                                                          \
    (AudioEngine* engine, int32_t* rate, int32_t* format, int32_t* outputs, int32_t* maxInputs,             \
     int32_t* resampler, int32_t* bits),                                                                       \
    (engine, rate, format, outputs, maxInputs, resampler, bits))                                                 \
  X(EngineSetMixBufferSize, (AudioEngine* engine, uint32_t length, int32_t count), (engine, length, count))     \
  X(EngineGetMixBufferSize, (AudioEngine* engine, uint32_t* length, int32_t* count), (engine, length, count)) \
  X(EngineSetFileCallbacks,                                                                                      \
    (AudioEngine* engine, AudioFileOpenCallback open, AudioFileCloseCallback close, AudioFileReadCallback read,  \
     AudioFileSeekCallback seek, AudioFileAsyncReadCallback asyncRead, AudioFileAsyncCancelCallback asyncCancel, \
     int32_t blockAlignment),                                                                                    \
    (engine, open, close, read, seek, asyncRead, asyncCancel, blockAlignment))                                   \
  X(EngineSetSpeakerLayout, (AudioEngine* engine, int32_t layout), (engine, layout))                            \
  X(EngineSetNotificationCallback, (AudioEngine* engine, AudioNotificationCallback callback), (engine, callback)) \
  X(EngineInit, (AudioEngine* engine, int32_t maxVoices, uint32_t flags, void* data), (engine, maxVoices, flags, data)) \
  X(EngineUpdate, (AudioEngine* engine), (engine))                                                              \
  X(EngineSet3DScales, (AudioEngine* engine, float doppler, float distanceFactor, float rolloff),               \
    (engine, doppler, distanceFactor, rolloff))                                                                  \
  X(EngineSetAttenuationCallback, (AudioEngine* engine, AudioAttenuationCallback callback), (engine, callback))  \
  X(EngineSetStreamReadSize, (AudioEngine* engine, uint32_t size, uint32_t unit), (engine, size, unit))         \
  X(EngineGetVersion, (AudioEngine* engine, uint32_t* version), (engine, version))                             \
  X(EngineCreateSoundResource,                                                                                   \
    (AudioEngine* engine, const void* name, uint32_t mode, SoundCreateInfo* info, SoundResource** out),         \
    (engine, name, mode, info, out))                                                                             \
  X(EngineCreateEffectUnit, (AudioEngine* engine, const EffectDescriptor* description, EffectUnit** out),       \
    (engine, description, out))                                                                                  \
  X(EngineCreateMixGroup, (AudioEngine* engine, const char* name, MixGroup** out), (engine, name, out))         \
  X(EnginePlaySoundResource,                                                                                     \
    (AudioEngine* engine, int32_t slotHint, SoundResource* sound, bool paused, VoiceHandle* voice),             \
    (engine, slotHint, sound, paused, voice))                                                                    \
  X(EngineGetMasterGroup, (AudioEngine* engine, MixGroup** out), (engine, out))                                \
  X(EngineGetMixClock, (AudioEngine* engine, uint32_t* high, uint32_t* low), (engine, high, low))             \
  X(MixGroupRelease, (MixGroup* group), (group))                                                                \
  X(MixGroupSetVolume, (MixGroup* group, float volume), (group, volume))                                        \
  X(MixGroupSetGain, (MixGroup* group, float gain), (group, gain))                                              \
  X(MixGroupAddGroup, (MixGroup* group, MixGroup* child), (group, child))                                      \
  X(MixGroupGetHeadUnit, (MixGroup* group, EffectUnit** out), (group, out))                                    \
  X(MixGroupAddEffectUnit, (MixGroup* group, EffectUnit* unit, Connection** connection), (group, unit, connection)) \
  X(EffectUnitRelease, (EffectUnit* unit), (unit))                                                              \
  X(EffectUnitAddInput, (EffectUnit* unit, EffectUnit* input, Connection** connection), (unit, input, connection)) \
  X(EffectUnitDisconnectAll, (EffectUnit* unit, bool inputs, bool outputs), (unit, inputs, outputs))            \
  X(EffectUnitGetInputCount, (EffectUnit* unit, int32_t* count), (unit, count))                                \
  X(EffectUnitGetInput, (EffectUnit* unit, int32_t index, EffectUnit** input, Connection** connection),       \
    (unit, index, input, connection))                                                                            \
  X(EffectUnitGetOutput, (EffectUnit* unit, int32_t index, EffectUnit** output, Connection** connection),     \
    (unit, index, output, connection))                                                                           \
  X(EffectUnitSetBypass, (EffectUnit* unit, bool bypass), (unit, bypass))                                       \
  X(EffectUnitGetBypass, (EffectUnit* unit, bool* bypass), (unit, bypass))                                      \
  X(EffectUnitGetInfo,                                                                                           \
    (EffectUnit* unit, char* name, uint32_t* version, int32_t* channels, int32_t* width, int32_t* height),      \
    (unit, name, version, channels, width, height))                                                              \
  X(EffectUnitGetUserData, (EffectUnit* unit, void** out), (unit, out))                                         \
  X(SoundRelease, (SoundResource* sound), (sound))                                                              \
  X(SoundLock,                                                                                                   \
    (SoundResource* sound, uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength, \
     uint32_t* secondLength),                                                                                    \
    (sound, offset, length, first, second, firstLength, secondLength))                                           \
  X(SoundUnlock, (SoundResource* sound, void* first, void* second, uint32_t firstLength, uint32_t secondLength), \
    (sound, first, second, firstLength, secondLength))                                                           \
  X(SoundGetDefaults, (SoundResource* sound, float* frequency, float* volume, float* pan, int32_t* priority),   \
    (sound, frequency, volume, pan, priority))                                                                   \
  X(SoundGetPart, (SoundResource* sound, int32_t index, SoundResource** out), (sound, index, out))              \
  X(SoundGetPartCount, (SoundResource* sound, int32_t* count), (sound, count))                                 \
  X(SoundGetLength, (SoundResource* sound, uint32_t* length, uint32_t unit), (sound, length, unit))            \
  X(SoundGetFormat, (SoundResource* sound, int32_t* kind, int32_t* format, int32_t* channels, int32_t* bits), \
    (sound, kind, format, channels, bits))                                                                       \
  X(SoundGetLoadState, (SoundResource* sound, int32_t* state, uint32_t* percent, bool* starving, bool* busy), \
    (sound, state, percent, starving, busy))                                                                     \
  X(SoundSetLoopRange, (SoundResource* sound, uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit), \
    (sound, start, startUnit, end, endUnit))                                                                     \
  X(SoundSetUserData, (SoundResource* sound, void* value), (sound, value))                                      \
  X(SoundGetUserData, (SoundResource* sound, void** value), (sound, value))                                     \
  X(VoiceStop, (VoiceHandle voice), (voice))                                                                     \
  X(VoiceSetPaused, (VoiceHandle voice, bool paused), (voice, paused))                                           \
  X(VoiceSetVolume, (VoiceHandle voice, float volume), (voice, volume))                                          \
  X(VoiceSetFrequency, (VoiceHandle voice, float frequency), (voice, frequency))                                 \
  X(VoiceGetFrequency, (VoiceHandle voice, float* frequency), (voice, frequency))                                \
  X(VoiceSetPan, (VoiceHandle voice, float pan), (voice, pan))                                                   \
  X(VoiceSetDelay, (VoiceHandle voice, int32_t kind, uint32_t high, uint32_t low), (voice, kind, high, low))     \
  X(VoiceSetMute, (VoiceHandle voice, bool muted), (voice, muted))                                               \
  X(VoiceSetPriority, (VoiceHandle voice, int32_t priority), (voice, priority))                                  \
  X(VoiceSetPosition, (VoiceHandle voice, uint32_t position, uint32_t unit), (voice, position, unit))            \
  X(VoiceGetPosition, (VoiceHandle voice, uint32_t* position, uint32_t unit), (voice, position, unit))          \
  X(VoiceSetReverbSend, (VoiceHandle voice, const VoiceReverbSend* send), (voice, send))                         \
  X(VoiceGetReverbSend, (VoiceHandle voice, VoiceReverbSend* send), (voice, send))                              \
  X(VoiceSetMixGroup, (VoiceHandle voice, MixGroup* group), (voice, group))                                     \
  X(VoiceSetCallback, (VoiceHandle voice, VoiceCallback callback), (voice, callback))                            \
  X(VoiceSet3DPosition, (VoiceHandle voice, const float* position, const float* velocity), (voice, position, velocity)) \
  X(VoiceSet3DDistanceRange, (VoiceHandle voice, float minimum, float maximum), (voice, minimum, maximum))       \
  X(VoiceSet3DConeDirection, (VoiceHandle voice, const float* direction), (voice, direction))                    \
  X(VoiceGet3DConeDirection, (VoiceHandle voice, float* direction), (voice, direction))                          \
  X(VoiceSet3DSpreadAngle, (VoiceHandle voice, float spread), (voice, spread))                                   \
  X(VoiceSet3DBlend, (VoiceHandle voice, float level), (voice, level))                                           \
  X(VoiceSet3DDopplerScale, (VoiceHandle voice, float level), (voice, level))                                    \
  X(VoiceIsPlaying, (VoiceHandle voice, bool* playing), (voice, playing))                                        \
  X(VoiceIsVirtual, (VoiceHandle voice, bool* isVirtual), (voice, isVirtual))                                    \
  X(VoiceSetMode, (VoiceHandle voice, uint32_t mode), (voice, mode))                                             \
  X(VoiceSetUserData, (VoiceHandle voice, void* value), (voice, value))                                          \
  X(VoiceGetUserData, (VoiceHandle voice, void** value), (voice, value))                                         \
  X(EngineGetDeviceInfo, (AudioEngine* engine, int32_t index, char* name, int32_t length, unsigned char* identifier), \
    (engine, index, name, length, identifier))                                                                   \
  X(EngineGetRecordDriverCount, (AudioEngine* engine, int32_t* count), (engine, count))                         \
  X(EngineGetRecordDriverInfo,                                                                                   \
    (AudioEngine* engine, int32_t index, char* name, int32_t length, unsigned char* identifier),                \
    (engine, index, name, length, identifier))                                                                   \
  X(EngineGetRecordDriverCaps, (AudioEngine* engine, int32_t index, uint32_t* caps, int32_t* minimum, int32_t* maximum), \
    (engine, index, caps, minimum, maximum))                                                                     \
  X(EngineRecordStart, (AudioEngine* engine, int32_t index, SoundResource* sound, bool loop), (engine, index, sound, loop)) \
  X(EngineRecordStop, (AudioEngine* engine, int32_t index), (engine, index))                                    \
  X(EngineIsRecording, (AudioEngine* engine, int32_t index, bool* recording), (engine, index, recording))       \
  X(EngineGetRecordPosition, (AudioEngine* engine, int32_t index, uint32_t* position), (engine, index, position)) \
  X(EngineSet3DListenerAttributes,                                                                               \
    (AudioEngine* engine, int32_t listener, const float* position, const float* velocity, const float* forward, \
     const float* up),                                                                                           \
    (engine, listener, position, velocity, forward, up))                                                         \
  X(EngineCreateEffectUnitByType, (AudioEngine* engine, int32_t type, EffectUnit** out), (engine, type, out))   \
  X(EffectUnitSetParameter, (EffectUnit* unit, int32_t index, float value), (unit, index, value))               \
  X(EffectUnitRemove, (EffectUnit* unit), (unit))                                                               \
  X(EngineCreateReverbArea, (AudioEngine* engine, ReverbArea** out), (engine, out))                             \
  X(ReverbAreaRelease, (ReverbArea* area), (area))                                                              \
  X(ReverbAreaSetActive, (ReverbArea* area, bool active), (area, active))                                       \
  X(ReverbAreaSet3DAttributes, (ReverbArea* area, const float* position, float minimum, float maximum),         \
    (area, position, minimum, maximum))                                                                          \
  X(ReverbAreaSetProperties, (ReverbArea* area, const ReverbProperties* properties), (area, properties))        \
  X(MixGroupSetMute, (MixGroup* group, bool muted), (group, muted))                                              \
  X(EffectUnitSetUserData, (EffectUnit* unit, void* value), (unit, value))                                       \
  X(MixGroupSetPitch, (MixGroup* group, float pitch), (group, pitch))                                            \
  X(MixGroupGetVoiceCount, (MixGroup* group, int32_t* count), (group, count))                                    \
  X(MixGroupGetVoice, (MixGroup* group, int32_t index, VoiceHandle* voice), (group, index, voice))               \
  X(MixGroupGetChildCount, (MixGroup* group, int32_t* count), (group, count))                                    \
  X(MixGroupGetChild, (MixGroup* group, int32_t index, MixGroup** child), (group, index, child))                 \
  X(ConnectionSetMix, (Connection* connection, float level), (connection, level))                                \
  X(EffectUnitGetActive, (EffectUnit* unit, bool* active), (unit, active))                                       \
  X(EffectUnitSetActive, (EffectUnit* unit, bool active), (unit, active))                                        \
  X(EffectUnitGetEngine, (EffectUnit* unit, AudioEngine** engine), (unit, engine))                             \
  X(MixGroupGetParent, (MixGroup* group, MixGroup** out), (group, out))                                         \
  X(MixGroupGetRecentSamples, (MixGroup* group, float* values, int32_t count, int32_t channel),                 \
    (group, values, count, channel))                                                                             \
  X(MixGroupGetFrequencyBands, (MixGroup* group, float* values, int32_t count, int32_t channel, int32_t window), \
    (group, values, count, channel, window))                                                                     \
  X(EffectUnitGetParameter, (EffectUnit* unit, int32_t index, float* value), (unit, index, value))              \
  X(EnginePlayEffectUnit, (AudioEngine* engine, int32_t slotHint, EffectUnit* unit, bool paused, VoiceHandle* voice), \
    (engine, slotHint, unit, paused, voice))

// Holds one pointer per entry, in the order of the list, and none has a default value. A table
// initialised in braces with too few entries gets null for the rest, and calling through a null
// pointer is undefined behaviour. A table that replaces just a few calls is best started as a copy
// of GetDefaultAudioApiTable() with single members overwritten by name. Positional initialisers
// depend on the order of the list, so inserting an entry in the middle shifts all that follow.
struct AudioApiTable {
// For the entry MixGroupSetGain this yields a member of that name, a pointer to a function that
// takes (MixGroup* group, float gain) and returns int32_t. The parentheses around each parameter
// list keep its commas from splitting it into several macro arguments. The parameter list ends up
// in a pointer declaration, so it may hold no default arguments. Entry names must be unique, since
// two members cannot share a name; overloads of an engine call need separate names. The argument
// list is not used in this expansion.
#define ENGINE_AUDIO_API_POINTER(name, params, args) int32_t(*name) params;
  // The list receives the name of the pointer macro as X and applies it to each entry. The
  // semicolon belongs to that macro, so none follows here. The whole list is one logical line
  // joined by backslashes, and lines are joined before comments are removed: a double-slash
  // comment inside the list would swallow every entry after it, and a missing backslash ends the
  // list early. Notes on an entry therefore belong above the list.
  ENGINE_AUDIO_API(ENGINE_AUDIO_API_POINTER)
#undef ENGINE_AUDIO_API_POINTER
};

// The table that forwards to the engine.
const AudioApiTable& GetDefaultAudioApiTable();
// The table in use; null puts the default back. Main thread, while no engine of the integration lives.
void SetAudioApiTable(const AudioApiTable* table);
// The AudioApi functions ask for the table anew on each call and keep no copy, so a replaced table
// applies from the next call on. It returns a reference, which spares the callers a null test for
// the table itself; the single pointers in it are not tested either. Code that stores this
// reference, or a pointer taken from it, may go on using the old table after SetAudioApiTable.
const AudioApiTable& CurrentAudioApiTable();

namespace AudioApi {
// For MixGroupSetGain this defines a function with the same parameters whose body returns
// CurrentAudioApiTable().MixGroupSetGain(group, gain). The argument list must repeat the parameter
// names in the same order. The compiler catches a wrong type but not two swapped arguments of one
// type, such as the inputs and outputs flags of EffectUnitDisconnectAll. The functions have to be
// inline, because this header is included by several source files and plain definitions would
// clash when linking.
#define ENGINE_AUDIO_API_CALL(name, params, args) \
  inline int32_t name params { return CurrentAudioApiTable().name args; }
// Each function hands back the result code untouched and logs nothing, so handling a failure is up
// to the caller. The mixer runtime passes some codes to LogMixerResult, turns others into a null
// or 0 answer and ignores a few. Its callers also set their output variables before the call and
// use them only after kAudioOk. An entry added to the list gets its function here and its pointer
// in AudioApiTable by itself, but each table still has to supply a target for that pointer before
// the function is called.
ENGINE_AUDIO_API(ENGINE_AUDIO_API_CALL)
#undef ENGINE_AUDIO_API_CALL
}  // namespace AudioApi
