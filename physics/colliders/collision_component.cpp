/*
 * Gives a collider its kit shape and keeps it in step with the entity, the transform and the rigid
 * body above it. The shape sits either on the actor of the nearest active body or on a static
 * actor made for it alone; the actor's userData tells the two apart, being the body or null.
 * Changes arrive as messages and either adjust the shape or destroy it and make it again. Each
 * shape's filter data carries the collider's handle, through which the pair filter finds the
 * collider and its list of excluded partners.
 */
#include "physics/colliders/collision_component.h"
#include "physics/materials/surface_material.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/vehicle_module_interface.h"
#include "objects/transforms/transform.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/queries/scene_query_hit.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_filter_shader.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "physics/system/physics_messages.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_query.h"
#include "serialization/archives/archives.h"

TypeInfo CollisionComponent::typeInfo;

namespace {

constexpr char kMaterialField[] = "material";
constexpr char kTriggerField[] = "isTrigger";
constexpr char kEnabledField[] = "enabled";
constexpr FieldMetaFlags kEnabledMetaFlags = 0x101;
// The low byte of filter word 0 holds the layer; the pair flags start at bit 8.
constexpr uint32_t kLayerBits = 0xFF;

// The live colliders by handle - 1; freed places are reused. Colliders are made on the main thread
// and may be destroyed on the object-deletion thread, so the table is taken under its lock.
DynamicArray<CollisionComponent*> gColliders;
DynamicArray<uint32_t> gFreeHandles;

// Built on first use, so it does not depend on the order in which globals are initialised.
Mutex& ColliderTableLock() {
  static Mutex lock;
  return lock;
}

// A handle is the table place plus 1, which leaves 0 for none: with three places taken and none
// free, the new collider goes to place 3 and gets handle 4. On failure the collider gets 0 and
// works without pair exclusions.
uint32_t AcquireHandle(CollisionComponent* collider) {
  MutexLock hold(ColliderTableLock());
  gColliders.tag = kMemoryTagPhysics;
  gFreeHandles.tag = kMemoryTagPhysics;
  if (gFreeHandles.size > 0) {
    const uint32_t handle = gFreeHandles.data[--gFreeHandles.size];
    gColliders.data[handle - 1] = collider;
    return handle;
  }
  // Room for the handle to come back to the free list too.
  if (!gColliders.ReserveElements(gColliders.size + 1) || !gFreeHandles.ReserveElements(gColliders.size + 1)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the live-collider table: the collider's pairs cannot be excluded");
    return 0;
  }
  gColliders.data[gColliders.size++] = collider;
  return static_cast<uint32_t>(gColliders.size);
}

void ReleaseHandle(uint32_t handle) {
  MutexLock hold(ColliderTableLock());
  if (handle == 0 || handle > gColliders.size) return;
  gColliders.data[handle - 1] = nullptr;
  // Needs no capacity check: AcquireHandle reserved a free-list entry for every place when it grew
  // the table.
  gFreeHandles.data[gFreeHandles.size++] = handle;
  // As many free handles as places means that no collider is left, so both arrays give up their
  // storage and numbering starts at 1 again.
  if (gFreeHandles.size == gColliders.size) {
    gColliders.FreeStorage();
    gFreeHandles.FreeStorage();
    gColliders.size = gColliders.capacity = 0;
    gFreeHandles.size = gFreeHandles.capacity = 0;
  }
}

// Installed as the filter's query in RegisterClass. A handle with no live collider counts as not
// excluded.
bool PairExcluded(uint32_t a, uint32_t b) {
  const CollisionComponent* first = FindColliderByHandle(a);
  const CollisionComponent* second = FindColliderByHandle(b);
  return first != nullptr && second != nullptr && first->IsPairExcluded(second);
}

void HandleLayerChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<CollisionComponent*>(static_cast<Component*>(receiver))->UpdateFilterLayer();
}
// A body that came or went may change which actor should carry the shape, so the shape is made
// anew instead of being adjusted.
void HandleRigidBodyChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<CollisionComponent*>(static_cast<Component*>(receiver))->RecreateIfActive();
}
void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<CollisionComponent*>(static_cast<Component*>(receiver))->OnTransformChanged(
      static_cast<uint32_t>(payload.value));
}

