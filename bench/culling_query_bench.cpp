// The camera query on the generated grid city (64 tiles of 6 x 6 rooms joined by doors, some gated
// by portals of which half are open; 2,304 cells and 20,736 objects), for one job and for six,
// against a plain test of every object box against the view's planes. The objects each keeps are
// printed, and the work area's high-water mark against its size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "culling/data/visibility_block_writer.h"
#include "culling/module/culling_kit_module.h"
#include "culling/query/query_handles.h"
#include "culling/query/query_work_area.h"
#include "culling/query/view_query.h"
#include "culling/query/view_state.h"
#include "culling/tests/support/grid_city.h"

namespace {

constexpr GridCityShape kCity{6, 8, 9};

struct City {
  City() : bytes(WriteVisibilityBlock(GridCityLayout(kCity))) {
    block = LoadVisibilityData(bytes.data(), bytes.size());
    std::memset(&parameters, 0, sizeof(parameters));
    parameters.planeCount = 6;
    parameters.kitDataSet = block;
    parameters.portalStateBits = &portalBits;
    // From the first room looking along the diagonal of the grid.
    const float eye[3] = {5, 5, 5};
    const float rows[16] = {0.7071f, -0.7071f, 0, 0,    0,       0,       1, -5,
                            0.7071f, 0.7071f,  0, -7.17f, 0.7071f, 0.7071f, 0, -7.071f};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) parameters.worldToClip.m[c * 4 + r] = rows[r * 4 + c];
    }
    parameters.position = Float3{eye[0], eye[1], eye[2]};
    for (auto& context : contexts) context = CreateQueryContext(block, nullptr, kMemoryTagFrame);
    ViewDescription description;
    description.Reset();
    description.SetTransform(rows, eye, 0, 1);
    BuildViewState(&view, &description, nullptr, 0, 1, 0);
    boxes = static_cast<const float*>(static_cast<const void*>(BlockTable(block, kBlockWordObjectBoxes)));
    objectCount = GetBlockStaticObjectCount(block);
  }
  std::vector<uint8_t> bytes;
  VisibilityDataBlock* block;
  uint32_t portalBits = 0x5;
  CullingParameters parameters;
  VisibilityQueryContext* contexts[6];
  ViewState view;
  const float* boxes;
  int32_t objectCount;
  CullingKitInterface kit;
};

City& TheCity() {
  static City city;
  return city;
}

uint32_t PlainTest(const City& city) {
  uint32_t kept = 0;
  for (int32_t o = 0; o < city.objectCount; ++o) {
    float box[6];
    std::memcpy(box, city.boxes + 6 * o, sizeof(box));
    bool inside = true;
    for (int32_t p = 0; p < 6 && inside; ++p) {
      const float* plane = city.view.planes[p];
      float d = plane[3];
      for (int a = 0; a < 3; ++a) d += plane[a] * (plane[a] >= 0 ? box[3 + a] : box[a]);
      inside = d >= 0.0f;
    }
    kept += inside ? 1u : 0u;
  }
  return kept;
}

// The work area's high-water mark of one job's query: the area past its tables is filled with a
// pattern before the query, and the last byte that no longer holds it ends the used part. Two
// patterns keep a byte that happens to be written with the pattern's value from hiding the mark.
size_t HighWaterMark(City& city, int32_t job, int32_t jobs) {
  size_t mark = 0;
  for (const uint8_t pattern : {uint8_t{0xA5}, uint8_t{0x5A}}) {
    QueryWorkArea* area = CreateWorkArea(city.block, &city.portalBits, nullptr);
    if (area == nullptr) return 0;
    std::memset(area->arena.top, pattern, static_cast<size_t>(area->arena.end - area->arena.top));
    ViewDescription description;
    description.Reset();
    const float eye[3] = {city.parameters.position.x, city.parameters.position.y, city.parameters.position.z};
    description.SetTransform(city.parameters.worldToClip.m, eye, 0, 0);
    RunViewQuery(area, kViewQueryNearPlaneStart, city.contexts[job], &description, 0.0f, kViewQueryDistanceScale, job,
                 jobs, 0);
    const uint8_t* start = reinterpret_cast<const uint8_t*>(area);
    const uint8_t* last = area->arena.end;
    while (last > area->arena.top && last[-1] == pattern) --last;
    mark = std::max(mark, static_cast<size_t>(last - start));
    DestroyWorkArea(area);
  }
  return mark;
}

void Query(benchmark::State& state) {
  City& city = TheCity();
  const int32_t jobs = static_cast<int32_t>(state.range(0));
  uint32_t kitKept = 0, plainKept = 0;
  RunPaired(state, "plain_frustum_test", 1.0,
            [&] {
              kitKept = 0;
              for (int32_t job = 0; job < jobs; ++job) {
                city.kit.QueryCameraVisibility(city.contexts[job], city.parameters, 0, job, jobs);
                kitKept += city.contexts[job]->objects->count;
              }
              benchmark::DoNotOptimize(kitKept);
            },
            [&] {
              plainKept = PlainTest(city);
              benchmark::DoNotOptimize(plainKept);
            },
            8);
  plainKept = PlainTest(city);
  state.counters["kit_objects"] = kitKept;
  state.counters["plain_objects"] = plainKept;
  std::printf("objects kept: kit %u (over %d jobs), plain frustum test %u of %d\n", kitKept, jobs, plainKept,
              city.objectCount);
  size_t mark = 0;
  for (int32_t job = 0; job < jobs; ++job) mark = std::max(mark, HighWaterMark(city, job, jobs));
  state.counters["scratch_high_water"] = static_cast<double>(mark);
  std::printf("scratch high-water mark (%d jobs): %zu of %zu bytes\n", jobs, mark, kQueryWorkAreaSize);
}
BENCHMARK(Query)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
