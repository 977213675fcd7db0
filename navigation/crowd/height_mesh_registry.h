// The height registry: the detailed height meshes and terrain references of every loaded surface,
// which put agents on the real ground where the navigation polygons give only a coarse height. The
// manager adds and removes surface data on the main thread between crowd updates; the crowd's jobs
// only read it.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "navigation/navigation_mesh_asset.h"

struct CrowdJobRange;

// Ranges not above the minimum fall back to the default range.
inline constexpr float kHeightProbeMinimumRange = 1.0e-4f;
inline constexpr float kHeightProbeDefaultRange = 0.1f;
inline constexpr float kHeightProbeDefaultOffset = 1.0f;

// Counts of the work one sample did, for the tests that watch the node walk skip subtrees.
struct HeightSampleCounters {
  uint64_t TrianglesTested = 0;
};

struct HeightMeshRegistry {
  struct Entry {
    int32_t Surface;
    const RecordArray<NavigationHeightMesh>* Meshes;
    const DynamicArray<NavigationTerrainReference>* Terrains;
  };

  HeightMeshRegistry() { entries_.tag = kMemoryTagNavigation; }
  virtual ~HeightMeshRegistry();
  HeightMeshRegistry(const HeightMeshRegistry&) = delete;
  HeightMeshRegistry& operator=(const HeightMeshRegistry&) = delete;

  void SetParameters(float probeOffset, float probeRange);
  float ProbeOffset() const { return probeOffset_; }
  float ProbeRange() const { return probeRange_; }

  // Checks every height mesh first (whole triangles, indices inside the vertices, leaf ranges inside
  // the triangles, escapes inside the nodes): false, registering nothing, when one fails; the caller
  // reports it. With neither meshes nor terrains nothing is registered (true). An existing entry of
  // the surface is replaced. False too when the registry cannot grow.
  bool AddMeshData(int32_t surface, const RecordArray<NavigationHeightMesh>* meshes,
                   const DynamicArray<NavigationTerrainReference>* terrains);
  void RemoveMeshData(int32_t surface);
  bool Empty() const { return entries_.size == 0; }
  size_t EntryCount() const { return entries_.size; }

  // Puts position[1] on the nearer of the mesh floor and the terrain below the probe (a tie takes the
  // terrain); false, position unchanged, when neither answers.
  bool SnapHeight(float* position, HeightSampleCounters* counters = nullptr) const;
  // The highest floor strictly between best-so-far and the probe's y; out := probe y and false when
  // none.
  bool SampleMeshHeight(const Float3& probe, float* out, HeightSampleCounters* counters = nullptr) const;
  bool SampleTerrainHeight(const Float3& probe, float* out) const;

 private:
  size_t LowerBound(int32_t surface) const;

  DynamicArray<Entry> entries_;  // ascending surface ids
  float probeOffset_ = kHeightProbeDefaultOffset;
  float probeRange_ = kHeightProbeDefaultRange;
};

// Whether one height mesh is safe to walk: the checks AddMeshData makes.
bool ValidateHeightMesh(const NavigationHeightMesh& mesh);

// The largest y of triangle (a, b, c) clipped to the vertical square of half size range round the
// probe; false when less than a polygon remains.
bool MaxTriangleHeightInSquare(const Float3& a, const Float3& b, const Float3& c, const Float3& probe, float range,
                               float* out);
// Keeps the part of the polygon with normal . p + offset >= 0; returns the points written (out holds
// at least count + 1).
int32_t ClipPolygonByPlaneKeepFront(const Float3& normal, float offset, const Float3* points, int32_t count,
                                    Float3* out);

// The crowd's height phase over one job range: every agent not traversing a point link.
void SnapHeightsForRange(const CrowdJobRange& range, const HeightMeshRegistry* registry);
