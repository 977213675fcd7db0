/*
 * Runs a FrameClock against fake real time, so the expected times are exact numbers. The fixture
 * installs a time source that reads the global gNow, then builds and resets the clock. Frame moves
 * gNow and calls Update, while FixedSteps drains StepFixedTime as a frame loop would. The later
 * tests build further clocks and fill them from a snapshot or from stored bytes, then compare them
 * with the source clock or with the allowed limits.
 */
#include "app/frame_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "serialization/tests/stored_object.h"

namespace {

// Globals, because the lambdas in kFakeTime capture nothing and so can't reach the fixture's
// members.
double gNow = 100.0;
double gSlept = 0.0;
// Sleeping moves the fake time by the amount asked for, so code that reads the time after a wait
// sees that wait as elapsed.
const FrameClockTimeSource kFakeTime = {[] { return gNow; }, [](double seconds) {
                                          gSlept += seconds;
                                          gNow += seconds;
                                        }};

std::vector<std::string> gErrors;
void ListenForErrors(const CoreString* message, const CoreString*, int32_t, uint8_t) {
  gErrors.push_back(message->CStr());
}

class FrameClockTest : public testing::Test {
 protected:
  // The globals outlive a test, so they are set again here. The source goes in before the clock is
  // built and reset, so that the reset reads 100.0 and not the machine's time.
  void SetUp() override {
    gNow = 100.0;
    gSlept = 0.0;
    SetFrameClockTimeSource(&kFakeTime);
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->ResetToDefaults();
    clock->ResetTime(true);
  }
  void TearDown() override {
    delete clock;
    SetFrameClockTimeSource(nullptr);
  }
  // One frame: real time moves by seconds, then the clock updates.
  void Frame(double seconds) {
    gNow += seconds;
    clock->Update();
  }
  // Counts the fixed steps the current frame allows. The last call, the one that returns false,
  // also puts the frame's time back into clock->current, so the loop must run until it fails.
  int FixedSteps() {
    int steps = 0;
    while (clock->StepFixedTime()) ++steps;
    return steps;
  }
  FrameClock* clock = nullptr;
};

}  // namespace

// A reset leaves one step pending, which runs at time zero without adding the fixed delta. During
// a step, current holds the fixed time; the refused second call switches it back to the frame
// time.
TEST_F(FrameClockTest, TheFirstFixedStepAfterAResetIsAtTimeZero) {
  EXPECT_TRUE(clock->StepFixedTime());
  EXPECT_EQ(clock->fixed.time, 0.0);
  EXPECT_TRUE(clock->inFixedStep);
  EXPECT_EQ(clock->current.time, 0.0);
  EXPECT_FALSE(clock->StepFixedTime());  // frame time has not reached the fixed delta
  EXPECT_FALSE(clock->inFixedStep);
  EXPECT_EQ(clock->current.time, clock->frame.time);
}

TEST_F(FrameClockTest, UpdatesAfterAResetSkipThenUseTheNominalDeltaThenRealTime) {
  Frame(0.5);
  EXPECT_EQ(clock->frame.time, 0.0);  // counted only
  EXPECT_EQ(clock->frameCount, 1);
  clock->SetTimeScale(2.0f);
  Frame(0.5);
  // Half a second of real time passed, but the second update after a reset ignores it and adds the
  // nominal delta times the scale of 2.
  EXPECT_NEAR(clock->frame.time, 2.0 * kNominalDelta, 1e-9);
  clock->SetTimeScale(1.0f);
  Frame(0.01);
  EXPECT_NEAR(clock->frame.time, 2.0 * kNominalDelta + 0.01, 1e-9);
  EXPECT_NEAR(clock->frame.delta, 0.01, 1e-6);
  // The rate is the reciprocal of the delta: 1 / 0.01 = 100.
  EXPECT_NEAR(clock->frame.rate, 100.0, 1e-2);
  EXPECT_EQ(clock->frameCount, 3);
  EXPECT_EQ(clock->secondFrameCount, 3);
}

