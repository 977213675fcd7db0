// What the 2D fixed step asks of the members of the module's effector and joint lists, after the
// bodies' poses are written back: an effect component (the owner of a node in steppedEffectors) is
// stepped with the fixed delta while its collider list is not empty; a joint component (the owner
// of a node in breakableJoints) breaks when its constraint's reaction exceeds a break value. The
// effect and joint component classes implement these; the step knows nothing else of them. A broken
// joint's Entity gets JointBreak2DMessage: the payload's type is the abstract joint class, its value
// the joint component.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/entities/component_messages.h"

class Component;
struct TypeInfo;

class SteppedEffector2D {
 public:
  virtual ~SteppedEffector2D() = default;
  virtual int32_t GetColliderCount() const = 0;
  virtual void StepEffector(float fixedDelta) = 0;
};

class BreakableJoint2D {
 public:
  virtual ~BreakableJoint2D() = default;
  // kNoLimit for never.
  virtual float GetForceToBreak() const = 0;
  virtual float GetTorqueToBreak() const = 0;
  // The constraint's reaction over the step of the given length (zero without a constraint).
  virtual Float2 GetConstraintForce(float fixedDelta) = 0;
  virtual float GetConstraintTorque(float fixedDelta) = 0;
  // The joint as a component (its id, Entity and destruction), and the abstract joint class its
  // break message names.
  virtual Component* GetJointComponent() = 0;
  virtual TypeInfo* GetAbstractJointType() const = 0;
};
