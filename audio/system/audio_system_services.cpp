// The audio system manager's operations for the rest of the engine while audio runs: pause and the
// audio clock, scheduled starts, the listener and volume, output and capture devices, the
// microphone and the configuration record. Each does nothing (or answers 0, false, empty) without
// an engine.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/scheduled_emitter.h"
#include "audio/system/sound_asset.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/system/voice_proxy.h"
#include "foundation/reporting/report.h"
#include "audio/engine/core/sound_create_info.h"
#include "objects/core/object_table.h"
#include "objects/scripting/user_authorization.h"

namespace {

bool HasMicrophonePermission() {
  const UserAuthorizationState* state = GetUserAuthorizationState();
  return state != nullptr && state->IsAuthorized(kAuthorizationAudioCapture);
}

bool IdentifierIsZero(const unsigned char* identifier) {
  for (int32_t i = 0; i < 16; ++i) {
    if (identifier[i] != 0) return false;
  }
  return true;
}

// Output sample rate of the running engine.
int32_t OutputRate(AudioEngine* engine) {
  int32_t rate = 0;
  if (AudioApi::EngineGetMixFormat(engine, &rate, nullptr, nullptr, nullptr, nullptr, nullptr) != kAudioOk) return 0;
  return rate;
}

const CaptureDeviceName* FindName(const CaptureDeviceNameList& list, const char* name) {
  for (size_t i = 0; i < list.size; ++i) {
    if (std::strcmp(list.data[i].name, name) == 0) return &list.data[i];
  }
  return nullptr;
}

AudioFileCallbacks gStreamProviderCallbacks;
EffectDefinitionNameQuery gEffectDefinitionName = nullptr;
ScriptFilterBuffersMaker gScriptFilterBuffersMaker = nullptr;

// Creation modes of streamed sounds: the base for type hint 13 and for the others, how the sound is
// kept, and the raw bit of type hint 16.
constexpr int32_t kTypeHintWithOwnBase = 13;
constexpr int32_t kTypeHintRaw = 16;
constexpr uint32_t kStreamedModeTypeHintBase = 0x8051;
constexpr uint32_t kStreamedModeBase = 0x2000051;
constexpr uint32_t kStreamedModeStream = 0x80;
constexpr uint32_t kStreamedModeCompressed = 0x200;
constexpr uint32_t kStreamedModeDecoded = 0x100;
constexpr uint32_t kStreamedModeRaw = 0x1000;

}  // namespace

VideoFedSoundHooks gVideoFedSoundHooks;

void SetVideoFedSoundHooks(const VideoFedSoundHooks* hooks) {
  gVideoFedSoundHooks = hooks != nullptr ? *hooks : VideoFedSoundHooks{};
}

void SetStreamProviderFileCallbacks(const AudioFileCallbacks* callbacks) {
  gStreamProviderCallbacks = callbacks != nullptr ? *callbacks : AudioFileCallbacks{};
}

void SetEffectDefinitionNameQuery(EffectDefinitionNameQuery query) { gEffectDefinitionName = query; }

void SetScriptFilterBuffersMaker(ScriptFilterBuffersMaker maker) { gScriptFilterBuffersMaker = maker; }

namespace {
AudioAttenuationCallback gEmitterAttenuation = nullptr;
}  // namespace
void SetEmitterAttenuationCallback(AudioAttenuationCallback callback) { gEmitterAttenuation = callback; }
AudioAttenuationCallback GetEmitterAttenuationCallback() { return gEmitterAttenuation; }

uint32_t ComputeStreamedSoundMode(int32_t typeHint, bool asStream, bool compressed) {
  uint32_t mode = typeHint == kTypeHintWithOwnBase ? kStreamedModeTypeHintBase : kStreamedModeBase;
  mode |= asStream ? kStreamedModeStream : (compressed ? kStreamedModeCompressed : kStreamedModeDecoded);
  if (typeHint == kTypeHintRaw) mode |= kStreamedModeRaw;
  return mode;
}

