/*
 * Creates, configures, restarts and closes the audio engine, and drives the mixers, listeners,
 * emitters and reverb volumes that depend on it. ApplySettings compares the wanted settings with
 * the applied copies and starts or restarts the engine when they differ; Update then runs the
 * components, updates the engine and carries out restarts the engine's callback asked for. Closing
 * follows a strict order, since components, groups, sounds and the cache hold engine objects that
 * must go before the engine closes. The engine reaches files and memory through the static
 * callbacks here, and the mixer thread shares gMixStatus with the main thread. ShutdownAudio has
 * to run before the manager is destroyed if an engine was started.
 */
#include "audio/system/audio_system_manager.h"
#include "audio/system/scheduled_emitter.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/components/audio_filters.h"
#include "audio/components/reverb_volume.h"
#include "audio/components/sound_emitter.h"
#include "audio/components/sound_listener.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/speaker_layout.h"
#include "audio/engine/dsp/three_d_reverb_name.h"
#include "audio/system/audio_main_thread.h"
#include "audio/system/effect_plugin_registry.h"
#include "audio/system/sound_asset.h"
#include "audio/system/sound_resource_cache.h"
#include "app/frame_clock.h"
#include "app/loop/shell_state.h"
#include "app/startup/data_folder.h"
#include "foundation/files/file.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/archives/archives.h"

// GetAudioSystemManager checks the object in the global slot against this type, so the class has
// to be registered before the manager can be found.
TypeInfo AudioSystemManager::typeInfo;

namespace {

constexpr char kTypeName[] = "AudioSystemManager";
constexpr uint32_t kStreamReadBytes = 64000;
constexpr uint32_t kStreamReadUnitFileBytes = 8;
// Upper bounds for ClampSettings. The sample rate and the mix buffer length may also be 0, which
// leaves the choice to the engine, while voice counts start at 1.
constexpr int32_t kMaxSampleRate = 96000;
constexpr int32_t kMaxMixBufferLength = 8192;
constexpr int32_t kMaxVirtualVoices = 4095;
constexpr int32_t kMaxRealVoices = 255;
// Besides being the upper bound, this mode is exempt in ConfigureEngine from being lowered to the
// driver's channel count.
constexpr int32_t kMaxSpeakerMode = 7;
constexpr int32_t kStereo = 2;
constexpr int32_t kMaxInputChannels = 8;
// Two notifications may be running inside each other; a third is dropped by NotifyScripts.
constexpr int32_t kMaxNotificationDepth = 2;
constexpr char kFilteredGroupName[] = "Filtered";
constexpr char kFilteredVolumeGroupName[] = "Filtered Volume";
constexpr char kUnfilteredGroupName[] = "Unfiltered";
constexpr char kUnfilteredVolumeGroupName[] = "Unfiltered Volume";

// Looks the manager up at the moment of the call instead of holding a pointer, so the entry left
// in the event list does nothing once the manager is gone.
void EnsureScriptFilterBuffersOfManager() {
  if (AudioSystemManager* manager = GetAudioSystemManager()) manager->EnsureScriptFilterBuffers();
}

// Shared between the main thread and the mixer thread. The clock effect adds to sampleClock while
// mixing, which is why that field is atomic.
AudioMixStatus gMixStatus;
// The output kind is read once, when the engine is created, so it has to be set before the first
// start; a negative kind leaves the engine's own choice. The initData is read again at each
// configuration.
AudioOutputChoice gOutputChoice;

// Passes the mix through and counts its frames (runs on the mixer thread).
int32_t ClockEffectRead(plugin_abi::EffectPluginState*, float* in, float* out, uint32_t frames, int32_t inChannels,
                        int32_t outChannels) {
  // Relaxed order is enough because the count stands alone: no other data is published along with
  // it. Frames count even when there are no buffers to copy.
  gMixStatus.sampleClock.fetch_add(frames, std::memory_order_relaxed);
  const int32_t channels = inChannels < outChannels ? inChannels : outChannels;
  // When the engine mixes in place, in and out are the same and nothing needs copying. Otherwise
  // 1024 stereo frames copy 1024 * 2 * 4 = 8192 bytes.
  if (in != nullptr && out != nullptr && in != out && channels > 0) {
    std::memcpy(out, in, static_cast<size_t>(frames) * static_cast<size_t>(channels) * sizeof(float));
  }
  return 0;
}

// A stored NaN takes the setting's default, which every float setting has at 1.
float Clamp(float value, float low, float high) {
  // NaN is the one value unequal to itself. Without this test both comparisons below would be
  // false and the NaN would pass through unclamped.
  if (value != value) return 1.0f;
  return value < low ? low : (value > high ? high : value);
}
int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

// The stored fields in their order; read into a copy so that a damaged record changes nothing.
struct StoredAudioSettings {
  float volume;
  float rolloffScale;
  float dopplerFactor;
  int32_t speakerMode;
  int32_t sampleRate;
  int32_t mixBufferLength;
  int32_t virtualVoiceCount;
  int32_t realVoiceCount;
  CoreString spatializerPluginName;
  bool disableAudio;
  bool bypassEffectsOfVirtualVoices;

  // The order of these calls is the stored layout, so moving or inserting a field changes how
  // existing data is read.
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(volume, "volume");
    archive.Transfer(rolloffScale, "rolloffScale");
    archive.Transfer(dopplerFactor, "dopplerFactor");
    archive.Transfer(speakerMode, "speakerMode");
    archive.Transfer(sampleRate, "sampleRate");
    archive.Transfer(mixBufferLength, "mixBufferLength");
    archive.Transfer(virtualVoiceCount, "virtualVoiceCount");
    archive.Transfer(realVoiceCount, "realVoiceCount");
    archive.Transfer(spatializerPluginName, "spatializerPlugin");
    // The string before this has a varying length, so the position is aligned again before the
    // flags, and once more after them for whatever follows.
    archive.Align();
    archive.Transfer(disableAudio, "disableAudio", kFieldBool);
    archive.Transfer(bypassEffectsOfVirtualVoices, "bypassVirtualVoiceEffects", kFieldBool);
    archive.Align();
  }
};

