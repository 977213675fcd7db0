/*
 * Computes how far a clip moves its character between two normalised times. ComputeClipRootMotion
 * runs the whole path: it maps both times into the cycle, reads start, stop, previous and current
 * motion transforms through the clip's index table, and takes the delta between the last two, with
 * whole cycles added for a looping clip. Without explicit motion curves the motion is the body
 * root reduced to its heading and altered by the clip's options. The body root and feet are
 * re-expressed against that motion, so whatever the options remove from the motion stays in the
 * pose. The steps modify shared local transforms in place, so their order matters.
 */
#include "animation/values/clip_root_motion.h"

#include <cmath>

#include "animation/rig/rig_math_constants.h"
#include "animation/rig/rig_simd_math.h"
#include "animation/rig/skeleton_pose_operations.h"

namespace {

// Below this |w| a delta rotation is divided by it instead of by w.
constexpr float kSmallW = rig_constants::kSmallW;
// Whole cycles applied at most in one call: a time far out (or not a number) must not spin.
constexpr float kCycleLimit = 1048576.0f;
// Mirroring about the X axis: positions negate x, rotations negate y and z.
const Vector4f kMirrorPositionSigns{-1, 1, 1, 1};
const Vector4f kMirrorRotationSigns{1, -1, -1, 1};
// The up axis, also the correction rotation of a mirrored foot goal.
const Vector4f kUpAxis{0, 1, 0, 0};

PoseTransform Compose(const PoseTransform& a, const PoseTransform& b) { return ComposeTransforms(a, b); }
PoseTransform Relative(const PoseTransform& a, const PoseTransform& b) { return RelativeTransform(a, b); }

// Drops a stored or computed scale, so that it cannot enter a later inverse or product.
PoseTransform WithUnitScale(PoseTransform t) {
  t.scale = kUnitScale;
  return t;
}

// The rotation about the vertical axis that q contains.
Vector4f HeadingOf(const Vector4f& q) {
  // Finds where the rotation takes the up axis, builds the shortest arc bringing that image back
  // to up, and applies it after the rotation. The tilt cancels and a turn about the vertical
  // remains.
  const SimdFloat4 rotation = Load(q);
  const SimdFloat4 up = Load(kUpAxis);
  const SimdFloat4 image = RotateVector(rotation, up);
  const SimdFloat4 axis = Cross3(image, up);
  // The arc is the cross product with |a||b| + a·b as its w, which needs no trigonometry. For an
  // untilted rotation the cross product is 0 and the scalar is 1 + 1 = 2, so the product is twice
  // the input and normalising returns it unchanged.
  const float scalar = std::sqrt(FirstLane(Dot3(image, image)) * FirstLane(Dot3(up, up))) + FirstLane(Dot3(image, up));
  const SimdFloat4 arc = Select(LaneMask(true, true, true, false), axis, Splat(scalar));
  return ToVector(NormalizeQuaternion(QuaternionMultiply(arc, rotation)));
}

Vector4f RotationProduct(const Vector4f& a, const Vector4f& b) {
  return ToVector(NormalizeQuaternion(QuaternionMultiply(Load(a), Load(b))));
}

// A part of the transform: the vector part of its rotation scaled by t.
PoseTransform Fraction(const PoseTransform& t, float fraction) {
  // Fraction 0 gives no motion and 1 the full transform. In between, the half-angle tangent
  // scales, not the angle: half of a 90 degree turn has tangent 0.5 and is about 53 degrees, not
  // 45.
  PoseTransform result;
  result.position = ToVector(Load(t.position) * Splat(fraction));
  const SimdFloat4 scaled = Load(t.rotation) * MakeFloat4(fraction, fraction, fraction, 1.0f);
  result.rotation = ToVector(NormalizeQuaternion(scaled));
  result.scale = kUnitScale;
  return result;
}

// The rotation's vector part over its w (or over the small constant when w is near 0).
SimdFloat4 HalfAngleTangents(const Vector4f& rotation) {
  // Dividing by w gives q and -q, which are the same rotation, the same tangents. Near a half turn
  // w approaches 0, and the constant keeps the quotients finite.
  const float w = rotation.w;
  const float divisor = std::fabs(w) < kSmallW ? kSmallW : w;
  return MakeFloat4(rotation.x / divisor, rotation.y / divisor, rotation.z / divisor, 0.0f);
}

void MirrorTransform(PoseTransform* t) {
  t->position = ToVector(Load(t->position) * Load(kMirrorPositionSigns));
  t->rotation = ToVector(Load(t->rotation) * Load(kMirrorRotationSigns));
}

// The new goal of one foot from the other foot's mirrored transform.
PoseTransform MirroredFoot(const PoseTransform& other) {
  // As a quaternion the up axis is a half turn about Y; multiplied on the right, it acts in the
  // foot's own frame.
  PoseTransform mirrored = other;
  MirrorTransform(&mirrored);
  mirrored.rotation = RotationProduct(mirrored.rotation, kUpAxis);
  return mirrored;
}

float LengthOf3(SimdFloat4 v) { return std::sqrt(FirstLane(Dot3(v, v))); }

template <typename ValueOf>
PoseTransform ReadTransformGroup(const ClipRuntimeData* clip, int32_t first, ValueOf valueOf) {
  // Table entries are curve numbers, with -1 for an absent channel. valueOf is called only for
  // present curves, so it may index its array directly. Seven absent entries give the identity.
  float lanes[7];
  for (int32_t k = 0; k < 7; ++k) {
    const int32_t curve = clip->indexTable[first + k];
    lanes[k] = curve == -1 ? (k == 6 ? 1.0f : 0.0f) : valueOf(curve);
  }
  PoseTransform t;
  t.position = Vector4f{lanes[0], lanes[1], lanes[2], 0};
  t.rotation = ToVector(NormalizeQuaternion(MakeFloat4(lanes[3], lanes[4], lanes[5], lanes[6])));
  t.scale = kUnitScale;
  return t;
}

bool AnyChannel(const ClipRuntimeData* clip, int32_t first) {
  for (int32_t k = 0; k < 7; ++k) {
    if (clip->indexTable[first + k] != -1) return true;
  }
  return false;
}

float WholeCycles(float cycles) {
  // The negated comparison is also true for NaN, which becomes 0 cycles; infinities become the
  // limit with their sign. The result therefore fits the int32_t conversion in ApplyClipCycles.
  const float whole = std::trunc(cycles);
  if (!(std::fabs(whole) <= kCycleLimit)) return std::isnan(whole) ? 0.0f : std::copysign(kCycleLimit, whole);
  return whole;
}

}  // namespace

