/*
 * Runs a script's audio-read method on the blocks of an effect unit. A filter enters a locked list
 * and gives its unit its own address as user data; the read callback turns that address back into
 * a filter only through the list. Each block is then copied into a managed array shared by the
 * filters, passed to the script and copied out again, all under filterLock. Build has to succeed
 * first: without the array no block reaches a script. Destroy and a rebuild take the same lock, so
 * the array cannot change under a running block.
 */
#include "audio/components/script_audio_filter.h"

#include <cstring>
#include <new>

#include "audio/components/sound_emitter.h"
#include "audio/system/audio_pointer_list.h"
#include "audio/system/audio_system_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The live filters: a unit's user data is only taken for a filter when it is one of them.
AudioPointerList<ScriptAudioFilter>& LiveFilters() {
  // Allocated once and never deleted, so the list and its lock stay usable from the mixer thread
  // while static objects are being destroyed at exit.
  static AudioPointerList<ScriptAudioFilter>* filters = new AudioPointerList<ScriptAudioFilter>();
  return *filters;
}
std::mutex& LiveFiltersLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// Null when there is no manager, when audio is disabled, or when the engine does not exist yet.
// CreateEffectUnit takes null as "not now" and leaves the filter without a unit.
AudioSystemManager* RunningManager() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr && !manager->disableAudio && manager->GetEngine() != nullptr ? manager : nullptr;
}

}  // namespace

// ---- ScriptAudioFilter ------------------------------------------------------------------------------

ScriptAudioFilter::ScriptAudioFilter(Component* owner) : component(owner) {
  {
    // The filter is listed before its unit exists, so the very first callback can already find it.
    // The scope drops the lock before the engine is called: the callback takes this lock too, and
    // it is not recursive.
    std::lock_guard<std::mutex> hold(LiveFiltersLock());
    LiveFilters().Add(this);
  }
  CreateEffectUnit();
}

ScriptAudioFilter::~ScriptAudioFilter() {
  // The unit goes while the filter is still listed; after the removal a lookup of this address
  // gives null.
  ReleaseEffectUnit();
  std::lock_guard<std::mutex> hold(LiveFiltersLock());
  LiveFilters().Remove(this);
}

