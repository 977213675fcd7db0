// Cloth: our own position-based solver in the shape the cloth code calls. A fabric holds the
// distance constraints of a triangle mesh (its edges stretch, the far corners of neighbouring
// triangles bend) and a tether per particle to its nearest pinned particle along the mesh. A cloth
// keeps its particles in its own frame (the global pose) and steps them by Verlet integration with
// gravity, damping and an external acceleration, then satisfies the constraints, keeps each
// particle within its motion constraint sphere and outside its separation sphere, and pushes it out
// of the collision spheres and capsules. Particles with inverse weight 0 move only by their
// constraints. A cloth whose particles all move slower than its sleep velocity for a while sleeps.
// Cloths live in a scene and step with it; they are touched only between steps.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_cooking.h"
#include "platform/physics_sdk/px_math.h"

class PxPhysics;
class PxScene;

struct PxClothParticle {
  PxVec3 pos;
  float invWeight;
};
static_assert(sizeof(PxClothParticle) == 16, "points stride 16 with the inverse weight at 12");

// A sphere a particle must stay within (motion) or outside (separation) of.
struct PxClothParticleMotionConstraint {
  PxVec3 pos;
  float radius;
};
using PxClothParticleSeparationConstraint = PxClothParticleMotionConstraint;

struct PxClothCollisionSphere {
  PxVec3 pos;
  float radius;
};

// points: the particles (16-byte stride, inverse weight at 12); triangles: three indices each, 16-bit
// with PxMeshFlag::e16_BIT_INDICES.
struct PxClothMeshDesc {
  PxBoundedData points;
  PxBoundedData triangles;
  uint32_t flags = 0;
};

namespace PxClothFabricPhaseType {
constexpr int32_t eVERTICAL = 1;
constexpr int32_t eHORIZONTAL = 2;
constexpr int32_t eBENDING = 3;
constexpr int32_t eCOUNT = 4;
}  // namespace PxClothFabricPhaseType

namespace PxClothFlag {
constexpr uint32_t eSWEPT_CONTACT = 2;
}  // namespace PxClothFlag

struct PxClothStretchConfig {
  float stiffness = 1.0f;
};

struct PxClothTetherConfig {
  float stiffness = 1.0f;
  float stretchLimit = 1.0f;
};

class PxClothFabric {
 public:
  struct Constraint {
    uint32_t first;
    uint32_t second;
    float restLength;
    int32_t phaseType;
  };
  uint32_t getNbParticles() const { return particleCount_; }
  uint32_t getNbConstraints() const { return constraintCount_; }
  const Constraint* getConstraints() const { return constraints_; }
  // Per particle: its tether anchor (itself when it has none) and the length along the mesh.
  const uint32_t* getTetherAnchors() const { return anchors_; }
  const float* getTetherLengths() const { return tetherLengths_; }
  void acquireReference() { ++references_; }
  void release();

  static PxClothFabric* Create(const PxClothMeshDesc& description, bool geodesicTethers);
  PxClothFabric() = default;
  ~PxClothFabric();

 private:
  bool BuildTethers(const PxClothParticle* particles, bool geodesic);

  uint32_t particleCount_ = 0;
  uint32_t constraintCount_ = 0;
  Constraint* constraints_ = nullptr;
  uint32_t* anchors_ = nullptr;
  float* tetherLengths_ = nullptr;
  uint32_t references_ = 1;
};

// Null (reported) for a description without particles or triangles, with indices past the
// particles, or without memory. Gravity is taken for the kit's signature and not read.
PxClothFabric* PxClothFabricCreate(PxPhysics& physics, const PxClothMeshDesc& description, const PxVec3& gravity,
                                   bool useGeodesicTether = true);

struct PxClothParticleData {
  PxClothParticle* particles;
  PxClothParticle* previousParticles;
  void unlock() {}
};

class PxCloth {
 public:
  // Null (reported) without memory. The fabric gains a reference.
  static PxCloth* Create(const PxTransform& pose, PxClothFabric& fabric, const PxClothParticle* particles,
                         uint32_t flags);
  PxCloth() = default;
  ~PxCloth();
  // Leaves its scene and frees the cloth; the fabric loses a reference.
  void release();
  PxScene* getScene() const { return scene_; }
  PxClothFabric* getFabric() const { return fabric_; }
  uint32_t getNbParticles() const { return count_; }

  PxClothParticleData* lockParticleData() { return &data_; }
  void setParticles(const PxClothParticle* current, const PxClothParticle* previous);
  void setGlobalPose(const PxTransform& pose) { pose_ = target_ = pose; }
  PxTransform getGlobalPose() const { return pose_; }
  // The pose the cloth's frame moves to over the next step (the particles keep inertia).
  void setTargetPose(const PxTransform& pose) { target_ = pose; }
  void clearInterpolation() { target_ = pose_; }

