/*
 * Keeps a physics-kit dynamic actor in step with a component's stored settings. CompleteSetup and
 * Deactivate both go through CreateActor, which builds a fresh actor when there is none or when
 * scene membership has to change, and carries the old actor's state across the ReleaseActor call
 * between them. Transfer fills only the members; ReadSettingsIntoKit later pushes them into the
 * actor. Changes to the mass frame or the axis locks lead to UpdateMassProperties, which
 * recomputes what is automatic and then applies the locks again. Much of the code accepts a null
 * actor_, since settings may arrive before the actor does.
 */
#include "physics/bodies/rigid_body_component.h"

#include <cmath>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/vehicle_module_interface.h"
#include "objects/transforms/transform.h"
#include "physics/colliders/collision_component.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "physics/system/physics_messages.h"
#include "physics/system/stored_form_checks.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_vehicle.h"
#include "serialization/archives/archives.h"

TypeInfo RigidBodyComponent::typeInfo;

namespace {

// These strings are the field names of the stored form, so renaming one would keep a named-field
// reader from finding values stored earlier.
constexpr char kMassField[] = "mass";
constexpr char kDragField[] = "drag";
constexpr char kAngularDragField[] = "angularDrag";
constexpr char kUseGravityField[] = "useGravity";
constexpr char kIsKinematicField[] = "isKinematic";
constexpr char kInterpolateField[] = "interpolate";
constexpr char kConstraintsField[] = "constraints";
// Read only from data of stored version 1, where this one bool stands in place of the constraints
// bits.
constexpr char kFormerFreezeRotationField[] = "freezeRotation";
constexpr char kCollisionDetectionField[] = "collisionDetection";
constexpr FieldMetaFlags kConstraintsMetaFlags = 0x400001;
constexpr uint32_t kPairFlagsAll = 0x21C;
constexpr uint32_t kPairFlagsFoundLost = 0x214;
constexpr uint32_t kShapeBatch = 8;
constexpr uint32_t kSettingsKeptFlag = 0x1;

// The negated comparison also catches NaN, which fails every ordered comparison and so comes out
// as kMinMass.
float ClampMass(float mass) {
  if (!(mass >= kMinMass)) return kMinMass;
  return mass > kMaxMass ? kMaxMass : mass;
}

uint32_t ClampIterations(int32_t count) {
  if (count < kMinimumSolverIterations) return kMinimumSolverIterations;
  return count > kMaximumSolverIterations ? kMaximumSolverIterations : static_cast<uint32_t>(count);
}

// The payload's integer carries the change bits themselves, not an address as in HandleRootMotion.
void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<RigidBodyComponent*>(static_cast<Component*>(receiver))->OnTransformChanged(
      static_cast<uint32_t>(payload.value));
}

// The payload's integer is the address of the record, so zero means there is no record to apply.
void HandleRootMotion(Object* receiver, int32_t, const MessagePayload& payload) {
  if (payload.value == 0) return;
  static_cast<RigidBodyComponent*>(static_cast<Component*>(receiver))
      ->OnRootMotion(*reinterpret_cast<RootMotionRecord*>(payload.value));
}

// A temporary list of colliders: on the stack below the stack-list size, else from the temporary heap.
class TemporaryColliderList {
 public:
  // Starts on the stack array and switches to the heap once the bytes reach kStackListBytes; a
  // list of exactly that size already goes to the heap. Callers must test Get() for null, which is
  // how a failed allocation shows.
  explicit TemporaryColliderList(uint32_t count) : list_(stack_) {
    const size_t bytes = count * sizeof(CollisionComponent*);
    if (bytes >= kStackListBytes) {
      list_ = static_cast<CollisionComponent**>(AllocateTagged(bytes, 16, kMemoryTagThreadTemp, 1, __FILE__, __LINE__));
    }
  }
  ~TemporaryColliderList() {
    if (list_ != nullptr && list_ != stack_) FreeTagged(list_, kMemoryTagThreadTemp);
  }
  // A copy would point into the other object's stack array or free the same heap block a second
  // time.
  TemporaryColliderList(const TemporaryColliderList&) = delete;
  TemporaryColliderList& operator=(const TemporaryColliderList&) = delete;
  CollisionComponent** Get() const { return list_; }

 private:
  CollisionComponent* stack_[kStackListBytes / sizeof(CollisionComponent*)];
  CollisionComponent** list_;
};

}  // namespace

RigidBodyComponent* FindRigidBody(const Entity* entity) {
  if (entity == nullptr || RigidBodyComponent::typeInfo.subtreeCount == 0) return nullptr;
  return static_cast<RigidBodyComponent*>(FindComponentOfType(entity, &RigidBodyComponent::typeInfo));
}

// Counts the parents above a transform: a root gives 0, its child 1, its grandchild 2. A null
// transform also gives 0. CompleteSetup uses the result to choose the body's depth bucket.
int32_t GetTransformDepth(const TransformComponent* transform) {
  int32_t depth = 0;
  for (const TransformComponent* t = transform != nullptr ? transform->GetParent() : nullptr; t != nullptr;
       t = t->GetParent()) {
    ++depth;
  }
  return depth;
}

RigidBodyComponent::RigidBodyComponent(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode), bucketNode(this), angularDrag_(kDefaultAngularDamping) {}

// If CleanupBeforeDestroy has already run, actor_ is null and the actor part of ReleaseActor is
// skipped.
RigidBodyComponent::~RigidBodyComponent() { ReleaseActor(false); }

TransformComponent* RigidBodyComponent::GetTransform() const {
  Entity* owner = GetOwner();
  return owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
}

