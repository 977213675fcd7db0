/*
 * Builds the kit shape of a mesh collider and keeps it in step with the mesh, the scale and the
 * settings. Setters, activation and transform changes lead to CreateShape, which gets a cooked
 * mesh from GetKitMesh, shared or private, and hands it to BuildShape. sharedKitMeshInUse_ records
 * which kind is in use, and the release paths depend on it: a private copy belongs to the collider
 * and must be let go. The "InUse" fields hold what the last build used, so that setters can tell
 * whether a rebuild is needed. Linked nodes tie the collider to its mesh, its body and the warning
 * queue, and DestroyShape undoes them all.
 */
#include "physics/colliders/mesh_collision.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/matrix33.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_hierarchy.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/meshes/mesh_cooking.h"
#include "physics/meshes/shared_kit_meshes.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_math.h"
#include "physics/system/stored_form_checks.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_cooking.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo MeshCollision::typeInfo;

const char MeshCollision::kMovingBodyText[] =
    "A triangle-mesh collider on a rigid body that is not kinematic makes no shape: make the body kinematic or "
    "turn the collider convex";
const char MeshCollision::kTriggerText[] =
    "A triangle-mesh collider cannot be a trigger and makes no shape: turn it convex";

namespace {

constexpr char kConvexField[] = "convex";
constexpr char kInflateField[] = "inflateMesh";
constexpr char kSkinWidthField[] = "skinWidth";
constexpr char kMeshField[] = "mesh";
constexpr char kMeshReferenceTypeName[] = "Ref<Mesh>";

// Positive infinity becomes kSettingCeiling; NaN and negative infinity fail the comparison and
// become kDefaultSkinWidth. The test must come first, because std::clamp would pass a NaN through.
float ClampSkinWidth(float width) {
  if (!std::isfinite(width)) return width > 0.0f ? kSettingCeiling : kDefaultSkinWidth;
  return std::clamp(width, kMinSkinWidth, kSettingCeiling);
}

// One sub-mesh with indices is enough: counts of 0, 0 and 36 pass, while all zeros or no
// sub-meshes fail.
bool HasIndexData(const Mesh& mesh) {
  for (uint32_t s = 0; s < mesh.GetSubMeshCount(); ++s) {
    if (mesh.GetSubMesh(s).indexCount != 0) return true;
  }
  return false;
}

// The world rotation-scale matrix with the world rotation taken out: the shape's pose carries the
// rotation, its geometry (or a baked mesh) the rest.
Matrix33 WorldScaleMatrix(const TransformComponent& transform) { return transform.GetWorldRotationScaleMatrix(); }

// True when the scale cannot be given as three non-negative factors along the axes. With the
// non-uniform flag set, a diagonal of 2, 1, 3 and no shear returns false and goes into the
// geometry scale, while -1, 1, 1 mirrors the mesh and returns true, as does an off-diagonal value
// beyond kShearTolerance. Without the flag the matrix is not looked at.
bool NeedsBaking(uint32_t transformType, const Matrix33& scale) {
  if ((transformType & kTransformTypeNonUniformScale) == 0) return false;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const float value = scale.Get(r, c);
      if (r == c ? value < 0.0f : std::fabs(value) > kShearTolerance) return true;
    }
  }
  return false;
}

// Asks the shape itself rather than convex_, which may have changed since the shape was built.
// Null for a shape of another geometry type.
void* ShapeKitMesh(const PxShape& shape) {
  PxVec3 scale;
  if (PxConvexMesh* convex = nullptr; shape.getConvexMeshGeometry(convex, scale)) return convex;
  if (PxTriangleMesh* triangles = nullptr; shape.getTriangleMeshGeometry(triangles, scale)) return triangles;
  return nullptr;
}

}  // namespace

