// The size by age, size by speed and velocity by age modules: the kernels against plain loops, the
// per-particle fractions of both paths, the speed range rule and the bounds box.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/math/matrix44.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/age_velocity_module.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/module_constants.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/modules/particle_stream_fixture.h"
#include "particles/values/simd_random.h"

namespace {


// Puts the curve in mode 3, where a particle with fraction r reads low + (high - low) r: with 1
// and 3, an r of 0.25 gives 1.5. The high level goes into the max curve and the low one into the
// min curve. The scalar of 1 leaves both levels as given.
void SetTwoConstants(RangeCurve& curve, float low, float high) {
  SetFlatCurve(curve.maxCurve, curve.maxSegments, high);
  SetFlatCurve(curve.minCurve, curve.minSegments, low);
  curve.mode = kRangeCurveRandomBetweenConstants;
  curve.SetScalar(1.0f);
}

// Copies sizeX with the count rounded up to a multiple of four, since the kernels work in groups
// of four lanes and reach past the last particle: 7 and 5 particles both give 8 floats, 4 gives 4.
// The extra lanes exist because FillParticles reserves four slots more than it fills.
std::vector<float> Sizes(const ParticleBuffer& buffer) {
  return std::vector<float>(buffer.sizeX.data, buffer.sizeX.data + ((buffer.Count() + 3) & ~3));
}

// Builds the input of the one-particle path from slot i. The lifetime of 2 matches the inverse
// lifetime 0.5 that FillParticles writes, and the remaining part encodes the age: age 0.25 leaves
// 1.5. Both are set after GetParticle, so they stand whatever it wrote.
ScriptParticle RecordOf(const ParticleBuffer& buffer, int32_t i) {
  ScriptParticle p{};
  buffer.GetParticle(i, p);
  p.startLifetime = 2.0f;
  p.remainingLifetime = 2.0f * (1.0f - buffer.normalizedAge[i]);
  return p;
}

// The two words are literals so that a changed seed offset or generator step shows up here, and
// not only as shifted sizes in the other tests.
TEST(SizeScalingModules, SeedOffsetsGiveTheKnownFirstDraws) {
  EXPECT_EQ(FirstDraw(0u + kLifetimeSizeSeedOffset), 0x91CA0674u);
  EXPECT_EQ(FirstDraw(0u + kSpeedSizeSeedOffset), 0x36B3C3F8u);
  // The four-lane generator the kernels use gives the same words.
  SimdRandom lanes;
  lanes.Seed(kLifetimeSizeSeedOffset, kSpeedSizeSeedOffset, kLifetimeSizeSeedOffset + 1u, 7u);
  alignas(16) uint32_t words[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(words), lanes.NextWords());
  EXPECT_EQ(words[0], 0x91CA0674u);
  EXPECT_EQ(words[1], 0x36B3C3F8u);
  EXPECT_EQ(words[2], FirstDraw(kLifetimeSizeSeedOffset + 1u));
  EXPECT_EQ(words[3], FirstDraw(7u));
}

TEST(SizeScalingModules, FactorsPerModeAndAxis) {
  ParticleBuffer buffer;
  FillParticles(buffer, RestingParticles(7), true);
  const std::vector<float> before = Sizes(buffer);

  // A flat curve below 0 gives size 0, never a negative size.
  SizeByAgeModule byAge;
  SetFlatCurve(byAge.sizeCurveX.maxCurve, byAge.sizeCurveX.maxSegments, -0.5f);
  byAge.sizeCurveX.RefreshSegments();
  std::vector<float> x = before, y = before, z = before;
  byAge.ScaleSizes(buffer, x.data(), y.data(), z.data());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(x[i], 0.0f) << i;

  // perAxis 0: x's curve (a ramp of scalar 3) scales all three axes, y and z curves are ignored.
  SetRampCurve(byAge.sizeCurveX.maxCurve, byAge.sizeCurveX.maxSegments);
  // The ramp returns the age itself, so particle 2 of 7, at age 2/7, must come out at 3 x 2/7 =
  // 0.857.
  byAge.sizeCurveX.SetScalar(3.0f);
  byAge.sizeCurveY.SetScalar(100.0f);
  x = y = z = before;
  byAge.ScaleSizes(buffer, x.data(), y.data(), z.data());
  for (int i = 0; i < 7; ++i) {
    const float expected = before[i] * 3.0f * buffer.normalizedAge[i];
    EXPECT_NEAR(x[i], expected, 1e-5f) << i;
    EXPECT_EQ(y[i], x[i]);
    EXPECT_EQ(z[i], x[i]);
  }
  // perAxis 1: each axis its own curve.
  byAge.perAxis = true;
  // ScaleSizes multiplies in place, so each run starts again from the unscaled sizes.
  x = y = z = before;
  byAge.ScaleSizes(buffer, x.data(), y.data(), z.data());
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(y[i], before[i] * 100.0f) << i;

  // Mode 3: one factor per particle for its whole life, chosen by its seed; the one-particle path
  // gives the same value as the four-lane kernel.
  SizeByAgeModule random;
  SetTwoConstants(random.sizeCurveX, 1.0f, 3.0f);
  std::vector<float> young = before;
  random.ScaleSizes(buffer, young.data(), y.data(), z.data());
  for (int i = 0; i < 7; ++i) {
    // The expected factor is built from the seed alone: low 1 plus span 2 times the fraction of
    // the first draw.
    const float r = Fraction(FirstDraw(buffer.randomSeed[i] + kLifetimeSizeSeedOffset));
    EXPECT_NEAR(young[i], 1.0f + 2.0f * r, 1e-5f) << i;
    // Ages move to 0.9 once the young result is checked; if age had any part in the factor, the
    // second run would differ.
    buffer.normalizedAge[i] = 0.9f;
  }
  std::vector<float> old = before;
  random.ScaleSizes(buffer, old.data(), y.data(), z.data());
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(old[i], young[i]) << i;
    float one[3] = {1.0f, 1.0f, 1.0f};
    // one starts at 1 on each axis, so what comes back is the factor itself. The exact comparison
    // demands the same rounding in both paths, not merely close values.
    random.ScaleParticleSize(RecordOf(buffer, i), false, one);
    EXPECT_EQ(one[0], young[i]) << i;
  }
}

