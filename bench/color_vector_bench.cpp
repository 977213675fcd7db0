// The four-lane kernel of the box maths against its scalar reference: the four-box overlap filter
// over a list of 1,024 boxes none of which overlaps (the full scan), the two in turn in every
// iteration. Prints the vector-to-scalar time ratio.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/four_box_overlap.h"

namespace {

constexpr uint32_t kListSize = 1024;

std::vector<ListBox> FarBoxes() {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(100.0f, 200.0f);
  std::vector<ListBox> boxes(kListSize);
  for (ListBox& box : boxes) box = {{coordinate(random), coordinate(random), coordinate(random)}, {1, 1, 1}};
  return boxes;
}

// Both kernels in turn in every iteration, 64 scans each, timed as one span.
void BM_FourBoxOverlap(benchmark::State& state) {
  const std::vector<ListBox> boxes = FarBoxes();
  FourBoxLanes centres = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
  FourBoxLanes extents = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  auto scan = [&](auto intersect) {
    benchmark::DoNotOptimize(centres);
    benchmark::DoNotOptimize(intersect(centres, extents, boxes.data(), kListSize));
  };
  RunPaired(
      state, "scalar", kListSize, [&] { scan(IntersectFourAABBsWithList); },
      [&] { scan(IntersectFourAABBsWithListScalar); }, 64);
}
BENCHMARK(BM_FourBoxOverlap);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
