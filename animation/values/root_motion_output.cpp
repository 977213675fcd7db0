/*
 * Resets, copies, accumulates and blends root motion records, and converts between a record's
 * velocities and the displacement over its time step. The two flags and the mask choose which
 * groups of fields an operation touches, and the same selection logic serves them all. A weighted
 * mix runs in a fixed order: clear the accumulator, add each source, then finish with the sum of
 * the weights. Between clearing and finishing, the rotations are raw sums and not unit
 * quaternions. The conversions rely on the record's deltaTime, which copying, accumulating and
 * blending leave as it is.
 */
#include "animation/values/root_motion_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The groups of fields an operation works on, decided once per call. The horizontal weight follows
// the humanoid flag alone, whatever the mask holds.
struct SelectedParts {
  bool motion;
  bool root;
  bool goal0;
  bool goal1;
  bool horizontal;
};

SelectedParts Select(bool motionFlag, bool humanoidFlag, const HumanoidPoseMask* mask) {
  // The mask is read only when humanoidFlag is set. A set root bit also selects the motion group,
  // even with motionFlag false, so the root transform does not travel without the motion it
  // belongs to.
  const bool rootBit = humanoidFlag && HumanoidPoseMask::Test(mask, kPoseMaskRootBit);
  return SelectedParts{motionFlag || rootBit, rootBit, humanoidFlag && HumanoidPoseMask::TestGoal0(mask),
                       humanoidFlag && HumanoidPoseMask::TestGoal1(mask), humanoidFlag};
}

// The start value of a weighted sum, not a usable transform: an identity rotation here would add
// an unweighted 1 to the w lane. Scale is set to one because accumulation does not touch it.
void ClearTransform(PoseTransform& transform) {
  transform.position = Vector4f{0, 0, 0, 0};
  transform.rotation = Vector4f{0, 0, 0, 0};
  transform.scale = kUnitScale;
}

// Position gains weight x source in x, y, z; rotation the sign-aligned weighted source.
void AccumulateTransform(PoseTransform& into, const PoseTransform& source, SimdFloat4 weight) {
  // Lane w of the position is masked out and keeps the accumulator's value.
  const SimdFloat4 xyz = LaneMask(true, true, true, false);
  const SimdFloat4 position = Load(into.position);
  Store(into.position, Select(xyz, position + weight * Load(source.position), position));
  const SimdFloat4 rotation = Load(into.rotation);
  // A quaternion and its negative are the same rotation, but summed with equal weights they cancel
  // to zero. Aligning each source with the running sum prevents that.
  Store(into.rotation, rotation + weight * AlignSign(Load(source.rotation), rotation));
}

// The missing weight fills the w lane, then the rotation is normalised.
void FinishRotation(Vector4f& rotation, float missing) {
  // Adding to w alone is the same as adding the identity rotation with the missing weight. One
  // source at weight 0.25 is thus mixed with 0.75 of identity, and an empty sum with missing 1
  // becomes the identity instead of a zero quaternion.
  Store(rotation, NormalizeQuaternion(Load(rotation) + MakeFloat4(0, 0, 0, missing)));
}

SimdFloat4 Lerp(SimdFloat4 from, SimdFloat4 to, SimdFloat4 weight) { return from + (to - from) * weight; }

// Unlike accumulation, this blends scale too and leaves a unit rotation after every call, so no
// finishing step is needed.
void BlendTransform(PoseTransform& destination, const PoseTransform& source, SimdFloat4 weight) {
  Store(destination.position, Lerp(Load(destination.position), Load(source.position), weight));
  Store(destination.scale, Lerp(Load(destination.scale), Load(source.scale), weight));
  const SimdFloat4 rotation = Load(destination.rotation);
  Store(destination.rotation,
        NormalizeQuaternion(Lerp(rotation, AlignSign(Load(source.rotation), rotation), weight)));
}

// The fields of the motion group. The transforms among them are listed again in kMotionTransforms,
// so a transform added to the group belongs in both places.
void CopyMotionPart(RootMotionOutput* destination, const RootMotionOutput* source) {
  destination->velocity = source->velocity;
  destination->angularVelocity = source->angularVelocity;
  destination->bodyRoot = source->bodyRoot;
  destination->currentMotion = source->currentMotion;
  destination->startMotion = source->startMotion;
  destination->stopMotion = source->stopMotion;
  destination->bakedVerticalWeight = source->bakedVerticalWeight;
}

