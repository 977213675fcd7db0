// The physics object, made once from the foundation: it makes scenes, materials and actors and keeps
// the materials (the first one is every scene's default). Also the extensions, height-field and
// cooking entry points of start-up, and the absent visual-debugger connection manager.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_cloth.h"
#include "platform/physics_sdk/px_cooking.h"
#include "platform/physics_sdk/px_height_field.h"
#include "platform/physics_sdk/px_material.h"
#include "platform/physics_sdk/px_scene.h"

class PxFoundation;

struct PxTolerancesScale {
  float length = 1.0f;
  float mass = 1000.0f;
  float speed = 10.0f;
};

// This build has no visual-debugger transport: the manager is always absent.
class PxVisualDebuggerConnectionManager;

class PxPhysics {
 public:
  explicit PxPhysics(const PxTolerancesScale& scale) : scale_(scale) {}
  ~PxPhysics();

  const PxTolerancesScale& getTolerancesScale() const { return scale_; }
  // Null (reported) when the scene cannot be made.
  PxScene* createScene(const PxSceneDesc& description);
  PxMaterial* createMaterial(float staticFriction, float dynamicFriction, float restitution);
  uint32_t getNbMaterials() const { return materialCount_; }
  uint32_t getMaterials(PxMaterial** buffer, uint32_t bufferSize, uint32_t startIndex = 0) const;
  PxRigidDynamic* createRigidDynamic(const PxTransform& pose) { return PxRigidDynamic::Create(pose); }
  PxRigidStatic* createRigidStatic(const PxTransform& pose) { return PxRigidStatic::Create(pose); }
  PxVisualDebuggerConnectionManager* getPvdConnectionManager() const { return nullptr; }
  bool hasHeightFields() const { return heightFields_; }
  bool hasCloth() const { return cloth_; }
  void registerCloth() { cloth_ = true; }
  // Null (reported) without memory; the fabric gains a reference.
  PxCloth* createCloth(const PxTransform& pose, PxClothFabric& fabric, const PxClothParticle* particles, uint32_t flags) {
    return PxCloth::Create(pose, fabric, particles, flags);
  }
  // Null (reported) for data that is not our cooked format of that kind.
  PxConvexMesh* createConvexMesh(PxInputStream& stream) { return PxConvexMesh::Create(stream); }
  PxTriangleMesh* createTriangleMesh(PxInputStream& stream) { return PxTriangleMesh::Create(stream); }
  PxHeightField* createHeightField(const PxHeightFieldDesc& description) { return PxHeightField::Create(description); }
  void release();

  // The layer's own.
  void removeMaterial(PxMaterial* material);
  void registerHeightFields() { heightFields_ = true; }

 private:
  PxTolerancesScale scale_;
  PxMaterial** materials_ = nullptr;
  uint32_t materialCount_ = 0;
  uint32_t materialCapacity_ = 0;
  bool heightFields_ = false;
  bool cloth_ = false;
};

// Null (reported) for another version, without a foundation, or when one exists already.
PxPhysics* PxCreatePhysics(uint32_t version, PxFoundation& foundation, const PxTolerancesScale& scale,
                           bool trackOutstandingAllocations, void* profileZoneManager);
void PxRegisterHeightFields(PxPhysics& physics);
inline void PxRegisterCloth(PxPhysics& physics) { physics.registerCloth(); }
bool PxInitExtensions(PxPhysics& physics);
void PxCloseExtensions();

struct PxCookingParams {
  explicit PxCookingParams(const PxTolerancesScale& scale);
  int32_t targetPlatform = 0;  // PC
  float skinWidth;
  float areaTestEpsilon;
  bool suppressTriangleMeshRemapTable = false;
  bool buildTriangleAdjacencies = false;
  uint32_t meshPreprocessParams = 0;
};

class PxCooking {
 public:
  explicit PxCooking(const PxCookingParams& params) : params_(params) {}
  const PxCookingParams& getParams() const { return params_; }
  void setParams(const PxCookingParams& params) { params_ = params; }
  // Inflation uses the skin width of the parameters; the remap table follows their flag.
  bool cookConvexMesh(const PxConvexMeshDesc& description, PxOutputStream& stream) const {
    return CookConvexMeshToStream(description, params_.skinWidth, stream);
  }
  bool cookTriangleMesh(const PxTriangleMeshDesc& description, PxOutputStream& stream) const {
    return CookTriangleMeshToStream(description, params_.suppressTriangleMeshRemapTable, stream);
  }
  void release();

 private:
  PxCookingParams params_;
};

PxCooking* PxCreateCooking(uint32_t version, PxFoundation& foundation, const PxCookingParams& params);