// Asks the actor itself, whereas inScene_ records the membership that CreateActor was last asked
// for.
bool RigidBodyComponent::ActorInScene() const { return actor_ != nullptr && actor_->getScene() != nullptr; }

bool RigidBodyComponent::IsDynamicInScene() const { return ActorInScene() && !kinematic_; }

// Collects the colliders first and visits them afterwards, because a visit may rebuild a shape and
// so change the actor's shape list during the walk. Shapes without userData are skipped. Returns
// false only when the list could not be allocated, in which case nothing was visited; having no
// actor or no shapes counts as success.
template <class Visit>
bool RigidBodyComponent::ForEachAttachedCollider(Visit visit) {
  if (actor_ == nullptr) return true;
  const uint32_t count = actor_->getNbShapes();
  if (count == 0) return true;
  TemporaryColliderList temporary(count);
  CollisionComponent** list = temporary.Get();
  if (list == nullptr) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory for the list of the %u colliders of '%s'", count, GetName());
    return false;
  }
  uint32_t found = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (auto* collider = static_cast<CollisionComponent*>(actor_->getShape(i)->userData)) list[found++] = collider;
  }
  for (uint32_t i = 0; i < found; ++i) visit(list[i]);
  return true;
}

// Makes sure an actor exists with the wanted scene membership. A change of membership replaces the
// actor instead of moving it. The new actor is created before the old one is released, so a failed
// creation leaves the old one working; callers check actor_ afterwards because every failure
// returns without a result.
void RigidBodyComponent::CreateActor(bool addToScene) {
  if (actor_ != nullptr && addToScene == inScene_) return;
  PxPhysics* physics = GetPhysicsSdk();
  PxScene* scene = GetPhysicsScene();
  if (physics == nullptr || scene == nullptr) return;
  PxRigidDynamic* created = physics->createRigidDynamic(PxTransform());
  if (created == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No kit actor for the rigid body of '%s'", GetName());
    return;
  }
  // Defaults for a first actor; when an old actor is replaced, its own iteration counts and sleep
  // threshold overwrite them further down.
  if (const Physics3DSystem* system = GetPhysics3DSystem()) {
    created->setSolverIterationCounts(static_cast<uint32_t>(system->GetDefaultPositionIterations()),
                                      static_cast<uint32_t>(system->GetDefaultVelocityIterations()));
    created->setSleepThreshold(system->GetSleepThreshold());
  }
  created->userData = this;
  if (actor_ != nullptr) {
    PxRigidDynamic* old = actor_;
    // Everything to be carried over has to be read before ReleaseActor, which hands the old actor
    // back to the kit.
    const PxTransform massPose = old->getCMassLocalPose();
    const PxVec3 inertia = old->getMassSpaceInertiaTensor();
    const PxVec3 linear = old->getLinearVelocity();
    const PxVec3 angular = old->getAngularVelocity();
    uint32_t positionIterations = 0;
    uint32_t velocityIterations = 0;
    old->getSolverIterationCounts(positionIterations, velocityIterations);
    const float sleepThreshold = old->getSleepThreshold();
    const float maxAngular = old->getMaxAngularVelocity();
    const float preserved = old->getContactReportThreshold();
    const PxTransform pose = old->getGlobalPose();
    const bool rotationFrozen = (constraints_ & kFreezeRotation) == kFreezeRotation;
    ReleaseActor(true);
    inScene_ = addToScene;
    actor_ = created;
    actor_->setGlobalPose(pose, false);
    // Only an inertia set by hand is carried over; an automatic one is computed again through
    // ReadSettingsIntoKit. The rotation of the mass frame travels with the tensor, because the
    // tensor's three values are measured along that frame's axes.
    if (!automaticInertia_) {
      actor_->setCMassLocalPose(PxTransform(actor_->getCMassLocalPose().p, massPose.q));
      actor_->setMassSpaceInertiaTensor(inertia);
    }
    if (!automaticCenterOfMass_) SetCenterOfMass(ToFloat3(massPose.p));
    // Zeroes the locked components of a velocity. The Y and Z bits must directly follow the X bit:
    // with only xBit << 1 set, (3, 4, 5) becomes (3, 0, 5).
    auto frozen = [this](const PxVec3& v, uint32_t xBit) {
      return PxVec3((constraints_ & xBit) != 0 ? 0.0f : v.x, (constraints_ & (xBit << 1)) != 0 ? 0.0f : v.y,
                    (constraints_ & (xBit << 2)) != 0 ? 0.0f : v.z);
    };
    // The velocities go in before ReadSettingsIntoKit, which may turn the new actor kinematic; the
    // kit takes velocities only for dynamic bodies.
    actor_->setLinearVelocity(frozen(linear, kFreezePositionX), true);
    actor_->setAngularVelocity(frozen(angular, kFreezeRotationX), true);
    actor_->setSolverIterationCounts(ClampIterations(static_cast<int32_t>(positionIterations)),
                                     ClampIterations(static_cast<int32_t>(velocityIterations)));
    actor_->setSleepThreshold(sleepThreshold);
    ReadSettingsIntoKit();
    actor_->setMaxAngularVelocity(maxAngular);
    actor_->setContactReportThreshold(preserved);
    // The axis-lock rule re-establishes the frozen rotation.
    const uint32_t constraints = constraints_;
    // SetAxisLocks returns early when the flags are unchanged, so constraints_ is first made to
    // differ in the rotation bits. With all three rotation axes locked the bits are taken out;
    // otherwise all three are put in. Either way the call that follows sees a change, restores the
    // real value and applies the locks to the new actor.
    constraints_ = rotationFrozen ? constraints & ~kFreezeRotation : constraints | kFreezeRotation;
    SetAxisLocks(constraints);
  } else {
    inScene_ = addToScene;
    actor_ = created;
    // A first actor has no earlier state to keep and takes the members directly. CompleteSetup
    // runs ReadSettingsIntoKit over it afterwards unless its mode says the settings are kept.
    actor_->setMassSpaceInertiaTensor(PxVec3(1.0f, 1.0f, 1.0f));
    actor_->setMass(mass_);
    actor_->setLinearDamping(drag_);
    actor_->setAngularDamping(angularDrag_);
    actor_->setActorFlag(PxActorFlag::eDISABLE_GRAVITY, !useGravity_);
    actor_->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, kinematic_);
  }
  if (addToScene) {
    scene->addActor(*actor_);
    // The world's gravity reaches a body only when it is added.
    actor_->setActorFlag(PxActorFlag::eDISABLE_GRAVITY, !useGravity_);
    // The pair flags live in the filter data of the shapes, so they are written again for the
    // shapes of the actor that has just entered the scene.
    if (Entity* owner = GetOwner()) OnComponentFlagsChanged(owner->GetCombinedComponentFlags());
  }
  // ReleaseActor deletes the interpolation record, so a replaced actor needs it made again here.
  UpdateInterpolationRecord();
}

