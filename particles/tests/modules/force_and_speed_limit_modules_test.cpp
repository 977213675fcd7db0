// The axis curve force and the speed limit: their steps in every kernel and space, the force's
// closed form for aged particles and its bounds, the stored forms and the properties.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_module_set.h"
#include "particles/core/particle_update.h"
#include "particles/modules/axis_curve_force_module.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/speed_limit_module.h"
#include "particles/modules/spin_modules.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "serialization/tests/stored_bytes.h"

namespace {

// count particles at rest with ages i / (count + 1), seeds 1000 + 7919 i and lifetime 2.
void FillParticles(ParticleBuffer& buffer, int32_t count) {
  // The kernels take particles in groups of four, so tests pass an end rounded up to a multiple of
  // four, such as 8 for 6 particles. The four spare slots leave room for that padding.
  ASSERT_TRUE(buffer.Reserve(count + 4));
  ASSERT_TRUE(buffer.Resize(count));
  for (int32_t i = 0; i < count; ++i) {
    // For 4 particles the ages are 0.2, 0.4, 0.6 and 0.8, so none sits exactly at birth or death.
    buffer.normalizedAge[i] = static_cast<float>(i + 1) / static_cast<float>(count + 1);
    buffer.randomSeed[i] = 1000u + 7919u * static_cast<uint32_t>(i);
    buffer.inverseLifetime[i] = 0.5f;
    buffer.positionX[i] = buffer.positionY[i] = buffer.positionZ[i] = 0.0f;
    buffer.velocityX[i] = buffer.velocityY[i] = buffer.velocityZ[i] = 0.0f;
    buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
  }
  // Padding comes last, once the particles hold their values. A test that changes values
  // afterwards with a count that is not a multiple of four has to pad again.
  buffer.PadToMultipleOfFour();
}

// Sets only the particle's own velocity. The module velocity is a separate field, and the speed
// limit judges the sum of the two.
void SetVelocity(ParticleBuffer& buffer, int32_t i, float x, float y, float z) {
  buffer.velocityX[i] = x;
  buffer.velocityY[i] = y;
  buffer.velocityZ[i] = z;
}

// A local system turned +90 degrees about z: local x points along world y.
void TurnAboutZ(ParticleEffectState& state) {
  // The matrix is stored by columns, with the translation from m[12]. Elements 0 and 1 send local
  // x to (0, 1, 0), and elements 4 and 5 send local y to (-1, 0, 0).
  state.localToWorld.SetIdentity();
  state.localToWorld.m[0] = 0.0f;
  state.localToWorld.m[1] = 1.0f;
  state.localToWorld.m[4] = -1.0f;
  state.localToWorld.m[5] = 0.0f;
  // The inverse of a rotation is its transpose, so the two off-diagonal signs swap: world x
  // becomes local (0, -1, 0) and world y becomes local (1, 0, 0). Keep both matrices in step,
  // since the expected values below rely on them being inverses.
  state.worldToLocal.SetIdentity();
  state.worldToLocal.m[0] = 0.0f;
  state.worldToLocal.m[1] = -1.0f;
  state.worldToLocal.m[4] = 1.0f;
  state.worldToLocal.m[5] = 0.0f;
}

// A curve from 0 to 1 (mode 1), or between a ramp and a flat 0 (mode 2), times scalar.
void MakeRamp(RangeCurve& curve, float scalar, int16_t mode) {
  // In mode 2 a particle of age a with fraction f gets scalar * a * f, because the lower curve is
  // 0 throughout. With scalar 4 and age 0.5 the values run from 0 up to 2.
  SetRampCurve(curve.maxCurve, curve.maxSegments);
  SetFlatCurve(curve.minCurve, curve.minSegments, 0.0f);
  curve.mode = mode;
  curve.SetScalar(scalar);
}

// Calls the modules directly on a bare buffer, with no component around them. GoogleTest builds a
// new fixture for each test, so a turned state or a changed particle space does not carry over to
// the next one.
class ModuleKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.localToWorld.SetIdentity();
    state.worldToLocal.SetIdentity();
  }
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
};

// ---- Axis curve force -----------------------------------------------------------------------------

