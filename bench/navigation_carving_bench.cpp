// Obstacle carving: the time to carve one 8 x 8-square tile with detail under 1, 8 and 32 box
// obstacles against Boost.Geometry subtracting the same footprints from the same square polygons with
// boost::geometry::difference (both checked to leave the same walkable area within 1e-4); and a frame
// where 50 obstacles moving over 4 x 4 tiles are carved, one job call per tile as the carver's job
// runs them, on 1 and on 8 job workers.
#include "foundation/system/compiler_warnings.h"
// The peer library's own code: GCC 12's uninitialised-use analysis misreads its envelope states and
// rescale factor once they are inlined here.
ENGINE_GCC_WARNING_OFF("-Wmaybe-uninitialized")
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
ENGINE_GCC_WARNING_ON

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "navigation/carving/carve_tile.h"
#include "navigation/carving/tile_blob_view.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

namespace bg = boost::geometry;
using BoostPoint = bg::model::d2::point_xy<double>;
using BoostPolygon = bg::model::polygon<BoostPoint>;
using BoostArea = bg::model::multi_polygon<BoostPolygon>;

constexpr float kTileSize = 8.0f;
constexpr int32_t kSquares = 8;
// No radius margin, so that a box's footprint is its own outline, as the peer subtracts it; a small
// weld base, so that welding moves no vertex by more than the area tolerance allows.
constexpr float kHeightMargin = 0.5f;
constexpr float kRadiusMargin = 0.0f;
constexpr float kWeldBase = 0.01f;

uint32_t gSeed = 2463534242u;
float Random() {
  gSeed ^= gSeed << 13;
  gSeed ^= gSeed >> 17;
  gSeed ^= gSeed << 5;
  return static_cast<float>(gSeed & 0xFFFFFF) / static_cast<float>(0x1000000);
}

// 8 x 8 squares, each with a detail vertex in its middle and four detail triangles around it.
NavigationTileBlob DetailGridTile(int32_t tileX, int32_t tileY) {
  NavigationTileBuilder builder(tileX, tileY);
  builder.AddSquareGrid(kTileSize, kSquares);
  builder.AddMiddleDetail([] { return 0.0f; });
  return builder.Build();
}

// An upright box turned about y, standing on the tile.
CarvingShape Box(float x, float z, float ex, float ez, float turn) {
  const float c = std::cos(turn), s = std::sin(turn);
  CarvingShape shape{};
  shape.kind = kCarvingShapeBox;
  shape.centre = {x, 0.5f, z};
  shape.extents = {ex, 0.5f, ez};
  shape.axis0 = {c, 0, s};
  shape.axis1 = {0, 1, 0};
  shape.axis2 = {-s, 0, c};
  const float hx = std::fabs(c) * ex + std::fabs(s) * ez, hz = std::fabs(s) * ex + std::fabs(c) * ez;
  shape.boundsMin = {x - hx, 0.0f, z - hz};
  shape.boundsMax = {x + hx, 1.0f, z + hz};
  return shape;
}

std::vector<CarvingShape> RandomBoxes(int32_t count, float x0, float z0, float range) {
  std::vector<CarvingShape> shapes;
  for (int32_t i = 0; i < count; ++i) {
    shapes.push_back(Box(x0 + Random() * range, z0 + Random() * range, 0.2f + Random() * 0.4f,
                         0.2f + Random() * 0.4f, Random() * 3.14159265f));
  }
  std::sort(shapes.begin(), shapes.end(), &CompareCarvingShapes);
  return shapes;
}

double PolygonArea(const float* vertices, const NavigationPolygon& polygon) {
  double area = 0.0;
  for (int32_t k = 0; k < polygon.VertexCount; ++k) {
    const float* a = vertices + 3 * polygon.Vertices[k];
    const float* b = vertices + 3 * polygon.Vertices[(k + 1) % polygon.VertexCount];
    area += static_cast<double>(a[0]) * b[2] - static_cast<double>(b[0]) * a[2];
  }
  return std::fabs(area) * 0.5;
}

// The walkable area of a blob (a null blob: nothing left).
double BlobArea(const uint8_t* blob, int32_t size) {
  TileBlobView view;
  if (blob == nullptr || !ParseTileBlob(blob, static_cast<size_t>(size), &view)) return 0.0;
  double area = 0.0;
  for (int32_t i = 0; i < view.header->PolygonCount; ++i) area += PolygonArea(view.vertices, view.polygons[i]);
  return area;
}

struct PeerTile {
  std::vector<BoostPolygon> squares;
  explicit PeerTile(const NavigationTileBlob& blob) {
    TileBlobView view;
    if (!ParseTileBlob(blob.data(), static_cast<size_t>(blob.size()), &view)) std::abort();
    for (int32_t i = 0; i < view.header->PolygonCount; ++i) {
      BoostPolygon polygon;
      const NavigationPolygon& p = view.polygons[i];
      for (int32_t k = 0; k < p.VertexCount; ++k) {
        const float* v = view.vertices + 3 * p.Vertices[k];
        bg::append(polygon.outer(), BoostPoint(v[0], v[2]));
      }
      bg::correct(polygon);
      squares.push_back(polygon);
    }
  }
};

BoostPolygon Footprint(const CarvingShape& shape) {
  BoostPolygon polygon;
  const float sx[4] = {-1, 1, 1, -1}, sz[4] = {-1, -1, 1, 1};
  for (int k = 0; k < 4; ++k) {
    const float ax = shape.axis0.x * shape.extents.x * sx[k] + shape.axis2.x * shape.extents.z * sz[k];
    const float az = shape.axis0.z * shape.extents.x * sx[k] + shape.axis2.z * shape.extents.z * sz[k];
    bg::append(polygon.outer(), BoostPoint(shape.centre.x + ax, shape.centre.z + az));
  }
  bg::correct(polygon);
  return polygon;
}