// The nodes carry this collider's own address, so each must be unlinked before the object goes
// away.
MeshCollision::MeshCollision(MemoryTag memoryTag, int32_t creationMode)
    : CollisionComponent(memoryTag, creationMode),
      meshUserNode_{nullptr, nullptr, this, &MeshCollision::DeliverMeshMessage},
      bodyNode_(static_cast<CollisionComponent*>(this)),
      pendingWarning_(this),
      skinWidth_(kDefaultSkinWidth) {}

MeshCollision::~MeshCollision() {
  // The base's destructor would reach only its own DestroyShape: the private kit mesh goes here.
  DestroyShape();
  UnlinkNodes();
}

// Also run by DestroyShape, so after a teardown the collider hears no more from its mesh and has
// no warning waiting; the next CreateShape links what it needs again.
void MeshCollision::UnlinkNodes() {
  Mesh::Unlink(meshUserNode_);
  bodyNode_.Unlink();
  pendingWarning_.node.Unlink();
}

// A collider with no mesh of its own takes the one shown by a MeshHolder on the same entity; a
// mesh already assigned is kept.
void MeshCollision::ResetToDefaults() {
  CollisionComponent::ResetToDefaults();
  Entity* owner = GetOwner();
  if (owner != nullptr && mesh_ == 0) {
    // The holder's own class range: the conflicting-class list of a class that conflicts with none is empty.
    if (auto* holder = static_cast<MeshHolder*>(owner->FindComponentInRangeOfAny(&kClassIdMeshHolder, 1))) {
      if (holder->GetMesh() != 0) SetMesh(holder->GetMesh());
    }
  }
  convex_ = false;
  skinWidth_ = kDefaultSkinWidth;
  dirty_ = true;
}

void MeshCollision::CheckConsistency() {
  CollisionComponent::CheckConsistency();
  skinWidth_ = ClampSkinWidth(skinWidth_);
}

void MeshCollision::CleanupBeforeDestroy() {
  UnlinkNodes();
  CollisionComponent::CleanupBeforeDestroy();
}

void MeshCollision::RebuildIfActive() {
  if (IsActiveAndEnabled()) CreateShape(nullptr);
}

void MeshCollision::SetMesh(GlobalObjectId mesh) {
  // Setting the mesh in use again is free unless its data has changed: dirty_ lets the same
  // reference through, so this is also a way to pick up edited vertices.
  if (mesh == meshInUse_ && !dirty_) return;
  mesh_ = mesh;
  RebuildIfActive();
}

void MeshCollision::SetConvex(bool convex) {
  // Together with SetTriggerFlag this keeps the rule that a trigger is convex. To turn both off,
  // the trigger flag must be cleared first. Loaded fields bypass the two setters, so BuildShape
  // checks the pair again.
  if (!convex && trigger_) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The mesh collider of '%s' is a trigger, and a trigger must stay convex", GetName());
    return;
  }
  convex_ = convex;
  RebuildIfActive();
}

void MeshCollision::SetTriggerFlag(bool trigger) {
  if (trigger && !convex_) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The mesh collider of '%s' is not convex, and only a convex mesh collider can be a trigger",
                    GetName());
    return;
  }
  CollisionComponent::SetTriggerFlag(trigger);
}

void MeshCollision::SetInflate(bool inflate) {
  inflate_ = inflate;
  // Compared with the value of the last build, so only a convex collider whose setting really
  // differs cooks again.
  if (convex_ && inflate != inflateInUse_) RebuildIfActive();
}

void MeshCollision::SetSkinWidth(float width) {
  skinWidth_ = ClampSkinWidth(width);
  // The clamped value is compared: with kMinSkinWidth in use, a smaller request clamps to the same
  // width and causes no rebuild.
  if (convex_ && inflate_ && skinWidth_ != skinWidthInUse_) RebuildIfActive();
}