// One NaN or infinity in the position or the rotation is enough to refuse the pose.
bool IsFinitePose(const PxTransform& pose) {
  const float values[7] = {pose.p.x, pose.p.y, pose.p.z, pose.q.x, pose.q.y, pose.q.z, pose.q.w};
  for (float value : values) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

void GetShapeWorldBounds(const PxShape& shape, PxVec3& minimum, PxVec3& maximum) {
  shape.getWorldBounds(shape.getActor()->getGlobalPose() * shape.getLocalPose(), minimum, maximum);
}

// The concrete type is tested before the cast, since a static actor has no rigid body flags to
// read.
bool IsKinematicActor(const PxRigidActor& actor) {
  return actor.getConcreteType() == PxConcreteType::eRIGID_DYNAMIC &&
         (static_cast<const PxRigidDynamic&>(actor).getRigidBodyFlags() & PxRigidBodyFlag::eKINEMATIC) != 0;
}

}  // namespace

Float3 GetColliderWorldScale(const CollisionComponent& collider) {
  const TransformComponent* transform = collider.GetTransform();
  return transform != nullptr ? transform->GetApproximateWorldScale() : Float3{1.0f, 1.0f, 1.0f};
}

// NaN compares false and so also gives the minimum.
float RaiseToMinimumExtent(float value) { return value > kMinCollisionExtent ? value : kMinCollisionExtent; }

// Null for handle 0, for a number beyond the table and for a freed place.
CollisionComponent* FindColliderByHandle(uint32_t handle) {
  MutexLock hold(ColliderTableLock());
  if (handle == 0 || handle > gColliders.size) return nullptr;
  return gColliders.data[handle - 1];
}

CollisionComponent::CollisionComponent(MemoryTag memoryTag, int32_t creationMode) : Component(memoryTag, creationMode) {
  excluded_.tag = kMemoryTagPhysics;
  const Physics3DSystem* system = GetPhysics3DSystem();
  contactOffset_ = system != nullptr ? system->GetNewColliderContactOffset() : 0.0f;
  handle_ = AcquireHandle(this);
}

// The shape goes first because its filter data still names the handle. The exclusions go next, so
// no partner's list keeps a pointer to this collider, and the handle is given back last, when
// another collider may take it over.
CollisionComponent::~CollisionComponent() {
  DestroyShape();
  ClearPairExclusions();
  excluded_.FreeStorage();
  ReleaseHandle(handle_);
}

void CollisionComponent::ResetToDefaults() {
  Component::ResetToDefaults();
  material_ = 0;
  trigger_ = false;
  enabled_ = true;
}

TransformComponent* CollisionComponent::GetTransform() const {
  Entity* owner = GetOwner();
  return owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
}

bool CollisionComponent::IsActiveAndEnabled() const {
  Entity* owner = GetOwner();
  return enabled_ && owner != nullptr && owner->IsEffectivelyActive() && GetTransform() != nullptr;
}

// The first bit wins: 0x1 and 0x3 both give all contacts, 0x2 gives found and lost, and 0 gives no
// flags.
uint32_t CollisionComponent::PairFlagsOf(uint32_t combinedFlags) {
  if ((combinedFlags & 0x1) != 0) return kPairFlagsAllContacts;
  if ((combinedFlags & 0x2) != 0) return kPairFlagsFoundAndLost;
  return 0;
}

