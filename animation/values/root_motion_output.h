// The motion that one evaluation of an animation graph produces for the character's root: the time
// step, velocities, motion transforms, the body root relative to the motion, the two feet goals'
// motion and the target-matching transform, with the weighted operations mixer nodes combine
// records with. The combining operations select parts of the record by a motion flag, a humanoid
// flag and a humanoid pose mask; deltaTime is never combined. Nothing here allocates.
#pragma once

#include <cstddef>

#include "animation/rig/humanoid_pose.h"
#include "animation/rig/pose_transform.h"

struct alignas(16) RootMotionOutput {
  float deltaTime;
  uint8_t padding0[12];
  Vector4f velocity;
  Vector4f angularVelocity;  // rotation vector per second (x, y, z)
  PoseTransform bodyRoot;
  PoseTransform currentMotion;
  PoseTransform startMotion;
  PoseTransform stopMotion;
  PoseTransform goal0Delta;
  PoseTransform goal1Delta;
  float goal0Speed;
  float goal0AngularSpeed;
  float goal1Speed;
  float goal1AngularSpeed;
  float bakedVerticalWeight;
  float horizontalMotionWeight;
  uint8_t padding1[8];
  PoseTransform rootTransform;

  static void Reset(RootMotionOutput* record);
  static void ClearForAccumulation(RootMotionOutput* record);
  static void CopyMasked(RootMotionOutput* destination, const RootMotionOutput* source, bool motionFlag,
                         bool humanoidFlag, const HumanoidPoseMask* mask);
  static void AccumulateWeighted(RootMotionOutput* accumulator, const RootMotionOutput* source, float weight,
                                 bool motionFlag, bool humanoidFlag, const HumanoidPoseMask* mask);
  static void FinishAccumulation(RootMotionOutput* accumulator, bool motionFlag, bool humanoidFlag,
                                 const HumanoidPoseMask* mask, float weightSum);
  static void Blend(RootMotionOutput* destination, const RootMotionOutput* source, float weight, bool motionFlag,
                    bool humanoidFlag, const HumanoidPoseMask* mask);
};
static_assert(offsetof(RootMotionOutput, velocity) == 16 && offsetof(RootMotionOutput, bodyRoot) == 48 &&
              offsetof(RootMotionOutput, goal1Delta) == 288 && offsetof(RootMotionOutput, goal0Speed) == 336 &&
              offsetof(RootMotionOutput, horizontalMotionWeight) == 356 &&
              offsetof(RootMotionOutput, rootTransform) == 368);
static_assert(sizeof(RootMotionOutput) == 416);

// deltaTime x velocity.
Vector4f DeltaPositionFromVelocity(const RootMotionOutput* record);
// velocity = deltaPosition / deltaTime, or zero when deltaTime is 0.
void SetVelocityFromDelta(RootMotionOutput* record, const Vector4f& deltaPosition);
// The rotation by the vector angularVelocity x deltaTime.
Vector4f RotationVectorToQuaternion(const RootMotionOutput* record);
// The displacement the record describes: (deltaTime x velocity, the rotation, unit scale).
PoseTransform MotionDeltaFromVelocities(const RootMotionOutput* record);
void SetAngularVelocityFromDelta(RootMotionOutput* record, const Vector4f& deltaRotation);
void SetVelocitiesFromDelta(RootMotionOutput* record, const PoseTransform& delta);
