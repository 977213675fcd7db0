// Zones at a bounds: reach and strength of spherical zones, the pulse, the sums per mode and the
// order in which the list is walked.
#include <gtest/gtest.h>

#include <cmath>

#include "terrain/tests/vegetation/vegetation_test_support.h"
#include "terrain/vegetation/zone_evaluation.h"

namespace {

const AABB kBox{{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 1.0f}};

using ZoneEvaluation = VegetationFixture;

TEST_F(ZoneEvaluation, ASphericalZoneActsInsideItsReachAndNotAtItsRadius) {
  ZoneComponent* inside = NewZone(kZoneModeSpherical, {0.5f, -1.0f, 0.0f}, 2.0f, 3.0f);
  float out[4] = {9, 9, 9, 9};
  ASSERT_TRUE(EvaluateZone(*inside, kBox, out));
  // Full strength (not weighted by the falloff), pointing from the zone to the sample point.
  EXPECT_EQ(out[3], 2.0f);
  const Float3 p = ZoneSamplePoint(kBox);
  EXPECT_EQ(p.y, 1.0f);  // centre + height x the sample fraction
  const double dx = p.x - 0.5, dy = p.y + 1.0, length = std::sqrt(dx * dx + dy * dy);
  EXPECT_NEAR(out[0], dx / length, 1e-6);
  EXPECT_NEAR(out[1], dy / length, 1e-6);
  EXPECT_EQ(out[2], 0.0f);

  // The pulsed contribution of a zone whose centre is inside has weight p, the pulse itself.
  inside->pulseAmplitude = 0.0f;
  float pulsed[4];
  EvaluatePulsedZone(*inside, pulsed, kBox, 1.25f);
  EXPECT_EQ(pulsed[3], inside->auxiliaryStrength);  // amplitude 0: the pulse is the unit constant
  EXPECT_FLOAT_EQ(pulsed[1], 2.0f * out[1]);
  inside->pulseAmplitude = 0.5f;
  inside->pulseRate = 0.0f;
  EvaluatePulsedZone(*inside, pulsed, kBox, 1.25f);
  const double x = static_cast<float>(p.x * kZonePulseSpatialScale + p.z * kZonePulseSpatialScale);
  const float pulse = static_cast<float>(
      static_cast<float>((static_cast<float>(std::cos(static_cast<float>(x * kZonePulseHarmonicA))) +
                          static_cast<float>(std::cos(x)) +
                          static_cast<float>(std::cos(static_cast<float>(x * kZonePulseHarmonicB)))) *
                         kZonePulseGain) * 0.5 + 1.0);
  EXPECT_EQ(pulsed[3], pulse);

  // Exactly its radius from the box (f = 0): no reach, output untouched, pulsed sum zero.
  ZoneComponent* edge = NewZone(kZoneModeSpherical, {4.0f, 0.0f, 0.0f}, 1.0f, 3.0f);
  float untouched[4] = {7, 7, 7, 7};
  EXPECT_FALSE(EvaluateZone(*edge, kBox, untouched));
  EXPECT_EQ(untouched[0], 7.0f);
  EvaluatePulsedZone(*edge, pulsed, kBox, 0.5f);
  EXPECT_EQ(pulsed[0], 0.0f);
  EXPECT_EQ(pulsed[3], 0.0f);
  // Radius 0 reaches nothing, even from inside.
  inside->radius = 0.0f;
  EXPECT_FALSE(EvaluateZone(*inside, kBox, untouched));
}

TEST_F(ZoneEvaluation, ADirectionalZonePushesAlongItsEntitysForwardAxis) {
  ZoneComponent* zone = NewZone(kZoneModeDirectional, {100.0f, 0.0f, 0.0f}, 3.0f);
  float out[4];
  ASSERT_TRUE(EvaluateZone(*zone, kBox, out));
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2], 1.0f);
  EXPECT_EQ(out[3], 3.0f);
  GetTransformOfEntity(zone->GetOwner())->SetWorldRotation({0.0f, 0.70710678f, 0.0f, 0.70710678f});
  ASSERT_TRUE(EvaluateZone(*zone, kBox, out));
  EXPECT_NEAR(out[0], 1.0f, 1e-6);
  EXPECT_NEAR(out[2], 0.0f, 1e-6);
}

TEST_F(ZoneEvaluation, SumsTakeTheirModeAndAnOtherModeCountsAsSphericalOnlyWhenPulsed) {
  float pulsed[4] = {9, 9, 9, 9};
  SumPulsedZoneVectors(GetZoneList(), pulsed, kBox);
  EXPECT_EQ(pulsed[0], 0.0f);
  EXPECT_EQ(pulsed[3], 0.0f);
  Float3 empty = SumZoneVectors(kBox, 0);
  EXPECT_EQ(empty.x, 0.0f);
  EXPECT_EQ(empty.z, 0.0f);

  ZoneComponent* other = NewZone(2, {0.0f, 0.0f, 0.0f}, 1.0f, 5.0f);
  other->pulseAmplitude = 0.0f;
  for (int mode : {0, 1}) {
    const Float3 sum = SumZoneVectors(kBox, mode);
    EXPECT_EQ(sum.x, 0.0f);
    EXPECT_EQ(sum.y, 0.0f);
    EXPECT_EQ(sum.z, 0.0f);
  }
  SumPulsedZoneVectors(GetZoneList(), pulsed, kBox);
  // From (0, 0, 0) up to the sample point (0, 1, 0), falloff 1, pulse 1.
  EXPECT_EQ(pulsed[1], 1.0f);
  EXPECT_EQ(pulsed[3], 1.0f);

  NewZone(kZoneModeDirectional, {0.0f, 0.0f, 0.0f}, 0.5f);
  NewZone(kZoneModeDirectional, {0.0f, 0.0f, 0.0f}, 0.25f);
  EXPECT_EQ(SumZoneVectors(kBox, 0).z, 0.75f);
  other->BecameInactive();
  for (int i = 0; i < 4; ++i) pulsed[i] = 0.0f;
  SumPulsedZoneVectors(GetZoneList(), pulsed, kBox);
  EXPECT_EQ(pulsed[1], 0.0f);
}

TEST_F(ZoneEvaluation, ZonesAreVisitedInTheOrderTheyWereAddedAndAReAddedZoneMovesToTheEnd) {
  // Rounding to f32 after every sum makes the order visible: 1 + 2^-24 + 2^-24 stays 1, while
  // 2^-24 + 2^-24 + 1 does not.
  const float tiny = std::ldexp(1.0f, -24);
  ZoneComponent* a = NewZone(kZoneModeDirectional, {0, 0, 0}, tiny);
  ZoneComponent* b = NewZone(kZoneModeDirectional, {0, 0, 0}, tiny);
  ZoneComponent* big = NewZone(kZoneModeDirectional, {0, 0, 0}, 1.0f);
  const float smallFirst = SumZoneVectors(kBox, 0).z;
  EXPECT_EQ(smallFirst, 1.0f + 2.0f * tiny);
  a->BecameActive();
  b->BecameActive();
  EXPECT_EQ(SumZoneVectors(kBox, 0).z, 1.0f);
  (void)big;
}

}  // namespace