// What the engine holds as its file handle. FileOpen makes it in tagged memory, and FileClose has
// to destroy and free it under the same tag.
struct EngineFileHandle {
  File file;
};

}  // namespace

AudioMixStatus& GetAudioMixStatus() { return gMixStatus; }

void SetAudioOutputChoice(const AudioOutputChoice& choice) { gOutputChoice = choice; }

// The result code is the index, so the texts must stay in the order of the codes. A missing text
// in the middle shifts all later ones, and too few texts still compile and leave null entries at
// the end. The returned text is static and need not be freed.
const char* GetAudioResultText(int32_t result) {
  static const char* const kTexts[kAudioResultCodeCount] = {
      "No errors.",
      "Tried to call a function on a data type that does not allow it.",
      "The sound is not a sample.",
      "Unknown command.",
      "A buffer is too small.",
      "A block has to be 16-byte aligned.",
      "A compressed sound cannot be locked.",
      "The codec's data is bad.",
      "The codec could not be initialised.",
      "The codec does not support this operation.",
      "No voice is free for the sound, or the play was refused.",
      "The voice was stolen and reused by another sound.",
      "No output device list is available.",
      "The operation is not allowed in this output mode.",
      "The connection was refused.",
      "Samples cannot be converted to floating point.",
      "There is no such part (unit, group or sub-sound).",
      "The operation needs an effect unit.",
      "The sound's format is not supported by the output.",
      "Reading the file failed.",
      "A seek went past the end of the data.",
      "The file could not be opened.",
      "The end of the data was reached early.",
      "The file was not found.",
      "The data is corrupt.",
      "The data's format is not supported.",
      "The server answered with a bad response.",
      "Access to the resource was refused.",
      "The proxy asked for authentication.",
      "The server reported an error.",
      "The request timed out.",
      "The object is not attached.",
      "The engine is already initialised.",
      "An internal error occurred.",
      "The operation is not allowed on this object.",
      "The voice has not been started.",
      "The handle is not valid.",
      "An argument is not valid.",
      "A position lies past the end.",
      "There is no such speaker.",
      "The sync point belongs to another sound.",
      "The listener's axes are not orthonormal.",
      "The sound's play limit is reached.",
      "There is not enough memory.",
      "The format is not recognised.",
      "The operation needs the software mixer.",
      "The operation needs hardware support.",
      "The operation needs a 3D sound.",
      "The operation belongs to the base object.",
      "The operation needs software mixing.",
      "The connection failed.",
      "A socket error occurred.",
      "The host could not be found in time.",
      "The operation would block.",
      "The sound is not ready yet.",
      "The output device is in use.",
      "The output device could not be prepared.",
      "The output device failed.",
      "The output device refused the rate.",
      "The output device refused the format.",
      "The output device refused the settings.",
      "There is no output.",
      "The operation needs a hardware output.",
      "The matrix is not the identity.",
      "The output has no device.",
      "The output refused the channel count.",
      "The plug-in or output was not found.",
      "The plug-in could not be loaded.",
      "The object is busy.",
      "The object is busy with an operation that has not finished.",
      "Recording failed.",
      "The reverb instance is not valid.",
      "The object already has a parent.",
      "The object is held by its parent.",
      "Sub-sounds of different kinds cannot be mixed.",
      "Some sub-sounds are missing.",
      "The tag was not found.",
      "Too many channels.",
      "The file is not a tracker module.",
      "The engine is not initialised.",
      "The operation is not supported.",
      "The output refused a setting.",
      "The version is not supported.",
      "An event failed.",
      "A bank could not be read.",
      "An event is not valid.",
      "An event is in use.",
      "A parameter is not valid.",
      "The event was not found.",
      "A project is not valid.",
      "A sound definition is not valid.",
      "A music definition is not valid.",
      "A music cue is not valid.",
      "The music engine is not initialised.",
      "The music engine failed.",
      "The music data is not valid.",
  };
  // Tests both ends, since a result is signed and a negative one would index before the table.
  if (result >= 0 && result < kAudioResultCodeCount) return kTexts[result];
  return "An unknown audio error occurred.";
}

// Looks at the low 16 bits and wants an exact match: 0x10004 becomes 4 and gives tag 32, while 3
// matches no case and gives 30. Allocation and freeing both get their tag here, so they agree as
// long as the engine passes the same type for a block.
MemoryTag AudioMemoryTagForType(uint32_t type) {
  switch (type & 0xFFFFu) {
    case 1:
    case 2:
      return 31;
    case 4:
      return 32;
    case 8:
      return 33;
    default:
      return 30;
  }
}

// The blocks are 16-byte aligned, and EngineReallocate has to keep the same alignment for blocks
// that move.
void* AudioSystemManager::EngineAllocate(uint32_t size, uint32_t type, uint32_t) {
  return AllocateTagged(size, 16, AudioMemoryTagForType(type), 0, __FILE__, __LINE__);
}

void* AudioSystemManager::EngineReallocate(void* block, uint32_t size, uint32_t type, uint32_t) {
  return ReallocateTagged(block, size, 16, AudioMemoryTagForType(type), 0, __FILE__, __LINE__);
}

void AudioSystemManager::EngineFree(void* block, uint32_t type, uint32_t) {
  FreeTagged(block, AudioMemoryTagForType(type));
}

