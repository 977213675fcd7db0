/*
 * Ties a 2D collider component to the shapes it owns on a physics body. A build picks the nearest
 * usable rigid body on the entity or its ancestors, or else the scene's ground body, and expresses
 * the collider in that body's space. CreateBodyShapes adds the shapes and records the matrix and
 * body scale used; OnTransformChanged compares later poses with that record and rebuilds only on a
 * real difference. DestroyShapes empties the shared bodyShapes list, which queries and material or
 * density updates also read. Messages for transform, layer, component and outline changes reach
 * the component through handlers set up in RegisterClass.
 */
#include "physics2d/colliders/collision_component_2d.h"

#include <cmath>

#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_change_tracking.h"
#include "physics/system/stored_form_checks.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"
#include "physics2d/module/surface_material_2d.h"
#include "physics2d/physics2d_constants.h"
#include "physics2d/queries/physics2d_queries.h"
#include "physics2d/rotation_2d.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo CollisionComponent2D::typeInfo;
MessageDescriptor OutlinePathsMessage{"OutlinePathsChanged", 0, kMessageIdNone, nullptr, 0};

namespace {

constexpr char kDensityField[] = "density";
constexpr char kMaterialField[] = "material";
constexpr char kTriggerField[] = "triggerFlag";
constexpr char kEffectorField[] = "effectorFlag";
constexpr char kOffsetField[] = "offset";

constexpr uint32_t kRebuildOnChangeFlags =
    kTransformChangedScale | kTransformChangedPosition | kTransformChangedRotation;

// The cast goes down in two steps, Object to Component to collider. The handlers are registered
// for this type, so the receiver must be a collider.
CollisionComponent2D* ColliderOf(Object* receiver) {
  return static_cast<CollisionComponent2D*>(static_cast<Component*>(receiver));
}

const TypeInfo* EffectorBaseType() {
  TypeRegistry* registry = GetTypeRegistry();
  return registry != nullptr ? registry->FindTypeById(kClassIdEffectorBase2D) : nullptr;
}

// False as well while the effector base type is not registered, so callers need no check of their
// own.
bool IsEffector(const Object* object) {
  const TypeInfo* effector = EffectorBaseType();
  return object != nullptr && effector != nullptr && IsA(object, effector);
}

// The payload value holds the change flags themselves, not a pointer as in the component and
// outline messages.
void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  ColliderOf(receiver)->OnTransformChanged(static_cast<uint32_t>(payload.value));
}

void HandleLayerChanged(Object* receiver, int32_t, const MessagePayload&) { ColliderOf(receiver)->RefilterAndWake(); }

void HandleComponentAdded(Object* receiver, int32_t, const MessagePayload& payload) {
  auto* added = reinterpret_cast<Component*>(payload.value);
  if (IsEffector(added)) ColliderOf(receiver)->attachedEffector = added;
}

void HandleComponentRemoved(Object* receiver, int32_t, const MessagePayload& payload) {
  CollisionComponent2D* collider = ColliderOf(receiver);
  auto* removed = reinterpret_cast<Component*>(payload.value);
  if (collider->attachedEffector != nullptr && IsEffector(removed)) collider->attachedEffector = nullptr;
}

// The payload value is the address of an OutlinePaths2D, read during the call; a zero value is
// ignored.
void HandleOutlinePaths(Object* receiver, int32_t, const MessagePayload& payload) {
  if (payload.value == 0) return;
  ColliderOf(receiver)->ApplyOutlinePaths(*reinterpret_cast<const OutlinePaths2D*>(payload.value));
}

// Null for an unset id, an id with no registered object, or an object of another type.
// GetFrictionAndBounciness relies on this to fall through to its next source.
const SurfaceMaterial2D* FindSurfaceMaterial2D(GlobalObjectId id) {
  Object* object = id != 0 ? FindRegisteredObjectById(id) : nullptr;
  return object != nullptr && IsA(object, &SurfaceMaterial2D::typeInfo) ? static_cast<SurfaceMaterial2D*>(object)
                                                                        : nullptr;
}