// Returns the cooked mesh and sets the scale the geometry must apply to it, or null when there is
// nothing to cook. The caller must use both together: a shared mesh is unscaled and needs the axis
// factors, while a private one has the scale matrix cooked in and gets 1, 1, 1. Sets
// sharedKitMeshInUse_ as a side effect, so a caller that still holds an older mesh has to save the
// flag first.
void* MeshCollision::GetKitMesh(PxVec3& geometryScale) {
  Mesh* mesh = ResolveMeshReference(mesh_);
  const TransformComponent* transform = GetTransform();
  if (mesh == nullptr || mesh->GetVertexCount() == 0 || !HasIndexData(*mesh) || transform == nullptr) return nullptr;
  const uint32_t type = transform->GetWorldTransformType();
  const Matrix33 scale = WorldScaleMatrix(*transform);
  if (inflate_) skinWidthInUse_ = skinWidth_;
  const bool bake = NeedsBaking(type, scale);
  // A dynamic mesh changes too often to keep one shared copy cooked.
  if (!inflate_ && !bake && (mesh->meshFlags & kMeshFlagDynamic) == 0) {
    geometryScale = PxVec3(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
    sharedKitMeshInUse_ = true;
    return AcquireSharedKitMesh(*mesh, convex_);
  }
  // Only the private path reads the vertices here, so an unreadable mesh still works as long as
  // the shared copy will do. Returning before the flag is changed leaves it describing the earlier
  // mesh.
  if (mesh->isReadable == 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The mesh collider of '%s' needs its own copy of mesh '%s' (scaled, mirrored or inflated), but "
                    "the mesh's data is not readable",
                    GetName(), mesh->GetName());
    return nullptr;
  }
  sharedKitMeshInUse_ = false;
  Matrix44 matrix;
  matrix.FromMatrix3x3(scale);
  geometryScale = PxVec3(1.0f, 1.0f, 1.0f);
  return CreateKitMeshFromMesh(*mesh, convex_, inflate_, matrix, type, skinWidthInUse_);
}

// Goes by convex_, so it fits only a mesh just obtained under the current setting; DestroyShape
// takes the type from the shape instead.
void MeshCollision::ReleasePrivateKitMesh(void* kitMesh) const {
  if (!sharedKitMeshInUse_) ReleaseKitMesh(kitMesh, convex_);
}

// Rebuilds from nothing: the old shape goes first, while sharedKitMeshInUse_ still describes its
// mesh, since GetKitMesh overwrites the flag.
void MeshCollision::CreateShape(RigidBodyComponent* excludedBody) {
  if (shape_ != nullptr) DestroyShape();
  inflateInUse_ = inflate_;
  meshInUse_ = mesh_;
  PxVec3 scale(1.0f, 1.0f, 1.0f);
  void* kitMesh = GetKitMesh(scale);
  if (kitMesh == nullptr) return;
  // Subscribes to the mesh even if BuildShape then refuses a shape, so change and release messages
  // still arrive.
  if (Mesh* mesh = ResolveMeshReference(mesh_)) mesh->AddUser(meshUserNode_);
  BuildShape(kitMesh, scale, excludedBody);
  // Without a shape nothing holds a private copy.
  if (shape_ == nullptr) ReleasePrivateKitMesh(kitMesh);
  dirty_ = false;
}

// Convex meshes go straight to the base. A triangle mesh gets a shape only on a static or
// kinematic actor and only when it is no trigger; otherwise a warning is queued and shape_ stays
// null, which tells CreateShape to release a private mesh.
void MeshCollision::BuildShape(void* kitMesh, const PxVec3& scale, RigidBodyComponent* excludedBody) {
  // Withdraws a warning from an earlier attempt that has not been reported yet, as this attempt
  // may succeed.
  pendingWarning_.node.Unlink();
  if (convex_) {
    CreateShapeFromGeometry(PxConvexMeshGeometry(static_cast<PxConvexMesh*>(kitMesh), scale), excludedBody);
    return;
  }
  RigidBodyComponent* body = FindOwningBody(excludedBody);
  // Linked before the kinematic test, so that the body also lists a collider that is refused a
  // shape because of it.
  if (body != nullptr) body->LinkMeshCollider(bodyNode_);
  const char* warning = nullptr;
  // The body is tested first: a trigger on a moving body gets kMovingBodyText, and kTriggerText
  // appears only when the body is kinematic or absent.
  if (body != nullptr && !body->IsKinematic()) {
    warning = kMovingBodyText;
  } else if (trigger_) {
    warning = kTriggerText;
  }
  if (warning == nullptr) {
    CreateShapeFromGeometry(PxTriangleMeshGeometry(static_cast<PxTriangleMesh*>(kitMesh), scale), excludedBody);
    return;
  }
  pendingWarning_.text = warning;
  if (Physics3DSystem* system = GetPhysics3DSystem()) system->QueuePendingWarning(pendingWarning_);
}

