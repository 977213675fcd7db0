// Height snapping: SnapHeight of 10,000 probes over a height mesh of 20,000 triangles (ten flat
// floors stacked 3 apart, each 50 x 20 quads) with its box tree, against Embree casting one ray
// straight down from each probe point on the same triangles. Both must find the same floor for every
// probe; the program stops when they do not.
#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "navigation/crowd/height_mesh_registry.h"

namespace {

// A HeightScene holds the same triangles twice, once as a height mesh with a box tree made by
// BuildNodes and once as an Embree scene, together with a fixed set of random probes. Engine and
// Peer each turn a probe into a floor height, or NaN when there is none. CheckSameFloors compares
// the two over all probes before BM_SnapHeight times them, so a timing is only taken once the
// answers agree. The scene is built once and then only read.
constexpr int kFloors = 10;
constexpr int kCellsX = 50;
constexpr int kCellsZ = 20;
constexpr float kFloorGap = 3.0f;
constexpr int kProbes = 10000;
// Used in three places that must agree: it is given to the registry, it raises the start of Peer's
// ray, and it is taken off when the probes are made.
constexpr float kProbeOffset = 0.5f;
constexpr int kLeafTriangles = 8;

// Used only while building. The corners index the shared vertex array, low and high are the
// triangle's box, and centre decides which side of a split it goes to.
struct Triangle {
  uint32_t v[3];
  Float3 low, high;
  float centre[3];
};

// Appends the nodes of triangles [first, last) in depth-first order and returns the subtree's size.
int32_t BuildNodes(std::vector<Triangle>& triangles, size_t first, size_t last, std::vector<NavigationHeightMeshNode>& nodes) {
  // The range must not be empty, since the box starts from its first triangle. The triangles are
  // reordered in place, so that each leaf can name a contiguous run of them.
  NavigationHeightMeshNode node;
  node.minimum = triangles[first].low;
  node.maximum = triangles[first].high;
  for (size_t i = first; i < last; ++i) {
    node.minimum = {std::min(node.minimum.x, triangles[i].low.x), std::min(node.minimum.y, triangles[i].low.y),
                    std::min(node.minimum.z, triangles[i].low.z)};
    node.maximum = {std::max(node.maximum.x, triangles[i].high.x), std::max(node.maximum.y, triangles[i].high.y),
                    std::max(node.maximum.z, triangles[i].high.z)};
  }
  // An index and not a reference, because the recursive calls push into the same vector and may
  // move its storage.
  const size_t at = nodes.size();
  if (last - first <= kLeafTriangles) {
    // A leaf stores its first triangle in b and a count of 1 to 8 in c.
    node.b = static_cast<int32_t>(first);
    node.c = static_cast<int32_t>(last - first);
    nodes.push_back(node);
    return 1;
  }
  nodes.push_back(node);
  const float extent[3] = {node.maximum.x - node.minimum.x, node.maximum.y - node.minimum.y,
                           node.maximum.z - node.minimum.z};
  // Heights first, the higher half first: the walk goes in stored order and a floor found early
  // lifts the bottom of the probe box above everything lower, so those subtrees are skipped whole.
  // Heights are split at the middle of the span, so that no floor is cut between two subtrees.
  const auto begin = triangles.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = triangles.begin() + static_cast<std::ptrdiff_t>(last);
  size_t middle = (first + last) / 2;
  if (extent[1] > 0.0f) {
    const float split = (node.minimum.y + node.maximum.y) / 2;
    // The triangles here are flat, so the highest lies above the split and the lowest does not,
    // and neither half is empty. For floors at 0 to 27 the split is 13.5: the five from 15 up go
    // in front, the five from 0 to 12 behind.
    middle = first + static_cast<size_t>(
                         std::partition(begin, end, [split](const Triangle& t) { return t.centre[1] > split; }) - begin);
  } else {
    // A single flat floor is halved by count along its longer side. More than 8 triangles remain
    // at this point, so both halves get some.
    const int axis = extent[0] >= extent[2] ? 0 : 2;
    std::nth_element(begin, triangles.begin() + static_cast<std::ptrdiff_t>(middle), end,
                     [axis](const Triangle& a, const Triangle& b) { return a.centre[axis] < b.centre[axis]; });
  }
  const int32_t size = 1 + BuildNodes(triangles, first, middle, nodes) + BuildNodes(triangles, middle, last, nodes);
  // An inner node is told from a leaf by c = 0 and a negative b, whose size counts the node
  // itself, so the node at index i has its subtree end at i + size. Twenty triangles on one floor
  // split into 10 and 10, then into fives: 1 + 3 + 3 = 7 nodes, and the root stores -7.
  nodes[at].b = -size;
  nodes[at].c = 0;
  return size;
}

struct HeightScene {
  RecordArray<NavigationHeightMesh> meshes{kMemoryTagNavigation};
  HeightMeshRegistry registry;
  std::vector<Float3> probes;
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;

