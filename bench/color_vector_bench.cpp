// The four-lane kernel of the box maths against its scalar reference: the four-box overlap filter
// over a list of 1,024 boxes none of which overlaps (the full scan). Prints the vector-to-scalar time
// ratio.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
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

template <bool (*Intersect)(const FourBoxLanes&, const FourBoxLanes&, const ListBox*, uint32_t)>
void BM_FourBoxOverlap(benchmark::State& state) {
  const std::vector<ListBox> boxes = FarBoxes();
  FourBoxLanes centres = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
  FourBoxLanes extents = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(centres);
    benchmark::DoNotOptimize(Intersect(centres, extents, boxes.data(), kListSize));
  }
  state.SetItemsProcessed(state.iterations() * kListSize);
}
BENCHMARK_TEMPLATE(BM_FourBoxOverlap, IntersectFourAABBsWithList)->Name("FourBoxOverlap/vector");
BENCHMARK_TEMPLATE(BM_FourBoxOverlap, IntersectFourAABBsWithListScalar)->Name("FourBoxOverlap/scalar");

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv, {{"FourBoxOverlap/vector", "FourBoxOverlap/scalar"}});
}
