/*
 * Pulls input blocks through Fetch into a two-block ring and converts them into the output block
 * that Read hands out. Create lays out the memory, sets the step and primes the ring. From then on
 * writeIndex and position follow each other around the ring, and blocksToFetch holds the blocks
 * still owed, even from one Read to the next. A block may be overwritten only once the position
 * has left it, which is why Read cuts its work into runs.
 */
#include "audio/engine/core/resample_unit.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_clock.h"

namespace {

constexpr char kResampleUnitName[] = "Resampler";
constexpr SamplePosition kBoundaryStep = 256;

}  // namespace

int32_t ResampleUnit::Create(AudioEngine* engine, int32_t channels, int32_t inputRate, ResampleUnit** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  if (engine == nullptr || channels < 1 || inputRate <= 0 || engine->mixBlockLength <= 0 ||
      channels > std::max(engine->outputChannels, engine->maxInputChannels))
    return kAudioInvalidArgument;
  const uint32_t block = static_cast<uint32_t>(engine->mixBlockLength);
  const size_t width = static_cast<size_t>(channels);
  // One allocation: the ring with its guard, then the unit's output block, each 16-byte aligned.
  const size_t ringFloats = (2 * static_cast<size_t>(block) + 2 * kGuardFrames) * width;
  const size_t outputFloats = static_cast<size_t>(block) * width;
  // The 32 spare bytes cover both roundings below: up to 15 bytes to align the ring and up to 3
  // floats (12 bytes) to align the output block.
  void* allocation =
      GetAudioMemory().AllocateZeroed(sizeof(float) * (ringFloats + outputFloats) + 32, __FILE__, __LINE__, 0);
  if (allocation == nullptr) return kAudioOutOfMemory;
  void* memory = GetAudioMemory().AllocateZeroed(sizeof(ResampleUnit), __FILE__, __LINE__, 0);
  if (memory == nullptr) {
    GetAudioMemory().Free(allocation, __FILE__, __LINE__);
    return kAudioOutOfMemory;
  }
  ResampleUnit* unit = new (memory) ResampleUnit();
  unit->ownsMemory = true;
  unit->allocation_ = allocation;
  unit->ring = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(allocation) + 15) & ~uintptr_t{15});
  unit->output_ = unit->ring + ((ringFloats + 3) & ~size_t{3});
  unit->AttachToEngine(engine);
  EffectDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  std::memcpy(descriptor.name, kResampleUnitName, sizeof(kResampleUnitName));
  descriptor.version = kEffectPluginVersion;
  descriptor.unitKind = kUnitKindInternal;
  descriptor.instanceSize = sizeof(ResampleUnit);
  const int32_t result = unit->InitFromDescriptor(&descriptor);
  if (result != kAudioOk) {
    // The node leaves its list while the unit still exists, the destructor then frees the sample
    // allocation, and the unit's own memory goes last.
    AudioList::Unlink(&unit->engineNode);
    unit->~ResampleUnit();
    GetAudioMemory().Free(memory, __FILE__, __LINE__);
    return result;
  }
  unit->channelCount = channels;
  unit->inputBlock = block;
  unit->ringLength = 2 * block;
  unit->SetInputRate(inputRate);
  unit->ResetRing();
  *out = unit;
  return kAudioOk;
}

ResampleUnit::~ResampleUnit() {
  GetAudioMemory().Free(allocation_, __FILE__, __LINE__);
  allocation_ = nullptr;
}

int32_t ResampleUnit::ResetRing() {
  writeIndex = 0;
  blocksToFetch = 2;
  position = MakeSamplePosition(kGuardFrames, 0);
  lastTick_ = 0xFFFFFFFFu;
  return kAudioOk;
}

int32_t ResampleUnit::SetInputRate(int32_t rate) {
  if (rate <= 0 || engine_ == nullptr || engine_->mixRate <= 0) return kAudioInvalidArgument;
  // Input frames per output frame in 32.32 fixed point, truncated: 44100 into 48000 gives 0.91875,
  // stored as 3946001203. Equal rates give exactly 1.0, which Read turns into a plain copy.
  step = static_cast<SamplePosition>(static_cast<double>(rate) / engine_->mixRate * 4294967296.0);
  return kAudioOk;
}

