// The audio system manager (class 11, global slot 3, loaded from the global-managers file): the
// stored audio settings, and the one audio engine they start, configure, restart and stop, with the
// master group's four fixed child groups, the mix-clock effect and the sound resource cache. Main
// thread only; the clock effect alone runs on the engine's mixer thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/core/audio_file_hooks.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/system/audio_api.h"
#include "audio/system/audio_pointer_list.h"
#include "audio/system/managed_mixer.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/manager_object.h"

class SoundResourceCache;
class ScheduledAudioEmitter;
class ReverbVolume;
class SoundListener;
class SoundAsset;
class SoundResourceEntry;
struct EffectPluginHandle;

// The record scripts read and write, in this order.
struct AudioConfiguration {
  int32_t speakerMode = 0;
  int32_t mixBufferLength = 0;
  int32_t sampleRate = 0;
  int32_t realVoiceCount = 0;
  int32_t virtualVoiceCount = 0;
};

// Capture device names made unique, in device order, and the index each one maps to.
constexpr int32_t kCaptureDeviceNameLength = 256;
struct CaptureDeviceName {
  char name[kCaptureDeviceNameLength];
  int32_t index;
};
using CaptureDeviceNameList = DynamicArray<CaptureDeviceName>;

// The suffix a repeated capture device name gets (the counter from 1).
constexpr char kDuplicateNameFormat[] = " (%d)";
// The name recording assets get.
constexpr char kMicrophoneAssetName[] = "Microphone";
// The longest recording the engine takes, in bytes (its length field is a signed 32-bit count).
constexpr int64_t kMaxRecordingBytes = 0x7FFFFFFF;
// Microphone recordings open as user-filled sounds with this mode.
constexpr uint32_t kMicrophoneSoundMode = 1104;

// (sample format, bytes per sample) of a capture device's capability flags.
struct CaptureFormat {
  int32_t format;
  int32_t bytesPerSample;
};
CaptureFormat CaptureFormatFromCaps(uint32_t caps);

// The record the clock effect and effect definitions share (their user data).
struct AudioMixStatus {
  // Output frames mixed so far; the mixer thread adds, the main thread reads.
  std::atomic<uint64_t> sampleClock{0};
  // Bit 0 set by every update, bit 1 the application-running flag at the last update.
  uint32_t flags = 0;
  int32_t outputSampleRate = 0;
  int32_t mixBufferLength = 0;
  class AudioSystemManager* manager = nullptr;
};
AudioMixStatus& GetAudioMixStatus();

// The output the program chooses for the engine, applied right after the engine is made: the
// output kind, and the data its initialisation takes (a file path for the WAV writer). Kind -1
// leaves the engine's choice.
struct AudioOutputChoice {
  int32_t outputKind = -1;
  void* initData = nullptr;
};
void SetAudioOutputChoice(const AudioOutputChoice& choice);

// The file callbacks through which sounds fed by a stream provider read their bytes (the provider
// gets the sound's name as its user data). The stream providers install them; until then streamed
// sounds cannot be made.
void SetStreamProviderFileCallbacks(const AudioFileCallbacks* callbacks);
// The creation mode of a streamed sound: its type hint (13 and 16 have their own bits) and how it is
// kept (read while playing, compressed, or decoded whole).
uint32_t ComputeStreamedSoundMode(int32_t typeHint, bool asStream, bool compressed);
constexpr uint32_t kStreamedSoundFileBufferSize = 16384;

// What a sound fed by a video's audio track needs of its sound asset: the track's rate and channel
// count, and the engine read callback that hands the asset's buffered PCM to the engine (given the
// asset as its user value). The run-time fed sound assets install them; until then such sounds
// cannot be made.
struct VideoFedSoundHooks {
  bool (*describe)(SoundAsset* asset, int32_t* frequency, int32_t* channels) = nullptr;
  SoundReadCallback read = nullptr;
};
void SetVideoFedSoundHooks(const VideoFedSoundHooks* hooks);
constexpr uint32_t kVideoFedSoundMode = 0x20004D1;
constexpr uint32_t kVideoFedSoundDecodeFrames = 4096;