// Takes the shapes off the actor, frees it and drops the links to the physics system. With
// reattach set, the colliders are rebuilt afterwards with this body excluded; otherwise they are
// not rebuilt here. It may be called without an actor, and the interpolation record and bucket
// link are then still cleared.
void RigidBodyComponent::ReleaseActor(bool reattach) {
  // The wheels leave the vehicle first (the last one frees it); they attach again with the shapes.
  CollisionComponent* wheels[kMaxVehicleWheels];
  uint32_t wheelCount = 0;
  VehicleModuleInterface* vehicles = GetVehicleModuleInterface();
  if (vehicle_ != nullptr && vehicles != nullptr) {
    PxVehicleNoDrive* vehicle = vehicle_;
    const uint32_t slots = vehicle->getNbWheels();
    // Destroying the last wheel's shape frees the vehicle, so the loop compares vehicle_ with its
    // own copy before asking for another slot.
    for (uint32_t slot = 0; slot < slots && vehicle_ == vehicle; ++slot) {
      auto* wheel = static_cast<CollisionComponent*>(vehicles->GetWheelComponent(vehicle, slot));
      if (wheel == nullptr) continue;
      wheel->DestroyShape();
      if (wheelCount < kMaxVehicleWheels) wheels[wheelCount++] = wheel;
    }
  }
  if (actor_ != nullptr) {
    const uint32_t count = actor_->getNbShapes();
    TemporaryColliderList temporary(count);
    CollisionComponent** list = temporary.Get();
    if (list == nullptr) {
      ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "No memory to re-attach the colliders of '%s': they lose their shapes", GetName());
      reattach = false;
    }
    uint32_t found = 0;
    // Takes the last shape each round, so three shapes go in the order 2, 1, 0. The loop ends only
    // because DestroyShape or detachShape lowers the shape count every time.
    while (actor_->getNbShapes() > 0) {
      PxShape* shape = actor_->getShape(actor_->getNbShapes() - 1);
      auto* collider = static_cast<CollisionComponent*>(shape->userData);
      // A shape that its collider no longer refers to is only detached; DestroyShape would act on
      // whatever shape the collider holds now.
      if (collider == nullptr || collider->GetShape() != shape) {
        actor_->detachShape(*shape);
        continue;
      }
      collider->DestroyShape();
      if (list != nullptr && found < count) list[found++] = collider;
    }
    // The true argument wakes the bodies that were touching this one, so that a sleeping stack
    // does not stay hanging where its support was.
    if (actor_->getScene() != nullptr) actor_->getScene()->removeActor(*actor_, true);
    actor_->release();
    actor_ = nullptr;
    inScene_ = false;
    // Rebuilding waits until actor_ is null and the old actor is released, so no collider can
    // attach itself to the actor that is going away.
    if (reattach) {
      for (uint32_t i = 0; i < found; ++i) list[i]->RecreateExcluding(this);
      for (uint32_t i = 0; i < wheelCount; ++i) wheels[i]->RecreateExcluding(this);
    }
  }
  if (interpolation_ != nullptr) {
    // The node sits in the system's list of interpolated bodies and must leave it before its
    // memory is freed.
    interpolation_->node.Unlink();
    delete interpolation_;
    interpolation_ = nullptr;
  }
  // With no shapes left there is no difference to catch up on. SetContinuousMode and
  // SetCollisionsEnabled then see the current settings as applied and do not rebuild the colliders
  // again when ReadSettingsIntoKit passes the same values.
  appliedCollisionDetection_ = collisionDetection_;
  appliedDetectCollisions_ = detectCollisions_;
  bucketNode.Unlink();
}

// An automatic inertia depends on the mass, so both are recomputed together; an inertia set by
// hand stays and only the mass changes.
void RigidBodyComponent::ApplyMassValue() {
  if (actor_ == nullptr) return;
  if (automaticInertia_) {
    UpdateMassProperties();
  } else {
    actor_->setMass(mass_);
  }
}

void RigidBodyComponent::UpdateMassProperties() {
  ApplyMassPropertiesToActor();
  // The wheels' sprung masses follow the body's mass and centre of mass.
  VehicleModuleInterface* vehicles = GetVehicleModuleInterface();
  // Reads the mass back from the actor, so this has to follow ApplyMassPropertiesToActor.
  if (vehicles != nullptr && vehicle_ != nullptr && actor_ != nullptr) vehicles->RecomputeSprungMasses(vehicle_, actor_->getMass());
}