// Unlinks even without a shape, because a refused collider can still be linked to its mesh, its
// body and the warning queue.
void MeshCollision::DestroyShape() {
  UnlinkNodes();
  if (shape_ != nullptr) {
    // Mesh and type are read before the base destroys the shape, and the type comes from the shape
    // because SetConvex changes convex_ before it rebuilds. The collider's own reference to a
    // private mesh is released last.
    void* kitMesh = ShapeKitMesh(*shape_);
    const bool convexShape = shape_->getGeometryType() == PxGeometryType::eCONVEXMESH;
    CollisionComponent::DestroyShape();
    if (!sharedKitMeshInUse_) ReleaseKitMesh(kitMesh, convexShape);
  }
  dirty_ = false;
}

// Swaps the geometry on the living shape instead of rebuilding it, so the shape object and its
// links stay. The scale may move the collider between a shared and a private mesh: going from a
// scale of 2, 1, 1 to a mirrored -2, 1, 1 swaps the shared mesh for a baked one.
void MeshCollision::UpdateScaledGeometry() {
  if (shape_ == nullptr) return;
  const bool wasShared = sharedKitMeshInUse_;
  const bool convexShape = shape_->getGeometryType() == PxGeometryType::eCONVEXMESH;
  void* previous = ShapeKitMesh(*shape_);
  PxVec3 scale(1.0f, 1.0f, 1.0f);
  // A swap must keep the geometry type, so a shape that no longer matches convex_ is left alone
  // and takes the warning path.
  void* kitMesh = convexShape == convex_ ? GetKitMesh(scale) : nullptr;
  if (kitMesh == nullptr) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The mesh collider of '%s' could not follow its new scale; its shape keeps the old one", GetName());
    // GetKitMesh may have set the flag before it came back empty. The shape still holds the old
    // mesh, and a wrong flag would make DestroyShape leak a private copy or release a shared one.
    sharedKitMeshInUse_ = wasShared;
    return;
  }
  if (convexShape) {
    shape_->setGeometry(PxConvexMeshGeometry(static_cast<PxConvexMesh*>(kitMesh), scale));
  } else {
    shape_->setGeometry(PxTriangleMeshGeometry(static_cast<PxTriangleMesh*>(kitMesh), scale));
  }
  // The shape now holds the new mesh; the collider's own reference to an old private copy goes.
  if (!wasShared && previous != kitMesh) ReleaseKitMesh(previous, convexShape);
}

// Carries no scale: that is in the geometry or baked into the mesh, and would otherwise count
// twice.
PxTransform MeshCollision::GetWorldPoseMatrix(const TransformComponent& transform) const {
  return ToPxTransform(transform.GetWorldPosition(), transform.GetWorldRotation());
}

void MeshCollision::OnTransformChanged(uint32_t flags) {
  // Runs first because a move in the hierarchy can change the owning body, which may replace or
  // remove the shape tested next.
  RecreateIfBodyChanged(flags);
  if (shape_ == nullptr) {
    // A collider refused a shape earlier gets another try here, for example after it has left a
    // moving body.
    if (IsActiveAndEnabled()) CreateShape(nullptr);
    return;
  }
  FollowTransformChange(flags);
}