// Every square minus every footprint, as the carving subtracts them one by one.
double PeerCarve(const PeerTile& tile, const std::vector<CarvingShape>& shapes) {
  std::vector<BoostPolygon> footprints;
  for (const CarvingShape& shape : shapes) footprints.push_back(Footprint(shape));
  double area = 0.0;
  for (const BoostPolygon& square : tile.squares) {
    BoostArea left;
    left.push_back(square);
    for (const BoostPolygon& footprint : footprints) {
      if (!bg::intersects(square, footprint)) continue;
      BoostArea next;
      bg::difference(left, footprint, next);
      left.swap(next);
    }
    area += bg::area(left);
  }
  return area;
}

double EngineCarve(const NavigationTileBlob& tile, const std::vector<CarvingShape>& shapes) {
  uint8_t* blob = nullptr;
  int32_t size = 0;
  const TileCarveStatus status = CarveTile(&blob, &size, tile.data(), tile.size(), static_cast<int32_t>(shapes.size()),
                                           shapes.data(), kHeightMargin, kRadiusMargin, kWeldBase);
  const double area = status == kTileKeepBaked ? kTileSize * kTileSize : BlobArea(blob, size);
  NavigationFree(blob);
  return area;
}

void BM_CarveTile(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const NavigationTileBlob tile = DetailGridTile(0, 0);
  const PeerTile peerTile(tile);
  gSeed = 2463534242u + static_cast<uint32_t>(count);
  const std::vector<CarvingShape> shapes = RandomBoxes(count, 0.5f, 0.5f, kTileSize - 1.0f);
  const double engineArea = EngineCarve(tile, shapes), peerArea = PeerCarve(peerTile, shapes);
  if (std::fabs(engineArea - peerArea) > 1e-4 * kTileSize * kTileSize) {
    std::fprintf(stderr, "remaining areas differ with %d boxes: %.6f against %.6f\n", count, engineArea, peerArea);
    state.SkipWithError("the remaining areas differ");
    return;
  }
  state.counters["area"] = engineArea;
  RunPaired(state, "boost_geometry", 1.0, [&] { benchmark::DoNotOptimize(EngineCarve(tile, shapes)); },
            [&] { benchmark::DoNotOptimize(PeerCarve(peerTile, shapes)); });
}
BENCHMARK(BM_CarveTile)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// 4 x 4 tiles and 50 boxes, moved a little every frame; each tile is carved from its baked blob by
// the boxes over it in one job call, as the carver's job does.
struct MovingFrame {
  std::vector<NavigationTileBlob> tiles;
  std::vector<std::vector<CarvingShape>> shapesPerTile;
  std::vector<double> areas;
  std::vector<CarvingShape> boxes;
  MovingFrame() {
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) tiles.push_back(DetailGridTile(x, y));
    gSeed = 88172645u;
    boxes = RandomBoxes(50, 0.5f, 0.5f, 4 * kTileSize - 1.0f);
    shapesPerTile.resize(tiles.size());
    areas.resize(tiles.size());
  }
  void Move(int frame) {
    for (size_t i = 0; i < boxes.size(); ++i) {
      const float dx = 0.05f * std::sin(0.1f * static_cast<float>(frame + static_cast<int>(i)));
      boxes[i].centre.x += dx;
      boxes[i].boundsMin.x += dx;
      boxes[i].boundsMax.x += dx;
    }
    for (size_t t = 0; t < tiles.size(); ++t) {
      const float x0 = static_cast<float>(t % 4) * kTileSize, z0 = static_cast<float>(t / 4) * kTileSize;
      shapesPerTile[t].clear();
      for (const CarvingShape& box : boxes)
        if (box.boundsMax.x >= x0 && box.boundsMin.x <= x0 + kTileSize && box.boundsMax.z >= z0 &&
            box.boundsMin.z <= z0 + kTileSize)
          shapesPerTile[t].push_back(box);
      std::sort(shapesPerTile[t].begin(), shapesPerTile[t].end(), &CompareCarvingShapes);
    }
  }
  static void CarveJob(void* data, uint32_t index) {
    auto* frame = static_cast<MovingFrame*>(data);
    frame->areas[index] = EngineCarve(frame->tiles[index], frame->shapesPerTile[index]);
  }
};

void BM_MovingObstaclesFrame(benchmark::State& state) {
  const int32_t workers = static_cast<int32_t>(state.range(0));
  if (!CreateGlobalJobScheduler("carving", "carving", workers)) {
    state.SkipWithError("no job scheduler");
    return;
  }
  MovingFrame frame;
  int index = 0;
  for (auto _ : state) {
    state.PauseTiming();
    frame.Move(index++);
    state.ResumeTiming();
    JobHandle job;
    ScheduleParallelJob(&job, &MovingFrame::CarveJob, &frame, static_cast<int32_t>(frame.tiles.size()), nullptr, 1);
    WaitForJob(&job);
  }
  DestroyGlobalJobScheduler();
  state.counters["tiles"] = static_cast<double>(frame.tiles.size());
}
BENCHMARK(BM_MovingObstaclesFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  SetNavigationMemoryHooks(std::malloc, std::free, std::malloc, std::free, std::realloc);
  return RunWithRatios(argc, argv, {{"BM_MovingObstaclesFrame/8/real_time", "BM_MovingObstaclesFrame/1/real_time"}});
}