// Computes whichever of inertia and centre of mass is automatic and leaves the other as set. When
// both are set by hand there is nothing to compute, and ApplyMassValue writes the mass by itself.
void RigidBodyComponent::ApplyMassPropertiesToActor() {
  if (actor_ == nullptr) return;
  // Forces do not move a kinematic body, so its inertia is not needed yet; SetKinematic calls
  // UpdateMassProperties again when the body turns dynamic.
  if (kinematic_) {
    actor_->setMass(mass_);
    return;
  }
  if (!automaticInertia_ && !automaticCenterOfMass_) return;
  // Triggers do not count as matter: one non-trigger shape is enough to compute from the shapes,
  // and the scan stops there.
  bool solid = false;
  for (uint32_t i = 0; i < actor_->getNbShapes() && !solid; ++i) {
    solid = (actor_->getShape(i)->getFlags() & PxShapeFlag::eTRIGGER_SHAPE) == 0;
  }
  if (solid) {
    // The kit helper overwrites mass, mass frame and inertia in one go, so the hand-set parts are
    // saved first and put back after it.
    const PxTransform savedPose = actor_->getCMassLocalPose();
    const PxVec3 savedInertia = actor_->getMassSpaceInertiaTensor();
    PxRigidBodyExt::setMassAndUpdateInertia(*actor_, mass_, automaticCenterOfMass_ ? nullptr : &savedPose.p);
    if (!automaticInertia_) {
      actor_->setCMassLocalPose(PxTransform(actor_->getCMassLocalPose().p, savedPose.q));
      actor_->setMassSpaceInertiaTensor(savedInertia);
    }
    // The recomputed tensor has lost the zeros that lock rotation axes, so the locks are applied
    // again.
    if (constraints_ != 0) ApplyConstraints();
    return;
  }
  // Without a solid shape there is no volume to derive anything from: an automatic centre falls
  // back to the actor's origin and an automatic inertia to one default value on all three axes.
  if (automaticCenterOfMass_) actor_->setCMassLocalPose(PxTransform(PxVec3(), actor_->getCMassLocalPose().q));
  if (automaticInertia_) {
    actor_->setMass(mass_);
    actor_->setMassSpaceInertiaTensor(PxVec3(kDefaultInertiaValue, kDefaultInertiaValue, kDefaultInertiaValue));
    if (constraints_ != 0) ApplyConstraints();
  }
}

// Enforces the axis locks on the actor. Locked position axes take the centre of mass that the
// transform implies and lose their velocity. Locked rotation axes get zero inertia, which the kit
// treats as infinite resistance to turning.
void RigidBodyComponent::ApplyConstraints() {
  const TransformComponent* transform = GetTransform();
  if (actor_ == nullptr || transform == nullptr) return;
  const PxTransform massPose = actor_->getCMassLocalPose();
  Float3 position;
  Quat rotation;
  transform->GetWorldPositionAndRotation(&position, &rotation);
  const PxTransform actorPose = actor_->getGlobalPose();
  PxVec3 velocity = actor_->getLinearVelocity();
  // The same local centre of mass is placed twice, here by the transform's pose and next by the
  // actor's, so the two can be mixed axis by axis.
  const PxVec3 fromTransform = ToPxQuat(rotation).rotate(massPose.p) + ToPxVec3(position);
  PxVec3 centre = actorPose.transform(massPose.p);
  float* centreAxes[3] = {&centre.x, &centre.y, &centre.z};
  const float transformAxes[3] = {fromTransform.x, fromTransform.y, fromTransform.z};
  float* velocityAxes[3] = {&velocity.x, &velocity.y, &velocity.z};
  // With only Y locked, a transform centre of (1, 2, 3) and an actor centre of (1.5, 2.5, 3.5)
  // give (1.5, 2, 3.5), and the Y velocity becomes 0.
  for (int axis = 0; axis < 3; ++axis) {
    if ((constraints_ & (kFreezePositionX << axis)) == 0) continue;
    *centreAxes[axis] = transformAxes[axis];
    *velocityAxes[axis] = 0.0f;
  }
  if (!kinematic_) actor_->setLinearVelocity(velocity, false);
  const PxQuat massRotation = actorPose.q * massPose.q;
  if ((constraints_ & kFreezeRotation) != 0) {
    PxVec3 inertia = actor_->getMassSpaceInertiaTensor();
    // The angular velocity is turned into the mass frame, where the inertia values are measured,
    // so both lose the same axis. It is turned back before being written.
    PxVec3 angular = massRotation.rotateInv(actor_->getAngularVelocity());
    float* inertiaAxes[3] = {&inertia.x, &inertia.y, &inertia.z};
    float* angularAxes[3] = {&angular.x, &angular.y, &angular.z};
    bool changed = false;
    for (int axis = 0; axis < 3; ++axis) {
      // Axes whose inertia is already zero are passed over. If no axis is newly locked, neither
      // the tensor nor the angular velocity is written, and the body is not woken by that write.
      if ((constraints_ & (kFreezeRotationX << axis)) == 0 || !(*inertiaAxes[axis] > 0.0f)) continue;
      *inertiaAxes[axis] = 0.0f;
      *angularAxes[axis] = 0.0f;
      changed = true;
    }
    if (changed) {
      actor_->setMassSpaceInertiaTensor(inertia);
      if (!kinematic_) actor_->setAngularVelocity(massRotation.rotate(angular), true);
    }
  }
  // Works back from the pose of the mass frame to the actor's pose. Without rotation, a centre at
  // (5, 3, 0) and a local offset of (0, 1, 0) put the actor at (5, 2, 0).
  actor_->setGlobalPose(PxTransform(centre, massRotation) * massPose.getInverse(), false);
}