// Takes the present flags and changes just the simulation, trigger and query bits. The kit does
// not accept a shape that is both trigger and simulated, so each branch clears one before setting
// the other. Both branches keep the shape visible to scene queries.
uint32_t CollisionComponent::ComputeShapeFlags(uint32_t flags, bool trigger, int32_t geometryType, bool dynamicActor,
                                               bool kinematic) {
  if (trigger) {
    return (flags & ~PxShapeFlag::eSIMULATION_SHAPE) | PxShapeFlag::eTRIGGER_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE;
  }
  flags = (flags & ~PxShapeFlag::eTRIGGER_SHAPE) | PxShapeFlag::eSCENE_QUERY_SHAPE;
  // Meshes and height fields simulate only on static or kinematic actors.
  const bool meshOnMovingBody = (geometryType == PxGeometryType::eTRIANGLEMESH ||
                                 geometryType == PxGeometryType::eHEIGHTFIELD) &&
                                dynamicActor && !kinematic;
  return meshOnMovingBody ? flags & ~PxShapeFlag::eSIMULATION_SHAPE : flags | PxShapeFlag::eSIMULATION_SHAPE;
}

// Tries the given material's kit object, then the first material the SDK lists, then gives null,
// on which CreateKitShape makes no shape.
PxMaterial* CollisionComponent::ResolveKitMaterial(GlobalObjectId material) {
  if (SurfaceMaterial* surface = FindSurfaceMaterial(material)) {
    if (surface->GetKitMaterial() != nullptr) return surface->GetKitMaterial();
  }
  PxPhysics* physics = GetPhysicsSdk();
  if (physics == nullptr) return nullptr;
  PxMaterial* kitDefault = nullptr;
  return physics->getMaterials(&kitDefault, 1) == 1 ? kitDefault : nullptr;
}

// The search starts at the collider's own entity and climbs. Inactive entities are passed over
// without ending it, and so is excludedBody, which lets a caller ask who would carry the shape
// without that body.
RigidBodyComponent* CollisionComponent::FindOwningBody(RigidBodyComponent* excludedBody) const {
  for (const TransformComponent* transform = GetTransform(); transform != nullptr; transform = transform->GetParent()) {
    Entity* entity = transform->GetOwner();
    if (entity == nullptr || !entity->IsEffectivelyActive()) continue;
    RigidBodyComponent* body = FindRigidBody(entity);
    if (body != nullptr && body != excludedBody) return body;
  }
  return nullptr;
}

// Reads the actor the shape hangs on now, which can differ from what FindOwningBody finds after a
// change of parent. Null means no shape or a static one.
RigidBodyComponent* CollisionComponent::GetOwningBody() const {
  if (shape_ == nullptr) return nullptr;
  return static_cast<RigidBodyComponent*>(shape_->getActor()->userData);
}

// Does nothing without SDK, scene or transform. With a body above, the shape joins that body's
// actor; otherwise it gets a static actor of its own, placed and then added to the scene.
void CollisionComponent::CreateShapeFromGeometry(const PxGeometry& geometry, RigidBodyComponent* excludedBody) {
  if (GetPhysicsSdk() == nullptr || GetPhysicsScene() == nullptr || GetTransform() == nullptr) return;
  RigidBodyComponent* body = FindOwningBody(excludedBody);
  if (body != nullptr) {
    // The collider may be set up before its body has an actor, so the body is made to create it
    // here.
    if (body->GetActor() == nullptr) body->CreateActor(body->GetOwner()->IsEffectivelyActive());
    PxRigidDynamic* actor = body->GetActor();
    if (actor == nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "The rigid body of '%s' has no kit actor: its collider gets no shape", GetName());
      return;
    }
    const int32_t mode = body->GetContinuousMode();
    actor->setRigidBodyFlag(PxRigidBodyFlag::eENABLE_CCD, mode == 1 || mode == 2);
    CreateKitShape(geometry, *actor, mode, !body->GetCollisionsEnabled());
    // Without a shape nothing follows: pose and mass need one.
    if (shape_ == nullptr) return;
    PxTransform pose;
    if (ComputeRelativePose(*body->GetTransform(), pose)) shape_->setLocalPose(pose);
    // Comes after the local pose, because mass centre and inertia depend on where the shape sits.
    body->UpdateMassProperties();
    // A vehicle's new shape takes the vehicle's tag at the next update.
    VehicleModuleInterface* vehicles = GetVehicleModuleInterface();
    if (vehicles != nullptr && body->GetVehicle() != nullptr) vehicles->MarkVehicleDirty(body->GetVehicleIndex());
    return;
  }
  PxRigidStatic* actor = GetPhysicsSdk()->createRigidStatic(PxTransform());
  if (actor == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No static actor for the collider of '%s': it gets no shape", GetName());
    return;
  }
  // Null marks the actor as the collider's own. It is set before CreateKitShape, which reads it,
  // and DestroyShape later uses it to choose between detaching and releasing.
  actor->userData = nullptr;
  CreateKitShape(geometry, *actor, 0, false);
  if (shape_ == nullptr) {
    // The static actor was made for this shape alone.
    actor->release();
    return;
  }
  // The actor was created at the default pose, so it is moved before it enters the scene;
  // otherwise the shape would first appear there.
  UpdateStaticActorPose();
  GetPhysicsScene()->addActor(*actor);
  // The pair flags are already in the filter data; what this adds is the persist tracking for
  // triggers.
  OnComponentFlagsChanged(GetOwner()->GetCombinedComponentFlags());
}

