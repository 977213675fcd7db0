// The audio tests' fixture: the object system with the audio classes, a recording engine behind the
// entry-point table, and a manager in global slot 3 (not started until a test asks).
#pragma once

#include <gtest/gtest.h>

#include "audio/components/audio_filters.h"
#include "audio/components/reverb_volume.h"
#include "audio/components/sound_listener.h"
#include "audio/system/audio_main_thread.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "audio/tests/support/recording_audio_engine.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"

// Classes a test adds to the registry besides the audio ones (set before SetUp).
inline void (*gAudioTestExtraClasses)() = nullptr;

inline void RegisterAudioTestClasses() {
  if (gAudioTestExtraClasses != nullptr) gAudioTestExtraClasses();
  RegisterAudioSystemManagerClass();
  RegisterSoundAssetClasses();
  ReverbVolume::RegisterClass();
  RegisterAudioFilterClasses();
  RegisterSoundListenerClasses();
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAudioThreadViolationAborts(true);
    ASSERT_TRUE(StartObjectSystem(&RegisterAudioTestClasses));
    manager = static_cast<AudioSystemManager*>(
        CreateObjectOfType(&AudioSystemManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(manager, nullptr);
    SetGlobalSlot(kSlotAudioSystemManager, manager);
  }
  void TearDown() override {
    if (manager != nullptr) {
      manager->ShutdownAudio();
      SetGlobalSlot(kSlotAudioSystemManager, nullptr);
      DestroyObjectNow(manager);
    }
    StopObjectSystem();
  }
  // Starts audio on the recording engine.
  void Start() {
    manager->ApplySettings();
    ASSERT_NE(manager->GetEngine(), nullptr);
  }
  SoundAsset* NewAsset(const char* path, uint64_t offset = 0, uint64_t size = 1000) {
    auto* asset =
        AsSoundAsset(CreateObjectOfType(&SoundAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    asset->resource.path.Assign(path);
    asset->resource.offset = offset;
    asset->resource.size = size;
    asset->channels = 2;
    asset->frequency = 44100;
    asset->length = 1.0f;
    return asset;
  }

  RecordingAudioEngine engine;
  AudioSystemManager* manager = nullptr;
};