bool ClipRuntime::HasExplicitMotion(const ClipRuntimeData* clip) { return AnyChannel(clip, kClipChannelExplicitMotion); }

float ComputeClipTime(float normalisedTime, float startTime, float stopTime, float phaseOffset, bool loop, float speed,
                      float* inCycleTime, float* cycleCount, bool currentIsNegative) {
  // The sign bit is tested, so a speed of -0.0 also counts as reverse.
  const bool reverse = std::signbit(speed);
  const float sum = normalisedTime + phaseOffset;
  const float whole = std::trunc(sum);
  const float fraction = sum - whole;
  // Without looping, the time is held to 0 .. 1 and the phase offset has no effect.
  const float clamped = normalisedTime < 0.0f ? 0.0f : (normalisedTime > 1.0f ? 1.0f : normalisedTime);
  float inCycle = loop ? fraction : clamped;
  *cycleCount = loop ? whole : 0.0f;
  // A negative sum leaves a negative fraction, and this shift brings it back into the cycle: -0.25
  // becomes 0.75. Reversal comes afterwards and turns 0.75 into 0.25. The flag is the caller's,
  // not derived from this time.
  if (loop && currentIsNegative) inCycle += 1.0f;
  if (reverse) inCycle = 1.0f - inCycle;
  *inCycleTime = inCycle;
  return startTime + inCycle * (stopTime - startTime);
}

PoseTransform ReadStartTransform(const ClipRuntimeData* clip, int32_t firstEntry) {
  const FloatPair* pairs = clip->floatPairs.Elements();
  return ReadTransformGroup(clip, firstEntry, [&](int32_t curve) { return pairs[curve].start; });
}

PoseTransform ReadStopTransform(const ClipRuntimeData* clip, int32_t firstEntry) {
  const FloatPair* pairs = clip->floatPairs.Elements();
  return ReadTransformGroup(clip, firstEntry, [&](int32_t curve) { return pairs[curve].stop; });
}