TEST(SizeScalingModules, SpeedSizeMapsTheRangeAndKeepsItValid) {
  ParticleBuffer buffer;
  std::vector<FixtureParticle> particles = RestingParticles(5);
  const float speeds[5] = {0.0f, 1.0f, 2.0f, 3.0f, 9.0f};
  for (int i = 0; i < 5; ++i) particles[static_cast<size_t>(i)].velocity[0] = speeds[i];
  FillParticles(buffer, particles);
  SpeedSizeModule speed;
  // The range maps speed to t = (speed - 1) / (3 - 1), held to 0..1: speed 2 gives 0.5, speeds 0
  // and 1 give 0, and 9 gives 1. With the ramp, t is also the size.
  speed.speedRange = Float2{1.0f, 3.0f};
  SetRampCurve(speed.sizeCurveX.maxCurve, speed.sizeCurveX.maxSegments);
  speed.sizeCurveX.RefreshSegments();
  std::vector<float> x = Sizes(buffer);
  // The buffer has no y and z size streams here, and with perAxis off the kernel has to accept
  // null for them.
  speed.ScaleSizes(buffer, x.data(), nullptr, nullptr);
  const float expected[5] = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(x[i], expected[i], 1e-5f) << i;
    float one[3] = {1.0f, 1.0f, 1.0f};
    speed.ScaleParticleSize(RecordOf(buffer, i), false, one);
    EXPECT_EQ(one[0], x[i]) << i;
  }
  // A low speed above the high one is lowered after a read.
  speed.speedRange = Float2{5.0f, 2.0f};
  speed.ValidateAfterLoad();
  EXPECT_FLOAT_EQ(speed.speedRange.x, static_cast<float>(2.0 - kMinSpeedSpan));
  // At huge speeds the span is lost in the precision: the next float down keeps the range open.
  speed.speedRange = Float2{1e30f, 1e30f};
  speed.ValidateAfterLoad();
  // Floats near 1e30 lie about 7.6e22 apart, so subtracting a small span rounds back to 1e30; an
  // empty range would then divide by zero in the speed mapping.
  EXPECT_LT(speed.speedRange.x, speed.speedRange.y);
  x = Sizes(buffer);
  speed.ScaleSizes(buffer, x.data(), nullptr, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(x[i], 0.0f) << i;  // every speed below the range: t = 0
}