// The plug-in name of a user effect definition; the plug-in types install it with their definitions
// (until then no definition has a name, and no spatializer is found).
using EffectDefinitionNameQuery = const char* (*)(const EffectPluginHandle* definition);
void SetEffectDefinitionNameQuery(EffectDefinitionNameQuery query);

// The mixer a mix group asset belongs to; the mixer assets install it (until then none).
using MixGroupMixerQuery = const ManagedMixer* (*)(GlobalObjectId groupAsset);
void SetMixGroupMixerQuery(MixGroupMixerQuery query);
constexpr size_t kEffectDefinitionsFirstCapacity = 1024;

// The sample buffers script filters share, sized for the engine's block length and channel count.
// The script filter wrapper makes them (installing its maker); until then there are none.
class ScriptFilterBuffers {
 public:
  virtual ~ScriptFilterBuffers() = default;
  // (Re)builds the buffers; false when they could not be had (the old ones are then kept).
  virtual bool Build(uint32_t blockLength, int32_t channelCount) = 0;
  virtual void Destroy() = 0;
};
using ScriptFilterBuffersMaker = ScriptFilterBuffers* (*)();
void SetScriptFilterBuffersMaker(ScriptFilterBuffersMaker maker);

// The distance attenuation the engine asks of emitters' voices; the emitter class installs it (until
// then the engine keeps its own).
void SetEmitterAttenuationCallback(AudioAttenuationCallback callback);
AudioAttenuationCallback GetEmitterAttenuationCallback();

constexpr ClassId kClassIdAudioSystemManager = 11;
constexpr int32_t kAudioSilentOutputKind = 2;
// The upper bound of the roll-off scale and the Doppler factor.
constexpr float kMaxAudioFactor = 10.0f;
// The effect name of the sample-counting effect on the master group (ten bytes with the terminator).
constexpr char kClockEffectName[] = "Mix Clock";

class AudioSystemManager : public GlobalManager {
 public:
  AudioSystemManager(MemoryTag memoryTag, int32_t creationMode);
  ~AudioSystemManager() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CleanupBeforeDestroy() override { ShutdownAudio(); }
  void CompleteSetup(int32_t /*mode*/) override { ApplySettings(); }
  void CheckConsistency() override { ClampSettings(); }
  void ResetToDefaults() override { ResetSettings(); }

  void ResetSettings();
  void ClampSettings();
  bool StartAudioSystem();
  bool ConfigureEngine();
  void ReattachEngineUnit();
  void StopAudioSystem();
  void RestartAudioSystem();
  void ApplySettings();
  void Update();
  // The fixed-step work of every listener (emitters come with their class).
  void FixedStepUpdate();
  void NotifyScripts();
  void ShutdownAudio();
  bool CheckResult(int32_t result, const char* callName);

  // Pause and the audio clock. The audio time stands still while either pause flag is set; the
  // frames mixed meanwhile are added to pausedFrames when both are clear again.
  void SetPaused(bool value);
  void SetApplicationPaused(bool value);
  bool IsPaused(bool ignoreScriptPause) const { return applicationPaused || (!ignoreScriptPause && paused); }
  void UpdatePauseClock();
  double GetAudioTime() const;
  uint64_t GetMixClock() const;
  // Gives every waiting emitter its start position on the mix clock and moves it to the active ones.
  void StartScheduledEmitters();
  void AddScheduledEmitter(ScheduledAudioEmitter* emitter) { scheduledEmitters.Add(emitter); }
  void AddActiveEmitter(ScheduledAudioEmitter* emitter) { activeEmitters.Add(emitter); }
  void UnscheduleEmitter(ScheduledAudioEmitter* emitter) { scheduledEmitters.Remove(emitter); }
  bool IsEmitterScheduled(const ScheduledAudioEmitter* emitter) const { return scheduledEmitters.Contains(emitter); }
  bool IsEmitterActive(const ScheduledAudioEmitter* emitter) const { return activeEmitters.Contains(emitter); }
  void RemoveEmitter(ScheduledAudioEmitter* emitter);
  // Enabled reverb volumes: updated each frame, their areas restored after a restart.
  void AddReverbVolume(ReverbVolume* volume) { reverbVolumes.Add(volume); }
  void RemoveReverbVolume(ReverbVolume* volume) { reverbVolumes.Remove(volume); }
  // Active listeners, updated in the frame or the fixed step; the first is the engine's listener 0.
  void AddListener(SoundListener* listener) { listeners.Add(listener); }
  void RemoveListener(SoundListener* listener) { listeners.Remove(listener); }
  SoundListener* GetFirstListener() const { return listeners.Empty() ? nullptr : listeners[0]; }
  // Mixer assets, advanced every frame with game or unscaled time.
  void AddMixer(ManagedMixer* mixer) { mixers.Add(mixer); }
  void RemoveMixer(ManagedMixer* mixer) { mixers.Remove(mixer); }
  bool HasMixer(const ManagedMixer* mixer) const { return mixers.Contains(mixer); }
  // Destroys the live mixers of every registered mixer whose output goes into mixer.
  void DestroyMixersOutputtingTo(const ManagedMixer* mixer);
  // Every active emitter routed into mixer (null: every one) routes its groups again.
  void RerouteEmitters(const ManagedMixer* mixer);