float ClampDensity(float value) {
  // Written as a negated comparison so that NaN, which fails every ordering test, becomes 0 along
  // with the negatives: -2 and NaN both give 0, while 0.5 passes on to the upper bound.
  if (!(value >= 0.0f)) return 0.0f;
  return static_cast<double>(value) > MaximumPhysicsValue.bound ? MaximumPhysicsValue.replacement : value;
}

// A rigid body that may carry the collider's shapes: not excluded, on an active Entity, with a body.
RigidBodyComponent2D* CarryingRigidBody(Entity* entity, const RigidBodyComponent2D* excluded) {
  // With no rigid body type registered the subtree count is 0, and the component search is
  // skipped.
  if (entity == nullptr || RigidBodyComponent2D::typeInfo.subtreeCount == 0) return nullptr;
  auto* body = static_cast<RigidBodyComponent2D*>(FindComponentOfType(entity, &RigidBodyComponent2D::typeInfo));
  // A body component without an engine body cannot take shapes, so the search in
  // FindBodyAndShapeMatrix goes on past it to the ancestors.
  if (body == nullptr || body == excluded || !entity->IsEffectivelyActive() || body->GetEngineBody() == nullptr) {
    return nullptr;
  }
  return body;
}

Matrix44 RotationMatrixOf(const Quat& q) {
  Matrix44 out;
  QuaternionToMatrix(q, out);
  return out;
}

// The local scale of the rigid body's transform, or fixed constants when no rigid body or
// transform is there. CreateBodyShapes stores the result and OnTransformChanged computes it again,
// so both must use this same function for their comparison to mean anything.
Float3 ScaleAtBuild(RigidBodyComponent2D* rigidBody) {
  if (rigidBody != nullptr) {
    if (TransformComponent* transform = rigidBody->GetTransform()) return transform->GetLocalScale();
  }
  return Float3{kStaticBodyScaleAtBuild[0], kStaticBodyScaleAtBuild[1], kStaticBodyScaleAtBuild[2]};
}

// The collider's own density counts only on a dynamic body whose rigid body takes its mass from
// its colliders. In every other case the shapes get UnitLimit, whatever the density field says.
float DensityFor(const CollisionComponent2D& collider, const RigidBodyComponent2D* rigidBody, const Body2DCore* body) {
  const bool fromDensities = rigidBody != nullptr && rigidBody->massFromColliders != 0 && body != nullptr &&
                             body->bodyType == kBodyDynamic;
  return fromDensities ? collider.density : UnitLimit;
}

}  // namespace

// The owner field is taken to be a RigidBodyComponent2D without a type check. A body without an
// owner gives null, which callers read as no rigid body.
RigidBodyComponent2D* RigidBodyOfEngineBody(const Body2DCore* body) {
  return body != nullptr ? static_cast<RigidBodyComponent2D*>(body->owner) : nullptr;
}

bool IsCollisionComponent2D(const Object* object) {
  return object != nullptr && CollisionComponent2D::typeInfo.subtreeCount != 0 &&
         IsA(object, &CollisionComponent2D::typeInfo);
}

CollisionComponent2D::CollisionComponent2D(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode), offset{0.0f, 0.0f}, density(UnitLimit), triggerFlag(0),
      effectorFlag(0) {
  bodyShapes.tag = kMemoryTagBodyShapeList2D;
  shapeMatrix.SetIdentity();
}

CollisionComponent2D::~CollisionComponent2D() { bodyShapes.FreeStorage(); }

TransformComponent* CollisionComponent2D::GetTransform() const {
  Entity* owner = GetOwner();
  return owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
}

// The condition for having shapes at all: an owner that is active in its hierarchy, and the
// component's own enabled flag. CreateBodyShapes checks it again, so a build for a collider that
// is not live adds nothing.
bool CollisionComponent2D::IsLiveForShapes() {
  Entity* owner = GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive() && GetEnabled();
}

void CollisionComponent2D::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  Reset();
}

void CollisionComponent2D::Reset() {
  density = UnitLimit;
  material = 0;
  offset = Float2{0.0f, 0.0f};
  triggerFlag = 0;
  effectorFlag = 0;
}

void CollisionComponent2D::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  ValidateSettings();
}

void CollisionComponent2D::ValidateSettings() {
  density = ClampDensity(density);
  // One bad coordinate resets both: an offset of (NaN, 3) becomes (0, 0), not (0, 3).
  if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) offset = Float2{0.0f, 0.0f};
}

