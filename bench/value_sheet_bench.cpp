// The flat form of a 40-property shader value sheet, written and read back in place as the
// recording device and the render worker do per draw, against memcpy of the same flat bytes twice.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {

ShaderValueSheet& TheSheet() {
  static ShaderValueSheet sheet = [] {
    ShaderValueSheet made;
    made.Construct(kMemoryTagDefault);
    for (int i = 0; i < 40; ++i) {
      const int32_t name = ShaderPropertyName::IdFromString(("_Value" + std::to_string(i)).c_str());
      const float v = static_cast<float>(i);
      switch (i % 4) {
        case 0: made.SetFloat(name, v); break;
        case 1: made.SetVector(name, {v, v, v, v}); break;
        case 2: {
          float matrix[16] = {v};
          made.SetMatrix(name, matrix);
          break;
        }
        default: made.SetBuffer(name, static_cast<uint32_t>(i)); break;
      }
    }
    made.ComputeHash();
    return made;
  }();
  return sheet;
}

// The sheet's flat write and read and two memcpys of its bytes in turn in every iteration, 16 of
// each timed as one span.
void BM_SheetWriteReadFlat(benchmark::State& state) {
  const ShaderValueSheet& sheet = TheSheet();
  const size_t size = sheet.GetFlatSize();
  std::vector<uint32_t> block((size + 3) / 4);
  ShaderValueSheet read;
  read.Construct(kMemoryTagDefault);
  std::vector<uint32_t> flat((size + 3) / 4), first((size + 3) / 4), second((size + 3) / 4);
  sheet.WriteFlat(flat.data());
  RunPaired(
      state, "memcpy_twice", static_cast<double>(size) * 2,
      [&] {
        sheet.WriteFlat(block.data());
        read.ReadFlat(block.data(), sheet.GetFlatSize());
        benchmark::DoNotOptimize(read.fullHash);
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(first.data(), flat.data(), size);
        benchmark::ClobberMemory();
        std::memcpy(second.data(), first.data(), size);
        benchmark::DoNotOptimize(second.data());
        benchmark::ClobberMemory();
      },
      16);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size) * 2 * 16);
}

BENCHMARK(BM_SheetWriteReadFlat);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ShaderPropertyName::InitializeRegistry();
  TheSheet();
  std::printf("flat sheet: %zu bytes, %d properties\n", TheSheet().GetFlatSize(), TheSheet().Count());
  const int result = RunWithRatios(argc, argv);
  TheSheet().DestroyStorage();
  ShaderPropertyName::ReleaseRegistry();
  return result;
}
