// Culling boxes against a view frustum: 10^6 random boxes against six planes, the scalar test one
// plane at a time against the four-wide test over plane blocks, beside a plain loop that only reads
// the same 24 bytes per box (the memory floor).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "render/geometry/bounds/bounds_math.h"

namespace {

constexpr size_t kBoxCount = 1000000;

// A camera at the origin looking down -z with a 60 degree field and a 1.5 aspect, from 0.3 to 500.
void FrustumPlanes(Plane planes[6]) {
  const float t = 0.57735f;  // tan(30 degrees)
  const float s = t * 1.5f;
  auto side = [](float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    return Plane{{x / length, y / length, z / length}, 0.0f};
  };
  planes[0] = side(1, 0, -s);   // left
  planes[1] = side(-1, 0, -s);  // right
  planes[2] = side(0, 1, -t);   // bottom
  planes[3] = side(0, -1, -t);  // top
  planes[4] = {{0, 0, -1}, -0.3f};
  planes[5] = {{0, 0, 1}, 500.0f};
}

const std::vector<AABB>& Boxes() {
  static const std::vector<AABB> boxes = [] {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-400.0f, 400.0f);
    std::uniform_real_distribution<float> depth(-600.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.1f, 8.0f);
    std::vector<AABB> out(kBoxCount);
    for (AABB& box : out) box = {{spread(random), spread(random) * 0.5f, depth(random)}, {size(random), size(random), size(random)}};
    return out;
  }();
  return boxes;
}

size_t CountScalar(const std::vector<AABB>& boxes, const Plane planes[6]) {
  size_t visible = 0;
  for (const AABB& box : boxes) visible += IntersectAABBFrustum(box, planes) ? 1 : 0;
  return visible;
}
size_t CountBlocks(const std::vector<AABB>& boxes, const PlaneBlock* blocks, int32_t count) {
  size_t visible = 0;
  for (const AABB& box : boxes) visible += IntersectAABBPlaneBlocks(box, blocks, count) ? 1 : 0;
  return visible;
}
// Reads every float of every box once: what any test over these boxes must at least spend.
float ReadAll(const std::vector<AABB>& boxes) {
  float sum = 0.0f;
  for (const AABB& box : boxes) sum += box.center.x + box.center.y + box.center.z + box.extent.x + box.extent.y + box.extent.z;
  return sum;
}

// The blocks ("engine") against the scalar test ("scalar") and against the read loop ("read"), timed
// in turn in every iteration; x_scalar below 1 is the speed-up over the scalar test.
void BM_FrustumPlaneBlocks(benchmark::State& state) {
  Plane planes[6];
  FrustumPlanes(planes);
  PlaneBlock blocks[2];
  const int32_t count = TransposePlanesToBlocks(planes, 6, blocks);
  const std::vector<AABB>& boxes = Boxes();
  PairedTimes scalar;
  PairedTimes read;
  for (auto _ : state) {
    size_t a = 0, b = 0;
    float c = 0;
    const double blocksTime = TimeNanoseconds([&] { a = CountBlocks(boxes, blocks, count); });
    scalar.engine += blocksTime;
    read.engine += blocksTime;
    scalar.peer += TimeNanoseconds([&] { b = CountScalar(boxes, planes); });
    read.peer += TimeNanoseconds([&] { c = ReadAll(boxes); });
    if (a != b) state.SkipWithError("the two tests disagree");
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(c);
  }
  scalar.Report(state, "scalar", kBoxCount);
  state.counters["read_ns"] = read.peer / (static_cast<double>(kBoxCount) * static_cast<double>(state.iterations()));
  state.counters["x_read"] = read.peer > 0 ? read.engine / read.peer : 0;
  state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_FrustumPlaneBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
