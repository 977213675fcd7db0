// The response record: its first update, curve sampling at the ends, change durations, targets
// that do not change, the reset of apply 0, the reciprocal lanes, time going back, and 30 frames
// against the independent reference bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "terrain/tests/vegetation/response_record_reference.h"
#include "terrain/vegetation/vegetation_response_record.h"

namespace {

// Returns a record with its default settings and state. Construct must run before use, since the
// declaration alone is not relied on to set them.
VegetationResponseRecord NewRecord() {
  VegetationResponseRecord record;
  record.Construct();
  return record;
}

// Point i becomes first + step * i. A step of 0 makes the curve flat, so its sample is the same at
// every strength.
void Ramp(ResponseCurve& curve, float first, float step) {
  for (int i = 0; i < kResponseCurvePoints; ++i) curve.points[i] = first + step * static_cast<float>(i);
}

TEST(VegetationResponseRecord, TheFirstUpdateHasNoTimeStepButWritesTheOutputs) {
  VegetationResponseRecord record = NewRecord();
  Ramp(record.settings.parameters.phaseRateCurves[0], 2.0f, 1.0f);
  record.settings.parameters.lane7Value = 0.75f;
  // Starting at 50 shows that the first update does not count time from zero, which would put
  // phase 0 at 100 with a rate of 2.
  record.Update(1, 50.0);
  EXPECT_EQ(record.phases[0], 0.0f);
  EXPECT_EQ(record.phaseIncrements[0], 0.0f);
  EXPECT_EQ(record.outputs.lanes[0], 1.0f);
  EXPECT_EQ(record.outputs.lanes[7], 0.75f);
  EXPECT_EQ(record.outputs.lanes[59], 1.0f);
  record.Update(1, 50.5);
  EXPECT_EQ(record.phases[0], 1.0f);  // point 0 (rate 2) for half a second
  EXPECT_EQ(record.outputs.lanes[4], 1.0f);
}

TEST(VegetationResponseRecord, TheEffectiveStrengthSamplesTheEndPointsAloneAtAndBeyondTheEnds) {
  struct Case {
    float strength;
    float expected;
  };
  // Points 10, 20, ..., 100: 0 and below give point 0, 1 and above point 9.
  for (const Case c : {Case{0.0f, 10.0f}, Case{-3.0f, 10.0f}, Case{1.0f, 100.0f}, Case{7.0f, 100.0f},
                       Case{0.5f, 55.0f}}) {
    VegetationResponseRecord record = NewRecord();
    // With no change time the start and end coincide, and the next update takes the target
    // strength at once. A longer time could leave it partway after 0.1.
    record.settings.parameters.strengthChangeTime = 0.0f;
    Ramp(record.settings.parameters.lane5Curve, 10.0f, 10.0f);
    record.Update(1, 0.0);
    record.SetTarget({1.0f, 0.0f, 0.0f, c.strength});
    record.Update(1, 0.1);
    // Strength 0.5 falls at position 4.5, between the points 50 and 60, hence 55. Strengths -3 and
    // 7 are clamped first and give the end points 10 and 100.
    EXPECT_EQ(record.outputs.lanes[5], c.expected) << c.strength;
    EXPECT_EQ(record.outputs.lanes[3], c.strength < 0 ? 0.0f : (c.strength > 1 ? 1.0f : c.strength));
  }
}

TEST(VegetationResponseRecord, AReversalTakesTheFullDirectionTimeAndChangesStartAtTheLastUpdate) {
  VegetationResponseRecord record = NewRecord();
  record.settings.parameters.directionChangeTime = 3.0f;
  record.Update(1, 10.0);
  record.SetTarget({-1.0f, 0.0f, 0.0f, 0.0f});
  // SetTarget is given no time, so a change begins at the last update, here 10.
  EXPECT_EQ(record.directionChangeStart, 10.0);
  EXPECT_EQ(record.directionChangeEnd - record.directionChangeStart, 3.0 * kResponseUnitWide);
  // The midpoint of opposite directions has no length.
  EXPECT_EQ(record.midDirection[0], 0.0f);
  // A quarter turn takes the blend share plus half of the rest.
  VegetationResponseRecord turn = NewRecord();
  // A second record keeps the reversal above from affecting the direction and times of this turn.
  turn.settings.parameters.directionChangeTime = 3.0f;
  turn.Update(1, 10.0);
  turn.SetTarget({0.0f, 1.0f, 0.0f, 0.0f});
  // The directions are at right angles, so the share is 0.5 and the change lasts 0.75 + 1.5 = 2.25
  // of the 3.
  EXPECT_EQ(turn.directionChangeEnd - turn.directionChangeStart, 3.0 * 0.5 * 0.5 + 3.0 * 0.5);
}

TEST(VegetationResponseRecord, ATargetEqualToTheCurrentTargetChangesNothing) {
  VegetationResponseRecord record = NewRecord();
  record.Update(1, 0.0);
  record.SetTarget({0.0f, 0.0f, 1.0f, 0.8f});
  // Stops in the middle of the change. If the same target restarted it, the start time would move
  // from 0 to 0.3 and the comparison of the whole record would fail.
  record.Update(1, 0.3);
  ASSERT_TRUE(record.IsTransitioning());
  VegetationResponseRecord before = record;
  record.SetTarget({0.0f, 0.0f, 1.0f, 0.8f});
  EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
}

TEST(VegetationResponseRecord, ApplyZeroResetsTheListedLanesAndKeepsTheRest) {
  VegetationResponseRecord record = NewRecord();
  // A flat rate of 1 brings phase 3 to 2 after the two seconds below, a value that the update with
  // apply 0 must leave alone.
  Ramp(record.settings.parameters.phaseRateCurves[3], 1.0f, 0.0f);
  // The offset gives the tilt a length, so lane 23 has a value of its own to keep.
  record.settings.tiltOffset[1] = 2.0f;
  record.Update(1, 0.0);
  record.Update(1, 2.0);
  for (float& lane : record.outputs.lanes) lane = lane == 0.0f ? 5.0f : lane;  // mark the unwritten lanes
  const VegetationResponseRecord before = record;
  // With apply 0 the update still records the time, so a later step does not count the skipped
  // interval, but no phase moves.
  record.Update(0, 3.0);
  EXPECT_EQ(record.lastUpdateTime, 3.0);
  EXPECT_EQ(record.phases[3], before.phases[3]);
  EXPECT_EQ(record.phases[3], 2.0f);
  bool unit[60] = {};
  bool kept[60] = {};
  // Lanes fall into three groups: these become 1, the next list keeps its value and the rest
  // become 0. The 5 put into empty lanes above tells a kept lane from a cleared one.
  for (int n : {0, 6, 7, 34, 46, 59}) unit[n] = true;
  for (int n : {18, 19, 23, 27, 30, 31, 35, 43, 47, 55}) kept[n] = true;
  for (int n = 0; n < kResponseLaneCount; ++n) {
    const float expected = unit[n] ? 1.0f : kept[n] ? before.outputs.lanes[n] : 0.0f;
    EXPECT_EQ(record.outputs.lanes[n], expected) << "lane " << n;
  }
  EXPECT_NE(record.outputs.lanes[23], 0.0f);
}

TEST(VegetationResponseRecord, ReciprocalLanesHaveTheirFallbacks) {
  VegetationResponseRecord record = NewRecord();
  {
    ResponseParameterBlock& p = record.settings.parameters;
    // A zero divisor cannot be inverted, so lane 6 falls back to 1.
    p.lane6Divisor = 0.0f;
    // Half the floor is too small to invert, so lane 41 becomes 0 instead of a huge number.
    Ramp(p.phaseRateCurves[5], kResponseCurveFloor / 2, 0.0f);
    // This rate is above the floor and its reciprocal is 2, the factor expected in lane 53.
    Ramp(p.phaseRateCurves[8], 0.5f, 0.0f);
    Ramp(p.tripleA.curve1, 3.0f, 0.0f);
  }
  // Lane 25 samples the flat 3 and the flag multiplies it by the response scale. With a scale of 0
  // the result is 0, while an ignored flag would leave 3.
  record.settings.flags[kResponseFlagScaleLane25] = 1;
  record.settings.responseScale = 0.0f;
  record.Update(1, 0.0);
  EXPECT_EQ(record.outputs.lanes[6], 1.0f);
  EXPECT_EQ(record.outputs.lanes[41], 0.0f);
  EXPECT_EQ(record.outputs.lanes[53], static_cast<float>(2.0 * kResponseDefaultQuintupleValue0 * kResponseLaneScale));
  EXPECT_EQ(record.outputs.lanes[25], 0.0f);
  // A zero response scale and no offset leave no tilt.
  EXPECT_EQ(record.outputs.lanes[23], 0.0f);
}

TEST(VegetationResponseRecord, TimeGoingBackMovesThePhasesBack) {
  VegetationResponseRecord record = NewRecord();
  Ramp(record.settings.parameters.phaseRateCurves[9], 4.0f, 0.0f);
  record.Update(1, 5.0);
  record.Update(1, 6.0);
  EXPECT_EQ(record.phases[9], 4.0f);
  // The step is 5.5 - 6 = -0.5, and a rate of 4 turns it into an increment of -2, taking the phase
  // from 4 to 2.
  record.Update(1, 5.5);
  EXPECT_EQ(record.phaseIncrements[9], -2.0f);
  EXPECT_EQ(record.phases[9], 2.0f);
  EXPECT_EQ(record.outputs.lanes[56], 2.0f);
}

TEST(VegetationResponseRecord, ThirtyFramesEqualTheReferenceBitForBit) {
  VegetationResponseRecord record = NewRecord();
  ResponseParameterBlock& p = record.settings.parameters;
  // Most values from here on have no exact binary form, so a rounding done in a different place
  // shows up in the compared bits.
  p.strengthChangeTime = 0.7f;
  p.directionChangeTime = 1.3f;
  p.tiltBias = 0.3f;
  p.tiltScale = 1.7f;
  for (int k = 0; k < 10; ++k) Ramp(p.phaseRateCurves[k], 0.1f * static_cast<float>(k), 0.37f);
  p.lane6Divisor = 3.0f;
  Ramp(p.lane5Curve, 1.0f, -0.11f);
  Ramp(p.lane24Curve, 0.2f, 0.05f);
  Ramp(p.tripleA.curve0, 0.3f, 0.21f);
  Ramp(p.tripleA.curve1, 0.9f, -0.07f);
  Ramp(p.tripleA.curve2, 0.4f, 0.13f);
  Ramp(p.tripleB.curve1, 1.1f, 0.03f);
  for (int c = 0; c < 5; ++c) Ramp(p.quintupleA.curves[c], 0.05f * c, 0.17f);
  for (int c = 0; c < 5; ++c) Ramp(p.quintupleB.curves[c], 0.5f, -0.03f * c);
  Ramp(p.lane57Curve, 2.0f, 0.5f);
  record.settings.tiltOffset[0] = 0.25f;
  record.settings.tiltOffset[2] = -0.5f;
  record.settings.responseScale = 1.3f;
  // Makes lane 26 take the path that multiplies by the response scale, which is 1.3 and so changes
  // the result.
  record.settings.flags[kResponseFlagScaleLane26] = 1;

  ReferenceResponse reference;
  // The reference gets its own copy of the bytes, so this has to follow the last change to the
  // settings.
  std::memcpy(reference.settings, &record.settings, sizeof reference.settings);
  const ResponseTarget targets[] = {{1, 0, 0, 0.4f},     {0, 0, 1, 0.9f},  {-1, 0, 0, 1.5f},
                                    {0.6f, 0.8f, 0, 0.2f}, {0, -1, 0, 0.0f}, {0.6f, 0.8f, 0, 0.65f}};
  double time = 2.0;
  for (int frame = 0; frame < 30; ++frame) {
    // Targets change at frames 1, 6, 11 and so on to 26, so each of the six is used once. Frame 0
    // runs first to give both sides an update time from which changes can start.
    if (frame % 5 == 1) {
      const ResponseTarget& t = targets[(frame / 5) % 6];
      record.SetTarget(t);
      reference.Target(t.x, t.y, t.z, t.strength);
    }
    // Steps of 0.05, 0.06 and 0.07 add up to about 0.3 between targets. That is less than half of
    // either change time, so later targets arrive while a change is still running.
    time += 0.05 + 0.01 * (frame % 3);
    record.Update(1, time);
    reference.Step(time);
    // Comparing bytes tells 0 from -0, which a float comparison would let pass. The assertion
    // stops at the first frame that differs, because later frames build on its state.
    ASSERT_EQ(std::memcmp(record.outputs.lanes, reference.lanes, sizeof reference.lanes), 0) << "frame " << frame;
    ASSERT_EQ(std::memcmp(record.phases, reference.phases, sizeof reference.phases), 0) << "frame " << frame;
    ASSERT_EQ(std::memcmp(record.currentDirection, reference.direction, sizeof reference.direction), 0);
    ASSERT_EQ(std::memcmp(&record.currentStrength, &reference.strength, 4), 0);
    ASSERT_EQ(std::memcmp(record.midDirection, reference.middle, sizeof reference.middle), 0);
    ASSERT_EQ(record.directionChangeEnd, reference.directionEnd);
    ASSERT_EQ(record.strengthChangeEnd, reference.strengthEnd);
  }
  // The reference's numbers after the last frame, pinned when it was written.
  struct Pin {
    // Fixed bits catch a change made to both implementations alike, which comparing them with each
    // other cannot show.
    const float* value;
    uint32_t bits;
  };
  const float* lanes = record.outputs.lanes;
  for (const Pin pin : {Pin{lanes + 0, 0x3f556e19}, Pin{lanes + 1, 0x3e3e8568}, Pin{lanes + 2, 0x3f0518fb},
                        Pin{lanes + 3, 0x3ef45456}, Pin{lanes + 20, 0x3f5d4d01}, Pin{lanes + 23, 0x400ef2cb},
                        Pin{lanes + 25, 0x3f196fad}, Pin{lanes + 41, 0x40407cb0}, Pin{lanes + 53, 0x402850fc},
                        Pin{record.phases + 0, 0x403a356c}, Pin{record.phases + 9, 0x408f811d}}) {
    EXPECT_EQ(std::bit_cast<uint32_t>(*pin.value), pin.bits) << "word " << (pin.value - lanes);
  }
}

}  // namespace
