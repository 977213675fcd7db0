/*
 * Keeps a collision shape's kit-side record next to the Bullet shape that does the colliding. The
 * constructor boils a geometry down to its type, three floats and a mesh pointer, and the getters
 * rebuild the kit's structs from these, so packing and unpacking must agree. Changes to geometry,
 * flags or local pose go through the owning actor, which refreshes the Bullet side. The shape
 * holds one reference on its mesh from construction to destruction.
 */
#include "platform/physics_sdk/px_shape.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include "platform/physics_sdk/bullet_conversions.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_cooking.h"
#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_height_field.h"

namespace {

// Packs the dimensions into one vector whose slots depend on the type. The typed getters read the
// same slots back, so a capsule of radius 0.5 and half height 1 is stored as (0.5, 1, 0) and must
// be read in that order.
PxVec3 GeometryValues(const PxGeometry& geometry) {
  switch (geometry.type) {
    case PxGeometryType::eSPHERE:
      return PxVec3(static_cast<const PxSphereGeometry&>(geometry).radius, 0.0f, 0.0f);
    case PxGeometryType::eCAPSULE: {
      const auto& capsule = static_cast<const PxCapsuleGeometry&>(geometry);
      return PxVec3(capsule.radius, capsule.halfHeight, 0.0f);
    }
    case PxGeometryType::eBOX:
      return static_cast<const PxBoxGeometry&>(geometry).halfExtents;
    case PxGeometryType::eCONVEXMESH:
      return static_cast<const PxConvexMeshGeometry&>(geometry).scale;
    case PxGeometryType::eTRIANGLEMESH:
      return static_cast<const PxTriangleMeshGeometry&>(geometry).scale;
    case PxGeometryType::eHEIGHTFIELD: {
      const auto& field = static_cast<const PxHeightFieldGeometry&>(geometry);
      return PxVec3(field.heightScale, field.rowScale, field.columnScale);
    }
    default:
      return PxVec3();
  }
}

void* GeometryMesh(const PxGeometry& geometry) {
  if (geometry.type == PxGeometryType::eCONVEXMESH) return static_cast<const PxConvexMeshGeometry&>(geometry).mesh;
  if (geometry.type == PxGeometryType::eTRIANGLEMESH) return static_cast<const PxTriangleMeshGeometry&>(geometry).mesh;
  if (geometry.type == PxGeometryType::eHEIGHTFIELD) return static_cast<const PxHeightFieldGeometry&>(geometry).heightField;
  return nullptr;
}

// Bullet centres a height field on its grid and height range; the kit's starts at the origin.
PxVec3 GeometryOffset(const PxGeometry& geometry) {
  if (geometry.type != PxGeometryType::eHEIGHTFIELD) return PxVec3(0.0f, 0.0f, 0.0f);
  return HeightFieldCentreOffset(static_cast<const PxHeightFieldGeometry&>(geometry));
}

// The mesh arrives untyped, so type must be the one it was taken with: the casts here and in
// ReleaseMesh rest on nothing else. Primitive types carry null and return at once.
void AcquireMesh(int32_t type, void* mesh) {
  if (mesh == nullptr) return;
  if (type == PxGeometryType::eCONVEXMESH) static_cast<PxConvexMesh*>(mesh)->acquireReference();
  if (type == PxGeometryType::eTRIANGLEMESH) static_cast<PxTriangleMesh*>(mesh)->acquireReference();
  if (type == PxGeometryType::eHEIGHTFIELD) static_cast<PxHeightField*>(mesh)->acquireReference();
}

void ReleaseMesh(int32_t type, void* mesh) {
  if (mesh == nullptr) return;
  if (type == PxGeometryType::eCONVEXMESH) static_cast<PxConvexMesh*>(mesh)->release();
  if (type == PxGeometryType::eTRIANGLEMESH) static_cast<PxTriangleMesh*>(mesh)->release();
  if (type == PxGeometryType::eHEIGHTFIELD) static_cast<PxHeightField*>(mesh)->release();
}

// Compares exactly, without a tolerance. The negated quaternion (w of -1) is the same rotation but
// yields false.
bool IsIdentity(const PxTransform& pose) {
  return pose.p.x == 0.0f && pose.p.y == 0.0f && pose.p.z == 0.0f && pose.q.x == 0.0f && pose.q.y == 0.0f &&
         pose.q.z == 0.0f && pose.q.w == 1.0f;
}

}  // namespace

