// Shader keywords and program blocks. InternName256 of known names (the read-locked look-up) on 8
// threads against one thread: the wall time per call of each thread, so the per-thread rate ratio
// is the inverse of the printed time ratio. And a stored shader with one 8 MiB LZ4 program block
// read with the binary reader (the block decompressed into the shader) against a bare
// LZ4_decompress_safe of the same block.
#include <lz4.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/tests/compression/mixed_data.h"
#include "objects/interfaces/shader_build_interface.h"
#include "serialization/shader/keyword_names.h"
#include "serialization/shader/shader.h"
#include "serialization/shader/shader_stored_image.h"
#include "serialization/streams/memory_block_source.h"

namespace {

constexpr size_t kProgramSize = 8 << 20;
constexpr int kKnownNames = 64;

std::vector<std::string>& KnownNames() {
  static std::vector<std::string> names;
  return names;
}

void BM_InternKnownName(benchmark::State& state) {
  const std::vector<std::string>& names = KnownNames();
  size_t i = static_cast<size_t>(state.thread_index()) * 7;
  for (auto _ : state) {
    benchmark::DoNotOptimize(InternName256(names[i % names.size()].c_str()));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

// The platform code 0 of the stored block is the running one.
class FirstBlock : public ShaderBuildInterface {
 public:
  uint32_t SelectProgramPlatform(const uint32_t*, size_t) override { return 0; }
};

struct StoredProgram {
  std::vector<uint8_t> programs;
  DynamicArray<uint8_t> stored{nullptr, kMemoryTagDefault, 0, 0};  // the shader's stored bytes
  std::vector<char> block;                                         // its LZ4 block alone
};

StoredProgram& TheProgram() {
  static StoredProgram program = [] {
    StoredProgram p;
    p.programs = MixedData(kProgramSize, 11);
    ShaderStoredImage image;
    image.name.AssignText("Bench", kMemoryTagDefault);
    image.AddBlock(0, std::string(p.programs.begin(), p.programs.end()));
    MemoryBlockSink sink(p.stored);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    image.Transfer(writer);
    writer.writer.Finish();
    p.block.assign(image.blocks.blob.begin(), image.blocks.blob.end());
    return p;
  }();
  return program;
}

// The stored shader's read and a bare LZ4_decompress_safe of its block in turn in every iteration.
void BM_ShaderProgramBlockRead(benchmark::State& state) {
  StoredProgram& program = TheProgram();
  FirstBlock render;
  SetShaderBuildInterface(&render);
  bool failed = false;
  RunPaired(
      state, "lz4_decompress_safe", static_cast<double>(kProgramSize),
      [&] {
        Shader shader(kMemoryTagDefault, 1);
        MemoryBlockSource source(program.stored);
        BinaryReader reader;
        reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(program.stored.size));
        shader.Transfer(reader);
        reader.reader.Detach();
        failed = failed || shader.programBlob.size != kProgramSize;
        benchmark::DoNotOptimize(shader.programBlob.data);
        shader.CleanupBeforeDestroy();
      },
      [&] {
        std::vector<char> out(kProgramSize);  // the shader allocates its block per read as well
        int decoded = LZ4_decompress_safe(program.block.data(), out.data(), static_cast<int>(program.block.size()),
                                          static_cast<int>(out.size()));
        failed = failed || decoded != static_cast<int>(kProgramSize);
        benchmark::DoNotOptimize(out.data());
      });
  SetShaderBuildInterface(nullptr);
  if (failed) state.SkipWithError("the block did not decode");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kProgramSize));
}

BENCHMARK(BM_InternKnownName)->Threads(1)->UseRealTime();
BENCHMARK(BM_InternKnownName)->Threads(8)->UseRealTime();
BENCHMARK(BM_ShaderProgramBlockRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  KeywordNameTable::Create();
  for (int i = 0; i < kKnownNames; ++i) {
    KnownNames().push_back(i < kBuiltinKeywordCount ? KeywordNameTable::GetName(i) : "KNOWN_" + std::to_string(i));
    InternName256(KnownNames().back().c_str());
  }
  TheProgram();  // built once, outside every timed loop
  int result = RunWithRatios(argc, argv,
                             {{"BM_InternKnownName/real_time/threads:8", "BM_InternKnownName/real_time/threads:1"}});
  KeywordNameTable::Destroy();
  return result;
}