// Life cycle.

void CollisionComponent2D::CompleteSetup(int32_t mode) {
  EnableableComponent::CompleteSetup(mode);
  Entity* owner = GetOwner();
  if (owner == nullptr || !owner->IsEffectivelyActive()) return;
  // Shapes are built here for mode 0 or when either bit of 0x14 is set; for other modes only the
  // effector lookup below runs.
  if (mode == 0 || (mode & 0x14) != 0) {
    WakeBodyAndTouching();
    const bool active = IsLiveForShapes();
    // Old shapes go first because CreateBodyShapes appends to the list; without this a second
    // setup would leave the collider on the body twice. Pairs are kept only if new shapes follow
    // at once.
    DestroyShapes(active);
    if (active) CreateShapes(nullptr);
    if (RigidBodyComponent2D* rigidBody = RigidBodyOfEngineBody(GetEngineBody())) rigidBody->WakeBody(false);
  }
  // Looked up afresh at setup; afterwards the component added and removed handlers keep the
  // pointer current.
  attachedEffector = nullptr;
  if (const TypeInfo* effector = EffectorBaseType()) attachedEffector = FindComponentOfType(owner, effector);
}

void CollisionComponent2D::BecameActive() {
  // CompleteSetup may have built the shapes already, and building again would add duplicates.
  if (bodyShapes.size == 0) CreateShapes(nullptr);
}

void CollisionComponent2D::BecameInactive() { DestroyShapes(false); }

void CollisionComponent2D::Deactivate(int32_t mode) {
  EnableableComponent::Deactivate(mode);
  // The shapes leave the body before the module forgets this collider's contacts and ignored
  // pairs, because DestroyShapes still passes the collider to the module to set its pair states.
  DestroyShapes(false);
  if (Physics2DModule* module = GetPhysics2DModule()) {
    module->ForgetColliderContacts(this);
    module->ForgetIgnoredPairsOf(this);
  }
}

void CollisionComponent2D::CleanupBeforeDestroy() {
  // Does nothing to the body if Deactivate has already emptied the list, so running both is
  // harmless. The base class cleanup comes last, after the module has dropped what it holds under
  // this collider's address.
  DestroyShapes(false);
  if (Physics2DModule* module = GetPhysics2DModule()) {
    module->ForgetColliderContacts(this);
    module->ForgetIgnoredPairsOf(this);
  }
  EnableableComponent::CleanupBeforeDestroy();
}

// Unlike DestroyShapes, this drops the pointers without removing the shapes from their body or
// resetting its mass. It suits only a case where the shapes are no longer this collider's to
// remove.
void CollisionComponent2D::ForgetShapes() {
  bodyShapes.Clear();
  bodyShapes.FreeStorage();
  shapeMatrix.SetIdentity();
}

// Body choice and shapes.

