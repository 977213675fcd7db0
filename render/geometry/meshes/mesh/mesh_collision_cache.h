// The collision shapes the 3D physics module cooks from a mesh (a triangle mesh and a convex hull),
// kept with the mesh so that each is cooked once, released with the mesh and known to be stale
// when the mesh changed while a shape existed. The physics module installs the cooking operations
// while it runs; without it every shape stays null.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"

class Mesh;

constexpr int32_t kMeshShapeKindTriangles = 0;
constexpr int32_t kMeshShapeKindConvex = 1;
// Prepare's shape flags: which shapes to cook ahead of use.
constexpr uint32_t kMeshShapeFlagConvex = 0x2;
constexpr uint32_t kMeshShapeFlagTriangles = 0x4;

// The cooking side of the 3D physics module, as the mesh reaches it.
struct MeshShapeCooking {
  // A shape of the kind from the mesh under the transform, with no inflation; null on failure.
  void* (*cookMesh)(Mesh* mesh, int32_t kind, int32_t flags, const Matrix44& transform, int32_t inflation,
                    int32_t reserved);
  void (*releaseTriangleMesh)(void* shape);
  void (*releaseConvexMesh)(void* shape);
};
// Installed by the physics module while it runs; null restores "no physics".
void SetMeshShapeCooking(const MeshShapeCooking* cooking);
const MeshShapeCooking* GetMeshShapeCooking();

struct MeshCollisionCache {
  uint32_t words[2];
  void* convexShape;
  void* triangleMeshShape;
  uint8_t changed;  // stale: the mesh changed while a shape existed

  static void Construct(MeshCollisionCache& cache);
  // The shape, cooked on first request; a failed cook stays null and the next request tries again.
  static void* GetTriangleShape(MeshCollisionCache& cache, Mesh* mesh);
  static void* GetConvexShape(MeshCollisionCache& cache, Mesh* mesh);
  // Cooks the shapes the flags ask for that are not there yet.
  static void Prepare(MeshCollisionCache& cache, Mesh* mesh, uint32_t shapeFlags);
  // Marks the cache stale when a shape exists.
  static void Invalidate(MeshCollisionCache& cache);
  // Releases the triangle shape, then the convex one; a second call finds nothing.
  static void Release(MeshCollisionCache& cache);
};
