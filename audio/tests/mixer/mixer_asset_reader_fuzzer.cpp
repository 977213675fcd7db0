// Arbitrary bytes read as a stored MixerAsset (class 240), MixSnapshotAsset (272) and MixGroupAsset
// (273) by the binary, the byte-swapping and the named reader: nothing crashes, the group and
// snapshot assets' written forms read back to the same bytes, and a mixer whose definition fails its
// checks builds no live mixer (one that passes is built on the recording engine and torn down).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/mixer/mix_group_asset.h"
#include "audio/mixer/mix_snapshot_asset.h"
#include "audio/mixer/mixer_asset.h"
#include "audio/tests/support/recording_audio_engine.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void CheckMixer(MixerAsset& mixer) {
  if (mixer.definition == nullptr) return;
  RecordingAudioEngine engine;
  engine.trackGroupChains = true;
  engine.blockLength = 64;
  AudioEngine* audio = nullptr;
  AudioApi::AudioEngineCreate(&audio);
  const bool valid = mixer.definition->Validate();
  MixerInstance* instance = MixerInstance::Create(mixer.definition, audio, mixer.allocator, 0, true);
  if (!valid && instance != nullptr) std::abort();
  if (instance != nullptr) {
    instance->Update(0.02f, audio, 1e-3f);
    instance->Destroy(audio, mixer.allocator);
  }
  // The written form of what was read reads again.
  DynamicArray<uint8_t> written = WriteTransferredForm(mixer);
  MixerAsset copy(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<BinaryReader>(copy, written.data, written.size);
  written.FreeStorage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] { RegisterMixerAssetClasses(); })) std::abort();
  ReadInEveryForm<MixerAsset>(data, size, "MixerAsset", CheckMixer);
  ReadInEveryForm<MixSnapshotAsset>(data, size, "MixSnapshotAsset",
                                    [](MixSnapshotAsset& asset) { CheckWrittenFormIsStable(asset); });
  ReadInEveryForm<MixGroupAsset>(data, size, "MixGroupAsset",
                                 [](MixGroupAsset& asset) { CheckWrittenFormIsStable(asset); });
  return 0;
}