class SizeModuleParameterTest : public ParticleTest {};

TEST_F(SizeModuleParameterTest, SettingTheRangeThroughParametersKeepsTheScaleFinite) {
  ParticleEffectComponent* system = NewSystem();
  auto* speed = static_cast<SpeedSizeModule*>(system->ModuleAt(kParticleSlotSpeedSize));
  ASSERT_NE(speed, nullptr);
  speed->enabled = true;
  SpeedSizeModule::SetProperty(*system, 4, 2.0f);
  // Property 4 is the high end and 3 the low one. Writing 2 to both asks for an empty range, which
  // has to be repaired by the write itself, since ValidateAfterLoad is not called here.
  SpeedSizeModule::SetProperty(*system, 3, 2.0f);
  EXPECT_LE(static_cast<double>(speed->speedRange.x), 2.0 - kMinSpeedSpan + 1e-6);
  EXPECT_EQ(SpeedSizeModule::GetProperty(*system, 4), 2.0f);
  ParticleBuffer buffer;
  std::vector<FixtureParticle> particles = RestingParticles(4);
  // Particle 1 moves at exactly the high end of the range, so t is 1 and the ramp leaves its size
  // at 1. With a range of zero width it would compute 0 / 0, a NaN.
  particles[1].velocity[1] = 2.0f;
  FillParticles(buffer, particles);
  SetRampCurve(speed->sizeCurveX.maxCurve, speed->sizeCurveX.maxSegments);
  speed->sizeCurveX.RefreshSegments();
  std::vector<float> x = Sizes(buffer);
  speed->ScaleSizes(buffer, x.data(), nullptr, nullptr);
  for (float v : x) EXPECT_TRUE(std::isfinite(v));
  EXPECT_FLOAT_EQ(x[1], 1.0f);
  // The size by age reads 0 and ignores writes past its three scalars.
  SizeByAgeModule::SetProperty(*system, 1, 4.0f);
  EXPECT_EQ(SizeByAgeModule::GetProperty(*system, 1), 4.0f);
  SizeByAgeModule::SetProperty(*system, 3, 4.0f);
  EXPECT_EQ(SizeByAgeModule::GetProperty(*system, 3), 0.0f);
}

TEST_F(SizeModuleParameterTest, ASizeModuleWithSeparateAxesAsksForThe3DSizeStreams) {
  for (int32_t slot : {kParticleSlotSizeByAge, kParticleSlotSpeedSize}) {
    SCOPED_TRACE(slot);
    ParticleEffectComponent* system = NewSystem();
    auto* module = static_cast<SizeScaleModule*>(system->ModuleAt(slot));
    ASSERT_NE(module, nullptr);
    const ParticleBuffer& buffer = *system->GetBuffer();
    module->enabled = true;
    system->UpdateStreamRequirements();
    // Enabled but with one curve for all axes, the module needs sizeX alone.
    EXPECT_FALSE(buffer.has3DSize);
    module->perAxis = true;
    system->UpdateStreamRequirements();
    EXPECT_TRUE(buffer.has3DSize);
    // Turned off again, the module no longer keeps them.
    module->enabled = false;
    // perAxis is still true here, so the streams depend on both switches together.
    system->UpdateStreamRequirements();
    EXPECT_FALSE(buffer.has3DSize);
  }
}

// ---- Velocity by age -------------------------------------------------------------------------------

