// The compact-weight solve over 256 x 256 texels in blocks of 64 texels and 32 inputs, against the
// same sums as an Eigen float matrix product over weights expanded beforehand.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "gi/runtime/kernels/compact_solve.h"

namespace {

constexpr int kSide = 256, kK = 64, kN = 32, kBlocks = kSide * kSide / kK, kElements = 1024;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

struct Scene {
  std::vector<uint8_t> blob, source;
  std::vector<uint16_t> scales;
  std::vector<uint32_t> elements;
  std::vector<Eigen::MatrixXf> weights;  // per block, K x N, expanded
  Scene() {
    std::mt19937 random(11);
    const size_t blockBytes = 2 * kN + 4 * kN + 16 + kK * kN / 2 + 4 * kK;
    const size_t dataStart = 32 + 32 * kBlocks + 16 + 16;
    blob.assign(dataStart + kBlocks * ((blockBytes + 15) / 16 * 16) + 64, 0);
    Put32(blob, 8, kBlocks);
    Put32(blob, 12, 1);
    Put16(blob, 16, kSide);
    Put16(blob, 18, kSide);
    size_t at = dataStart;
    for (int b = 0; b < kBlocks; ++b) {
      const size_t d = 32 + 32 * size_t(b);
      Put16(blob, d, kK);
      Put16(blob, d + 8, kN);
      blob[d + 10] = 1;
      Put16(blob, d + 12, 1);
      Put32(blob, d + 16, static_cast<uint32_t>(at - d));
      Eigen::MatrixXf w(kK, kN);
      for (int i = 0; i < kN; ++i) {
        const uint16_t scale = static_cast<uint16_t>(1024 + random() % 4096);
        const uint32_t element = random() % kElements;
        Put16(blob, at + 2 * i, scale);
        Put32(blob, at + 2 * kN + 4 * i, element);
        scales.push_back(scale);
        elements.push_back(element);
      }
      Put16(blob, at + 6 * kN, kN);
      const size_t weightAt = at + 6 * kN + 16;  // 16-aligned: at is, and 6N + 4 rounds to 6N + 16
      for (int r = 0; r < kK; ++r) {
        for (int i = 0; i < kN / 2; ++i) {
          const uint8_t byte = static_cast<uint8_t>(random());
          blob[weightAt + r * kN / 2 + i] = byte;
          w(r, 2 * i) = float((byte & 15) * (byte & 15)) * kGiSolveUnitWeight;
          w(r, 2 * i + 1) = float((byte >> 4) * (byte >> 4)) * kGiSolveUnitWeight;
        }
      }
      const size_t texelAt = weightAt + kK * kN / 2;
      for (int r = 0; r < kK; ++r) {
        const int texel = b * kK + r;
        Put16(blob, texelAt + 2 * r, texel % kSide);
        Put16(blob, texelAt + 2 * kK + 2 * r, texel / kSide);
      }
      weights.push_back(w);
      at = (texelAt + 4 * kK + 15) / 16 * 16;
    }
    source.assign(32 + 16 * kElements, 0);
    Put32(source, 16, kElements);
    for (int i = 0; i < 4 * kElements; ++i) {
      const float v = float(random() % 1000) * 0.001f;
      std::memcpy(source.data() + 32 + 4 * i, &v, 4);
    }
  }
};

const Scene& TheScene() {
  static const Scene scene;
  return scene;
}

void BM_CompactSolve(benchmark::State& state) {
  const Scene& scene = TheScene();
  std::vector<uint64_t> output(kSide * kSide);
  std::vector<float> change(kBlocks + 1, 0.0f);
  std::vector<float> scratch(64 * 2 + 4);
  const uint8_t* inputs[1] = {scene.source.data()};
  GiSolveTarget target;
  target.pitch = kSide;
  target.mainOutput = output.data();
  target.blockChange = change.data();
  int32_t computed = 0;
  for (auto _ : state) {
    SolveOutputsCompact(target, scene.blob.data(), inputs, scratch.data(), &computed);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CompactSolve)->Unit(benchmark::kMicrosecond);

void BM_EigenSolvePeer(benchmark::State& state) {
  const Scene& scene = TheScene();
  std::vector<float> output(kSide * kSide * 3);
  Eigen::MatrixXf gather(kN, 3);
  Eigen::MatrixXf result(kK, 3);
  const float* elements = reinterpret_cast<const float*>(scene.source.data() + 32);
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) {
      for (int i = 0; i < kN; ++i) {
        const float factor = float(scene.scales[b * kN + i]) * kGiSolveInputScaleFactor;
        const float* e = elements + 4 * scene.elements[b * kN + i];
        for (int c = 0; c < 3; ++c) gather(i, c) = e[c] * factor;
      }
      result.noalias() = scene.weights[b] * gather;
      std::memcpy(output.data() + size_t(b) * kK * 3, result.data(), sizeof(float) * kK * 3);
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_EigenSolvePeer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, {{"BM_CompactSolve", "BM_EigenSolvePeer"}}); }