CaptureFormat CaptureFormatFromCaps(uint32_t caps) {
  if ((caps & 0x10) != 0) return {2, 2};
  if ((caps & 0x8) != 0) return {1, 1};
  if ((caps & 0x20) != 0) return {3, 3};
  if ((caps & 0x40) != 0) return {4, 4};
  if ((caps & 0x80) != 0) return {5, 4};
  return {2, 2};
}

// ---- Pause and clock ---------------------------------------------------------------------------

void AudioSystemManager::SetPaused(bool value) {
  if (paused == value) return;
  paused = value;
  UpdatePauseClock();
}

void AudioSystemManager::SetApplicationPaused(bool value) {
  if (applicationPaused == value) return;
  applicationPaused = value;
  UpdatePauseClock();
}

uint64_t AudioSystemManager::GetMixClock() const {
  if (engine == nullptr) return 0;
  uint32_t high = 0;
  uint32_t low = 0;
  if (AudioApi::EngineGetMixClock(engine, &high, &low) != kAudioOk) return 0;
  return (static_cast<uint64_t>(high) << 32) | low;
}

void AudioSystemManager::UpdatePauseClock() {
  if (engine == nullptr) return;
  const uint64_t now = GetMixClock();
  if ((paused || applicationPaused) && pauseStartClock == 0) {
    pauseStartClock = now;
  } else if (!paused && !applicationPaused && pauseStartClock != 0) {
    pausedFrames += now - pauseStartClock;
    pauseStartClock = 0;
  }
  for (size_t i = 0; i < activeEmitters.Size(); ++i) activeEmitters[i]->UpdatePauseState();
}

double AudioSystemManager::GetAudioTime() const {
  if (engine == nullptr) return 0.0;
  const int32_t rate = OutputRate(engine);
  if (rate <= 0) return 0.0;
  const uint64_t clock = (paused || applicationPaused) ? pauseStartClock : GetMixClock();
  return static_cast<double>(clock - pausedFrames) / rate;
}

void AudioSystemManager::StartScheduledEmitters() {
  if (scheduledEmitters.Empty()) return;
  const uint64_t now = GetMixClock();
  const double rate = engine != nullptr ? OutputRate(engine) : 0;
  for (size_t i = 0; i < scheduledEmitters.Size(); ++i) {
    ScheduledAudioEmitter* emitter = scheduledEmitters[i];
    const double time = emitter->GetScheduledStartTime();
    if (time == kNoScheduledStart) continue;
    // Above the marker an absolute audio time (GetAudioTime's scale), below it a delay from now.
    const uint64_t start = time > kNoScheduledStart
                               ? static_cast<uint64_t>(static_cast<int64_t>(rate * time)) + pausedFrames
                               : static_cast<uint64_t>(static_cast<int64_t>(-(rate * time))) + now;
    if (VoiceProxy* voice = emitter->GetMainVoice(); voice != nullptr) {
      voice->SetDelay(1, static_cast<uint32_t>(start >> 32), static_cast<uint32_t>(start));
    }
    emitter->SetScheduledStartFlag();
  }
  for (size_t i = 0; i < scheduledEmitters.Size(); ++i) {
    ScheduledAudioEmitter* emitter = scheduledEmitters[i];
    activeEmitters.Add(emitter);
    emitter->UpdateVoices3D();
    emitter->UpdatePauseState();
  }
  scheduledEmitters.Clear();
}

void AudioSystemManager::RemoveEmitter(ScheduledAudioEmitter* emitter) {
  scheduledEmitters.Remove(emitter);
  activeEmitters.Remove(emitter);
}

// ---- Listener and volume ------------------------------------------------------------------------

void AudioSystemManager::SetListenerAttributes(const float* position, const float* velocity, const float* up,
                                               const float* forward) {
  if (engine == nullptr) return;
  CheckResult(AudioApi::EngineSet3DListenerAttributes(engine, 0, position, velocity, forward, up),
              "EngineSet3DListenerAttributes");
}

