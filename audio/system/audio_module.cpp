/*
 * Ties audio into the program's start, frame and stop callbacks. RegisterAudioSystemModule
 * registers the classes and adds the binding, start and stop callbacks; StartAudioModule then
 * publishes an AudioModule and sets three frame hooks. Each hook fetches the published interface
 * again, and the module passes the work on to the current manager or to the video texture
 * registry. Stopping undoes this in reverse order: hooks, published pointer, object.
 */
#include "audio/system/audio_module.h"

#include <new>

#include "app/frame/frame_hooks.h"
#include "app/modules/module_registry.h"
#include "app/queries/audio_module_interface.h"
#include "audio/components/audio_filters.h"
#include "audio/components/reverb_volume.h"
#include "audio/components/script_audio_filter.h"
#include "audio/components/sound_emitter.h"
#include "audio/components/sound_listener.h"
#include "audio/mixer/mixer_asset.h"
#include "audio/system/audio_main_thread.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "audio/system/sound_feed.h"
#include "audio/system/sound_feed_state.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/video/capture_texture.h"
#include "audio/video/video_file_texture.h"
#include "audio/video/video_texture_registry.h"
#include "audio_bindings.gen.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

namespace {

// Start and stop share these constants, so each hook is cleared from the same slot it was set in.
constexpr int32_t kFixedStepSlot = 34;
constexpr int32_t kFrameSlot = 68;
constexpr int32_t kDeviceSlot = 77;

// Holds no state of its own. The manager is looked up on each call and may be absent: commands
// then do nothing, and queries answer false, zero or disabled.
class AudioModule final : public AudioModuleInterface {
 public:
  void SetPaused(bool paused) override {
    if (AudioSystemManager* manager = GetAudioSystemManager()) manager->SetPaused(paused);
  }
  void SetApplicationPaused(bool paused) override {
    if (AudioSystemManager* manager = GetAudioSystemManager()) manager->SetApplicationPaused(paused);
  }
  void FixedStepUpdate() override {
    if (AudioSystemManager* manager = GetAudioSystemManager()) manager->FixedStepUpdate();
  }
  void FrameUpdate() override {
    AudioSystemManager* manager = GetAudioSystemManager();
    if (manager == nullptr) return;
    manager->Update();
    // The cache is updated after the manager and is tested separately, because a manager may have
    // none.
    if (SoundResourceCache* cache = manager->GetResourceCache()) cache->Update();
  }
  void ActivateManager(int32_t mode) override {
    if (AudioSystemManager* manager = GetAudioSystemManager()) manager->CompleteSetup(mode);
  }
  bool SelectOutputDevice(const unsigned char* identifier) override {
    AudioSystemManager* manager = GetAudioSystemManager();
    return manager != nullptr && manager->SelectOutputDevice(identifier);
  }
  void SetCaptureDeviceIdentifier(const unsigned char* identifier) override {
    if (AudioSystemManager* manager = GetAudioSystemManager()) manager->SetCaptureDeviceIdentifier(identifier);
  }
  // Returns the device count itself, not a yes or no: two devices give 2, so callers should test
  // for nonzero.
  int32_t GetOutputFlag() override {
    AudioSystemManager* manager = GetAudioSystemManager();
    return manager != nullptr ? manager->GetOutputDeviceCount() : 0;
  }
  // The script components' filters: made, their unit got or made, peeked at, destroyed.
  void* GetScriptFilterUnit(void* filter) override {
    return filter != nullptr ? static_cast<ScriptAudioFilter*>(filter)->GetEffectUnit() : nullptr;
  }
  // The caller owns the result and gives it back through DestroyScriptFilterWrapper. Running out
  // of memory is reported and returns null, which the other filter methods here accept. The cast
  // from void* checks nothing, so the argument must really point to a Component.
  void* CreateScriptFilterWrapper(void* component) override {
    auto* filter = new (std::nothrow) ScriptAudioFilter(static_cast<Component*>(component));
    if (filter == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory for a script audio filter");
    return filter;
  }
  // Deleting null does nothing, so the result of a failed creation may be passed here too.
  void DestroyScriptFilterWrapper(void* filter) override { delete static_cast<ScriptAudioFilter*>(filter); }
  void* PeekScriptFilterUnit(void* filter) override {
    return filter != nullptr ? static_cast<ScriptAudioFilter*>(filter)->PeekEffectUnit() : nullptr;
  }
  void SetEffectUnitBypass(void* unit, bool bypass) override {
    if (unit != nullptr) CHECK_AUDIO_CALL(AudioApi::EffectUnitSetBypass(static_cast<EffectUnit*>(unit), bypass));
  }
  // Every video texture at once, through the registry.
  void OnApplicationQuit() override { VideoTextureRegistry::StopAll(); }
  void UpdateVideoTextures() override { VideoTextureRegistry::UpdateAll(); }
  void ResumeVideoTexturesAfterLoad() override { VideoTextureRegistry::AfterSceneLoad(); }
  void NotifyVideoTexturesA() override { VideoTextureRegistry::NotifyAllA(); }
  void NotifyVideoTexturesB() override { VideoTextureRegistry::NotifyAllB(); }
  // The leading :: is needed here and in the next method. Without it the name would find the
  // method itself, whose void* parameter accepts the cast pointer, and it would call itself
  // without end.
  void* CreateVideoTextureFromDownload(void* handler) override {
    return ::CreateVideoTextureFromDownload(static_cast<DownloadBufferHandler*>(handler));
  }
  void* CreateSoundAssetFromStream(void* provider, const char* address, bool stream, bool secondFlag,
                                   int32_t typeOverride) override {
    return ::CreateSoundAssetFromStream(static_cast<DownloadStreamProvider*>(provider), address, stream, secondFlag,
                                        typeOverride);
  }
  // A missing manager counts as disabled.
  bool IsAudioDisabled() override {
    AudioSystemManager* manager = GetAudioSystemManager();
    return manager == nullptr || manager->disableAudio;
  }
};

// The fixed step is skipped in frames where the world is not running. AudioFrameSecondPass has no
// such test, so the manager and the sound cache are still updated then.
void AudioFrameUpdate() {
  if (!IsWorldRunningThisFrame()) return;
  if (AudioModuleInterface* module = GetAudioModuleInterface()) module->FixedStepUpdate();
}

void AudioFrameSecondPass() {
  if (AudioModuleInterface* module = GetAudioModuleInterface()) module->FrameUpdate();
}

// Video textures are updated only when rendering is enabled, a device exists and that device's
// frame query says yes. If any of these fails, this frame's update is skipped.
void AudioFrameDevicePass() {
  if (!IsRenderingEnabled()) return;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || !device->QueryFramePass()) return;
  if (AudioModuleInterface* module = GetAudioModuleInterface()) module->UpdateVideoTextures();
}

// A movie's sound is fed forwards only: emitters keep its pitch from going negative.
bool IsMovieFedSound(const SoundAsset* asset) {
  // Each link is tested before the next is read, so a missing asset, or one without a feed, simply
  // answers false.
  return asset != nullptr && asset->feed != nullptr && asset->feed->video != nullptr;
}


}  // namespace