// Brings an existing shape in line with fields that were written without the setters. Each rebuild
// refreshes the values in use, so the later tests do not repeat work already done, and the width
// is clamped before it is compared.
void MeshCollision::CompleteSetup(int32_t mode) {
  if (shape_ != nullptr && convex_ != (shape_->getGeometryType() == PxGeometryType::eCONVEXMESH)) SetConvex(convex_);
  if (shape_ != nullptr && (meshInUse_ != mesh_ || dirty_)) CreateShape(nullptr);
  skinWidth_ = ClampSkinWidth(skinWidth_);
  if (shape_ != nullptr && convex_ && inflate_ && skinWidth_ != skinWidthInUse_) CreateShape(nullptr);
  CollisionComponent::CompleteSetup(mode);
}

// Passes the mesh's notice on as an object message, which reaches the two handlers below through
// the message registry.
void MeshCollision::DeliverMeshMessage(Object* object, MeshMessage message, Mesh*) {
  if (message == kMeshMessageChanged) SendMessageToObject(object, MeshDataChangedMessage, kEmptyMessagePayload);
  if (message == kMeshMessageReleased) SendMessageToObject(object, MeshUnloadingMessage, kEmptyMessagePayload);
}

// Only marks the data as stale; the shape keeps its old mesh until SetMesh, CompleteSetup or
// another path builds it again.
void MeshCollision::HandleMeshDataChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<MeshCollision*>(static_cast<Component*>(receiver))->dirty_ = true;
}

// The shape and the link to the mesh must go while the mesh still exists.
void MeshCollision::HandleMeshUnloading(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<MeshCollision*>(static_cast<Component*>(receiver))->DestroyShape();
}

// Reads or writes the settings in a fixed order, with the padding after the two bools so that the
// float starts aligned. The old values are kept aside, and a read that is cut short puts all four
// back rather than leaving a mix of old and new. The base's fields are not part of that rollback.
template <class Archive>
void MeshCollision::Transfer(Archive& archive) {
  CollisionComponent::Transfer(archive);
  const bool convex = convex_;
  const bool inflate = inflate_;
  const float skinWidth = skinWidth_;
  const GlobalObjectId mesh = mesh_;
  archive.Transfer(convex_, kConvexField, kFieldBool);
  archive.Transfer(inflate_, kInflateField, kFieldBool);
  archive.Align();
  archive.Transfer(skinWidth_, kSkinWidthField);
  archive.TransferReference(mesh_, kMeshField, 0, kMeshReferenceTypeName);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      convex_ = convex;
      inflate_ = inflate;
      skinWidth_ = skinWidth;
      mesh_ = mesh;
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "The stored mesh collider of '%s' is cut short or damaged; its settings stay as they were",
                      GetName());
      return;
    }
    // Stored data may hold any number, so a width read from it gets the same limits as one from
    // SetSkinWidth.
    skinWidth_ = ClampSkinWidth(skinWidth_);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(MeshCollision, "MeshCollision")
ENGINE_INSTANTIATE_TRANSFERS(MeshCollision);

// Calling it again does nothing, nor does calling it once the registry is finalized. The base
// class is registered first because the registration names its type as the parent.
void MeshCollision::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdMeshCollision) != nullptr) return;
  CollisionComponent::RegisterClass();
  TypeRegistration registration =
      MakeTypeRegistration<MeshCollision>(kClassIdMeshCollision, "MeshCollision", &CollisionComponent::typeInfo, &typeInfo);
  registration.initializeClass = [] {
    MessageRegistry& messages = GetMessageRegistry();
    messages.RegisterHandler(&typeInfo, MeshDataChangedMessage, &HandleMeshDataChanged, nullptr);
    messages.RegisterHandler(&typeInfo, MeshUnloadingMessage, &HandleMeshUnloading, nullptr);
  };
  RegisterType(registration);
}
