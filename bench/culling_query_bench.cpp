// The camera query on a generated grid of rooms joined by doors (some gated by portals, half of
// them open), one tile of 40 x 40 cells and 20,000 objects, for one job and for six, against a
// plain test of every object box against the view's planes. The objects each keeps are printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "culling/data/visibility_block_writer.h"
#include "culling/module/culling_kit_module.h"
#include "culling/query/query_handles.h"
#include "culling/query/view_state.h"

namespace {

constexpr int32_t kRooms = 40;
constexpr float kRoom = 10.0f;
constexpr int32_t kObjectsPerRoom = 12;

uint16_t Q(float value, float extent) { return static_cast<uint16_t>(value / extent * 65535.0f + 0.5f); }

BlockWriterLayout GridCity() {
  BlockWriterLayout layout;
  const float size = kRoom * kRooms;
  layout.worldMax[0] = layout.worldMax[1] = size;
  layout.worldMax[2] = kRoom;
  layout.objectIndexWidth = 16;
  layout.runLengthWidth = 5;
  layout.cells.resize(kRooms * kRooms);
  layout.portalUserIndices = {1, 2, 3, 4};
  layout.top.codes = {3};
  layout.top.leafValues = {0};
  layout.tiles.resize(1);
  BlockWriterTile& tile = layout.tiles[0];
  tile.present = true;
  tile.min[0] = tile.min[1] = tile.min[2] = 0.0f;
  tile.max[0] = tile.max[1] = size;
  tile.max[2] = kRoom;
  tile.cellCount = kRooms * kRooms;
  tile.index.codes = {3};
  tile.index.leafWidth = 12;
  tile.index.leafValues = {0};
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int32_t j = 0; j < kRooms; ++j) {
    for (int32_t i = 0; i < kRooms; ++i) {
      const int32_t cell = j * kRooms + i;
      const float x0 = kRoom * i, y0 = kRoom * j;
      const uint32_t firstObject = static_cast<uint32_t>(layout.objects.size());
      for (int32_t k = 0; k < kObjectsPerRoom; ++k) {
        const float ox = x0 + 1.0f + static_cast<float>(next() % 700) / 100.0f;
        const float oy = y0 + 1.0f + static_cast<float>(next() % 700) / 100.0f;
        layout.objects.push_back({{ox, oy, 0}, {ox + 1, oy + 1, 2}, static_cast<int32_t>(layout.objects.size()), 0,
                                  kKitNoDistanceLimit});
      }
      layout.objectRuns.push_back(firstObject | static_cast<uint32_t>(kObjectsPerRoom) << 16);
      BlockWriterCellDescriptor d{static_cast<uint32_t>(tile.connections.size()), 0,
                                  static_cast<uint32_t>(layout.objectRuns.size() - 1), kObjectsPerRoom,
                                  static_cast<uint32_t>(cell), 0,
                                  {Q(x0, size), Q(y0, size), 0}, {Q(x0 + kRoom, size), Q(y0 + kRoom, size), 65535}};
      // Doors in the middle of each wall, the lower 70 percent of its height.
      auto door = [&](int32_t target, uint32_t axis, float plane, bool positive, float along) {
        BlockWriterConnection c{};
        c.targetCell = static_cast<uint16_t>(target);
        c.targetPositive = positive;
        c.axis = axis;
        const float extent = axis == 0 ? size : size;
        c.position = Q(plane, extent);
        if (axis == 0) {  // next axis y, then z
          c.lower1 = Q(along + 3.5f, size);
          c.upper1 = Q(along + 6.5f, size);
          c.lower2 = 0;
          c.upper2 = Q(7.0f, kRoom);
        } else {  // next axis z, then x
          c.lower1 = 0;
          c.upper1 = Q(7.0f, kRoom);
          c.lower2 = Q(along + 3.5f, size);
          c.upper2 = Q(along + 6.5f, size);
        }
        if ((cell + target) % 17 == 0) {
          c.gated = true;
          c.gates = {static_cast<int32_t>((cell + target) % 4)};
          const float lo[3] = {axis == 0 ? plane : along + 3.5f, axis == 0 ? along + 3.5f : plane, 0};
          const float hi[3] = {axis == 0 ? plane : along + 6.5f, axis == 0 ? along + 6.5f : plane, 7};
          c.vertexFloats = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
        }
        tile.connections.push_back(c);
        ++d.connectionCount;
      };
      if (i + 1 < kRooms) door(cell + 1, 0, x0 + kRoom, true, y0);
      if (i > 0) door(cell - 1, 0, x0, false, y0);
      if (j + 1 < kRooms) door(cell + kRooms, 1, y0 + kRoom, true, x0);
      if (j > 0) door(cell - kRooms, 1, y0, false, x0);
      tile.descriptors.push_back(d);
    }
  }
  return layout;
}

struct City {
  City() : bytes(WriteVisibilityBlock(GridCity())) {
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
}
BENCHMARK(Query)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
