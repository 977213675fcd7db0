// Arbitrary bytes opened as an in-memory file through the codec trial with every codec the engine
// registers: the codec that takes the file reads every sub-sound to its end and seeks at random in
// every unit; then the same bytes go through the engine's sound creation from memory (mode 0x800),
// and a sound made is released. Every answer is an engine result code, and the engine's memory
// comes back to where it was before each input.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/engine/codecs/trackers/tracker_module.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/codec_trial.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/connection_pool.h"
#include "foundation/reporting/report.h"

namespace {

constexpr uint32_t kReadBytes = 4096;
// What each sub-sound decodes is bounded (a decoder that never ends stops here too): the parsers and
// the first blocks are what the bytes steer, and minutes of audio per input would leave the fuzzer a
// few inputs a second.
constexpr uint32_t kReadLimit = 8u << 10;
constexpr uint32_t kSeekReadBytes = 512;
// Each unit's seek path is taken by one seek; a compressed stream decodes its pre-roll frames at
// every seek, so more seeks per input mostly repeat that decoding.
constexpr int kSeeks = 4;
constexpr int kWarmDepths = 6;
constexpr int kWarmConnections = 2048;

// Damaged files make refusals by the dozen: written and flushed one by one, they cost the target
// more than the parsing it checks.
bool DropLogLine(int, const char*, va_list) { return false; }

AudioEngine* Engine() {
  static AudioEngine* engine = [] {
    SetLogFilterHook(&DropLogLine);
    AudioEngine* made = nullptr;
    if (AudioEngineCreate(&made) != kAudioOk || made->SelectOutputKind(kOutputKindNoSoundNonRealtime) != kAudioOk ||
        made->Init(8, 0, nullptr) != kAudioOk)
      std::abort();
    // The mix buffers of every depth a sound's units reach and the chunks of connection records
    // are the engine's for its life (a module's filtered voices sit below its unit, each with its
    // connections): made now, so they do not count as a leak.
    for (int depth = 0; depth < kWarmDepths; ++depth)
      if (made->buffers.Depth(depth) == nullptr) std::abort();
    static Connection* held[kWarmConnections];
    for (Connection*& connection : held)
      if (made->connections.Allocate(&connection, true) != kAudioOk) std::abort();
    for (Connection* connection : held) made->connections.Free(connection, true);
    // Modules measure and seek by walking their song: a bounded walk for inputs with endless loops.
    SetTrackerTickLimit(int64_t{1} << 13);
    return made;
  }();
  return engine;
}

void Check(int32_t result) {
  if (result < 0 || result >= kAudioResultCodeCount) std::abort();
}

// Reads until the codec reports the end, an error or nothing more.
void ReadToEnd(CodecInstance* codec) {
  if (codec->descriptor.read == nullptr) return;
  static unsigned char buffer[kReadBytes];
  for (uint32_t total = 0; total < kReadLimit;) {
    uint32_t got = 0;
    const int32_t result = codec->Read(buffer, kReadBytes, &got);
    Check(result);
    if (got > kReadBytes) std::abort();
    if (result != kAudioOk || got == 0) return;
    total += got;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  AudioEngine* engine = Engine();
  engine->Update();
  const uint32_t before = GetAudioMemory().CurrentBytes();
  MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes, static_cast<uint32_t>(size));
  if (file == nullptr) std::abort();
  file->Init(engine, 2048, 2048);
  int32_t result = file->Open(nullptr, 0, false, nullptr, 0);
  Check(result);
  CodecInstance* codec = nullptr;
  uint32_t mode = 0;
  if (result == kAudioOk) result = RunCodecTrial(engine, engine->plugins, file, &mode, nullptr, &codec);
  Check(result);
  if ((result == kAudioOk) != (codec != nullptr)) std::abort();
  if (codec == nullptr) {
    DestroyAudioFile(file);
  } else {
    const int32_t subsounds = codec->state.subsoundCount > 0 ? codec->state.subsoundCount : 1;
    for (int32_t s = 0; s < subsounds && s < 16; ++s) {
      if (codec->state.subsoundCount > 0) Check(codec->Seek(s, 0, kAudioUnitSamples));
      ReadToEnd(codec);
    }
    // Seeks drawn from the input itself, each followed by a read.
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size && i < 64; ++i) seed = (seed ^ bytes[i]) * 16777619u;
    static unsigned char buffer[kReadBytes];
    const uint32_t units[] = {kAudioUnitMilliseconds, kAudioUnitSamples, kAudioUnitSampleBytes, kAudioUnitFileBytes};
    for (int k = 0; k < kSeeks; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t unit = units[seed >> 30];
      seed = seed * 1664525u + 1013904223u;
      // Time positions stay within the first two blocks of a compressed stream (past the first one, so a
      // seek still skips a whole block), as codecs that seek by decoding would otherwise decode seconds,
      // and each block further costs a seek the decoding of its own and its pre-roll.
      const uint32_t range = unit == kAudioUnitMilliseconds ? 32u
                             : unit == kAudioUnitSamples    ? 1440u
                                                            : static_cast<uint32_t>(size) * 4u;
      Check(codec->Seek(-1, seed % (range + 1u), unit));
      uint32_t got = 0;
      if (codec->descriptor.read != nullptr) Check(codec->Read(buffer, kSeekReadBytes, &got));
      uint32_t at = 0;
      Check(codec->GetPosition(&at, unit));
      Check(codec->GetLength(&at, unit));
    }
    Check(CodecInstance::Release(codec));
  }
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(size);
  SoundResource* sound = nullptr;
  result = engine->CreateSoundResource(bytes, kSoundOpenMemory, &info, &sound);
  Check(result);
  if ((result == kAudioOk) != (sound != nullptr)) std::abort();
  ReleaseSoundTree(sound);
  engine->Update();
  if (GetAudioMemory().CurrentBytes() != before) std::abort();
  return 0;
}
