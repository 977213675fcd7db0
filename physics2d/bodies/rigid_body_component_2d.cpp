/*
 * Keeps the stored settings of a 2D body and the engine body built from them in step.
 * EnsureEngineBody builds from the settings and the transform's pose, CompleteSetup and the
 * setters push later changes, and DestroyEngineBody takes everything apart again. While engineBody
 * is null the settings are still kept for the next build. Shapes belong to colliders and
 * constraints to joints, so a change of kind or a teardown reaches them through lists gathered
 * from the engine body. Transform and root motion messages come in through the registered handlers
 * and end as a set pose, a glide or a velocity.
 */
#include "physics2d/bodies/rigid_body_component_2d.h"

#include <algorithm>
#include <cmath>

#include "app/frame_clock.h"
#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_change_tracking.h"
#include "physics/system/stored_form_checks.h"
#include "physics2d/bodies/rigid_body_constants.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/joints/joint_component_2d.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"
#include "physics2d/queries/physics2d_queries.h"
#include "physics2d/queries/query_objects_2d.h"
#include "physics2d/rotation_2d.h"
#include "serialization/archives/archives.h"

TypeInfo RigidBodyComponent2D::typeInfo;

namespace {

constexpr char kBodyKindField[] = "bodyKind";
constexpr char kTakesPartField[] = "takesPart";
constexpr char kKinematicPairsField[] = "kinematicPairsAll";
constexpr char kMassFromCollidersField[] = "massFromColliders";
constexpr char kMassField[] = "mass";
constexpr char kVelocityDragField[] = "velocityDrag";
constexpr char kSpinDragField[] = "spinDrag";
constexpr char kGravityMultiplierField[] = "gravityMultiplier";
constexpr char kMaterialField[] = "material";
constexpr char kPoseSmoothingField[] = "poseSmoothing";
constexpr char kRestPolicyField[] = "restPolicy";
constexpr char kSweepModeField[] = "sweepMode";
constexpr char kFreezeFlagsField[] = "freezeFlags";
// Fields of older stored forms.
constexpr char kFormerHoldRotationField[] = "holdRotation";
constexpr char kFormerKinematicField[] = "isKinematic";

// The casts check nothing at run time. They hold because RegisterClass registers the handlers
// under this class's typeInfo.
RigidBodyComponent2D* BodyOf(Object* receiver) {
  return static_cast<RigidBodyComponent2D*>(static_cast<Component*>(receiver));
}

void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  BodyOf(receiver)->OnTransformChanged(static_cast<uint32_t>(payload.value));
}

void HandleLayerChanged(Object* receiver, int32_t, const MessagePayload&) { BodyOf(receiver)->WakeBody(false); }

// The payload carries the address of the sender's record, not a copy, so the handled mark set by
// OnRootMotion is written into that record. A zero payload is ignored.
void HandleRootMotion(Object* receiver, int32_t, const MessagePayload& payload) {
  if (payload.value == 0) return;
  BodyOf(receiver)->OnRootMotion(*reinterpret_cast<RootMotionRecord*>(payload.value));
}

}  // namespace

// A number that is neither dynamic nor kinematic becomes static, so an unknown stored kind gives a
// body that does not move.
int32_t EngineBodyType2D(int32_t bodyKind) {
  switch (bodyKind) {
    case kBodyKindDynamic2D:
      return kBodyDynamic;
    case kBodyKindKinematic2D:
      return kBodyKinematic;
    default:
      return kBodyStatic;
  }
}

RigidBodyComponent2D::RigidBodyComponent2D(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode), customCentre{0.0f, 0.0f}, customInertia(kBodyUnit2D), depthNode(this),
      poseRecord(this) {
  AssignDefaultSettings();
}

// Repeats the call made by CleanupBeforeDestroy. The second call returns at once because the first
// leaves engineBody null, so either path alone also releases the body.
RigidBodyComponent2D::~RigidBodyComponent2D() { DestroyEngineBody(0); }

Object* RigidBodyComponent2D::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<RigidBodyComponent2D>(memoryTag, creationMode);
}

void RigidBodyComponent2D::CleanupBeforeDestroy() {
  DestroyEngineBody(0);
  Component::CleanupBeforeDestroy();
}

void RigidBodyComponent2D::ResetToDefaults() {
  Component::ResetToDefaults();
  AssignDefaultSettings();
}

