// Mesh cooking: the convex hull of a 50,000-vertex mesh (limit 256) through CookMesh against
// btConvexHullComputer::compute on the same points; and the extraction with its welding of 60,000
// vertices against 30,000 (the ratio shows it linear: about 2).
#include <benchmark/benchmark.h>
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/device/device_types.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "physics/meshes/cooking_stream.h"
#include "physics/meshes/mesh_cooking.h"
#include "physics/system/physics_module.h"
#include "render/geometry/meshes/mesh/mesh.h"

namespace {

// Points in a shell between radius 0.8 and 1, three to a triangle; twice: every position twice
// (as split normals give them).
std::vector<Float3> ShellPoints(size_t count, uint32_t seed, bool twice) {
  // A fixed seed gives the same points on each run, and a shorter list is the beginning of a
  // longer one made with the same seed.
  std::mt19937 random(seed);
  std::normal_distribution<float> axis(0.0f, 1.0f);
  std::uniform_real_distribution<float> radius(0.8f, 1.0f);
  std::vector<Float3> points;
  points.reserve(count);
  while (points.size() < count) {
    Float3 p{axis(random), axis(random), axis(random)};
    const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // A sample this close to the centre has no dependable direction, and dividing by its length
    // would blow up the scale below, so another is drawn.
    if (length < 1e-3f) continue;
    // One factor both normalises the point and sets its radius: length 2 and radius 0.9 give 0.45.
    p = p * (radius(random) / length);
    points.push_back(p);
    // Copies sit next to each other; the second size check keeps an odd count exact, its last
    // point then having no copy.
    if (twice && points.size() < count) points.push_back(p);
  }
  return points;
}

// Gives back null when the object cannot be made, and a mesh without triangles when it refuses the
// vertices.
Mesh* MakeMesh(const std::vector<Float3>& points) {
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  if (mesh == nullptr || !mesh->SetVertices(points.data(), static_cast<uint32_t>(points.size()))) return mesh;
  // The integer division drops an incomplete last triangle: 50,000 points give 49,998 indices, so
  // the last two vertices belong to no triangle.
  std::vector<uint16_t> indices(points.size() / 3 * 3);
  // Indices are 16 bits wide, so a mesh may hold at most 65,536 points before they wrap; the
  // largest here has 60,000.
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i);
  mesh->SetIndices16(indices.data(), static_cast<uint32_t>(indices.size()), 0, kTopologyTriangles, true);
  return mesh;
}

void BM_ConvexHullOf50000(benchmark::State& state) {
  const std::vector<Float3> points = ShellPoints(50000, 11, false);
  Mesh* mesh = MakeMesh(points);
  Matrix44 identity;
  identity.SetIdentity();
  RunPaired(
      state, "bullet_hull", 1.0,
      [&] {
        CookingStream stream(nullptr, 0);
        benchmark::DoNotOptimize(CookMesh(*mesh, true, false, identity, 0, stream));
      },
      [&] {
        btConvexHullComputer hull;
        // The stride lets Bullet read the Float3 array in place, and the two zeros ask for no
        // shrinking, so the hull keeps its full size.
        benchmark::DoNotOptimize(hull.compute(&points[0].x, sizeof(Float3), static_cast<int>(points.size()), 0.0f, 0.0f));
      });
  DestroyObjectNow(mesh);
}
BENCHMARK(BM_ConvexHullOf50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Weld60000Against30000(benchmark::State& state) {
  // Seed 5 serves both meshes, so the smaller one holds exactly the first 30,000 points of the
  // larger. Time growing with the square of the count would show as a ratio near 4.
  Mesh* large = MakeMesh(ShellPoints(60000, 5, true));
  Mesh* half = MakeMesh(ShellPoints(30000, 5, true));
  DynamicArray<Float3> positions;
  DynamicArray<uint16_t> indices;
  DynamicArray<uint16_t> weldMap;
  positions.tag = indices.tag = weldMap.tag = kMemoryTagDefault;
  RunPaired(
      state, "weld_30000", 1.0,
      [&] { benchmark::DoNotOptimize(ExtractMeshForPhysics(*large, positions, indices, weldMap)); },
      [&] { benchmark::DoNotOptimize(ExtractMeshForPhysics(*half, positions, indices, weldMap)); });
  positions.FreeStorage();
  indices.FreeStorage();
  weldMap.FreeStorage();
  DestroyObjectNow(large);
  DestroyObjectNow(half);
}
BENCHMARK(BM_Weld60000Against30000)->Unit(benchmark::kMillisecond)->UseRealTime();

void StartPhysicsForBench() {
  // The mesh class is defined before the object system starts, and the stop function undoes the
  // two steps in reverse order.
  DefineMeshClass();
  StartObjectSystem(&RegisterPhysicsClasses);
}
void StopPhysicsForBench() {
  StopObjectSystem();
  UndefineMeshClass();
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv, &StartPhysicsForBench, &StopPhysicsForBench); }