// The record exists only while a smoothing mode is chosen and the actor is in the scene. The call
// can be repeated: an existing record is kept, and a node that is already linked is not appended a
// second time.
void RigidBodyComponent::UpdateInterpolationRecord() {
  if (interpolationMode_ != kBodyInterpolationNone && inScene_ && actor_ != nullptr) {
    if (interpolation_ == nullptr) {
      interpolation_ = new (std::nothrow) InterpolationRecord(this);
      if (interpolation_ == nullptr) {
        ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                        "No memory for the interpolation record of '%s': it is not smoothed", GetName());
        return;
      }
    }
    if (Physics3DSystem* system = GetPhysics3DSystem(); system != nullptr && !interpolation_->node.IsLinked()) {
      system->interpolatedBodies.Append(interpolation_->node);
    }
    return;
  }
  if (interpolation_ != nullptr) {
    interpolation_->node.Unlink();
    delete interpolation_;
    interpolation_ = nullptr;
  }
}

// Needs a non-null actor_. SetKinematic comes first because the mass step takes a different path
// for kinematic bodies. The last two calls rebuild colliders only if the setting differs from the
// applied one.
void RigidBodyComponent::ReadSettingsIntoKit() {
  SetKinematic(kinematic_);
  mass_ = ClampMass(mass_);
  ApplyMassValue();
  actor_->setLinearDamping(drag_);
  actor_->setAngularDamping(angularDrag_);
  actor_->setActorFlag(PxActorFlag::eDISABLE_GRAVITY, !useGravity_);
  SetContinuousMode(collisionDetection_);
  SetCollisionsEnabled(detectCollisions_);
}

// An inactive entity gets its actor too, only outside the scene, so that setters and getters have
// something to work on.
void RigidBodyComponent::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  Entity* owner = GetOwner();
  if (owner == nullptr) return;
  const bool active = owner->IsEffectivelyActive();
  CreateActor(active);
  if (actor_ == nullptr) return;
  if ((mode & kSettingsKeptFlag) == 0) ReadSettingsIntoKit();
  UpdateInterpolationRecord();
  if (active) SyncPoseFromTransform();
  if (!kinematic_) stateBits_ &= ~kKinematicTargetFromTransform;
  if ((mode & kSetupEntityActive) != 0) {
    if (TransformComponent* transform = GetTransform()) transform->SendMessageToSubtree(RigidBodyChangedMessage);
  }
  // A repeated setup may find the body at a new depth, so it leaves its old bucket first. Only a
  // body in the scene is placed in one.
  bucketNode.Unlink();
  Physics3DSystem* system = GetPhysics3DSystem();
  if (inScene_ && system != nullptr) system->PlaceBodyInDepthBucket(GetTransformDepth(GetTransform()), *this);
}

// The trigger pairs end first, while the actor still has its shapes. CreateActor(false) then swaps
// in an actor outside the scene that keeps velocities and mass settings; mode 2 leaves the actor
// as it is.
void RigidBodyComponent::Deactivate(int32_t mode) {
  if (Physics3DSystem* system = GetPhysics3DSystem()) system->EndTriggerPairsOfBody(this);
  if (mode != 2) CreateActor(false);
  bucketNode.Unlink();
}

void RigidBodyComponent::CleanupBeforeDestroy() {
  ReleaseActor(false);
  Component::CleanupBeforeDestroy();
}

void RigidBodyComponent::ResetToDefaults() {
  Component::ResetToDefaults();
  // Taken from the old values before they are overwritten: a body that came to rest under locks or
  // without gravity may have to move once these are reset.
  const bool wake = constraints_ != 0 || !useGravity_;
  mass_ = 1.0f;
  angularDrag_ = kDefaultAngularDamping;
  drag_ = 0.0f;
  constraints_ = 0;
  collisionDetection_ = 0;
  appliedCollisionDetection_ = 0;
  interpolationMode_ = 0;
  useGravity_ = true;
  kinematic_ = false;
  if (actor_ == nullptr) {
    detectCollisions_ = true;
    appliedDetectCollisions_ = true;
    return;
  }
  ApplyMassValue();
  actor_->setLinearDamping(drag_);
  actor_->setAngularDamping(angularDrag_);
  actor_->setActorFlag(PxActorFlag::eDISABLE_GRAVITY, false);
  actor_->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, false);
  if (wake) WakeUpActor(actor_);
}

void RigidBodyComponent::CheckConsistency() {
  Component::CheckConsistency();
  // NaN fails the comparison as well and is replaced by the minimum.
  if (!(mass_ > kMinMass)) mass_ = kMinMass;
}