// Writes the fields only. A live engine body keeps its former values until CompleteSetup pushes
// these, and customCentre and customInertia are not touched.
void RigidBodyComponent2D::AssignDefaultSettings() {
  mass = kBodyUnit2D;
  velocityDrag = 0.0f;
  spinDrag = kDefaultSpinDrag2D;
  gravityMultiplier = kBodyUnit2D;
  takesPart = 1;
  massFromColliders = 0;
  kinematicPairsAll = 0;
  freezeFlags = 0;
  poseSmoothing = 0;
  restPolicy = 1;
  sweepMode = 0;
  bodyKind = kBodyKindDynamic2D;
  material = 0;
}

TransformComponent* RigidBodyComponent2D::GetTransform() const {
  Entity* owner = GetOwner();
  return owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
}

// Makes the previous, current and written poses equal, so there is no distance left to smooth
// over. It copies the last written pose, so a caller that has a newer one must store it in
// poseRecord first, as OnTransformChanged does.
void RigidBodyComponent2D::ResetSmoothingToWrittenPose() {
  poseRecord.previousPosition = poseRecord.currentPosition = poseRecord.writtenPosition;
  poseRecord.previousRotation = poseRecord.currentRotation = poseRecord.writtenRotation;
  poseRecord.poseValid = 0;
}

// Does nothing when the body exists. It can also return with engineBody still null, when there is
// no scene world or the world refuses, so callers must test the pointer afterwards.
void RigidBodyComponent2D::EnsureEngineBody() {
  if (engineBody != nullptr) return;
  BodyDescription2D description;
  description.bodyType = EngineBodyType2D(bodyKind);
  const bool isStatic = description.bodyType == kBodyStatic;
  description.bullet = sweepMode == 1 ? 1 : 0;
  description.velocityDamping = velocityDrag;
  description.spinDamping = spinDrag;
  description.rotationLocked = (freezeFlags & kFreezeRotation2D) != 0 ? 1 : 0;
  description.enabled = takesPart != 0 ? 1 : 0;
  description.owner = this;
  description.gravityFactor = gravityMultiplier;
  // Rest policy 0 never sleeps, 1 may sleep but starts awake, and 2 may sleep and starts asleep. A
  // dynamic body with policy 2 therefore gets maySleep 1 and awake 0. A static body gets the same
  // pair whatever its policy.
  description.maySleep = isStatic || restPolicy != 0 ? 1 : 0;
  description.awake = !isStatic && restPolicy != 2 ? 1 : 0;
  Entity* owner = GetOwner();
  TransformComponent* transform = GetTransform();
  // Only an active owner supplies a pose; otherwise the description keeps its initial one. The
  // pose is read into poseRecord first, so later smoothing resets start from the same place as the
  // engine body.
  if (owner != nullptr && owner->IsEffectivelyActive() && transform != nullptr) {
    transform->GetWorldPositionAndRotation(&poseRecord.writtenPosition, &poseRecord.writtenRotation);
    description.position = Float2{poseRecord.writtenPosition.x, poseRecord.writtenPosition.y};
    description.angle = GetRotationAngle2D(poseRecord.writtenRotation);
  }
  PhysicsWorld2D* world = GetSceneWorld2D();
  if (world == nullptr) return;
  engineBody = world->CreateBody(description);
  if (engineBody == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The 2D world could not make the body of '%s' (locked or out of memory)", GetName());
    return;
  }
  engineBody->ResetMass();
  AssignPoseSmoothing(poseSmoothing);
  if (Physics2DModule* module = GetPhysics2DModule()) module->AddBodyByDepth(depthNode, transform);
}

// The order matters: shapes leave first, then the joints' constraints, then the module's contact
// records, and only then the body they all refer to. The world pointer is saved at the top because
// it is still needed once engineBody is gone. Calling this without an engine body has no effect.
void RigidBodyComponent2D::DestroyEngineBody(int32_t mode) {
  if (engineBody == nullptr) return;
  PhysicsWorld2D* world = engineBody->world;
  // The colliders move their shapes to the next body up the hierarchy (or the static body), or
  // drop them when their Entity is inactive; never back onto this one.
  ForEachAttachedCollider([this](CollisionComponent2D& collider) {
    Entity* owner = collider.GetOwner();
    if (owner == nullptr || !owner->IsEffectivelyActive()) {
      collider.DestroyShapes(false);
    } else {
      collider.RebuildShapes(false, this);
    }
  });
  RefreshAxisLocks(true);
  // New pairs are gathered here for the shapes that just moved to another body, and once more
  // after the body is destroyed. Both passes are skipped while the global mode flag is set.
  if (!GetGlobalModeFlag()) world->contacts.GatherNewPairs();
  // Every joint on the body lets its constraint go before the body does; a deactivation in mode 1
  // or 2 also makes it measure its reference angle again.
  DynamicArray<JointComponent2D*> joints;
  joints.tag = kMemoryTagThreadTemp;
  // The joints are copied to a list first, because destroying a constraint changes the link list
  // that the collection walks.
  CollectAttachedJoints(joints);
  for (JointComponent2D* joint : joints) joint->DestroyConstraint(mode == 1 || mode == 2);
  joints.FreeStorage();
  if (Physics2DModule* module = GetPhysics2DModule()) module->ForgetRigidBodyContacts(this);
  world->DestroyBody(engineBody);
  engineBody = nullptr;
  if (!GetGlobalModeFlag()) world->contacts.GatherNewPairs();
  if (Physics2DModule* module = GetPhysics2DModule()) {
    module->RemoveBodyFromLists(depthNode, poseRecord.interpolationNode);
  } else {
    // Without a module the nodes unlink themselves, so no list is left holding a node of a body
    // that no longer has an engine side.
    depthNode.Unlink();
    poseRecord.interpolationNode.Unlink();
  }
}