  // Listener 0 of the engine; note that the engine takes forward before up.
  void SetListenerAttributes(const float* position, const float* velocity, const float* up, const float* forward);
  void SetVolume(float value);
  float GetVolume() const { return appliedVolume; }

  // Output devices of the running engine; 0 without one.
  int32_t GetOutputDeviceCount() const;
  // Selects the device whose identifier matches (null or all zero: the default device).
  bool SelectOutputDevice(const unsigned char* identifier);
  void SetCaptureDeviceIdentifier(const unsigned char* identifier);

  // Capture devices and the microphone; all need the microphone permission.
  const CaptureDeviceNameList& GetCaptureDeviceNames();
  int32_t FindCaptureDevice(const char* name);
  void GetCaptureFrequencyRange(int32_t device, int32_t* minimum, int32_t* maximum);
  // The recording asset's object id, or 0 (reported) when recording cannot start.
  int32_t StartMicrophone(int32_t device, bool loop, int32_t seconds, int32_t frequency);
  bool StopMicrophone(int32_t device);
  bool IsMicrophoneRecording(int32_t device);
  int32_t GetMicrophonePosition(int32_t device);

  // The configuration scripts read and write; SetConfiguration clamps, restarts and tells whether
  // the engine runs afterwards.
  AudioConfiguration GetConfiguration() const;
  bool SetConfiguration(const AudioConfiguration& configuration);

  // Sounds whose bytes come from a stream provider; null (lastResult set, reported) on failure.
  SoundResourceEntry* CreateStreamedSound(const char* name, int32_t typeHint, int32_t format, int32_t frequency,
                                          int32_t channels, bool asStream, bool compressed, SoundAsset* owner);
  // A stream sound whose data is the PCM of the asset's video (unbounded, 16-bit); null (lastResult
  // set, reported) on failure.
  SoundResourceEntry* CreateVideoFedSound(SoundAsset* asset);
  // The user effect definitions (room for 1024 made on first use); the plug-in types fill it.
  DynamicArray<EffectPluginHandle*>& GetEffectDefinitions();
  // The first user effect definition whose plug-in name is the spatializer setting (case-sensitive);
  // null when the setting is empty or none matches.
  EffectPluginHandle* FindSpatializerDefinition() const;
  // Makes the script filters' buffers on first use and builds them for the running mix.
  void EnsureScriptFilterBuffers();
  ScriptFilterBuffers* GetScriptFilterBuffers() const { return scriptFilterBuffers; }
  SoundResourceCache* GetResourceCache() const { return resourceCache; }
  AudioEngine* GetEngine() const { return engine; }
  MixGroup* GetFilteredGroup() const { return filteredGroup; }
  bool HasSpatializerPlugin() const { return !spatializerPluginName.Empty(); }