void ResampleUnit::Fetch(uint32_t tick, int32_t speakerLayout) {
  const size_t width = static_cast<size_t>(channelCount);
  float* at = ring + static_cast<size_t>(writeIndex) * width;
  // The inputs count as not read this tick, so that a second block can be pulled in it.
  StampTick(tick - 1);
  float* block = nullptr;
  int32_t blockChannels = 0;
  const int32_t result = EffectUnit::Read(&block, &blockChannels, inputBlock, speakerLayout, channelCount, tick);
  // A failed, empty or silent read still fills a whole block with zeros, so the ring advances by
  // one block per call whatever the inputs do.
  if (result != kAudioOk || block == nullptr || blockChannels <= 0 || (flags & kUnitSilent) != 0) {
    std::memset(at, 0, sizeof(float) * inputBlock * width);
  } else {
    const size_t given = static_cast<size_t>(blockChannels);
    for (size_t frame = 0; frame < inputBlock; ++frame)
      for (size_t c = 0; c < width; ++c) at[frame * width + c] = c < given ? block[frame * given + c] : 0.0f;
  }
  // The position stays below R + G and the spline looks three frames further, so with R = 2048 the
  // last frame touched is 2054, inside the guard that ends at 2055.
  if (writeIndex == 0)
    std::memcpy(ring + static_cast<size_t>(ringLength) * width, ring, sizeof(float) * 2 * kGuardFrames * width);
  writeIndex += inputBlock;
  if (writeIndex >= ringLength) writeIndex = 0;
}

int32_t ResampleUnit::Read(float** block, int32_t* blockChannels, uint32_t frames, int32_t speakerLayout, int32_t,
                           uint32_t tick) {
  if (engine_ == nullptr || output_ == nullptr) return kAudioInternal;
  if (block != nullptr) *block = nullptr;
  if (blockChannels != nullptr) *blockChannels = 0;
  if (endTick != nullptr && tick >= *endTick) return kAudioOk;
  // A second reader in the same tick gets the finished block; producing again would advance the
  // position twice.
  if (tick == lastTick_) {
    if (block != nullptr) *block = output_;
    if (blockChannels != nullptr) *blockChannels = channelCount;
    return kAudioOk;
  }
  frames = std::min<uint32_t>(frames, inputBlock);
  const bool profiling = (engine_->initFlags & kAudioInitProfiling) != 0;
  uint32_t started = 0;
  if (profiling) GetAudioClockMicroseconds(&started);
  bool silent = true;
  const size_t width = static_cast<size_t>(channelCount);
  const AudioResampler resample = AudioResamplerFor(engine_->resampler, step);
  uint32_t produced = 0;
  while (produced < frames) {
    while (blocksToFetch > 0) {
      Fetch(tick, speakerLayout);
      silent = silent && (flags & kUnitSilent) != 0;
      --blocksToFetch;
    }
    const uint32_t left = frames - produced;
    uint32_t run = left;
    if (step > kBoundaryStep) {
      // The run ends where the position leaves the input block it is in.
      const uint64_t k = (SampleWhole(position) - kGuardFrames) / inputBlock;
      const SamplePosition boundary = MakeSamplePosition(static_cast<uint32_t>(kGuardFrames + inputBlock * (k + 1)), 0);
      // Rounded up, so the run's last step reaches or passes the boundary. With 1024-frame blocks,
      // position 4 and step 2.0, the boundary is 1028 and runs is 512: a 1024-frame Read makes two
      // runs with a fetch between them and leaves one fetch owed to the next Read. The step test
      // above also keeps 0 out of this division.
      const SamplePosition runs = boundary > position ? (boundary - position + step - 1) / step : 0;
      if (runs <= left) {
        run = static_cast<uint32_t>(runs);
        blocksToFetch = 1;
      }
    }
    float* out = output_ + static_cast<size_t>(produced) * width;
    if (step == kFixedOne) {
      std::memcpy(out, ring + static_cast<size_t>(SampleWhole(position)) * width, sizeof(float) * run * width);
      position += static_cast<SamplePosition>(run) << 32;
    } else if (run > 0) {
      resample(out, static_cast<int32_t>(run), ring, kSampleFormatFloat, &position, step, channelCount);
    }
    produced += run;
    // Frames R to R + 7 repeat frames 0 to 7, so stepping back by R continues on the same samples
    // and leaves the position at G or above, as the block arithmetic needs.
    if (SampleWhole(position) >= ringLength + kGuardFrames) position -= static_cast<SamplePosition>(ringLength) << 32;
  }
  if (silent) flags |= kUnitSilent;
  else flags &= ~kUnitSilent;
  lastTick_ = tick;
  tickStamp = tick;
  if (profiling) {
    uint32_t now = 0;
    GetAudioClockMicroseconds(&now);
    loadMicroseconds = now - started;
  }
  if (block != nullptr) *block = output_;
  if (blockChannels != nullptr) *blockChannels = channelCount;
  return kAudioOk;
}