// Takes ownership of bulletShape, which the destructor deletes. The actor and the material are
// kept as plain pointers, with no reference taken here.
PxShape::PxShape(PxRigidActor* actor, btCollisionShape* bulletShape, const PxGeometry& geometry, PxMaterial* material,
                 uint32_t flags)
    : actor_(actor),
      geometry_(bulletShape),
      geometryType_(geometry.type),
      material_(material),
      flags_(flags),
      values_(GeometryValues(geometry)),
      mesh_(GeometryMesh(geometry)),
      geometryOffset_(GeometryOffset(geometry)) {
  AcquireMesh(geometryType_, mesh_);
}

PxShape::~PxShape() {
  // The Bullet shape goes first, so that the mesh it may have been built on is still referenced
  // while it is destroyed.
  delete geometry_;
  ReleaseMesh(geometryType_, mesh_);
}

bool PxShape::getConvexMeshGeometry(PxConvexMesh*& mesh, PxVec3& scale) const {
  if (geometryType_ != PxGeometryType::eCONVEXMESH) return false;
  mesh = static_cast<PxConvexMesh*>(mesh_);
  scale = values_;
  return true;
}

bool PxShape::getTriangleMeshGeometry(PxTriangleMesh*& mesh, PxVec3& scale) const {
  if (geometryType_ != PxGeometryType::eTRIANGLEMESH) return false;
  mesh = static_cast<PxTriangleMesh*>(mesh_);
  scale = values_;
  return true;
}

bool PxShape::getHeightFieldGeometry(PxHeightFieldGeometry& out) const {
  if (geometryType_ != PxGeometryType::eHEIGHTFIELD) return false;
  out = PxHeightFieldGeometry(static_cast<PxHeightField*>(mesh_), 0, values_.x, values_.y, values_.z);
  return true;
}

bool PxShape::getBoxGeometry(PxBoxGeometry& out) const {
  if (geometryType_ != PxGeometryType::eBOX) return false;
  out.halfExtents = values_;
  return true;
}

bool PxShape::getSphereGeometry(PxSphereGeometry& out) const {
  if (geometryType_ != PxGeometryType::eSPHERE) return false;
  out.radius = values_.x;
  return true;
}

bool PxShape::getCapsuleGeometry(PxCapsuleGeometry& out) const {
  if (geometryType_ != PxGeometryType::eCAPSULE) return false;
  out.radius = values_.x;
  out.halfHeight = values_.y;
  return true;
}

void PxShape::setGeometry(const PxGeometry& geometry) {
  if (geometry.type != geometryType_) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "a shape's geometry is replaced only by one of its type (%d, not %d)",
              geometryType_, geometry.type);
    return;
  }
  // The actor swaps the Bullet shape first. If there is no actor or the swap fails, the record
  // stays as it was and keeps describing the shape in use.
  if (actor_ == nullptr || !actor_->replaceShapeGeometry(*this, geometry)) return;
  values_ = GeometryValues(geometry);
  geometryOffset_ = GeometryOffset(geometry);
  void* mesh = GeometryMesh(geometry);
  // Acquire before release: when the same mesh is set again with a new scale, its count goes from
  // 1 to 2 and back to 1 instead of touching 0 in between.
  AcquireMesh(geometryType_, mesh);
  ReleaseMesh(geometryType_, mesh_);
  mesh_ = mesh;
}

void PxShape::setSimulationFilterData(const PxFilterData& data) {
  simulationFilter_ = data;
  ++filterGeneration_;
}

void PxShape::setFlags(uint32_t flags) {
  if (flags == flags_) return;
  flags_ = flags;
  // A trigger mark changes the pairs' attributes: they are filtered again.
  ++filterGeneration_;
  if (actor_ != nullptr) actor_->onShapeChanged(*this);
}

void PxShape::setLocalPose(const PxTransform& pose) {
  localPose_ = pose;
  // With an actor, the body frame pose depends on its centre of mass, so the actor works it out.
  // Without one, the local pose stands in for it.
  if (actor_ != nullptr) {
    actor_->onShapeChanged(*this);
  } else {
    setBodyFramePose(pose);
  }
}

void PxShape::setBodyFramePose(const PxTransform& pose) {
  // The offset is multiplied on the right, so it is a step in the shape's own axes and turns with
  // the pose.
  bodyFramePose_ = pose * PxTransform(geometryOffset_);
  identityBodyPose_ = IsIdentity(bodyFramePose_);
}

void PxShape::getWorldBounds(const PxTransform& pose, PxVec3& minimum, PxVec3& maximum) const {
  btVector3 low;
  btVector3 high;
  // The pose is that of the kit's shape frame. One that already includes the geometry offset, such
  // as getBodyFramePose, would count the offset twice.
  geometry_->getAabb(ToBullet(pose * PxTransform(geometryOffset_)), low, high);
  minimum = FromBullet(low);
  maximum = FromBullet(high);
}