void CollisionComponent::CreateKitShape(const PxGeometry& geometry, PxRigidActor& actor, int32_t detectionMode,
                                        bool collisionsOff) {
  PxMaterial* material = ResolveKitMaterial(material_);
  if (material == nullptr) return;
  shape_ = actor.createShape(geometry, *material, kNewShapeFlags);
  if (shape_ == nullptr) return;
  shape_->userData = this;
  const bool dynamic = actor.getConcreteType() == PxConcreteType::eRIGID_DYNAMIC;
  const uint32_t flags =
      ComputeShapeFlags(shape_->getFlags(), trigger_, geometry.type, dynamic, IsKinematicActor(actor));

  Entity* owner = GetOwner();
  uint32_t combined = owner != nullptr ? owner->GetCombinedComponentFlags() : 0;
  // The body's entity has a say in which contacts are reported: a collider entity with 0x2 under a
  // body entity with 0x1 combines to 0x3 and gets all contacts.
  if (actor.userData != nullptr) {
    Entity* bodyOwner = static_cast<RigidBodyComponent*>(actor.userData)->GetOwner();
    if (bodyOwner != nullptr) combined |= bodyOwner->GetCombinedComponentFlags();
  }
  const uint32_t layer = owner != nullptr ? static_cast<uint32_t>(owner->GetLayer()) & kLayerBits : 0;
  // Layer 5 with no pair flags gives the word 5. The mask keeps a larger layer value from spilling
  // into the flags: 261 would also be stored as 5.
  const uint32_t word0 = (PairFlagsOf(combined) << 8) | layer;
  uint32_t word2 = dynamic ? kDetectionDynamic : kDetectionStatic;
  if (dynamic) {
    if (detectionMode == 1) word2 |= kDetectionContinuous;
    if (detectionMode == 2) word2 |= kDetectionContinuousDynamic;
  }
  // Word 1 is the handle that PairExcluded receives. Word 2, the detection kind, is needed for
  // simulation alone and stays 0 in the query data.
  shape_->setSimulationFilterData(PxFilterData(word0, handle_, word2, 0));
  shape_->setQueryFilterData(PxFilterData(word0, handle_, 0, 0));
  shape_->setFlags(flags);
  shape_->setRestOffset(0.0f);
  shape_->setContactOffset(contactOffset_);
  if (dynamic && collisionsOff) {
    PxFilterData data = shape_->getSimulationFilterData();
    data.word2 |= kCollisionsOffBit;
    shape_->setSimulationFilterData(data);
  }
}

// Multiplies the inverse of the body's pose by the collider's world pose: an unrotated body at
// (10, 0, 0) and a collider at (12, 1, 0) give the offset (2, 1, 0). A pose that is not finite has
// already been written to out, so callers may use it only when the result is true.
bool CollisionComponent::ComputeRelativePose(const TransformComponent& bodyTransform, PxTransform& out) const {
  Float3 position;
  Quat rotation;
  bodyTransform.GetWorldPositionAndRotation(&position, &rotation);
  const TransformComponent* own = GetTransform();
  if (own == nullptr) return false;
  out = ToPxTransform(position, rotation).getInverse() * GetWorldPoseMatrix(*own);
  if (IsFinitePose(out)) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                  "The collider of '%s' has no finite pose relative to its rigid body: its shape stays where it was",
                  GetName());
  return false;
}