Body2DCore* CollisionComponent2D::FindBodyAndShapeMatrix(RigidBodyComponent2D* excludedRigidBody,
                                                         Matrix44& matrix) const {
  // Tries the rigid body on the same entity, then each ancestor's from the nearest up, then the
  // ground body. The matrix returned maps collider space into the chosen body's space.
  TransformComponent* transform = GetTransform();
  if (transform == nullptr) {
    matrix.SetIdentity();
    return GetSceneGroundBody2D();
  }
  const Matrix44 localToWorld = transform->GetLocalToWorldMatrix();
  if (RigidBodyComponent2D* own = CarryingRigidBody(GetOwner(), excludedRigidBody)) {
    // The body carries position and Z rotation; the shape keeps scale, mirroring and tilt.
    Matrix44 withoutTranslation = localToWorld;
    withoutTranslation.m[12] = withoutTranslation.m[13] = withoutTranslation.m[14] = 0.0f;
    // Only the turn about Z is undone, since a 2D body has no other. For an entity at (3, 4),
    // turned 90 degrees and scaled by 2, the translation is dropped and the turn cancelled, which
    // leaves a plain scale of 2. Moving or turning the entity therefore leaves the matrix as it
    // was.
    const Matrix44 unturn = RotationMatrixOf(QuaternionConjugate(FlattenToZRotation(transform->GetWorldRotation())));
    MultiplyMatrices44(unturn, withoutTranslation, matrix);
    return own->GetEngineBody();
  }
  for (TransformComponent* ancestor = transform->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
    RigidBodyComponent2D* carrier = CarryingRigidBody(ancestor->GetOwner(), excludedRigidBody);
    // An ancestor without a usable body does not end the search; a body further up may still carry
    // the collider.
    if (carrier == nullptr) continue;
    const Quat unturn = QuaternionConjugate(FlattenToZRotation(ancestor->GetWorldRotation()));
    const Float3 position = ancestor->GetWorldPosition();
    Matrix44 inversePose = RotationMatrixOf(unturn);
    // The inverse of a turn and a move is the inverse turn applied to the negated position. With
    // the carrier at (5, 0) turned 90 degrees, the translation is (0, 5); a collider at world (5,
    // 2) turns to (2, -5) and lands at (2, 0) in body space.
    const Float3 moved = QuaternionRotateVector(unturn, Float3{-position.x, -position.y, -position.z});
    inversePose.m[12] = moved.x;
    inversePose.m[13] = moved.y;
    inversePose.m[14] = moved.z;
    MultiplyMatrices44(inversePose, localToWorld, matrix);
    return carrier->GetEngineBody();
  }
  // On the ground body no pose is taken out, so any move of the collider changes the matrix and
  // OnTransformChanged rebuilds its shapes.
  matrix = localToWorld;
  return GetSceneGroundBody2D();
}

void CollisionComponent2D::CreateBodyShapes(const Matrix44& matrix, BodyShapeDescription2D description,
                                            Body2DCore* body, const Shape2D* const* shapeList, int32_t shapeCount) {
  // The description is a copy, completed below with material, density, owner and trigger flag;
  // values the caller put in those fields are overwritten. With a null shapeList its own shape is
  // added once, otherwise each listed shape takes that place in turn.
  if (body == nullptr || !IsLiveForShapes()) return;
  GetFrictionAndBounciness(description.friction, description.bounciness);
  RigidBodyComponent2D* rigidBody = RigidBodyOfEngineBody(body);
  description.density = DensityFor(*this, rigidBody, body);
  description.owner = static_cast<Object*>(this);
  description.trigger = triggerFlag;
  const int32_t count = shapeList != nullptr ? shapeCount : 1;
  // Room for all new shapes is reserved up front, because the loop writes straight into
  // data[size++] without a bounds check. If it fails, nothing has been added to the body yet.
  if (!bodyShapes.ReserveElements(bodyShapes.size + static_cast<size_t>(count))) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory for the body shapes of '%s'", GetName());
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    BodyShapeDescription2D one = description;
    if (shapeList != nullptr) one.shape = shapeList[i];
    BodyShape2D* added = body->AddShape(one, shapeList == nullptr);
    if (added == nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "The 2D world could not take a shape of '%s' (locked or out of memory)", GetName());
      // A shape that was refused is left out and the rest still go in, so bodyShapes can hold
      // fewer entries than were asked for and holds no null.
      continue;
    }
    bodyShapes.data[bodyShapes.size++] = added;
  }
  // The mass is reset once, after all shapes are on the body, rather than for each shape.
  body->ResetMass();
  // The record OnTransformChanged compares against. It must be the matrix the shapes were really
  // made with, or later changes would be missed or cause needless rebuilds.
  shapeMatrix = matrix;
  bodyScaleAtBuild = ScaleAtBuild(rigidBody);
  ++buildCount;
}

void CollisionComponent2D::DestroyShapes(bool keepPairs) {
  if (bodyShapes.size > 0) {
    // The pair states are set while the shapes are still on the body, before the removal below.
    if (Physics2DModule* module = GetPhysics2DModule()) module->SetColliderPairStates(this, keepPairs ? 5 : 0);
    // All shapes of a collider sit on one body, so the first shape's body serves for the whole
    // list. It is read before the loop because the shapes must not be touched after their removal.
    Body2DCore* body = bodyShapes.data[0]->body;
    for (BodyShape2D* shape : bodyShapes) body->RemoveShape(shape, false);
    body->ResetMass();
    bodyShapes.Clear();
    bodyShapes.FreeStorage();
    if (!GetGlobalModeFlag()) body->world->contacts.GatherNewPairs();
  }
  // Reached with an empty list too, so the build state and matrix are reset even if there was
  // nothing to remove.
  shapeBuildState = kShapeBuildDone2D;
  shapeMatrix.SetIdentity();
}