struct VelocityRun {
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
  VelocityRun() {
    main.Reset();
    main.particleSpace = kWorldSpace;
    state.localToWorld.SetIdentity();
    state.worldToLocal.SetIdentity();
    FillParticles(buffer, RestingParticles(6));
  }
};

TEST(AgeVelocityModule, ConstantCurvesAddTheSameVelocityToEveryParticle) {
  VelocityRun run;
  AgeVelocityModule module;
  module.inWorldFrame = true;
  module.velocityCurveX.SetScalar(1.0f);
  module.velocityCurveY.SetScalar(2.0f);
  module.velocityCurveZ.SetScalar(3.0f);
  module.Apply(run.main, run.state, run.buffer, 0, 8);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(run.buffer.moduleVelocityX[i], 1.0f) << i;
    EXPECT_EQ(run.buffer.moduleVelocityY[i], 2.0f) << i;
    EXPECT_EQ(run.buffer.moduleVelocityZ[i], 3.0f) << i;
  }
  // Local curves on a world system: turned by the system's rotation (90 degrees about z).
  VelocityRun turned;
  turned.state.localToWorld.SetIdentity();
  Matrix44& m = turned.state.localToWorld;
  // Columns hold the images of the axes: m[0..2] sends x to +y, m[4..6] sends y to -x. Local (1,
  // 2, 3) therefore becomes (-2, 1, 3).
  m.m[0] = 0.0f, m.m[1] = 1.0f, m.m[4] = -1.0f, m.m[5] = 0.0f;
  module.inWorldFrame = false;
  module.Apply(turned.main, turned.state, turned.buffer, 0, 8);
  EXPECT_NEAR(turned.buffer.moduleVelocityX[0], -2.0f, 1e-6f);
  EXPECT_NEAR(turned.buffer.moduleVelocityY[0], 1.0f, 1e-6f);
  EXPECT_NEAR(turned.buffer.moduleVelocityZ[0], 3.0f, 1e-6f);
}

TEST(AgeVelocityModule, MixedModesUseTheFirstSegmentSetOnEveryAxis) {
  VelocityRun run;
  AgeVelocityModule module;
  module.inWorldFrame = true;
  // Since y and z are not in mode 3, x does not draw either and reads its max curve: 5 for each
  // particle, not a value from 1 to 5.
  SetTwoConstants(module.velocityCurveX, 1.0f, 5.0f);  // mode 3: would be random
  SetRampCurve(module.velocityCurveY.maxCurve, module.velocityCurveY.maxSegments);
  module.velocityCurveY.mode = kRangeCurveCurve;
  module.velocityCurveY.SetScalar(4.0f);
  module.velocityCurveZ.SetScalar(7.0f);  // constant mode: its segments, not its scalar alone
  ASSERT_TRUE(module.velocityCurveX.segmentsValid && module.velocityCurveY.segmentsValid &&
              module.velocityCurveZ.segmentsValid);
  module.Apply(run.main, run.state, run.buffer, 0, 8);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(run.buffer.moduleVelocityX[i], 5.0f, 1e-5f) << i;
    EXPECT_NEAR(run.buffer.moduleVelocityY[i], 4.0f * run.buffer.normalizedAge[i], 1e-5f) << i;
    EXPECT_NEAR(run.buffer.moduleVelocityZ[i], 7.0f, 1e-5f) << i;
  }
  // All three in mode 3: each axis its own fraction, z from the first draw, x from the third.
  VelocityRun random;
  SetTwoConstants(module.velocityCurveY, 1.0f, 5.0f);
  SetTwoConstants(module.velocityCurveZ, 1.0f, 5.0f);
  module.Apply(random.main, random.state, random.buffer, 0, 8);
  for (int i = 0; i < 6; ++i) {
    // The full four-word state, seeded as in FirstDraw, which gives the first draw alone; here
    // three successive draws are needed.
    uint32_t x = random.buffer.randomSeed[i] + kAgeVelocitySeedOffset;
    uint32_t y = x * 1812433253u + 1u, z = y * 1812433253u + 1u, w = z * 1812433253u + 1u;
    float r[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t s = x ^ (x << 11);
      const uint32_t next = w ^ (w >> 19) ^ s ^ (s >> 8);
      x = y, y = z, z = w, w = next;
      r[k] = Fraction(next);
    }
    EXPECT_NEAR(random.buffer.moduleVelocityZ[i], 1.0f + 4.0f * r[0], 1e-5f) << i;
    EXPECT_NEAR(random.buffer.moduleVelocityY[i], 1.0f + 4.0f * r[1], 1e-5f) << i;
    EXPECT_NEAR(random.buffer.moduleVelocityX[i], 1.0f + 4.0f * r[2], 1e-5f) << i;
  }
}