// Only drops pointers and list links: it releases nothing in the world and tells no collider or
// joint. The engine body has to be released elsewhere, since a later DestroyEngineBody sees null
// and returns.
void RigidBodyComponent2D::ForgetEngineBody() {
  engineBody = nullptr;
  xAxisLock = yAxisLock = nullptr;
  depthNode.Unlink();
  poseRecord.interpolationNode.Unlink();
}

// The mode bits choose the steps. Mode 0 pushes all settings, then applies the material and wakes
// the colliders. Mode 4 skips the push, but rebuilds the colliders of the hierarchy and applies
// the material. Mode 8 pushes the settings and wakes by rest policy, without the material step.
// Mode 16 pushes the settings and also applies the material. A missing engine body is built before
// any of this if the owner is active, so the steps have something to act on.
void RigidBodyComponent2D::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  Entity* owner = GetOwner();
  if (owner != nullptr && owner->IsEffectivelyActive() && engineBody == nullptr) EnsureEngineBody();
  if ((mode & 0x7) == 0) {
    AssignTakesPart(takesPart != 0);
    // The stored settings pushed to the live body again: a glide set before still runs its step.
    ApplyBodyType(bodyKind, false);
    SetKinematicContactsOn(kinematicPairsAll != 0);
    // The stored mass is used only when the colliders do not decide it; otherwise the engine body
    // works its mass out again.
    if (massFromColliders == 0) {
      AssignMass(mass);
    } else if (engineBody != nullptr) {
      engineBody->ResetMass();
    }
    AssignVelocityDrag(velocityDrag);
    AssignSpinDrag(spinDrag);
    AssignGravityMultiplier(gravityMultiplier);
    AssignPoseSmoothing(poseSmoothing);
    AssignSweepMode(sweepMode);
    SetSleepAllowed2D(restPolicy != 0);
    // A body under policy 0 must not stay asleep, and it may have been put to sleep under an
    // earlier policy, so it is woken whatever the mode.
    if (restPolicy == 0) {
      WakeEngineBody();
    } else if ((mode & 0x8) != 0) {
      WakeBody(restPolicy == 2);
    }
  }
  if ((mode & 0x4) != 0) RefreshCollidersInHierarchy();
  if (mode == 0 || (mode & 0x14) != 0) {
    SetMaterial(material);
    WakeWithColliders();
  }
}

void RigidBodyComponent2D::CheckConsistency() {
  Component::CheckConsistency();
  ClampSettings();
}

void RigidBodyComponent2D::Deactivate(int32_t mode) {
  DestroyEngineBody(mode);
  Component::Deactivate(mode);
}

void RigidBodyComponent2D::WakeEngineBody() {
  if (engineBody != nullptr) engineBody->Wake();
}

// A change made through this setter ends pending glides, unlike the push from CompleteSetup, which
// passes false.
void RigidBodyComponent2D::SetBodyType(int32_t type) { ApplyBodyType(type, true); }