TEST_F(ModuleKernelTest, AxisForceDefaultsAndConstantsInLocalSpace) {
  // Six particles with an end of 8 make the second group half padding, so the kernel also runs
  // over a partly filled group.
  FillParticles(buffer, 6);
  AxisCurveForceModule force;
  force.enabled = true;
  force.UpdateStep(main, state, buffer, 0, 8, _mm_set1_ps(0.5f));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(buffer.velocityX[i] + buffer.velocityY[i] + buffer.velocityZ[i], 0.0f);

  force.forceX.SetScalar(1.0f);
  force.forceY.SetScalar(2.0f);
  force.forceZ.SetScalar(3.0f);
  // The buffer is not refilled between the two steps, so the second one shows that the force is
  // added to the velocity rather than assigned: x goes 0.5, then 1.0, for force 1 and a step of
  // 0.5.
  for (int step = 1; step <= 2; ++step) {
    force.UpdateStep(main, state, buffer, 0, 8, _mm_set1_ps(0.5f));
    for (int i = 0; i < 6; ++i) {
      EXPECT_FLOAT_EQ(buffer.velocityX[i], 0.5f * step);
      EXPECT_FLOAT_EQ(buffer.velocityY[i], 1.0f * step);
      EXPECT_FLOAT_EQ(buffer.velocityZ[i], 1.5f * step);
    }
  }
}

TEST_F(ModuleKernelTest, AxisForceConvertsOnlyBetweenDifferentSpaces) {
  AxisCurveForceModule force;
  force.forceX.SetScalar(1.0f);
  force.worldSpace = true;
  TurnAboutZ(state);
  // A world system with a world force: no conversion however the emitter is turned.
  main.particleSpace = kWorldSpace;
  FillParticles(buffer, 4);
  // With a step of 1 the velocity gained equals the force, so the checks read the converted force
  // directly.
  force.UpdateStep(main, state, buffer, 0, 4, _mm_set1_ps(1.0f));
  EXPECT_FLOAT_EQ(buffer.velocityX[0], 1.0f);
  EXPECT_EQ(buffer.velocityY[0], 0.0f);
  // A local system turned 90 degrees about z: world x is local -y.
  main.particleSpace = kLocalSpace;
  // Refilling puts the velocities back to zero; otherwise the 1.0 along x from the world case
  // would still be there.
  FillParticles(buffer, 4);
  force.UpdateStep(main, state, buffer, 0, 4, _mm_set1_ps(1.0f));
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(buffer.velocityX[i], 0.0f, 1e-6f);
    EXPECT_NEAR(buffer.velocityY[i], -1.0f, 1e-6f);
    EXPECT_NEAR(buffer.velocityZ[i], 0.0f, 1e-6f);
  }
}

TEST_F(ModuleKernelTest, AxisForceFractionsFromTheSeedOrFreshEachStep) {
  for (bool valid : {true, false}) {
    for (bool fresh : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "segments " << valid << " fresh " << fresh);
      AxisCurveForceModule force;
      // A fixed seed makes the fresh fractions repeat from run to run, so the count of differing
      // particles is stable.
      force.SeedRandom(77u);
      force.freshFractionEachStep = fresh;
      for (RangeCurve* c : {&force.forceX, &force.forceY, &force.forceZ}) MakeRamp(*c, 4.0f, kRangeCurveRandomBetweenCurves);
      // Clearing the flag on Y alone is enough for that, although the checks below read X, whose
      // own segments stay valid.
      if (!valid) force.forceY.segmentsValid = 0;  // the general kernel
      FillParticles(buffer, 8);
      for (int i = 0; i < 8; ++i) {
        // With seed and age equal, a fraction derived from the seed must be the same in all eight
        // particles, so any difference can only come from drawing anew.
        buffer.randomSeed[i] = 42u;  // equal seeds and ages
        buffer.normalizedAge[i] = 0.5f;
      }
      force.UpdateStep(main, state, buffer, 0, 8, _mm_set1_ps(1.0f));
      int differing = 0;
      // Counts the particles that differ from particle 0. The fresh case asks for just one,
      // because separate draws may happen to coincide.
      for (int i = 1; i < 8; ++i) differing += buffer.velocityX[i] != buffer.velocityX[0] ? 1 : 0;
      if (fresh) {
        EXPECT_GT(differing, 0);
      } else {
        EXPECT_EQ(differing, 0);
      }
      // Fractions lie in [0, 1): the force between the flat 0 and the ramp's 2 at age 0.5.
      for (int i = 0; i < 8; ++i) {
        EXPECT_GE(buffer.velocityX[i], 0.0f);
        EXPECT_LT(buffer.velocityX[i], 2.0f + 1e-5f);
      }
    }
  }
}

