/*
 * Implements the operations that the rest of the program reaches through the published physics
 * object. Each call takes loosely typed arguments such as Component, Mesh or void pointers, checks
 * them, and then forwards to the physics system, a component or the kit. A null or wrongly typed
 * component gives a neutral result (false, zero, null or no action), so callers need not test the
 * type first. Kit meshes travel as void pointers, which leaves it to the caller to pair each one
 * with the release operation of its own kind.
 */
#include "physics/system/physics_module_interface.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/quaternion.h"
#include "foundation/memory/memory_manager.h"
#include "objects/queries/entity_queries.h"
#include "objects/transforms/transform.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/colliders/mesh_collision.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/events/collision_script_object.h"
#include "physics/meshes/mesh_cooking.h"
#include "physics/meshes/shared_kit_meshes.h"
#include "render/geometry/meshes/mesh/mesh_collision_cache.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_cooking.h"
#include "platform/physics_sdk/px_physics.h"

namespace {

// Objects of the global allocator.
constexpr MemoryTag kMemoryTagGlobalAllocation = 8;

// Null stands for both a missing component and one of another type, so the operations below need a
// single test before they use the body.
RigidBodyComponent* AsBody(Component* component) {
  return component != nullptr && IsA(component, &RigidBodyComponent::typeInfo) ? static_cast<RigidBodyComponent*>(component)
                                                                               : nullptr;
}

// Mirrored objects have negative scale factors. The absolute value keeps the sizes built from them
// positive.
Float3 AbsoluteScale(const TransformComponent& transform) {
  const Float3 scale = transform.GetApproximateWorldScale();
  return Float3{std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
}

}  // namespace

// Without a running physics system the default gravity is returned, not zero, so out is written in
// either case.
void Physics3DModuleInterface::GetGravity(Float3& out) {
  const Physics3DSystem* system = GetPhysics3DSystem();
  out = system != nullptr ? system->GetGravity() : Float3{0.0f, kDefaultGravityY, 0.0f};
}

// With no system the visitor is not called and the result is false, the same as a false from the
// query itself.
bool Physics3DModuleInterface::VisitCollidersInBox(const Float3& centre, const Float3& halfExtents,
                                                   const Quat& rotation, uint32_t layerMask, int32_t triggerMode,
                                                   ColliderVisitor visitor, void* context) {
  Physics3DSystem* system = GetPhysics3DSystem();
  return system != nullptr &&
         system->VisitCollidersInBox(centre, halfExtents, rotation, layerMask, triggerMode, visitor, context);
}

// A null mesh empties the array as well, so bytes from an earlier call cannot be taken for this
// mesh's.
bool Physics3DModuleInterface::CookMeshToBytes(Mesh* mesh, bool convex, DynamicArray<uint8_t>& outBytes) {
  if (mesh == nullptr) {
    outBytes.Clear();
    return false;
  }
  // The leading :: selects the free function. Without it the name would resolve to this member,
  // which hides the free one.
  return ::CookMeshToBytes(*mesh, convex, false, false, outBytes);
}

// Writes through the component's setters and does not ask for an actor here, unlike
// GetRigidBodyState, which needs one.
void Physics3DModuleInterface::SetRigidBodyState(Component* component, const RigidBodyStateRecord& record) {
  RigidBodyComponent* body = AsBody(component);
  if (body == nullptr) return;
  body->SetPosition(record.position);
  body->SetRotation(record.rotation);
  body->SetVelocity(record.linearVelocity);
  body->SetAngularVelocity(record.angularVelocity);
}

// Reads the simulated state from the actor, not the pose shown by the transform, which smoothing
// may have moved. Without a body or actor the record is left untouched, so the caller must fill it
// beforehand if it reads it regardless.
void Physics3DModuleInterface::GetRigidBodyState(Component* component, RigidBodyStateRecord& record) {
  RigidBodyComponent* body = AsBody(component);
  if (body == nullptr || body->GetActor() == nullptr) return;
  const PxTransform pose = body->GetActor()->getGlobalPose();
  record.position = ToFloat3(pose.p);
  record.rotation = ToQuat(pose.q);
  record.linearVelocity = ToFloat3(body->GetActor()->getLinearVelocity());
  record.angularVelocity = ToFloat3(body->GetActor()->getAngularVelocity());
}

// Here a missing body does write the output, as zero. The returned reference is out itself and
// lives as long as the caller's variable.
Float3& Physics3DModuleInterface::GetRigidBodyVelocity(Float3& out, Component* component) {
  RigidBodyComponent* body = AsBody(component);
  out = body != nullptr ? body->GetVelocity() : Float3{0.0f, 0.0f, 0.0f};
  return out;
}

// The object must come from the global allocator under this tag. Its type is unknown here, so no
// destructor runs and the memory is simply given back.
void Physics3DModuleInterface::DeleteObject(void* object) {
  if (object != nullptr) FreeTagged(object, kMemoryTagGlobalAllocation);
}

bool Physics3DModuleInterface::IsRigidBodyKinematic(Component* component) {
  RigidBodyComponent* body = AsBody(component);
  return body != nullptr && body->IsKinematic();
}

void Physics3DModuleInterface::SetCapsuleHeight(Component* capsule, float height) {
  if (capsule != nullptr && IsA(capsule, &CapsuleCollision::typeInfo)) {
    static_cast<CapsuleCollision*>(capsule)->SetHeight(height);
  }
}

ManagedObject* Physics3DModuleInterface::MakeCollisionScriptObject(intptr_t record) {
  return ::MakeCollisionScriptObject(record);
}

// 0 means no reference, and is also the answer for a component that is not a collider.
GlobalObjectId Physics3DModuleInterface::GetColliderMaterialReference(Component* collider) {
  return collider != nullptr && IsA(collider, &CollisionComponent::typeInfo)
             ? static_cast<CollisionComponent*>(collider)->GetMaterial()
             : 0;
}

GlobalObjectId Physics3DModuleInterface::GetMeshColliderMeshReference(Component* meshCollider) {
  return meshCollider != nullptr && IsA(meshCollider, &MeshCollision::typeInfo)
             ? static_cast<MeshCollision*>(meshCollider)->GetMesh()
             : 0;
}

// The shared meshes of a mesh: no inflation, no transform, no skin.
void* Physics3DModuleInterface::CreateKitMeshFromMesh(Mesh* mesh, bool convex) {
  if (mesh == nullptr) return nullptr;
  Matrix44 identity;
  identity.SetIdentity();
  return ::CreateKitMeshFromMesh(*mesh, convex, false, identity, 0, 0.0f);
}

// Any kind other than convex cooks triangles. The inflation number serves only as a switch: 1 and
// 5 give the same result. The last parameter is ignored.
void* Physics3DModuleInterface::CookMesh(Mesh* mesh, int32_t kind, int32_t transformType, const Matrix44& transform,
                                          int32_t inflation, int32_t) {
  if (mesh == nullptr) return nullptr;
  return ::CreateKitMeshFromMesh(*mesh, kind == kMeshShapeKindConvex, inflation != 0, transform,
                                 static_cast<uint32_t>(transformType), 0.0f);
}

void Physics3DModuleInterface::CollectColliders(Entity* entity, bool includeInactive, bool includeDisabled,
                                                DynamicArray<Component*>& out) {
  if (entity == nullptr) return;
  // Entries the caller already had in the array lie before this index and are neither filtered nor
  // moved.
  const size_t first = out.size;
  CollectComponentsOfTypeRecursive(entity, includeInactive, &CollisionComponent::typeInfo, out);
  if (includeDisabled) return;
  // Each disabled one is replaced by the last (the order changes).
  for (size_t i = first; i < out.size;) {
    // The index stays put after a replacement because the entry moved in has not been tested yet.
    // With A, b, C, d and the lower-case ones disabled, b is replaced by d, d by C, and A, C
    // remain.
    if (static_cast<CollisionComponent*>(out[i])->IsEnabled()) {
      ++i;
      continue;
    }
    out[i] = out[out.size - 1];
    --out.size;
  }
}

// The result decides whether out may be used: for a collider of a kind not handled below, some
// fields are already written when false is returned.
bool Physics3DModuleInterface::DescribeColliderGeometry(const Component* collider, ColliderDescription& out) {
  if (collider == nullptr || !IsA(collider, &CollisionComponent::typeInfo)) return false;
  const auto* base = static_cast<const CollisionComponent*>(collider);
  const TransformComponent* transform = base->GetTransform();
  if (transform == nullptr) return false;
  out.collider = collider;
  out.rotation = transform->GetWorldRotation();
  out.meshReference = 0;
  const Float3 scale = AbsoluteScale(*transform);
  if (IsA(collider, &MeshCollision::typeInfo)) {
    // The mesh in the object's space, at the transform, scaled along its axes.
    out.kind = kColliderKindMesh;
    out.centre = transform->GetWorldPosition();
    // For a mesh the size holds scale factors, not an extent as for the other kinds. The reader
    // must apply them to the mesh's own vertices.
    out.size = scale;
    out.meshReference = static_cast<const MeshCollision*>(collider)->GetMesh();
    return true;
  }
  if (IsA(collider, &BoxCollision::typeInfo)) {
    const auto* box = static_cast<const BoxCollision*>(collider);
    out.kind = kColliderKindBox;
    out.centre = box->GetWorldCenter();
    const Float3& size = box->GetSize();
    // Full edge lengths, not half extents: a size of (1, 2, 1) under the absolute scale (2, 1.5,
    // 1) gives (2, 3, 1).
    out.size = Float3{std::fabs(size.x) * scale.x, std::fabs(size.y) * scale.y, std::fabs(size.z) * scale.z};
    return true;
  }
  if (IsA(collider, &SphereCollision::typeInfo)) {
    const auto* sphere = static_cast<const SphereCollision*>(collider);
    out.kind = kColliderKindSphere;
    out.centre = sphere->GetWorldCenter();
    const float diameter = 2.0f * sphere->ComputeScaledRadius();
    out.size = Float3{diameter, diameter, diameter};
    return true;
  }
  if (IsA(collider, &CapsuleCollision::typeInfo)) {
    const auto* capsule = static_cast<const CapsuleCollision*>(collider);
    float radius = 0.0f;
    float halfHeight = 0.0f;
    capsule->ComputeScaledSize(radius, halfHeight);
    out.kind = kColliderKindCapsule;
    out.centre = capsule->GetWorldCenter();
    // The capsule's own axis becomes the record's local y.
    const float s = std::sqrt(0.5f);
    // A quarter turn of -90 degrees about z carries local y onto x, and the one below, +90 degrees
    // about x, carries y onto z. Multiplying on the right applies the turn in the collider's own
    // space, before its world rotation. A capsule along y needs neither.
    if (capsule->GetDirection() == kCapsuleDirectionX) out.rotation = out.rotation * Quat{0.0f, 0.0f, -s, s};
    if (capsule->GetDirection() == kCapsuleDirectionZ) out.rotation = out.rotation * Quat{s, 0.0f, 0.0f, s};
    // The half height covers the cylinder without its caps, so the radius is added at both ends:
    // radius 0.5 and half height 0.5 give (1, 2, 1).
    out.size = Float3{2.0f * radius, 2.0f * (halfHeight + radius), 2.0f * radius};
    return true;
  }
  return false;
}

void* Physics3DModuleInterface::CreateHeightField(const void* description) {
  PxPhysics* physics = GetPhysicsSdk();
  if (physics == nullptr || description == nullptr) return nullptr;
  // The cast is unchecked: the pointer must really lead to a PxHeightFieldDesc.
  return physics->createHeightField(*static_cast<const PxHeightFieldDesc*>(description));
}

// Gives up one reference; the kit frees the mesh when the last one is gone. The cast is unchecked,
// so a triangle mesh must go to ReleaseTriangleMesh instead.
void Physics3DModuleInterface::ReleaseConvexMesh(void* kitObject) {
  if (kitObject != nullptr) static_cast<PxConvexMesh*>(kitObject)->release();
}

void Physics3DModuleInterface::ReleaseTriangleMesh(void* kitObject) {
  if (kitObject != nullptr) static_cast<PxTriangleMesh*>(kitObject)->release();
}

void* Physics3DModuleInterface::CreateKitMeshFromCookedData(bool convex, const void* data, size_t size) {
  return CreateKitMeshFromCookedBytes(convex, data, size);
}

// Does nothing while no interface is published, and SetCapsuleHeight in turn ignores a component
// that is not a capsule.
void SetupPrimitiveCapsule(Component* capsule, float height) {
  if (Physics3DModuleInterface* physics = GetPhysics3DModuleInterface()) physics->SetCapsuleHeight(capsule, height);
}
