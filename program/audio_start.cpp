#include "program/audio_start.h"

#include <cstdint>
#include <cstdio>

#include "app/startup/data_folder.h"
#include "audio/components/sound_emitter.h"
#include "audio/components/sound_listener.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/mixer/mix_group_asset.h"
#include "audio/mixer/mixer_asset.h"
#include "audio/system/audio_api.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/system/sound_asset.h"
#include "audio/system/voice_proxy.h"
#include "files/objectfiles/object_file_registry.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/sweep/unreferenced_object_sweep.h"
#include "objects/transforms/transform.h"
#include "app/startup/startup_sounds.h"

namespace {

constexpr const char* kAudioWavOption = "audio-wav";
constexpr const char* kEffectsBankPath = "sounds/effects.bank";

// The WAV writer's path, kept for the engine's initialisation.
CoreString gWavPath;
bool gWritesWav = false;

// A length for the log: the sample count, or "unknown length" where the codec cannot tell (a tracker
// song whose order list loops, a stream).
struct LengthText {
  char text[32];
  explicit LengthText(uint32_t samples) {
    if (samples == kSoundUnknownLength) {
      std::snprintf(text, sizeof text, "unknown length");
    } else {
      std::snprintf(text, sizeof text, "%u samples", samples);
    }
  }
};

// Each sub-sound of a sound bank: its name, sample format, rate, channels and length.
void LogSubSounds(const char* path, SoundResource* bank) {
  int32_t count = 0;
  if (bank == nullptr || AudioApi::SoundGetPartCount(bank, &count) != kAudioOk) return;
  for (int32_t i = 0; i < count; ++i) {
    SoundResource* part = nullptr;
    if (AudioApi::SoundGetPart(bank, i, &part) != kAudioOk || part == nullptr) continue;
    // The name is the sound's own record: the engine's entry points hand out no names.
    char name[257] = {};
    part->GetName(name, sizeof name);
    uint32_t samples = 0;
    AudioApi::SoundGetLength(part, &samples, kAudioUnitSamples);
    int32_t format = 0, channels = 0;
    float frequency = 0.0f;
    AudioApi::SoundGetFormat(part, nullptr, &format, &channels, nullptr);
    AudioApi::SoundGetDefaults(part, &frequency, nullptr, nullptr, nullptr);
    LogFormatted("audio: %s: sub-sound %d \"%s\": format %d, %.0f Hz, %d channel%s, %s\n", path, static_cast<int>(i),
                 name, format, frequency, channels, channels == 1 ? "" : "s", LengthText(samples).text);
  }
}

// The effects bank is opened and described, not played: it shows the fixed-header bank codec.
void DescribeEffectsBank(AudioEngine* engine) {
  const CoreString path = JoinFolderPath(GetDataFolderPath(), kEffectsBankPath);
  SoundResource* bank = nullptr;
  const int32_t result = AudioApi::EngineCreateSoundResource(engine, path.CStr(), 0, nullptr, &bank);
  if (result != kAudioOk) {
    LogFormatted("audio: %s could not be opened (%d)\n", kEffectsBankPath, static_cast<int>(result));
    return;
  }
  LogFormatted("audio: %s: codec type %d\n", kEffectsBankPath, bank->codec != nullptr ? bank->codec->descriptor.soundType : 0);
  LogSubSounds(kEffectsBankPath, bank);
  AudioApi::SoundRelease(bank);
}

// What the engine made of a start-up sound: its codec, rate, channels and length.
void LogStartupSoundFormat(const SoundAsset& asset) {
  const SoundResourceEntry* entry = asset.handle.GetEntry();
  const SoundResource* sound = entry != nullptr ? entry->playable : nullptr;
  if (sound == nullptr) return;
  SoundResource* playable = entry->playable;
  uint32_t samples = 0;
  AudioApi::SoundGetLength(playable, &samples, kAudioUnitSamples);
  int32_t channels = 0;
  float frequency = 0.0f;
  AudioApi::SoundGetFormat(playable, nullptr, nullptr, &channels, nullptr);
  AudioApi::SoundGetDefaults(playable, &frequency, nullptr, nullptr, nullptr);
  LogFormatted("audio: %s: codec type %d, %.0f Hz, %d channel%s, %s\n", asset.resource.path.CStr(),
               sound->codec != nullptr ? sound->codec->descriptor.soundType : 0, frequency, channels,
               channels == 1 ? "" : "s", LengthText(samples).text);
  // A bank's sub-sounds, when the asset plays one of them.
  if (entry->sound != nullptr && entry->sound != sound) LogSubSounds(asset.resource.path.CStr(), entry->sound);
}

// The engine group of the sample mixer's child group, when the global-managers file holds the sample
// mixer (null otherwise). The mixer is built, registered with the audio manager (which updates it
// every frame) and kept from the sweep of unreferenced objects with its groups.
MixGroup* SampleMixerGroup(ObjectFileRegistry& registry, const CoreString& managers) {
  MixerAsset* mixer = AsMixerAsset(LoadObjectFromFile(registry.ObjectIdForPath(managers, kSampleMixerLocalId)));
  if (mixer == nullptr) return nullptr;
  MixGroupAsset* group =
      AsMixGroupAsset(LoadObjectFromFile(registry.ObjectIdForPath(managers, kSampleMixerChildGroupLocalId)));
  for (Object* object : {static_cast<Object*>(mixer), static_cast<Object*>(group)}) {
    if (object != nullptr) object->SetPerObjectBits(object->GetPerObjectBits() | kPerObjectKeepFromSweep);
  }
  mixer->Register();
  MixGroup* unit = group != nullptr ? mixer->GetGroupUnit(group->groupId) : nullptr;
  float decibels = 0.0f;
  const int32_t index =
      group != nullptr && mixer->definition != nullptr ? FindGroupById(*mixer->definition, group->groupId) : -1;
  if (index >= 0 && mixer->instance != nullptr) decibels = mixer->instance->currentValues[mixer->definition->Groups()[index].volumeParameter];
  LogFormatted("audio: mixer %s: %u groups, group %s at %.1f dB %s\n", mixer->GetName(),
               mixer->definition != nullptr ? mixer->definition->groupCount : 0u,
               group != nullptr ? group->GetName() : "(missing)", static_cast<double>(decibels),
               unit != nullptr ? "takes the fanfare" : "could not be built");
  return unit;
}

// The start-up sounds of the global-managers file, each on its own voice at its mix clock
// position; with the sample mixer the fanfare plays through the mixer's child group.
void PlayStartupSounds() {
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  if (registry == nullptr) return;
  const CoreString managers = JoinFolderPath(GetDataFolderPath(), kGlobalManagersFileName);
  MixGroup* mixerGroup = SampleMixerGroup(*registry, managers);
  for (const StartupSound& sound : kStartupSounds) {
    if (sound.localId == kEmitterPlayedStartupSoundId) {
      LogFormatted("audio: start-up sound %s (%s) is left to the scene's sound emitter\n", sound.name, sound.path);
      continue;
    }
    SoundAsset* asset = AsSoundAsset(LoadObjectFromFile(registry->ObjectIdForPath(managers, sound.localId)));
    if (asset == nullptr) {
      LogFormatted("audio: start-up sound %lld is not in the global managers\n", static_cast<long long>(sound.localId));
      continue;
    }
    // Nothing in a scene refers to them: kept from the sweep of unreferenced objects, they play on
    // across scene loads.
    asset->SetPerObjectBits(asset->GetPerObjectBits() | kPerObjectKeepFromSweep);
    VoiceProxy* voice = asset->CreateVoice(false, static_cast<uint32_t>(sound.mixClockStart >> 32),
                                           static_cast<uint32_t>(sound.mixClockStart));
    // Each plays once: engine sounds are made looping so that voices may loop, and these do not.
    // They belong to no place in the scene: heard alike wherever the listener stands.
    if (voice != nullptr) {
      voice->SetLoop(false);
      voice->Set3DLevel(0.0f);
      if (mixerGroup != nullptr && sound.localId == kMixerPlayedStartupSoundId) voice->SetMixGroup(mixerGroup);
    }
    LogFormatted("audio: start-up sound %s (%s, sub-sound %d) %s at mix clock %llu\n", asset->GetName(),
                 asset->resource.path.CStr(), static_cast<int>(asset->subsoundIndex),
                 voice != nullptr ? "starts" : "could not start", static_cast<unsigned long long>(sound.mixClockStart));
    LogStartupSoundFormat(*asset);
  }
}

// Audio stops when the quit is accepted, before the engine core shuts down and destroys the manager.
int32_t StopAudioAtQuit() {
  StopAudio();
  return 0;
}

}  // namespace