void CollisionComponent2D::RebuildShapes(bool keepPairs, RigidBodyComponent2D* excludedRigidBody) {
  // Bodies are woken before the old shapes go, while contacts made by those shapes can still be in
  // the body's list. Bodies resting on the collider then react to its new form instead of sleeping
  // on.
  WakeBodyAndTouching();
  const bool active = IsLiveForShapes();
  // Pairs are kept only when a build follows; a collider that is no longer live lets them go even
  // if the caller asked to keep them.
  DestroyShapes(keepPairs && active);
  if (active) CreateShapes(excludedRigidBody);
}

void CollisionComponent2D::WakeBodyAndTouching() {
  Body2DCore* body = GetEngineBody();
  if (body == nullptr) return;
  // The list belongs to the body, so contacts of other colliders on the same body count too. Both
  // sides are woken through the contact; one held disabled is passed over.
  for (ContactLink2D* link = body->contactLinks; link != nullptr; link = link->next) {
    Contact2D* contact = link->contact;
    if ((contact->contactFlags & kContactHeldDisabled) != 0) continue;
    contact->shapeA->body->Wake();
    contact->shapeB->body->Wake();
  }
}

void CollisionComponent2D::RefilterAndWake() {
  if (bodyShapes.size == 0) return;
  // Each shape is filtered anew so that a changed layer counts for shapes already in the world,
  // without a rebuild.
  for (BodyShape2D* shape : bodyShapes) shape->Refilter();
  bodyShapes.data[0]->body->Wake();
}

void CollisionComponent2D::OnTransformChanged(uint32_t flags) {
  if (!IsActiveAndEnabled()) return;
  const Physics2DModule* module = GetPhysics2DModule();
  if (module != nullptr && module->colliderMessagesEnabled == 0) return;
  if ((flags & kTransformChangedParent) != 0) {
    // A new parent matters here only if it leads to a different rigid body. The rebuild then takes
    // in the new pose as well, so the checks below are skipped.
    if (RigidBodyOfEngineBody(GetEngineBody()) != FindAttachedRigidBody(GetOwner(), nullptr)) {
      RebuildShapes(true, nullptr);
      return;
    }
  }
  if ((flags & kRebuildOnChangeFlags) == 0) return;
  Matrix44 matrix;
  // Only computes where the collider would go now; nothing is changed until the comparison below
  // finds a difference.
  Body2DCore* body = FindBodyAndShapeMatrix(nullptr, matrix);
  const Float3 scale = ScaleAtBuild(RigidBodyOfEngineBody(body));
  const float dx = scale.x - bodyScaleAtBuild.x, dy = scale.y - bodyScaleAtBuild.y, dz = scale.z - bodyScaleAtBuild.z;
  // Squared distance against squared tolerance, which saves a square root.
  bool changed = dx * dx + dy * dy + dz * dz > TransformChangeTolerance * TransformChangeTolerance;
  for (int32_t i = 0; i < 16 && !changed; ++i) {
    // The negated test makes a NaN element count as changed. The loop stops at the first element
    // that differs.
    changed = !(std::fabs(matrix.m[i] - shapeMatrix.m[i]) <= TransformChangeTolerance);
  }
  if (changed) RebuildShapes(true, nullptr);
}

// Settings.

void CollisionComponent2D::SetMaterial(GlobalObjectId reference) {
  if (reference == material) return;
  material = reference;
  ApplyMaterialToShapes();
}

// The first surface material found wins: the collider's own, then its rigid body's, then the
// system default. If all three are missing, friction is DefaultFriction and bounciness is 0. The
// body is searched for up the hierarchy because the collider may have no shapes yet.
void CollisionComponent2D::GetFrictionAndBounciness(float& friction, float& bounciness) {
  const SurfaceMaterial2D* surface = FindSurfaceMaterial2D(material);
  if (surface == nullptr) {
    if (RigidBodyComponent2D* rigidBody = GetAttachedRigidBody(true)) surface = FindSurfaceMaterial2D(rigidBody->material);
  }
  if (surface == nullptr) {
    if (const Physics2DSystem* settings = GetPhysics2DSystem()) surface = FindSurfaceMaterial2D(settings->defaultMaterial);
  }
  friction = surface != nullptr ? surface->GetSurfaceFriction() : DefaultFriction;
  bounciness = surface != nullptr ? surface->GetSurfaceBounce() : 0.0f;
}