TEST_F(ModuleKernelTest, AxisForceSeedDrawsZYX) {
  // Z takes the first draw of the seeded generator, X the third.
  AxisCurveForceModule force;
  // Three equal ramps make the axes differ only by their fractions, so a swapped draw order shows
  // up as swapped velocities.
  for (RangeCurve* c : {&force.forceX, &force.forceY, &force.forceZ}) MakeRamp(*c, 1.0f, kRangeCurveRandomBetweenCurves);
  FillParticles(buffer, 4);
  for (int i = 0; i < 4; ++i) buffer.normalizedAge[i] = 1.0f;  // force = fraction
  force.UpdateStep(main, state, buffer, 0, 4, _mm_set1_ps(1.0f));
  for (int i = 0; i < 4; ++i) {
    SimdRandom r;
    // Only the first lane is seeded with this particle's seed, so draws[k][0] is its draw number
    // k; the other three lanes are not read. The offset must be the one the force module uses, or
    // the sequences would not match.
    r.Seed(buffer.randomSeed[i] + kForceSeedOffset[0], 0u, 0u, 0u);
    // _mm_store_ps needs a 16-byte aligned target. Each row holds four floats, which is 16 bytes,
    // so aligning the array aligns all three rows.
    alignas(16) float draws[3][4];
    for (auto& d : draws) _mm_store_ps(d, r.NextFloats());
    // This order is part of the behaviour: changing it in the kernel would give the same seed a
    // different force on each axis with random curves.
    EXPECT_NEAR(buffer.velocityZ[i], draws[0][0], 1e-6f);
    EXPECT_NEAR(buffer.velocityY[i], draws[1][0], 1e-6f);
    EXPECT_NEAR(buffer.velocityX[i], draws[2][0], 1e-6f);
  }
}