// Writes the pair flags that follow from the entity's combined flags into every shape of the
// actor. Bit 0x1 takes precedence over 0x2, and with neither set the pair flags are cleared.
void RigidBodyComponent::OnComponentFlagsChanged(uint32_t combinedFlags) {
  if ((combinedFlags & kTriggerPersistFlag) != 0) {
    if (Physics3DSystem* system = GetPhysics3DSystem()) system->TrackPersistForBody(this);
  }
  if (actor_ == nullptr) return;
  uint32_t pairFlags = 0;
  if ((combinedFlags & 0x1) != 0) {
    pairFlags = kPairFlagsAll;
  } else if ((combinedFlags & 0x2) != 0) {
    pairFlags = kPairFlagsFoundLost;
  }
  PxShape* shapes[kShapeBatch];
  const uint32_t count = actor_->getNbShapes();
  // Reads the shapes through a small fixed array instead of allocating: 20 shapes arrive as 8, 8
  // and 4, from starts 0, 8 and 16.
  for (uint32_t start = 0; start < count; start += kShapeBatch) {
    const uint32_t got = actor_->getShapes(shapes, kShapeBatch, start);
    for (uint32_t i = 0; i < got; ++i) {
      PxFilterData data = shapes[i]->getSimulationFilterData();
      // The low byte belongs to other data and is kept; the pair flags replace all the bits above
      // it. A word ending in 0x05 with flags 0x21C becomes 0x21C05.
      data.word0 = (data.word0 & 0xFF) | (pairFlags << 8);
      shapes[i]->setSimulationFilterData(data);
    }
  }
}

// Settings.

void RigidBodyComponent::SetMass(float mass) {
  mass_ = ClampMass(mass);
  ApplyMassValue();
}

// The actor's value comes first, because SetMassFromDensity changes it without writing mass_.
float RigidBodyComponent::GetMass() const { return actor_ != nullptr ? actor_->getMass() : mass_; }

void RigidBodyComponent::SetMassFromDensity(float density) {
  if (actor_ != nullptr) PxRigidBodyExt::updateMassAndInertia(*actor_, density);
}

void RigidBodyComponent::SetCenterOfMass(const Float3& localPoint) {
  if (actor_ == nullptr) return;
  actor_->setCMassLocalPose(PxTransform(ToPxVec3(localPoint), actor_->getCMassLocalPose().q));
  // Must be cleared before the update, which would otherwise compute the centre again and
  // overwrite the point just set.
  automaticCenterOfMass_ = false;
  UpdateMassProperties();
}

void RigidBodyComponent::ResetCenterOfMass() {
  automaticCenterOfMass_ = true;
  UpdateMassProperties();
}

Float3 RigidBodyComponent::GetCenterOfMass() const {
  return actor_ != nullptr ? ToFloat3(actor_->getCMassLocalPose().p) : Float3{0.0f, 0.0f, 0.0f};
}

Float3 RigidBodyComponent::GetWorldCenterOfMass() const {
  if (actor_ == nullptr) return Float3{0.0f, 0.0f, 0.0f};
  return ToFloat3(actor_->getGlobalPose().transform(actor_->getCMassLocalPose().p));
}

void RigidBodyComponent::SetInertia(const Float3& inertia) {
  automaticInertia_ = false;
  // Written as a negated test so that a NaN component is refused along with small and negative
  // ones.
  if (!(inertia.x > kMinInertia && inertia.y > kMinInertia && inertia.z > kMinInertia)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "An inertia tensor needs every component above %g (was %g, %g, %g)",
                    static_cast<double>(kMinInertia), static_cast<double>(inertia.x), static_cast<double>(inertia.y),
                    static_cast<double>(inertia.z));
    return;
  }
  if (actor_ != nullptr) actor_->setMassSpaceInertiaTensor(ToPxVec3(inertia));
}

void RigidBodyComponent::SetInertiaFrame(const Quat& rotation) {
  automaticInertia_ = false;
  // Only the rotation of the mass frame changes; the centre of mass is passed back as it was.
  if (actor_ != nullptr) actor_->setCMassLocalPose(PxTransform(actor_->getCMassLocalPose().p, ToPxQuat(rotation)));
}

void RigidBodyComponent::ResetInertia() {
  automaticInertia_ = true;
  UpdateMassProperties();
}

Float3 RigidBodyComponent::GetInertia() const {
  return actor_ != nullptr ? ToFloat3(actor_->getMassSpaceInertiaTensor()) : Float3{0.0f, 0.0f, 0.0f};
}

Quat RigidBodyComponent::GetInertiaFrame() const {
  return actor_ != nullptr ? ToQuat(actor_->getCMassLocalPose().q) : Quat{0.0f, 0.0f, 0.0f, 1.0f};
}

void RigidBodyComponent::SetLinearDamping(float damping) {
  drag_ = damping;
  if (actor_ != nullptr) actor_->setLinearDamping(damping);
}

float RigidBodyComponent::GetLinearDamping() const { return actor_ != nullptr ? actor_->getLinearDamping() : drag_; }

void RigidBodyComponent::SetAngularDamping(float damping) {
  angularDrag_ = damping;
  if (actor_ != nullptr) actor_->setAngularDamping(damping);
}

float RigidBodyComponent::GetAngularDamping() const {
  return actor_ != nullptr ? actor_->getAngularDamping() : angularDrag_;
}

// This value has no member behind it: without an actor it is dropped and the getter gives 0.
// CreateActor copies it from the old actor to the new one, as it does for the sleep threshold.
void RigidBodyComponent::SetMaxAngularVelocity(float value) {
  if (actor_ != nullptr) actor_->setMaxAngularVelocity(value);
}

float RigidBodyComponent::GetMaxAngularVelocity() const {
  return actor_ != nullptr ? actor_->getMaxAngularVelocity() : 0.0f;
}

void RigidBodyComponent::SetSleepThreshold(float value) {
  if (actor_ != nullptr) actor_->setSleepThreshold(value);
}

float RigidBodyComponent::GetSleepThreshold() const { return actor_ != nullptr ? actor_->getSleepThreshold() : 0.0f; }

// The value is the kit's contact report threshold, and it too lives only in the actor.
void RigidBodyComponent::SetPreservedBodySetting(float value) {
  if (actor_ != nullptr) actor_->setContactReportThreshold(value);
}