void AudioSystemManager::SetVolume(float value) {
  if (engine == nullptr) return;
  AudioApi::MixGroupSetVolume(filteredVolumeGroup, value);
  AudioApi::MixGroupSetVolume(unfilteredVolumeGroup, value);
  appliedVolume = value;
}

// ---- Output devices -----------------------------------------------------------------------------

int32_t AudioSystemManager::GetOutputDeviceCount() const {
  if (engine == nullptr) return 0;
  int32_t count = 0;
  return const_cast<AudioSystemManager*>(this)->CheckResult(AudioApi::EngineGetDeviceCount(engine, &count),
                                                            "EngineGetDeviceCount")
             ? count
             : 0;
}

bool AudioSystemManager::SelectOutputDevice(const unsigned char* identifier) {
  if (engine == nullptr) return false;
  if (identifier == nullptr || IdentifierIsZero(identifier)) {
    std::memset(outputDeviceIdentifier, 0, sizeof outputDeviceIdentifier);
    return AudioApi::EngineSelectDevice(engine, 0) == kAudioOk;
  }
  int32_t count = 0;
  int32_t current = 0;
  if (AudioApi::EngineGetDeviceCount(engine, &count) != kAudioOk) return false;
  if (AudioApi::EngineGetSelectedDevice(engine, &current) != kAudioOk) return false;
  unsigned char currentIdentifier[16] = {};
  if (AudioApi::EngineGetDeviceInfo(engine, current, nullptr, 0, currentIdentifier) == kAudioOk &&
      std::memcmp(currentIdentifier, identifier, 16) == 0) {
    return true;
  }
  bool selected = false;
  for (int32_t index = 0; index < count && !selected; ++index) {
    unsigned char candidate[16] = {};
    if (AudioApi::EngineGetDeviceInfo(engine, index, nullptr, 0, candidate) != kAudioOk) continue;
    if (std::memcmp(candidate, identifier, 16) != 0) continue;
    const int32_t result = AudioApi::EngineSelectDevice(engine, index);
    if (result == kAudioFormatMismatch) {
      // The device refused: the engine never stays without one.
      AudioApi::EngineSelectDevice(engine, current);
      return false;
    }
    selected = result == kAudioOk;
  }
  if (!selected) return false;
  deviceChangePending = true;
  deviceChangeArgument = true;
  std::memcpy(outputDeviceIdentifier, identifier, sizeof outputDeviceIdentifier);
  return true;
}

void AudioSystemManager::SetCaptureDeviceIdentifier(const unsigned char* identifier) {
  if (identifier == nullptr) {
    std::memset(captureDeviceIdentifier, 0, sizeof captureDeviceIdentifier);
  } else {
    std::memcpy(captureDeviceIdentifier, identifier, sizeof captureDeviceIdentifier);
  }
}

// ---- Capture devices and the microphone ---------------------------------------------------------

const CaptureDeviceNameList& AudioSystemManager::GetCaptureDeviceNames() {
  captureDeviceIndexByName.Clear();
  if (engine == nullptr || !HasMicrophonePermission()) return captureDeviceIndexByName;
  int32_t count = 0;
  if (AudioApi::EngineGetRecordDriverCount(engine, &count) != kAudioOk) return captureDeviceIndexByName;
  for (int32_t index = 0; index < count; ++index) {
    CaptureDeviceName entry = {};
    entry.index = index;
    char own[kCaptureDeviceNameLength] = {};
    if (AudioApi::EngineGetRecordDriverInfo(engine, index, own, kCaptureDeviceNameLength - 1, nullptr) != kAudioOk) {
      own[0] = '\0';
    }
    own[kCaptureDeviceNameLength - 1] = '\0';
    std::snprintf(entry.name, sizeof entry.name, "%s", own);
    for (int32_t counter = 1; FindName(captureDeviceIndexByName, entry.name) != nullptr; ++counter) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, kDuplicateNameFormat, counter);
      const size_t room = sizeof entry.name - std::strlen(suffix) - 1;
      std::snprintf(entry.name, sizeof entry.name, "%.*s%s", static_cast<int>(room), own, suffix);
    }
    if (captureDeviceIndexByName.PushBack(entry) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the capture device names");
      captureDeviceIndexByName.Clear();
      break;
    }
  }
  return captureDeviceIndexByName;
}

