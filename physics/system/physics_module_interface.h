// The object the physics module publishes while it runs (memory label 35, 16-byte aligned), through
// which other subsystems reach physics without depending on it: its table of operations in their
// fixed order, and nothing else. It has no state; every operation works on what it is given, on the
// physics system or on the kit objects, and tolerates a kit that is not running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object.h"
#include "objects/interfaces/module_interfaces.h"

class Component;
class CollisionComponent;
class Entity;
class Mesh;
struct ManagedObject;

// A body's state as network synchronisation exchanges it.
struct RigidBodyStateRecord {
  Float3 position;
  Quat rotation;
  Float3 linearVelocity;
  Float3 angularVelocity;
};

// What a collider is, in world terms. Kinds: 0 mesh, 1 box, 2 sphere, 3 capsule (axis along the
// record's local y).
struct ColliderDescription {
  const Component* collider;
  int32_t kind;
  Float3 centre;
  Quat rotation;
  Float3 size;
  GlobalObjectId meshReference;  // mesh colliders only
};
constexpr int32_t kColliderKindMesh = 0;
constexpr int32_t kColliderKindBox = 1;
constexpr int32_t kColliderKindSphere = 2;
constexpr int32_t kColliderKindCapsule = 3;

using ColliderVisitor = void (*)(CollisionComponent* collider, void* context);

class Physics3DModuleInterface {
 public:
  // The places without a fixed operation of their own come first.
  virtual void GetGravity(Float3& out);
  virtual bool VisitCollidersInBox(const Float3& centre, const Float3& halfExtents, const Quat& rotation,
                                   uint32_t layerMask, int32_t triggerMode, ColliderVisitor visitor, void* context);
  // Cooking into our own format; false (the array emptied, reported) when the mesh cannot be cooked.
  virtual bool CookMeshToBytes(Mesh* mesh, bool convex, DynamicArray<uint8_t>& outBytes);
  virtual void SetRigidBodyState(Component* body, const RigidBodyStateRecord& record);
  virtual void GetRigidBodyState(Component* body, RigidBodyStateRecord& record);
  virtual Float3& GetRigidBodyVelocity(Float3& out, Component* body);
  virtual void DeleteObject(void* object);
  virtual bool IsRigidBodyKinematic(Component* body);
  virtual void SetCapsuleHeight(Component* capsule, float height);
  virtual ManagedObject* MakeCollisionScriptObject(intptr_t record);
  virtual GlobalObjectId GetColliderMaterialReference(Component* collider);
  virtual GlobalObjectId GetMeshColliderMeshReference(Component* meshCollider);
  virtual void* CreateKitMeshFromMesh(Mesh* mesh, bool convex);
  // Entry point of the 3D physics module interface for other modules (collider gathering); no module of `game` asks
  // for it.
  virtual void CollectColliders(Entity* entity, bool includeInactive, bool includeDisabled,
                                DynamicArray<Component*>& out);
  // Entry point of the 3D physics module interface for other modules (collider shapes for a geometry builder); no
  // module of `game` asks for it.
  virtual bool DescribeColliderGeometry(const Component* collider, ColliderDescription& out);
  // A kit height field (PxHeightField) from a PxHeightFieldDesc; null (reported) when it cannot be made.
  virtual void* CreateHeightField(const void* description);
  virtual void ReleaseConvexMesh(void* kitObject);
  virtual void ReleaseTriangleMesh(void* kitObject);
  // Entry point of the 3D physics module interface for other modules that keep cooked mesh bytes; no module of `game`
  // asks for it.
  virtual void* CreateKitMeshFromCookedData(bool convex, const void* data, size_t size);
  // An operation of our own, after the fixed table so that every operation keeps its place: a mesh's
  // collision shape (kind 0 triangles, 1 convex) under the transform with the inflation; null when
  // it cannot be cooked. ReleaseTriangleMesh and ReleaseConvexMesh drop it again.
  virtual void* CookMesh(Mesh* mesh, int32_t kind, int32_t transformType, const Matrix44& transform, int32_t inflation,
                         int32_t reserved);
  virtual ~Physics3DModuleInterface() = default;
};

// The primitive-creation service of a capsule: its height through the published interface.
void SetupPrimitiveCapsule(Component* capsule, float height);
