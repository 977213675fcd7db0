// The bodies of the audio system manager's and the recording devices' script bindings. Each asks
// the manager in global slot 3; without a manager or a running engine the getters answer their
// defaults and the setters change nothing.
#include <cstring>
#include <vector>

#include "audio/system/audio_api.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/output_analysis.h"
#include "audio/system/sound_asset.h"
#include "audio_bindings.gen.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Gate for the bodies that call the engine itself: a missing manager and a manager without an
// engine both come back as null, so callers need one test. Bodies that just read the manager's
// fields use GetAudioSystemManager and keep answering without an engine.
AudioSystemManager* RunningAudio() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr && manager->GetEngine() != nullptr ? manager : nullptr;
}

// Reports a call that needs the engine while audio is switched off for the run.
void ReportWhenDisabled(const char* what) {
  // Stays silent when there is no manager, and also when the engine is missing while audio is not
  // disabled, as before the first start. A failed engine set-up sets disableAudio too, so calls
  // after it are reported as well.
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager != nullptr && manager->disableAudio) {
    ENGINE_ERROR("%s is not available: audio is disabled for this run", what);
  }
}

// A failed query answers 0, which makes OutputGroupForChannel refuse every channel, since no
// channel is below 0.
int32_t OutputChannelCount(AudioEngine* engine) {
  int32_t outputs = 0;
  if (AudioApi::EngineGetMixFormat(engine, nullptr, nullptr, &outputs, nullptr, nullptr, nullptr) != kAudioOk) return 0;
  return outputs;
}

// The three setters the configuration record replaced: warn, change one field of the current record,
// apply it, and warn again when that fails.
template <class Change>
bool ApplyReplacedSetter(const char* setter, Change change) {
  // The warning comes before the manager is looked up, so a script hears of the replaced setter
  // even when nothing can be changed.
  ENGINE_WARNING("AudioSystemManager.%s is superseded: read the output settings with GetConfiguration, change them "
                 "and apply them with SetConfiguration",
                 setter);
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager == nullptr) return false;
  // The whole record is read, one field is changed and the whole record goes back, so the other
  // settings are handed over with the values they had.
  AudioConfiguration configuration = manager->GetConfiguration();
  change(configuration);
  const bool applied = manager->SetConfiguration(configuration);
  if (!applied) ENGINE_WARNING("AudioSystemManager.%s: the audio output could not be started with the new setting", setter);
  return applied;
}

void ReportUnsupported(const char* property) {
  ENGINE_ERROR("AudioSystemManager.%s is not supported: the audio output has no such setting", property);
}

// The manager's recording device of a name; -1 when it has no device table.
int32_t RecordingDevice(AudioSystemManager* manager, const CoreString& name) {
  // An empty name is passed on as null, so FindCaptureDevice can tell "no name given" from a name
  // to look up. Callers take each negative index as "no such device".
  return manager->FindCaptureDevice(name.Empty() ? nullptr : name.CStr());
}

// The master group of the running engine, or null (with the engine's report when that fails) after
// checking the channel against the output's channels (raising for one outside them).
MixGroup* OutputGroupForChannel(int32_t channel) {
  // Null has several causes here, but the channel check is the one that leaves an exception
  // pending. The callers therefore just return on null and add no report of their own.
  AudioSystemManager* manager = RunningAudio();
  if (manager == nullptr) {
    ReportWhenDisabled("The output analysis");
    return nullptr;
  }
  MixGroup* master = nullptr;
  if (AudioApi::EngineGetMasterGroup(manager->GetEngine(), &master) != kAudioOk || master == nullptr) return nullptr;
  const int32_t channels = OutputChannelCount(manager->GetEngine());
  // With a stereo output, channels 0 and 1 pass, while -1 and 2 raise.
  if (channel < 0 || channel >= channels) {
    // The exception is set as pending and control carries on in this function, so the return below
    // is needed to keep the bad channel away from the analysis.
    SetPendingBindingException(kBindingRaiseArgument, "The channel %d is not one of the output's %d channels", channel,
                               channels);
    return nullptr;
  }
  return master;
}

}  // namespace

// Answers from the field copied when the engine was set up, so a changed speakerMode does not show
// here until the settings have been applied. The 0 for a missing manager lies outside the range 1
// to 7 that ClampSettings allows.
int32_t Body_AudioSystemManager_GetOutputSpeakerMode() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr ? manager->appliedSpeakerMode : 0;
}

// The mode asked for, which can differ from the applied one until the next restart of the audio
// system.
int32_t Body_AudioSystemManager_GetConfiguredSpeakerMode() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr ? manager->speakerMode : 0;
}

