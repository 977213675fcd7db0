// The spin by age and spin by speed modules: the four rate kernels, the per-particle sign, the speed
// mapping, the integrated form, the stream requests, the stored forms and the properties.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/modules/spin_modules.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/values/stored_form_support.h"

namespace {

// count particles with ages i / (count + 1), seeds 300 + 104729 i, lifetime 3, angular velocity.
void FillSpinParticles(ParticleBuffer& buffer, int32_t count, bool threeD = false) {
  if (threeD) buffer.Enable3DRotation();
  buffer.EnableAngularVelocity();
  // An ASSERT_ macro needs a void function and, when it fails, returns from this helper only. The
  // four spare entries leave room for the padding at the end, which adds at most three: 10
  // particles pad to 12.
  ASSERT_TRUE(buffer.Reserve(count + 4));
  ASSERT_TRUE(buffer.Resize(count));
  for (int32_t i = 0; i < count; ++i) {
    // With count 4 the ages are 0.2, 0.4, 0.6 and 0.8, so no particle sits exactly at 0 or 1.
    buffer.normalizedAge[i] = static_cast<float>(i + 1) / static_cast<float>(count + 1);
    buffer.randomSeed[i] = 300u + 104729u * static_cast<uint32_t>(i);
    buffer.inverseLifetime[i] = 1.0f / 3.0f;
    buffer.velocityX[i] = buffer.velocityY[i] = buffer.velocityZ[i] = 0.0f;
    buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
    // The spin code adds to these streams, so a test that reuses a buffer calls this helper again
    // to start from zero.
    buffer.rotationZ[i] = buffer.angularVelocityZ[i] = 0.0f;
    if (threeD) buffer.rotationX[i] = buffer.rotationY[i] = buffer.angularVelocityX[i] = buffer.angularVelocityY[i] = 0.0f;
  }
  buffer.PadToMultipleOfFour();
}

// The sign a particle's seed gives under a flip chance, by the seeding rule of the generators.
float ExpectedSign(uint32_t seed, uint32_t offset, float flipChance) {
  // The comparison is strict, so a fraction equal to the chance mirrors. The spin code has to draw
  // with the same offset and the same comparison, or the expected signs drift from the real ones.
  return flipChance < RandomFractionFromSeed(seed + offset) ? kFlipKeep : kFlipMirror;
}

// UpdateStep accumulates: a rate of 90 gives +-90, +-180, then +-270, with the sign fixed by the
// seed and so unchanged between steps. These values are exact in float, which allows EXPECT_EQ.
// The end index 12 is the 10 particles rounded up to whole groups of four. Only the Z rate is set,
// so X and Y must stay at zero.
TEST(SpinModules, AgeSpinConstantAddsASignedRatePerStep) {
  ParticleBuffer buffer;
  FillSpinParticles(buffer, 10, true);
  AgeSpinModule spin;
  spin.rotationRateZ.SetScalar(90.0f);
  const __m128 flip = _mm_set1_ps(0.5f);
  std::vector<float> first(10);
  for (int step = 1; step <= 3; ++step) {
    spin.UpdateStep(buffer, flip, 0, 12);
    for (int i = 0; i < 10; ++i) {
      const float sign = ExpectedSign(buffer.randomSeed[i], kLifetimeRotationSeedOffsets[1][0], 0.5f);
      EXPECT_EQ(buffer.angularVelocityZ[i], 90.0f * sign * step) << i;
      EXPECT_EQ(buffer.angularVelocityX[i], 0.0f);
      EXPECT_EQ(buffer.angularVelocityY[i], 0.0f);
    }
  }
  // Both signs must occur among the ten seeds; otherwise a kernel that ignored the seed could
  // still match the expected values.
  int mirrored = 0;
  for (int i = 0; i < 10; ++i) mirrored += buffer.angularVelocityZ[i] < 0.0f ? 1 : 0;
  EXPECT_GT(mirrored, 0);
  EXPECT_LT(mirrored, 10);

  // Flip chance 1 mirrors every particle, 0 keeps every one.
  for (float chance : {1.0f, 0.0f}) {
    // Refilling zeroes the +-270 left by the three steps above, so a single step shows the bare
    // rate.
    FillSpinParticles(buffer, 10, true);
    spin.UpdateStep(buffer, _mm_set1_ps(chance), 0, 12);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer.angularVelocityZ[i], chance == 1.0f ? -90.0f : 90.0f) << i;
  }
}