// The kind is stored even without an engine body, and EnsureEngineBody reads it later. Smoothing
// restarts from the written pose so that motion of the former kind is not blended in.
void RigidBodyComponent2D::ApplyBodyType(int32_t type, bool endPendingMoves) {
  bodyKind = type;
  if (engineBody == nullptr) return;
  const int32_t engineType = EngineBodyType2D(type);
  // Must be read before SetBodyType changes the engine's kind. Afterwards the two would match and
  // the colliders would not be rebuilt.
  const bool kindChanged = engineBody->bodyType != engineType;
  engineBody->SetBodyType(engineType);
  if (engineType == kBodyStatic && engineBody->bodyType != kBodyStatic) {
    // The world was locked and kept the moving kind: it stops all the same.
    engineBody->velocity = Float2{0.0f, 0.0f};
    if ((engineBody->flags & kBodyRotationLocked) == 0) engineBody->spin = 0.0f;
  }
  ResetSmoothingToWrittenPose();
  if (endPendingMoves && poseRecord.positionGlidePending != 0) EndPositionGlide();
  if (endPendingMoves && poseRecord.angleGlidePending != 0) EndAngleGlide();
  RefreshAxisLocks(false);
  // The shapes' densities and pairs follow the kind.
  if (kindChanged) ForEachAttachedCollider([](CollisionComponent2D& collider) { collider.RebuildShapes(true, nullptr); });
  WakeWithColliders();
}

// The old value is compared before it is overwritten, so setting the same value again wakes the
// colliders without rebuilding shapes. CompleteSetup passes the field's own value and so never
// causes a rebuild here.
void RigidBodyComponent2D::SetKinematicContactsOn(bool value) {
  const bool changed = (kinematicPairsAll != 0) != value;
  kinematicPairsAll = value ? 1 : 0;
  if (changed) ForEachAttachedCollider([](CollisionComponent2D& collider) { collider.RebuildShapes(true, nullptr); });
  WakeWithColliders();
}

// There is no test for an unchanged reference: CompleteSetup passes the field itself, and the
// shapes still have to receive it.
void RigidBodyComponent2D::SetMaterial(GlobalObjectId reference) {
  material = reference;
  ForEachAttachedCollider([](CollisionComponent2D& collider) { collider.ApplyMaterialToShapes(); });
}

// Visits a copied list, because visitors rebuild or destroy shapes and so change the engine's
// shape list during the loop. A collider with several shapes is visited once. A visitor must not
// delete a collider that comes later in the list. With no engine body, or no memory for the list,
// nothing is visited.
template <class Visit>
void RigidBodyComponent2D::ForEachAttachedCollider(Visit visit) {
  DynamicArray<CollisionComponent2D*> colliders;
  colliders.tag = kMemoryTagThreadTemp;
  CollectAttachedColliders(colliders);
  for (CollisionComponent2D* collider : colliders) visit(*collider);
  colliders.FreeStorage();
}

// Appends to the list without clearing it and returns only the number added. Constraints without
// an owner are skipped, and joints already present are not added again: with J1 in the list and
// links to J1, J2 and J2, it adds J2 and returns 1. When memory runs out, the joints found so far
// stay in the list.
int32_t RigidBodyComponent2D::CollectAttachedJoints(DynamicArray<JointComponent2D*>& out) const {
  if (engineBody == nullptr) return 0;
  int32_t count = 0;
  for (ConstraintLink2D* link = engineBody->constraintLinks; link != nullptr; link = link->next) {
    auto* joint = static_cast<JointComponent2D*>(link->constraint->owner);
    if (joint == nullptr) continue;
    bool seen = false;
    for (JointComponent2D* known : out) seen = seen || known == joint;
    if (seen) continue;
    if (out.PushBack(joint) == nullptr) {
      ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "No memory for the list of joints on '%s'", GetName());
      break;
    }
    ++count;
  }
  return count;
}

// Changes the rotation bit alone, so freezes on the axes survive both calls.
void RigidBodyComponent2D::SetHoldRotation(bool hold) {
  AssignFreezeFlags(hold ? freezeFlags | kFreezeRotation2D : freezeFlags & ~kFreezeRotation2D);
}

// The engine's position wins while the body exists, since the transform can lag behind it. Without
// a body or a transform the answer is the origin.
Float2 RigidBodyComponent2D::GetPosition() const {
  if (engineBody != nullptr) return engineBody->transform.position;
  if (TransformComponent* transform = GetTransform()) {
    Float3 position;
    Quat rotation;
    transform->GetWorldPositionAndRotation(&position, &rotation);
    return Float2{position.x, position.y};
  }
  return Float2{0.0f, 0.0f};
}

// Appends each collider once, however many shapes it has. Entries before the starting size are
// left alone; the new ones are sorted by address so that duplicates become neighbours and can be
// dropped. Shapes owned by B, A, B thus give two entries. The order follows memory addresses, so
// nothing should depend on it. A failed allocation removes the new entries again and returns 0,
// unlike the joint list.
int32_t RigidBodyComponent2D::CollectAttachedColliders(DynamicArray<CollisionComponent2D*>& out) const {
  if (engineBody == nullptr || engineBody->shapeList == nullptr) return 0;
  const size_t start = out.size;
  for (BodyShape2D* shape = engineBody->shapeList; shape != nullptr; shape = shape->nextShape) {
    if (shape->owner == nullptr) continue;
    if (!out.ReserveElements(out.size + 1)) {
      ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "No memory to list the colliders of '%s'", GetName());
      out.size = start;
      return 0;
    }
    out.data[out.size++] = static_cast<CollisionComponent2D*>(shape->owner);
  }
  CollisionComponent2D** first = out.data + start;
  std::sort(first, out.data + out.size);
  out.size = start + static_cast<size_t>(std::unique(first, out.data + out.size) - first);
  return static_cast<int32_t>(out.size - start);
}