bool Body_AudioSystemManager_SetSpeakerMode(int32_t mode) {
  return ApplyReplacedSetter("SetSpeakerMode", [mode](AudioConfiguration& c) { c.speakerMode = mode; });
}

int32_t Body_AudioSystemManager_GetOutputStateWord() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr ? manager->constantOne : 0;
}

// Without an engine this answers 0 silently, unlike the sample rate below, which reports when
// audio is disabled.
double Body_AudioSystemManager_GetMixTime() {
  AudioSystemManager* manager = RunningAudio();
  return manager != nullptr ? manager->GetAudioTime() : 0.0;
}

int32_t Body_AudioSystemManager_GetOutputSampleRate() {
  AudioSystemManager* manager = RunningAudio();
  if (manager == nullptr) {
    ReportWhenDisabled("The output sample rate");
    return 0;
  }
  int32_t rate = 0;
  // Asks the engine for the rate in use rather than reading the setting, which may be 0 for "the
  // engine's own rate".
  if (AudioApi::EngineGetMixFormat(manager->GetEngine(), &rate, nullptr, nullptr, nullptr, nullptr, nullptr) != kAudioOk) {
    return 0;
  }
  return rate;
}

bool Body_AudioSystemManager_SetOutputSampleRate(int32_t rate) {
  return ApplyReplacedSetter("SetOutputSampleRate", [rate](AudioConfiguration& c) { c.sampleRate = rate; });
}

bool Body_AudioSystemManager_SetMixBufferLength(int32_t length) {
  return ApplyReplacedSetter("SetMixBufferLength", [length](AudioConfiguration& c) { c.mixBufferLength = length; });
}

void Body_AudioSystemManager_GetConfiguration(AudioConfiguration* configuration) {
  AudioSystemManager* manager = GetAudioSystemManager();
  const AudioConfiguration found = manager != nullptr ? manager->GetConfiguration() : AudioConfiguration{};
  // The caller's record is filled in either case, with a default-constructed one when there is no
  // manager. It crosses as raw bytes, so the script side's layout has to match AudioConfiguration
  // field for field.
  std::memcpy(static_cast<void*>(configuration), &found, sizeof found);
}

bool Body_AudioSystemManager_SetConfiguration(const AudioConfiguration* configuration) {
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager == nullptr) return false;
  AudioConfiguration wanted;
  std::memcpy(static_cast<void*>(&wanted), configuration, sizeof wanted);
  return manager->SetConfiguration(wanted);
}

bool Body_AudioSystemManager_IsDisabled() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr && manager->disableAudio;
}

// Needs neither a manager nor an engine. The script object is fetched last, after the defaults and
// the set-up, so a script does not get hold of a half-made asset; null means the asset could not
// be created.
ManagedObject* Body_SoundAsset_CreateBlank() {
  Object* created = CreateObjectOfType(&SoundAsset::typeInfo, 0, kMemoryTagConstructedObject, kCreateRegisterLocked);
  if (created == nullptr) return nullptr;
  created->ResetToDefaults();
  created->CompleteSetup(0);
  return GetOrCreateScriptObject(created);
}

// The 0 answered without a manager reads the same as a volume turned down to silence.
float Body_AudioSystemManager_GetMasterVolume() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr ? manager->GetVolume() : 0.0f;
}

void Body_AudioSystemManager_SetMasterVolume(float volume) {
  // SetVolume changes nothing while no engine runs.
  if (AudioSystemManager* manager = GetAudioSystemManager()) manager->SetVolume(volume);
}

bool Body_AudioSystemManager_GetPaused() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr && manager->paused;
}

void Body_AudioSystemManager_SetPaused(bool value) {
  if (AudioSystemManager* manager = GetAudioSystemManager()) manager->SetPaused(value);
}

// The channel is checked before the array, so a channel outside the output raises even when the
// array is null.
void Body_AudioSystemManager_GetOutputSamples(ManagedObject* samples, int32_t channel) {
  MixGroup* master = OutputGroupForChannel(channel);
  if (master == nullptr || samples == nullptr) return;
  CopyRecentSamples(master, samples, channel);
}

// Shares the channel check with GetOutputSamples, including its order: first the channel, then the
// null array.
void Body_AudioSystemManager_GetOutputSpectrum(ManagedObject* bands, int32_t channel, int32_t window) {
  MixGroup* master = OutputGroupForChannel(channel);
  if (master == nullptr || bands == nullptr) return;
  CopyFrequencyBands(master, bands, channel, window);
}

