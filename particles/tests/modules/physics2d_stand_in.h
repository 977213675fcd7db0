// A 2D physics interface for the module tests that answers every call with nothing; a test
// overrides the calls it watches.
#pragma once

#include <cstdint>

#include "objects/interfaces/physics2d_module_interface.h"

// Each override returns the neutral value of its type: false for the steps, the poses and the ray
// cast, null for pointers, 0 for the count and the flag. The two batch calls leave their result
// arrays as they were. CastRay3DClosest leaves the hit unwritten, and GetRigidBodyVelocity hands
// back the caller's own out untouched, so the caller has to initialise it before reading.
class Physics2DStandIn : public Physics2DModuleInterface {
 public:
  bool RunFixedStep() override { return false; }
  bool InterpolatePoses() override { return false; }
  ManagedObject* CreateScriptCollision(const ContactPairRecord2D*) override { return nullptr; }
  bool CastRay3DClosest(const Float3&, const Float3&, float, uint32_t, CastHit2D&) override { return false; }
  Entity* GetEntityOfHit(const CastHit2D&) override { return nullptr; }
  void CastParticleBatches(const ParticleBlock<ParticleGroup>&, uint32_t, DynamicArray<ParticleCollisionRecord>&,
                           uint32_t, intptr_t) override {}
  int32_t ResolveColliderIds(const GlobalObjectId*, CollisionComponent2D**, int32_t) override { return 0; }
  void TestParticlesInColliders(const ParticleBlock<ParticleGroupWithResults>&, CollisionComponent2D* const*,
                                int32_t) override {}
  Float2& GetRigidBodyVelocity(Float2& out, RigidBodyComponent2D*) override { return out; }
  uint8_t GetKinematicPairsFlag(RigidBodyComponent2D*) override { return 0; }
};