// The motion group's transforms, for the loops that accumulate, finish and blend them. The
// velocities stay out because they are plain vectors with no rotation to align or normalise.
PoseTransform RootMotionOutput::*const kMotionTransforms[] = {&RootMotionOutput::bodyRoot, &RootMotionOutput::currentMotion,
                                                              &RootMotionOutput::startMotion,
                                                              &RootMotionOutput::stopMotion};

}  // namespace

void RootMotionOutput::Reset(RootMotionOutput* record) {
  // Clears the whole record, including deltaTime, so a velocity set from a delta stays zero until
  // a time step is stored. The identity transforms must be written after this, as all-zero bytes
  // are not a valid rotation.
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->velocity = Vector4f{0, 0, 0, 0};
  record->angularVelocity = Vector4f{0, 0, 0, 0};
  for (PoseTransform* transform : {&record->bodyRoot, &record->currentMotion, &record->startMotion, &record->stopMotion,
                                   &record->goal0Delta, &record->goal1Delta, &record->rootTransform}) {
    *transform = PoseTransform::Identity();
  }
  record->goal0Speed = record->goal0AngularSpeed = record->goal1Speed = record->goal1AngularSpeed = 0;
  record->bakedVerticalWeight = record->horizontalMotionWeight = 0;
}

// Differs from Reset in two ways: the rotations become zero instead of identity, ready for
// summing, and deltaTime is kept.
void RootMotionOutput::ClearForAccumulation(RootMotionOutput* record) {
  record->velocity = Vector4f{0, 0, 0, 0};
  record->angularVelocity = Vector4f{0, 0, 0, 0};
  for (PoseTransform* transform : {&record->bodyRoot, &record->currentMotion, &record->startMotion, &record->stopMotion,
                                   &record->goal0Delta, &record->goal1Delta, &record->rootTransform}) {
    ClearTransform(*transform);
  }
  record->goal0Speed = record->goal0AngularSpeed = record->goal1Speed = record->goal1AngularSpeed = 0;
  record->bakedVerticalWeight = record->horizontalMotionWeight = 0;
}

void RootMotionOutput::CopyMasked(RootMotionOutput* destination, const RootMotionOutput* source, bool motionFlag,
                                  bool humanoidFlag, const HumanoidPoseMask* mask) {
  // Groups that are not selected keep the destination's values.
  const SelectedParts parts = Select(motionFlag, humanoidFlag, mask);
  if (parts.motion) CopyMotionPart(destination, source);
  if (parts.root) destination->rootTransform = source->rootTransform;
  if (parts.goal0) {
    destination->goal0Delta = source->goal0Delta;
    destination->goal0Speed = source->goal0Speed;
    destination->goal0AngularSpeed = source->goal0AngularSpeed;
  }
  if (parts.goal1) {
    destination->goal1Delta = source->goal1Delta;
    destination->goal1Speed = source->goal1Speed;
    destination->goal1AngularSpeed = source->goal1AngularSpeed;
  }
  if (parts.horizontal) destination->horizontalMotionWeight = source->horizontalMotionWeight;
}

