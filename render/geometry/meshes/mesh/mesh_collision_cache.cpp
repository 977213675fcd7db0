/*
 * Both getters go through Cook, which calls the installed table of operations with an identity
 * transform, and the cache keeps the result until Release. The table pointer is stored with
 * release order and loaded with acquire order, so a thread that sees it also sees the contents
 * written before. Invalidate only sets a mark: the getters do not look at it and go on returning
 * an existing shape.
 */
#include "render/geometry/meshes/mesh/mesh_collision_cache.h"

#include <atomic>

namespace {

// Only the pointer is kept, so the table must outlive its installation.
std::atomic<const MeshShapeCooking*> gCooking{nullptr};

void* Cook(Mesh* mesh, int32_t kind) {
  const MeshShapeCooking* cooking = gCooking.load(std::memory_order_acquire);
  if (cooking == nullptr || cooking->cookMesh == nullptr || mesh == nullptr) return nullptr;
  Matrix44 identity;
  identity.SetIdentity();
  return cooking->cookMesh(mesh, kind, 0, identity, 0, 0);
}

}  // namespace

void SetMeshShapeCooking(const MeshShapeCooking* cooking) { gCooking.store(cooking, std::memory_order_release); }
const MeshShapeCooking* GetMeshShapeCooking() { return gCooking.load(std::memory_order_acquire); }

void MeshCollisionCache::Construct(MeshCollisionCache& cache) { cache = MeshCollisionCache{}; }

void* MeshCollisionCache::GetTriangleShape(MeshCollisionCache& cache, Mesh* mesh) {
  if (cache.triangleMeshShape == nullptr) cache.triangleMeshShape = Cook(mesh, kMeshShapeKindTriangles);
  return cache.triangleMeshShape;
}

void* MeshCollisionCache::GetConvexShape(MeshCollisionCache& cache, Mesh* mesh) {
  if (cache.convexShape == nullptr) cache.convexShape = Cook(mesh, kMeshShapeKindConvex);
  return cache.convexShape;
}

void MeshCollisionCache::Prepare(MeshCollisionCache& cache, Mesh* mesh, uint32_t shapeFlags) {
  if ((shapeFlags & kMeshShapeFlagTriangles) != 0) GetTriangleShape(cache, mesh);
  if ((shapeFlags & kMeshShapeFlagConvex) != 0) GetConvexShape(cache, mesh);
}

void MeshCollisionCache::Invalidate(MeshCollisionCache& cache) {
  if (cache.convexShape != nullptr || cache.triangleMeshShape != nullptr) cache.changed = 1;
}

void MeshCollisionCache::Release(MeshCollisionCache& cache) {
  const MeshShapeCooking* cooking = gCooking.load(std::memory_order_acquire);
  void* triangles = cache.triangleMeshShape;
  void* convex = cache.convexShape;
  // Cleared before the release calls, so the cache never holds a pointer to a shape already
  // released.
  cache.triangleMeshShape = nullptr;
  cache.convexShape = nullptr;
  if (cooking == nullptr) return;
  if (triangles != nullptr && cooking->releaseTriangleMesh != nullptr) cooking->releaseTriangleMesh(triangles);
  if (convex != nullptr && cooking->releaseConvexMesh != nullptr) cooking->releaseConvexMesh(convex);
}
