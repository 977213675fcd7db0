// The audio engine's flat entry points: the one boundary the rest of the program reaches the engine
// through. Each checks its handle (engines against the live list, voices by their handle, other
// objects for null), then the arguments, and forwards to one operation of the engine's objects.
// Every function returns a result code; outputs go through pointers. No lock of its own: called
// from the thread that initialised the engine and runs its update.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_file_hooks.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/voice_handle.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_descriptor.h"

struct AudioEngine;
class MixGroup;
class EffectUnit;
class SoundResource;
struct Connection;
struct ReverbArea;
struct ReverbProperties;
struct ReverbVoiceProperties;

// Gain of a voice's 3D attenuation at a distance (the game's own roll-off curve).
using AudioAttenuationCallback = float (*)(VoiceHandle voice, float distance);

// Before any engine exists: 32 once one does; 37 for a length that is not a multiple of 256. A pool
// (length nonzero) must be given without callbacks and hold at least 256 bytes; without a pool the
// three callbacks come all together or not at all (the platform heap's). Refused calls change
// nothing; an accepted one stores the type flags with 0x100000 added.
int32_t AudioEngineMemoryInit(void* pool, uint32_t poolLength, AudioAllocateCallback allocate,
                              AudioReallocateCallback reallocate, AudioFreeCallback release, uint32_t typeFlags);
// AudioEngineCreate (audio_engine.h) makes an engine under the lowest free index.