// Each mode runs with the segments flag as set up and with it cleared, and both settings must give
// the same rates. For six particles the first age is 1/7, so mode 1 expects 8/7, about 1.143, and
// mode 2 scales that by the particle's r.
TEST(SpinModules, SeparateAxesAndCurveKernels) {
  // Ramp curves of scalar 8: the rate at age a is 8a (mode 1), 8a r (mode 2 against a flat 0).
  for (int16_t mode : {kRangeCurveCurve, kRangeCurveRandomBetweenCurves}) {
    for (bool valid : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " segments " << valid);
      AgeSpinModule spin;
      spin.perAxisCurves = true;
      for (RangeCurve* c : {&spin.rotationRateX, &spin.rotationRateY, &spin.rotationRateZ}) {
        SetRampCurve(c->maxCurve, c->maxSegments);
        SetFlatCurve(c->minCurve, c->minSegments, 0.0f);
        c->mode = mode;
        c->SetScalar(8.0f);
        // Cleared last, after the curve and scalar setters, so the flag is zero when UpdateStep
        // runs.
        if (!valid) c->segmentsValid = 0;
      }
      ParticleBuffer buffer;
      FillSpinParticles(buffer, 6, true);
      spin.UpdateStep(buffer, _mm_set1_ps(0.0f), 0, 8);
      for (int i = 0; i < 6; ++i) {
        // One random fraction and one sign are drawn per particle and shared by the three axes, so
        // all three streams are compared with the same rate.
        const float r = RandomFractionFromSeed(buffer.randomSeed[i] + kLifetimeRotationSeedOffsets[0][0]);
        const float sign = ExpectedSign(buffer.randomSeed[i], kLifetimeRotationSeedOffsets[1][0], 0.0f);
        const float rate = 8.0f * buffer.normalizedAge[i] * (mode == kRangeCurveCurve ? 1.0f : r);
        for (const ParticleStream* s : {&buffer.angularVelocityX, &buffer.angularVelocityY, &buffer.angularVelocityZ}) {
          EXPECT_NEAR(s->data[i], sign * rate, 1e-4f) << i;
        }
      }
    }
  }
}

TEST(SpinModules, SpeedSpinMapsTheSpeedThroughItsRange) {
  SpeedSpinModule spin;
  spin.speedRange = Float2{0.0f, 10.0f};
  SetRampCurve(spin.rotationRateZ.maxCurve, spin.rotationRateZ.maxSegments);
  spin.rotationRateZ.mode = kRangeCurveCurve;
  spin.rotationRateZ.SetScalar(100.0f);
  ParticleBuffer buffer;
  FillSpinParticles(buffer, 4);
  // The two velocity streams are summed before the length is taken: (3, 4, 0) has length 5, and 5
  // / 10 gives time 0.5 and rate 50. Particles 2 and 3 stay at rest, so their time and rate are 0.
  buffer.velocityX[0] = 3.0f;
  buffer.moduleVelocityY[0] = 4.0f;  // speed 5: curve time 0.5
  buffer.velocityX[1] = 40.0f;       // above the range: time 1
  spin.UpdateStep(buffer, _mm_set1_ps(0.5f), 0, 4);
  for (int i = 0; i < 4; ++i) {
    const float sign = ExpectedSign(buffer.randomSeed[i], kSpeedRotationSeedOffsets[1][0], 0.5f);
    const float expected = i == 0 ? 50.0f : (i == 1 ? 100.0f * kSpeedTimeUpperBound : 0.0f);
    EXPECT_NEAR(buffer.angularVelocityZ[i], sign * expected, 1e-3f) << i;
  }
}

// Angular velocity is never enabled here, so its data pointer is null and both modules have to
// return without touching it. The rotationZ values of 1 would reveal a write to the wrong stream.
TEST(SpinModules, ABufferWithoutAngularVelocityIsNotWritten) {
  ParticleBuffer buffer;
  ASSERT_TRUE(buffer.Reserve(8));
  ASSERT_TRUE(buffer.Resize(4));
  for (int i = 0; i < 4; ++i) buffer.rotationZ[i] = 1.0f;
  AgeSpinModule age;
  SpeedSpinModule speed;
  age.UpdateStep(buffer, _mm_set1_ps(0.0f), 0, 4);
  speed.UpdateStep(buffer, _mm_set1_ps(0.0f), 0, 4);
  EXPECT_FALSE(buffer.hasAngularVelocity);
  EXPECT_EQ(buffer.angularVelocityZ.data, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer.rotationZ[i], 1.0f);
}

