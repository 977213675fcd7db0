// What the stepping needs of a rigid body: its kit actor, its transform and entity, and the nodes
// that put it in a depth bucket and (while it interpolates or extrapolates) on the interpolated-body
// list. The rigid body component owns one; until it exists, tests use it directly.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "physics/system/physics_list.h"

class PxRigidActor;
class TransformComponent;

// Interpolation modes.
constexpr int32_t kBodyInterpolationNone = 0;
constexpr int32_t kBodyInterpolate = 1;
constexpr int32_t kBodyExtrapolate = 2;
// State bit 0: a kinematic body whose pose comes from its transform (never written back).
constexpr uint32_t kBodyStatePoseFromTransform = 0x1;

struct PhysicsBodyNode;

// The pose saved before the last fixed step, for a body that interpolates or extrapolates.
struct InterpolationRecord {
  explicit InterpolationRecord(PhysicsBodyNode* owner) : node(this), body(owner) {}
  PhysicsListNode node;
  Float3 previousPosition{0.0f, 0.0f, 0.0f};
  Quat previousRotation{0.0f, 0.0f, 0.0f, 1.0f};
  PhysicsBodyNode* body;
  // Set when the body's pose was set directly; cleared at each fixed step. While set the body is
  // not interpolated.
  bool reset = false;
};

struct PhysicsBodyNode {
  PhysicsBodyNode() : bucketNode(this), interpolation(this) {}
  PhysicsListNode bucketNode;
  InterpolationRecord interpolation;
  PxRigidActor* actor = nullptr;
  TransformComponent* transform = nullptr;
  int32_t interpolationMode = kBodyInterpolationNone;
  uint32_t stateBits = 0;
  uint32_t constraints = 0;
  // Applies the body's constraints before its pose is written back (the rigid body's own step).
  void (*applyConstraints)(PhysicsBodyNode* body) = nullptr;
};
