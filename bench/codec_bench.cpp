// LZ4 block decoding through the engine's codec object against a direct LZ4_decompress_safe loop
// over the same blocks (the object adds one virtual call and two size checks per block), the two in
// turn in every iteration. 8 MiB of mixed data in 64 KiB blocks, as pack archives store them.
#include <lz4.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/compression/compression_codec.h"
#include "foundation/tests/compression/mixed_data.h"

namespace {

constexpr size_t kBlockSize = 64 << 10;
constexpr size_t kDataSize = 8 << 20;
constexpr MemoryTag kTag = 9;

struct Corpus {
  std::vector<uint8_t> data;
  std::vector<std::vector<char>> blocks;  // LZ4-compressed, kBlockSize bytes each when decoded
};

const Corpus& TheCorpus() {
  static Corpus corpus = [] {
    Corpus c;
    c.data = MixedData(kDataSize, 3);
    for (size_t at = 0; at < kDataSize; at += kBlockSize) {
      std::vector<char> block(LZ4_compressBound(kBlockSize));
      int size = LZ4_compress_default(reinterpret_cast<const char*>(c.data.data() + at), block.data(), kBlockSize,
                                      static_cast<int>(block.size()));
      block.resize(static_cast<size_t>(size));
      c.blocks.push_back(std::move(block));
    }
    return c;
  }();
  return corpus;
}

// The codec object and the direct loop in turn in every iteration, over all blocks each.
void BM_Lz4Decode(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  Decompressor* codec = CreateDecompressor(kCompressionLz4, kTag);
  std::vector<uint8_t> out(kBlockSize);
  RunPaired(
      state, "lz4_direct", static_cast<double>(kDataSize),
      [&] {
        for (const std::vector<char>& block : corpus.blocks) {
          size_t sourceSize = block.size();
          size_t destinationSize = out.size();
          bool ok = codec->Decompress(block.data(), &sourceSize, out.data(), &destinationSize);
          benchmark::DoNotOptimize(ok);
          benchmark::ClobberMemory();
        }
      },
      [&] {
        for (const std::vector<char>& block : corpus.blocks) {
          int decoded = LZ4_decompress_safe(block.data(), reinterpret_cast<char*>(out.data()),
                                            static_cast<int>(block.size()), static_cast<int>(out.size()));
          benchmark::DoNotOptimize(decoded);
          benchmark::ClobberMemory();
        }
      });
  codec->Destroy(kTag);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDataSize));
}

BENCHMARK(BM_Lz4Decode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  TheCorpus();  // built once, outside every timed loop
  return RunWithRatios(argc, argv);
}
