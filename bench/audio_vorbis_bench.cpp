// Decoding a 10 s, 44.1 kHz stereo Ogg Vorbis file through the engine's codec instance and a memory
// AudioFile with its 2048-byte block (the engine's channel order, tag reports) against a bare ov_read loop over
// the same bytes, in the same iterations. Goal: x_bare_ov_read at most 1.1.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <vector>

#include "audio/engine/codecs/ogg_vorbis_codec.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"
#include "bench/bench_support.h"

namespace {

constexpr uint32_t kFrames = 441000;

// The reading state behind the three callbacks given to vorbisfile. position never exceeds the
// size of bytes: BareRead clamps to what is left and BareSeek refuses anything outside.
struct Bare {
  const std::vector<unsigned char>* bytes;
  size_t position;
};

size_t BareRead(void* destination, size_t size, size_t count, void* source) {
  Bare& bare = *static_cast<Bare*>(source);
  // With 100 bytes left, a request for 8,500 items of size 1 copies 100 and returns 100; the next
  // one returns 0, which is the end of the file.
  const size_t n = std::min(size * count, bare.bytes->size() - bare.position);
  std::memcpy(destination, bare.bytes->data() + bare.position, n);
  bare.position += n;
  return n / size;
}
int BareSeek(void* source, ogg_int64_t offset, int origin) {
  Bare& bare = *static_cast<Bare*>(source);
  const int64_t base = origin == SEEK_CUR ? static_cast<int64_t>(bare.position)
                       : origin == SEEK_END ? static_cast<int64_t>(bare.bytes->size()) : 0;
  // Seeking exactly to the end is allowed, because vorbisfile finds the length by seeking there
  // and asking for the position. A refused seek leaves the position as it was.
  if (base + offset < 0 || base + offset > static_cast<int64_t>(bare.bytes->size())) return -1;
  bare.position = static_cast<size_t>(base + offset);
  return 0;
}
long BareTell(void* source) { return static_cast<long>(static_cast<Bare*>(source)->position); }

void BM_VorbisDecodePairedWithBareOvRead(benchmark::State& state) {
  const std::vector<unsigned char> bytes = EncodeSine(2, 44100, kFrames, 440.0f, 0.4f, {"TITLE=bench"});
  std::vector<unsigned char> buffer(16384);
  PluginRegistry registry;
  uint64_t engineBytes = 0, bareBytes = 0;
  RunPaired(
      state, "bare_ov_read", kFrames,
      [&] {
        // Instance and file are made anew in every run, as the bare side opens its stream anew, so
        // both times include reading the headers.
        CodecInstance* instance = nullptr;
        registry.CreateCodecInstance(GetOggVorbisCodecDescriptor(), &instance);
        MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
        file->Init(nullptr, 2048, 2048);
        file->Open(nullptr, 0, false, nullptr, 0);
        // The file must be attached before open, which reads the stream's headers through it.
        instance->AttachFile(file);
        instance->descriptor.open(&instance->state, 0, nullptr);
        // Reset in every run, so the counter shows the last run alone. All 441,000 stereo frames
        // at 16 bits make 1,764,000 bytes.
        engineBytes = 0;
        for (;;) {
          uint32_t got = 0;
          if (instance->descriptor.read(&instance->state, buffer.data(), 16384, &got) != 0) break;
          engineBytes += got;
        }
        benchmark::DoNotOptimize(buffer.data());
        CodecInstance::Release(instance);
      },
      [&] {
        Bare bare{&bytes, 0};
        OggVorbis_File file;
        // No close callback: bare is on the stack and does not own its bytes, so ov_clear has
        // nothing to close.
        ov_open_callbacks(&bare, &file, nullptr, 0, ov_callbacks{BareRead, BareSeek, nullptr, BareTell});
        bareBytes = 0;
        int link = 0;
        for (;;) {
          // Asks for little-endian, 16-bit, signed samples. A call may return fewer bytes than
          // asked for; 0 is the end and a negative value an error, and both stop the loop.
          const long got = ov_read(&file, reinterpret_cast<char*>(buffer.data()), 16384, 0, 2, 1, &link);
          if (got <= 0) break;
          bareBytes += static_cast<uint64_t>(got);
        }
        benchmark::DoNotOptimize(buffer.data());
        ov_clear(&file);
      });
  state.counters["engine_bytes"] = static_cast<double>(engineBytes);
  state.counters["bare_bytes"] = static_cast<double>(bareBytes);
}
BENCHMARK(BM_VorbisDecodePairedWithBareOvRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
