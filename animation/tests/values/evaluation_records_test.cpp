// The records of an evaluation: the value set every node fills, and what the controller component
// keeps between evaluations (the root state, the per-evaluation settings).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "animation/rig/root_state_record.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/values/animation_value_set.h"
#include "animation/values/human_motion_settings.h"
#include "foundation/tests/report_capture.h"

namespace {

// Creates the evaluation records through a counting allocator and checks their starting values,
// their optional parts and their release. The root state and the motion settings are each freed
// with one call, while a value set has its own Destroy and leaves its binding set to the caller.
// Refused allocations are simulated by setting failAt, after which Create has to return null and,
// for value sets, bring the live count back to where it was.
void ExpectIdentity(const PoseTransform& transform) {
  const PoseTransform identity = PoseTransform::Identity();
  EXPECT_EQ(std::memcmp(&transform, &identity, sizeof identity), 0);
}

TEST(EvaluationRecords, ARootStateStartsAtIdentityAndKeepsItsFirstFrameUntilTimeMoves) {
  TestBlobAllocator blobs;
  RootStateRecord* record = RootStateRecord::Create(blobs);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 16, 0u);
  ExpectIdentity(record->previousRoot);
  ExpectIdentity(record->previousGoal0);
  ExpectIdentity(record->previousGoal1);
  EXPECT_EQ(record->pivotPoint.x, 0.0f);
  EXPECT_EQ(record->pivotPoint.w, 0.0f);
  EXPECT_FLOAT_EQ(record->pivotBlend, 0.5f);
  EXPECT_EQ(record->firstFrame, 1);
  EXPECT_EQ(record->secondFlag, 0);
  // Negative zero compares equal to zero, so the first-frame flag survives. The step of 0.016
  // below clears it and makes the call return false.
  EXPECT_TRUE(RootStateRecord::KeepFlagIfZero(record, -0.0f));
  EXPECT_EQ(record->firstFrame, 1);
  EXPECT_FALSE(RootStateRecord::KeepFlagIfZero(record, 0.016f));
  EXPECT_EQ(record->firstFrame, 0);
  blobs.Free(record);

  TestBlobAllocator refusing;
  refusing.failAt = 0;
  EXPECT_EQ(RootStateRecord::Create(refusing), nullptr);
  // Uses the same allocator after its first refusal, so this check relies on it still refusing.
  EXPECT_EQ(HumanMotionSettings::Create(refusing), nullptr);
}

TEST(EvaluationRecords, MotionSettingsStartWithoutTargetAtFullTime) {
  TestBlobAllocator blobs;
  HumanMotionSettings* settings = HumanMotionSettings::Create(blobs);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->timeStep, 0.0f);
  // −1 means no target. This field, targetTime and pivotFactor start at nonzero values, so
  // zero-filling the record would not be enough.
  EXPECT_EQ(settings->targetPart, -1);
  EXPECT_FLOAT_EQ(settings->targetTime, 1.0f);
  EXPECT_FLOAT_EQ(settings->pivotFactor, 1.0f);
  EXPECT_EQ(settings->goalSpeedLimiting, 0);
  EXPECT_EQ(settings->noSecondPose, 0);
  EXPECT_EQ(settings->keepVelocities, 0);
  blobs.Free(settings);
  EXPECT_EQ(blobs.live, 0);
}

}  // namespace

namespace {

TEST(EvaluationRecords, AValueSetHoldsMotionAndPosesOnlyWhenAskedAndCopiesWhatItHolds) {
  TestBlobAllocator blobs;
  ValueBindingSet* bindings = MakeValueBindingSet(kValueKindFloat, 3, blobs);
  ASSERT_NE(bindings, nullptr);
  AnimationValueSet* plain = AnimationValueSet::Create(bindings, false, false, false, blobs);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->motion, nullptr);
  EXPECT_EQ(plain->pose, nullptr);
  EXPECT_EQ(plain->secondPose, nullptr);
  ASSERT_EQ(plain->values->floats.count, 3u);
  const int64_t beforeFull = blobs.live;
  // The flags false, true, true give motion and a pose but no second pose; true, true, false below
  // give all three.
  AnimationValueSet* single = AnimationValueSet::Create(bindings, false, true, true, blobs);
  ASSERT_NE(single, nullptr);
  EXPECT_NE(single->motion, nullptr);
  EXPECT_NE(single->pose, nullptr);
  EXPECT_EQ(single->secondPose, nullptr);
  AnimationValueSet* full = AnimationValueSet::Create(bindings, true, true, false, blobs);
  ASSERT_NE(full, nullptr);
  EXPECT_NE(full->secondPose, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(full->pose) % 16, 0u);

  plain->values->Floats()[1] = 2.5f;
  ValueMask::Fill(plain->written, 1);
  // The source has neither motion nor poses, so Copy must cope with their absence even though the
  // target has them and both flags are true.
  AnimationValueSet::Copy(plain, full, true, true, nullptr);
  EXPECT_FLOAT_EQ(full->values->Floats()[1], 2.5f);
  EXPECT_EQ(full->written->Floats()[2], 1);

  AnimationValueSet::Destroy(full, blobs);
  AnimationValueSet::Destroy(single, blobs);
  // The baseline was taken with the bindings and the plain set alive, so matching it also shows
  // that Destroy leaves the shared bindings alone.
  EXPECT_EQ(blobs.live, beforeFull);
  AnimationValueSet::Destroy(plain, blobs);
  AnimationValueSet::Destroy(nullptr, blobs);
  FreeValueBindingSet(bindings, blobs);
  EXPECT_EQ(blobs.live, 0);

  // Refused memory at any step keeps nothing.
  for (int64_t failAt = 0; failAt < 8; ++failAt) {
    TestBlobAllocator refusing;
    ValueBindingSet* owned = MakeValueBindingSet(kValueKindFloat, 2, refusing);
    ASSERT_NE(owned, nullptr);
    const int64_t base = refusing.live;
    // Counts from the allocations already made, so the binding set is never the one refused and
    // failAt 0 hits the first request of Create.
    refusing.failAt = refusing.allocations + failAt;
    ReportCapture reports;
    AnimationValueSet* set = AnimationValueSet::Create(owned, true, true, false, refusing);
    // Eight rounds may exceed what Create requests. A round in which nothing was refused holds a
    // complete set, which has to be destroyed before the live count is compared.
    if (refusing.refused != 0) {
      EXPECT_EQ(set, nullptr) << failAt;
    } else {
      AnimationValueSet::Destroy(set, refusing);
    }
    EXPECT_EQ(refusing.live, base) << failAt;
    // Ends the simulated refusals before the binding set is released.
    refusing.failAt = -1;
    FreeValueBindingSet(owned, refusing);
  }
}

}  // namespace