  // The engine's callbacks (public so tests can call them as the engine does).
  static void* EngineAllocate(uint32_t size, uint32_t type, uint32_t reserved);
  static void* EngineReallocate(void* block, uint32_t size, uint32_t type, uint32_t reserved);
  static void EngineFree(void* block, uint32_t type, uint32_t reserved);
  static int32_t FileOpen(const void* name, bool wide, uint64_t* size, void** handle, void** userData);
  static int32_t FileClose(void* handle, void* userData);
  static int32_t FileRead(void* handle, void* buffer, uint32_t size, uint32_t* read, void* userData);
  static int32_t FileSeek(void* handle, uint32_t position, void* userData);
  static int32_t SystemCallback(void* engine, int32_t kind, void* data, void* argument);

  // Stored settings.
  float volume = 1.0f;
  float rolloffScale = 1.0f;
  float dopplerFactor = 1.0f;
  int32_t speakerMode = 2;
  int32_t sampleRate = 0;
  int32_t mixBufferLength = 0;
  int32_t virtualVoiceCount = 512;
  int32_t realVoiceCount = 32;
  CoreString spatializerPluginName;
  bool disableAudio = false;
  bool bypassEffectsOfVirtualVoices = true;

  float appliedVolume = 1.0f;
  bool paused = false;
  bool applicationPaused = false;
  AudioEngine* engine = nullptr;
  MixGroup* masterGroup = nullptr;
  MixGroup* filteredGroup = nullptr;
  MixGroup* filteredVolumeGroup = nullptr;
  MixGroup* unfilteredGroup = nullptr;
  MixGroup* unfilteredVolumeGroup = nullptr;
  int32_t driverSampleRate = 0;
  int32_t driverChannelCount = 2;
  int32_t appliedSpeakerMode = 2;
  int32_t appliedSampleRate = 0;
  int32_t appliedMixBufferLength = 0;
  int32_t appliedVirtualVoiceCount = 512;
  int32_t appliedRealVoiceCount = 32;
  bool appliedBypassEffectsOfVirtualVoices = false;
  CoreString lastResultText;
  int32_t lastResult = 0;
  uint64_t pausedFrames = 0;
  uint64_t pauseStartClock = 0;
  int32_t defaultMixBufferLength = 0;
  SoundResourceCache* resourceCache = nullptr;
  bool deviceChangePending = false;
  bool deviceChangeArgument = false;
  bool restartRequested = false;
  int32_t notificationDepth = 0;
  EffectUnit* clockEffect = nullptr;
  unsigned char captureDeviceIdentifier[16] = {};
  unsigned char outputDeviceIdentifier[16] = {};
  int32_t constantOne = 1;
  // The output kind the engine was last given (-1: its own choice).
  int32_t outputKind = -1;
  AudioPointerList<ScheduledAudioEmitter> scheduledEmitters;
  AudioPointerList<ScheduledAudioEmitter> activeEmitters;
  AudioPointerList<ReverbVolume> reverbVolumes;
  AudioPointerList<SoundListener> listeners;
  AudioPointerList<ManagedMixer> mixers;
  // Filled by GetCaptureDeviceNames, in device order (names are unique).
  CaptureDeviceNameList captureDeviceIndexByName{nullptr, 50, 0, 0};
  DynamicArray<EffectPluginHandle*> effectDefinitions{nullptr, 26, 0, 0};
  ScriptFilterBuffers* scriptFilterBuffers = nullptr;

 private:
  void CopyAppliedSettings();
  void ReleaseGroups();
  // Before a stop: what listeners and reverb volumes hold of the engine; after a restart: put back.
  void ReleaseComponentEngineObjects();
  void RestoreComponentEngineObjects();
  void BuildClockEffect();
  bool CreateGroups();
};

AudioSystemManager* GetAudioSystemManager();
void RegisterAudioSystemManagerClass();
// The text of an engine result code: codes 0 to 95 each have their own, others one default.
const char* GetAudioResultText(int32_t result);
// The label the engine's memory of a type is kept under: 1, 2 → 31; 4 → 32; 8 → 33; others 30.
MemoryTag AudioMemoryTagForType(uint32_t type);