TEST_F(FrameClockTest, LongFramesAdvanceByTheScaledMaximumWithNoCatchUp) {
  Frame(0.0);
  Frame(0.0);  // past the reset's two special frames
  double start = clock->frame.time;
  clock->SetTimeScale(0.5f);
  // The limit applies before the scale: 5 s is cut to maximumDelta and then halved.
  Frame(5.0);
  EXPECT_NEAR(clock->frame.time - start, clock->maximumDelta * 0.5, 1e-6);
  double after = clock->frame.time;
  Frame(0.01);  // the lost time is never made up
  EXPECT_NEAR(clock->frame.time - after, 0.005, 1e-6);
  int steps = FixedSteps();
  // Steps start at time zero, so about frame.time / fixed.delta of them fit. The extra 2 allows
  // for the step at zero and for rounding.
  EXPECT_LE(steps, static_cast<int>(clock->frame.time / clock->fixed.delta) + 2);
}

TEST_F(FrameClockTest, CaptureRateAddsExactlyItsIntervalAndTimeScaleZeroStops) {
  // A capture rate also overrides the two special updates after a reset: the very first pass of
  // the loop already adds 1/30 s.
  clock->SetCaptureFrameRate(30);
  for (int i = 0; i < 3; ++i) {
    double before = clock->frame.time;
    Frame(i * 0.7);  // real time does not matter
    EXPECT_DOUBLE_EQ(clock->frame.time - before, 1.0 / 30.0);
  }
  clock->SetCaptureFrameRate(0);
  Frame(0.0);
  clock->SetTimeScale(0.0f);
  double before = clock->frame.time;
  Frame(0.1);
  EXPECT_EQ(clock->frame.time, before);
  EXPECT_EQ(clock->frame.delta, 0.0f);
  // A zero delta has no reciprocal, so the rate falls back to 1.
  EXPECT_EQ(clock->frame.rate, 1.0f);
}

TEST_F(FrameClockTest, SettersCorrectOrRefuse) {
  ASSERT_TRUE(AddReportListener(&ListenForErrors));
  gErrors.clear();
  // A negative scale is refused with one error and the old value of 1 stays.
  clock->SetTimeScale(-1.0f);
  EXPECT_EQ(clock->timeScale, 1.0f);
  EXPECT_EQ(gErrors.size(), 1u);
  RemoveReportListener(&ListenForErrors);

  // The maximum delta may not fall below the fixed delta, or a frame could be cut shorter than one
  // fixed step. 0.001 is therefore raised to the fixed delta, and raising the fixed delta below
  // pulls the maximum up with it.
  clock->SetMaximumDelta(0.001f);
  EXPECT_EQ(clock->maximumDelta, clock->fixed.delta);
  clock->SetFixedDelta(0.5f);
  EXPECT_EQ(clock->fixed.delta, 0.5f);
  EXPECT_EQ(clock->fixed.rate, 2.0f);
  EXPECT_EQ(clock->maximumDelta, 0.5f);  // raised to the fixed delta
  clock->SetFixedDelta(1e-9f);
  EXPECT_EQ(clock->fixed.delta, kMinimumFixedDelta);
  clock->SetMaximumParticleDelta(0.0f);
  EXPECT_EQ(clock->maximumParticleDelta, kMinimumFixedDelta);

  // A frozen clock still counts the frame, though its time stands still.
  clock->frozen = true;
  double before = clock->frame.time;
  Frame(1.0);
  EXPECT_EQ(clock->frame.time, before);
  EXPECT_EQ(clock->frameCount, 1);
}

TEST_F(FrameClockTest, LevelLoadsSkipOnceAndCountFromTheLoad) {
  Frame(0.0);
  Frame(0.0);
  Frame(0.25);
  // Unlike a reset, a level load keeps the frame time. The next update adds nothing and the one
  // after adds the nominal delta, so the 3 s spent on each never reach the game time.
  clock->MarkLevelLoaded();
  EXPECT_NEAR(clock->GetTimeSinceLevelLoad(), 0.0, 1e-9);
  double before = clock->frame.time;
  Frame(3.0);
  EXPECT_EQ(clock->frame.time, before);
  Frame(3.0);
  EXPECT_NEAR(clock->frame.time - before, kNominalDelta, 1e-9);
}

