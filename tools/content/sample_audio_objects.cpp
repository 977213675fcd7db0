#include "tools/content/sample_audio_objects.h"

#include "app/startup/startup_sounds.h"
#include "audio/mixer/mixer_asset.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "files/objectfiles/object_file_writer.h"
#include "objects/core/object_table.h"
#include "tools/content/sample_sounds.h"
#include "tools/content/sample_tracker.h"

namespace {

// What the content tool knows of each start-up sound's data, in the table's order: the tone (1 s of
// 440 Hz, mono), the sample bank's first sound, the chime, the fanfare, and the tracker tune, which
// the engine renders at its mix rate and streams.
struct SoundFacts {
  int32_t frequency;
  int32_t channels;
  float seconds;
  int32_t loadType;
};
constexpr SoundFacts kFacts[] = {
    {44100, 1, 1.0f, kDecompressOnLoad},
    {48000, 2, 1.0f, kDecompressOnLoad},
    {kSampleChimeRate, 2, static_cast<float>(kSampleChimeFrames) / static_cast<float>(kSampleChimeRate), kDecompressOnLoad},
    {kSampleFanfareRate, 2, static_cast<float>(kSampleFanfareFrames) / static_cast<float>(kSampleFanfareRate),
     kDecompressOnLoad},
    {48000, 2, kSampleTuneSeconds, kStreaming},
};
static_assert(sizeof kFacts / sizeof kFacts[0] == sizeof kStartupSounds / sizeof kStartupSounds[0]);

}  // namespace

void RegisterSampleAudioClasses() {
  RegisterAudioSystemManagerClass();
  RegisterSoundAssetClasses();
  RegisterMixerAssetClasses();
}

bool AddSampleAudioObjects(ObjectFileWriter& writer, std::vector<Object*>& made) {
  Object* manager = CreateObjectOfType(&AudioSystemManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  if (manager == nullptr) return false;
  manager->ResetToDefaults();
  made.push_back(manager);
  if (!writer.AddObject(kAudioManagerLocalId, *manager)) return false;
  for (size_t i = 0; i < sizeof kStartupSounds / sizeof kStartupSounds[0]; ++i) {
    const StartupSound& sound = kStartupSounds[i];
    SoundAsset* asset =
        AsSoundAsset(CreateObjectOfType(&SoundAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    if (asset == nullptr) return false;
    made.push_back(asset);
    const SoundFacts& facts = kFacts[i];
    asset->SetName(sound.name);
    asset->frequency = facts.frequency;
    asset->channels = facts.channels;
    asset->bitsPerSample = 16;
    asset->length = facts.seconds;
    asset->loadType = facts.loadType;
    asset->subsoundIndex = sound.subSound;
    // Opened when a voice asks for it, not when the file is read.
    asset->preloadData = false;
    asset->resource.path.Assign(sound.path);
    if (!writer.AddObject(sound.localId, *asset)) return false;
  }
  return true;
}
