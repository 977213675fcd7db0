// Decoding 60 s of 44.1 kHz stereo IMA ADPCM WAV through the engine's RIFF WAVE codec (its codec
// instance over a memory AudioFile, read through the decode buffer) against a plain loop of the IMA
// recommendation over the same blocks, in the same iterations; both must give the same number of
// bytes. Goal: the codec at most the plain loop's time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/tests/codecs/reference_ima.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"
#include "bench/bench_support.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr uint32_t kBlockBytes = 2048;
// Per channel: the header sample, then 8 samples for every 4-byte word the channel has in the block.
constexpr uint32_t kSamplesPerBlock = (kBlockBytes - 4 * kChannels) * 8 / (4 * kChannels) + 1;
constexpr uint32_t kBlocks = 60 * kRate / kSamplesPerBlock;
constexpr uint32_t kReadBytes = 16384;

// Blocks of random codes behind valid headers: decoding costs the same whatever the codes say.
std::vector<unsigned char> ImaBlocks() {
  std::mt19937 random(7);
  std::vector<unsigned char> data(static_cast<size_t>(kBlocks) * kBlockBytes);
  for (unsigned char& b : data) b = static_cast<unsigned char>(random());
  for (uint32_t block = 0; block < kBlocks; ++block) {
    for (int c = 0; c < kChannels; ++c) {
      unsigned char* header = data.data() + static_cast<size_t>(block) * kBlockBytes + 4 * c;
      header[2] = static_cast<unsigned char>(random() % 89);
      header[3] = 0;
    }
  }
  return data;
}

std::vector<unsigned char> ImaFile(const std::vector<unsigned char>& blocks) {
  WavWriter wav;
  wav.Format(0x11, kChannels, kRate, kBlockBytes, 4,
             {static_cast<unsigned char>(kSamplesPerBlock & 0xFF), static_cast<unsigned char>(kSamplesPerBlock >> 8)});
  wav.Fact(kBlocks * kSamplesPerBlock);
  wav.Data(blocks);
  return wav.Finish();
}

// The plain loop: each block's two headers, then words of 8 codes per channel in turn.
uint64_t DecodePlain(const std::vector<unsigned char>& blocks, std::vector<int16_t>& out) {
  uint64_t bytes = 0;
  ReferenceIma channels[kChannels];
  for (uint32_t block = 0; block < kBlocks; ++block) {
    const unsigned char* at = blocks.data() + static_cast<size_t>(block) * kBlockBytes;
    for (int c = 0; c < kChannels; ++c) {
      channels[c].predictor = static_cast<int16_t>(at[4 * c] | at[4 * c + 1] << 8);
      channels[c].index = at[4 * c + 2];
      out[static_cast<size_t>(c)] = static_cast<int16_t>(channels[c].predictor);
    }
    const unsigned char* codes = at + 4 * kChannels;
    for (uint32_t group = 0; group < (kSamplesPerBlock - 1) / 8; ++group) {
      for (int c = 0; c < kChannels; ++c) {
        const unsigned char* word = codes + (group * kChannels + c) * 4;
        for (int k = 0; k < 8; ++k) {
          const int code = k & 1 ? word[k / 2] >> 4 : word[k / 2] & 0xF;
          out[static_cast<size_t>((1 + group * 8 + k) * kChannels + c)] = static_cast<int16_t>(channels[c].Step(code));
        }
      }
    }
    bytes += static_cast<uint64_t>(kSamplesPerBlock) * kChannels * 2;
  }
  return bytes;
}

void BM_ImaAdpcmWavPairedWithPlainLoop(benchmark::State& state) {
  const std::vector<unsigned char> blocks = ImaBlocks();
  const std::vector<unsigned char> bytes = ImaFile(blocks);
  std::vector<unsigned char> buffer(kReadBytes);
  std::vector<int16_t> frames(static_cast<size_t>(kSamplesPerBlock) * kChannels);
  PluginRegistry registry;
  uint64_t engineBytes = 0, peerBytes = 0;
  RunPaired(
      state, "plain_ima_loop", static_cast<double>(kBlocks) * kSamplesPerBlock,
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
        peerBytes = DecodePlain(blocks, frames);
        benchmark::DoNotOptimize(frames.data());
      });
  state.counters["engine_bytes"] = static_cast<double>(engineBytes);
  state.counters["peer_bytes"] = static_cast<double>(peerBytes);
  if (engineBytes != peerBytes) state.SkipWithError("the codec and the plain loop gave different amounts");
}
BENCHMARK(BM_ImaAdpcmWavPairedWithPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
