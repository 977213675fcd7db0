#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"

#include <cstdlib>
#include <vector>

#include "audio/engine/codecs/trackers/tracker_module.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/connection_pool.h"

namespace {

// What an input decodes is bounded: the parsers and the first blocks of decoding are what bytes
// steer, and a module or stream played for minutes would leave the fuzzer a few inputs a second.
constexpr uint32_t kReadBytes = 4096;
// A compressed codec decodes to a position it seeks to: three seeks, each in a unit drawn from the
// input, and one block read, reach its paths at a third of eight seeks' and two blocks' cost.
constexpr uint32_t kReadLimit = 4u << 10;
constexpr uint32_t kSeekReadBytes = 512;
constexpr int kSeeks = 3;

void Check(int32_t result) { CheckFuzzResult(result); }

}  // namespace

void CheckFuzzResult(int32_t result) {
  if (result < 0 || result >= kAudioResultCodeCount) std::abort();
}

void FuzzReadToEnd(CodecInstance* codec, uint32_t limitBytes) {
  if (codec->descriptor.read == nullptr) return;
  static unsigned char buffer[kReadBytes];
  for (uint32_t total = 0; total < limitBytes;) {
    uint32_t got = 0;
    const int32_t result = codec->Read(buffer, kReadBytes, &got);
    Check(result);
    if (got > kReadBytes) std::abort();
    if (result != kAudioOk || got == 0) return;
    total += got;
  }
}

void FuzzSeekAtRandom(CodecInstance* codec, const uint8_t* bytes, size_t size, int seeks, uint32_t timeRangeMs,
                      bool queryLength) {
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size && i < 64; ++i) seed = (seed ^ bytes[i]) * 16777619u;
  static unsigned char buffer[kSeekReadBytes];
  const uint32_t units[] = {kAudioUnitMilliseconds, kAudioUnitSamples, kAudioUnitSampleBytes, kAudioUnitFileBytes};
  for (int k = 0; k < seeks; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t unit = units[seed >> 30];
    seed = seed * 1664525u + 1013904223u;
    const uint32_t range = unit == kAudioUnitMilliseconds ? timeRangeMs
                           : unit == kAudioUnitSamples    ? timeRangeMs * 48u
                                                          : static_cast<uint32_t>(size) * 4u;
    Check(codec->Seek(-1, seed % (range + 1u), unit));
    uint32_t got = 0;
    if (codec->descriptor.read != nullptr) Check(codec->Read(buffer, kSeekReadBytes, &got));
    if (got > kSeekReadBytes) std::abort();
    uint32_t at = 0;
    Check(codec->GetPosition(&at, unit));
    if (queryLength) Check(codec->GetLength(&at, unit));
  }
}

AudioEngine* MakeWarmFuzzEngine(int depths, int connections) {
  AudioEngine* made = nullptr;
  if (AudioEngineCreate(&made) != kAudioOk || made->SelectOutputKind(kOutputKindNoSoundNonRealtime) != kAudioOk ||
      made->Init(8, 0, nullptr) != kAudioOk)
    std::abort();
  for (int depth = 0; depth < depths; ++depth)
    if (made->buffers.Depth(depth) == nullptr) std::abort();
  std::vector<Connection*> held(static_cast<size_t>(connections));
  for (Connection*& connection : held)
    if (made->connections.Allocate(&connection, true) != kAudioOk) std::abort();
  for (Connection* connection : held) made->connections.Free(connection, true);
  // Modules measure and seek by walking their song: a song's first minutes at speed 1 (about 50 ticks a
  // second) are enough for every loop and jump to be walked, and an input with loops that never end
  // stops in milliseconds.
  SetTrackerTickLimit(int64_t{1} << 13);
  return made;
}

int FuzzOneCodec(const CodecDescriptor* descriptor, const uint8_t* bytes, size_t size, uint32_t extraMode,
                 AudioEngine* engine) {
  if (size < 2 || size > 1 << 20) return 0;
  const uint32_t before = GetAudioMemory().CurrentBytes();
  const bool seekable = (bytes[0] & 1) != 0;
  const uint32_t mode = ((bytes[0] & 2) != 0 ? kSoundCompressedInMemory : 0u) | extraMode;
  {
    PluginRegistry registry;
    CodecInstance* codec = nullptr;
    if (registry.CreateCodecInstance(descriptor, &codec) != kAudioOk) std::abort();
    codec->engine = engine;
    MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes + 1, static_cast<uint32_t>(size - 1));
    if (file == nullptr) std::abort();
    if (seekable) file->Init(nullptr, 0, 0);
    else file->Init(nullptr, 2048, 2048);
    Check(file->Open(nullptr, 0, false, nullptr, 0));
    if (!seekable) file->SetFlags(0, kAudioFileSeekable);
    codec->AttachFile(file);
    SoundCreateInfo info;
    info.channels = 1 + bytes[0] % 3;
    info.rate = 44100;
    info.format = 2;
    const int32_t opened = descriptor->open(&codec->state, mode, &info);
    Check(opened);
    if (opened == kAudioOk) {
      FuzzReadToEnd(codec, kReadLimit);
      // Time positions stay within the first few blocks of a compressed stream.
      FuzzSeekAtRandom(codec, bytes, size, kSeeks, 60u, false);
      if (descriptor->isReady != nullptr) Check(descriptor->isReady(&codec->state));
      if (descriptor->soundCreated != nullptr) {
        SoundResource* sound = nullptr;
        if (SoundResource::Create(nullptr, &sound) != kAudioOk) std::abort();
        sound->length = codec->state.waveFormats != nullptr ? codec->state.waveFormats->lengthSamples : 0;
        Check(descriptor->soundCreated(&codec->state, 0, sound));
        Check(sound->Release());
      }
    }
    Check(CodecInstance::Release(codec));
  }
  if (GetAudioMemory().CurrentBytes() != before) std::abort();
  return 0;
}
