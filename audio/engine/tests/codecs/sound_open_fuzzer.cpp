// Arbitrary bytes opened as an in-memory file through the codec trial with every codec the engine
// registers: the codec that takes the file reads every sub-sound to its end and seeks at random in
// every unit; then the same bytes go through the engine's sound creation from memory (mode 0x800),
// and a sound made is released. Every answer is an engine result code, and the engine's memory
// comes back to where it was before each input.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"
#include "foundation/reporting/report.h"

namespace {

// What each sub-sound decodes is bounded (a decoder that never ends stops here too): the parsers and
// the first blocks are what the bytes steer, and minutes of audio per input would leave the fuzzer a
// few inputs a second.
constexpr uint32_t kReadLimit = 8u << 10;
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
    // The mix buffers of every depth a sound's units reach and the chunks of connection records
    // are the engine's for its life (a module's filtered voices sit below its unit, each with its
    // connections).
    return MakeWarmFuzzEngine(kWarmDepths, kWarmConnections);
  }();
  return engine;
}

void Check(int32_t result) { CheckFuzzResult(result); }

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
      FuzzReadToEnd(codec, kReadLimit);
    }
    // Time positions stay within the first two blocks of a compressed stream (past the first one, so a
    // seek still skips a whole block); each block further costs a seek the decoding of its own and its
    // pre-roll.
    FuzzSeekAtRandom(codec, bytes, size, kSeeks, 32u, true);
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