float RigidBodyComponent::GetPreservedBodySetting() const {
  return actor_ != nullptr ? actor_->getContactReportThreshold() : 0.0f;
}

// The kit sets both counts in one call, so the velocity count is read first and handed back
// unchanged.
void RigidBodyComponent::SetPositionIterations(int32_t count) {
  if (actor_ == nullptr) return;
  uint32_t position = 0;
  uint32_t velocity = 0;
  actor_->getSolverIterationCounts(position, velocity);
  actor_->setSolverIterationCounts(ClampIterations(count), velocity);
}

void RigidBodyComponent::SetVelocityIterations(int32_t count) {
  if (actor_ == nullptr) return;
  uint32_t position = 0;
  uint32_t velocity = 0;
  actor_->getSolverIterationCounts(position, velocity);
  actor_->setSolverIterationCounts(position, ClampIterations(count));
}

int32_t RigidBodyComponent::GetPositionIterations() const {
  uint32_t position = 0;
  uint32_t velocity = 0;
  if (actor_ != nullptr) actor_->getSolverIterationCounts(position, velocity);
  return static_cast<int32_t>(position);
}

int32_t RigidBodyComponent::GetVelocityIterations() const {
  uint32_t position = 0;
  uint32_t velocity = 0;
  if (actor_ != nullptr) actor_->getSolverIterationCounts(position, velocity);
  return static_cast<int32_t>(velocity);
}

void RigidBodyComponent::SetGravityEnabled(bool enabled) {
  if (actor_ != nullptr) {
    const bool wasOff = (actor_->getActorFlags() & PxActorFlag::eDISABLE_GRAVITY) != 0;
    actor_->setActorFlag(PxActorFlag::eDISABLE_GRAVITY, !enabled);
    // A body that fell asleep without gravity would otherwise stay hanging in the air until
    // something touched it.
    if (enabled && wasOff) WakeUpActor(actor_);
  }
  useGravity_ = enabled;
}

bool RigidBodyComponent::GetGravityEnabled() const {
  return actor_ != nullptr ? (actor_->getActorFlags() & PxActorFlag::eDISABLE_GRAVITY) == 0 : useGravity_;
}

// Walks the circular list from the head until it comes round again and compares by address, so the
// cost grows with the number of mesh colliders.
bool RigidBodyComponent::HasMeshCollider(const PhysicsListNode& node) const {
  for (const PhysicsListNode* at = meshColliders_.head.next; at != &meshColliders_.head; at = at->next) {
    if (at == &node) return true;
  }
  return false;
}

// Without an actor only the member is stored, and the switch happens later through
// ReadSettingsIntoKit. If the actor is already in the wanted mode, nothing is rebuilt.
void RigidBodyComponent::SetKinematic(bool kinematic) {
  kinematic_ = kinematic;
  if (actor_ == nullptr) return;
  const bool current = (actor_->getRigidBodyFlags() & PxRigidBodyFlag::eKINEMATIC) != 0;
  if (current == kinematic) return;
  // The mesh colliders rebuild: before the switch when the body starts moving (their shapes go
  // before the actor turns dynamic), after it when the body turns kinematic.
  DynamicArray<CollisionComponent*> meshColliders;
  meshColliders.tag = kMemoryTagThreadTemp;
  bool listed = true;
  // The colliders are copied out first, since a rebuild could unlink a node and upset a walk over
  // the list. After one failed reservation the remaining nodes are skipped.
  meshColliders_.ForEach([&](PhysicsListNode& node) {
    listed = listed && meshColliders.ReserveElements(meshColliders.size + 1);
    if (listed) meshColliders.data[meshColliders.size++] = node.Owner<CollisionComponent>();
  });
  if (!listed) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory to list the mesh colliders of '%s': they keep their shapes until rebuilt", GetName());
    // Dropping the partial list means that either all the mesh colliders rebuild or none do.
    meshColliders.size = 0;
  }
  const bool inScene = ActorInScene();
  if (!kinematic && inScene) {
    for (CollisionComponent* collider : meshColliders) collider->RecreateIfActive();
  }
  actor_->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, kinematic);
  if (kinematic && inScene) {
    for (CollisionComponent* collider : meshColliders) collider->RecreateIfActive();
  }
  meshColliders.FreeStorage();
  UpdateInterpolationRecord();
  // While kinematic the body was given only its mass, so turning dynamic needs the full
  // computation of inertia and centre.
  UpdateMassProperties();
  stateBits_ &= ~kKinematicTargetFromTransform;
  // Read back from the actor, so the member matches the mode the kit really has.
  kinematic_ = (actor_->getRigidBodyFlags() & PxRigidBodyFlag::eKINEMATIC) != 0;
  if (!kinematic_ && ActorInScene() && actor_->isSleeping()) actor_->wakeUp();
}

void RigidBodyComponent::SetAxisLocks(uint32_t flags) {
  if (flags == constraints_) return;
  // Wakes the body only when a lock is released. Going from 0x70 to 0x30 releases 0x40 and wakes
  // it; going from 0x30 to 0x70 releases nothing.
  if ((constraints_ & ~flags) != 0) WakeUpActor(actor_);
  constraints_ = flags;
  UpdateMassProperties();
}

void RigidBodyComponent::SetLockRotation(bool locked) {
  SetAxisLocks(locked ? constraints_ | kFreezeRotation : constraints_ & ~kFreezeRotation);
}

void RigidBodyComponent::SetPoseSmoothing(uint8_t mode) {
  interpolationMode_ = mode;
  UpdateInterpolationRecord();
}