float CollisionComponent2D::GetFriction() {
  // Built shapes answer with the value they really use; the material chain is consulted only
  // without shapes. The first shape stands for all, since a build and ApplyMaterialToShapes give
  // each the same values.
  if (bodyShapes.size > 0) return bodyShapes.data[0]->friction;
  float friction, bounciness;
  GetFrictionAndBounciness(friction, bounciness);
  return friction;
}

float CollisionComponent2D::GetBounciness() {
  if (bodyShapes.size > 0) return bodyShapes.data[0]->bounciness;
  float friction, bounciness;
  GetFrictionAndBounciness(friction, bounciness);
  return bounciness;
}

void CollisionComponent2D::ApplyMaterialToShapes() {
  if (bodyShapes.size == 0) return;
  float friction, bounciness;
  GetFrictionAndBounciness(friction, bounciness);
  for (BodyShape2D* shape : bodyShapes) {
    shape->friction = friction;
    shape->bounciness = bounciness;
  }
}

// Leaves the body's mass alone, so the caller must reset it afterwards, as SetDensity does.
void CollisionComponent2D::ApplyDensityToShapes(RigidBodyComponent2D* rigidBody) {
  if (bodyShapes.size == 0) return;
  const float value = DensityFor(*this, rigidBody, bodyShapes.data[0]->body);
  for (BodyShape2D* shape : bodyShapes) shape->density = value;
}

void CollisionComponent2D::SetDensity(float value) {
  Body2DCore* body = GetEngineBody();
  RigidBodyComponent2D* rigidBody = RigidBodyOfEngineBody(body);
  // A rigid body found here implies a body that is not null, so reading bodyType in the last test
  // is valid. Otherwise the value is refused with a warning and the density field stays as it was.
  if (rigidBody == nullptr || rigidBody->massFromColliders == 0 || body->bodyType != kBodyDynamic) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The density of '%s' counts only on a dynamic rigid body that takes its mass from its colliders",
                    GetName());
    return;
  }
  density = ClampDensity(value);
  ApplyDensityToShapes(rigidBody);
  // The order counts: the shapes need their new density before the mass is worked out from them.
  body->ResetMass();
  body->Wake();
}

void CollisionComponent2D::SetTriggerFlag(bool flag) {
  // Both sides are compared as bools, so setting the same state again costs no rebuild. A real
  // change needs one because the flag is handed to the shapes when they are made.
  if ((triggerFlag != 0) == flag) return;
  triggerFlag = flag ? 1 : 0;
  RebuildShapes(true, nullptr);
}

void CollisionComponent2D::SetEffectorFlag(bool flag) { effectorFlag = flag ? 1 : 0; }

void CollisionComponent2D::SetOffset(const Float2& value) {
  // NaN must be caught here: it would fail the distance test below and be stored as the offset.
  if (!std::isfinite(value.x) || !std::isfinite(value.y)) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The collider offset of '%s' must be finite; it stays as it was", GetName());
    return;
  }
  const float dx = value.x - offset.x, dy = value.y - offset.y;
  // Measured from the stored offset, which an ignored step leaves unchanged. Many tiny steps
  // towards a target therefore add up and take effect once their distance passes the tolerance.
  if (dx * dx + dy * dy <= ShapeChangeTolerance * ShapeChangeTolerance) return;
  offset = value;
  RebuildShapes(true, nullptr);
}

// Queries.