int32_t ChooseAudioOutputKind(bool batchMode, bool writesWav) {
  if (!batchMode) return kOutputKindDefault;
  return writesWav ? kOutputKindWavWriter : kOutputKindNoSoundNonRealtime;
}

void ChooseAudioOutput(bool batchMode) {
  gWavPath = GetCommandLineOptionValue(kAudioWavOption);
  gWritesWav = batchMode && HasCommandLineOption(kAudioWavOption);
  AudioOutputChoice choice;
  choice.outputKind = ChooseAudioOutputKind(batchMode, gWritesWav);
  choice.initData = gWritesWav ? const_cast<char*>(gWavPath.CStr()) : nullptr;
  SetAudioOutputChoice(choice);
}

bool StartAudio() {
  AudioSystemManager* manager = GetAudioSystemManager();
  AudioEngine* engine = manager != nullptr ? manager->GetEngine() : nullptr;
  if (engine == nullptr) {
    ENGINE_ERROR("audio: the audio system did not start%s; the game runs without sound",
                 manager == nullptr ? " (no audio manager)" : "");
    return false;
  }
  int32_t rate = 0, format = 0, channels = 0, bits = 0;
  AudioApi::EngineGetMixFormat(engine, &rate, &format, &channels, nullptr, nullptr, &bits);
  uint32_t length = 0;
  int32_t count = 0;
  AudioApi::EngineGetMixBufferSize(engine, &length, &count);
  const OutputDescriptor& descriptor = engine->output->descriptor;
  const bool writing = gWritesWav && descriptor.type == kOutputKindWavWriter;
  LogFormatted("audio: engine %d, output type %d (%s), %d Hz, %d channels, %d-bit, %u x %d frames%s%s\n",
               engine->engineIndex, descriptor.type, descriptor.name, rate, channels, bits, length, count,
               writing ? ", writing " : "", writing ? gWavPath.CStr() : "");
  PlayStartupSounds();
  DescribeEffectsBank(engine);
  GetEngineEventList(kEventListQuitRequested).Add(&StopAudioAtQuit);
  return true;
}