namespace AudioEngineApi {

int32_t UnsupportedQuery(uint32_t* out);
// entry point of the engine API's command table: the slot of a command this build lacks; no row of game's table names
// it.
int32_t UnsupportedCommand(uint32_t word);

// ---- Engines ------------------------------------------------------------------------------------
int32_t EngineRelease(AudioEngine* engine);
int32_t EngineSelectOutputKind(AudioEngine* engine, int32_t kind);
int32_t EngineGetDeviceCount(AudioEngine* engine, int32_t* count);
int32_t EngineGetDeviceInfo(AudioEngine* engine, int32_t index, char* name, int32_t length, unsigned char* identifier);
int32_t EngineGetDeviceCaps(AudioEngine* engine, int32_t index, uint32_t* caps, int32_t* rate, int32_t* layout);
int32_t EngineSelectDevice(AudioEngine* engine, int32_t index);
int32_t EngineGetSelectedDevice(AudioEngine* engine, int32_t* index);
int32_t EngineSetMixerChannelCount(AudioEngine* engine, int32_t count);
int32_t EngineSetMixFormat(AudioEngine* engine, int32_t rate, int32_t format, int32_t outputs, int32_t maxInputs,
                           int32_t resampler);
int32_t EngineGetMixFormat(AudioEngine* engine, int32_t* rate, int32_t* format, int32_t* outputs, int32_t* maxInputs,
                           int32_t* resampler, int32_t* bits);
int32_t EngineSetMixBufferSize(AudioEngine* engine, uint32_t length, int32_t count);
int32_t EngineGetMixBufferSize(AudioEngine* engine, uint32_t* length, int32_t* count);
int32_t EngineSetFileCallbacks(AudioEngine* engine, AudioFileOpenCallback open, AudioFileCloseCallback close,
                               AudioFileReadCallback read, AudioFileSeekCallback seek,
                               AudioFileAsyncReadCallback asyncRead, AudioFileAsyncCancelCallback asyncCancel,
                               int32_t blockAlignment);
int32_t EngineSetSpeakerLayout(AudioEngine* engine, int32_t layout);
int32_t EngineSetNotificationCallback(AudioEngine* engine, AudioNotificationCallback callback);
int32_t EngineInit(AudioEngine* engine, int32_t maxVoices, uint32_t flags, void* data);
int32_t EngineClose(AudioEngine* engine);
int32_t EngineUpdate(AudioEngine* engine);
int32_t EngineSet3DScales(AudioEngine* engine, float doppler, float distanceFactor, float rolloff);
int32_t EngineSetListenerPose(AudioEngine* engine, int32_t listener, const float* position, const float* velocity,
                              const float* forward, const float* up);
int32_t EngineSetAttenuationCallback(AudioEngine* engine, AudioAttenuationCallback callback);
int32_t EngineSetStreamReadSize(AudioEngine* engine, uint32_t size, uint32_t unit);
int32_t EngineGetVersion(AudioEngine* engine, uint32_t* version);
int32_t EngineCreateSoundResource(AudioEngine* engine, const void* name, uint32_t mode, SoundCreateInfo* info,
                                  SoundResource** out);
int32_t EngineCreateEffectUnit(AudioEngine* engine, const EffectDescriptor* description, EffectUnit** out);
int32_t EngineCreateEffectUnitByType(AudioEngine* engine, int32_t type, EffectUnit** out);
int32_t EngineCreateMixGroup(AudioEngine* engine, const char* name, MixGroup** out);
int32_t EngineCreateReverbArea(AudioEngine* engine, ReverbArea** out);
int32_t EnginePlaySoundResource(AudioEngine* engine, int32_t slotHint, SoundResource* sound, bool paused,
                                VoiceHandle* voice);
int32_t EnginePlayEffectUnit(AudioEngine* engine, int32_t slotHint, EffectUnit* unit, bool paused, VoiceHandle* voice);
int32_t EngineGetMasterGroup(AudioEngine* engine, MixGroup** out);
int32_t EngineGetMixClock(AudioEngine* engine, uint32_t* high, uint32_t* low);
int32_t EngineGetCaptureDeviceCount(AudioEngine* engine, int32_t* count);
int32_t EngineGetCaptureDeviceInfo(AudioEngine* engine, int32_t index, char* name, int32_t length,
                                   unsigned char* identifier);
int32_t EngineGetCaptureDeviceCaps(AudioEngine* engine, int32_t index, uint32_t* caps, int32_t* minimum,
                                   int32_t* maximum);
// Capturing into sounds: checked, then 80 (the outputs here capture nothing).
int32_t EngineGetCapturePosition(AudioEngine* engine, int32_t index, uint32_t* position);
int32_t EngineStartCapture(AudioEngine* engine, int32_t index, SoundResource* sound, bool loop);
int32_t EngineStopCapture(AudioEngine* engine, int32_t index);
int32_t EngineIsCapturing(AudioEngine* engine, int32_t index, bool* capturing);

// ---- Mix groups ---------------------------------------------------------------------------------
int32_t MixGroupRelease(MixGroup* group);
int32_t MixGroupSetVolume(MixGroup* group, float volume);
int32_t MixGroupSetGain(MixGroup* group, float gain);
int32_t MixGroupSetPitch(MixGroup* group, float pitch);
int32_t MixGroupSetMute(MixGroup* group, bool muted);
int32_t MixGroupAddGroup(MixGroup* group, MixGroup* child);
int32_t MixGroupGetGroupCount(MixGroup* group, int32_t* count);
int32_t MixGroupGetGroup(MixGroup* group, int32_t index, MixGroup** child);
int32_t MixGroupGetParent(MixGroup* group, MixGroup** out);
int32_t MixGroupGetHeadUnit(MixGroup* group, EffectUnit** out);
int32_t MixGroupAddEffectUnit(MixGroup* group, EffectUnit* unit, Connection** connection);
int32_t MixGroupGetVoiceCount(MixGroup* group, int32_t* count);
int32_t MixGroupGetVoice(MixGroup* group, int32_t index, VoiceHandle* voice);
int32_t MixGroupGetFrequencyBands(MixGroup* group, float* values, int32_t count, int32_t channel, int32_t window);
int32_t MixGroupGetRecentSamples(MixGroup* group, float* values, int32_t count, int32_t channel);

// ---- Voices (36 once the voice plays nothing; 11 for a slot renewed more than once) -------------
int32_t VoiceStop(VoiceHandle voice);
int32_t VoiceSetPaused(VoiceHandle voice, bool paused);
int32_t VoiceSetVolume(VoiceHandle voice, float volume);
int32_t VoiceSetFrequency(VoiceHandle voice, float frequency);
int32_t VoiceGetFrequency(VoiceHandle voice, float* frequency);
int32_t VoiceSetPan(VoiceHandle voice, float pan);
int32_t VoiceSetDelay(VoiceHandle voice, int32_t kind, uint32_t high, uint32_t low);
int32_t VoiceSetMute(VoiceHandle voice, bool muted);
int32_t VoiceSetPriority(VoiceHandle voice, int32_t priority);
int32_t VoiceSetPosition(VoiceHandle voice, uint32_t position, uint32_t unit);
int32_t VoiceGetPosition(VoiceHandle voice, uint32_t* position, uint32_t unit);
// The record's flags name the instances (bits 4 to 7 for instances 0 to 3).
int32_t VoiceSetReverbSend(VoiceHandle voice, const ReverbVoiceProperties* send);
int32_t VoiceGetReverbSend(VoiceHandle voice, ReverbVoiceProperties* send);
int32_t VoiceSetMixGroup(VoiceHandle voice, MixGroup* group);
int32_t VoiceSetCallback(VoiceHandle voice, VoiceCallback callback);
int32_t VoiceSet3DPosition(VoiceHandle voice, const float* position, const float* velocity);
int32_t VoiceSet3DDistanceRange(VoiceHandle voice, float minimum, float maximum);
int32_t VoiceSet3DCone(VoiceHandle voice, float inside, float outside, float outsideVolume);
int32_t VoiceSet3DConeDirection(VoiceHandle voice, const float* direction);
int32_t VoiceGet3DConeDirection(VoiceHandle voice, float* direction);
int32_t VoiceSet3DSpreadAngle(VoiceHandle voice, float spread);
int32_t VoiceSet3DBlend(VoiceHandle voice, float level);
int32_t VoiceSet3DDopplerScale(VoiceHandle voice, float level);
int32_t VoiceIsPlaying(VoiceHandle voice, bool* playing);
int32_t VoiceIsVirtual(VoiceHandle voice, bool* isVirtual);
int32_t VoiceSetMode(VoiceHandle voice, uint32_t mode);
int32_t VoiceSetUserData(VoiceHandle voice, void* value);
int32_t VoiceGetUserData(VoiceHandle voice, void** value);

// ---- Effect units -------------------------------------------------------------------------------
int32_t EffectUnitRelease(EffectUnit* unit);
int32_t EffectUnitGetEngine(EffectUnit* unit, AudioEngine** engine);
int32_t EffectUnitAddInput(EffectUnit* unit, EffectUnit* input, Connection** connection);
int32_t EffectUnitDisconnectAll(EffectUnit* unit, bool inputs, bool outputs);
int32_t EffectUnitRemove(EffectUnit* unit);
int32_t EffectUnitGetInputCount(EffectUnit* unit, int32_t* count);
int32_t EffectUnitGetInput(EffectUnit* unit, int32_t index, EffectUnit** input, Connection** connection);
int32_t EffectUnitGetOutput(EffectUnit* unit, int32_t index, EffectUnit** output, Connection** connection);
int32_t EffectUnitSetActive(EffectUnit* unit, bool active);
int32_t EffectUnitGetActive(EffectUnit* unit, bool* active);
int32_t EffectUnitSetBypass(EffectUnit* unit, bool bypass);
int32_t EffectUnitGetBypass(EffectUnit* unit, bool* bypass);
int32_t EffectUnitSetParameterFloat(EffectUnit* unit, int32_t index, float value);
int32_t EffectUnitGetParameterFloat(EffectUnit* unit, int32_t index, float* value, char* text, int32_t textLength);
int32_t EffectUnitGetInfo(EffectUnit* unit, char* name, uint32_t* version, int32_t* channels, int32_t* width,
                          int32_t* height);
int32_t EffectUnitSetUserData(EffectUnit* unit, void* value);
int32_t EffectUnitGetUserData(EffectUnit* unit, void** out);

// ---- Sounds (ready: open state 0 or 7, else 54) -------------------------------------------------
int32_t SoundRelease(SoundResource* sound);
int32_t SoundLock(SoundResource* sound, uint32_t offset, uint32_t length, void** first, void** second,
                  uint32_t* firstLength, uint32_t* secondLength);
int32_t SoundUnlock(SoundResource* sound, void* first, void* second, uint32_t firstLength, uint32_t secondLength);
int32_t SoundGetDefaults(SoundResource* sound, float* frequency, float* volume, float* pan, int32_t* priority);
int32_t SoundGetPart(SoundResource* sound, int32_t index, SoundResource** out);
int32_t SoundGetLength(SoundResource* sound, uint32_t* length, uint32_t unit);
int32_t SoundGetFormat(SoundResource* sound, int32_t* kind, int32_t* format, int32_t* channels, int32_t* bits);
int32_t SoundGetPartCount(SoundResource* sound, int32_t* count);
int32_t SoundGetLoadState(SoundResource* sound, int32_t* state, uint32_t* percent, bool* starving, bool* busy);
int32_t SoundSetLoopRange(SoundResource* sound, uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
// Also while the sound is still being opened (open state 5).
int32_t SoundSetUserData(SoundResource* sound, void* value);
int32_t SoundGetUserData(SoundResource* sound, void** value);

// ---- Connections and reverb areas ---------------------------------------------------------------
int32_t MixMatrixSetScale(Connection* connection, float scale);
int32_t ReverbAreaRelease(ReverbArea* area);
int32_t ReverbAreaSet3DPosition(ReverbArea* area, const float* position, float minimum, float maximum);
int32_t ReverbAreaSetProperties(ReverbArea* area, const ReverbProperties* properties);
int32_t ReverbAreaSetActive(ReverbArea* area, bool active);

}  // namespace AudioEngineApi
