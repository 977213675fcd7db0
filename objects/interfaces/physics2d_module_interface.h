// The 2D physics module's interface (GetPhysics2DModuleInterface, null while the module is absent):
// the operations that the frame pipeline's 2D hooks, the managed-runtime bridge, a camera ray
// binding and the particle modules call without linking to the 2D physics. The 2D physics module
// implements them; callers only hold this declaration and check the getter for null first.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/particle_query_records.h"

class CollisionComponent2D;
class RigidBodyComponent2D;
class Entity;
struct ManagedObject;
struct ContactPairRecord2D;

// The hit record of every 2D cast.
struct CastHit2D {
  Float2 shapePosition;  // the cast shape's origin at the hit (for a ray: the hit point)
  Float2 contactPoint;   // world space
  Float2 surfaceNormal;  // unit, from the hit collider towards the cast
  float travel;          // from the cast's start to shapePosition
  float castFraction;    // of the cast's length
  CollisionComponent2D* hitCollider;
};

class Physics2DModuleInterface {
 public:
  virtual ~Physics2DModuleInterface() = default;
  // One fixed step of the scene's world (frame hook 40, while the world runs this frame).
  virtual bool RunFixedStep() = 0;
  // The smoothed bodies' poses between fixed steps (frame hook 44, same condition).
  virtual bool InterpolatePoses() = 0;
  // The managed collision object of a tracked contact pair.
  virtual ManagedObject* CreateScriptCollision(const ContactPairRecord2D* record) = 0;
  // A 3D ray (a camera's) against the 2D world: true when hit holds the closest hit.
  virtual bool CastRay3DClosest(const Float3& origin, const Float3& direction, float maxDistance, uint32_t layerMask,
                                CastHit2D& hit) = 0;
  // The Entity of the hit collider's attached rigid body, else of the collider; null without one.
  virtual Entity* GetEntityOfHit(const CastHit2D& hit) = 0;
  // The particles' sweeps against the 2D world; unused is not read.
  virtual void CastParticleBatches(const ParticleBlock<ParticleGroup>& blocks, uint32_t particleCount,
                                   DynamicArray<ParticleCollisionRecord>& out, uint32_t layerMask, intptr_t unused) = 0;
  // The live colliders of count ids written to out; the number found.
  virtual int32_t ResolveColliderIds(const GlobalObjectId* ids, CollisionComponent2D** out, int32_t count) = 0;
  // Sets a lane's result to 1 when its segment starts in or crosses one of the colliders.
  virtual void TestParticlesInColliders(const ParticleBlock<ParticleGroupWithResults>& blocks,
                                        CollisionComponent2D* const* colliders, int32_t colliderCount) = 0;
  virtual Float2& GetRigidBodyVelocity(Float2& out, RigidBodyComponent2D* body) = 0;
  virtual uint8_t GetKinematicPairsFlag(RigidBodyComponent2D* body) = 0;

  // Transform tracking is off while the fixed step writes the bodies' poses into their transforms:
  // the rigid bodies then ignore the changes that they, or awake bodies' write-backs, caused.
  bool IsTrackingTransforms() const { return writingPoses == 0; }
  void SetWritingPoses(bool writing) { writingPoses = writing ? 1 : 0; }

 protected:
  uint8_t writingPoses = 0;
};