// Disabled colliders are passed over. On a static body each enabled collider also wakes what
// touches it, because waking the static body alone would not reach the bodies resting on it.
void RigidBodyComponent2D::WakeWithColliders() {
  if (engineBody == nullptr) return;
  const bool isStatic = engineBody->bodyType == kBodyStatic;
  ForEachAttachedCollider([isStatic](CollisionComponent2D& collider) {
    if (!collider.GetEnabled()) return;
    collider.RefilterAndWake();
    if (isStatic) collider.WakeBodyAndTouching();
  });
  WakeEngineBody();
}

namespace {

// Does not stop at a descendant with its own rigid body, so that body's colliders are rebuilt too.
// A transform without an entity is skipped, but its children are still visited.
void RebuildCollidersBelow(TransformComponent& transform) {
  if (Entity* entity = transform.GetOwner()) {
    // A rebuild leaves the component list as it is; the count is read once for clarity.
    const size_t count = entity->GetComponentCount();
    for (size_t i = 0; i < count; ++i) {
      Component* component = entity->GetComponentAt(i);
      if (IsCollisionComponent2D(component)) static_cast<CollisionComponent2D*>(component)->RebuildShapes(true, nullptr);
    }
  }
  for (size_t i = 0; i < transform.GetChildCount(); ++i) RebuildCollidersBelow(*transform.GetChild(i));
}

}  // namespace

void RigidBodyComponent2D::RefreshCollidersInHierarchy() {
  // The colliders of the entity and its descendants choose their body again.
  if (TransformComponent* transform = GetTransform()) RebuildCollidersBelow(*transform);
}

// One touching collider is enough, and after it the module is not asked again. The early returns
// come before the list is filled, so they have no storage to free.
bool RigidBodyComponent2D::TouchesCollider(const CollisionComponent2D* collider) {
  if (collider == nullptr || engineBody == nullptr) return false;
  Physics2DModule* module = GetPhysics2DModule();
  if (module == nullptr) return false;
  DynamicArray<CollisionComponent2D*> colliders;
  colliders.tag = kMemoryTagThreadTemp;
  CollectAttachedColliders(colliders);
  bool touching = false;
  for (CollisionComponent2D* own : colliders) {
    touching = touching || module->AreCollidersTouching(reinterpret_cast<const Object*>(own),
                                                        reinterpret_cast<const Object*>(collider));
  }
  colliders.FreeStorage();
  return touching;
}

bool RigidBodyComponent2D::TouchesLayerMask(uint32_t layerMask) {
  Physics2DModule* module = GetPhysics2DModule();
  if (module == nullptr || engineBody == nullptr) return false;
  DynamicArray<CollisionComponent2D*> colliders;
  colliders.tag = kMemoryTagThreadTemp;
  CollectAttachedColliders(colliders);
  bool touching = false;
  for (CollisionComponent2D* own : colliders) {
    touching = touching || module->IsColliderTouchingLayers(reinterpret_cast<const Object*>(own), layerMask);
  }
  colliders.FreeStorage();
  return touching;
}

// False without an engine body, as there are then no attached colliders to ask.
bool RigidBodyComponent2D::ContainsPoint(const Float2& worldPoint) {
  bool inside = false;
  ForEachAttachedCollider([&inside, &worldPoint](CollisionComponent2D& collider) {
    inside = inside || collider.ContainsWorldPoint(worldPoint);
  });
  return inside;
}

