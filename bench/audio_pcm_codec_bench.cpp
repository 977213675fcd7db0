// Decoding 60 s of 44.1 kHz stereo IMA ADPCM WAV through the engine's RIFF WAVE codec (its codec
// instance over a memory AudioFile, read through the decode buffer) against the system's sound-file
// library's sf_readf_short over the same bytes, in the same iterations. Goal: x_sf_readf_short at
// most 1.0.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "bench/bench_support.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr sf_count_t kFrames = 60 * kRate;
constexpr uint32_t kReadBytes = 16384;

// The library's own encoder writes the file.
std::vector<unsigned char> ImaFile() {
  const std::string path = "/tmp/audio_pcm_codec_bench_" + std::to_string(static_cast<long>(::getpid())) + ".wav";
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return {};
  std::vector<short> block(4096 * kChannels);
  for (sf_count_t at = 0; at < kFrames; at += 4096) {
    for (int f = 0; f < 4096; ++f)
      for (int c = 0; c < kChannels; ++c)
        block[static_cast<size_t>(f * kChannels + c)] = static_cast<short>(
            12000.0 * std::sin(2.0 * M_PI * (220.0 * (c + 1)) * static_cast<double>(at + f) / kRate));
    sf_writef_short(file, block.data(), std::min<sf_count_t>(4096, kFrames - at));
  }
  sf_close(file);
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

struct MemoryFile {
  const std::vector<unsigned char>* bytes;
  sf_count_t at;
};

SF_VIRTUAL_IO MemoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* self) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(self)->bytes->size()); };
  io.seek = [](sf_count_t offset, int whence, void* self) {
    MemoryFile* m = static_cast<MemoryFile*>(self);
    m->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : static_cast<sf_count_t>(m->bytes->size()) + offset;
    return m->at;
  };
  io.read = [](void* out, sf_count_t count, void* self) {
    MemoryFile* m = static_cast<MemoryFile*>(self);
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, static_cast<sf_count_t>(m->bytes->size()) - m->at));
    std::memcpy(out, m->bytes->data() + m->at, static_cast<size_t>(n));
    m->at += n;
    return n;
  };
  io.write = [](const void*, sf_count_t, void*) { return static_cast<sf_count_t>(0); };
  io.tell = [](void* self) { return static_cast<MemoryFile*>(self)->at; };
  return io;
}

void BM_ImaAdpcmWavPairedWithSfReadfShort(benchmark::State& state) {
  const std::vector<unsigned char> bytes = ImaFile();
  if (bytes.empty()) {
    state.SkipWithError("the comparison library could not write the file");
    return;
  }
  std::vector<unsigned char> buffer(kReadBytes);
  std::vector<short> frames(kReadBytes / 2);
  PluginRegistry registry;
  uint64_t engineBytes = 0, peerBytes = 0;
  RunPaired(
      state, "sf_readf_short", static_cast<double>(kFrames),
      [&] {
        CodecInstance* instance = nullptr;
        registry.CreateCodecInstance(GetWavCodecDescriptor(), &instance);
        MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
        file->Init(nullptr, 0, 0);
        file->Open(nullptr, 0, false, nullptr, 0);
        instance->AttachFile(file);
        instance->descriptor.open(&instance->state, 0, nullptr);
        engineBytes = 0;
        for (;;) {
          uint32_t got = 0;
          const int32_t result = instance->Read(buffer.data(), kReadBytes, &got);
          engineBytes += got;
          if (result != 0 || got == 0) break;
        }
        benchmark::DoNotOptimize(buffer.data());
        CodecInstance::Release(instance);
      },
      [&] {
        MemoryFile memory{&bytes, 0};
        SF_VIRTUAL_IO io = MemoryIo();
        SF_INFO info{};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
        peerBytes = 0;
        for (;;) {
          const sf_count_t got = sf_readf_short(file, frames.data(), static_cast<sf_count_t>(frames.size() / kChannels));
          if (got <= 0) break;
          peerBytes += static_cast<uint64_t>(got) * kChannels * 2;
        }
        benchmark::DoNotOptimize(frames.data());
        sf_close(file);
      });
  state.counters["engine_bytes"] = static_cast<double>(engineBytes);
  state.counters["peer_bytes"] = static_cast<double>(peerBytes);
}
BENCHMARK(BM_ImaAdpcmWavPairedWithSfReadfShort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
