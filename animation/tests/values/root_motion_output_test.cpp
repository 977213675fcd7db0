// The root motion record's weighted combinations, part selection and velocity conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "animation/values/root_motion_output.h"
#include "foundation/tests/memory/allocation_counter.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

HumanoidPoseMask FullMask() {
  HumanoidPoseMask mask;
  HumanoidPoseMask::SetAll(&mask);
  return mask;
}

// The fields scale with the seed, so blended results can be worked out by hand;
// horizontalMotionWeight is 1 for any seed. The rotation is about y with the seed as its half
// angle. Fields not set here keep what Reset gave them.
RootMotionOutput Sample(float seed) {
  RootMotionOutput record;
  RootMotionOutput::Reset(&record);
  record.deltaTime = 0.1f;
  record.velocity = Vector4f{seed, 2 * seed, 3 * seed, 0};
  record.angularVelocity = Vector4f{0, seed, 0, 0};
  record.currentMotion.position = Vector4f{seed, 0, 0, 0};
  record.currentMotion.rotation = Vector4f{0, std::sin(seed), 0, std::cos(seed)};
  record.goal0Delta.position = Vector4f{0, seed, 0, 0};
  record.goal0Speed = seed;
  record.goal1AngularSpeed = 10 * seed;
  record.bakedVerticalWeight = seed;
  record.horizontalMotionWeight = 1;
  record.rootTransform.position = Vector4f{0, 0, seed, 0};
  return record;
}

TEST(RootMotionOutput, AnEmptyAccumulationFinishesAtIdentity) {
  RootMotionOutput record = Sample(0.4f);
  const HumanoidPoseMask mask = FullMask();
  // Counted after the setup, so that just the clearing and the finishing have to do without
  // allocations.
  const size_t before = GetEngineAllocationCount();
  RootMotionOutput::ClearForAccumulation(&record);
  EXPECT_EQ(record.deltaTime, 0.1f);  // left alone
  // The cleared rotation is all zeros, not the identity: an identity here would enter the weighted
  // sum like one more input.
  EXPECT_EQ(record.currentMotion.rotation.w, 0.0f);
  // With a total weight of 0 the whole share 1 - 0 is missing, so each rotation is completed by
  // the identity alone.
  RootMotionOutput::FinishAccumulation(&record, true, true, &mask, 0.0f);
  EXPECT_EQ(GetEngineAllocationCount(), before);
  for (const PoseTransform* t : {&record.bodyRoot, &record.currentMotion, &record.startMotion, &record.stopMotion,
                                 &record.rootTransform, &record.goal0Delta, &record.goal1Delta}) {
    EXPECT_NEAR(t->rotation.w, 1.0f, 1e-6);
    EXPECT_EQ(t->rotation.x, 0.0f);
  }
  EXPECT_EQ(record.bakedVerticalWeight, 0.0f);
  EXPECT_EQ(record.horizontalMotionWeight, 0.0f);
}

TEST(RootMotionOutput, AccumulationAlignsSignsAndKeepsTheLargestSpeeds) {
  const HumanoidPoseMask mask = FullMask();
  RootMotionOutput a = Sample(0.5f);
  RootMotionOutput b = Sample(0.5f);
  // The negated quaternion is the same orientation. Without aligned signs 0.25 q - 0.25 q would
  // cancel to zero; aligned, the two add up to 0.5 q.
  b.currentMotion.rotation = Vector4f{-a.currentMotion.rotation.x, -a.currentMotion.rotation.y,
                                      -a.currentMotion.rotation.z, -a.currentMotion.rotation.w};
  b.goal0Speed = 3;
  RootMotionOutput sum;
  RootMotionOutput::ClearForAccumulation(&sum);
  RootMotionOutput::AccumulateWeighted(&sum, &a, 0.25f, true, true, &mask);
  RootMotionOutput::AccumulateWeighted(&sum, &b, 0.25f, true, true, &mask);
  EXPECT_FLOAT_EQ(sum.currentMotion.rotation.y, 0.5f * a.currentMotion.rotation.y);
  EXPECT_FLOAT_EQ(sum.currentMotion.rotation.w, 0.5f * a.currentMotion.rotation.w);
  // Both samples have z = 3 * 0.5 = 1.5, and 0.25 * 1.5 + 0.25 * 1.5 = 0.75.
  EXPECT_FLOAT_EQ(sum.velocity.z, 0.75f);
  // Goal speeds take the larger of 0.5 and 3; a weighted sum would give 0.875.
  EXPECT_EQ(sum.goal0Speed, 3.0f);
  // Inputs of total weight 0.5: the weights become their weighted mean, the missing half of the
  // rotation is the identity's.
  RootMotionOutput::FinishAccumulation(&sum, true, true, &mask, 0.5f);
  // Both inputs hold 0.5, so the sum is 2 * 0.25 * 0.5 = 0.25, and dividing by the total weight
  // 0.5 gives back 0.5.
  EXPECT_FLOAT_EQ(sum.bakedVerticalWeight, 0.25f / 0.5f);
  EXPECT_FLOAT_EQ(sum.horizontalMotionWeight, 0.5f / 0.5f);
}