// Gathers the hits of all colliders before cutting to capacity, so the lowest fractions overall
// are kept. With capacity 2 and fractions 0.7, 0.2 and 0.5, the results are 0.2 and 0.5 and the
// return value is 2. The results array must have room for capacity entries.
int32_t RigidBodyComponent2D::SweepColliders(const Float2& direction, float distance, CastHit2D* results,
                                             int32_t capacity) {
  if (engineBody == nullptr || capacity <= 0 || results == nullptr) return 0;
  const Physics2DSystem* settings = GetPhysics2DSystem();
  DynamicArray<CastHit2D> hits;
  hits.tag = kMemoryTagDefault;
  // Each collider leaves its body out, so the body's other colliders are never hit.
  ForEachAttachedCollider([&](CollisionComponent2D& collider) {
    const Entity* owner = collider.GetOwner();
    // The mask comes from the layer of each collider's own entity, which can differ from the
    // body's. Without an owner or settings, all layers are included.
    const uint32_t mask = owner != nullptr && settings != nullptr
                              ? static_cast<uint32_t>(settings->ReadLayerRowMask(owner->GetLayer()))
                              : 0xFFFFFFFFu;
    SweepColliderAll(&collider, direction, distance, mask, true, hits);
  });
  SortHitsByFraction(hits.data, hits.size);
  const int32_t count = std::min(static_cast<int32_t>(hits.size), capacity);
  std::copy(hits.data, hits.data + count, results);
  hits.FreeStorage();
  return count;
}

void RigidBodyComponent2D::OnTransformChanged(uint32_t changeFlags) {
  if (engineBody == nullptr) return;
  Physics2DModuleInterface* module = GetPhysics2DModuleInterface();
  const bool tracking = module == nullptr || module->IsTrackingTransforms();
  // While transforms are not tracked, a change made by the body's own pose writing is ignored, or
  // each write would come back as a new command. Static bodies ignore changes then too, and so
  // does an awake dynamic body, whose pose the engine decides. Kinematic and sleeping dynamic
  // bodies still follow the transform.
  if (!tracking) {
    if (poseRecord.writingPose != 0) return;
    const int32_t engineType = EngineBodyType2D(bodyKind);
    if (engineType == kBodyStatic) return;
    if (engineType == kBodyDynamic && engineBody->IsAwake()) return;
  }
  TransformComponent* transform = GetTransform();
  if (transform == nullptr) return;
  // A new parent can change the depth in the hierarchy, so the body is filed again.
  if ((changeFlags & kTransformChangedParent) != 0) {
    if (Physics2DModule* concrete = GetPhysics2DModule()) concrete->AddBodyByDepth(depthNode, transform);
  }
  // A static body cannot glide, so a move request on one becomes a direct pose.
  const bool useMove = (changeFlags & kTransformChangedUseMove) != 0 && engineBody->bodyType != kBodyStatic;
  const bool positionChanged = (changeFlags & kTransformChangedPosition) != 0;
  const bool rotationChanged = (changeFlags & kTransformChangedRotation) != 0;
  const bool positionMoved = positionChanged && HasTransformMoved(*transform);
  // A change of scale alone leaves the pose as it is, but the attached joints are made again.
  if (!positionChanged && !rotationChanged) {
    if (!useMove && (changeFlags & kTransformChangedScale) != 0) RecreateAttachedJoints();
    return;
  }
  transform->GetWorldPositionAndRotation(&poseRecord.writtenPosition, &poseRecord.writtenRotation);
  // Both targets start from the engine's values, and only the flagged part is replaced. A change
  // of rotation alone thus keeps the engine's position instead of pulling it back to the
  // transform's.
  Float2 targetPosition = engineBody->transform.position;
  float targetAngle = engineBody->motion.a;
  if (positionChanged) targetPosition = Float2{poseRecord.writtenPosition.x, poseRecord.writtenPosition.y};
  if (rotationChanged) targetAngle = GetRotationAngle2D(poseRecord.writtenRotation);
  if (positionMoved || rotationChanged) {
    if (useMove) {
      GlideToPosition(targetPosition);
      GlideToAngle(static_cast<float>(targetAngle * RadiansToDegrees));
      return;
    }
    engineBody->SetPose(targetPosition, targetAngle);
    WakeWithColliders();
    RefreshAxisLocks(false);
  }
  if (useMove) return;
  // A direct change made while tracking overrides motion still under way, so a glide ends for the
  // part that was flagged.
  if (tracking) {
    if (positionMoved) ResetSmoothingToWrittenPose();
    if (positionChanged) EndPositionGlide();
    if (rotationChanged) EndAngleGlide();
  }
  RecreateAttachedJoints();
}