// The getters of this group report the error and still answer 0, so the calling script carries on.
float Body_AudioSystemManager_GetUnsupportedValueA() {
  ReportUnsupported("GetUnsupportedValueA");
  return 0.0f;
}
float Body_AudioSystemManager_GetUnsupportedValueB() {
  ReportUnsupported("GetUnsupportedValueB");
  return 0.0f;
}
float Body_AudioSystemManager_GetUnsupportedValueC() {
  ReportUnsupported("GetUnsupportedValueC");
  return 0.0f;
}
void Body_AudioSystemManager_SetUnsupportedValueA(float) { ReportUnsupported("SetUnsupportedValueA"); }
void Body_AudioSystemManager_SetUnsupportedValueB(float) { ReportUnsupported("SetUnsupportedValueB"); }
void Body_AudioSystemManager_SetUnsupportedValueC(float) { ReportUnsupported("SetUnsupportedValueC"); }

// Both results are zeroed before anything can fail, so each early return leaves 0 and 0 rather
// than the caller's old values.
void Body_AudioSystemManager_GetMixBufferSize(int32_t* length, int32_t* count) {
  *length = 0;
  *count = 0;
  AudioSystemManager* manager = RunningAudio();
  if (manager == nullptr) {
    ReportWhenDisabled("The mix buffer size");
    return;
  }
  // The engine writes into locals, and the caller's values change only after success; a failed
  // call cannot leave one of the two filled in.
  uint32_t bufferLength = 0;
  int32_t bufferCount = 0;
  const int32_t result = AudioApi::EngineGetMixBufferSize(manager->GetEngine(), &bufferLength, &bufferCount);
  if (result != kAudioOk) {
    ENGINE_ERROR("EngineGetMixBufferSize failed: %s", GetAudioResultText(result));
    return;
  }
  *length = static_cast<int32_t>(bufferLength);
  *count = bufferCount;
}

// Asks for the manager alone, so devices can be listed before an engine runs. Without a manager
// the script gets an empty array and not null, and can loop over it untested.
ManagedObject* Body_AudioInputDevices_GetDeviceNames() {
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager == nullptr) return NewManagedStringArray(nullptr, 0);
  const CaptureDeviceNameList& names = manager->GetCaptureDeviceNames();
  std::vector<CoreString> texts;
  texts.reserve(names.size);
  // The names are gathered into one contiguous run of strings, because NewManagedStringArray takes
  // a pointer and a count.
  for (size_t i = 0; i < names.size; ++i) texts.emplace_back(names.data[i].name);
  return NewManagedStringArray(texts.data(), texts.size());
}

// Null covers no running engine as well as an unknown device, both without a report from here.
// StartMicrophone answers with an object id, which is turned into the script's object.
ManagedObject* Body_AudioInputDevices_StartRecording(const CoreString& device, bool loop, int32_t seconds,
                                                     int32_t frequency) {
  AudioSystemManager* manager = RunningAudio();
  if (manager == nullptr) return nullptr;
  const int32_t index = RecordingDevice(manager, device);
  if (index < 0) return nullptr;
  return GetScriptObjectForObjectId(manager->StartMicrophone(index, loop, seconds, frequency));
}

// An unknown device is ignored, so ending a recording on a device that has gone does no harm.
void Body_AudioInputDevices_EndRecording(const CoreString& device) {
  AudioSystemManager* manager = RunningAudio();
  if (manager == nullptr) return;
  const int32_t index = RecordingDevice(manager, device);
  if (index >= 0) manager->StopMicrophone(index);
}

bool Body_AudioInputDevices_IsRecording(const CoreString& device) {
  AudioSystemManager* manager = RunningAudio();
  if (manager == nullptr) return false;
  const int32_t index = RecordingDevice(manager, device);
  return index >= 0 && manager->IsMicrophoneRecording(index);
}

// The 0 for no engine or an unknown device cannot be told from a recording at its very start;
// IsRecording tells the two apart.
int32_t Body_AudioInputDevices_GetRecordPosition(const CoreString& device) {
  AudioSystemManager* manager = RunningAudio();
  if (manager == nullptr) return 0;
  const int32_t index = RecordingDevice(manager, device);
  return index >= 0 ? manager->GetMicrophonePosition(index) : 0;
}

// An unknown device or a missing engine leaves the range at 0 to 0, because both ends are zeroed
// before the first test.
void Body_AudioInputDevices_GetFrequencyRange(const CoreString& device, int32_t* minimum, int32_t* maximum) {
  *minimum = 0;
  *maximum = 0;
  AudioSystemManager* manager = RunningAudio();
  if (manager == nullptr) return;
  const int32_t index = RecordingDevice(manager, device);
  if (index >= 0) manager->GetCaptureFrequencyRange(index, minimum, maximum);
}
