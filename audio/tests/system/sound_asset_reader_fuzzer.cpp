// Arbitrary bytes read as a stored AudioSystemManager (class 11), SoundAssetBase (271) and SoundAsset
// (83) by the binary, the byte-swapping and the named reader: whatever was read, nothing crashes, a
// manager's consistency check leaves its counts in range, and the written form of what was read
// reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void RegisterClasses() {
  RegisterAudioSystemManagerClass();
  RegisterSoundAssetClasses();
}

void CheckManager(AudioSystemManager& manager) {
  CheckWrittenFormIsStable(manager);
  manager.ClampSettings();
  if (manager.realVoiceCount < 1 || manager.realVoiceCount > 255) std::abort();
  if (manager.virtualVoiceCount < 1 || manager.virtualVoiceCount > 4095) std::abort();
  if (manager.speakerMode < 1 || manager.speakerMode > 7) std::abort();
  if (manager.sampleRate < 0 || manager.sampleRate > 96000) std::abort();
  if (!(manager.volume >= 0.0f && manager.volume <= 1.0f)) std::abort();
}

void CheckAsset(SoundAsset& asset) {
  CheckWrittenFormIsStable(asset);
  // Without a running audio system the mode is still computed and nothing opens.
  (void)asset.ComputeEngineMode();
  asset.QueuePreload();
  asset.Activate(2);
  if (asset.pendingEntry != nullptr || !asset.handle.IsEmpty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] { RegisterClasses(); })) std::abort();
  ReadInEveryForm<AudioSystemManager>(data, size, "AudioSystemManager", CheckManager);
  ReadInEveryForm<SoundAssetBase>(data, size, "SoundAssetBase",
                                  [](SoundAssetBase& base) { CheckWrittenFormIsStable(base); });
  ReadInEveryForm<SoundAsset>(data, size, "SoundAsset", CheckAsset);
  return 0;
}