int32_t AudioSystemManager::FindCaptureDevice(const char* name) {
  if (captureDeviceIndexByName.size == 0) GetCaptureDeviceNames();
  if (captureDeviceIndexByName.size == 0) return -1;
  if (name != nullptr) {
    if (const CaptureDeviceName* found = FindName(captureDeviceIndexByName, name); found != nullptr) {
      return found->index;
    }
  }
  int32_t count = 0;
  if (AudioApi::EngineGetRecordDriverCount(engine, &count) != kAudioOk) return 0;
  for (int32_t index = 0; index < count; ++index) {
    unsigned char identifier[16] = {};
    if (AudioApi::EngineGetRecordDriverInfo(engine, index, nullptr, 0, identifier) == kAudioOk &&
        std::memcmp(identifier, captureDeviceIdentifier, 16) == 0) {
      return index;
    }
  }
  return 0;
}

void AudioSystemManager::GetCaptureFrequencyRange(int32_t device, int32_t* minimum, int32_t* maximum) {
  if (minimum != nullptr) *minimum = 0;
  if (maximum != nullptr) *maximum = 0;
  if (engine == nullptr || !HasMicrophonePermission()) return;
  CheckResult(AudioApi::EngineGetRecordDriverCaps(engine, device, nullptr, minimum, maximum),
              "EngineGetRecordDriverCaps");
}

int32_t AudioSystemManager::StartMicrophone(int32_t device, bool loop, int32_t seconds, int32_t frequency) {
  if (engine == nullptr || !HasMicrophonePermission()) return 0;
  if (seconds <= 0) {
    ENGINE_REPORT(kReportError, "A microphone recording needs a length above 0 seconds (%d given)", seconds);
    return 0;
  }
  if (frequency <= 0) {
    ENGINE_REPORT(kReportError, "A microphone recording needs a frequency above 0 (%d given)", frequency);
    return 0;
  }
  uint32_t caps = 0;
  if (!CheckResult(AudioApi::EngineGetRecordDriverCaps(engine, device, &caps, nullptr, nullptr),
                   "EngineGetRecordDriverCaps")) {
    return 0;
  }
  const CaptureFormat format = CaptureFormatFromCaps(caps);
  // In 64 bits: an hour at a high rate passes 2^31 bytes.
  int64_t bytes = static_cast<int64_t>(format.bytesPerSample) * seconds * frequency;
  if (bytes > kMaxRecordingBytes) {
    bytes = kMaxRecordingBytes - kMaxRecordingBytes % format.bytesPerSample;
    ENGINE_REPORT(kReportWarning, "A microphone recording of %d s at %d Hz is longer than the engine takes; it is "
                  "cut to %lld bytes", seconds, frequency, static_cast<long long>(bytes));
  }
  auto* asset = AsSoundAsset(CreateObjectOfType(&SoundAsset::typeInfo, 0, 50, kCreateRegisterLocked));
  if (asset == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a microphone recording");
    return 0;
  }
  SoundCreateInfo info;
  info.format = format.format;
  info.channels = 1;
  info.rate = frequency;
  info.length = static_cast<uint32_t>(bytes);
  int32_t result = kAudioOk;
  SoundResourceEntry* entry = SoundResourceEntry::Create(engine, nullptr, kMicrophoneSoundMode, asset,
                                                         static_cast<uint64_t>(bytes), 0, &info, &result);
  if (entry == nullptr) {
    CheckResult(result, "EngineCreateSoundResource");
    DestroyObjectNow(asset);
    return 0;
  }
  if (!CheckResult(AudioApi::EngineRecordStart(engine, device, entry->sound, loop), "EngineRecordStart")) {
    // Releases the engine sound at once; the cache frees the entry (a failed one) itself.
    entry->Destroy();
    entry->loadState = kEntryFailed;
    entry->UnloadNow();
    DestroyObjectNow(asset);
    return 0;
  }
  asset->ReleaseEngineData();
  if (resourceCache != nullptr) asset->handle = resourceCache->RegisterEntry(entry, {}, 0, -1, kEntryOpeningAsync);
  asset->channels = 1;
  asset->frequency = frequency;
  asset->length = static_cast<float>(seconds);
  asset->SetName(kMicrophoneAssetName);
  return static_cast<int32_t>(asset->GetObjectId());
}

