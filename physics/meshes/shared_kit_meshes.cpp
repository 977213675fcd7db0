/*
 * Makes, caches and releases the kit meshes that a Mesh shares among colliders.
 * InstallSharedKitMeshRelease hands the mesh code a table of functions that forward to the physics
 * module, AcquireSharedKitMesh then fills or reads a mesh's cache, and ReleaseAllSharedKitMeshes
 * empties the caches and removes the table.
 */
#include "physics/meshes/shared_kit_meshes.h"

#include "objects/core/object_table.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_module_interface.h"
#include "platform/physics_sdk/px_cooking.h"
#include "render/geometry/meshes/mesh/mesh.h"

// The flag must match the kind the mesh was created as: the pointer is untyped, and the cast picks
// whose release runs.
void ReleaseKitMesh(void* kitMesh, bool convex) {
  if (kitMesh == nullptr) return;
  if (convex) {
    static_cast<PxConvexMesh*>(kitMesh)->release();
  } else {
    static_cast<PxTriangleMesh*>(kitMesh)->release();
  }
}

void* AcquireSharedKitMesh(Mesh& mesh, bool convex) {
  if (GetPhysics3DModuleInterface() == nullptr) return nullptr;
  // Looked up before the getters below, which may fill the cache, so that a new shape can be told
  // from one that was already there.
  const bool present = (convex ? mesh.collisionCache.convexShape : mesh.collisionCache.triangleMeshShape) != nullptr;
  void* shape = convex ? MeshCollisionCache::GetConvexShape(mesh.collisionCache, &mesh)
                       : MeshCollisionCache::GetTriangleShape(mesh.collisionCache, &mesh);
  // A freshly cooked shape is the mesh as it is now.
  if (!present && shape != nullptr) mesh.collisionCache.changed = 0;
  return shape;
}

namespace {

void* CookThroughModule(Mesh* mesh, int32_t kind, int32_t flags, const Matrix44& transform, int32_t inflation,
                        int32_t reserved) {
  Physics3DModuleInterface* physics = GetPhysics3DModuleInterface();
  return physics != nullptr ? physics->CookMesh(mesh, kind, flags, transform, inflation, reserved) : nullptr;
}
// With no module running, the reference is dropped directly on the kit object, so a late release
// still takes effect.
void ReleaseTriangles(void* shape) {
  if (Physics3DModuleInterface* physics = GetPhysics3DModuleInterface()) {
    physics->ReleaseTriangleMesh(shape);
  } else {
    ReleaseKitMesh(shape, false);
  }
}
void ReleaseConvex(void* shape) {
  if (Physics3DModuleInterface* physics = GetPhysics3DModuleInterface()) {
    physics->ReleaseConvexMesh(shape);
  } else {
    ReleaseKitMesh(shape, true);
  }
}
// Has static lifetime because the mesh code is given its address, not a copy.
const MeshShapeCooking kModuleCooking = {CookThroughModule, ReleaseTriangles, ReleaseConvex};

}  // namespace

void InstallSharedKitMeshRelease() { SetMeshShapeCooking(&kModuleCooking); }

void ReleaseAllSharedKitMeshes() {
  if (Mesh::typeInfo.subtreeCount != 0) {
    DynamicArray<Object*> meshes;
    meshes.tag = kMemoryTagPhysics;
    CollectObjectsOfClass(&Mesh::typeInfo, meshes, 0);
    // The caches are emptied while the function table is still installed; clearing it first would
    // take away the release functions above.
    for (Object* object : meshes) static_cast<Mesh*>(object)->ReleaseCollisionCache();
    meshes.FreeStorage();
  }
  SetMeshShapeCooking(nullptr);
}
