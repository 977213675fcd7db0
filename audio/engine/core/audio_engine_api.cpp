// The flat entry points of engines, the memory set-up and the two fixed answers.
#include "audio/engine/core/audio_engine_api.h"

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/block_allocator_interface.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/platform/audio_pool.h"
#include "audio/engine/platform/platform_heap.h"

namespace {

// Granularity of a caller's memory block, in bytes: a length of 512 is accepted, 300 is refused.
constexpr uint32_t kPoolBlockSize = 256;

// Probes each index below kMaxAudioEngines and stops at the first one that has an engine. Gaps are
// expected, so a failed lookup only moves on to the next index.
bool AnyEngineLives() {
  for (int32_t index = 0; index < kMaxAudioEngines; ++index) {
    AudioEngine* engine = nullptr;
    if (FindEngineByIndex(index, &engine) == kAudioOk) return true;
  }
  return false;
}

// The engine behind the pointer when it lives (else the validation's code in *result).
AudioEngine* LiveEngine(AudioEngine* engine, int32_t* result) {
  // The validated pointer is returned rather than the argument, so callers work with what the
  // validation handed back.
  AudioEngine* live = nullptr;
  *result = ValidateAudioEngine(engine, &live);
  // Null is returned exactly when the code is not kAudioOk. The macro below relies on this: it
  // tests only the pointer and returns the code.
  return *result == kAudioOk ? live : nullptr;
}

}  // namespace

// Declares two locals, checked and live, in the function that uses it, and returns from that
// function when validation fails. It therefore fits once per scope, as a statement of its own, and
// cannot be wrapped in a block because live must stay visible to the lines after it. The final
// semicolon comes from the place of use.
#define ENGINE_OR_RETURN(engine)                    \
  int32_t checked = kAudioOk;                       \
  AudioEngine* live = LiveEngine(engine, &checked); \
  if (live == nullptr) return checked

// Chooses where the engine memory comes from, in one of three ways. A block with its length and no
// callbacks becomes a pool; no block with all three callbacks uses those; no block and no
// callbacks uses the platform heap. Mixtures are refused, for example a block together with a
// callback, or allocate and release without reallocate.
int32_t AudioEngineMemoryInit(void* pool, uint32_t poolLength, AudioAllocateCallback allocate,
                              AudioReallocateCallback reallocate, AudioFreeCallback release, uint32_t typeFlags) {
  // A living engine may hold memory from the current source, which a newly set free function would
  // not know how to release.
  if (AnyEngineLives()) return kAudioAlreadyInitialised;
  // A length of 0 passes this test as well; it means that no block is given.
  if (poolLength % kPoolBlockSize != 0) return kAudioInvalidArgument;
  // Two flags are needed to tell a partial set from none: with only allocate given, anyCallback is
  // true and allCallbacks is false, and the call is refused below.
  const bool anyCallback = allocate != nullptr || reallocate != nullptr || release != nullptr;
  const bool allCallbacks = allocate != nullptr && reallocate != nullptr && release != nullptr;
  if (poolLength != 0) {
    if (pool == nullptr || anyCallback || poolLength < kPoolBlockSize) return kAudioInvalidArgument;
  } else if (pool != nullptr || (anyCallback && !allCallbacks)) {
    // Reached for a block given with length 0, or for one or two callbacks out of the three.
    return kAudioInvalidArgument;
  }
  // Every argument checked: only now does anything change, the type flags last, so a refused call
  // (the pool included) leaves them as they were.
  AudioMemory& memory = GetAudioMemory();
  // Each branch below leaves its outcome here, so that one test after them covers all three
  // sources.
  int32_t result = kAudioOk;
  if (poolLength != 0) {
    // The engine memory pool manages the caller's block.
    if (GetBlockAllocatorInterface() == nullptr) SetBlockAllocatorInterface(AudioPool::Operations());
    // The block is taken over before the callbacks are cleared. If it is refused, the callbacks
    // set earlier stay in place.
    result = memory.UseCallerBlock(pool, poolLength, kPoolBlockSize);
    if (result == kAudioOk) result = memory.SetCallbacks(nullptr, nullptr, nullptr);
  } else if (allCallbacks) {
    result = memory.SetCallbacks(allocate, reallocate, release);
  } else {
    // Installs the platform heap explicitly, so a call with no block and no callbacks replaces
    // callbacks set by an earlier call.
    result = memory.SetCallbacks(PlatformHeapAllocate, PlatformHeapReallocate, PlatformHeapFree);
  }
  if (result != kAudioOk) return result;
  // The always-set bits are added whatever the caller passes, so typeFlags of 0 still gives a mask
  // equal to kAudioMemoryMaskAlwaysSet.
  GetAudioProcessState().memoryTypeMask = typeFlags | kAudioMemoryMaskAlwaysSet;
  return kAudioOk;
}

