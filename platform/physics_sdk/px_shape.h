// Shapes: a box, sphere, capsule (along local X), convex mesh or triangle mesh (both scaled) or height
// field at a local pose on one actor, with its flags,
// material, user data and its simulation and query filter data. Setting the simulation data again
// makes the scene run the filter shader anew for this shape's pairs only. The geometry can be read
// back and replaced by one of the same type. Bullet sees the shape at its pose in the body frame
// (the actor's centre-of-mass frame), which the actor keeps up to date.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_filtering.h"
#include "platform/physics_sdk/px_math.h"

class btCollisionShape;
class PxConvexMesh;
struct PxHeightFieldGeometry;
class PxMaterial;
class PxTriangleMesh;
class PxRigidActor;

namespace PxGeometryType {
constexpr int32_t eSPHERE = 0;
constexpr int32_t eCAPSULE = 2;
constexpr int32_t eBOX = 3;
constexpr int32_t eCONVEXMESH = 4;
constexpr int32_t eTRIANGLEMESH = 5;
constexpr int32_t eHEIGHTFIELD = 6;
}  // namespace PxGeometryType

struct PxGeometry {
  int32_t type;
};
struct PxSphereGeometry : PxGeometry {
  explicit PxSphereGeometry(float r) : PxGeometry{PxGeometryType::eSPHERE}, radius(r) {}
  float radius;
};
// Its axis is the shape's local X.
struct PxCapsuleGeometry : PxGeometry {
  PxCapsuleGeometry(float r, float h) : PxGeometry{PxGeometryType::eCAPSULE}, radius(r), halfHeight(h) {}
  float radius;
  float halfHeight;
};
struct PxBoxGeometry : PxGeometry {
  explicit PxBoxGeometry(const PxVec3& h) : PxGeometry{PxGeometryType::eBOX}, halfExtents(h) {}
  PxVec3 halfExtents;
};
// The mesh is shared: the shape holds a reference while it lives.
struct PxConvexMeshGeometry : PxGeometry {
  PxConvexMeshGeometry(PxConvexMesh* m, const PxVec3& s) : PxGeometry{PxGeometryType::eCONVEXMESH}, mesh(m), scale(s) {}
  PxConvexMesh* mesh;
  PxVec3 scale;
};
// Only on static actors and kinematic bodies.
struct PxTriangleMeshGeometry : PxGeometry {
  PxTriangleMeshGeometry(PxTriangleMesh* m, const PxVec3& s) : PxGeometry{PxGeometryType::eTRIANGLEMESH}, mesh(m), scale(s) {}
  PxTriangleMesh* mesh;
  PxVec3 scale;
};

namespace PxShapeFlag {
constexpr uint32_t eSIMULATION_SHAPE = 1;
constexpr uint32_t eSCENE_QUERY_SHAPE = 2;
constexpr uint32_t eTRIGGER_SHAPE = 4;
constexpr uint32_t eVISUALIZATION = 8;
}  // namespace PxShapeFlag

class PxShape {
 public:
  PxShape(PxRigidActor* actor, btCollisionShape* bulletShape, const PxGeometry& geometry, PxMaterial* material,
          uint32_t flags);
  ~PxShape();

  PxRigidActor* getActor() const { return actor_; }
  int32_t getGeometryType() const { return geometryType_; }
  btCollisionShape* getBulletShape() const { return geometry_; }
  // False (and the record untouched) for a shape of another type.
  bool getBoxGeometry(PxBoxGeometry& out) const;
  bool getSphereGeometry(PxSphereGeometry& out) const;
  bool getCapsuleGeometry(PxCapsuleGeometry& out) const;
  // The mesh (not referenced again) and the scale.
  bool getConvexMeshGeometry(PxConvexMesh*& mesh, PxVec3& scale) const;
  bool getTriangleMeshGeometry(PxTriangleMesh*& mesh, PxVec3& scale) const;
  bool getHeightFieldGeometry(PxHeightFieldGeometry& out) const;
  // Replaces the geometry by one of the same type; another type or no memory is reported and
  // changes nothing.
  void setGeometry(const PxGeometry& geometry);
  // The world box of the geometry at pose.
  void getWorldBounds(const PxTransform& pose, PxVec3& minimum, PxVec3& maximum) const;

  PxFilterData getSimulationFilterData() const { return simulationFilter_; }
  void setSimulationFilterData(const PxFilterData& data);
  PxFilterData getQueryFilterData() const { return queryFilter_; }
  void setQueryFilterData(const PxFilterData& data) { queryFilter_ = data; }
  // How often the simulation data was set: the pairs of the shape are filtered again when it moves.
  uint32_t getSimulationFilterGeneration() const { return filterGeneration_; }

  uint32_t getFlags() const { return flags_; }
  void setFlags(uint32_t flags);
  PxTransform getLocalPose() const { return localPose_; }
  void setLocalPose(const PxTransform& pose);
  // The layer's own: the pose in the body frame, set by the actor (for a height field it includes
  // the step from the kit's grid origin to the centre of Bullet's).
  const PxTransform& getBodyFramePose() const { return bodyFramePose_; }
  bool hasIdentityBodyFramePose() const { return identityBodyPose_; }
  // The step from the kit's shape frame to the frame Bullet's shape is centred in (zero but for
  // height fields).
  const PxVec3& getGeometryOffset() const { return geometryOffset_; }
  void setBodyFramePose(const PxTransform& pose);
  void setBulletShape(btCollisionShape* shape) { geometry_ = shape; }
  PxMaterial* getMaterial() const { return material_; }
  void setMaterials(PxMaterial* const* materials, uint16_t count) {
    if (count > 0 && materials != nullptr) material_ = materials[0];
  }
  float getContactOffset() const { return contactOffset_; }
  void setContactOffset(float value) { contactOffset_ = value; }
  float getRestOffset() const { return restOffset_; }
  void setRestOffset(float value) { restOffset_ = value; }

  void* userData = nullptr;

 private:
  PxRigidActor* actor_;
  btCollisionShape* geometry_;
  int32_t geometryType_;
  PxMaterial* material_;
  uint32_t flags_;
  PxFilterData simulationFilter_;
  PxFilterData queryFilter_;
  uint32_t filterGeneration_ = 0;
  // box half extents; sphere radius; capsule radius and half height; mesh scale; height field
  // height, row and column scales
  PxVec3 values_;
  void* mesh_ = nullptr;  // the referenced convex mesh, triangle mesh or height field
  PxVec3 geometryOffset_;
  PxTransform localPose_;
  PxTransform bodyFramePose_;
  bool identityBodyPose_ = true;
  float contactOffset_ = 0.02f;
  float restOffset_ = 0.0f;
};
