// Arbitrary bytes handed to the module interface as cooked mesh data, as convex and as triangle
// mesh: whatever is made holds only in-range indices and at most the limits of the format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_system_lifecycle.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_module.h"
#include "physics/system/physics_module_interface.h"
#include "platform/physics_sdk/px_cooking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartObjectSystem(&RegisterPhysicsClasses) && GetPhysicsSdk() != nullptr;
  if (!started) std::abort();
  Physics3DModuleInterface physics;
  if (auto* convex = static_cast<PxConvexMesh*>(physics.CreateKitMeshFromCookedData(true, data, size))) {
    if (convex->getNbVertices() < 4 || convex->getNbVertices() > kMaxHullVertexLimit) std::abort();
    physics.ReleaseConvexMesh(convex);
  }
  if (auto* mesh = static_cast<PxTriangleMesh*>(physics.CreateKitMeshFromCookedData(false, data, size))) {
    for (uint32_t i = 0; i < 3 * mesh->getNbTriangles(); ++i) {
      if (mesh->getTriangles()[i] >= mesh->getNbVertices()) std::abort();
    }
    physics.ReleaseTriangleMesh(mesh);
  }
  return 0;
}