void CollisionComponent::ApplyShapeLocalPose(PxShape& shape, PxRigidActor& actor, const PxTransform& pose) {
  shape.setLocalPose(pose);
  // Moving a shape does not wake its actor, so a sleeping body would go on resting on the old
  // place. The kit allows waking just for a dynamic actor that is in a scene and not kinematic.
  if (actor.getConcreteType() == PxConcreteType::eRIGID_DYNAMIC && actor.getScene() != nullptr &&
      !IsKinematicActor(actor)) {
    static_cast<PxRigidDynamic&>(actor).wakeUp();
  }
}

void CollisionComponent::SetStaticActorPose(const PxTransform& pose) {
  // A shape on a body is placed by its local pose; setting the global pose here would move the
  // whole body.
  if (shape_ == nullptr || shape_->getActor()->userData != nullptr) return;
  shape_->getActor()->setGlobalPose(pose, true);
}

void CollisionComponent::UpdateStaticActorPose() {
  const TransformComponent* transform = GetTransform();
  if (transform != nullptr) SetStaticActorPose(GetWorldPoseMatrix(*transform));
}

Float3 CollisionComponent::GetWorldCenter() const {
  const TransformComponent* transform = GetTransform();
  return transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
}

// Does nothing without a shape, so callers need not check. The physics system and the vehicles are
// told while shape_ is still set.
void CollisionComponent::DestroyShape() {
  if (shape_ == nullptr) return;
  // Its trigger pairs end with the shape.
  if (Physics3DSystem* system = GetPhysics3DSystem()) system->EndTriggerPairsOfCollider(this);
  // Wheels standing on the shape are in the air from now on.
  if (VehicleModuleInterface* vehicles = GetVehicleModuleInterface()) vehicles->ForgetShape(this);
  PxShape* shape = shape_;
  shape_ = nullptr;
  PxRigidActor* actor = shape->getActor();
  // A body's actor lives on with its other shapes and loses this one. A static actor exists for
  // this shape and takes it along when released.
  if (actor->userData != nullptr) {
    actor->detachShape(*shape);
  } else {
    actor->release();
  }
}

// Unlike RecreateIfActive, this never gives a shape to a collider that has none.
void CollisionComponent::RecreateForNewBody() {
  if (shape_ == nullptr) return;
  DestroyShape();
  CreateShape(nullptr);
}

void CollisionComponent::CreateShapeIfMissing() {
  if (shape_ == nullptr && IsActiveAndEnabled()) CreateShape(nullptr);
}

void CollisionComponent::RecreateIfActive() {
  DestroyShape();
  if (IsActiveAndEnabled()) CreateShape(nullptr);
}

// Leaves the given body out of the search even though it can still be found in the hierarchy.
void CollisionComponent::RecreateExcluding(RigidBodyComponent* body) {
  DestroyShape();
  if (IsActiveAndEnabled()) CreateShape(body);
}

void CollisionComponent::RecreateIfBodyChanged(uint32_t flags) {
  if (shape_ == nullptr || (flags & kTransformChangedParent) == 0) return;
  // Moving to another parent under the same body finds the same owner and keeps the shape.
  if (GetOwningBody() != FindOwningBody(nullptr)) RecreateForNewBody();
}

void CollisionComponent::UpdateAttachedBodyMass() {
  if (RigidBodyComponent* body = GetOwningBody()) body->UpdateMassProperties();
}

