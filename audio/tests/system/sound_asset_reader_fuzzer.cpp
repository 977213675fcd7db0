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

template <class T>
DynamicArray<uint8_t> Write(T& object) {
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  object.Transfer(writer);
  writer.writer.Finish();
  return bytes;
}

// The written form reads back into a fresh object whose written form is the same.
template <class T>
void CheckWrittenFormIsStable(T& object) {
  DynamicArray<uint8_t> written = Write(object);
  T copy(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<BinaryReader>(copy, written.data, written.size);
  DynamicArray<uint8_t> again = Write(copy);
  if (again.size != written.size || (written.size != 0 && std::memcmp(again.data, written.data, written.size) != 0)) {
    std::abort();
  }
  again.FreeStorage();
  written.FreeStorage();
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