PoseTransform ReadSampledTransform(const ClipRuntimeData* clip, const float* values, int32_t firstEntry) {
  return ReadTransformGroup(clip, firstEntry, [&](int32_t curve) { return values[curve]; });
}

// Each step moves by the delta turned by the rotation gathered so far, so the position must be
// updated before the rotation. One unit forward with a 90 degree turn, repeated four times, walks
// a square and ends at the origin. A count of 0 or less gives the identity.
PoseTransform RepeatPoseTransform(const PoseTransform& delta, int32_t count) {
  SimdFloat4 position = Zero4();
  SimdFloat4 rotation = Load(kIdentityRotation);
  const SimdFloat4 deltaPosition = Load(delta.position);
  const SimdFloat4 deltaRotation = Load(delta.rotation);
  for (int32_t i = 0; i < count; ++i) {
    position = position + RotateVector(rotation, deltaPosition);
    rotation = QuaternionMultiply(rotation, deltaRotation);
  }
  return PoseTransform{ToVector(position), ToVector(rotation), kUnitScale};
}

PoseTransform SelectPoseTransform(bool condition, const PoseTransform& a, const PoseTransform& b) {
  const SimdFloat4 mask = LaneMask(condition, condition, condition, condition);
  return PoseTransform{ToVector(Select(mask, Load(a.position), Load(b.position))),
                       ToVector(Select(mask, Load(a.rotation), Load(b.rotation))),
                       ToVector(Select(mask, Load(a.scale), Load(b.scale)))};
}

PoseTransform ApplyClipCycles(const PoseTransform& transform, const PoseTransform& start, const PoseTransform& stop,
                              float cycles, float speed) {
  const float whole = WholeCycles(cycles);
  if (whole == 0.0f) return transform;
  // Swapping the ends reverses the cycle's motion. With stop 2 units ahead of start, 3 cycles at
  // positive speed add 6 units; -3 cycles at positive speed, or 3 at negative speed, take 6 away.
  const bool backwards = (whole < 0.0f) != (speed < 0.0f);
  const PoseTransform a = SelectPoseTransform(backwards, stop, start);
  const PoseTransform b = SelectPoseTransform(backwards, start, stop);
  // This product carries a onto b, so applying it on the left moves any transform by one full
  // cycle.
  const PoseTransform cycle = Compose(b, InverseTransform(a));
  return Compose(RepeatPoseTransform(cycle, static_cast<int32_t>(std::fabs(whole))), transform);
}

float TangentOfHalfAngle(float angle) { return FirstLane(TanPerLane(Splat(angle))); }

SimdFloat4 PerAxisRotationAngles(SimdFloat4 tangents) { return AtanPerLane(tangents); }