// A change of body comes first, as it replaces the shape that the remaining steps work on and may
// leave none. The geometry is rescaled before the pose is set and the mass computed.
void CollisionComponent::FollowTransformChange(uint32_t flags) {
  RecreateIfBodyChanged(flags);
  if (shape_ == nullptr) return;
  if ((flags & kTransformChangedScale) != 0) UpdateScaledGeometry();
  RigidBodyComponent* body = GetOwningBody();
  if (body == nullptr) {
    UpdateStaticActorPose();
    return;
  }
  PxTransform pose;
  if (body->GetTransform() != nullptr && ComputeRelativePose(*body->GetTransform(), pose)) {
    ApplyShapeLocalPose(*shape_, *shape_->getActor(), pose);
  }
  // A collider on the body's own entity moves along with it, so a plain move leaves its offset and
  // the mass distribution as they were. The mass is computed again for a collider on another
  // entity, or after a scale or collider change.
  if (body->GetOwner() != GetOwner() || (flags & (kColliderChangedFlag | kTransformChangedScale)) != 0) {
    UpdateAttachedBodyMass();
  }
}

void CollisionComponent::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  if (!IsActiveAndEnabled()) {
    DestroyShape();
    return;
  }
  // A shape that already exists takes over the stored material and trigger setting, which may have
  // changed since it was made.
  if (shape_ != nullptr) {
    if (SupportsMaterial()) SetMaterial(material_);
    ApplyTriggerFlags();
  }
  CreateShapeIfMissing();
  UpdateAttachedBodyMass();
}

void CollisionComponent::Deactivate(int32_t) {
  // Tracked trigger pairs end with the shape.
  DestroyShape();
}

// The destructor does both steps again; each finds nothing left to do the second time.
void CollisionComponent::CleanupBeforeDestroy() {
  DestroyShape();
  ClearPairExclusions();
  Component::CleanupBeforeDestroy();
}

void CollisionComponent::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  // Stored before the shape is handled, because CreateShapeIfMissing reads it: switching off ends
  // with the shape gone, switching on with a new one if the entity is active.
  enabled_ = enabled;
  DestroyShape();
  CreateShapeIfMissing();
}

void CollisionComponent::ApplyTriggerFlags() {
  if (shape_ == nullptr) return;
  PxRigidActor* actor = shape_->getActor();
  // The actor kind goes in as well, so a mesh on a moving body does not become simulated when its
  // trigger flag is cleared.
  shape_->setFlags(ComputeShapeFlags(shape_->getFlags(), trigger_, shape_->getGeometryType(),
                                     actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC,
                                     IsKinematicActor(*actor)));
}

void CollisionComponent::SetTriggerFlag(bool trigger) {
  // Kept without a shape too; CreateKitShape reads it when one is made.
  trigger_ = trigger;
  if (shape_ == nullptr) return;
  ApplyTriggerFlags();
  UpdateAttachedBodyMass();
}

void CollisionComponent::SetMaterial(GlobalObjectId material) {
  if (!SupportsMaterial()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "%s takes no surface material", GetTypeInfo()->className);
  }
  material_ = material;
  if (shape_ == nullptr) return;
  PxMaterial* kit = ResolveKitMaterial(material);
  // If no kit material can be found, the shape keeps the one it has.
  if (kit != nullptr) shape_->setMaterials(&kit, 1);
}

void CollisionComponent::SetContactOffset(float value) {
  if (shape_ == nullptr) return;
  // Written as a negated test so that NaN is refused as well. The kit wants the contact offset
  // above the rest offset, which CreateKitShape sets to 0.
  if (!(value > 0.0f)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "A contact offset must be greater than 0 (was %g); it stays %g", static_cast<double>(value),
                    static_cast<double>(contactOffset_));
    return;
  }
  contactOffset_ = value;
  shape_->setContactOffset(value);
}

void CollisionComponent::OnComponentFlagsChanged(uint32_t combinedFlags) {
  if ((combinedFlags & kTriggerPersistFlag) != 0) {
    if (Physics3DSystem* system = GetPhysics3DSystem()) system->TrackPersistForCollider(this);
  }
  // A shape on a body stops here: its flags also include those of the body's entity, which
  // combinedFlags does not have to contain.
  if (shape_ == nullptr || shape_->getActor()->userData != nullptr) return;
  PxFilterData data = shape_->getSimulationFilterData();
  data.word0 = (PairFlagsOf(combinedFlags) << 8) | (data.word0 & kLayerBits);
  shape_->setSimulationFilterData(data);
}