TEST_F(ModuleKernelTest, AxisForceClosedFormMatchesSteppingFromBirth) {
  // Force 4 along x, lifetime 2, a quarter of the life elapsed: x + 0.5 and v + 2.
  AxisCurveForceModule force;
  force.forceX.SetScalar(4.0f);
  FillParticles(buffer, 4);
  for (int i = 0; i < 4; ++i) buffer.normalizedAge[i] = 0.25f;
  // The closed form takes the elapsed time from each particle's age and adds the whole effect at
  // once. Age 0.25 of lifetime 2 is 0.5 seconds, so v = 4 * 0.5 = 2 and x = 4 * 0.5^2 / 2 = 0.5.
  force.ApplyAtSpawn(main, state, buffer);
  EXPECT_NEAR(buffer.positionX[0], 0.5f, 1e-5f);
  EXPECT_NEAR(buffer.velocityX[0], 2.0f, 1e-5f);
  EXPECT_EQ(buffer.positionY[0], 0.0f);

  // The same particle stepped with dt 1e-4 from birth (velocity first, then position).
  ParticleBuffer stepped;
  FillParticles(stepped, 4);
  for (int i = 0; i < 4; ++i) stepped.normalizedAge[i] = 0.0f;
  const float dt = 1e-4f;
  // 5000 steps of 1e-4 make 0.5 seconds, the age used above. Moving with the already updated
  // velocity overshoots by force * dt * time / 2 = 4 * 1e-4 * 0.5 / 2 = 1e-4, which the tolerance
  // of 2e-4 has to cover.
  for (int n = 0; n < 5000; ++n) {
    force.UpdateStep(main, state, stepped, 0, 4, _mm_set1_ps(dt));
    for (int i = 0; i < 4; ++i) {
      stepped.positionX[i] += stepped.velocityX[i] * dt;
      // The age must advance along with the position, since a force that follows a curve is read
      // at the current age.
      stepped.normalizedAge[i] += stepped.inverseLifetime[i] * dt;
    }
  }
  EXPECT_NEAR(stepped.positionX[0], buffer.positionX[0], 2e-4f);
  EXPECT_NEAR(stepped.velocityX[0], buffer.velocityX[0], 2e-4f);

  // A curve that needs the segmented form agrees with the stepped one too.
  AxisCurveForceModule curved;
  MakeRamp(curved.forceX, 4.0f, kRangeCurveCurve);
  curved.forceX.segmentsValid = 0;
  ParticleBuffer aged, walked;
  FillParticles(aged, 4);
  FillParticles(walked, 4);
  for (int i = 0; i < 4; ++i) {
    aged.normalizedAge[i] = 0.5f;
    walked.normalizedAge[i] = 0.0f;
  }
  curved.ApplyAtSpawn(main, state, aged);
  // 10000 steps of 1e-4 make 1 second, half of lifetime 2, so the walked particles end at the age
  // 0.5 given to the others. The wider tolerance below leaves room for the rounding gathered over
  // that many float additions.
  for (int n = 0; n < 10000; ++n) {
    curved.UpdateStep(main, state, walked, 0, 4, _mm_set1_ps(dt));
    for (int i = 0; i < 4; ++i) {
      walked.positionX[i] += walked.velocityX[i] * dt;
      walked.normalizedAge[i] += walked.inverseLifetime[i] * dt;
    }
  }
  // v = L * 4 * t^2 / 2 = 1, x = L^2 * 4 * t^3 / 6 = 1/3 at t = 0.5.
  EXPECT_NEAR(aged.velocityX[0], 1.0f, 1e-4f);
  EXPECT_NEAR(aged.positionX[0], 1.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(walked.velocityX[0], aged.velocityX[0], 2e-3f);
  EXPECT_NEAR(walked.positionX[0], aged.positionX[0], 2e-3f);
}

TEST_F(ModuleKernelTest, AxisForceDisplacementBounds) {
  AxisCurveForceModule force;
  force.forceX.SetScalar(4.0f);
  force.forceY.SetScalar(-2.0f);
  Matrix44 identity;
  identity.SetIdentity();
  MinMaxBox box;
  // The lifetime 3 enters squared: x reaches 4 / 2 * 9 = 18 and y reaches -2 / 2 * 9 = -9. The box
  // also holds the zero displacement at birth, which is why the minimum of x stays 0.
  force.GetDisplacementBounds(box, identity, 3.0f);
  // The double integral of a constant c over the unit age is c / 2, times L^2.
  EXPECT_NEAR(box.maximum.x, 18.0f, 1e-4f);
  EXPECT_NEAR(box.minimum.y, -9.0f, 1e-4f);
  EXPECT_NEAR(box.minimum.x, 0.0f, 1e-6f);
  EXPECT_NEAR(box.maximum.z, 0.0f, 1e-6f);
  // A world-space force turns through the matrix without its translation.
  force.worldSpace = true;
  ParticleEffectState turned;
  TurnAboutZ(turned);
  // A displacement is a direction, so this offset must not count. If it did, the x bounds would
  // move by 100.
  turned.worldToLocal.m[12] = 100.0f;
  // The same box is passed again with its old contents. The maximum of x must drop from 18 to 0,
  // so the call has to replace the box rather than grow it.
  force.GetDisplacementBounds(box, turned.worldToLocal, 3.0f);
  EXPECT_NEAR(box.minimum.y, -18.0f, 1e-4f);  // world +x is local -y
  EXPECT_NEAR(box.minimum.x, -9.0f, 1e-4f);   // world -y is local -x
  EXPECT_NEAR(box.maximum.x, 0.0f, 1e-4f);
}

// ---- Speed limit ------------------------------------------------------------------------------------

TEST_F(ModuleKernelTest, DampenFactorAtTheEndsOfTheDamping) {
  SpeedLimitModule limit;
  const __m128 step = _mm_set1_ps(0.02f);
  alignas(16) float f[4];
  limit.overspeedDamping = 1.0f;
  _mm_store_ps(f, limit.DampenFactor(step));
  EXPECT_EQ(f[0], 1.0f);
  limit.overspeedDamping = 0.0f;
  _mm_store_ps(f, limit.DampenFactor(step));
  EXPECT_EQ(f[0], 0.0f);
  limit.overspeedDamping = 0.5f;
  // The factor is 1 - (1 - damping)^(rate * step), and each lane tries another step. A zero step
  // gives 0, and a step of 1 / rate makes the exponent 1 and the factor 0.5. With this form two
  // half steps leave the same excess as one whole step.
  _mm_store_ps(f, limit.DampenFactor(_mm_setr_ps(0.0f, 0.02f, 1.0f / kDampenRate[0], 1.0f)));
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_NEAR(f[1], 1.0f - std::pow(0.5, kDampenRate[1] * 0.02), 1e-6);
  EXPECT_NEAR(f[2], 0.5f, 1e-6f);
}

TEST_F(ModuleKernelTest, PerAxisLimitShrinksTheExcessAndKeepsTheSign) {
  SpeedLimitModule limit;
  limit.perAxisCurves = true;
  limit.overspeedDamping = 0.5f;
  // Y and Z get a limit no particle here reaches, so just the X limit of 2 set next can act.
  for (RangeCurve* c : {&limit.maxSpeedX, &limit.maxSpeedY, &limit.maxSpeedZ}) c->SetScalar(10.0f);
  limit.maxSpeedX.SetScalar(2.0f);
  FillParticles(buffer, 4);
  SetVelocity(buffer, 0, -5.0f, 0.0f, 0.0f);
  const __m128 step = _mm_set1_ps(0.02f);
  alignas(16) float f[4];
  // The expected values use the factor from the module itself, so this test checks how the factor
  // is applied and leaves its size to the test above.
  _mm_store_ps(f, limit.DampenFactor(step));
  limit.Update(main, state, buffer, 0, 4, step);
  // Speed 5 exceeds the limit 2 by 3, and the factor takes its share of that 3 alone. The sign is
  // put back afterwards, so the particle still moves towards -x.
  EXPECT_NEAR(buffer.velocityX[0], -(5.0f - 3.0f * f[0]), 1e-5f);
  EXPECT_EQ(buffer.velocityY[0], 0.0f);

  // A local system turned 90 degrees about z, world limits (10, 2, 10): only the world y limit binds.
  limit.inWorldSpace = true;
  limit.maxSpeedX.SetScalar(10.0f);
  limit.maxSpeedY.SetScalar(2.0f);
  TurnAboutZ(state);
  FillParticles(buffer, 4);
  // Local (5, 0, 0) is world (0, 5, 0), so the world y limit of 2 cuts it, and turning back puts
  // the result on local x. Limits applied in local space would leave the 5 alone, as the x limit
  // is 10.
  SetVelocity(buffer, 0, 5.0f, 0.0f, 0.0f);
  limit.Update(main, state, buffer, 0, 4, step);
  EXPECT_NEAR(buffer.velocityX[0], 5.0f - 3.0f * f[0], 1e-5f);
  EXPECT_NEAR(buffer.velocityY[0], 0.0f, 1e-5f);
}

TEST_F(ModuleKernelTest, SpeedLimitWithFullAndNoDamping) {
  SpeedLimitModule limit;
  limit.maxSpeed.SetScalar(2.0f);
  FillParticles(buffer, 4);
  SetVelocity(buffer, 0, 3.0f, 4.0f, 0.0f);
  // The damping is left at its default, which has to act as full damping here: speed 5 falls to 2
  // in one step. Both components are scaled by 2 / 5, giving 1.2 and 1.6, so the direction stays.
  limit.Update(main, state, buffer, 0, 4, _mm_set1_ps(0.02f));
  EXPECT_NEAR(buffer.velocityX[0], 1.2f, 1e-5f);
  EXPECT_NEAR(buffer.velocityY[0], 1.6f, 1e-5f);
  EXPECT_EQ(buffer.velocityZ[0], 0.0f);
  limit.overspeedDamping = 0.0f;
  // The first update has already slowed the particle, so the speed above the limit is set again
  // before trying zero damping.
  SetVelocity(buffer, 0, 3.0f, 4.0f, 0.0f);
  limit.Update(main, state, buffer, 0, 4, _mm_set1_ps(0.02f));
  EXPECT_EQ(buffer.velocityX[0], 3.0f);
  EXPECT_EQ(buffer.velocityY[0], 4.0f);
}

TEST_F(ModuleKernelTest, TheModuleVelocityStaysAndARestingParticleStaysAtRest) {
  SpeedLimitModule limit;
  limit.maxSpeed.SetScalar(1.0f);
  FillParticles(buffer, 4);
  // Particle 0 at rest in total; particle 1 moves by its module velocity alone.
  SetVelocity(buffer, 0, -1.0f, 2.0f, 0.0f);
  buffer.moduleVelocityX[0] = 1.0f;
  buffer.moduleVelocityY[0] = -2.0f;
  buffer.moduleVelocityX[1] = 4.0f;
  // The second pass starts from the result of the first. Particle 1 then has a total of 1, equal
  // to the X limit, so the per-axis path must leave it there.
  for (bool perAxis : {false, true}) {
    limit.perAxisCurves = perAxis;
    limit.maxSpeedX.SetScalar(1.0f);
    limit.Update(main, state, buffer, 0, 4, _mm_set1_ps(0.02f));
    EXPECT_EQ(buffer.velocityX[0] + buffer.moduleVelocityX[0], 0.0f);
    EXPECT_EQ(buffer.velocityY[0] + buffer.moduleVelocityY[0], 0.0f);
    // The module velocity of 4 may not change, so the correction goes into the particle's own
    // velocity, which becomes -3 to bring the total to 1.
    EXPECT_NEAR(buffer.velocityX[1] + buffer.moduleVelocityX[1], 1.0f, 1e-5f);
    EXPECT_EQ(buffer.moduleVelocityX[1], 4.0f);
  }
}

TEST_F(ModuleKernelTest, SpeedsBelowEveryLimitStayOnEveryPath) {
  // The mode and the three flags choose the path through the kernels: invalid clears the curve
  // segments, perAxis uses three limits in place of one, and world adds the turn to world space
  // and back.
  struct Case {
    const char* name;
    int16_t mode;
    bool invalid;
    bool perAxis;
    bool world;
  };
  const Case cases[] = {
      {"constant", kRangeCurveConstant, false, false, false},
      {"curve", kRangeCurveCurve, false, false, false},
      {"random curves", kRangeCurveRandomBetweenCurves, false, false, false},
      {"generic", kRangeCurveCurve, true, false, false},
      {"per axis", kRangeCurveRandomBetweenCurves, false, true, false},
      {"per axis converted", kRangeCurveCurve, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeedLimitModule limit;
    limit.perAxisCurves = c.perAxis;
    limit.inWorldSpace = c.world;
    for (RangeCurve* curve : {&limit.maxSpeedX, &limit.maxSpeedY, &limit.maxSpeedZ, &limit.maxSpeed}) {
      // Flat 50 (mode 0), or 50 + 50 t ramps that never fall below 50.
      SetFlatCurve(curve->maxCurve, curve->maxSegments, 1.0f);
      // Both curves are flat at 1, so with scalar 50 the limit is 50 in each mode, at any age and
      // for any fraction.
      SetFlatCurve(curve->minCurve, curve->minSegments, 1.0f);
      curve->mode = c.mode;
      curve->SetScalar(50.0f);
      if (c.invalid) curve->segmentsValid = 0;
    }
    TurnAboutZ(state);
    FillParticles(buffer, 7);
    for (int i = 0; i < 7; ++i) {
      // The fastest particle is the last, with (9, 15, -7) and a speed near 19, far below 50. The
      // values are multiples of 0.5, which floats hold exactly, so adding and removing the module
      // velocity costs no rounding and the exact comparisons below can hold.
      SetVelocity(buffer, i, 3.0f * i - 9.0f, 2.5f * i, -1.0f - i);
      buffer.moduleVelocityZ[i] = 0.5f;
    }
    // The velocities were changed after FillParticles had padded the buffer, and seven particles
    // leave one padding slot in the second group.
    buffer.PadToMultipleOfFour();
    // Update writes in place, so the x velocities are copied first.
    std::vector<float> before(buffer.velocityX.data, buffer.velocityX.data + 7);
    limit.Update(main, state, buffer, 0, 8, _mm_set1_ps(0.02f));
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(buffer.velocityX[i], before[i]) << i;
      EXPECT_EQ(buffer.velocityY[i], 2.5f * i) << i;
      EXPECT_EQ(buffer.velocityZ[i], -1.0f - i) << i;
    }
  }
}

TEST_F(ModuleKernelTest, SpeedLimitCurveKernelsFollowTheAge) {
  // A ramp limit of scalar 4 at age a is 4a; damping 1 leaves exactly the limit.
  for (bool invalid : {false, true}) {
    SCOPED_TRACE(invalid);
    SpeedLimitModule limit;
    MakeRamp(limit.maxSpeed, 4.0f, kRangeCurveCurve);
    if (invalid) limit.maxSpeed.segmentsValid = 0;
    FillParticles(buffer, 4);
    for (int i = 0; i < 4; ++i) SetVelocity(buffer, i, 0.0f, 0.0f, -10.0f);
    limit.Update(main, state, buffer, 0, 4, _mm_set1_ps(0.02f));
    // The four ages give limits 0.8, 1.6, 2.4 and 3.2, all below the speed 10, so each particle
    // ends at its own limit and keeps its negative direction.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(buffer.velocityZ[i], -4.0f * buffer.normalizedAge[i], 1e-5f) << i;
  }
}

// ---- Stored forms and properties -----------------------------------------------------------------

TEST_F(ModuleKernelTest, StoredDampingAndLimitsAreHeldIntoRange) {
  struct Case {
    float stored;
    float loaded;
  };
  // NaN compares false with any number, so a plain pair of range comparisons could let it through;
  // here it must load as 0.
  for (const Case c : {Case{1.5f, 1.0f}, Case{-0.5f, 0.0f}, Case{0.25f, 0.25f},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    SCOPED_TRACE(c.stored);
    SpeedLimitModule stored;
    // The fields are written directly, because SetProperty would hold the damping in range before
    // it could be stored.
    stored.overspeedDamping = c.stored;
    stored.maxSpeed.scalar = -3.0f;
    stored.maxSpeedY.scalar = 7.0f;
    const std::vector<uint8_t> bytes = WriteStoredBytes(stored);
    SpeedLimitModule read;
    ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
    read.ValidateAfterLoad();  // as the module set does after each transfer
    EXPECT_EQ(read.overspeedDamping, c.loaded);
    EXPECT_EQ(read.maxSpeed.scalar, 0.0f);
    EXPECT_EQ(read.maxSpeedY.scalar, 7.0f);
  }
}

// Runs the modules inside a component, reached through their slots, so properties, bounds and
// simulation are tested together. The base fixture supplies NewSystem and the clock.
class ModulePropertyTest : public ParticleTest {};

TEST_F(ModulePropertyTest, SpeedLimitAndAxisForceProperties) {
  ParticleEffectComponent* system = NewSystem();
  // The cast is unchecked and relies on the slot holding this module type. The references point at
  // the component's own modules, so they show what SetProperty writes.
  auto& limit = *static_cast<SpeedLimitModule*>(system->ModuleAt(kParticleSlotSpeedLimit));
  auto& force = *static_cast<AxisCurveForceModule*>(system->ModuleAt(kParticleSlotAxisCurveForce));
  EXPECT_FALSE(limit.enabled);
  EXPECT_FALSE(force.enabled);
  SpeedLimitModule::SetProperty(*system, 4, 1.5f);
  EXPECT_EQ(limit.overspeedDamping, 1.0f);
  SpeedLimitModule::SetProperty(*system, 4, -2.0f);
  EXPECT_EQ(limit.overspeedDamping, 0.0f);
  SpeedLimitModule::SetProperty(*system, 3, 6.0f);
  EXPECT_EQ(SpeedLimitModule::GetProperty(*system, 3), 6.0f);
  EXPECT_EQ(SpeedLimitModule::GetProperty(*system, 9), 0.0f);
  ParticlePropertyList list;
  SpeedLimitModule::RegisterProperties(&limit, list);
  EXPECT_EQ(list.size, 5u);
  // Registration appends: the force adds four entries to the five of the speed limit. Entry 8 is
  // therefore the force's property 3, the flag for fresh fractions.
  AxisCurveForceModule::RegisterProperties(&force, list);
  // This has to stop the test on failure, since the next line reads element 8.
  ASSERT_EQ(list.size, 9u);
  EXPECT_EQ(list[8].valueType, kAnimatedPropertyBool);
  list.FreeStorage();

  AxisCurveForceModule::SetProperty(*system, 1, 2.5f);
  EXPECT_EQ(force.forceY.scalar, 2.5f);
  // A flag travels as a float: 0.5 counts as set and reads back as 1.
  AxisCurveForceModule::SetProperty(*system, 3, 0.5f);
  EXPECT_TRUE(force.freshFractionEachStep);
  EXPECT_EQ(AxisCurveForceModule::GetProperty(*system, 3), 1.0f);
  AxisCurveForceModule::SetProperty(*system, 3, kBaselineFloat);
  EXPECT_FALSE(force.freshFractionEachStep);
  // Writing to an index the module does not have does nothing, and reading it gives 0.
  AxisCurveForceModule::SetProperty(*system, 7, 1.0f);
  EXPECT_EQ(AxisCurveForceModule::GetProperty(*system, 7), 0.0f);
}

TEST_F(ModulePropertyTest, AxisForceInTheSystemAndItsBounds) {
  // A local system whose only motion is the force: the stepped update moves it as the force says,
  // the procedural bounds hold it, and a per-step fraction refuses the procedural way.
  ParticleEffectComponent* system = NewSystem();
  auto& force = *static_cast<AxisCurveForceModule*>(system->ModuleAt(kParticleSlotAxisCurveForce));
  force.enabled = true;
  force.forceX.SetScalar(3.0f);
  EXPECT_TRUE(CanUseProceduralBounds(*system));
  // A fraction drawn anew at each step cannot be worked out from age and seed, so there is no
  // closed form to take bounds from.
  force.freshFractionEachStep = true;
  EXPECT_FALSE(CanUseProceduralBounds(*system));
  force.freshFractionEachStep = false;
  system->startValues->speedAtSpawn.SetScalar(0.0f);
  system->startValues->lifetimeAtSpawn.SetScalar(2.0f);
  system->GetState()->proceduralBounds = true;
  system->Simulate(1.0f, 0);
  ParticleBuffer& buffer = *system->GetBuffer();
  // An empty buffer would let the loop below pass without checking anything.
  ASSERT_GT(buffer.Count(), 0);
  const ParticleEffectState& state = *system->GetState();
  for (int32_t i = 0; i < buffer.Count(); ++i) {
    const float age = buffer.normalizedAge[i] * 2.0f;
    // The velocity is built up in steps, so it can differ from 3 * age by part of a step's force;
    // the tolerance of 0.1 allows for that.
    EXPECT_NEAR(buffer.velocityX[i], 3.0f * age, 0.1f) << i;
    EXPECT_LE(buffer.positionX[i], state.boundsMax.x) << i;
    EXPECT_GE(buffer.positionX[i], state.boundsMin.x) << i;
  }
  // The bounds cover the whole lifetime of 2 seconds, although only 1 second was simulated and no
  // particle has travelled that far yet.
  EXPECT_GE(state.boundsMax.x, 6.0f);  // 3 x 2^2 / 2
}

TEST_F(ModulePropertyTest, APrefilledSystemGetsTheClosedForms) {
  // A restart with procedural bounds places the particles in closed form: the force's and the
  // spin's integrals up to each particle's age, with no step simulated.
  clock->fixed.delta = 0.02f;
  ParticleEffectComponent* system = NewSystem();
  system->emission.ratePerSecond.SetScalar(20.0f);
  system->startValues->lifetimeAtSpawn.SetScalar(1.0f);
  system->startValues->speedAtSpawn.SetScalar(0.0f);
  system->coreSettings->duration = 2.0f;
  system->coreSettings->looping = false;
  system->coreSettings->initialDelay.SetScalar(0.0f);
  // Without the shape the particles start at the origin, so the position can be compared with the
  // force's displacement alone.
  system->shape.enabled = false;
  auto& force = *static_cast<AxisCurveForceModule*>(system->ModuleAt(kParticleSlotAxisCurveForce));
  force.enabled = true;
  force.forceX.SetScalar(2.0f);
  auto& spin = *static_cast<AgeSpinModule*>(system->ModuleAt(kParticleSlotAgeSpin));
  spin.enabled = true;
  spin.rotationRateZ.SetScalar(3.0f);
  ASSERT_TRUE(CanUseProceduralBounds(*system));
  system->Simulate(1.5f, kParticleSimulateRestart);
  const ParticleBuffer& buffer = *system->GetBuffer();
  // At time 1.5 the particles born in the last second are alive, about 20 at this rate. Asking for
  // 15 leaves some margin at both ends.
  ASSERT_GE(buffer.Count(), 15);
  for (int32_t i = 0; i < buffer.Count(); ++i) {
    const float age = buffer.normalizedAge[i];  // lifetime 1: seconds
    EXPECT_NEAR(buffer.velocityX[i], 2.0f * age, 1e-4f) << i;
    // The tolerance is what tells the closed form from stepping: steps of 0.02 that move with the
    // updated velocity would be off by up to 2 * 0.02 * 1 / 2 = 0.02.
    EXPECT_NEAR(buffer.positionX[i], age * age, 1e-4f) << i;
    EXPECT_NEAR(buffer.rotationZ[i], 3.0f * age, 1e-4f) << i;  // flip chance 0: no mirrored particle
  }
}

TEST_F(ModulePropertyTest, AResetOfTheSetKeepsTheForceEnabled) {
  ParticleEffectComponent* system = NewSystem();
  auto& force = *static_cast<AxisCurveForceModule*>(system->ModuleAt(kParticleSlotAxisCurveForce));
  force.enabled = true;
  force.forceZ.SetScalar(5.0f);
  // The reference is read again after the reset, so the modules have to be reset in place, not
  // replaced. Settings return to their defaults while the enabled flag stays.
  ParticleModuleSet(*system).ResetModules();
  EXPECT_TRUE(force.enabled);
  EXPECT_EQ(force.forceZ.scalar, 0.0f);
}

TEST_F(ModuleKernelTest, BadStoredDataLoadsDefinedModules) {
  AxisCurveForceModule force;
  force.enabled = true;
  force.worldSpace = true;
  MakeRamp(force.forceY, 2.0f, kRangeCurveRandomBetweenCurves);
  SpeedLimitModule limit;
  limit.perAxisCurves = true;
  const std::vector<uint8_t> forceBytes = WriteStoredBytes(force);
  const std::vector<uint8_t> limitBytes = WriteStoredBytes(limit);
  FillParticles(buffer, 4);
  SetVelocity(buffer, 0, 30.0f, -20.0f, 10.0f);
  // The bytes are cut off at a tenth, half and nine tenths, so reading fails at different fields
  // and leaves the module part loaded, part default.
  for (double fraction : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(fraction);
    AxisCurveForceModule readForce;
    SpeedLimitModule readLimit;
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(
        readForce, std::vector<uint8_t>(forceBytes.begin(), forceBytes.begin() + static_cast<std::ptrdiff_t>(forceBytes.size() * fraction))));
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(
        readLimit, std::vector<uint8_t>(limitBytes.begin(), limitBytes.begin() + static_cast<std::ptrdiff_t>(limitBytes.size() * fraction))));
    // Validation runs even though the read failed, and the modules are then used as they are: they
    // must give numbers and not NaN. The buffer is kept between rounds, so each one starts from
    // the velocities of the last.
    readForce.ValidateAfterLoad();
    readLimit.ValidateAfterLoad();
    readForce.UpdateStep(main, state, buffer, 0, 4, _mm_set1_ps(0.02f));
    readForce.ApplyAtSpawn(main, state, buffer);
    readLimit.Update(main, state, buffer, 0, 4, _mm_set1_ps(0.02f));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(std::isnan(buffer.velocityX[i]));
  }
  // A stored mode outside 0..3 reads as a constant.
  AxisCurveForceModule odd;
  odd.forceX.mode = 7;
  AxisCurveForceModule readOdd;
  // ValidateAfterLoad is not called here, so the mode must already be corrected when
  // ReadStoredBytes returns. The read still succeeds, as a bad mode is replaced rather than
  // refused.
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(readOdd, WriteStoredBytes(odd)));
  EXPECT_EQ(readOdd.forceX.mode, kRangeCurveConstant);
}

}  // namespace
