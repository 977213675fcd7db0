// Decoding compact SPIR-V: about 1 MB of the encoded fixture shaders per iteration, measured in
// bytes of SPIR-V written, against the SPIR-V parser of the SPIR-V tools walking the same decoded
// code instruction by instruction.
#include <benchmark/benchmark.h>

#include <spirv-tools/libspirv.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/vulkan/compact_spirv.h"
#include "tools/content/compact_spirv_encoder.h"

namespace {

// Both benchmarks read one shared corpus, built by the first call of GetCorpus and kept for the
// whole run. Each fixture is read from disk, encoded, and stored beside its plain words, so index
// k of both lists is the same module. The decoder works from the encoded list and the parser from
// the decoded one, and both report the same byte total, which makes their rates comparable.
const char* const kFixtures[] = {"lit.vert", "lit.frag", "swizzle.frag"};

struct Corpus {
  std::vector<std::vector<uint8_t>> encoded;   // repeated up to about 1 MB
  std::vector<std::vector<uint32_t>> decoded;  // the same modules as SPIR-V
  size_t encodedBytes = 0;
  size_t decodedBytes = 0;
};

const Corpus& GetCorpus() {
  static const Corpus corpus = [] {
    Corpus made;
    std::vector<std::vector<uint8_t>> streams;
    std::vector<std::vector<uint32_t>> modules;
    for (const char* name : kFixtures) {
      std::ifstream file(std::string(SPIRV_FIXTURE_DIR) + "/" + name + ".spv", std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      std::vector<uint32_t> words(bytes.size() / 4);
      std::memcpy(words.data(), bytes.data(), words.size() * 4);
      std::vector<uint8_t> encoded;
      if (!EncodeCompactSpirv(words.data(), words.size(), encoded)) std::abort();
      streams.push_back(encoded);
      modules.push_back(words);
    }
    // Whole rounds of the three modules are added until the encoded total reaches 1,048,576 bytes,
    // so each module appears equally often and the overshoot is less than one round.
    while (made.encodedBytes < (1u << 20)) {
      for (size_t k = 0; k < streams.size(); ++k) {
        made.encoded.push_back(streams[k]);
        made.decoded.push_back(modules[k]);
        made.encodedBytes += streams[k].size();
        made.decodedBytes += modules[k].size() * 4;
      }
    }
    return made;
  }();
  return corpus;
}

void BM_DecodeCompactSpirv(benchmark::State& state) {
  const Corpus& corpus = GetCorpus();
  // One output buffer, sized for the largest module, takes every stream in turn, so its allocation
  // stays outside the timed loop. The decoder is given the capacity in bytes, hence the factor of
  // 4.
  size_t largest = 0;
  for (const std::vector<uint32_t>& module : corpus.decoded) largest = std::max(largest, module.size());
  std::vector<uint32_t> out(largest);
  for (auto _ : state) {
    for (const std::vector<uint8_t>& stream : corpus.encoded) {
      const bool ok = DecodeCompactSpirv(stream.data(), stream.size(), out.data(), out.size() * 4);
      if (!ok) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.decodedBytes));
}
BENCHMARK(BM_DecodeCompactSpirv)->Unit(benchmark::kMicrosecond);

// The parser calls this for each instruction, and a result other than SPV_SUCCESS would end the
// parse early. The sum leaves out the five-word module header, which is no instruction.
spv_result_t CountInstruction(void* user, const spv_parsed_instruction_t* instruction) {
  *static_cast<uint64_t*>(user) += instruction->num_words;
  return SPV_SUCCESS;
}

void BM_SpirvToolsParse(benchmark::State& state) {
  const Corpus& corpus = GetCorpus();
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
  uint64_t words = 0;
  for (auto _ : state) {
    for (const std::vector<uint32_t>& module : corpus.decoded) {
      if (spvBinaryParse(context, &words, module.data(), module.size(), nullptr, CountInstruction, nullptr) !=
          SPV_SUCCESS) {
        state.SkipWithError("parse failed");
      }
    }
    benchmark::DoNotOptimize(words);
  }
  spvContextDestroy(context);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.decodedBytes));
}
BENCHMARK(BM_SpirvToolsParse)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  // These strings repeat the names that BENCHMARK takes from the function names, so renaming a
  // function means changing them too.
  return RunWithRatios(argc, argv, {{"BM_DecodeCompactSpirv", "BM_SpirvToolsParse"}});
}