void RootMotionOutput::AccumulateWeighted(RootMotionOutput* accumulator, const RootMotionOutput* source, float weight,
                                          bool motionFlag, bool humanoidFlag, const HumanoidPoseMask* mask) {
  const SelectedParts parts = Select(motionFlag, humanoidFlag, mask);
  const SimdFloat4 w = Splat(weight);
  const SimdFloat4 xyz = LaneMask(true, true, true, false);
  if (parts.motion) {
    for (Vector4f RootMotionOutput::*field : {&RootMotionOutput::velocity, &RootMotionOutput::angularVelocity}) {
      // Only x, y and z are summed; w stays as the accumulator had it.
      const SimdFloat4 value = Load(accumulator->*field);
      Store(accumulator->*field, Select(xyz, value + w * Load(source->*field), value));
    }
    accumulator->bakedVerticalWeight += weight * source->bakedVerticalWeight;
    for (PoseTransform RootMotionOutput::*field : kMotionTransforms) {
      AccumulateTransform(accumulator->*field, source->*field, w);
    }
  }
  if (parts.root) AccumulateTransform(accumulator->rootTransform, source->rootTransform, w);
  if (parts.goal0) {
    AccumulateTransform(accumulator->goal0Delta, source->goal0Delta, w);
    // Goal speeds are not weighted: the largest among the sources wins. Sources with speeds 2 and
    // 5 give 5 at any weights, which is why the accumulator has to start from 0.
    accumulator->goal0Speed = std::max(accumulator->goal0Speed, source->goal0Speed);
    accumulator->goal0AngularSpeed = std::max(accumulator->goal0AngularSpeed, source->goal0AngularSpeed);
  }
  if (parts.goal1) {
    AccumulateTransform(accumulator->goal1Delta, source->goal1Delta, w);
    accumulator->goal1Speed = std::max(accumulator->goal1Speed, source->goal1Speed);
    accumulator->goal1AngularSpeed = std::max(accumulator->goal1AngularSpeed, source->goal1AngularSpeed);
  }
  if (parts.horizontal) accumulator->horizontalMotionWeight += weight * source->horizontalMotionWeight;
}

// Takes the same flags and mask as the accumulating calls; a group selected there but not here
// would keep unnormalised rotations. Positions and velocities are not divided by weightSum, so a
// total below 1 leaves them proportionally smaller.
void RootMotionOutput::FinishAccumulation(RootMotionOutput* accumulator, bool motionFlag, bool humanoidFlag,
                                          const HumanoidPoseMask* mask, float weightSum) {
  const SelectedParts parts = Select(motionFlag, humanoidFlag, mask);
  // The scalar weights become true averages. A single source with value 1 at weight 0.5 sums to
  // 0.5 and is divided back to 1. A zero sum skips the division and the value stays as
  // accumulated.
  if (parts.motion && weightSum > 0) accumulator->bakedVerticalWeight /= weightSum;
  // Weights that sum to more than 1 leave nothing missing, and the normalisation absorbs the
  // excess.
  const float missing = std::clamp(1.0f - weightSum, 0.0f, 1.0f);
  if (parts.motion) {
    for (PoseTransform RootMotionOutput::*field : kMotionTransforms) FinishRotation((accumulator->*field).rotation, missing);
  }
  if (parts.root) FinishRotation(accumulator->rootTransform.rotation, missing);
  if (parts.goal0) FinishRotation(accumulator->goal0Delta.rotation, missing);
  if (parts.goal1) FinishRotation(accumulator->goal1Delta.rotation, missing);
  if (parts.horizontal && weightSum > 0) accumulator->horizontalMotionWeight /= weightSum;
}

void RootMotionOutput::Blend(RootMotionOutput* destination, const RootMotionOutput* source, float weight,
                             bool motionFlag, bool humanoidFlag, const HumanoidPoseMask* mask) {
  // Written as a negation so that a weight that is not a number also takes the copy, as do 1 and
  // above. The copy replaces the goal speeds as well, where the blend below keeps the larger.
  if (!(weight < 1.0f)) {
    CopyMasked(destination, source, motionFlag, humanoidFlag, mask);
    return;
  }
  const SelectedParts parts = Select(motionFlag, humanoidFlag, mask);
  const SimdFloat4 w = Splat(weight);
  const auto lerp = [weight](float from, float to) { return from + (to - from) * weight; };
  if (parts.motion) {
    for (Vector4f RootMotionOutput::*field : {&RootMotionOutput::velocity, &RootMotionOutput::angularVelocity}) {
      Store(destination->*field, Lerp(Load(destination->*field), Load(source->*field), w));
    }
    for (PoseTransform RootMotionOutput::*field : kMotionTransforms) BlendTransform(destination->*field, source->*field, w);
    destination->bakedVerticalWeight = lerp(destination->bakedVerticalWeight, source->bakedVerticalWeight);
  }
  if (parts.root) BlendTransform(destination->rootTransform, source->rootTransform, w);
  if (parts.goal0) {
    BlendTransform(destination->goal0Delta, source->goal0Delta, w);
    // The larger speed is kept regardless of weight, as in accumulation.
    destination->goal0Speed = std::max(destination->goal0Speed, source->goal0Speed);
    destination->goal0AngularSpeed = std::max(destination->goal0AngularSpeed, source->goal0AngularSpeed);
  }
  if (parts.goal1) {
    BlendTransform(destination->goal1Delta, source->goal1Delta, w);
    destination->goal1Speed = std::max(destination->goal1Speed, source->goal1Speed);
    destination->goal1AngularSpeed = std::max(destination->goal1AngularSpeed, source->goal1AngularSpeed);
  }
  if (parts.horizontal) {
    destination->horizontalMotionWeight = lerp(destination->horizontalMotionWeight, source->horizontalMotionWeight);
  }
}