// The first body able to use the record marks it handled, and a record already marked is ignored,
// so one step of motion is not applied twice.
void RigidBodyComponent2D::OnRootMotion(RootMotionRecord& record) {
  if (engineBody == nullptr || engineBody->bodyType == kBodyStatic || record.handled != 0) return;
  const float recordAngle = GetRotationAngle2D(record.deltaRotation);
  // A kinematic body takes the displacement straight into its pose: (1, 2) moved by (0.5, 0)
  // becomes (1.5, 2). Other moving bodies get a velocity instead, so the solver can still stop
  // them.
  if (engineBody->bodyType == kBodyKinematic) {
    const Float2 position = engineBody->transform.position;
    engineBody->SetPose(Float2{position.x + record.deltaPosition.x, position.y + record.deltaPosition.y}, recordAngle);
  } else {
    Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    if (TransformComponent* transform = GetTransform()) {
      Float3 position;
      transform->GetWorldPositionAndRotation(&position, &rotation);
    }
    // The mixing is done in the body's own frame, so that y means its own up direction even when
    // it is turned.
    const Quat inverse = QuaternionConjugate(rotation);
    const Float2 velocity = CurrentVelocity();
    const Float3 local = QuaternionRotateVector(inverse, Float3{velocity.x, velocity.y, 0.0f});
    const FrameClock* clock = GetFrameClock();
    const float delta = clock != nullptr ? clock->current.delta : 0.0f;
    // Turns the displacement of one frame into a velocity: 0.1 over 0.02 seconds gives 5. A
    // missing clock or a zero delta gives 0 instead of a division by zero.
    const float inverseDelta = delta > 0.0f ? 1.0f / delta : 0.0f;
    Float3 animation = QuaternionRotateVector(
        inverse, Float3{record.deltaPosition.x * inverseDelta, record.deltaPosition.y * inverseDelta,
                        record.deltaPosition.z * inverseDelta});
    const float weight = record.gravityWeight;
    // Weight 0 takes the vertical speed from the animation and weight 1 keeps the body's current
    // one. With weight 0.25, animation 4 and current -2, the result is 3 - 0.5 = 2.5.
    animation.y = (1.0f - weight) * animation.y + weight * local.y;
    if (gravityMultiplier > kGravityScaleThreshold2D) {
      const Physics2DSystem* settings = GetPhysics2DSystem();
      const Float2 gravity = settings != nullptr ? settings->gravity : Float2{0.0f, DefaultGravityY};
      // At weight 0 the share is minus the multiplier times the mass, a force against gravity.
      // With multiplier 1, mass 2 and gravity (0, -10), the share is -2 and the added force is (0,
      // 20).
      const float share = -((1.0f - weight) + weight * kRootMotionGravityBlend2D) * gravityMultiplier * mass;
      // Both the setting and the engine's kind are tested because a locked world can leave the
      // engine body with its former kind.
      if (bodyKind == kBodyKindDynamic2D && engineBody->bodyType == kBodyDynamic) {
        engineBody->Wake();
        engineBody->accumulatedForce.x += gravity.x * share;
        engineBody->accumulatedForce.y += gravity.y * share;
      }
    }
    const Float3 world = QuaternionRotateVector(rotation, animation);
    engineBody->velocity = Float2{world.x, world.y};
    if (world.x != 0.0f || world.y != 0.0f) engineBody->Wake();
    GlideToAngle(static_cast<float>(recordAngle * RadiansToDegrees));
  }
  WakeEngineBody();
  record.handled = 1;
}

// The entity's own body is tried first, then each ancestor's, and the nearest accepted one wins. A
// body that is excluded or on an inactive entity does not end the search. DestroyEngineBody relies
// on this kind of exclusion: with bodies on A and its child B, a collider under B finds A once B
// is excluded.
RigidBodyComponent2D* FindAttachedRigidBody(Entity* entity, const RigidBodyComponent2D* excluded) {
  if (entity == nullptr || RigidBodyComponent2D::typeInfo.subtreeCount == 0) return nullptr;
  auto passes = [excluded](Entity* candidate) -> RigidBodyComponent2D* {
    auto* body = static_cast<RigidBodyComponent2D*>(FindComponentOfType(candidate, &RigidBodyComponent2D::typeInfo));
    return body != nullptr && body != excluded && candidate->IsEffectivelyActive() ? body : nullptr;
  };
  if (RigidBodyComponent2D* own = passes(entity)) return own;
  const TransformComponent* transform = GetTransformOfEntity(entity);
  for (const TransformComponent* at = transform != nullptr ? transform->GetParent() : nullptr; at != nullptr;
       at = at->GetParent()) {
    Entity* ancestor = at->GetOwner();
    if (ancestor == nullptr) continue;
    if (RigidBodyComponent2D* found = passes(ancestor)) return found;
  }
  return nullptr;
}

// The stored form.