  // count particles' constraints, or none (null).
  void setMotionConstraints(const PxClothParticleMotionConstraint* constraints);
  uint32_t getNbMotionConstraints() const { return motion_ != nullptr ? count_ : 0; }
  const PxClothParticleMotionConstraint* getMotionConstraints() const { return motion_; }
  void setSeparationConstraints(const PxClothParticleSeparationConstraint* constraints);
  uint32_t getNbSeparationConstraints() const { return separation_ != nullptr ? count_ : 0; }
  // Spheres in the cloth's frame; capsules join two of them.
  void setCollisionSpheres(const PxClothCollisionSphere* spheres, uint32_t count);
  uint32_t getNbCollisionSpheres() const { return sphereCount_; }
  const PxClothCollisionSphere* getCollisionSpheres() const { return spheres_; }
  void addCollisionCapsule(uint32_t first, uint32_t second);
  uint32_t getNbCollisionCapsules() const { return capsuleCount_; }
  void removeCollisionCapsules() { capsuleCount_ = 0; }
  // Four indices per virtual particle (three particles and a weight set): the weighted point of
  // the three collides with the spheres and capsules like a particle, and its push-out is shared
  // among the three by their weights, so a collider smaller than the particle spacing still
  // catches the cloth. A count of 0 (or null indices) removes them; an index past the particles or
  // weight sets is refused (reported) and the previous set is kept, as it is without memory.
  void setVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount, const PxVec3* weights);
  uint32_t getNbVirtualParticles() const { return virtualCount_; }

  void setExternalAcceleration(const PxVec3& acceleration) { acceleration_ = acceleration; }
  PxVec3 getExternalAcceleration() const { return acceleration_; }
  void setStretchConfig(int32_t phaseType, const PxClothStretchConfig& config);
  PxClothStretchConfig getStretchConfig(int32_t phaseType) const;
  void setTetherConfig(const PxClothTetherConfig& config) { tether_ = config; }
  PxClothTetherConfig getTetherConfig() const { return tether_; }
  void setDampingCoefficient(const PxVec3& damping) { damping_ = damping; }
  PxVec3 getDampingCoefficient() const { return damping_; }
  void setFrictionCoefficient(float friction) { friction_ = friction; }
  float getFrictionCoefficient() const { return friction_; }
  void setCollisionMassScale(float scale) { collisionMassScale_ = scale; }
  float getCollisionMassScale() const { return collisionMassScale_; }
  void setClothFlag(uint32_t flag, bool on) { clothFlags_ = on ? clothFlags_ | flag : clothFlags_ & ~flag; }
  uint32_t getClothFlags() const { return clothFlags_; }
  void setActorFlag(uint32_t flag, bool on) { actorFlags_ = on ? actorFlags_ | flag : actorFlags_ & ~flag; }
  uint32_t getActorFlags() const { return actorFlags_; }
  void setInertiaScale(float scale) { inertiaScale_ = scale; }
  float getInertiaScale() const { return inertiaScale_; }
  void setSolverFrequency(float frequency) { solverFrequency_ = frequency; }
  float getSolverFrequency() const { return solverFrequency_; }
  void setSleepLinearVelocity(float velocity) { sleepVelocity_ = velocity; }
  float getSleepLinearVelocity() const { return sleepVelocity_; }
  bool isSleeping() const { return sleeping_; }
  void putToSleep() { sleeping_ = true; }
  void wakeUp();
  // The box of the particles in world space, each half size times inflation.
  void getWorldBounds(float inflation, PxVec3& minimum, PxVec3& maximum) const;

  void* userData = nullptr;

  // The layer's own: the scene sets itself, and steps the cloth by dt in its gravity.
  void setScene(PxScene* scene) { scene_ = scene; }
  void simulate(float dt, const PxVec3& gravity);

 private:
  void Substep(float h, const PxVec3& gravity);
  // Pushes x out of the collision spheres and capsules; true when it moved.
  bool Collide(PxVec3& x) const;
  void CollideVirtualParticles();
  void ApplyFrameMotion();

  PxClothFabric* fabric_ = nullptr;
  PxScene* scene_ = nullptr;
  uint32_t count_ = 0;
  PxClothParticle* current_ = nullptr;
  PxClothParticle* previous_ = nullptr;
  PxClothParticleData data_{nullptr, nullptr};
  PxClothParticleMotionConstraint* motion_ = nullptr;
  PxClothParticleSeparationConstraint* separation_ = nullptr;
  PxClothCollisionSphere* spheres_ = nullptr;
  uint32_t sphereCount_ = 0;
  uint32_t sphereCapacity_ = 0;
  uint32_t* capsules_ = nullptr;
  uint32_t capsuleCount_ = 0;
  uint32_t capsuleCapacity_ = 0;
  uint32_t virtualCount_ = 0;
  uint32_t* virtualIndices_ = nullptr;
  PxVec3* virtualWeights_ = nullptr;
  PxTransform pose_;
  PxTransform target_;
  PxVec3 acceleration_;
  PxClothStretchConfig stretch_[PxClothFabricPhaseType::eCOUNT];
  PxClothTetherConfig tether_;
  PxVec3 damping_;
  float friction_ = 0.0f;
  float collisionMassScale_ = 0.0f;
  uint32_t clothFlags_ = 0;
  uint32_t actorFlags_ = 0;
  float inertiaScale_ = 1.0f;
  float solverFrequency_ = 60.0f;
  float sleepVelocity_ = 0.0f;
  bool sleeping_ = false;
  uint32_t stillSteps_ = 0;
};
