// The cube-map texel kernels: samples per second for each driver (0 to 15) and input (texture
// formats 0, 4, 5, 2, 6 and the probe grid) at face sizes 32, 64 and 128, against the tests' scalar
// reference of the same algorithm in this program (it packs into the same faces and sums the same
// half-size level). HalfLevelShare prints which share of a kernel's time the half-size accumulation
// takes: driver 0 against driver 8, which differs only in that.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/gi_bench_main.h"
#include "gi/data/cubemaps/cube_texel_kernels.h"
#include "gi/runtime/kernels/cube_sampling_pass.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/tests/data/cube_texel_fixture.h"

namespace {

constexpr int kInputs[] = {0, 4, 5, 2, 6, kCubeProbeInput};
constexpr uint32_t kFaceSizes[] = {32, 64, 128};
constexpr int32_t kTextureSize = 128;

const char* InputName(int input) {
  switch (input) {
    case 0: return "half4";
    case 2: return "intensity_chroma";
    case 4: return "r11g11b10f";
    case 5: return "rgb9e5";
    case 6: return "rgbm8";
    default: return "probe_grid";
  }
}

CubeScene& Scene(uint32_t o, int input) {
  static std::unique_ptr<CubeScene> scenes[3][7];
  const int a = o == 32 ? 0 : o == 64 ? 1 : 2;
  const int b = input == kCubeProbeInput ? 1 : input;  // 1 and 3 are no input format
  if (!scenes[a][b]) {
    scenes[a][b] = std::make_unique<CubeScene>(o, input, 5u + o + uint32_t(b), kTextureSize);
    scenes[a][b]->request.outputFormat = 0;
  }
  return *scenes[a][b];
}

void CubeTexels(benchmark::State& state, uint32_t o, int input, int driver) {
  CubeScene& scene = Scene(o, input);
  scene.SetDriver(driver);
  std::vector<float> half(size_t(6) * (o / 2) * (o / 2) * 4 + 4);
  int32_t elapsed = 0;
  RunPaired(
      state, "scalar_reference", double(scene.samples),
      [&] { RunCubeSamplingPass(&scene.request, half.data(), &elapsed); },
      [&] {
        if (scene.request.buildHalfLevel) std::memset(half.data(), 0, half.size() * sizeof(float));
        RunCubeReference(scene.request, nullptr, true, half.data());
      });
  state.counters["samples_per_second"] =
      benchmark::Counter(double(scene.samples), benchmark::Counter::kIsIterationInvariantRate);
}

void HalfLevelShare(benchmark::State& state, uint32_t o, int input) {
  CubeScene& scene = Scene(o, input);
  std::vector<float> half(size_t(6) * (o / 2) * (o / 2) * 4 + 4);
  int32_t elapsed = 0;
  double with = 0.0, without = 0.0;
  for (auto _ : state) {
    scene.SetDriver(0);
    with += TimeNanoseconds([&] { RunCubeSamplingPass(&scene.request, half.data(), &elapsed); });
    scene.SetDriver(8);
    without += TimeNanoseconds([&] { RunCubeSamplingPass(&scene.request, half.data(), &elapsed); });
  }
  state.counters["half_level_share"] = with > 0.0 ? (with - without) / with : 0.0;
}

void Register() {
  for (uint32_t o : kFaceSizes) {
    for (int input : kInputs) {
      for (int driver = 0; driver < 16; ++driver) {
        const std::string name =
            "CubeTexels/o" + std::to_string(o) + "/" + InputName(input) + "/driver" + std::to_string(driver);
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { CubeTexels(s, o, input, driver); })
            ->Unit(benchmark::kMicrosecond);
      }
      const std::string name = "HalfLevelShare/o" + std::to_string(o) + "/" + InputName(input);
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { HalfLevelShare(s, o, input); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return RunGiBenchmarks(argc, argv, [] {
    GiInstallCubeMapKernels();
    Register();
  });
}