// Compares with the applied value, not the stored one: Transfer writes only collisionDetection_,
// so a newly read mode still counts as a change here. Both are set before the colliders rebuild,
// so a collider that asks during its rebuild sees the new mode.
void RigidBodyComponent::SetContinuousMode(int32_t mode) {
  if (mode == appliedCollisionDetection_) return;
  collisionDetection_ = appliedCollisionDetection_ = mode;
  ForEachAttachedCollider([](CollisionComponent* collider) { collider->RecreateForNewBody(); });
}

void RigidBodyComponent::SetCollisionsEnabled(bool enabled) {
  if (enabled == appliedDetectCollisions_) return;
  detectCollisions_ = appliedDetectCollisions_ = enabled;
  ForEachAttachedCollider([](CollisionComponent* collider) { collider->RecreateForNewBody(); });
}

bool RigidBodyComponent::IsSleeping() const { return actor_ != nullptr && actor_->isSleeping(); }

void RigidBodyComponent::Sleep() {
  if (actor_ != nullptr) actor_->putToSleep();
}

void RigidBodyComponent::WakeUp() { WakeUpActor(actor_); }

// The order of the tests matters: the kit answers isSleeping only for an actor in a scene, and a
// kinematic body is not to be woken this way. Null is accepted, so callers may pass actor_
// unchecked.
void RigidBodyComponent::WakeUpActor(PxRigidDynamic* actor) {
  if (actor == nullptr || (actor->getRigidBodyFlags() & PxRigidBodyFlag::eKINEMATIC) != 0 ||
      actor->getScene() == nullptr || !actor->isSleeping()) {
    return;
  }
  actor->wakeUp();
}

// The stored form.

template <class Archive>
void RigidBodyComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  // Copies of the current settings, so that a damaged store can be undone as a whole or field by
  // field.
  const float mass = mass_, drag = drag_, angularDrag = angularDrag_;
  const bool useGravity = useGravity_, kinematic = kinematic_;
  const uint8_t interpolation = interpolationMode_;
  const uint32_t constraints = constraints_;
  const int32_t detection = collisionDetection_;
  archive.Transfer(mass_, kMassField);
  archive.Transfer(drag_, kDragField);
  archive.Transfer(angularDrag_, kAngularDragField);
  archive.Transfer(useGravity_, kUseGravityField, kFieldBool);
  archive.Transfer(kinematic_, kIsKinematicField, kFieldBool);
  archive.Transfer(interpolationMode_, kInterpolateField);
  // The order of the fields and this alignment after the one-byte ones are part of the stored
  // layout; moving either would break archives that read by position.
  archive.Align();
  bool readConstraints = true;
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersion(1)) {
      readConstraints = false;
      bool freezeRotation = (constraints_ & kFreezeRotation) == kFreezeRotation;
      archive.Transfer(freezeRotation, kFormerFreezeRotationField, kFieldBool);
      // A version 1 store knows only rotation as a whole, so true locks all three axes and false
      // clears every lock, position included.
      constraints_ = freezeRotation ? kFreezeRotation : 0;
    }
  }
  if (readConstraints) {
    int32_t stored = static_cast<int32_t>(constraints_);
    archive.Transfer(stored, kConstraintsField, kConstraintsMetaFlags);
    constraints_ = static_cast<uint32_t>(stored);
  }
  archive.Transfer(collisionDetection_, kCollisionDetectionField);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // Fields read before the cut may already hold new values, so all eight settings go back
    // together and no mixture remains.
    if (StoreCutShort(archive)) {
      mass_ = mass;
      drag_ = drag;
      angularDrag_ = angularDrag;
      useGravity_ = useGravity;
      kinematic_ = kinematic;
      interpolationMode_ = interpolation;
      constraints_ = constraints;
      collisionDetection_ = detection;
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "The stored rigid body of '%s' is cut short or damaged; its settings stay as they were", GetName());
      return;
    }
    // Must come before ClampMass, which would quietly turn NaN into the minimum mass and infinity
    // into the maximum. Each field is judged alone: a NaN mass with a drag of 0.5 keeps the old
    // mass and takes the new drag.
    if (!std::isfinite(mass_) || !std::isfinite(drag_) || !std::isfinite(angularDrag_)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "The stored rigid body of '%s' has a mass or drag that is not a finite number; those stay",
                      GetName());
      if (!std::isfinite(mass_)) mass_ = mass;
      if (!std::isfinite(drag_)) drag_ = drag;
      if (!std::isfinite(angularDrag_)) angularDrag_ = angularDrag;
    }
    mass_ = ClampMass(mass_);
    if (interpolationMode_ > kBodyExtrapolate) interpolationMode_ = kBodyInterpolationNone;
    // Keeps bits 1 to 6 and drops the rest, so a stored 0xFF becomes 0x7E.
    constraints_ &= 0x7Eu;
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(RigidBodyComponent, "RigidBodyComponent")
ENGINE_INSTANTIATE_TRANSFERS(RigidBodyComponent);

void RigidBodyComponent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Makes a repeated call harmless: once the class id is registered or the registry is finalized,
  // nothing more is added.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdRigidBodyComponent) != nullptr) {
    return;
  }
  AppendPhysicsMessages();
  TypeRegistration registration = MakeTypeRegistration<RigidBodyComponent>(
      kClassIdRigidBodyComponent, "RigidBodyComponent", &Component::typeInfo, &RigidBodyComponent::typeInfo);
  // The handlers are registered from this callback, not straight away, so they wait for the class
  // to be initialised.
  registration.initializeClass = [] {
    GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
    GetMessageRegistry().RegisterHandler(&typeInfo, RootMotionMessage, &HandleRootMotion, nullptr);
  };
  RegisterType(registration);
}