TEST_F(FrameClockTest, PacingSleepsToTheIntervalAndNeverWaitsWithoutARate) {
  // A rate of zero means no pacing, but the time is still recorded, as the next interval is
  // measured from it.
  clock->WaitForFrameInterval(0.0f);
  EXPECT_EQ(gSlept, 0.0);
  EXPECT_EQ(clock->lastPacingTime, gNow);
  gNow += 0.004;
  clock->WaitForFrameInterval(100.0f);  // 10 ms interval, 4 ms gone
  EXPECT_NEAR(gSlept, 0.01 - kFramePacingMargin - 0.004, 1e-9);
  gNow += 0.05;  // late
  double late = gNow;
  clock->WaitForFrameInterval(100.0f);
  // After a late frame the next interval starts at the actual time, so the delay isn't carried
  // forward as a debt.
  EXPECT_EQ(clock->lastPacingTime, late);
}

TEST_F(FrameClockTest, SnapshotIs177BytesAndRestoresEveryField) {
  Frame(0.0);
  Frame(0.0);
  Frame(0.3);
  clock->SetCaptureFrameRate(24);
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  ASSERT_TRUE(bytes.PushBack(0xAB));  // the snapshot appends
  ASSERT_TRUE(clock->WriteStateSnapshot(bytes));
  EXPECT_EQ(bytes.size, 1 + kFrameClockSnapshotSize);
  int32_t frameCount;
  // The frame count lies 3 bytes into the snapshot, after the 1 byte put in front of it.
  std::memcpy(&frameCount, bytes.data + 1 + 3, 4);
  EXPECT_EQ(frameCount, 3);

  FrameClock restored(kMemoryTagDefault, 0);
  size_t offset = 1;
  ASSERT_TRUE(restored.ReadStateSnapshot(bytes.data, bytes.size, offset));
  EXPECT_EQ(offset, bytes.size);
  EXPECT_EQ(restored.frameCount, 3);
  EXPECT_EQ(restored.captureFrameRate, 24);
  EXPECT_EQ(restored.frame.time, clock->frame.time);
  EXPECT_EQ(restored.current.delta, clock->current.delta);
  EXPECT_EQ(restored.startTime, clock->startTime);
  // Starting one byte further on leaves too little data. The read must refuse and leave the offset
  // where it was, so that a caller can tell nothing was consumed.
  offset = 2;
  EXPECT_FALSE(restored.ReadStateSnapshot(bytes.data, bytes.size, offset));  // one byte short
  EXPECT_EQ(offset, 2u);
  bytes.FreeStorage();
}

TEST_F(FrameClockTest, TheFourStoredFieldsRoundTripAndAreValidated) {
  clock->SetFixedDelta(0.01f);
  clock->SetTimeScale(3.0f);
  // The same stored object is read back along two paths, binary and by field name, and both must
  // give the same values.
  StoredObject stored;
  stored.Store(*clock, "FrameClock");
  EXPECT_EQ(stored.Size(), 16u);
  FrameClock read(kMemoryTagDefault, 0);
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_EQ(read.fixed.delta, 0.01f);
  EXPECT_EQ(read.timeScale, 3.0f);
  FrameClock named(kMemoryTagDefault, 0);
  stored.ReadNamed(named, "FrameClock");
  EXPECT_EQ(named.timeScale, 3.0f);
  EXPECT_EQ(named.maximumDelta, clock->maximumDelta);

  read.fixed.delta = 50.0f;  // out of range, as a damaged file might hold
  read.maximumDelta = 0.0f;
  // The fixed delta is limited first and the maximum delta is then raised to it, so 50 and 0 both
  // end at kMaximumFixedDelta. The smoothed delta and rate follow from the corrected value.
  read.CheckConsistency();
  read.CompleteSetup(0);
  EXPECT_EQ(read.fixed.delta, kMaximumFixedDelta);
  EXPECT_EQ(read.maximumDelta, kMaximumFixedDelta);
  EXPECT_EQ(read.fixed.smoothedDelta, kMaximumFixedDelta);
  EXPECT_EQ(read.fixed.rate, 1.0f / kMaximumFixedDelta);
}