// Files open through the file layer's entries, so members of mounted packs open like plain files.
int32_t AudioSystemManager::FileOpen(const void* name, bool, uint64_t* size, void** handle, void**) {
  if (name == nullptr || handle == nullptr) return kAudioInvalidArgument;
  void* memory = AllocateAligned(sizeof(EngineFileHandle), kMemoryTagAudioObjects, 16, __FILE__, __LINE__);
  if (memory == nullptr) return kAudioOutOfMemory;
  // Built in place in raw memory, so giving up later takes two steps: the destructor call and then
  // the free.
  auto* file = new (memory) EngineFileHandle();
  // Sound paths are kept relative to the game's data folder; absolute paths and mounted ones
  // ("archive:/...") are taken as they are.
  const char* text = static_cast<const char*>(name);
  const char* slash = std::strchr(text, '/');
  const char* colon = std::strchr(text, ':');
  // A colon marks a mount when no slash comes before it. "music/a.ogg" and "a/b:c" are relative,
  // the second because its slash comes first; "archive:/a.ogg" and "/a.ogg" are used as given.
  const bool relative = text[0] != '/' && (colon == nullptr || (slash != nullptr && slash < colon));
  const CoreString folder = GetDataFolderPath();
  // Without a known data folder a relative path is tried as it stands.
  const CoreString path = relative && !folder.Empty() ? JoinFolderPath(folder, text) : CoreString(text);
  ScopedFileEntry entry(path.CStr());
  // Each failure to open is answered as "not found", whatever the cause, and the caller's handle
  // and size stay untouched.
  if (!file->file.Open(entry.entry, kFileOpenRead, 0)) {
    file->~EngineFileHandle();
    FreeTagged(memory, kMemoryTagAudioObjects);
    return kAudioFileNotFound;
  }
  if (size != nullptr) *size = file->file.GetLength();
  *handle = file;
  return kAudioOk;
}

// The handle is destroyed even when closing fails, so the engine must not use it again after
// either result.
int32_t AudioSystemManager::FileClose(void* handle, void*) {
  if (handle == nullptr) return kAudioInternal;
  auto* file = static_cast<EngineFileHandle*>(handle);
  const bool closed = file->file.Close();
  file->~EngineFileHandle();
  FreeTagged(file, kMemoryTagAudioObjects);
  return closed ? kAudioOk : kAudioReadFailed;
}

// A short read still delivers its bytes: asking for 4096 with 1000 left sets the count to 1000 and
// answers end of data. A read of exactly the remaining bytes is a full success, and the end shows
// at the next read.
int32_t AudioSystemManager::FileRead(void* handle, void* buffer, uint32_t size, uint32_t* read, void*) {
  if (handle == nullptr) return kAudioInternal;
  uint64_t count = 0;
  const bool done = static_cast<EngineFileHandle*>(handle)->file.Read(size, buffer, &count);
  // The count is passed on before the failure test, so the engine learns how much arrived even
  // when the read failed.
  if (read != nullptr) *read = static_cast<uint32_t>(count);
  if (!done) return kAudioReadFailed;
  return count < size ? kAudioEndOfData : kAudioOk;
}

int32_t AudioSystemManager::FileSeek(void* handle, uint32_t position, void*) {
  if (handle == nullptr) return kAudioInternal;
  return static_cast<EngineFileHandle*>(handle)->file.Seek(position, kFileSeekFromStart) ? kAudioOk
                                                                                          : kAudioReadFailed;
}

// Called by the engine, so it does no more than select the device again and set flags. A restart
// would close the engine from inside its own callback; Update carries it out after EngineUpdate
// has returned.
int32_t AudioSystemManager::SystemCallback(void* engine, int32_t kind, void*, void* argument) {
  AudioSystemManager* manager = GetAudioSystemManager();
  if (kind == 0 && manager != nullptr) {
    int32_t count = 0;
    AudioApi::EngineGetDeviceCount(static_cast<AudioEngine*>(engine), &count);
    // With no device left there is nothing to select, and the audio system stays as it is.
    if (count > 0) {
      if (manager->SelectOutputDevice(manager->outputDeviceIdentifier)) {
        manager->deviceChangePending = true;
        // Tells listeners that the device changed and the engine kept running. The restart path
        // leaves this flag alone, so a plain restart is announced with false.
        manager->deviceChangeArgument = true;
      } else {
        ENGINE_REPORT(kReportWarning, "The audio output device could not be selected again; audio restarts");
        manager->restartRequested = true;
      }
    }
    return kAudioOk;
  }
  if (kind == 7 && argument != nullptr) return kAudioInvalidArgument;
  return kAudioOk;
}