RigidBodyComponent2D* CollisionComponent2D::GetAttachedRigidBody(bool search) {
  // The body that carries the shapes comes first. With search set, the entity and then its
  // ancestors are looked through by type alone, so unlike CarryingRigidBody this can return a
  // rigid body that is inactive or has no engine body.
  if (RigidBodyComponent2D* carrying = RigidBodyOfEngineBody(GetEngineBody())) return carrying;
  if (!search || RigidBodyComponent2D::typeInfo.subtreeCount == 0) return nullptr;
  Entity* owner = GetOwner();
  if (owner == nullptr) return nullptr;
  if (Component* own = FindComponentOfType(owner, &RigidBodyComponent2D::typeInfo)) {
    return static_cast<RigidBodyComponent2D*>(own);
  }
  const TransformComponent* transform = GetTransform();
  for (const TransformComponent* at = transform != nullptr ? transform->GetParent() : nullptr; at != nullptr;
       at = at->GetParent()) {
    if (at->GetOwner() == nullptr) continue;
    if (Component* found = FindComponentOfType(at->GetOwner(), &RigidBodyComponent2D::typeInfo)) {
      return static_cast<RigidBodyComponent2D*>(found);
    }
  }
  return nullptr;
}

bool CollisionComponent2D::HasTouchingContact(const CollisionComponent2D* other) const {
  if (other == nullptr || other == this) return false;
  const Physics2DModule* module = GetPhysics2DModule();
  return module != nullptr && module->AreCollidersTouching(this, other);
}

bool CollisionComponent2D::HasTouchingContactInLayers(uint32_t layerMask) const {
  const Physics2DModule* module = GetPhysics2DModule();
  return module != nullptr && module->IsColliderTouchingLayers(this, layerMask);
}

bool CollisionComponent2D::ContainsWorldPoint(const Float2& worldPoint) const {
  for (const BodyShape2D* shape : bodyShapes) {
    if (shape->shape->ContainsPoint(shape->body->transform, worldPoint)) return true;
  }
  return false;
}

int32_t CollisionComponent2D::CastCollider(const Float2& direction, float distance, bool ignoreSiblings,
                                           CastHit2D* results, int32_t maximum) {
  if (maximum <= 0 || bodyShapes.size == 0) return 0;
  const Entity* owner = GetOwner();
  const Physics2DSystem* settings = GetPhysics2DSystem();
  // The sweep uses the layer mask of the owner's layer; without an owner or settings all bits are
  // set and no layer is left out.
  const uint32_t mask = owner != nullptr && settings != nullptr
                            ? static_cast<uint32_t>(settings->ReadLayerRowMask(owner->GetLayer()))
                            : 0xFFFFFFFFu;
  return SweepCollider(this, direction, distance, mask, ignoreSiblings, results, maximum);
}

int32_t CollisionComponent2D::TraceRayFromCollision(const Float2& direction, float distance, uint32_t layerMask,
                                                    float minimumDepth, float maximumDepth, CastHit2D* results,
                                                    int32_t maximum) {
  if (maximum <= 0) return 0;
  const TransformComponent* transform = GetTransform();
  // The ray starts at the collider's offset carried into the world, not at the entity's origin.
  // The collider itself is left out, while others that already cover the start point are reported.
  const Float3 local = {offset.x, offset.y, 0.0f};
  const Float3 world = transform != nullptr ? transform->TransformPointToWorld(local) : local;
  QueryOptions2D options;
  options.layerMask = layerMask;
  options.minimumDepth = minimumDepth;
  options.maximumDepth = maximumDepth;
  options.leftOutCollider = this;
  options.reportStartOverlaps = true;
  return TraceRay(Float2{world.x, world.y}, direction, distance, options, results, maximum);
}

AABB CollisionComponent2D::GetBounds() const {
  const TransformComponent* transform = GetTransform();
  const Float3 position = transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
  // The answer for a collider without shapes: a box of no size at the transform's position.
  AABB out{position, Float3{0.0f, 0.0f, 0.0f}};
  if (bodyShapes.size == 0) return out;
  Bounds2D all{};
  bool first = true;
  for (const BodyShape2D* shape : bodyShapes) {
    const int32_t children = shape->shape->CountChildren();
    for (int32_t child = 0; child < children; ++child) {
      Bounds2D one;
      shape->shape->ComputeBounds(&one, shape->body->transform, child, true);
      // The first box replaces the zeroed start value, which would otherwise stretch the result to
      // the origin. Boxes (4, 0) to (6, 2) and (8, 0) to (10, 2) join to (4, 0) to (10, 2), with
      // centre (7, 1) and half extents (3, 1).
      all = first ? one : UnionBounds2D(all, one);
      first = false;
    }
  }
  if (first) return out;
  const Float2 centre = all.Centre();
  const Float2 half = all.HalfExtents();
  // Depth comes from the transform, as the 2D boxes have none, and the extent in z stays 0.
  out.center = Float3{centre.x, centre.y, position.z};
  out.extent = Float3{half.x, half.y, 0.0f};
  return out;
}

