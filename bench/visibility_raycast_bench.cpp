// One camera query on the generated grid city (64 tiles of 6 x 6 rooms, 2,304 cells and 20,736
// objects) in the ray-cast mode, 4,096 rays, against the same query's cell traversal with coverage
// masks, in the same program; the times of both and their ratio are printed with the objects each
// lists. Part of bench_chunked_queue, whose main runs it beside the queue.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "culling/data/visibility_block_writer.h"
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
    context = CreateQueryContext(block, nullptr, kMemoryTagFrame);
    // From the first room looking along the diagonal of the grid.
    const float eye[3] = {5, 5, 5};
    const float rows[16] = {0.7071f, -0.7071f, 0, 0,    0,       0,       1, -5,
                            0.7071f, 0.7071f,  0, -7.17f, 0.7071f, 0.7071f, 0, -7.071f};
    description.Reset();
    description.SetTransform(rows, eye, 0, 1);
  }
  uint32_t Query(uint32_t flags) {
    QueryWorkArea* area = CreateWorkArea(block, &portalBits, nullptr);
    if (area == nullptr) return 0;
    RunViewQuery(area, flags, context, &description, 0.0f, kViewQueryDistanceScale, 0, 1, 0);
    DestroyWorkArea(area);
    return context->objects->count;
  }
  std::vector<uint8_t> bytes;
  VisibilityDataBlock* block;
  VisibilityQueryContext* context;
  ViewDescription description;
  uint32_t portalBits = 0x5;
};

City& TheCity() {
  static City city;
  return city;
}

void RayCastQuery(benchmark::State& state) {
  City& city = TheCity();
  uint32_t rays = 0, flood = 0;
  RunPaired(state, "cell_traversal", 1.0,
            // Plain stores: they are read after the run, so no query is optimised away, and the
            // benchmark library's lvalue barrier lost the stored value here under GCC 12.
            [&] { rays = city.Query(kViewQueryRayCast); }, [&] { flood = city.Query(0); });
  const double rayMs = TimeNanoseconds([&] { city.Query(kViewQueryRayCast); }) / 1e6;
  const double floodMs = TimeNanoseconds([&] { city.Query(0); }) / 1e6;
  std::printf("one query on the grid city: ray cast %.3f ms (%u objects), cell traversal %.3f ms (%u objects)\n", rayMs,
              rays, floodMs, flood);
}
BENCHMARK(RayCastQuery)->Unit(benchmark::kMillisecond);

}  // namespace