AudioSystemManager::AudioSystemManager(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {
  // The latest manager built takes over the shared mix status.
  gMixStatus.manager = this;
  // The script manager's (re)load is when script filters may need their buffers.
  AddCallbackOnce(GetEngineEventList(kEventListScriptManager), &EnsureScriptFilterBuffersOfManager);
}

// Frees the manager's own tables but does not touch the engine, the groups or the sound cache,
// which are ShutdownAudio's work. After ShutdownAudio the buffers pointer is null and the
// definitions are empty, so nothing is released twice.
AudioSystemManager::~AudioSystemManager() {
  captureDeviceIndexByName.FreeStorage();
  ReleaseEffectPluginHandles(effectDefinitions);
  effectDefinitions.FreeStorage();
  if (scriptFilterBuffers != nullptr) scriptFilterBuffers->Destroy();
  // A newer manager may have entered itself since, and its entry has to stay.
  if (gMixStatus.manager == this) gMixStatus.manager = nullptr;
}

// Changes the wanted settings and not the applied copies, so a running engine keeps its set-up
// until ApplySettings. The 0 for the sample rate and the mix buffer length means that
// ConfigureEngine uses the engine's own values.
void AudioSystemManager::ResetSettings() {
  volume = rolloffScale = dopplerFactor = 1.0f;
  speakerMode = kStereo;
  sampleRate = 0;
  mixBufferLength = 0;
  virtualVoiceCount = 512;
  realVoiceCount = 32;
  spatializerPluginName.Reset();
  disableAudio = false;
  bypassEffectsOfVirtualVoices = true;
  std::memset(outputDeviceIdentifier, 0, sizeof outputDeviceIdentifier);
  std::memset(captureDeviceIdentifier, 0, sizeof captureDeviceIdentifier);
}

// Writes back into the wanted settings, so the values saved later are the clamped ones. A stored
// rate of 192000 becomes 96000, speaker mode 0 becomes 1, and a virtual voice count of 0 becomes
// 1.
void AudioSystemManager::ClampSettings() {
  volume = Clamp(volume, 0.0f, 1.0f);
  rolloffScale = Clamp(rolloffScale, 0.0f, kMaxAudioFactor);
  dopplerFactor = Clamp(dopplerFactor, 0.0f, kMaxAudioFactor);
  speakerMode = Clamp(speakerMode, 1, kMaxSpeakerMode);
  sampleRate = Clamp(sampleRate, 0, kMaxSampleRate);
  mixBufferLength = Clamp(mixBufferLength, 0, kMaxMixBufferLength);
  virtualVoiceCount = Clamp(virtualVoiceCount, 1, kMaxVirtualVoices);
  realVoiceCount = Clamp(realVoiceCount, 1, kMaxRealVoices);
}

template <class Archive>
void AudioSystemManager::Transfer(Archive& archive) {
  // The values are matched to the struct's fields by position. Several neighbours have the same
  // type, so swapping two of them would compile and store them under each other's names.
  StoredAudioSettings s{volume,          rolloffScale,      dopplerFactor,
                        speakerMode,     sampleRate,        mixBufferLength,
                        virtualVoiceCount, realVoiceCount,  spatializerPluginName,
                        disableAudio,    bypassEffectsOfVirtualVoices};
  s.Transfer(archive);
  // Decided at compile time: for a writing archive the whole branch drops out, so such an archive
  // needs no reader member.
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // Tested once after all fields, because a record cut short may fail at any of them. The values
    // are taken over as read; their ranges are enforced by ClampSettings when the engine is
    // configured.
    if (archive.reader.HasFailed()) {
      ENGINE_REPORT(kReportError, "The stored audio settings are cut short or damaged; the settings stay as they were");
      return;
    }
    volume = s.volume;
    rolloffScale = s.rolloffScale;
    dopplerFactor = s.dopplerFactor;
    speakerMode = s.speakerMode;
    sampleRate = s.sampleRate;
    mixBufferLength = s.mixBufferLength;
    virtualVoiceCount = s.virtualVoiceCount;
    realVoiceCount = s.realVoiceCount;
    spatializerPluginName = s.spatializerPluginName;
    disableAudio = s.disableAudio;
    bypassEffectsOfVirtualVoices = s.bypassEffectsOfVirtualVoices;
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(AudioSystemManager, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(AudioSystemManager);

// Turns a result into a bool, so that start-up steps can be chained and stop at the first failure.
// lastResult and its text keep the latest failure; a later success does not clear them.
bool AudioSystemManager::CheckResult(int32_t result, const char* callName) {
  if (result == kAudioOk) return true;
  lastResult = result;
  lastResultText.Assign(GetAudioResultText(result));
  ENGINE_REPORT(kReportError, "%s: %s (%d)", callName, GetAudioResultText(result), static_cast<int>(result));
  return false;
}

// ApplySettings compares these copies with the wanted settings to decide whether a restart is
// needed. A setting missing here would look changed, or unchanged, for ever.
void AudioSystemManager::CopyAppliedSettings() {
  appliedSpeakerMode = speakerMode;
  appliedSampleRate = sampleRate;
  appliedMixBufferLength = mixBufferLength;
  appliedVirtualVoiceCount = virtualVoiceCount;
  appliedRealVoiceCount = realVoiceCount;
  appliedBypassEffectsOfVirtualVoices = bypassEffectsOfVirtualVoices;
}

// Serves both the first start and a restart. StopAudioSystem closes the engine but keeps the
// object, so on a restart the creation block is skipped and the callbacks and the configuration
// are set again. False can leave the engine in place, so callers that go on to use it test the
// pointer.
bool AudioSystemManager::StartAudioSystem() {
  if (disableAudio) return false;
  if (engine == nullptr) {
    // The memory callbacks go in before the engine is created, so that the creation itself already
    // allocates through them.
    AudioApi::AudioEngineMemoryInit(nullptr, 0, &EngineAllocate, &EngineReallocate, &EngineFree, 0xFFFFFFFFu);
    if (!CheckResult(AudioApi::AudioEngineCreate(&engine), "AudioEngineCreate")) {
      engine = nullptr;
      return false;
    }
    // outputKind is recorded only if the engine accepted the choice; a refused one is reported and
    // the start goes on with the engine's own output.
    if (gOutputChoice.outputKind >= 0 &&
        CheckResult(AudioApi::EngineSelectOutputKind(engine, gOutputChoice.outputKind), "EngineSelectOutputKind")) {
      outputKind = gOutputChoice.outputKind;
    }
    CheckResult(AudioApi::EngineSetFileCallbacks(engine, &FileOpen, &FileClose, &FileRead, &FileSeek, nullptr,
                                                 nullptr, -1),
                "EngineSetFileCallbacks");
  }
  uint32_t version = 0;
  CheckResult(AudioApi::EngineGetVersion(engine, &version), "EngineGetVersion");
  if (!CheckResult(AudioApi::EngineSetStreamReadSize(engine, kStreamReadBytes, kStreamReadUnitFileBytes),
                   "EngineSetStreamReadSize") ||
      !CheckResult(AudioApi::EngineSetNotificationCallback(engine, &SystemCallback), "EngineSetNotificationCallback")) {
    return false;
  }
  // The emitters' own roll-off (installed with their class); without it the engine keeps its
  // distance models.
  if (!CheckResult(AudioApi::EngineSetAttenuationCallback(engine, GetEmitterAttenuationCallback()),
                   "EngineSetAttenuationCallback")) {
    return false;
  }
  // Reached when even the silent output could not be started. The engine is closed before it is
  // released, and disableAudio keeps later calls of ApplySettings from trying again.
  if (!ConfigureEngine()) {
    StopAudioSystem();
    AudioApi::EngineRelease(engine);
    engine = nullptr;
    disableAudio = true;
    return false;
  }
  // The clock effect and the groups are attached to this group, so it has to be fetched before
  // both.
  if (!CheckResult(AudioApi::EngineGetMasterGroup(engine, &masterGroup), "EngineGetMasterGroup")) return false;
  // Read back from the engine, which may have settled on another rate or block length than the one
  // asked for.
  AudioApi::EngineGetMixFormat(engine, &gMixStatus.outputSampleRate, nullptr, nullptr, nullptr, nullptr, nullptr);
  uint32_t blockLength = 0;
  AudioApi::EngineGetMixBufferSize(engine, &blockLength, nullptr);
  gMixStatus.mixBufferLength = static_cast<int32_t>(blockLength);
  uint32_t high = 0, low = 0;
  AudioApi::EngineGetMixClock(engine, &high, &low);
  // Puts the two halves together: high 1 and low 5 give 4294967301. The store has to come before
  // the clock effect is attached, because the effect adds to this value and a later store would
  // wipe out the frames it had counted.
  gMixStatus.sampleClock.store((static_cast<uint64_t>(high) << 32) | low, std::memory_order_relaxed);
  // A failure is reported or leaves clockEffect null, and the start goes on; playing sound does
  // not depend on the effect.
  BuildClockEffect();
  if (!CreateGroups()) return false;
  ReattachEngineUnit();
  CopyAppliedSettings();
  void* memory = AllocateAligned(sizeof(SoundResourceCache), kMemoryTagAudioObjects, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the sound resource cache");
    return false;
  }
  // Built in place in tagged memory, so StopAudioSystem has to call the destructor itself before
  // freeing the block.
  resourceCache = new (memory) SoundResourceCache(engine);
  LogFormatted("audio: the audio system started: output kind %d, %d Hz, %u-frame blocks, %d real and %d virtual "
               "voices, speaker mode %d\n",
               static_cast<int>(outputKind), static_cast<int>(gMixStatus.outputSampleRate), blockLength,
               static_cast<int>(realVoiceCount),
               static_cast<int>(virtualVoiceCount), static_cast<int>(appliedSpeakerMode));
  return true;
}

// The definition starts zeroed, and both structure sizes are filled in so that the reader can tell
// which layout it was given. The effect sits on the master group, so what it counts are the frames
// of the whole mix.
void AudioSystemManager::BuildClockEffect() {
  EffectPluginDefinition definition{};
  definition.structSize = sizeof(EffectPluginDefinition);
  definition.parameterStructSize = sizeof(EffectPluginParameterDefinition);
  std::memcpy(definition.name, kClockEffectName, sizeof kClockEffectName);
  definition.process = &ClockEffectRead;
  clockEffect = nullptr;
  EffectPluginHandle* handle = EffectPluginHandle::Construct(definition);
  if (handle == nullptr) return;
  clockEffect = handle->CreateUnit(engine, &gMixStatus, nullptr, nullptr);
  // The handle was needed just to make the unit, so it is released whether or not that worked.
  handle->Release();
  if (clockEffect == nullptr) {
    ENGINE_REPORT(kReportError, "The mix clock effect could not be created");
    return;
  }
  CheckResult(AudioApi::MixGroupAddEffectUnit(masterGroup, clockEffect, nullptr), "MixGroupAddEffectUnit");
}

// Builds two branches under the master group, each an outer group with a volume group inside it.
// ApplySettings sets the master volume on the two inner groups, so the outer ones stay free of it.
// After a failure the groups already made stay in their fields, where ReleaseGroups finds them.
bool AudioSystemManager::CreateGroups() {
  struct Made {
    MixGroup** group;
    const char* name;
  } const made[] = {{&filteredGroup, kFilteredGroupName},
                    {&filteredVolumeGroup, kFilteredVolumeGroupName},
                    {&unfilteredGroup, kUnfilteredGroupName},
                    {&unfilteredVolumeGroup, kUnfilteredVolumeGroupName}};
  for (const Made& m : made) {
    if (!CheckResult(AudioApi::EngineCreateMixGroup(engine, m.name, m.group), "EngineCreateMixGroup")) return false;
  }
  return CheckResult(AudioApi::MixGroupAddGroup(masterGroup, filteredGroup), "MixGroupAddGroup") &&
         CheckResult(AudioApi::MixGroupAddGroup(filteredGroup, filteredVolumeGroup), "MixGroupAddGroup") &&
         CheckResult(AudioApi::MixGroupAddGroup(masterGroup, unfilteredGroup), "MixGroupAddGroup") &&
         CheckResult(AudioApi::MixGroupAddGroup(unfilteredGroup, unfilteredVolumeGroup), "MixGroupAddGroup");
}

// Chooses output, speaker layout, buffer size, format and mixer channels, and initialises the
// engine last, when all of these are settled. Where it can, it falls back instead of failing: to
// the silent output, to stereo or to the engine's own rate.
bool AudioSystemManager::ConfigureEngine() {
  ClampSettings();
  int32_t count = 0;
  // A failed count is treated as no device, which leads to the silent output below instead of an
  // aborted start.
  if (!CheckResult(AudioApi::EngineGetDeviceCount(engine, &count), "EngineGetDeviceCount")) count = 0;
  if (count == 0 || disableAudio) {
    if (!CheckResult(AudioApi::EngineSelectOutputKind(engine, kAudioSilentOutputKind), "EngineSelectOutputKind")) {
      return false;
    }
    outputKind = kAudioSilentOutputKind;
  }
  int32_t device = 0;
  if (!CheckResult(AudioApi::EngineGetSelectedDevice(engine, &device), "EngineGetSelectedDevice")) return false;
  int32_t layout = kStereo;
  if (!CheckResult(AudioApi::EngineGetDeviceCaps(engine, device, nullptr, &driverSampleRate, &layout),
                   "EngineGetDeviceCaps")) {
    return false;
  }
  int32_t channels = kStereo;
  // A layout without a known channel count is taken as stereo.
  driverChannelCount = SpeakerLayoutChannels(layout, kStereo, &channels) ? channels : kStereo;
  CopyAppliedSettings();
  // Keeps the engine from being asked for more than the driver has: mode 6 on a driver with 2
  // channels asks for mode 2. The highest mode is passed on as it is.
  if (driverChannelCount < speakerMode && speakerMode != kMaxSpeakerMode) appliedSpeakerMode = driverChannelCount;
  int32_t result = AudioApi::EngineSetSpeakerLayout(engine, appliedSpeakerMode);
  if (result != kAudioOk) {
    ENGINE_REPORT(kReportWarning, "Speaker mode %d is not supported (%s); stereo is used",
                  static_cast<int>(appliedSpeakerMode), GetAudioResultText(result));
    result = AudioApi::EngineSetSpeakerLayout(engine, kStereo);
  }
  if (!CheckResult(result, "EngineSetSpeakerLayout")) return false;
  uint32_t blockLength = 0;
  int32_t blockCount = 0;
  // Remembered once, before the first EngineSetMixBufferSize overwrites it. If the engine starts
  // with 1024 and the setting goes to 256 and later back to 0, the length returns to 1024 and does
  // not stick at 256.
  if (defaultMixBufferLength == 0) {
    AudioApi::EngineGetMixBufferSize(engine, &blockLength, nullptr);
    defaultMixBufferLength = static_cast<int32_t>(blockLength);
  }
  AudioApi::EngineGetMixBufferSize(engine, nullptr, &blockCount);
  const uint32_t length = static_cast<uint32_t>(mixBufferLength != 0 ? mixBufferLength : defaultMixBufferLength);
  if (!CheckResult(AudioApi::EngineSetMixBufferSize(engine, length, blockCount), "EngineSetMixBufferSize")) return false;
  int32_t engineRate = 0, format = 0, resampler = 0;
  AudioApi::EngineGetMixFormat(engine, &engineRate, &format, nullptr, nullptr, &resampler, nullptr);
  // A wanted rate of 0 keeps the rate the engine reports.
  const int32_t rate = appliedSampleRate != 0 ? appliedSampleRate : engineRate;
  result = AudioApi::EngineSetMixFormat(engine, rate, format, 0, kMaxInputChannels, resampler);
  // Only a refused argument is retried, with the engine's own rate in place of the wanted one;
  // other failures end the configuration.
  if (result == kAudioInvalidArgument) {
    result = AudioApi::EngineSetMixFormat(engine, engineRate, format, 0, kMaxInputChannels, resampler);
  }
  if (!CheckResult(result, "EngineSetMixFormat")) return false;
  if (!CheckResult(AudioApi::EngineSetMixerChannelCount(engine, realVoiceCount), "EngineSetMixerChannelCount")) {
    return false;
  }
  result = AudioApi::EngineInit(engine, virtualVoiceCount, 0, gOutputChoice.initData);
  if (result != kAudioOk) {
    // Reported even if the retry below works, since from then on the game runs without audible
    // output.
    CheckResult(result, result == kAudioDeviceRefusesFormat ? "EngineInit (output)" : "EngineInit");
    if (AudioApi::EngineSelectOutputKind(engine, kAudioSilentOutputKind) == kAudioOk) outputKind = kAudioSilentOutputKind;
    // The initData belongs to the output that was chosen, so the silent output gets null. If this
    // fails too, StartAudioSystem disables audio.
    result = AudioApi::EngineInit(engine, virtualVoiceCount, 0, nullptr);
  }
  return CheckResult(result, result == kAudioDeviceRefusesFormat ? "EngineInit (output)" : "EngineInit");
}

// The graph queries apply the units' queued changes before they answer, so the walk sees the graph
// as the mixer will; no engine update runs here (in a written WAV it would mix a block before the
// first frame).
void AudioSystemManager::ReattachEngineUnit() {
  // Finds the unit that the master group's head feeds, and the unit two steps below the head. 3D
  // reverb units that feed the former directly are moved to the latter, so their sound passes
  // through the head like the rest of the mix. If one of these units is missing, the graph stays
  // as it is.
  EffectUnit* head = nullptr;
  EffectUnit* fed = nullptr;
  EffectUnit* input = nullptr;
  EffectUnit* below = nullptr;
  if (AudioApi::MixGroupGetHeadUnit(masterGroup, &head) != kAudioOk || head == nullptr) return;
  if (AudioApi::EffectUnitGetOutput(head, 0, &fed, nullptr) != kAudioOk || fed == nullptr) return;
  if (AudioApi::EffectUnitGetInput(head, 0, &input, nullptr) != kAudioOk || input == nullptr) return;
  if (AudioApi::EffectUnitGetInput(input, 0, &below, nullptr) != kAudioOk || below == nullptr) return;
  int32_t count = 0;
  if (AudioApi::EffectUnitGetInputCount(fed, &count) != kAudioOk) return;
  // Collected first: moving a unit changes the fed unit's inputs.
  EffectUnit* found[16] = {};
  int32_t foundCount = 0;
  // The loop ends at 16 found units, the size of the array, however many inputs there are.
  for (int32_t i = 0; i < count && foundCount < 16; ++i) {
    EffectUnit* unit = nullptr;
    char name[kEffectNameLength] = {};
    if (AudioApi::EffectUnitGetInput(fed, i, &unit, nullptr) != kAudioOk || unit == nullptr) continue;
    if (AudioApi::EffectUnitGetInfo(unit, name, nullptr, nullptr, nullptr, nullptr) != kAudioOk) continue;
    if (std::memcmp(name, kThreeDReverbUnitName, sizeof kThreeDReverbUnitName) == 0) found[foundCount++] = unit;
  }
  for (int32_t i = 0; i < foundCount; ++i) {
    // The unit has to come loose first; otherwise it would feed both its old place and the new one
    // and be heard twice.
    CheckResult(AudioApi::EffectUnitDisconnectAll(found[i], false, true), "EffectUnitDisconnectAll");
    CheckResult(AudioApi::EffectUnitAddInput(below, found[i], nullptr), "EffectUnitAddInput");
  }
}

// The master group comes from the engine and was not created here, so its pointer is dropped
// without a release. The other pointers are tested and then nulled, which makes this work after a
// start that stopped halfway and when called twice.
void AudioSystemManager::ReleaseGroups() {
  for (MixGroup** group : {&filteredGroup, &unfilteredGroup, &filteredVolumeGroup, &unfilteredVolumeGroup}) {
    if (*group != nullptr) AudioApi::MixGroupRelease(*group);
    *group = nullptr;
  }
  if (clockEffect != nullptr) AudioApi::EffectUnitRelease(clockEffect);
  clockEffect = nullptr;
  masterGroup = nullptr;
}

namespace {
// Every registered object of class T (live or not), in id order.
template <class T, class Visit>
void ForEachObjectOfClass(Visit visit) {
  // All objects are collected before the first visit, so a visit must not destroy other objects of
  // the class: their pointers are still waiting in this list. The list does its own allocation and
  // has to be freed by hand.
  DynamicArray<Object*> objects{nullptr, kMemoryTagAudioObjects, 0, 0};
  CollectObjectsOfClass(&T::typeInfo, objects, 1);
  for (Object* object : objects) visit(*static_cast<T*>(object));
  objects.FreeStorage();
}
}  // namespace

void AudioSystemManager::ReleaseComponentEngineObjects() {
  // A disabled volume keeps its area and a filter on an entity without a listener keeps its unit:
  // none may outlive the engine's close.
  // Emitters first: they stop their voices and let go of their groups and units.
  ForEachObjectOfClass<SoundEmitter>([](SoundEmitter& emitter) { emitter.ReleaseEngineObjects(); });
  ForEachObjectOfClass<SoundListener>([](SoundListener& listener) { listener.ReleaseEngineObjects(); });
  ForEachObjectOfClass<AudioFilterBase>([](AudioFilterBase& filter) { filter.ReleaseEffectUnit(); });
  ForEachObjectOfClass<ReverbVolume>([](ReverbVolume& volume) { volume.ReleaseArea(); });
  for (size_t i = 0; i < mixers.Size(); ++i) mixers[i]->DestroyMixerInstance();
}

// Counterpart of the release above, but it goes through the manager's own lists and the enabled
// volumes, not through every registered object. Emitters are not restarted here, so voices stopped
// by the restart do not resume from this call.
void AudioSystemManager::RestoreComponentEngineObjects() {
  for (size_t i = 0; i < listeners.Size(); ++i) listeners[i]->AttachEntityFilters();
  for (size_t i = 0; i < reverbVolumes.Size(); ++i) {
    if (reverbVolumes[i]->IsActiveAndEnabled()) reverbVolumes[i]->ActivateArea();
  }
}

// Takes everything that hangs on the engine apart before closing it. The engine object itself
// survives, so RestartAudioSystem can configure it again, while ShutdownAudio and a failed start
// release it afterwards.
void AudioSystemManager::StopAudioSystem() {
  if (engine == nullptr) return;
  ReleaseComponentEngineObjects();
  ReleaseGroups();
  ForEachSoundAsset([](SoundAsset& asset) { asset.ReleaseEngineData(); });
  if (resourceCache != nullptr) {
    resourceCache->Teardown();
    resourceCache->~SoundResourceCache();
    FreeTagged(resourceCache, kMemoryTagAudioObjects);
    resourceCache = nullptr;
  }
  AudioApi::EngineClose(engine);
}

// Sounds are reloaded after the engine is back and before the components return to it. Scripts are
// told at once, with false unless a device change is also waiting.
void AudioSystemManager::RestartAudioSystem() {
  if (engine == nullptr) return;
  StopAudioSystem();
  StartAudioSystem();
  ForEachSoundAsset([](SoundAsset& asset) { asset.ReloadAfterRestart(); });
  RestoreComponentEngineObjects();
  deviceChangePending = true;
  NotifyScripts();
}

void AudioSystemManager::ApplySettings() {
  if (disableAudio) return;
  if (engine == nullptr) {
    StartAudioSystem();
    // A freshly started engine is not paused, so the flag must not keep an older state.
    paused = false;
    if (engine == nullptr) return;
  }
  // These five settings are fixed when the engine is initialised, so changing one takes a full
  // restart. Volume and the 3D scales below are set on the running engine.
  if (appliedSampleRate != sampleRate || appliedMixBufferLength != mixBufferLength ||
      appliedSpeakerMode != speakerMode || appliedVirtualVoiceCount != virtualVoiceCount ||
      appliedRealVoiceCount != realVoiceCount) {
    RestartAudioSystem();
    // The restart may have failed and released the engine, and the calls below need it.
    if (engine == nullptr) return;
  } else if (appliedBypassEffectsOfVirtualVoices != bypassEffectsOfVirtualVoices) {
    appliedBypassEffectsOfVirtualVoices = bypassEffectsOfVirtualVoices;
  }
  appliedVolume = volume;
  CheckResult(AudioApi::MixGroupSetVolume(filteredVolumeGroup, volume), "MixGroupSetVolume");
  CheckResult(AudioApi::MixGroupSetVolume(unfilteredVolumeGroup, volume), "MixGroupSetVolume");
  // The middle scale is held at 1; just the Doppler and roll-off factors come from the settings.
  CheckResult(AudioApi::EngineSet3DScales(engine, dopplerFactor, 1.0f, rolloffScale), "EngineSet3DScales");
}

// Components run first and the engine update after them, so the changes of this frame reach the
// mixer together. Restart and notification come last, because the engine update may be what asks
// for them.
void AudioSystemManager::Update() {
  if (engine == nullptr) return;
  AssertAudioMainThread("AudioSystemManager::Update");
  const FrameClock* clock = GetFrameClock();
  // Without a frame clock both deltas are 0, so mixers are updated but do not move forward in
  // time.
  const float gameDelta = clock != nullptr ? clock->frame.delta : 0.0f;
  const float unscaledDelta = clock != nullptr ? static_cast<float>(clock->unscaledDelta) : 0.0f;
  for (size_t i = 0; i < mixers.Size(); ++i) {
    mixers[i]->UpdateMixer(mixers[i]->FollowsUnscaledTime() ? unscaledDelta : gameDelta);
  }
  StartScheduledEmitters();
  for (size_t i = 0; i < listeners.Size(); ++i) listeners[i]->FrameUpdate();
  // By index from the end: an update may stop an emitter and take it out of the list.
  for (size_t i = activeEmitters.Size(); i-- > 0;) {
    // One update may remove several emitters. If the call for index 2 empties the list, indices 1
    // and 0 no longer exist and are skipped here.
    if (i < activeEmitters.Size()) activeEmitters[i]->FrameUpdate();
  }
  for (size_t i = 0; i < reverbVolumes.Size(); ++i) reverbVolumes[i]->FrameUpdate();
  AudioApi::EngineGetMixFormat(engine, &gMixStatus.outputSampleRate, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Sets bit 0, sets bit 1 only while the game runs, and keeps the other bits. With flags 6 while
  // paused: 6 without 2 is 4, and with bit 0 set the result is 5.
  gMixStatus.flags = (gMixStatus.flags & ~2u) | (GetPauseState() == kPauseRunning ? 2u : 0u) | 1u;
  CheckResult(AudioApi::EngineUpdate(engine), "EngineUpdate");
  if (restartRequested) {
    // Cleared before the restart, so a request raised during it is kept for the next update.
    restartRequested = false;
    RestartAudioSystem();
  }
  // Delivers a device change noted during the engine update in the same frame. After a restart the
  // flag is already cleared, so scripts are not told twice.
  NotifyScripts();
}

void AudioSystemManager::DestroyMixersOutputtingTo(const ManagedMixer* mixer) {
  for (size_t i = 0; i < mixers.Size(); ++i) {
    if (mixers[i] != mixer && mixers[i]->OutputsInto(mixer)) mixers[i]->DestroyMixerInstance();
  }
}

namespace {
// Set from outside through SetMixGroupMixerQuery. While it is null, RerouteEmitters matches no
// emitter for a given mixer, though a null mixer still reaches all routed ones.
MixGroupMixerQuery gMixGroupMixer = nullptr;
}  // namespace

void SetMixGroupMixerQuery(MixGroupMixerQuery query) { gMixGroupMixer = query; }

// A null mixer stands for all mixers. Emitters without an output mix group, those with id 0, keep
// their routing in either case. The walk runs from the end and checks the index again, as in
// Update.
void AudioSystemManager::RerouteEmitters(const ManagedMixer* mixer) {
  for (size_t i = activeEmitters.Size(); i-- > 0;) {
    if (i >= activeEmitters.Size()) continue;
    ScheduledAudioEmitter* emitter = activeEmitters[i];
    const GlobalObjectId group = emitter->GetOutputMixGroup();
    if (group == 0) continue;
    if (mixer == nullptr || (gMixGroupMixer != nullptr && gMixGroupMixer(group) == mixer)) emitter->RouteGroups();
  }
}

// Serves just listeners and emitters; mixers, reverb volumes and the engine itself move on in
// Update.
void AudioSystemManager::FixedStepUpdate() {
  if (engine == nullptr) return;
  for (size_t i = 0; i < listeners.Size(); ++i) listeners[i]->FixedStepUpdate();
  for (size_t i = activeEmitters.Size(); i-- > 0;) {
    if (i < activeEmitters.Size()) activeEmitters[i]->FixedStepUpdate();
  }
}

void AudioSystemManager::NotifyScripts() {
  if (!deviceChangePending) return;
  // Both flags are taken and cleared before anyone is called. A listener that changes the
  // configuration can then raise a new notification, which runs nested inside this one.
  const bool argument = deviceChangeArgument;
  deviceChangePending = false;
  deviceChangeArgument = false;
  ++notificationDepth;
  // The outer call runs at depth 1 and one nested in it at 2. A third reaches 3 and is lost, not
  // postponed, since its flags are already cleared; this ends the loop of a listener that changes
  // the configuration at each notification.
  if (notificationDepth > kMaxNotificationDepth) {
    ENGINE_REPORT(kReportError, "The audio configuration notification nests too deeply; this one is dropped");
    --notificationDepth;
    return;
  }
  GetEngineEventList(kEventListAudioIntegration).InvokeAllWith<void, bool>(argument);
  --notificationDepth;
}

// Also works when no engine was started, and a second call finds nothing left to release. Clearing
// the lists drops the pointers and leaves the components themselves alone.
void AudioSystemManager::ShutdownAudio() {
  if (engine != nullptr) {
    // The components give their units and areas back while the engine still exists.
    StopAudioSystem();
    AudioApi::EngineRelease(engine);
    engine = nullptr;
  }
  listeners.Clear();
  reverbVolumes.Clear();
  scheduledEmitters.Clear();
  activeEmitters.Clear();
  if (scriptFilterBuffers != nullptr) scriptFilterBuffers->Destroy();
  scriptFilterBuffers = nullptr;
  ReleaseEffectPluginHandles(effectDefinitions);
  effectDefinitions.FreeStorage();
  if (gMixStatus.manager == this) gMixStatus.manager = nullptr;
}

// Checks the type as well as the slot, so an object of another class there counts as no manager.
// Callers have to expect null, for instance before the manager is created.
AudioSystemManager* GetAudioSystemManager() {
  Object* object = GetGlobalSlot(kSlotAudioSystemManager);
  return object != nullptr && IsA(object, &AudioSystemManager::typeInfo) ? static_cast<AudioSystemManager*>(object)
                                                                         : nullptr;
}

// Does nothing once the registry is finalised or when the class id is taken, so calling it again
// does not register the class twice.
void RegisterAudioSystemManagerClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdAudioSystemManager) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<AudioSystemManager>(kClassIdAudioSystemManager, kTypeName,
                                                        &GlobalManager::typeInfo, &AudioSystemManager::typeInfo));
}