TEST_F(FrameClockTest, AZeroedStoredClockIsClampedOnActivationWithAWarning) {
  // A damaged install's clock: all four stored fields zero. Activation alone (no validation pass)
  // must still leave a fixed step that advances.
  const std::vector<uint8_t> zeroed(16, 0);
  StoredObject stored;
  stored.SetBytes(zeroed);
  FrameClock read(kMemoryTagDefault, 0);
  stored.ReadBinary<BinaryReader>(read);
  // Reading keeps the zero as it is; the correction happens in CompleteSetup.
  ASSERT_EQ(read.fixed.delta, 0.0f);
  ReportCapture reports;
  read.CompleteSetup(0);
  EXPECT_EQ(read.fixed.delta, kMinimumFixedDelta);
  EXPECT_EQ(read.fixed.rate, 1.0f / kMinimumFixedDelta);
  EXPECT_GE(read.maximumDelta, kMinimumFixedDelta);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags & kReportWarning, kReportWarning);
  // Puts the frame time ahead by hand and drops the pending step at time zero, so the next step
  // has to add the fixed delta. With a delta of zero it would succeed forever without advancing.
  read.frame.time = 1.0;
  read.pendingStep = false;
  ASSERT_TRUE(read.StepFixedTime());
  EXPECT_GT(read.fixed.time, 0.0);
}

// A delta of kDeltaEpsilon itself already counts as zero, so the boundary gives 1 and not a huge
// rate.
TEST(FrameClockRateTest, ReciprocalOfDelta) {
  EXPECT_EQ(ReciprocalOfDelta(0.5f), 2.0f);
  EXPECT_EQ(ReciprocalOfDelta(0.0f), 1.0f);
  EXPECT_EQ(ReciprocalOfDelta(kDeltaEpsilon), 1.0f);
}

// Damaged stored time scales (the second: 1.0 with two bits flipped, a NaN): each is replaced with
// a warning, and a long frame then ends its fixed steps.
TEST_F(FrameClockTest, ADamagedStoredTimeScaleIsReplacedAndTheFixedStepsEnd) {
  struct Case {
    std::vector<uint8_t> scaleBytes;
    float expected;
  };
  const Case cases[] = {{{0x01, 0x00, 0x80, 0x7f}, 1.0f},  // NaN
                        {{0x00, 0x00, 0x80, 0x7f}, kMaximumTimeScale},  // +infinity
                        {{0x00, 0x00, 0x80, 0xbf}, 1.0f}};  // -1
  // The scale is the third of the four stored floats. Infinity is cut to the maximum, while NaN
  // and a negative value have no nearest sensible limit and become 1.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = {0x0a, 0xd7, 0xa3, 0x3c, 0xab, 0xaa, 0xaa, 0x3e};  // 0.02 s, 1/3 s
    bytes.insert(bytes.end(), c.scaleBytes.begin(), c.scaleBytes.end());
    bytes.insert(bytes.end(), {0x8f, 0xc2, 0xf5, 0x3c});  // 0.03 s
    StoredObject stored;
    stored.SetBytes(bytes);
    FrameClock read(kMemoryTagDefault, 0);
    stored.ReadBinary<BinaryReader>(read);
    ReportCapture reports;
    read.CompleteSetup(0);
    EXPECT_EQ(read.timeScale, c.expected);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags & kReportWarning, kReportWarning);
    read.ResetTime(true);
    // The count of 100000 stops the loop below if the steps would not end. With a scale of 1 the
    // bound is 1/3 / 0.02 + 2, cut to 18 steps a frame, or 72 for the four frames.
    int steps = 0;
    for (int frame = 0; frame < 4; ++frame) {
      gNow += 1.0;
      read.Update();
      while (read.StepFixedTime() && steps <= 100000) ++steps;
    }
    // At most the scaled maximum frame time per frame, in steps of the fixed delta.
    EXPECT_LE(steps, 4 * static_cast<int>(read.maximumDelta * read.timeScale / read.fixed.delta + 2));
    EXPECT_GT(steps, 0);
  }
}