  HeightScene() {
    if (!ResizeArrayElements(meshes, 1, kMemoryTagNavigation)) std::abort();
    NavigationHeightMesh& mesh = meshes.data[0];
    std::vector<Float3> vertices;
    std::vector<Triangle> triangles;
    for (int f = 0; f < kFloors; ++f) {
      const uint32_t base = static_cast<uint32_t>(vertices.size());
      for (int z = 0; z <= kCellsZ; ++z)
        for (int x = 0; x <= kCellsX; ++x)
          vertices.push_back({static_cast<float>(x), static_cast<float>(f) * kFloorGap, static_cast<float>(z)});
      // Vertices were pushed row by row with 51 to a row, so corner(2, 1) is base + 53.
      auto corner = [&](int x, int z) { return base + static_cast<uint32_t>(z * (kCellsX + 1) + x); };
      for (int z = 0; z < kCellsZ; ++z)
        for (int x = 0; x < kCellsX; ++x) {
          // Both triangles share the diagonal from (x, z) to (x + 1, z + 1), so the quad is
          // covered without a gap.
          const uint32_t quad[2][3] = {{corner(x, z), corner(x + 1, z), corner(x + 1, z + 1)},
                                       {corner(x, z), corner(x + 1, z + 1), corner(x, z + 1)}};
          for (const auto& t : quad) {
            Triangle tri{{t[0], t[1], t[2]}, vertices[t[0]], vertices[t[0]], {0, 0, 0}};
            for (uint32_t v : t) {
              const Float3& p = vertices[v];
              tri.low = {std::min(tri.low.x, p.x), std::min(tri.low.y, p.y), std::min(tri.low.z, p.z)};
              tri.high = {std::max(tri.high.x, p.x), std::max(tri.high.y, p.y), std::max(tri.high.z, p.z)};
              tri.centre[0] += p.x / 3;
              tri.centre[1] += p.y / 3;
              tri.centre[2] += p.z / 3;
            }
            triangles.push_back(tri);
          }
        }
    }
    std::vector<NavigationHeightMeshNode> nodes;
    BuildNodes(triangles, 0, triangles.size(), nodes);
    if (!ResizeArrayElements(mesh.vertices, vertices.size(), kMemoryTagNavigation) ||
        !ResizeArrayElements(mesh.indices, triangles.size() * 3, kMemoryTagNavigation) ||
        !ResizeArrayElements(mesh.nodes, nodes.size(), kMemoryTagNavigation)) {
      std::abort();
    }
    std::copy(vertices.begin(), vertices.end(), mesh.vertices.data);
    // The indices are copied only after BuildNodes has reordered the triangles; in the earlier
    // order the leaves' ranges would name the wrong ones.
    for (size_t t = 0; t < triangles.size(); ++t)
      for (int k = 0; k < 3; ++k) mesh.indices.data[3 * t + k] = triangles[t].v[k];
    std::copy(nodes.begin(), nodes.end(), mesh.nodes.data);
    const NavigationHeightMeshNode& root = nodes[0];
    // Bounds are a centre and half extents, taken from the root's box. In x the floors run from 0
    // to 50, which gives 25 and 25.
    mesh.bounds = {{(root.minimum.x + root.maximum.x) / 2, (root.minimum.y + root.maximum.y) / 2,
                    (root.minimum.z + root.maximum.z) / 2},
                   {(root.maximum.x - root.minimum.x) / 2, (root.maximum.y - root.minimum.y) / 2,
                    (root.maximum.z - root.minimum.z) / 2}};
    registry.SetParameters(kProbeOffset, 0.05f);
    if (!registry.AddMeshData(1, &meshes, nullptr)) std::abort();

    device = rtcNewDevice("threads=1");
    scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), mesh.vertices.size));
    for (size_t i = 0; i < mesh.vertices.size; ++i) {
      v[3 * i] = mesh.vertices.data[i].x;
      v[3 * i + 1] = mesh.vertices.data[i].y;
      v[3 * i + 2] = mesh.vertices.data[i].z;
    }
    auto* index = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                 3 * sizeof(uint32_t), mesh.indices.size / 3));
    std::copy(mesh.indices.data, mesh.indices.data + mesh.indices.size, index);
    // Embree needs the geometry committed after its buffers are filled, and the scene committed
    // after the geometry is attached, before any ray is cast. The scene keeps its own reference,
    // so the local one can be released.
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);

    // Probe points away from the floors' own heights, so that both answers are unambiguous.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> x(0.2f, kCellsX - 0.2f), z(0.2f, kCellsZ - 0.2f);
    // Both ends are included. Level -1 puts the ray's start below the lowest floor, where nothing
    // is found, and level 10 puts it above the gap over the top floor.
    std::uniform_int_distribution<int> level(-1, kFloors);
    std::uniform_real_distribution<float> above(0.2f, kFloorGap - 0.2f);
    for (int i = 0; i < kProbes; ++i)
      probes.push_back({x(random), static_cast<float>(level(random)) * kFloorGap + above(random) - kProbeOffset, z(random)});
  }
  ~HeightScene() {
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
  }

  // The floor below the probe point, NaN when none.
  float Engine(const Float3& at) const {
    // SnapHeight gives the height back through the array, so it works on a copy and the shared
    // probes stay the same for every pass.
    float p[3] = {at.x, at.y, at.z};
    return registry.SnapHeight(p) ? p[1] : std::numeric_limits<float>::quiet_NaN();
  }
  float Peer(const Float3& at) const {
    RTCRayHit hit{};
    hit.ray.org_x = at.x;
    hit.ray.org_y = at.y + kProbeOffset;
    hit.ray.org_z = at.z;
    hit.ray.dir_y = -1.0f;
    hit.ray.tnear = 0.0f;
    hit.ray.tfar = std::numeric_limits<float>::infinity();
    hit.ray.mask = 0xFFFFFFFFu;
    // Embree writes the geometry id only on a hit, so it has to start as invalid for a miss to be
    // recognised.
    hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(scene, &context, &hit);
    if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return std::numeric_limits<float>::quiet_NaN();
    // After a hit tfar holds the distance along the ray, which is a length because the direction
    // has length 1. For a probe at 5.8 that is 6.3 - 0.3 = 6.
    return hit.ray.org_y - hit.ray.tfar;
  }
};

