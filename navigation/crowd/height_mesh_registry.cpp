/*
 * Puts agents on the detailed ground by lifting a probe point above each agent and looking for the
 * highest floor below it, in the height meshes and in the terrains. The surface entries sit in one
 * sorted array that AddMeshData and RemoveMeshData change and the sampling methods only read, so a
 * change must not overlap a running sample. For a mesh, the bounds and the node walk narrow down
 * the triangles, each candidate is clipped to a small square round the probe, and the best floor
 * so far narrows the rest. The walk indexes without bounds checks and relies on the validation
 * made when the mesh was added.
 */
#include "navigation/crowd/height_mesh_registry.h"

#include <cmath>

#include "navigation/crowd/crowd_simulation.h"
#include "navigation/crowd/navigation_crowd_constants.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/terrain_module_interface.h"

namespace {

// The square [probe - range, probe + range] in x and z, and [low, high] in y.
struct ProbeBox {
  float MinX, MaxX, MinZ, MaxZ, Low, High;
  // Touching counts as meeting, so a box that only shares a face with the probe box is still
  // looked into.
  bool Meets(const Float3& minimum, const Float3& maximum) const {
    return minimum.x <= MaxX && maximum.x >= MinX && minimum.z <= MaxZ && maximum.z >= MinZ && minimum.y <= High &&
           maximum.y >= Low;
  }
};

// The top is the probe itself and low is the best floor so far: with the probe at 3 and a floor
// already at 2, a box spanning 0 to 1.5 in y no longer meets.
ProbeBox MakeProbeBox(const Float3& probe, float range, float low) {
  return {probe.x - range, probe.x + range, probe.z - range, probe.z + range, low, probe.y};
}

// Raises *best in place when the triangle offers a higher floor under the probe and otherwise
// leaves it, so calls over many triangles build up their highest floor.
void TestTriangle(const NavigationHeightMesh& mesh, size_t triangle, const Float3& probe, float range, float* best,
                  HeightSampleCounters* counters) {
  const uint32_t* corner = mesh.indices.data + triangle * 3;
  const Float3& a = mesh.vertices.data[corner[0]];
  const Float3& b = mesh.vertices.data[corner[1]];
  const Float3& c = mesh.vertices.data[corner[2]];
  if (counters != nullptr) ++counters->TrianglesTested;
  // The clipped height lies within the corners' heights: a triangle wholly at or below the best
  // floor, or at or above the probe, cannot change the answer.
  if ((a.y <= *best && b.y <= *best && c.y <= *best) || (a.y >= probe.y && b.y >= probe.y && c.y >= probe.y)) return;
  float h;
  if (!MaxTriangleHeightInSquare(a, b, c, probe, range, &h)) return;
  // The highest clipped point speaks for the whole triangle: with the probe at 3, one that reaches
  // 3.2 inside the square is passed over even if its other corners lie lower.
  if (*best < h && h < probe.y) *best = h;
}

// Exact comparison without a tolerance, meant for points that are copies of each other.
bool SamePoint(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

HeightMeshRegistry::~HeightMeshRegistry() { entries_.FreeStorage(); }

void HeightMeshRegistry::SetParameters(float probeOffset, float probeRange) {
  probeOffset_ = probeOffset;
  // The comparison is written so that a NaN range also takes the default.
  probeRange_ = probeRange > kHeightProbeMinimumRange ? probeRange : kHeightProbeDefaultRange;
}

bool ValidateHeightMesh(const NavigationHeightMesh& mesh) {
  if (mesh.indices.size % 3 != 0) return false;
  for (size_t i = 0; i < mesh.indices.size; ++i)
    if (mesh.indices.data[i] >= mesh.vertices.size) return false;
  // Signed 64-bit counts keep the sums below from overflowing for any 32-bit b and c.
  const int64_t triangles = static_cast<int64_t>(mesh.indices.size / 3);
  const int64_t nodes = static_cast<int64_t>(mesh.nodes.size);
  for (int64_t i = 0; i < nodes; ++i) {
    const NavigationHeightMeshNode& node = mesh.nodes.data[i];
    // A node with b >= 0 is a leaf holding the triangles from b to b + c - 1; a negative b marks
    // an inner node, and -b is how many nodes to step over to leave its subtree.
    if (node.b >= 0) {
      if (node.c < 0 || static_cast<int64_t>(node.b) + node.c > triangles) return false;
    } else if (i - static_cast<int64_t>(node.b) > nodes) {
      // Node 2 with b = -5 escapes to 7, which needs at least 7 nodes; landing exactly on the node
      // count is allowed because it ends the walk.
      return false;
    }
  }
  return true;
}

// Binary search for the first entry whose surface is not below the given one, or the entry count
// when there is none: with surfaces 2, 5, 9, looking for 5 gives 1, 6 gives 2 and 10 gives 3.
size_t HeightMeshRegistry::LowerBound(int32_t surface) const {
  size_t low = 0, high = entries_.size;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (entries_.data[middle].Surface < surface) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool HeightMeshRegistry::AddMeshData(int32_t surface, const RecordArray<NavigationHeightMesh>* meshes,
                                     const DynamicArray<NavigationTerrainReference>* terrains) {
  const bool hasMeshes = meshes != nullptr && meshes->size != 0;
  const bool hasTerrains = terrains != nullptr && terrains->size != 0;
  if (hasMeshes) {
    for (const NavigationHeightMesh& mesh : *meshes)
      if (!ValidateHeightMesh(mesh)) return false;
  }
  if (!hasMeshes && !hasTerrains) return true;
  // The entry keeps the two pointers, not the data, so both arrays must stay alive and in place
  // until the surface is removed or replaced.
  const Entry entry{surface, meshes, terrains};
  const size_t at = LowerBound(surface);
  if (at < entries_.size && entries_.data[at].Surface == surface) {
    entries_.data[at] = entry;
    return true;
  }
  // Inserting at the lower bound keeps the ids ascending and, with the replacement above, unique;
  // LowerBound and RemoveMeshData depend on both.
  return entries_.Insert(at, entry) != nullptr;
}

void HeightMeshRegistry::RemoveMeshData(int32_t surface) {
  const size_t at = LowerBound(surface);
  if (at >= entries_.size || entries_.data[at].Surface != surface) return;
  // Closing the gap by shifting, rather than moving the last entry into it, preserves the
  // ascending order.
  for (size_t i = at + 1; i < entries_.size; ++i) entries_.data[i - 1] = entries_.data[i];
  --entries_.size;
}

bool HeightMeshRegistry::SnapHeight(float* position, HeightSampleCounters* counters) const {
  if (entries_.size == 0) return false;
  // The lift lets an agent that has sunk slightly below the floor still find it, since only floors
  // strictly below the probe count.
  const Float3 probe = {position[0], position[1] + probeOffset_, position[2]};
  float meshHeight, terrainHeight;
  const bool mesh = SampleMeshHeight(probe, &meshHeight, counters);
  const bool terrain = SampleTerrainHeight(probe, &terrainHeight);
  if (mesh && terrain) {
    // Both heights lie below the probe, so the nearer is the higher one: with the probe at 3, a
    // mesh floor at 2.4 (0.6 away) beats a terrain at 2.1 (0.9 away).
    position[1] = std::fabs(terrainHeight - probe.y) <= std::fabs(meshHeight - probe.y) ? terrainHeight : meshHeight;
  } else if (mesh) {
    position[1] = meshHeight;
  } else if (terrain) {
    position[1] = terrainHeight;
  } else {
    return false;
  }
  return true;
}

bool HeightMeshRegistry::SampleMeshHeight(const Float3& probe, float* out, HeightSampleCounters* counters) const {
  // A starting value that stands for no floor; best only ever rises from it, so a difference at
  // the end means a floor was found.
  const float lowest = -kCrowdRemainingDistanceUndetermined;
  float best = lowest;
  const float range = probeRange_;
  for (const Entry& entry : entries_) {
    if (entry.Meshes == nullptr) continue;
    for (const NavigationHeightMesh& mesh : *entry.Meshes) {
      const ProbeBox box = MakeProbeBox(probe, range, best);
      const Float3 minimum = {mesh.bounds.center.x - mesh.bounds.extent.x, mesh.bounds.center.y - mesh.bounds.extent.y,
                              mesh.bounds.center.z - mesh.bounds.extent.z};
      const Float3 maximum = {mesh.bounds.center.x + mesh.bounds.extent.x, mesh.bounds.center.y + mesh.bounds.extent.y,
                              mesh.bounds.center.z + mesh.bounds.extent.z};
      if (!box.Meets(minimum, maximum)) continue;
      // A mesh without nodes has nothing to narrow the search, so every triangle is tried.
      if (mesh.nodes.size == 0) {
        for (size_t t = 0; t < mesh.indices.size / 3; ++t) TestTriangle(mesh, t, probe, range, &best, counters);
        continue;
      }
      // The nodes are walked in array order without a stack: a leaf or an overlapping inner node
      // moves on by one, a missed inner node jumps over its subtree. Node 2 with b = -5 continues
      // at 3 when it overlaps and at 7 when it does not. The jump loses nothing as long as a
      // node's box encloses those of its subtree.
      size_t i = 0;
      while (i < mesh.nodes.size) {
        const NavigationHeightMeshNode& node = mesh.nodes.data[i];
        // The floor found so far raises the bottom of the box for the nodes after it.
        const bool overlaps = MakeProbeBox(probe, range, best).Meets(node.minimum, node.maximum);
        if (node.b >= 0) {
          if (overlaps) {
            for (int32_t k = 0; k < node.c; ++k)
              TestTriangle(mesh, static_cast<size_t>(node.b) + static_cast<size_t>(k), probe, range, &best, counters);
          }
          ++i;
        } else {
          // Widening before negating keeps the smallest 32-bit value of b representable.
          i += overlaps ? 1 : static_cast<size_t>(-static_cast<int64_t>(node.b));
        }
      }
    }
  }
  if (best != lowest) {
    *out = best;
    return true;
  }
  *out = probe.y;
  return false;
}

bool HeightMeshRegistry::SampleTerrainHeight(const Float3& probe, float* out) const {
  *out = probe.y;
  TerrainModuleInterface* terrains = GetTerrainModuleInterface();
  if (terrains == nullptr) return false;
  const float lowest = -kCrowdRemainingDistanceUndetermined;
  float best = lowest;
  for (const Entry& entry : entries_) {
    if (entry.Terrains == nullptr) continue;
    for (const NavigationTerrainReference& reference : *entry.Terrains) {
      // The crowd's jobs run beside loading threads that register objects: the table is probed under
      // its lock, and a destroyed terrain is simply not found.
      Object* terrain = FindRegisteredObjectById(reference.terrain);
      if (terrain == nullptr) continue;
      float h;
      if (!terrains->SampleNavigationHeight(terrain, reference.position, reference.terrain, probe, &h)) continue;
      // The same strict window as for triangles; the probe range plays no part for terrains.
      if (best < h && h < probe.y) best = h;
    }
  }
  if (best == lowest) return false;
  *out = best;
  return true;
}

// Goes round the polygon edge by edge, beginning with the closing edge from the last point to the
// first, and writes crossing points and kept points in order. The output must not be the input
// array, since points still to be read would be overwritten.
int32_t ClipPolygonByPlaneKeepFront(const Float3& normal, float offset, const Float3* points, int32_t count,
                                    Float3* out) {
  if (count <= 0) return 0;
  int32_t emitted = 0;
  // A point equal to the one before it adds nothing: a triangle that only touches the plane along an
  // edge or at a corner keeps no area.
  auto emit = [&](const Float3& p) {
    if (emitted == 0 || !SamePoint(out[emitted - 1], p)) out[emitted++] = p;
  };
  auto distance = [&](const Float3& p) { return normal.x * p.x + normal.y * p.y + normal.z * p.z + offset; };
  const Float3* previous = &points[count - 1];
  float sPrevious = distance(*previous);
  for (int32_t i = 0; i < count; ++i) {
    const Float3& current = points[i];
    const float sCurrent = distance(current);
    if ((sPrevious >= 0.0f) != (sCurrent >= 0.0f)) {
      // The two distances lie on different sides, so the divisor is not zero; distances 1 and -3
      // put the crossing at t = 0.25.
      const float t = sPrevious / (sPrevious - sCurrent);
      emit({previous->x + (current.x - previous->x) * t, previous->y + (current.y - previous->y) * t,
            previous->z + (current.z - previous->z) * t});
    }
    if (sCurrent >= 0.0f) emit(current);
    previous = &current;
    sPrevious = sCurrent;
  }
  // The outline is closed implicitly, so a last point equal to the first would count one corner
  // twice and could make a bare edge pass for a polygon.
  if (emitted > 1 && SamePoint(out[emitted - 1], out[0])) --emitted;
  return emitted;
}

bool MaxTriangleHeightInSquare(const Float3& a, const Float3& b, const Float3& c, const Float3& probe, float range,
                               float* out) {
  // A triangle wholly to one side of the square keeps nothing whatever the clips would do; the
  // sides themselves go through the clips (touching is no area).
  const float minX = probe.x - range, maxX = probe.x + range, minZ = probe.z - range, maxZ = probe.z + range;
  if ((a.x < minX && b.x < minX && c.x < minX) || (a.x > maxX && b.x > maxX && c.x > maxX) ||
      (a.z < minZ && b.z < minZ && c.z < minZ) || (a.z > maxZ && b.z > maxZ && c.z > maxZ)) {
    return false;
  }
  // Each clip adds at most one point to the three.
  Float3 first[8] = {a, b, c};
  Float3 second[8];
  int32_t count = 3;
  // The planes keep x >= probe.x - range, then x <= probe.x + range, then the same for z: for a
  // probe at x = 5 and range 0.1, x stays within 4.9 to 5.1. The two buffers swap roles at each
  // clip, and after four clips the result is back in first.
  count = ClipPolygonByPlaneKeepFront({1.0f, 0.0f, 0.0f}, -(probe.x - range), first, count, second);
  if (count < 3) return false;
  count = ClipPolygonByPlaneKeepFront({-1.0f, 0.0f, 0.0f}, probe.x + range, second, count, first);
  if (count < 3) return false;
  count = ClipPolygonByPlaneKeepFront({0.0f, 0.0f, 1.0f}, -(probe.z - range), first, count, second);
  if (count < 3) return false;
  count = ClipPolygonByPlaneKeepFront({0.0f, 0.0f, -1.0f}, probe.z + range, second, count, first);
  if (count < 3) return false;
  // The clipped piece is flat, so its highest point is one of its corners.
  float highest = first[0].y;
  for (int32_t i = 1; i < count; ++i)
    if (first[i].y > highest) highest = first[i].y;
  *out = highest;
  return true;
}

void SnapHeightsForRange(const CrowdJobRange& range, const HeightMeshRegistry* registry) {
  if (registry == nullptr || registry->Empty()) return;
  for (int32_t i = 0; i < range.Count; ++i) {
    SimulatedAgent& agent = range.Agents[range.Active[i]];
    if (agent.State == kAgentOnPointLink) continue;
    // The result can be ignored: an agent with no floor below its probe keeps its height.
    registry->SnapHeight(agent.Position);
  }
}
