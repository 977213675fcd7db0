// The records particle systems hand to the physics module interfaces: groups of four particles in
// structure-of-arrays form (the sweep groups, and the same with a result word per lane for the
// collider tests) and the collision record a world sweep gives back per colliding particle. Both the
// 3D and the 2D physics take and fill them, so they live beside the interfaces.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "objects/core/object.h"

// Four particles: indices, current positions, next positions and radii, lane by lane.
struct alignas(16) ParticleGroup {
  int32_t index[4];
  float x[4];
  float y[4];
  float z[4];
  float nextX[4];
  float nextY[4];
  float nextZ[4];
  float radius[4];
};
// The same with a result word per lane (1: the lane's sweep touches a listed collider).
struct alignas(16) ParticleGroupWithResults : ParticleGroup {
  int32_t result[4];
};
template <class Group>
struct ParticleBlock {
  Group* groups;
  uint32_t groupCount;
};

struct ParticleCollisionRecord {
  int32_t particleIndex;
  Float3 position;
  Float3 direction;  // unit direction of the motion (zero for a particle that does not move)
  Float3 normal;
  Float3 resolvedPosition;  // the contact point moved out by radius + the particle skin
  GlobalObjectId colliderId;
  GlobalObjectId bodyId;  // the collider's owning body, else the collider
};