void StopAudio() {
  AudioSystemManager* manager = GetAudioSystemManager();
  AudioEngine* engine = manager != nullptr ? manager->GetEngine() : nullptr;
  if (engine == nullptr) return;
  // The output stops first: the shutdown's own settling updates then add nothing to a written file,
  // which holds exactly one block per frame.
  if (engine->output != nullptr && engine->output->descriptor.stop != nullptr)
    engine->output->descriptor.stop(engine->output->PrepareState());
  uint32_t high = 0, low = 0;
  AudioApi::EngineGetMixClock(engine, &high, &low);
  const uint64_t frames = static_cast<uint64_t>(high) << 32 | low;
  uint32_t length = 0;
  AudioApi::EngineGetMixBufferSize(engine, &length, nullptr);
  manager->ShutdownAudio();
  LogFormatted("audio: engine closed after %llu frames mixed (%llu blocks)\n", static_cast<unsigned long long>(frames),
               static_cast<unsigned long long>(length != 0 ? frames / length : 0));
}

void LogFirstListenerPose() {
  static bool logged = false;
  if (logged) return;
  AudioSystemManager* manager = GetAudioSystemManager();
  const SoundListener* listener = manager != nullptr ? manager->GetFirstListener() : nullptr;
  if (listener == nullptr || !listener->poseGiven) return;
  logged = true;
  const Entity* entity = listener->GetOwner();
  const Float3& p = listener->lastPosition;
  const Float3& f = listener->lastForward;
  const Float3& u = listener->lastUp;
  LogFormatted("audio: listener on %s at (%.3f, %.3f, %.3f), forward (%.3f, %.3f, %.3f), up (%.3f, %.3f, %.3f)\n",
               entity != nullptr ? entity->GetName() : "(no entity)", p.x, p.y, p.z, f.x, f.y, f.z, u.x, u.y, u.z);
}

void LogFirstEmitter() {
  static bool logged = false;
  if (logged) return;
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager == nullptr || manager->GetFirstListener() == nullptr) return;
  for (size_t i = 0; i < manager->activeEmitters.Size(); ++i) {
    const auto* emitter = dynamic_cast<const SoundEmitter*>(manager->activeEmitters[i]);
    const VoiceProxy* voice = emitter != nullptr ? emitter->mainVoice.Get() : nullptr;
    const TransformComponent* transform = emitter != nullptr ? GetTransformOfEntity(emitter->GetOwner()) : nullptr;
    if (voice == nullptr || transform == nullptr) continue;
    logged = true;
    const SoundAsset* asset = emitter->ResolveSound();
    const Entity* entity = emitter->GetOwner();
    LogFormatted("audio: sound emitter on %s plays %s (%s)%s, %.3f from the listener, rolloff mode %d, gain %.3f, "
                 "blend %.3f\n",
                 entity != nullptr ? entity->GetName() : "(no entity)", asset != nullptr ? asset->GetName() : "(none)",
                 asset != nullptr ? asset->resource.path.CStr() : "", emitter->loop ? " looped" : "",
                 emitter->DistanceToListener(transform->GetWorldPosition()),
                 static_cast<int>(emitter->rolloffMode), emitter->ComputeListenerGain(), emitter->GetSpatialBlend());
    return;
  }
}
