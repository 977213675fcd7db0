// CPU skinning of 10^6 interleaved vertices (position, normal and tangent: 40 bytes) with 1, 2 and
// 4 bones per vertex, against memcpy of the same 40 MB from input to output and against the scalar
// reference of the same arithmetic.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/geometry/renderers/skin_kernels.h"

namespace {

constexpr uint32_t kVertices = 1000000;
// Position takes bytes 0 to 11, the normal 12 to 23 and the tangent 24 to 39. The offsets in Job
// and the float count of Input::vertices rest on this layout, so they change together with it.
constexpr uint32_t kStride = 40;
constexpr size_t kBytes = size_t{kVertices} * kStride;
constexpr int32_t kBones = 64;

struct Input {
  std::vector<float> vertices = std::vector<float>(kBytes / 4);
  std::vector<uint8_t> weights[3];  // 1, 2 and 4 bones
  std::vector<Matrix44> matrices = std::vector<Matrix44>(kBones);
  std::vector<uint8_t> output = std::vector<uint8_t>(kBytes);

  Input() {
    // The product is taken modulo 2001 and scaled, so the floats run from 0 to 2.0 in a scattered
    // but repeatable order, the same on every run.
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<float>((i * 2654435761u) % 2001) / 1000.0f;
    for (int32_t b = 0; b < kBones; ++b) {
      matrices[static_cast<size_t>(b)].SetTranslate({static_cast<float>(b), 1, 2});
      matrices[static_cast<size_t>(b)].Scale({1.5f, 1, 0.5f});
    }
    const int counts[3] = {1, 2, 4};
    for (int k = 0; k < 3; ++k) {
      const int n = counts[k];
      // A one-bone record is just a 4-byte index with no weight. Otherwise a record holds n float
      // weights followed by n indices, 8 * n bytes: 16 for two bones, 32 for four.
      const size_t record = n == 1 ? 4 : static_cast<size_t>(8 * n);
      weights[k].resize(record * kVertices);
      for (uint32_t v = 0; v < kVertices; ++v) {
        uint8_t* at = weights[k].data() + record * v;
        for (int b = 0; b < n; ++b) {
          // The modulo keeps the index inside the 64 matrices. Vertex 1 with four bones gets 7,
          // 20, 33 and 46, so the bones of one vertex differ from each other.
          const int32_t index = static_cast<int32_t>((v * 7 + static_cast<uint32_t>(b) * 13) % kBones);
          const float w = 1.0f / static_cast<float>(n);
          if (n == 1) {
            std::memcpy(at, &index, 4);
          } else {
            std::memcpy(at + 4 * b, &w, 4);
            std::memcpy(at + 4 * n + 4 * b, &index, 4);
          }
        }
      }
    }
  }
  // The job holds raw pointers into this Input's vectors, so the Input has to outlive it and the
  // vectors must not be resized meanwhile. A bone count other than 1 or 2 selects the four-bone
  // records.
  SkinJob Job(int32_t bones) {
    SkinJob job{};
    job.matrices = matrices.data();
    job.boneWeights = weights[bones == 1 ? 0 : (bones == 2 ? 1 : 2)].data();
    job.source = reinterpret_cast<const uint8_t*>(vertices.data());
    job.destination = output.data();
    job.sourceStride = job.destinationStride = kStride;
    job.normalOffset = 12;
    job.tangentOffset = 24;
    job.vertexCount = kVertices;
    return job;
  }
};

// Built on the first call and kept until exit. main makes that call before the benchmarks run,
// which keeps the cost of filling the arrays out of the timings.
Input& Shared() {
  static Input input;
  return input;
}

// The kernel, a memcpy of the same bytes and the scalar reference in turn in every iteration; both
// ratios are of the kernel's time in the same iterations.
void BM_Skin(benchmark::State& state) {
  Input& input = Shared();
  const int32_t bones = static_cast<int32_t>(state.range(0));
  const SkinJob job = input.Job(bones);
  PairedTimes memcpyTimes;
  PairedTimes scalarTimes;
  for (auto _ : state) {
    const double engine = TimeNanoseconds([&] {
      RunSkinKernel(kSkinKernelPositionNormalTangent, bones, job);
      benchmark::ClobberMemory();
    });
    // One kernel timing goes into both pairs, so the two ratios share the same numerator and only
    // the peer differs.
    memcpyTimes.engine += engine;
    scalarTimes.engine += engine;
    memcpyTimes.peer += TimeNanoseconds([&] {
      std::memcpy(input.output.data(), input.vertices.data(), kBytes);
      benchmark::ClobberMemory();
    });
    scalarTimes.peer += TimeNanoseconds([&] {
      RunSkinKernelScalar(kSkinKernelPositionNormalTangent, bones, job);
      benchmark::ClobberMemory();
    });
  }
  memcpyTimes.Report(state, "memcpy", kVertices);
  scalarTimes.Report(state, "scalar", kVertices);
}

BENCHMARK(BM_Skin)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  Shared();
  return RunWithRatios(argc, argv);
}
