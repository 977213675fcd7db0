// The records the controller component keeps between evaluations: the root state and the
// per-evaluation settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "animation/rig/root_state_record.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/values/human_motion_settings.h"

namespace {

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
  EXPECT_TRUE(RootStateRecord::KeepFlagIfZero(record, -0.0f));
  EXPECT_EQ(record->firstFrame, 1);
  EXPECT_FALSE(RootStateRecord::KeepFlagIfZero(record, 0.016f));
  EXPECT_EQ(record->firstFrame, 0);
  blobs.Free(record);

  TestBlobAllocator refusing;
  refusing.failAt = 0;
  EXPECT_EQ(RootStateRecord::Create(refusing), nullptr);
  EXPECT_EQ(HumanMotionSettings::Create(refusing), nullptr);
}

TEST(EvaluationRecords, MotionSettingsStartWithoutTargetAtFullTime) {
  TestBlobAllocator blobs;
  HumanMotionSettings* settings = HumanMotionSettings::Create(blobs);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->timeStep, 0.0f);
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
