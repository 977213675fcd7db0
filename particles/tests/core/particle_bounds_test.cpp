// The scanned bounds with every module and the renderer that widen them: mesh particles by their
// mesh, growing sizes at their largest, stretched billboards by their tails, the renderer's pivot
// and the oldest trail points. Each case checks the box against the geometry it must hold, worked
// out from the particle and the setting alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/entities/entity_creation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_update.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/modules/trail_history_module.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/values/range_curve.h"
#include "render/pipeline/nodes/renderer.h"

namespace {

class ParticleBoundsTest : public ParticleTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineRendererClass());
    ParticleTest::SetUp();
    SetGlobalModeFlag(false);
    Entity* entity = CreateEntityWithComponents(CoreString("bounded"), "TransformComponent", "ParticleEffectComponent",
                                                "ParticleEffectRenderer", nullptr);
    SetGlobalModeFlag(true);
    ASSERT_NE(entity, nullptr);
    entities.push_back(entity);
    system = static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo));
    renderer = static_cast<ParticleEffectRenderer*>(FindComponentOfType(entity, &ParticleEffectRenderer::typeInfo));
    ASSERT_NE(system, nullptr);
    ASSERT_NE(renderer, nullptr);
    system->emission.enabled = false;
    system->GetState()->proceduralBounds = false;
  }
  void TearDown() override {
    ParticleTest::TearDown();
    UndefineRendererClass();
  }
  // Particles of size 1 at the given places, with the velocity given, at normalised age age.
  void Place(const std::vector<Float3>& at, Float3 velocity = {0, 0, 0}, float age = 0.0f) {
    ParticleBuffer& buffer = *system->GetBuffer();
    const int32_t count = static_cast<int32_t>(at.size());
    ASSERT_TRUE(buffer.Reserve(32));
    ASSERT_TRUE(buffer.Resize(count));
    std::vector<ScriptParticle> particles(at.size());
    for (int32_t i = 0; i < count; ++i) {
      ScriptParticle& p = particles[static_cast<size_t>(i)];
      p = ScriptParticle{};
      p.position[0] = at[static_cast<size_t>(i)].x;
      p.position[1] = at[static_cast<size_t>(i)].y;
      p.position[2] = at[static_cast<size_t>(i)].z;
      p.velocity[0] = velocity.x;
      p.velocity[1] = velocity.y;
      p.velocity[2] = velocity.z;
      p.startLifetime = 10.0f;
      p.remainingLifetime = 10.0f * (1.0f - age);
      p.size[0] = p.size[1] = p.size[2] = 1.0f;
      p.color = 0xFFFFFFFFu;
    }
    buffer.SetParticles(particles.data(), count, 0);
  }
  void Compute() { ComputeSystemBounds(*system, *system->GetBuffer(), *system->GetState()); }
  // Whether the box holds the cube of half size reach around p.
  ::testing::AssertionResult Holds(const Float3& p, float reach) const {
    const ParticleEffectState& s = *system->GetState();
    const float lo[3] = {s.boundsMin.x, s.boundsMin.y, s.boundsMin.z};
    const float hi[3] = {s.boundsMax.x, s.boundsMax.y, s.boundsMax.z};
    const float c[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      if (c[a] - reach < lo[a] - 1e-5f || c[a] + reach > hi[a] + 1e-5f) {
        return ::testing::AssertionFailure() << "axis " << a << ": [" << c[a] - reach << ", " << c[a] + reach
                                             << "] outside [" << lo[a] << ", " << hi[a] << "]";
      }
    }
    return ::testing::AssertionSuccess();
  }

  ParticleEffectComponent* system = nullptr;
  ParticleEffectRenderer* renderer = nullptr;
};

TEST_F(ParticleBoundsTest, AMeshParticleSystemHoldsEveryParticlesMesh) {
  // A mesh of extent 3 drawn at size 1 reaches 3 from each particle's centre, whichever way it turns.
  const std::vector<Float3> at = {{0, 0, 0}, {4, -1, 2}};
  Place(at);
  renderer->SetRenderMode(kParticleMeshParticles);
  renderer->settings.largestMeshExtent = 3.0f;
  Compute();
  for (const Float3& p : at) EXPECT_TRUE(Holds(p, 3.0f));
  // Billboards of the same size reach only half their diagonal: the mesh's extent is not applied.
  renderer->SetRenderMode(kParticleFacingQuad);
  Compute();
  EXPECT_FALSE(Holds(at[0], 3.0f));
  EXPECT_TRUE(Holds(at[0], std::sqrt(0.5f)));
}