void CollisionComponent::UpdateFilterLayer() {
  if (shape_ == nullptr) return;
  Entity* owner = GetOwner();
  const uint32_t layer = owner != nullptr ? static_cast<uint32_t>(owner->GetLayer()) & kLayerBits : 0;
  PxFilterData simulation = shape_->getSimulationFilterData();
  PxFilterData query = shape_->getQueryFilterData();
  // Swaps the layer and keeps the pair flags: 0x1205 with the new layer 9 becomes 0x1209. Word 2
  // is left alone, so the detection kind and the collisions-off bit survive.
  const uint32_t word0 = (simulation.word0 & ~kLayerBits) | layer;
  simulation.word0 = query.word0 = word0;
  simulation.word1 = query.word1 = handle_;
  simulation.word3 = query.word3 = 0;
  shape_->setSimulationFilterData(simulation);
  shape_->setQueryFilterData(query);
}

// Without a shape the box shrinks to the transform's position. Extents are half sizes: a shape
// from 1 to 5 along an axis has centre 3 and extent 2.
void CollisionComponent::GetWorldBounds(Float3& centre, Float3& extents) const {
  if (shape_ == nullptr) {
    const TransformComponent* transform = GetTransform();
    centre = transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
    extents = Float3{0.0f, 0.0f, 0.0f};
    return;
  }
  PxVec3 minimum;
  PxVec3 maximum;
  GetShapeWorldBounds(*shape_, minimum, maximum);
  centre = ToFloat3((minimum + maximum) * 0.5f);
  extents = ToFloat3((maximum - minimum) * 0.5f);
}

bool CollisionComponent::IntersectRay(const Float3& origin, const Float3& direction, float maxDistance,
                                      SceneQueryHit& hit) const {
  if (shape_ == nullptr) return false;
  // The kit's raycast takes finite distances, so an unlimited ray gets the largest float.
  if (maxDistance == kInfiniteDistance) maxDistance = std::numeric_limits<float>::max();
  PxRaycastHit kit{};
  kit.faceIndex = 0xFFFFFFFFu;
  kit.distance = std::numeric_limits<float>::max();
  constexpr uint32_t kRayHitFlags = PxHitFlag::ePOSITION | PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE | PxHitFlag::eUV;
  if (!PxGeometryQuery::raycast(ToPxVec3(origin), ToPxVec3(direction), *shape_, PxShapeGlobalPose(*shape_), maxDistance,
                                kRayHitFlags, kit)) {
    return false;
  }
  // The kit reports distance 0 for a ray that starts inside the shape; such a hit does not count.
  if (!(kit.distance > 0.0f)) return false;
  kit.shape = shape_;
  hit = ToSceneQueryHit(kit);
  return true;
}

void CollisionComponent::NearestBoundsPoint(const Float3& point, Float3& nearest, float& squaredDistance) const {
  squaredDistance = kLargeDistance;
  if (shape_ == nullptr) {
    const TransformComponent* transform = GetTransform();
    nearest = transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
    squaredDistance = (nearest - point).SqrMagnitude();
    return;
  }
  Float3 centre;
  Float3 extents;
  GetWorldBounds(centre, extents);
  // Clamps to the world-aligned box, not to the shape's surface. With the box from 1 to 5 in x, a
  // point at x = 7 that is inside it on the other axes gives x = 5 and squared distance 4; a point
  // within the box gives itself and 0.
  nearest = Float3{std::clamp(point.x, centre.x - extents.x, centre.x + extents.x),
                   std::clamp(point.y, centre.y - extents.y, centre.y + extents.y),
                   std::clamp(point.z, centre.z - extents.z, centre.z + extents.z)};
  squaredDistance = (nearest - point).SqrMagnitude();
}