// The classes in the registry's order: the manager, the sound assets, the capture and video file textures, then the
// components (reverb volume, filters, the listener on its base, the emitter), then the mixer assets.
void RegisterAudioClasses() {
  RegisterAudioSystemManagerClass();
  RegisterSoundAssetClasses();
  RegisterCaptureTexture();
  RegisterVideoFileTextureClass();
  ReverbVolume::RegisterClass();
  RegisterAudioFilterClasses();
  RegisterSoundListenerClasses();
  RegisterSoundEmitterClass();
  SetScriptFilterBuffersMaker(&MakeScriptSampleBuffers);
  RegisterMixerAssetClasses();
  // Emitters routed into a mixer group reach it through the mixer assets.
  SetMixGroupTargetQuery(&MixGroupAssetTarget);
  SetMixGroupMixerQuery(&MixGroupAssetMixer);
  SetMixGroupWakeCall(&WakeMixerOfGroupAsset);
  SetVideoSourceQuery(&IsMovieFedSound);
}

// A second start returns early and leaves the running module in place.
void StartAudioModule() {
  if (GetAudioModuleInterface() != nullptr) return;
  void* memory = AllocateAligned(sizeof(AudioModule), kMemoryTagAudioModuleInterface, 16, __FILE__, __LINE__);
  // If the allocation fails, null is published and the hooks are still set. Each hook tests the
  // interface, so frames then pass without audio work, and a later start can try again.
  SetAudioModuleInterface(memory != nullptr ? new (memory) AudioModule() : nullptr);
  SetFrameHook(kFixedStepSlot, &AudioFrameUpdate);
  SetFrameHook(kFrameSlot, &AudioFrameSecondPass);
  SetFrameHook(kDeviceSlot, &AudioFrameDevicePass);
}

void StopAudioModule() {
  // The hooks go first, so no frame callback is left installed when the module is destroyed.
  SetFrameHook(kFixedStepSlot, nullptr);
  SetFrameHook(kFrameSlot, nullptr);
  SetFrameHook(kDeviceSlot, nullptr);
  // The pointer is saved before null is published, since it is needed for the cleanup. Code that
  // asks for the interface during destruction then gets null, not a half-destroyed object.
  AudioModuleInterface* module = GetAudioModuleInterface();
  SetAudioModuleInterface(nullptr);
  if (module != nullptr) {
    // The object was built by placement new in tagged memory, so its destructor is called by hand
    // and the memory is freed under the same tag. A plain delete would go to the wrong allocator.
    module->~AudioModuleInterface();
    FreeTagged(module, kMemoryTagAudioModuleInterface);
  }
}

// The unused parameter is the callback's user data, which is registered as null below. The result
// is always 0.
int32_t BindAudioScripts(void*) {
  RegisterAudioSystemBindings();
  RegisterAudioInputBindings();
  RegisterSoundEmitterBindings();
  RegisterAudioAssetBindings();
  RegisterAudioMixerBindings();
  RegisterAudioSnapshotBindings();
  RegisterVideoBindings();
  return 0;
}

void RegisterAudioSystemModule() {
  // Now when the object model is registering its classes, and again whenever it does.
  RegisterAudioClasses();
  AddModuleClassRegistration(&RegisterAudioClasses);
  ModuleRegistry* registry = GetModuleRegistry();
  // Without a registry the classes are still registered, but nothing here arranges for the
  // bindings or for the module's start and stop.
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&BindAudioScripts, nullptr);
  registry->moduleStart.Add(&StartAudioModule, nullptr, nullptr);
  registry->moduleStop.Add(&StopAudioModule, nullptr, nullptr);
}