HeightScene& Scene() {
  static HeightScene* scene = new HeightScene();
  return *scene;
}

void CheckSameFloors() {
  const HeightScene& scene = Scene();
  int mismatches = 0;
  for (const Float3& probe : scene.probes) {
    const float a = scene.Engine(probe), b = scene.Peer(probe);
    // NaN compares false with everything, so two misses need their own test, while a miss on one
    // side only fails the second test and counts as a mismatch. The tolerance allows for rounding
    // in the ray distance and is far below the gap between floors.
    const bool same = (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) < 1e-3f;
    if (!same && ++mismatches <= 5) std::fprintf(stderr, "probe (%g %g %g): engine %g, peer %g\n", probe.x, probe.y, probe.z, a, b);
  }
  if (mismatches != 0) {
    std::fprintf(stderr, "%d of %d probes found different floors\n", mismatches, kProbes);
    std::exit(1);
  }
}

void BM_SnapHeight(benchmark::State& state) {
  CheckSameFloors();
  const HeightScene& scene = Scene();
  // The sum only keeps the calls from being optimised away. It turns into NaN at the first probe
  // without a floor, so its value means nothing.
  float sink = 0;
  RunPaired(
      state, "embree", kProbes,
      [&] {
        for (const Float3& probe : scene.probes) sink += scene.Engine(probe);
      },
      [&] {
        for (const Float3& probe : scene.probes) sink += scene.Peer(probe);
      });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_SnapHeight)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