template <class Archive>
void RigidBodyComponent2D::Transfer(Archive& archive) {
  Component::Transfer(archive);
  // These copies are taken before any setting is read. If the store turns out to be cut short, all
  // of them are put back together, so the body never runs on a mix of old and new settings. The
  // base class part has already been transferred and is not restored.
  const int32_t kind = bodyKind, smoothing = poseSmoothing, rest = restPolicy, sweep = sweepMode;
  const uint8_t part = takesPart, pairs = kinematicPairsAll, fromColliders = massFromColliders;
  const float oldMass = mass, oldVelocityDrag = velocityDrag, oldSpinDrag = spinDrag, oldGravity = gravityMultiplier;
  const GlobalObjectId oldMaterial = material;
  const uint32_t oldFreeze = freezeFlags;
  archive.Transfer(bodyKind, kBodyKindField, kBodyKindMetaFlags2D);
  archive.Transfer(takesPart, kTakesPartField, kFieldBool);
  archive.Transfer(kinematicPairsAll, kKinematicPairsField, kFieldBool);
  archive.Transfer(massFromColliders, kMassFromCollidersField, kFieldBool);
  // Three one-byte flags come before this point, so padding is needed before the four-byte values
  // that follow. The order of the fields and this step belong to the stored form.
  archive.Align();
  archive.Transfer(mass, kMassField);
  archive.Transfer(velocityDrag, kVelocityDragField);
  archive.Transfer(spinDrag, kSpinDragField);
  archive.Transfer(gravityMultiplier, kGravityMultiplierField);
  archive.TransferReference(material, kMaterialField, 0, "Ref<SurfaceMaterial2D>");
  archive.Transfer(poseSmoothing, kPoseSmoothingField);
  archive.Transfer(restPolicy, kRestPolicyField);
  archive.Transfer(sweepMode, kSweepModeField);
  // The flags pass through a signed copy and are assigned back afterwards. When writing, this
  // leaves them unchanged.
  int32_t storedFreeze = static_cast<int32_t>(freezeFlags);
  archive.Transfer(storedFreeze, kFreezeFlagsField, kFreezeFlagsMetaFlags2D);
  freezeFlags = static_cast<uint32_t>(storedFreeze);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Old fields can be looked up only by a reader that works with names. Version 1 or lower
    // replaces just the rotation bit, and a missing field counts as off.
    if (archive.IsStoredVersionAtMost(1)) {
      uint8_t holdRotation = 0;
      archive.Transfer(holdRotation, kFormerHoldRotationField, kFieldBool);
      freezeFlags = holdRotation != 0 ? freezeFlags | kFreezeRotation2D : freezeFlags & ~kFreezeRotation2D;
    }
    // For version 3 or lower the old flag decides the kind and overrides whatever was read above.
    // A store of version 1 goes through both conversions.
    if (archive.IsStoredVersionAtMost(3)) {
      uint8_t kinematic = 0;
      archive.Transfer(kinematic, kFormerKinematicField, kFieldBool);
      bodyKind = kinematic != 0 ? kBodyKindKinematic2D : kBodyKindDynamic2D;
    }
  }
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      bodyKind = kind;
      takesPart = part;
      kinematicPairsAll = pairs;
      massFromColliders = fromColliders;
      mass = oldMass;
      velocityDrag = oldVelocityDrag;
      spinDrag = oldSpinDrag;
      gravityMultiplier = oldGravity;
      material = oldMaterial;
      poseSmoothing = smoothing;
      restPolicy = rest;
      sweepMode = sweep;
      freezeFlags = oldFreeze;
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "The stored 2D rigid body of '%s' is cut short; its settings stay as they were", GetName());
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(RigidBodyComponent2D, kRigidBodyComponent2DTypeName)
ENGINE_INSTANTIATE_TRANSFERS(RigidBodyComponent2D);

// Repeated calls are harmless: a finalized registry or an id already present ends the function
// before anything is added. The call must come before the registry is finalized, or the class
// stays unregistered.
void RigidBodyComponent2D::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdRigidBodyComponent2D) != nullptr) {
    return;
  }
  // Root motion is no built-in message: its senders and receivers list it before the numbering.
  AppendMessageDescriptorsOnce({&RootMotionMessage});
  TypeRegistration registration = MakeTypeRegistration<RigidBodyComponent2D>(
      kClassIdRigidBodyComponent2D, kRigidBodyComponent2DTypeName, &Component::typeInfo, &typeInfo);
  registration.info.createFunction = &RigidBodyComponent2D::Create;
  registration.initializeClass = [] {
    GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
    GetMessageRegistry().RegisterHandler(&typeInfo, LayerOrTagChangedMessage, &HandleLayerChanged, nullptr);
    GetMessageRegistry().RegisterHandler(&typeInfo, RootMotionMessage, &HandleRootMotion, nullptr);
  };
  RegisterType(registration);
}