TEST(SpinModules, IntegratedRotationMatchesTheSteppedSpin) {
  // Rate 2, lifetime 3, half the life elapsed: rotation +-3 with the stepped spin's sign.
  AgeSpinModule spin;
  spin.rotationRateZ.SetScalar(2.0f);
  ParticleBuffer buffer;
  FillSpinParticles(buffer, 8);
  for (int i = 0; i < 8; ++i) buffer.normalizedAge[i] = 0.5f;
  spin.AddIntegratedRotation(buffer, _mm_set1_ps(0.5f));
  // The integrated form writes rotationZ and the step writes angularVelocityZ, so both can run on
  // one buffer. Their sizes differ, 3 against 2, so only the signs are compared; they agree only
  // if both forms draw the flip from the same seed offset.
  spin.UpdateStep(buffer, _mm_set1_ps(0.5f), 0, 8);
  int mirrored = 0;
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(std::fabs(buffer.rotationZ[i]), 3.0f, 1e-5f) << i;
    EXPECT_EQ(buffer.rotationZ[i] > 0.0f, buffer.angularVelocityZ[i] > 0.0f) << i;
    mirrored += buffer.rotationZ[i] < 0.0f ? 1 : 0;
  }
  EXPECT_GT(mirrored, 0);
  EXPECT_LT(mirrored, 8);

  // A ramp through the segmented form: L x (scalar t^2 / 2).
  AgeSpinModule ramp;
  SetRampCurve(ramp.rotationRateZ.maxCurve, ramp.rotationRateZ.maxSegments);
  ramp.rotationRateZ.mode = kRangeCurveCurve;
  ramp.rotationRateZ.SetScalar(4.0f);
  ramp.rotationRateZ.segmentsValid = 0;
  // Restores the spread of ages and clears the rotation added above. At age 0.6 the expected angle
  // is 3 * 4 * 0.36 / 2 = 2.16.
  FillSpinParticles(buffer, 4);
  ramp.AddIntegratedRotation(buffer, _mm_set1_ps(0.0f));
  for (int i = 0; i < 4; ++i) {
    const float t = buffer.normalizedAge[i];
    EXPECT_NEAR(buffer.rotationZ[i], 3.0f * 4.0f * t * t / 2.0f, 1e-4f) << i;
  }
}

TEST(SpinModules, StoredSpeedRangeAndBadInput) {
  SpeedSpinModule stored;
  stored.enabled = true;
  // A range of zero width is stored as it stands; ValidateAfterLoad then keeps the low speed and
  // raises the high one.
  stored.speedRange = Float2{2.0f, 2.0f};
  stored.perAxisCurves = true;
  const std::vector<uint8_t> bytes = WriteStoredBytes(stored);
  SpeedSpinModule read;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
  read.ValidateAfterLoad();
  EXPECT_EQ(read.speedRange.x, 2.0f);
  EXPECT_EQ(read.speedRange.y, static_cast<float>(2.0 + kMinSpeedRangeWidth));
  EXPECT_TRUE(read.perAxisCurves);
  EXPECT_TRUE(read.enabled);
  // Where the width is lost in a huge speed's precision, the next float up still gives a width.
  SpeedSpinModule huge;
  // Neighbouring floats near 3e38 are about 2e31 apart, so adding a small width would round back
  // to the low speed.
  huge.speedRange = Float2{3.0e38f, 1.0f};
  huge.ValidateAfterLoad();
  EXPECT_GT(huge.speedRange.y, huge.speedRange.x);
  // Byte-swapped data reads the same module.
  // Header word, three 104-byte curves (words, then the 2-byte mode and its padding), the switch's
  // word, then the two speed words.
  ASSERT_EQ(bytes.size(), 4u + 3u * 104u + 4u + 8u);
  particle_test::ExpectBinaryRoundTrip(stored, [](std::vector<uint8_t>& b) {
    for (size_t c = 0; c < 3; ++c) {
      const size_t at = 4 + 104 * c;
      // Reverses the 25 four-byte words of one curve; the two-byte mode follows on its own, and
      // the two padding bytes after it stay as they are.
      particle_test::ReverseEach(b, at, at + 100, 4);
      ReverseRange(b, at + 100, 2);
    }
    // Starts at byte 320, past the switch's word, so only the two speeds are reversed. The header
    // and the switch's word keep their byte order.
    particle_test::ReverseEach(b, 4 + 312 + 4, b.size(), 4);
  });
  // The named form reads the same fields back.
  StoredObject named;
  stored.speedRange = Float2{1.0f, 6.0f};
  stored.rotationRateY.SetScalar(-4.0f);
  named.Store(stored, "SpeedSpinModule");
  SpeedSpinModule readNamed;
  named.ReadNamed(readNamed, "SpeedSpinModule");
  EXPECT_FALSE(named.failed);
  EXPECT_EQ(readNamed.speedRange.y, 6.0f);
  EXPECT_EQ(readNamed.rotationRateY.scalar, -4.0f);
  EXPECT_TRUE(readNamed.perAxisCurves);

  ParticleBuffer buffer;
  FillSpinParticles(buffer, 4);
  // For 328 bytes the cuts are 1, 109 and 325: inside the header, one byte into the second curve,
  // and one byte into the high speed. The age module gets at most 9 bytes, which end inside its
  // first curve. Each read must report failure, yet the partly read modules must still run and
  // leave finite values.
  for (size_t cut : {size_t(1), bytes.size() / 3, bytes.size() - 3}) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    SpeedSpinModule speed;
    AgeSpinModule age;
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(speed, part));
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(age, std::vector<uint8_t>(part.begin(), part.begin() + std::min<size_t>(cut, 9))));
    speed.ValidateAfterLoad();
    speed.UpdateStep(buffer, _mm_set1_ps(0.0f), 0, 4);
    age.UpdateStep(buffer, _mm_set1_ps(0.0f), 0, 4);
    age.AddIntegratedRotation(buffer, _mm_set1_ps(0.0f));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(buffer.angularVelocityZ[i]));
  }
}

