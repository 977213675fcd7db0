#include "physics/meshes/shared_kit_meshes.h"

#include "objects/core/object_table.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_module_interface.h"
#include "platform/physics_sdk/px_cooking.h"
#include "render/geometry/meshes/mesh/mesh.h"

void ReleaseKitMesh(void* kitMesh, bool convex) {
  if (kitMesh == nullptr) return;
  if (convex) {
    static_cast<PxConvexMesh*>(kitMesh)->release();
  } else {
    static_cast<PxTriangleMesh*>(kitMesh)->release();
  }
}

void* AcquireSharedKitMesh(Mesh& mesh, bool convex) {
  Physics3DModuleInterface* physics = GetPhysics3DModuleInterface();
  if (physics == nullptr) return nullptr;
  void*& cached = convex ? mesh.collisionCache.convexShape : mesh.collisionCache.triangleMeshShape;
  if (cached == nullptr) {
    cached = physics->CreateKitMeshFromMesh(&mesh, convex);
    if (cached != nullptr) mesh.collisionCache.changed = 0;
  }
  return cached;
}

void InstallSharedKitMeshRelease() { SetMeshKitMeshRelease(&ReleaseKitMesh); }

void ReleaseAllSharedKitMeshes() {
  if (Mesh::typeInfo.subtreeCount != 0) {
    DynamicArray<Object*> meshes;
    meshes.tag = kMemoryTagPhysics;
    CollectObjectsOfClass(&Mesh::typeInfo, meshes, 0);
    for (Object* object : meshes) static_cast<Mesh*>(object)->ReleaseCollisionCache();
    meshes.FreeStorage();
  }
  SetMeshKitMeshRelease(nullptr);
}
