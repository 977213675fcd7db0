// One physics frame: hook 31 gives interpolated bodies back their simulated poses before the fixed
// steps, hook 39 runs each fixed step (pending warnings, simulate on the job workers while the main
// thread helps, fetch, parent-first pose write-back), hook 43 shows interpolated or extrapolated
// poses after the steps. Main thread only.
#pragma once

#include "foundation/math/vector_math.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component_messages.h"

class Physics3DSystem;

void ApplySimulatedPosesBeforeSteps();
void SimulatePhysicsStepHook();
void InterpolatePhysicsPosesHook();

void SimulatePhysicsStep(Physics3DSystem* system, float dt);
// The step's event passes after the write-back: trigger events, trigger persist messages and
// collision messages (entities not destroyed meanwhile), broken joints, then the trigger-pair erase.
void DeliverPhysicsEvents(Physics3DSystem& system);
void InterpolatePhysicsPoses(Physics3DSystem* system, double frameTime, double fixedTime, float fixedDelta);

// The time since the last fixed step (32-bit float clocks) and alpha = t / fixed delta in [0, 1].
struct InterpolationTiming {
  float t;
  float alpha;
};
InterpolationTiming ComputeInterpolationTiming(double frameTime, double fixedTime, float fixedDelta);

// A pose moved ahead by its velocities over t; an angular speed below the epsilon keeps the rotation.
void ExtrapolatePose(const Float3& position, const Quat& rotation, const Float3& linearVelocity,
                     const Float3& angularVelocity, float t, Float3& positionOut, Quat& rotationOut);