Vector4f DeltaPositionFromVelocity(const RootMotionOutput* record) {
  return ToVector(Splat(record->deltaTime) * Load(record->velocity));
}

void SetVelocityFromDelta(RootMotionOutput* record, const Vector4f& deltaPosition) {
  // With no time step there is no rate to derive, so the velocity is zero rather than the result
  // of a division by zero. Otherwise a displacement of 0.5 over a step of 0.25 gives 2.
  if (record->deltaTime == 0) {
    record->velocity = Vector4f{0, 0, 0, 0};
    return;
  }
  const float t = record->deltaTime;
  record->velocity = Vector4f{deltaPosition.x / t, deltaPosition.y / t, deltaPosition.z / t, deltaPosition.w / t};
}

// Angular velocity times the step is a rotation vector: its direction is the axis and its length
// theta the angle in radians.
Vector4f RotationVectorToQuaternion(const RootMotionOutput* record) {
  const float t = record->deltaTime;
  const float x = record->angularVelocity.x * t;
  const float y = record->angularVelocity.y * t;
  const float z = record->angularVelocity.z * t;
  const float theta = std::sqrt(x * x + y * y + z * z);
  // No rotation means no axis, and the division by theta below would be 0 / 0.
  if (theta == 0) return kIdentityRotation;
  // Dividing by theta here makes the axis unit length and scales it by the half-angle sine in one
  // factor. For z velocity pi and step 0.5, theta is 1.5708 and s about 0.450, so z and w both
  // come out near 0.7071.
  const float s = std::sin(theta * 0.5f) / theta;
  return Vector4f{x * s, y * s, z * s, std::cos(theta * 0.5f)};
}

// The inverse of SetVelocitiesFromDelta for the same deltaTime, apart from scale, which is always
// one here.
PoseTransform MotionDeltaFromVelocities(const RootMotionOutput* record) {
  return PoseTransform{DeltaPositionFromVelocity(record), RotationVectorToQuaternion(record), kUnitScale};
}

void SetAngularVelocityFromDelta(RootMotionOutput* record, const Vector4f& deltaRotation) {
  // Normalised first, because the vector part's length equals the half-angle sine only for a unit
  // quaternion.
  const Vector4f q = ToVector(NormalizeQuaternion(Load(deltaRotation)));
  const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  // Both values are divisors below; a zero s also means there is no axis to turn around.
  if (record->deltaTime == 0 || s == 0) {
    record->angularVelocity = Vector4f{0, 0, 0, 0};
    return;
  }
  // 2 atan(s / sqrt(1 - s^2)); at s >= 1 (a half turn, or rounding above it) the angle is pi.
  const float c2 = 1.0f - s * s;
  const float angle = c2 > 0 ? 2.0f * std::atan(s / std::sqrt(c2)) : kPi;
  // Dividing by s turns the vector part into a unit axis, and dividing by the step turns the angle
  // into a rate. With z = 0.7071 and step 0.5, the angle is 1.5708, the factor about 4.443 and the
  // z velocity about 3.1416.
  const float factor = angle / s / record->deltaTime;
  record->angularVelocity = Vector4f{q.x * factor, q.y * factor, q.z * factor, 0};
}

// The record's deltaTime must be set before this call, since both parts divide by it. The delta's
// scale is ignored.
void SetVelocitiesFromDelta(RootMotionOutput* record, const PoseTransform& delta) {
  SetVelocityFromDelta(record, delta.position);
  SetAngularVelocityFromDelta(record, delta.rotation);
}