TEST(AgeVelocityModule, WorldFrameBoundsAreTheBoxOfTheTransformedCorners) {
  AgeVelocityModule module;
  module.velocityCurveX.SetScalar(2.0f);
  module.velocityCurveY.SetScalar(-1.0f);
  module.velocityCurveZ.SetScalar(0.0f);
  Matrix44 turn;
  turn.SetIdentity();
  // 45 degrees about z.
  const float c = std::sqrt(0.5f);
  turn.m[0] = c, turn.m[1] = c, turn.m[4] = -c, turn.m[5] = c;
  MinMaxBox box;
  // With inWorldFrame still off, the matrix has no effect: velocity (2, -1, 0) over 3 spans x from
  // 0 to 6 and y from -3 to 0. The box includes 0, where a particle begins.
  module.GetBoundsContribution(box, turn, 3.0f);
  EXPECT_NEAR(box.minimum.x, 0.0f, 1e-5f);
  EXPECT_NEAR(box.maximum.x, 6.0f, 1e-5f);
  EXPECT_NEAR(box.minimum.y, -3.0f, 1e-5f);
  module.inWorldFrame = true;
  // The box still holds the first result. The call has to replace it: the new low y is about
  // -2.12, and a box that only grew would stay at -3.
  module.GetBoundsContribution(box, turn, 3.0f);
  // Corners (0..6, -3..0) turned: x = c(px - py), y = c(px + py).
  float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
  // Four corners are enough because the z velocity is 0. They give x from 0 to 6.36 and y from
  // -2.12 to 4.24.
  for (float px : {0.0f, 6.0f}) {
    for (float py : {-3.0f, 0.0f}) {
      const float tx = c * (px - py), ty = c * (px + py);
      lo[0] = std::min(lo[0], tx), hi[0] = std::max(hi[0], tx);
      lo[1] = std::min(lo[1], ty), hi[1] = std::max(hi[1], ty);
    }
  }
  EXPECT_NEAR(box.minimum.x, lo[0], 1e-4f);
  EXPECT_NEAR(box.maximum.x, hi[0], 1e-4f);
  EXPECT_NEAR(box.minimum.y, lo[1], 1e-4f);
  EXPECT_NEAR(box.maximum.y, hi[1], 1e-4f);
}

TEST(AgeVelocityModule, ClosedFormMovesByTheIntegralAndFeedsTheAnimatedVelocity) {
  VelocityRun run;
  AgeVelocityModule module;
  module.inWorldFrame = true;
  module.velocityCurveX.SetScalar(2.0f);
  for (int i = 0; i < 6; ++i) run.buffer.velocityX[i] = 0.25f;
  module.ApplyClosedForm(run.main, run.state, run.buffer);
  for (int i = 0; i < 6; ++i) {
    // Lifetime 2 (inverse 0.5): a constant 2 over age a moves 2 x a x 2.
    EXPECT_NEAR(run.buffer.positionX[i], 4.0f * run.buffer.normalizedAge[i], 1e-4f) << i;
    // The curve's share went into the position, so this stream ends with the particle's own 0.25
    // and not with 2 or 2.25.
    EXPECT_EQ(run.buffer.moduleVelocityX[i], 0.25f) << i;
  }
}

}  // namespace