bool AudioSystemManager::StopMicrophone(int32_t device) {
  if (engine == nullptr) return false;
  AudioApi::EngineRecordStop(engine, device);
  return true;
}

bool AudioSystemManager::IsMicrophoneRecording(int32_t device) {
  bool recording = false;
  if (engine != nullptr) AudioApi::EngineIsRecording(engine, device, &recording);
  return recording;
}

int32_t AudioSystemManager::GetMicrophonePosition(int32_t device) {
  uint32_t position = 0;
  if (engine != nullptr) AudioApi::EngineGetRecordPosition(engine, device, &position);
  return static_cast<int32_t>(position);
}

// ---- Configuration ------------------------------------------------------------------------------

AudioConfiguration AudioSystemManager::GetConfiguration() const {
  AudioConfiguration configuration;
  if (engine == nullptr) return configuration;
  uint32_t length = 0;
  int32_t count = 0;
  AudioApi::EngineGetMixBufferSize(engine, &length, &count);
  const int32_t rate = OutputRate(engine);
  configuration.speakerMode = appliedSpeakerMode;
  configuration.mixBufferLength = static_cast<int32_t>(length);
  configuration.sampleRate = rate != 0 ? rate : appliedSampleRate;
  configuration.realVoiceCount = appliedRealVoiceCount;
  configuration.virtualVoiceCount = appliedVirtualVoiceCount;
  return configuration;
}

bool AudioSystemManager::SetConfiguration(const AudioConfiguration& configuration) {
  if (engine == nullptr) return false;
  sampleRate = configuration.sampleRate;
  mixBufferLength = configuration.mixBufferLength;
  speakerMode = configuration.speakerMode;
  virtualVoiceCount = configuration.virtualVoiceCount;
  realVoiceCount = configuration.realVoiceCount;
  ClampSettings();
  RestartAudioSystem();
  return engine != nullptr && AudioApi::EngineUpdate(engine) != kAudioNotInitialised;
}

// ---- Sounds fed by stream providers ------------------------------------------------------------

SoundResourceEntry* AudioSystemManager::CreateStreamedSound(const char* name, int32_t typeHint, int32_t format,
                                                            int32_t frequency, int32_t channels, bool asStream,
                                                            bool compressed, SoundAsset* owner) {
  if (engine == nullptr) return nullptr;
  if (gStreamProviderCallbacks.open == nullptr || gStreamProviderCallbacks.close == nullptr) {
    // Without them the engine would open the name as a path.
    lastResult = kAudioNotSupported;
    lastResultText.Assign(GetAudioResultText(lastResult));
    ENGINE_REPORT(kReportError, "The streamed sound %s cannot be made: no stream provider reads sounds here",
                  name != nullptr ? name : "");
    return nullptr;
  }
  SoundCreateInfo info;
  info.fileBufferSize = kStreamedSoundFileBufferSize;
  info.suggestedSoundType = static_cast<uint32_t>(typeHint);
  info.channels = channels;
  info.rate = frequency;
  info.format = format;
  info.fileCallbacks = gStreamProviderCallbacks;
  info.fileUserData = const_cast<char*>(name);
  int32_t result = kAudioOk;
  SoundResourceEntry* entry = SoundResourceEntry::Create(engine, name, ComputeStreamedSoundMode(typeHint, asStream,
                                                                                                compressed),
                                                         owner, 0, 0, &info, &result);
  if (entry == nullptr) {
    lastResult = result;
    lastResultText.Assign(GetAudioResultText(result));
  }
  return entry;
}