void ComputeClipRootMotion(const ClipRuntimeData* clip, const ClipMotionParams* params, const float* previousValues,
                           const float* currentValues, RootMotionOutput* output, bool humanoid) {
  // 1-2. Sources; nothing more without motion.
  const bool explicitMotion = AnyChannel(clip, kClipChannelExplicitMotion);
  // A humanoid clip counts as having body motion even with no body root curves; its body root then
  // reads as the identity.
  const bool bodyRootMotion = AnyChannel(clip, kClipChannelBodyRoot) || humanoid;
  // The reset comes before the early return, so a clip without motion still leaves a defined
  // output.
  RootMotionOutput::Reset(output);
  if (!explicitMotion && !bodyRootMotion) return;
  const uint8_t* options = clip->flags;
  // 3. Mirroring.
  const bool mirror = (options[kClipOptionMirror] != 0) != (params->mirror != 0);
  // 4. Times.
  const bool loop = options[kClipOptionLoopTime] != 0;
  const float phase = clip->parameters[kClipPhaseOffset] + params->phaseOffset;
  const bool currentNegative = params->currentTime < 0.0f;
  float previousInCycle = 0, previousCycles = 0, currentInCycle = 0, currentCycles = 0;
  // Only the in-cycle times and cycle counts are used here; the returned clip time is dropped
  // because the caller has already sampled the curves. Both calls receive the sign of the current
  // time.
  ComputeClipTime(params->previousTime, clip->startTime, clip->stopTime, phase, loop, params->speed, &previousInCycle,
                  &previousCycles, currentNegative);
  ComputeClipTime(params->currentTime, clip->startTime, clip->stopTime, phase, loop, params->speed, &currentInCycle,
                  &currentCycles, currentNegative);
  // 5. Body root and feet goals.
  PoseTransform bodyPrevious = ReadSampledTransform(clip, previousValues, kClipChannelBodyRoot);
  PoseTransform bodyCurrent = ReadSampledTransform(clip, currentValues, kClipChannelBodyRoot);
  PoseTransform goal0Current{}, goal1Current{}, goal0Previous{}, goal1Previous{};
  if (humanoid) {
    goal0Current = ReadSampledTransform(clip, currentValues, kClipChannelGoal0);
    goal1Current = ReadSampledTransform(clip, currentValues, kClipChannelGoal1);
    goal0Previous = ReadSampledTransform(clip, previousValues, kClipChannelGoal0);
    goal1Previous = ReadSampledTransform(clip, previousValues, kClipChannelGoal1);
  }
  // 6. Motion transforms: start, stop, previous, current.
  PoseTransform start, stop, previous, current;
  // Explicit curves are taken as they are: the heading reduction, offsets and bake options below
  // apply only to motion derived from the body root.
  if (explicitMotion) {
    start = ReadStartTransform(clip, kClipChannelExplicitMotion);
    stop = ReadStopTransform(clip, kClipChannelExplicitMotion);
    previous = ReadSampledTransform(clip, previousValues, kClipChannelExplicitMotion);
    current = ReadSampledTransform(clip, currentValues, kClipChannelExplicitMotion);
  } else {
    start = ReadStartTransform(clip, kClipChannelBodyRoot);
    stop = ReadStopTransform(clip, kClipChannelBodyRoot);
    previous = bodyPrevious;
    current = bodyCurrent;
    // The pointers let each option edit all four transforms alike. bodyPrevious and bodyCurrent
    // are separate copies and keep their full rotation, so the tilt removed here reappears in the
    // body root relative to the motion.
    PoseTransform* const four[4] = {&start, &stop, &previous, &current};
    for (PoseTransform* t : four) t->rotation = HeadingOf(t->rotation);
    const PoseTransform* reference = clip->referenceTransforms;
    if (options[kClipOptionHeightFromFeet] != 0 && humanoid) {
      const PoseTransform& loopGoal0 = clip->pose.goals[0].transform;
      const PoseTransform& loopGoal1 = clip->pose.goals[1].transform;
      // Rows follow the order of four: start, stop, previous, current. The stop feet are derived
      // from the start goals by undoing the loop goal, the same correction that is applied in full
      // at the end of the cycle when the pose is looped.
      const PoseTransform feet[4][2] = {
          {Compose(reference[kClipBodyRootAtStart], reference[kClipGoal0AtStart]),
           Compose(reference[kClipBodyRootAtStart], reference[kClipGoal1AtStart])},
          {Compose(reference[kClipBodyRootAtStop],
                   Compose(reference[kClipGoal0AtStart], InverseTransform(WithUnitScale(loopGoal0)))),
           Compose(reference[kClipBodyRootAtStop],
                   Compose(reference[kClipGoal1AtStart], InverseTransform(WithUnitScale(loopGoal1))))},
          {Compose(bodyPrevious, goal0Previous), Compose(bodyPrevious, goal1Previous)},
          {Compose(bodyCurrent, goal0Current), Compose(bodyCurrent, goal1Current)}};
      for (int i = 0; i < 4; ++i) {
        // The height becomes the lowest of the body root and both feet, so the motion follows the
        // ground contact rather than the hips.
        four[i]->position.y = std::fmin(four[i]->position.y, std::fmin(feet[i][0].position.y, feet[i][1].position.y));
      }
    }
    Vector4f offset{0, clip->parameters[kClipVerticalOffset], 0, 0};
    const float radians = clip->parameters[kClipOrientationOffset] * rig_constants::kDegreesToRadians;
    // A quaternion with w 1 holds half-angle tangents: an offset of 90 degrees gives y = 1, which
    // normalises to y = w = 0.707.
    Vector4f offsetRotation = ToVector(NormalizeQuaternion(MakeFloat4(0, TangentOfHalfAngle(radians), 0, 1)));
    // Subtracting the start places it at the offset itself: with start height 1.2 and offset 0.1,
    // the shift is -1.1 and start ends at 0.1.
    if (options[kClipOptionVerticalRelativeToStart] != 0) offset.y -= start.position.y;
    if (options[kClipOptionHorizontalRelativeToStart] != 0) {
      offset.x -= start.position.x;
      offset.z -= start.position.z;
    }
    if (options[kClipOptionOrientationRelativeToStart] != 0) {
      // All these rotations are about the vertical axis and so commute; the start's own heading
      // cancels and start ends with just the orientation offset.
      offsetRotation = ToVector(NormalizeQuaternion(QuaternionMultiply(Load(offsetRotation), Conjugate(Load(start.rotation)))));
    }
    for (PoseTransform* t : four) {
      t->position = ToVector(Load(t->position) + Load(offset));
      t->rotation = RotationProduct(t->rotation, offsetRotation);
    }
    // Baking pins the later transforms to start once the offsets are in. The motion then has no
    // change in that part, and the body root, taken relative to it below, carries the movement
    // instead.
    PoseTransform* const later[3] = {&stop, &previous, &current};
    if (options[kClipOptionBakeRotation] != 0) {
      for (PoseTransform* t : later) t->rotation = start.rotation;
    }
    if (options[kClipOptionBakeVertical] != 0) {
      for (PoseTransform* t : later) t->position.y = start.position.y;
    }
    if (options[kClipOptionBakeHorizontal] != 0) {
      for (PoseTransform* t : later) {
        t->position.x = start.position.x;
        t->position.z = start.position.z;
      }
      output->horizontalMotionWeight = 0.0f;
    } else {
      output->horizontalMotionWeight = 1.0f;
    }
  }
  // 7. The body root relative to the motion.
  bodyPrevious = WithUnitScale(Relative(previous, bodyPrevious));
  // This must precede the cycle step, which may move current by whole cycles that do not belong in
  // the pose.
  bodyCurrent = WithUnitScale(Relative(current, bodyCurrent));
  // 8. Loop pose: the start-to-stop mismatch spread over the cycle.
  if (loop && options[kClipOptionLoopPose] != 0) {
    const PoseTransform startRelative = Relative(start, clip->referenceTransforms[kClipBodyRootAtStart]);
    const PoseTransform stopRelative = Relative(stop, clip->referenceTransforms[kClipBodyRootAtStop]);
    // The delta takes the stop pose to the start pose. Weighted by the in-cycle time it changes
    // nothing at 0 and closes the gap at 1, so the end of one cycle meets the beginning of the
    // next.
    const PoseTransform delta = Relative(stopRelative, startRelative);
    bodyPrevious = Compose(bodyPrevious, Fraction(delta, previousInCycle));
    bodyCurrent = Compose(bodyCurrent, Fraction(delta, currentInCycle));
    if (humanoid) {
      const PoseTransform& loopGoal0 = clip->pose.goals[0].transform;
      const PoseTransform& loopGoal1 = clip->pose.goals[1].transform;
      goal0Current = Compose(goal0Current, Fraction(loopGoal0, currentInCycle));
      goal1Current = Compose(goal1Current, Fraction(loopGoal1, currentInCycle));
      goal0Previous = Compose(goal0Previous, Fraction(loopGoal0, previousInCycle));
      goal1Previous = Compose(goal1Previous, Fraction(loopGoal1, previousInCycle));
    }
  }
  // 9. Goals into motion space.
  if (humanoid) {
    // Goals are held relative to the body root, so this waits until both the body root and the
    // goals have their loop correction.
    goal0Current = Compose(bodyCurrent, goal0Current);
    goal1Current = Compose(bodyCurrent, goal1Current);
    goal0Previous = Compose(bodyPrevious, goal0Previous);
    goal1Previous = Compose(bodyPrevious, goal1Previous);
  }
  // 10. The delta from the previous to the current motion transform.
  PoseTransform delta;
  if (loop) {
    // Going from 0.9 to 1.1 crosses one cycle. If the cycle covers 2 units evenly, the samples lie
    // at 1.8 and 0.2; adding a cycle moves the latter to 2.2, and the delta is 0.4 instead of
    // -1.6.
    const PoseTransform cycled = ApplyClipCycles(current, start, stop, std::trunc(currentCycles - previousCycles), params->speed);
    delta = Relative(previous, cycled);
    // The delta is already taken, so this changes only the reported current motion. Speed 0 makes
    // the sign of the cycle count alone choose the direction.
    if (params->absoluteCycles != 0) current = ApplyClipCycles(current, start, stop, std::trunc(currentCycles), 0.0f);
  } else if (params->previousTime == params->currentTime) {
    // An exact identity, free of the rounding a product with an inverse would leave.
    delta = PoseTransform::Identity();
  } else {
    delta = Relative(previous, current);
  }
  // 11. The delta rotation from its half-angle tangents; body-root motion keeps only its heading.
  Vector4f tangents = ToVector(HalfAngleTangents(delta.rotation));
  if (!explicitMotion) {
    tangents = Vector4f{0, tangents.y, 0, 0};
    // Baked parts are forced to exactly 0, so rounding from the cycle products cannot build up as
    // drift.
    if (options[kClipOptionBakeVertical] != 0) delta.position.y = 0.0f;
    if (options[kClipOptionBakeHorizontal] != 0) delta.position.x = delta.position.z = 0.0f;
    if (options[kClipOptionBakeRotation] != 0) tangents.y = 0.0f;
  }
  delta.rotation = ToVector(NormalizeQuaternion(MakeFloat4(tangents.x, tangents.y, tangents.z, 1.0f)));
  // 12. Mirroring of a humanoid clip: the feet change sides.
  if (humanoid && mirror) {
    // The previous motion and previous body root are left out because nothing below reads them.
    for (PoseTransform* t : {&delta, &current, &start, &stop, &bodyCurrent}) MirrorTransform(t);
    // The new goal is held aside because goal 1 is rebuilt from the old goal 0, which must not be
    // overwritten first.
    const PoseTransform newGoal0Current = MirroredFoot(goal1Current);
    goal1Current = MirroredFoot(goal0Current);
    goal0Current = newGoal0Current;
    const PoseTransform newGoal0Previous = MirroredFoot(goal1Previous);
    goal1Previous = MirroredFoot(goal0Previous);
    goal0Previous = newGoal0Previous;
  }
  // 13-14. Time step and velocities.
  const float length = clip->stopTime - clip->startTime;
  // Normalised time becomes seconds of playback: a 2 second clip at speed 0.5 going from 0.25 to
  // 0.375 took 0.125 * 2 / 0.5 = 0.5 seconds. The sign comes from the times alone, and speed 0
  // gives 0 instead of a division by zero.
  output->deltaTime =
      params->speed == 0.0f ? 0.0f : (params->currentTime - params->previousTime) * length / std::fabs(params->speed);
  SetVelocitiesFromDelta(output, delta);
  // 15-16.
  output->bodyRoot = bodyCurrent;
  if (params->relativeToStart != 0) {
    output->currentMotion = Relative(start, current);
    output->startMotion = PoseTransform::Identity();
    output->stopMotion = Relative(start, stop);
  } else {
    output->currentMotion = current;
    output->startMotion = start;
    output->stopMotion = stop;
  }
  // 17. Feet.
  if (!humanoid || output->deltaTime == 0.0f) return;
  // The delta brings the current goal into the previous motion's space, where the two can be
  // compared. A planted foot slides back in motion space as much as the motion advances, so its
  // delta is the identity and its speed 0. The return above keeps a zero step out of the
  // divisions.
  output->goal0Delta = Relative(goal0Previous, Compose(delta, goal0Current));
  output->goal1Delta = Relative(goal1Previous, Compose(delta, goal1Current));
  const float step = output->deltaTime;
  output->goal0Speed = LengthOf3(Load(output->goal0Delta.position)) / step;
  output->goal1Speed = LengthOf3(Load(output->goal1Delta.position)) / step;
  output->goal0AngularSpeed = LengthOf3(PerAxisRotationAngles(HalfAngleTangents(output->goal0Delta.rotation))) / step;
  output->goal1AngularSpeed = LengthOf3(PerAxisRotationAngles(HalfAngleTangents(output->goal1Delta.rotation))) / step;
}