TEST_F(ParticleBoundsTest, GrowingSizesAreHeldAtTheirLargest) {
  // Size over life from 1 to 2, and by speed a factor of up to 1.5: a billboard drawn at size s
  // reaches s / sqrt(2) from its centre.
  const std::vector<Float3> at = {{0, 0, 0}, {1, 2, 3}};
  Place(at, {0, 0, 0}, 0.0f);
  auto& byAge = *static_cast<SizeByAgeModule*>(system->ModuleAt(kParticleSlotSizeByAge));
  byAge.enabled = true;
  SetLinearCurve(byAge.sizeCurveX.maxCurve, byAge.sizeCurveX.maxSegments, 1.0f, 2.0f);
  byAge.sizeCurveX.SetMode(kRangeCurveCurve);
  Compute();
  for (const Float3& p : at) EXPECT_TRUE(Holds(p, 2.0f * std::sqrt(0.5f)));
  auto& bySpeed = *static_cast<SpeedSizeModule*>(system->ModuleAt(kParticleSlotSpeedSize));
  bySpeed.enabled = true;
  bySpeed.sizeCurveX.SetMode(kRangeCurveConstant);
  bySpeed.sizeCurveX.SetScalar(1.5f);
  Compute();
  for (const Float3& p : at) EXPECT_TRUE(Holds(p, 3.0f * std::sqrt(0.5f)));
}

TEST_F(ParticleBoundsTest, StretchedTailsAndThePivotWidenTheBox) {
  // Speed 10 along +x, base stretch 2 (of the size 1) and speed stretch 0.5 seconds: the tail lies
  // 2 + 0.5 x 10 = 7 behind the particle.
  Place({{0, 0, 0}}, {10, 0, 0});
  renderer->SetRenderMode(kParticleStretchedQuad);
  renderer->settings.baseStretch = 2.0f;
  renderer->settings.speedStretch = 0.5f;
  Compute();
  EXPECT_TRUE(Holds({-7, 0, 0}, 0.0f));
  // At rest only the speed term is left, which is 0: no more than the size's own margin (1).
  Place({{0, 0, 0}});
  Compute();
  const float atRest = system->GetState()->boundsMin.x;
  EXPECT_GE(atRest, -1.0f);
  // A pivot of (0, -2, 0.5) grows the box by 2 on every side.
  renderer->settings.pivot = Float3{0.0f, -2.0f, 0.5f};
  Compute();
  EXPECT_FLOAT_EQ(system->GetState()->boundsMin.x, atRest - 2.0f);
  EXPECT_FLOAT_EQ(system->GetState()->boundsMax.z, -atRest + 2.0f);
}

TEST_F(ParticleBoundsTest, TheOldestTrailPointLiesInsideTheBox) {
  Place({{0, 0, 0}, {1, 0, 0}});
  system->ModuleAt(kParticleSlotTrail)->enabled = true;
  ParticleBuffer& buffer = *system->GetBuffer();
  buffer.EnableHistoryRings();
  ASSERT_TRUE(buffer.ResizeHistoryRings(4));
  // Particle 1 left a trail of three points; the oldest is far behind at (-9, 5, 0).
  ParticleHistoryRing& rings = buffer.historyRings;
  const uint32_t r = rings.ringLength;
  const float trail[3][3] = {{-9, 5, 0}, {-4, 2, 0}, {0, 1, 0}};
  for (uint32_t k = 0; k < 3; ++k) {
    rings.points.data[r + 1 + k] = ParticleScriptVector{{trail[k][0], trail[k][1], trail[k][2], 0.0f}};
  }
  rings.start.data[1] = 1;
  rings.head.data[1] = 3;
  rings.count.data[1] = 3;
  rings.count.data[0] = 0;
  Compute();
  EXPECT_TRUE(Holds({-9, 5, 0}, 0.0f));
  // Without the module the rings are not read.
  system->ModuleAt(kParticleSlotTrail)->enabled = false;
  Compute();
  EXPECT_FALSE(Holds({-9, 5, 0}, 0.0f));
}

}  // namespace