ScriptAudioFilter* ScriptAudioFilter::FromUserData(void* userData) {
  if (userData == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(LiveFiltersLock());
  // The address is only compared with the listed ones, not dereferenced, so any user data may be
  // passed in.
  auto* filter = static_cast<ScriptAudioFilter*>(userData);
  return LiveFilters().Contains(filter) ? filter : nullptr;
}

// May be called again: an existing unit is kept and only the domain is refreshed. With no running
// manager nothing changes, and GetEffectUnit tries again on its next call.
void ScriptAudioFilter::CreateEffectUnit() {
  AudioSystemManager* manager = RunningManager();
  if (manager == nullptr) return;
  if (unit == nullptr) {
    EffectDescriptor description{};
    description.process = &ScriptAudioFilterReadCallback;
    description.userData = this;
    if (CHECK_AUDIO_CALL(AudioApi::EngineCreateEffectUnit(manager->GetEngine(), &description, &unit)) != kAudioOk) {
      // Whatever the failed call wrote is discarded, because a non-null unit would stop
      // GetEffectUnit from retrying.
      unit = nullptr;
      return;
    }
    // A new filter starts bypassed: the listener and the emitter place and activate it.
    CHECK_AUDIO_CALL(AudioApi::EffectUnitSetBypass(unit, true));
  }
  // The domain current on the calling thread is remembered here because the mixer thread needs it
  // to attach itself.
  domain = gScriptRuntimeApi.RuntimeDomainGetCurrent != nullptr ? gScriptRuntimeApi.RuntimeDomainGetCurrent() : nullptr;
}

EffectUnit* ScriptAudioFilter::GetEffectUnit() {
  if (unit == nullptr) CreateEffectUnit();
  return unit;
}

void ScriptAudioFilter::ReleaseEffectUnit() {
  if (unit == nullptr) return;
  if (SoundEmitter* emitter = playingEmitter) {
    // Cleared before Stop, so code reached from Stop already finds no playing emitter. The unit is
    // released only after the emitter was told to stop.
    playingEmitter = nullptr;
    emitter->Stop(true);
  }
  CHECK_AUDIO_CALL(AudioApi::EffectUnitRelease(unit));
  unit = nullptr;
}

// ---- The read callback (mixer thread) ---------------------------------------------------------------

int32_t ScriptAudioFilterReadCallback(EffectUnit** state, const float* input, float* output, uint32_t frames,
                                      int32_t inChannels, int32_t) {
  if (state == nullptr || *state == nullptr) return 0;
  void* userData = nullptr;
  AudioApi::EffectUnitGetUserData(*state, &userData);
  ScriptAudioFilter* filter = ScriptAudioFilter::FromUserData(userData);
  if (filter == nullptr || filter->component == nullptr) return 0;
  auto* script = static_cast<ScriptComponent*>(filter->component);
  if (!script->IsActiveAndEnabled()) return 0;
  AudioSystemManager* manager = GetAudioSystemManager();
  auto* buffers = manager != nullptr ? static_cast<ScriptSampleBuffers*>(manager->GetScriptFilterBuffers()) : nullptr;
  if (buffers == nullptr) return 0;
  // Only a thread other than the main one is attached, and the same flag decides the detach at the
  // end, so the two stay paired. A refused attach returns before that detach.
  const bool attach = !IsMainThread();
  if (attach && AttachForeignThread(static_cast<ManagedDomain*>(filter->domain)) == 0) {
    // Every attachment slot is taken: no managed code may run on this thread, the block passes.
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(inChannels > 0 ? inChannels : 0);
    if (output != input && input != nullptr && output != nullptr) std::memcpy(output, input, n * sizeof(float));
    // exchange gives the previous value, so only the first refusal is logged and not one per
    // block. Build does not clear this flag.
    if (!buffers->attachRefusalReported.exchange(true)) {
      ENGINE_ERROR("A script audio filter could not attach the mixer thread to the script runtime; blocks pass "
                   "unfiltered");
    }
    return 0;
  }
  filter->inCallback = true;
  {
    std::lock_guard<std::recursive_mutex> hold(buffers->filterLock);
    // Samples are counted over all channels: 512 frames of 2 channels are 1024 floats. A negative
    // channel count is taken as 0.
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(inChannels > 0 ? inChannels : 0);
    if (n > buffers->filterCapacity || buffers->filterArray == nullptr) {
      // More than the shared array holds: the block passes through as it came.
      if (output != input && input != nullptr && output != nullptr) std::memcpy(output, input, n * sizeof(float));
      if (!buffers->oversizeReported.exchange(true)) {
        ENGINE_ERROR("A script audio filter was given %zu samples, more than the %zu its buffer holds; the block "
                     "passes unfiltered", n, buffers->filterCapacity);
      }
    } else {
      // The array is cut to the block, so the script sees 1024 elements for that block even if the
      // capacity is 2048.
      ManagedObject* array = buffers->GetFilterArray(n);
      // This raw address is used again after the managed call, so the array must stay at one place
      // in memory until the copy out.
      float* elements = reinterpret_cast<float*>(ManagedArrayElementAddress(array, 0, sizeof(float)));
      if (n > 0 && input != nullptr) std::memcpy(elements, input, n * sizeof(float));
      if (ManagedObject* wrapper = script->GetInstance()) {
        ManagedMethodCall call;
        call.ConstructForObjectByName(wrapper, kAudioReadMethodName);
        call.AddManagedObject(array);
        call.AddInt(inChannels);
        ManagedObject* exception = nullptr;
        call.Invoke(&exception, 0);
        // After an exception the output is not written, so a half-processed block is not copied
        // out.
        if (exception == nullptr && n > 0 && output != nullptr) std::memcpy(output, elements, n * sizeof(float));
      }
      // Reached after an exception and without a script instance too, so no path leaves the array
      // short.
      buffers->RestoreFilterArrayLength();
    }
  }
  filter->inCallback = false;
  if (attach) DetachForeignThread();
  return 0;
}

// ---- ScriptSampleBuffers ----------------------------------------------------------------------------

ScriptSampleBuffers::~ScriptSampleBuffers() { Destroy(); }

bool ScriptSampleBuffers::Build(uint32_t blockLength, int32_t channelCount) {
  ScriptManager* scripts = GetScriptManager();
  if (scripts == nullptr || scripts->coreScriptClasses.singleClass == nullptr) return false;
  ManagedClass* floatClass = scripts->coreScriptClasses.singleClass;
  const size_t filterCount = static_cast<size_t>(channelCount > 0 ? channelCount : 0) * blockLength;
  std::lock_guard<std::recursive_mutex> holdFilter(filterLock);
  std::lock_guard<std::recursive_mutex> holdRead(readLock);
  // Both new arrays are made before the old ones are touched, so a failure leaves the earlier pair
  // in use. With a block length of 1024 and 2 channels the filter array gets 2048 floats.
  ManagedObject* newRead = NewManagedArray(floatClass, sizeof(float), kScriptReadCapacity);
  ManagedObject* newFilter = NewManagedArray(floatClass, sizeof(float), filterCount);
  if (newRead == nullptr || newFilter == nullptr) return false;
  // The arrays of an earlier allocation are let go first (their handles would keep them forever).
  ReleaseArrays();
  readArray = newRead;
  readHandle = CreateScriptObjectHandle(newRead);
  readCapacity = kScriptReadCapacity;
  filterArray = newFilter;
  filterHandle = CreateScriptObjectHandle(newFilter);
  filterCapacity = filterCount;
  oversizeReported = false;
  return true;
}

// The caller holds both locks. A handle of 0 means none, so a second call does nothing, and the
// null array makes the callback pass blocks through.
void ScriptSampleBuffers::ReleaseArrays() {
  if (readHandle != 0) ReleaseScriptObjectHandle(readHandle);
  if (filterHandle != 0) ReleaseScriptObjectHandle(filterHandle);
  readHandle = filterHandle = 0;
  readArray = filterArray = nullptr;
  readCapacity = filterCapacity = 0;
}

void ScriptSampleBuffers::Destroy() {
  std::lock_guard<std::recursive_mutex> holdFilter(filterLock);
  std::lock_guard<std::recursive_mutex> holdRead(readLock);
  ReleaseArrays();
}

// Only the length word is written, nothing is reallocated. Null before a successful Build and
// after Destroy.
ManagedObject* ScriptSampleBuffers::GetFilterArray(size_t count) {
  if (filterArray != nullptr && GetManagedArrayLength(filterArray) != count) SetManagedArrayLength(filterArray, count);
  return filterArray;
}

// The same for the read array, under readLock; pair it with RestoreReadArrayLength.
ManagedObject* ScriptSampleBuffers::GetReadArray(size_t count) {
  if (readArray != nullptr && GetManagedArrayLength(readArray) != count) SetManagedArrayLength(readArray, count);
  return readArray;
}

void ScriptSampleBuffers::RestoreFilterArrayLength() {
  if (filterArray != nullptr) SetManagedArrayLength(filterArray, filterCapacity);
}

void ScriptSampleBuffers::RestoreReadArrayLength() {
  if (readArray != nullptr) SetManagedArrayLength(readArray, readCapacity);
}

// The result holds no arrays until Build is called; null, already reported, when memory runs out.
ScriptFilterBuffers* MakeScriptSampleBuffers() {
  auto* buffers = new (std::nothrow) ScriptSampleBuffers();
  if (buffers == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory for the script sample buffers");
  return buffers;
}
