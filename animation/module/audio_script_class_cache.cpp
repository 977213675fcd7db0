#include "animation/module/audio_script_class_cache.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/script_runtime_api.h"

namespace {

constexpr const char* kAudioNamespace = "GameEngine.Audio";
constexpr const char* kSoundAssetClass = "SoundAsset";
constexpr const char* kReaderInvoker = "InvokeSampleReader";
constexpr const char* kPositionInvoker = "InvokePositionSetter";
constexpr const char* kConfigurationClass = "AudioConfiguration";
constexpr const char* kConfigurationHandler = "InvokeConfigurationChanged";
constexpr const char* kAnimationNamespace = "GameEngine.Animation";
constexpr const char* kElementClass = "ClipInfo";
constexpr size_t kCacheAlignment = 16;

AudioScriptClassCache* gCache = nullptr;
bool gRegistered = false;

void FreeAudioScriptClassCache() {
  if (gCache == nullptr) return;
  gCache->~AudioScriptClassCache();
  FreeTagged(gCache, kMemoryTagScriptClassRecord);
  gCache = nullptr;
}

void BuildAudioScriptClassCache() {
  if (gCache != nullptr) return;
  void* memory = AllocateAligned(sizeof(AudioScriptClassCache), kMemoryTagScriptClassRecord, kCacheAlignment,
                                 __FILE__, __LINE__);
  if (memory == nullptr) return;  // the allocator reported; the next use tries again
  auto* cache = new (memory) AudioScriptClassCache();
  cache->firstMethod = FindManagedMethod(kEngineAssemblyName, kAudioNamespace, kSoundAssetClass, kReaderInvoker);
  cache->secondMethod = FindManagedMethod(kEngineAssemblyName, kAudioNamespace, kSoundAssetClass, kPositionInvoker);
  cache->thirdMethod =
      FindManagedMethod(kEngineAssemblyName, kAudioNamespace, kConfigurationClass, kConfigurationHandler);
  cache->elementClass = FindManagedClass(kEngineAssemblyName, kAnimationNamespace, kElementClass);
  gCache = cache;
}

}  // namespace

AudioScriptClassCache* GetAudioScriptClassCache() {
  if (gCache != nullptr) return gCache;
  // Nothing to find before the engine's assembly is loaded: no record, no reports.
  if (!IsScriptRuntimeLoaded() || FindManagedClass(kEngineAssemblyName, kAudioNamespace, kSoundAssetClass) == nullptr) {
    return nullptr;
  }
  BuildAudioScriptClassCache();
  if (gCache != nullptr && !gRegistered) {
    gRegistered = true;
    RegisterScriptClassCache(&BuildAudioScriptClassCache, &FreeAudioScriptClassCache);
  }
  return gCache;
}