namespace {

// Inserts other into a sorted list (room reserved by the caller) or removes it.
void SetListed(DynamicArray<CollisionComponent*>& list, CollisionComponent* other, bool listed) {
  // The list is ordered by address, and this finds the place that keeps it so. Adding a listed
  // collider or removing an absent one changes nothing.
  CollisionComponent** at = std::lower_bound(list.begin(), list.end(), other);
  const bool present = at != list.end() && *at == other;
  const size_t index = static_cast<size_t>(at - list.begin());
  if (listed && !present) {
    // Shifts from the end, so that no entry is overwritten before it has been moved.
    for (size_t i = list.size; i > index; --i) list.data[i] = list.data[i - 1];
    list.data[index] = other;
    ++list.size;
  } else if (!listed && present) {
    for (size_t i = index; i + 1 < list.size; ++i) list.data[i] = list.data[i + 1];
    --list.size;
  }
}

}  // namespace

void CollisionComponent::SetPairExcluded(CollisionComponent* other, bool excluded) {
  if (other == this || other == nullptr) return;
  // Both lists name the pair, so that either collider leaving clears it from the other.
  if (excluded && (!excluded_.ReserveElements(excluded_.size + 1) ||
                   !other->excluded_.ReserveElements(other->excluded_.size + 1))) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory to exclude a pair of colliders; the pair still collides");
    return;
  }
  // The value written back is unchanged, as exclusions are kept in the lists and looked up by
  // handle. The write makes the kit filter the shape's pairs again, which also reaches pairs
  // already in contact.
  if (shape_ != nullptr) shape_->setSimulationFilterData(shape_->getSimulationFilterData());
  if (other->shape_ != nullptr) other->shape_->setSimulationFilterData(other->shape_->getSimulationFilterData());
  SetListed(excluded_, other, excluded);
  SetListed(other->excluded_, this, excluded);
}

// The binary search relies on the address order that SetListed keeps.
bool CollisionComponent::IsPairExcluded(const CollisionComponent* other) const {
  CollisionComponent* const* begin = excluded_.begin();
  CollisionComponent* const* end = excluded_.end();
  CollisionComponent* const* at = std::lower_bound(begin, end, other);
  return at != end && *at == other;
}

// Walks this collider's list while changing the partners' lists, and empties its own at the end.
// The shapes of the partners are filtered again, since they may now collide with this one.
void CollisionComponent::ClearPairExclusions() {
  for (CollisionComponent* other : excluded_) {
    if (other == this) continue;
    if (other->shape_ != nullptr) other->shape_->setSimulationFilterData(other->shape_->getSimulationFilterData());
    SetListed(other->excluded_, this, false);
  }
  excluded_.size = 0;
}

template <class Archive>
void CollisionComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  // The two Supports answers decide which fields the data holds, so changing one for a type
  // changes its serialized layout. The same goes for the order of these lines.
  if (SupportsMaterial()) archive.TransferReference(material_, kMaterialField, 0, "Ref<SurfaceMaterial>");
  if (SupportsTrigger()) archive.Transfer(trigger_, kTriggerField, kFieldBool);
  archive.Transfer(enabled_, kEnabledField, kEnabledMetaFlags);
  // Pads after the single-byte fields, so that what a derived type transfers next starts aligned.
  archive.Align();
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(CollisionComponent, "CollisionComponent")
ENGINE_INSTANTIATE_TRANSFERS(CollisionComponent);

void CollisionComponent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call, or one after the registry is finalized, leaves the registration as it is.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdCollisionComponent) != nullptr) {
    return;
  }
  AppendPhysicsMessages();
  TypeRegistration registration = MakeTypeRegistration<CollisionComponent>(
      kClassIdCollisionComponent, "CollisionComponent", &Component::typeInfo, &CollisionComponent::typeInfo, true);
  // Runs when the class is initialised: it connects the three messages to their handlers and gives
  // the pair filter its exclusion query, which the cleanup takes away again.
  registration.initializeClass = [] {
    MessageRegistry& messages = GetMessageRegistry();
    messages.RegisterHandler(&typeInfo, LayerOrTagChangedMessage, &HandleLayerChanged, nullptr);
    messages.RegisterHandler(&typeInfo, RigidBodyChangedMessage, &HandleRigidBodyChanged, nullptr);
    messages.RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
    SetColliderPairExcludedQuery(&PairExcluded);
  };
  registration.cleanupClass = [] { SetColliderPairExcludedQuery(nullptr); };
  RegisterType(registration);
}