TEST(RootMotionOutput, BlendAboveOneCopiesAndBelowInterpolates) {
  const HumanoidPoseMask mask = FullMask();
  const RootMotionOutput source = Sample(0.8f);
  RootMotionOutput copied = Sample(0.2f);
  RootMotionOutput blended = Sample(0.2f);
  RootMotionOutput::CopyMasked(&copied, &source, true, true, &mask);
  RootMotionOutput::Blend(&blended, &source, 1.5f, true, true, &mask);
  // Comparing the bytes also covers the fields that Sample leaves alone: a weight of 1.5 must copy
  // like CopyMasked and not extrapolate past the source.
  EXPECT_EQ(std::memcmp(&copied, &blended, sizeof copied), 0);

  RootMotionOutput half = Sample(0.2f);
  RootMotionOutput::Blend(&half, &source, 0.5f, true, true, &mask);
  // Speeds are not interpolated: the larger of 0.2 and 0.8 stays, and below the larger of 2 and 8.
  EXPECT_EQ(half.goal0Speed, 0.8f);
  EXPECT_EQ(half.goal1AngularSpeed, 8.0f);
  EXPECT_FLOAT_EQ(half.velocity.x, 0.5f);
  EXPECT_FLOAT_EQ(half.bakedVerticalWeight, 0.5f);
  // The half angles are 0.2 and 0.8 about the same axis, so halfway lies 0.5.
  EXPECT_NEAR(half.currentMotion.rotation.y, std::sin(0.5f), 1e-3);
}

TEST(RootMotionOutput, UnselectedPartsStayUntouched) {
  HumanoidPoseMask mask{{0, 0, 0}};
  HumanoidPoseMask::Set(&mask, kPoseMaskFirstGoalBit);
  const RootMotionOutput source = Sample(0.9f);
  for (int operation = 0; operation < 3; ++operation) {
    // A fresh record for each operation, so that one operation's change can't hide in the next
    // one's result.
    RootMotionOutput record = Sample(0.1f);
    if (operation == 0) RootMotionOutput::CopyMasked(&record, &source, false, true, &mask);
    if (operation == 1) RootMotionOutput::AccumulateWeighted(&record, &source, 0.5f, false, true, &mask);
    if (operation == 2) RootMotionOutput::Blend(&record, &source, 0.5f, false, true, &mask);
    EXPECT_EQ(record.velocity.x, 0.1f) << operation;
    EXPECT_EQ(record.currentMotion.position.x, 0.1f) << operation;
    EXPECT_EQ(record.rootTransform.position.z, 0.1f) << operation;
    EXPECT_EQ(record.goal1AngularSpeed, 1.0f) << operation;
    // Copying brings 0.9 and blending halfway gives 0.5, so a value still at 0.1 would mean the
    // goal was skipped.
    EXPECT_NE(record.goal0Delta.position.y, 0.1f) << operation;  // goal 0 selected
  }
  // Neither flag: nothing at all.
  RootMotionOutput record = Sample(0.1f);
  const RootMotionOutput before = record;
  // The mask still has its goal bit set; a bit has no effect while both flags are off.
  RootMotionOutput::Blend(&record, &source, 0.5f, false, false, &mask);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST(RootMotionOutput, VelocityConversions) {
  RootMotionOutput record;
  RootMotionOutput::Reset(&record);
  record.deltaTime = 1;
  record.angularVelocity = Vector4f{0, kPi, 0, 0};
  // An angle of pi has the half angle pi / 2, hence (0, sin, 0, cos) = (0, 1, 0, 0).
  const Vector4f q = RotationVectorToQuaternion(&record);
  EXPECT_NEAR(q.x, 0, 1e-6);
  EXPECT_NEAR(q.y, 1, 1e-6);
  EXPECT_NEAR(q.z, 0, 1e-6);
  EXPECT_NEAR(q.w, 0, 1e-6);
  record.angularVelocity = Vector4f{0, 0, 0, 0};
  // A zero vector has no axis to divide by its length, so the identity has to come out exactly.
  const Vector4f identity = RotationVectorToQuaternion(&record);
  EXPECT_EQ(identity.w, 1.0f);

  // Rotation vector and delta rotation round-trip; velocities with deltaTime 0 are zero.
  record.deltaTime = 0.5f;
  const Vector4f delta{0, std::sin(0.3f), 0, std::cos(0.3f)};
  SetAngularVelocityFromDelta(&record, delta);
  // The delta's half angle is 0.3, so the full angle 0.6 over 0.5 seconds is a velocity of 1.2.
  EXPECT_NEAR(record.angularVelocity.y, 0.6f / 0.5f, 1e-5);
  const PoseTransform motion = MotionDeltaFromVelocities(&record);
  EXPECT_NEAR(motion.rotation.y, delta.y, 1e-5);
  EXPECT_NEAR(motion.rotation.w, delta.w, 1e-5);
  SetVelocityFromDelta(&record, Vector4f{1, 2, 3, 0});
  // The velocity stored for z is 3 / 0.5 = 6, and 6 * 0.5 leads back to 3.
  EXPECT_EQ(DeltaPositionFromVelocity(&record).z, 3.0f);
  record.deltaTime = 0;
  SetVelocitiesFromDelta(&record, PoseTransform{{1, 1, 1, 0}, delta, {1, 1, 1, 1}});
  EXPECT_EQ(record.velocity.x, 0.0f);
  EXPECT_EQ(record.angularVelocity.y, 0.0f);
}

}  // namespace