class SpinSystemTest : public ParticleTest {};

TEST_F(SpinSystemTest, StreamRequestsAndProperties) {
  ParticleEffectComponent* system = NewSystem();
  auto& age = *static_cast<AgeSpinModule*>(system->ModuleAt(kParticleSlotAgeSpin));
  auto& speed = *static_cast<SpeedSpinModule*>(system->ModuleAt(kParticleSlotSpeedSpin));
  EXPECT_FALSE(age.enabled);
  EXPECT_EQ(age.rotationRateZ.scalar, kDefaultRotationRate);
  ParticleBuffer& buffer = *system->GetBuffer();
  // Streams follow the module switches only when this is called, so it is repeated after each
  // change. Speed spin alone asks for angular velocity; separate axes add 3D rotation.
  system->UpdateStreamRequirements();
  EXPECT_FALSE(buffer.hasAngularVelocity);
  speed.enabled = true;
  system->UpdateStreamRequirements();
  EXPECT_TRUE(buffer.hasAngularVelocity);
  EXPECT_FALSE(buffer.has3DRotation);
  age.enabled = true;
  age.perAxisCurves = true;
  system->UpdateStreamRequirements();
  EXPECT_TRUE(buffer.has3DRotation);

  AgeSpinModule::SetProperty(*system, 1, 3.0f);
  EXPECT_EQ(age.rotationRateY.scalar, 3.0f);
  EXPECT_EQ(AgeSpinModule::GetProperty(*system, 1), 3.0f);
  // Age spin has no property 3, and an unknown index reads as 0.
  EXPECT_EQ(AgeSpinModule::GetProperty(*system, 3), 0.0f);
  // The range setters keep the high speed above the low one.
  SpeedSpinModule::SetProperty(*system, 3, 5.0f);
  EXPECT_EQ(speed.speedRange.x, 5.0f);
  EXPECT_EQ(speed.speedRange.y, static_cast<float>(5.0 + kMinSpeedRangeWidth));
  // A high speed below the low one is raised to just above 5; the low speed does not move.
  SpeedSpinModule::SetProperty(*system, 4, 1.0f);
  EXPECT_EQ(SpeedSpinModule::GetProperty(*system, 4), static_cast<float>(5.0 + kMinSpeedRangeWidth));
  SpeedSpinModule::SetProperty(*system, 4, 9.0f);
  EXPECT_EQ(speed.speedRange.y, 9.0f);
  ParticlePropertyList list;
  AgeSpinModule::RegisterProperties(&age, list);
  SpeedSpinModule::RegisterProperties(&speed, list);
  // Both modules append to the same list, so 8 is their combined count.
  EXPECT_EQ(list.size, 8u);
  list.FreeStorage();

  // In the system: the first pass clears and refills the angular velocity every step.
  age.perAxisCurves = false;
  age.rotationRateZ.SetScalar(2.0f);
  speed.enabled = false;
  system->startValues->speedAtSpawn.SetScalar(0.0f);
  system->Simulate(1.0f, 0);
  // Without a live particle the loop below would pass without checking anything.
  ASSERT_GT(buffer.Count(), 0);
  // Exactly 2, not a multiple of it, shows that steps do not pile up inside the system, unlike the
  // direct UpdateStep calls above. The absolute value allows for mirrored particles.
  for (int32_t i = 0; i < buffer.Count(); ++i) EXPECT_EQ(std::fabs(buffer.angularVelocityZ[i]), 2.0f) << i;
}

}  // namespace
