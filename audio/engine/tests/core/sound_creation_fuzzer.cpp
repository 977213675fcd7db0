// Arbitrary bytes as a sound from memory, created through every codec the engine registers, as a
// sample, as a sample kept compressed and as a stream (whose ring is then refilled twice more): every answer is an engine result
// code, a sound made is released, and the engine's memory comes back to where it was before each input. The output mixes only when the engine is updated, so no feeder
// thread applies the graph changes of a creation or release while the memory is counted; an update
// before each count applies them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/platform/platform_heap.h"

namespace {

// The engine's memory comes through these, which refuse a block of more than 16 MiB as a console
// with a small sound budget would: a header may ask for rings of hundreds of megabytes, and zeroing
// them cost more than everything else an input does. What is refused takes the engine's own
// out-of-memory path.
constexpr uint32_t kLargestBlock = 16u << 20;
void* CappedAllocate(uint32_t size, uint32_t flags, uint32_t reserved) {
  return size <= kLargestBlock ? PlatformHeapAllocate(size, flags, reserved) : nullptr;
}
void* CappedReallocate(void* block, uint32_t size, uint32_t flags, uint32_t reserved) {
  return size <= kLargestBlock ? PlatformHeapReallocate(block, size, flags, reserved) : nullptr;
}

AudioEngine* Engine() {
  static AudioEngine* engine = [] {
    if (GetAudioMemory().SetCallbacks(&CappedAllocate, &CappedReallocate, &PlatformHeapFree) != kAudioOk) std::abort();
    AudioEngine* made = nullptr;
    if (AudioEngineCreate(&made) != kAudioOk || made->SelectOutputKind(kOutputKindNoSoundNonRealtime) != kAudioOk)
      std::abort();
    // The decoder pools of samples kept compressed are the engine's for its life: made at its start.
    for (int32_t& count : made->decoderPoolCounts) count = 2;
    if (made->Init(8, 0, nullptr) != kAudioOk) std::abort();
    return made;
  }();
  return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  AudioEngine* engine = Engine();
  engine->Update();
  const uint32_t before = GetAudioMemory().CurrentBytes();
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(size);
  for (const uint32_t mode :
       {kSoundOpenMemory, kSoundOpenMemory | kSoundCompressedInMemory, kSoundOpenMemory | kSoundStreamMode}) {
    SoundResource* sound = nullptr;
    const int32_t result = engine->CreateSoundResource(bytes, mode, &info, &sound);
    if (result < 0 || result >= kAudioResultCodeCount) std::abort();
    if ((result == kAudioOk) != (sound != nullptr)) std::abort();
    if (sound != nullptr && sound->IsStream()) {
      for (int fill = 0; fill < 2; ++fill) {
        const int32_t filled = static_cast<StreamSound*>(sound)->FillRing();
        if (filled < 0 || filled >= kAudioResultCodeCount) std::abort();
      }
    }
    // Parts first: their parent only detaches them.
    for (int32_t i = 0; sound != nullptr && i < sound->partCount; ++i)
      if (sound->parts[i] != nullptr && sound->parts[i]->Release() != kAudioOk) std::abort();
    if (sound != nullptr && sound->Release() != kAudioOk) std::abort();
  }
  engine->Update();
  if (GetAudioMemory().CurrentBytes() != before) std::abort();
  return 0;
}