namespace AudioEngineApi {

// Fixed answer for a query without support. The output is still set to 0, so a caller that ignores
// the code reads a defined value.
int32_t UnsupportedQuery(uint32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = 0;
  return kAudioNotSupported;
}

// The argument is unnamed because it has no influence on the answer.
int32_t UnsupportedCommand(uint32_t) { return kAudioNotSupported; }

int32_t EngineRelease(AudioEngine* engine) {
  ENGINE_OR_RETURN(engine);
  // Release frees the engine object, so live and the caller's pointer must not be used after this.
  return live->Release();
}

int32_t EngineSelectOutputKind(AudioEngine* engine, int32_t kind) {
  ENGINE_OR_RETURN(engine);
  return live->SelectOutputKind(kind);
}

int32_t EngineGetDeviceCount(AudioEngine* engine, int32_t* count) {
  ENGINE_OR_RETURN(engine);
  // The engine is checked before the pointer: when both are bad, the caller gets the engine's
  // validation code, not kAudioInvalidArgument.
  if (count == nullptr) return kAudioInvalidArgument;
  return live->GetDeviceCount(count);
}

int32_t EngineGetDeviceInfo(AudioEngine* engine, int32_t index, char* name, int32_t length, unsigned char* identifier) {
  ENGINE_OR_RETURN(engine);
  return live->GetDeviceInfo(index, name, length, identifier);
}

int32_t EngineGetDeviceCaps(AudioEngine* engine, int32_t index, uint32_t* caps, int32_t* rate, int32_t* layout) {
  ENGINE_OR_RETURN(engine);
  return live->GetDeviceCaps(index, caps, rate, layout);
}

int32_t EngineSelectDevice(AudioEngine* engine, int32_t index) {
  ENGINE_OR_RETURN(engine);
  return live->SelectDevice(index);
}

int32_t EngineGetSelectedDevice(AudioEngine* engine, int32_t* index) {
  ENGINE_OR_RETURN(engine);
  if (index == nullptr) return kAudioInvalidArgument;
  return live->GetSelectedDevice(index);
}

int32_t EngineSetMixerChannelCount(AudioEngine* engine, int32_t count) {
  ENGINE_OR_RETURN(engine);
  return live->SetMixerChannelCount(count);
}

int32_t EngineSetMixFormat(AudioEngine* engine, int32_t rate, int32_t format, int32_t outputs, int32_t maxInputs,
                           int32_t resampler) {
  ENGINE_OR_RETURN(engine);
  return live->SetMixFormat(rate, format, outputs, maxInputs, resampler);
}

int32_t EngineGetMixFormat(AudioEngine* engine, int32_t* rate, int32_t* format, int32_t* outputs, int32_t* maxInputs,
                           int32_t* resampler, int32_t* bits) {
  ENGINE_OR_RETURN(engine);
  // The six output pointers are handed on as given; this layer does not test them.
  return live->GetMixFormat(rate, format, outputs, maxInputs, resampler, bits);
}

int32_t EngineSetMixBufferSize(AudioEngine* engine, uint32_t length, int32_t count) {
  ENGINE_OR_RETURN(engine);
  return live->SetMixBufferSize(length, count);
}

int32_t EngineGetMixBufferSize(AudioEngine* engine, uint32_t* length, int32_t* count) {
  ENGINE_OR_RETURN(engine);
  return live->GetMixBufferSize(length, count);
}

int32_t EngineSetFileCallbacks(AudioEngine* engine, AudioFileOpenCallback open, AudioFileCloseCallback close,
                               AudioFileReadCallback read, AudioFileSeekCallback seek,
                               AudioFileAsyncReadCallback asyncRead, AudioFileAsyncCancelCallback asyncCancel,
                               int32_t blockAlignment) {
  ENGINE_OR_RETURN(engine);
  // Collects the six separate callbacks into the one record the engine takes. The record is a
  // local of this call, and null callbacks are passed through unchanged.
  AudioFileCallbacks callbacks;
  callbacks.open = open;
  callbacks.close = close;
  callbacks.read = read;
  callbacks.seek = seek;
  callbacks.asyncRead = asyncRead;
  callbacks.asyncCancel = asyncCancel;
  return live->SetFileCallbacks(callbacks, blockAlignment);
}

int32_t EngineSetSpeakerLayout(AudioEngine* engine, int32_t layout) {
  ENGINE_OR_RETURN(engine);
  return live->SetSpeakerLayout(layout);
}

int32_t EngineSetNotificationCallback(AudioEngine* engine, AudioNotificationCallback callback) {
  ENGINE_OR_RETURN(engine);
  return live->SetNotificationCallback(callback);
}

int32_t EngineInit(AudioEngine* engine, int32_t maxVoices, uint32_t flags, void* data) {
  ENGINE_OR_RETURN(engine);
  return live->Init(maxVoices, flags, data);
}

int32_t EngineClose(AudioEngine* engine) {
  ENGINE_OR_RETURN(engine);
  // With true, the output instance, plug-ins and converter are kept. Release is the call that
  // gives those up as well.
  return live->Close(true);
}

int32_t EngineUpdate(AudioEngine* engine) {
  ENGINE_OR_RETURN(engine);
  return live->Update();
}

int32_t EngineSet3DScales(AudioEngine* engine, float doppler, float distanceFactor, float rolloff) {
  ENGINE_OR_RETURN(engine);
  return live->Set3DScales(doppler, distanceFactor, rolloff);
}

int32_t EngineSetListenerPose(AudioEngine* engine, int32_t listener, const float* position, const float* velocity,
                              const float* forward, const float* up) {
  ENGINE_OR_RETURN(engine);
  return live->SetListenerPose(listener, position, velocity, forward, up);
}

int32_t EngineSetAttenuationCallback(AudioEngine* engine, AudioAttenuationCallback callback) {
  ENGINE_OR_RETURN(engine);
  return live->SetAttenuationCallback(callback);
}

int32_t EngineSetStreamReadSize(AudioEngine* engine, uint32_t size, uint32_t unit) {
  ENGINE_OR_RETURN(engine);
  return live->SetStreamReadSize(size, unit);
}

int32_t EngineGetVersion(AudioEngine* engine, uint32_t* version) {
  ENGINE_OR_RETURN(engine);
  if (version == nullptr) return kAudioInvalidArgument;
  return live->GetVersion(version);
}

int32_t EngineCreateSoundResource(AudioEngine* engine, const void* name, uint32_t mode, SoundCreateInfo* info,
                                  SoundResource** out) {
  ENGINE_OR_RETURN(engine);
  // Neither name nor info is tested here, because which of them is required depends on the mode
  // bits, and CreateSoundResource decides that.
  return live->CreateSoundResource(name, mode, info, out);
}

int32_t EngineCreateEffectUnit(AudioEngine* engine, const EffectDescriptor* description, EffectUnit** out) {
  ENGINE_OR_RETURN(engine);
  // Both pointers are tested here, before the description reaches the creation code.
  if (description == nullptr || out == nullptr) return kAudioInvalidArgument;
  return live->CreateEffectUnit(description, out);
}

int32_t EngineCreateEffectUnitByType(AudioEngine* engine, int32_t type, EffectUnit** out) {
  ENGINE_OR_RETURN(engine);
  if (out == nullptr) return kAudioInvalidArgument;
  return live->CreateEffectUnitByType(type, out);
}

int32_t EngineCreateMixGroup(AudioEngine* engine, const char* name, MixGroup** out) {
  ENGINE_OR_RETURN(engine);
  if (out == nullptr) return kAudioInvalidArgument;
  return live->CreateMixGroup(name, out);
}

int32_t EngineCreateReverbArea(AudioEngine* engine, ReverbArea** out) {
  // Cleared before the engine is validated, since the macro may return early. A caller with an
  // invalid engine then finds null instead of an old pointer.
  if (out != nullptr) *out = nullptr;
  ENGINE_OR_RETURN(engine);
  return live->CreateReverbArea(out);
}

int32_t EnginePlaySoundResource(AudioEngine* engine, int32_t slotHint, SoundResource* sound, bool paused,
                                VoiceHandle* voice) {
  ENGINE_OR_RETURN(engine);
  // The slot hint follows the engine's convention: -1 takes any voice, -2 reuses the one behind
  // the handle, and 0 or more names a slot. With -2 the handle is therefore read as well as
  // written.
  return live->PlaySoundResource(slotHint, sound, paused, voice);
}

int32_t EnginePlayEffectUnit(AudioEngine* engine, int32_t slotHint, EffectUnit* unit, bool paused, VoiceHandle* voice) {
  ENGINE_OR_RETURN(engine);
  // A missing handle is refused even with slot hint -1, so a unit cannot be played without
  // somewhere to store its voice.
  if (unit == nullptr || voice == nullptr) return kAudioInvalidArgument;
  return live->PlayEffectUnit(slotHint, unit, paused, voice);
}

int32_t EngineGetMasterGroup(AudioEngine* engine, MixGroup** out) {
  ENGINE_OR_RETURN(engine);
  if (out == nullptr) return kAudioInvalidArgument;
  return live->GetMasterMixGroup(out);
}

int32_t EngineGetMixClock(AudioEngine* engine, uint32_t* high, uint32_t* low) {
  ENGINE_OR_RETURN(engine);
  return live->GetMixClock(high, low);
}

int32_t EngineGetCaptureDeviceCount(AudioEngine* engine, int32_t* count) {
  ENGINE_OR_RETURN(engine);
  if (count == nullptr) return kAudioInvalidArgument;
  return live->GetCaptureDeviceCount(count);
}

int32_t EngineGetCaptureDeviceInfo(AudioEngine* engine, int32_t index, char* name, int32_t length,
                                   unsigned char* identifier) {
  ENGINE_OR_RETURN(engine);
  return live->GetCaptureDeviceInfo(index, name, length, identifier);
}

int32_t EngineGetCaptureDeviceCaps(AudioEngine* engine, int32_t index, uint32_t* caps, int32_t* minimum,
                                   int32_t* maximum) {
  ENGINE_OR_RETURN(engine);
  return live->GetCaptureDeviceCaps(index, caps, minimum, maximum);
}

int32_t EngineGetCapturePosition(AudioEngine* engine, int32_t index, uint32_t* position) {
  // Set to 0 ahead of validation, so the position is defined even when the engine is refused. A
  // null pointer skips only this write and is still passed on.
  if (position != nullptr) *position = 0;
  ENGINE_OR_RETURN(engine);
  return live->GetCapturePosition(index, position);
}

int32_t EngineStartCapture(AudioEngine* engine, int32_t index, SoundResource* sound, bool loop) {
  ENGINE_OR_RETURN(engine);
  return live->StartCapture(index, sound, loop);
}

int32_t EngineStopCapture(AudioEngine* engine, int32_t index) {
  ENGINE_OR_RETURN(engine);
  return live->StopCapture(index);
}

int32_t EngineIsCapturing(AudioEngine* engine, int32_t index, bool* capturing) {
  // Any early return leaves the answer at false, so a refused engine reads as not capturing.
  if (capturing != nullptr) *capturing = false;
  ENGINE_OR_RETURN(engine);
  return live->IsCapturing(index, capturing);
}

}  // namespace AudioEngineApi