// The stored form.

CollisionComponent2D::StoredFields CollisionComponent2D::SaveStoredFields() const {
  return StoredFields{material, offset, density, triggerFlag, effectorFlag, GetEnabledByte()};
}

// Writes the fields back as they are, with no clamping and no rebuild; shapes already built keep
// their old settings until something rebuilds them.
void CollisionComponent2D::RestoreStoredFields(const StoredFields& fields) {
  material = fields.material;
  offset = fields.offset;
  density = fields.density;
  triggerFlag = fields.triggerFlag;
  effectorFlag = fields.effectorFlag;
  StoreEnabledByte(fields.enabled);
}

void CollisionComponent2D::ReportStoredCutShort() {
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                  "The stored 2D collider of '%s' is cut short; its settings stay as they were", GetName());
}

template <class Archive>
void CollisionComponent2D::Transfer(Archive& archive) {
  // The order of these calls is the order of the stored fields, for reading and writing alike, so
  // moving one changes the format. Align follows the two flags so that the offset starts on an
  // aligned position.
  EnableableComponent::Transfer(archive);
  archive.Transfer(density, kDensityField);
  archive.TransferReference(material, kMaterialField, 0, "Ref<SurfaceMaterial2D>");
  archive.Transfer(triggerFlag, kTriggerField, kFieldBool);
  archive.Transfer(effectorFlag, kEffectorField, kFieldBool);
  archive.Align();
  TransferValueField(offset, kOffsetField, archive);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(CollisionComponent2D, "CollisionComponent2D")
ENGINE_INSTANTIATE_TRANSFERS(CollisionComponent2D);

BodyShapeDescription2D KindShapeDescription2D(const Shape2D& shape) {
  BodyShapeDescription2D description;
  // Keeps the address only, so the shape must outlive the description. CreateBodyShapes replaces
  // the neutral values set below.
  description.shape = &shape;
  description.owner = nullptr;
  description.bounciness = 0.0f;
  description.density = 0.0f;
  description.trigger = 0;
  return description;
}

bool IsOwnerActive2D(const Component& component) {
  Entity* owner = component.GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

bool ShouldRegisterColliderKind(ClassId classId) {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(classId) != nullptr) return false;
  // The base type is registered before the caller registers its own kind, which needs it as a
  // parent. False means the kind must not be registered: there is no registry, it is finalized, or
  // the class id is taken.
  CollisionComponent2D::RegisterClass();
  return true;
}

void CollisionComponent2D::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Every collider kind comes through here by way of ShouldRegisterColliderKind; the lookup by id
  // makes each call after the first return without effect.
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdCollisionComponent2D) != nullptr) {
    return;
  }
  AppendMessageDescriptorsOnce({&OutlinePathsMessage});
  TypeRegistration registration = MakeTypeRegistration<CollisionComponent2D>(
      kClassIdCollisionComponent2D, "CollisionComponent2D", &EnableableComponent::typeInfo, &typeInfo, true);
  // The handlers are registered when this callback runs, not when RegisterClass does. The lambda
  // captures nothing and can use typeInfo because that is static.
  registration.initializeClass = [] {
    MessageRegistry& messages = GetMessageRegistry();
    messages.RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
    messages.RegisterHandler(&typeInfo, LayerOrTagChangedMessage, &HandleLayerChanged, nullptr);
    messages.RegisterHandler(&typeInfo, ComponentAddedMessage, &HandleComponentAdded, nullptr);
    messages.RegisterHandler(&typeInfo, ComponentRemovedMessage, &HandleComponentRemoved, nullptr);
    messages.RegisterHandler(&typeInfo, OutlinePathsMessage, &HandleOutlinePaths, nullptr);
  };
  RegisterType(registration);
}