SoundResourceEntry* AudioSystemManager::CreateVideoFedSound(SoundAsset* asset) {
  if (engine == nullptr) return nullptr;
  int32_t frequency = 0;
  int32_t channels = 0;
  if (gVideoFedSoundHooks.describe == nullptr || gVideoFedSoundHooks.read == nullptr ||
      !gVideoFedSoundHooks.describe(asset, &frequency, &channels)) {
    lastResult = kAudioNotSupported;
    lastResultText.Assign(GetAudioResultText(lastResult));
    ENGINE_REPORT(kReportError, "A video-fed sound cannot be made: its asset has no video audio here");
    return nullptr;
  }
  SoundCreateInfo info;
  info.length = 0xFFFFFFFFu;  // unbounded: the video feeds it while it plays
  info.decodeBufferSize = kVideoFedSoundDecodeFrames;
  info.format = kSampleFormatPcm16;
  info.rate = frequency;
  info.channels = channels;
  info.readCallback = gVideoFedSoundHooks.read;
  info.readCallbackData = asset;
  int32_t result = kAudioOk;
  SoundResourceEntry* entry = SoundResourceEntry::Create(engine, nullptr, kVideoFedSoundMode, asset, 0, 0, &info, &result);
  if (entry == nullptr) {
    lastResult = result;
    lastResultText.Assign(GetAudioResultText(result));
  }
  return entry;
}

// ---- Effect definitions and script filter buffers --------------------------------------------------

DynamicArray<EffectPluginHandle*>& AudioSystemManager::GetEffectDefinitions() {
  if (effectDefinitions.capacity == 0 && !effectDefinitions.ReserveElements(kEffectDefinitionsFirstCapacity)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the list of effect definitions");
  }
  return effectDefinitions;
}

EffectPluginHandle* AudioSystemManager::FindSpatializerDefinition() const {
  const size_t length = spatializerPluginName.Size();
  if (length == 0 || gEffectDefinitionName == nullptr) return nullptr;
  for (EffectPluginHandle* definition : effectDefinitions) {
    const char* name = definition != nullptr ? gEffectDefinitionName(definition) : nullptr;
    if (name != nullptr && std::strlen(name) == length && std::memcmp(name, spatializerPluginName.CStr(), length) == 0) {
      return definition;
    }
  }
  return nullptr;
}

void AudioSystemManager::EnsureScriptFilterBuffers() {
  if (scriptFilterBuffers == nullptr) {
    if (gScriptFilterBuffersMaker == nullptr) return;
    scriptFilterBuffers = gScriptFilterBuffersMaker();
    if (scriptFilterBuffers == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the script filters' sample buffers");
      return;
    }
  }
  if (engine == nullptr) return;
  uint32_t blockLength = 0;
  int32_t blockCount = 0;
  int32_t outputs = 0;
  int32_t inputs = 0;
  if (AudioApi::EngineGetMixBufferSize(engine, &blockLength, &blockCount) != kAudioOk) return;
  if (AudioApi::EngineGetMixFormat(engine, nullptr, nullptr, &outputs, &inputs, nullptr, nullptr) != kAudioOk) return;
  // A filter may sit on a voice of more channels than the output has: room for the wider.
  const int32_t channels = outputs > inputs ? outputs : inputs;
  if (!scriptFilterBuffers->Build(blockLength, channels)) {
    ENGINE_REPORT(kReportMemoryError, "The script filters' sample buffers could not be built for %u frames of %d "
                  "channels; the previous ones stay", blockLength, channels);
  }
}
