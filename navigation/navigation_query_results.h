// The records the navigation manager's queries fill: hits of rays and nearest-point searches,
// planned paths and the exported triangle list of the whole surface.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "navigation/core/navigation_status.h"
#include "navigation/navigation_constants.h"
#include "navigation/navigation_mesh_asset.h"

struct NavigationHit {
  Float3 position;
  Float3 normal;
  float distance;
  uint32_t mask;  // flags of the polygon concerned; 0 at a solid wall
  uint8_t hit;

  // What a query that found nothing leaves.
  void SetFailure() {
    position = kNoHitPosition;
    normal = kDefaultHitNormal;
    distance = kNoHitDistance;
    mask = 0;
    hit = 0;
  }
};

// Path statuses.
inline constexpr int32_t kNavigationPathComplete = 0;
inline constexpr int32_t kNavigationPathPartial = 1;
inline constexpr int32_t kNavigationPathInvalid = 2;

struct NavigationPath {
  uint32_t stamp = 0;  // the mesh's point-link version when planned; 0 for a new path
  int32_t status = kNavigationPathInvalid;
  DynamicArray<NavigationPolygonRef> polygons;
  Float3 start = {0.0f, 0.0f, 0.0f};
  Float3 end = {0.0f, 0.0f, 0.0f};

  NavigationPath() { polygons.tag = kMemoryTagNavigationArrays; }
  ~NavigationPath() { polygons.FreeStorage(); }
  NavigationPath(const NavigationPath&) = delete;
  NavigationPath& operator=(const NavigationPath&) = delete;

  // Room for n polygons, rounded up to a multiple of 32; false when it could not grow.
  bool Reserve(size_t n) {
    const size_t rounded = (n + 31) / 32 * 32;
    return rounded <= polygons.Capacity() || polygons.ReserveElements(rounded);
  }
  bool SetPolygonCount(size_t n) {
    if (!Reserve(n)) return false;
    polygons.size = n;
    return true;
  }
};

struct NavigationTriangulation {
  DynamicArray<int32_t> areas;    // one per triangle
  DynamicArray<int32_t> indices;  // three per triangle
  DynamicArray<Float3> vertices;

  NavigationTriangulation() {
    areas.tag = kMemoryTagNavigationArrays;
    indices.tag = kMemoryTagNavigationArrays;
    vertices.tag = kMemoryTagNavigationArrays;
  }
  ~NavigationTriangulation() { Clear(); }
  NavigationTriangulation(const NavigationTriangulation&) = delete;
  NavigationTriangulation& operator=(const NavigationTriangulation&) = delete;
  void Clear() {
    areas.FreeStorage();
    indices.FreeStorage();
    vertices.FreeStorage();
    areas.size = indices.size = vertices.size = 0;
  }
};
