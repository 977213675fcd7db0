// The wind response over the scene's zone components: directional and spherical zones with their
// falloff and the box test, the strength multiplier, the pulse, the snapshot's life (zones added
// during an update wait for the next, a disabled zone is not listed, ten thousand zones step
// without an allocation), the stored form and the property, and running systems.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/tests/memory/allocation_counter.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_state.h"
#include "particles/core/particle_update.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/wind_response_module.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/rendering/particle_test_particles.h"
#include "render/lighting/zone_component.h"
#include "serialization/tests/stored_bytes.h"

namespace {

using Point = TestParticlePoint;

class WindTest : public ParticleTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineZoneComponentClass());
    ParticleTest::SetUp();
    state.localToWorld.SetIdentity();
    state.worldToLocal.SetIdentity();
    main.particleSpace = kWorldSpace;
    state.boundsMin = {-10.0f, -10.0f, -10.0f};
    state.boundsMax = {10.0f, 10.0f, 10.0f};
  }
  void TearDown() override {
    WindResponseModule::ReleaseWindSnapshot(state);
    ParticleTest::TearDown();
    LazyListHead::Destroy(GetZoneList());
    UndefineZoneComponentClass();
  }
  // A zone on an entity of its own at position, its forward axis turned from +z by turn (a
  // rotation about y, in radians), with a steady strength (no pulse).
  ZoneComponent* AddZone(int32_t mode, float radius, float strength, Point position = {0, 0, 0}, float turn = 0.0f) {
    Entity* entity = CreateEntityWithComponents(CoreString("zone"), "TransformComponent", "ZoneComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    GetTransformOfEntity(entity)->SetLocalPosition({position.x, position.y, position.z});
    GetTransformOfEntity(entity)->SetLocalRotation(Quat{0.0f, std::sin(turn / 2), 0.0f, std::cos(turn / 2)});
    auto* zone = static_cast<ZoneComponent*>(FindComponentOfType(entity, &ZoneComponent::typeInfo));
    EXPECT_NE(zone, nullptr);
    zone->mode = mode;
    zone->radius = radius;
    zone->strength = strength;
    zone->pulseAmplitude = 0.0f;
    EXPECT_TRUE(zone->IsListed());
    return zone;
  }
  void Fill(const std::vector<Point>& points) { PlaceTestParticles(buffer, points); }
  void Step(float dt) {
    WindResponseModule::PrepareWindSnapshot(state);
    module.ApplyWind(main, state, buffer, 0, (buffer.Count() + 3) & ~3, _mm_set1_ps(dt));
    WindResponseModule::ReleaseWindSnapshot(state);
  }
  WindResponseModule module;
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
};

constexpr float kQuarterTurn = 1.57079633f;

TEST_F(WindTest, ADirectionalZonePushesAlongItsAxisScaledByTheModule) {
  // Strength 2 along +x: each step adds strength x windScale x dt along the zone's axis.
  ZoneComponent* zone = AddZone(kZoneModeDirectional, 0.0f, 2.0f, {0, 0, 0}, kQuarterTurn);
  Fill({{0, 0, 0}, {5, -3, 1}, {100, 100, 100}});
  struct Case {
    float scale, perStep;
  };
  for (const Case c : {Case{1.0f, 0.2f}, Case{1.5f, 0.3f}, Case{0.0f, 0.0f}, Case{-1.0f, -0.2f}}) {
    SCOPED_TRACE(c.scale);
    for (int32_t i = 0; i < 3; ++i) buffer.velocityX[i] = 0.0f;
    module.windScale = c.scale;
    for (int step = 1; step <= 2; ++step) {
      Step(0.1f);
      for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(buffer.velocityX[i], c.perStep * step, 1e-6f);
        EXPECT_NEAR(buffer.velocityY[i], 0.0f, 1e-6f);
        EXPECT_NEAR(buffer.velocityZ[i], 0.0f, 1e-6f);
      }
    }
  }
  // A disabled zone leaves the list and pushes nothing; enabled again it pushes again.
  module.windScale = 1.0f;
  zone->SetEnabled(false);
  EXPECT_FALSE(zone->IsListed());
  const float before = buffer.velocityX[0];
  Step(0.1f);
  EXPECT_EQ(buffer.velocityX[0], before);
  zone->SetEnabled(true);
  Step(0.1f);
  EXPECT_NEAR(buffer.velocityX[0], before + 0.2f, 1e-6f);
}

TEST_F(WindTest, ASphericalZonePushesOutwardWithFalloffToItsRadius) {
  AddZone(kZoneModeSpherical, 2.0f, 4.0f, {1, 0, 0});
  // Relative to the centre (1, 0, 0): at it, half the radius along +x, at the radius, beyond it,
  // and half the radius along -y.
  Fill({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {5, 0, 0}, {1, -1, 0}});
  Step(0.5f);
  const float k = 4.0f * 0.5f;
  EXPECT_EQ(buffer.velocityX[0], 0.0f);
  EXPECT_EQ(buffer.velocityY[0], 0.0f);
  EXPECT_NEAR(buffer.velocityX[1], (1.0f - 0.25f) * k, 1e-3f);
  EXPECT_NEAR(buffer.velocityX[2], 0.0f, 1e-6f);
  EXPECT_NEAR(buffer.velocityX[3], 0.0f, 1e-6f);
  EXPECT_NEAR(buffer.velocityY[4], -(1.0f - 0.25f) * k, 1e-3f);
  EXPECT_NEAR(buffer.velocityX[4], 0.0f, 1e-6f);
  // The system's box away from the sphere: nothing, even for particles inside the sphere.
  state.boundsMin = {20.0f, 20.0f, 20.0f};
  state.boundsMax = {21.0f, 21.0f, 21.0f};
  const float before = buffer.velocityX[1];
  Step(0.5f);
  EXPECT_EQ(buffer.velocityX[1], before);
}

TEST_F(WindTest, LocalSystemsSeeTheZoneInTheirSpace) {
  AddZone(kZoneModeDirectional, 0.0f, 1.0f);
  main.particleSpace = kLocalSpace;
  // The world's z axis is the system's x axis.
  state.worldToLocal.SetIdentity();
  state.worldToLocal.m[0] = 0.0f;
  state.worldToLocal.m[1] = 0.0f;
  state.worldToLocal.m[2] = 1.0f;
  state.worldToLocal.m[8] = 1.0f;
  state.worldToLocal.m[10] = 0.0f;
  Fill({{0, 0, 0}});
  Step(1.0f);
  EXPECT_NEAR(buffer.velocityX[0], 1.0f, 1e-6f);
  EXPECT_NEAR(buffer.velocityZ[0], 0.0f, 1e-6f);
}

TEST(WindPulseTest, NoMagnitudeKeepsTheMainStrengthAndAMagnitudeStaysAroundIt) {
  bool varies = false;
  for (float t : {0.0f, 0.37f, 1.3f, 100.0f, 12345.6f}) {
    EXPECT_FLOAT_EQ(WindResponseModule::PulsedStrength(2.5f, 0.0f, 3.0f, t), 2.5f);
    const float s = WindResponseModule::PulsedStrength(2.0f, 0.5f, 1.0f, t);
    EXPECT_GE(s, 2.0f * 0.5f - 1e-5f);
    EXPECT_LE(s, 2.0f * 1.5f + 1e-5f);
    varies = varies || std::fabs(s - WindResponseModule::PulsedStrength(2.0f, 0.5f, 1.0f, 0.0f)) > 1e-3f;
  }
  EXPECT_TRUE(varies);
  EXPECT_FLOAT_EQ(WindResponseModule::PulsedStrength(2.0f, 0.5f, 1.0f, 0.0f), 3.0f);
}

TEST_F(WindTest, TheSnapshotKeepsTheZonesOfItsPreparation) {
  AddZone(kZoneModeDirectional, 0.0f, 1.0f);
  WindResponseModule::PrepareWindSnapshot(state);
  ASSERT_EQ(state.moduleWork.windSampleCount, 1);
  // A zone added during the update waits for the next one.
  AddZone(kZoneModeDirectional, 0.0f, 50.0f);
  Fill({{0, 0, 0}});
  module.ApplyWind(main, state, buffer, 0, 4, _mm_set1_ps(1.0f));
  EXPECT_NEAR(buffer.velocityZ[0], 1.0f, 1e-6f);
  WindResponseModule::ReleaseWindSnapshot(state);
  EXPECT_EQ(state.moduleWork.windSamples, nullptr);
  EXPECT_EQ(state.moduleWork.windSampleCount, 0);
  WindResponseModule::ReleaseWindSnapshot(state);  // twice is harmless
  WindResponseModule::PrepareWindSnapshot(state);
  EXPECT_EQ(state.moduleWork.windSampleCount, 2);
}

TEST_F(WindTest, TenThousandZonesStepWithoutAnAllocation) {
  // Directional, spherical, and a mode the particles count as spherical; the directional ones sum
  // to a known push.
  int32_t directional = 0;
  for (int32_t i = 0; i < 10000; ++i) {
    const int32_t mode = i % 3;
    AddZone(mode, 1.0f, 0.001f, {0, 0, 0});
    directional += mode == kZoneModeDirectional ? 1 : 0;
  }
  Fill({{0, 0, 0}, {0.5f, 0, 0}});
  WindResponseModule::PrepareWindSnapshot(state);
  ASSERT_EQ(state.moduleWork.windSampleCount, 10000);
  const size_t before = GetEngineAllocationCount();
  for (int step = 0; step < 3; ++step) module.ApplyWind(main, state, buffer, 0, 4, _mm_set1_ps(0.01f));
  EXPECT_EQ(GetEngineAllocationCount() - before, 0u);
  WindResponseModule::ReleaseWindSnapshot(state);
  // Ten thousand float sums: a relative tolerance of 1e-3.
  EXPECT_NEAR(buffer.velocityZ[0], 3 * directional * 0.001f * 0.01f, 1e-4f);
  EXPECT_GT(buffer.velocityX[1], 0.0f);  // the spherical ones push outward
}

TEST_F(WindTest, StoredFormAndProperty) {
  WindResponseModule stored;
  stored.enabled = true;
  stored.windScale = -2.5f;
  const std::vector<uint8_t> bytes = WriteStoredBytes(stored);
  WindResponseModule read;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
  EXPECT_TRUE(read.enabled);
  EXPECT_EQ(read.windScale, -2.5f);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    WindResponseModule truncated;
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)));
    EXPECT_FALSE(std::isnan(truncated.windScale));
  }
  ParticleEffectComponent* system = NewSystem();
  auto& wind = *static_cast<WindResponseModule*>(system->ModuleAt(kParticleSlotWind));
  EXPECT_FALSE(wind.enabled);
  EXPECT_EQ(wind.windScale, kUnitFloat);
  WindResponseModule::SetProperty(*system, 0, -3.0f);
  EXPECT_EQ(WindResponseModule::GetProperty(*system, 0), -3.0f);
  WindResponseModule::SetProperty(*system, 1, 9.0f);
  EXPECT_EQ(WindResponseModule::GetProperty(*system, 1), 0.0f);
  EXPECT_EQ(RegisteredPropertyTypes(&WindResponseModule::RegisterProperties, &wind).size(), 1u);
}

TEST_F(WindTest, ARunningSystemIsBlownAndFreesItsSnapshot) {
  AddZone(kZoneModeDirectional, 0.0f, 3.0f, {0, 0, 0}, kQuarterTurn);
  ParticleEffectComponent* system = NewSystem();
  system->ModuleAt(kParticleSlotWind)->enabled = true;
  system->Simulate(1.0f, 0);
  const ParticleBuffer& particles = *system->GetBuffer();
  ASSERT_GT(particles.Count(), 0);
  float calm = 0.0f;
  ParticleEffectComponent* still = NewSystem();
  still->Simulate(1.0f, 0);
  for (int32_t i = 0; i < still->GetBuffer()->Count(); ++i) calm = std::max(calm, still->GetBuffer()->velocityX[i]);
  float blown = 0.0f;
  for (int32_t i = 0; i < particles.Count(); ++i) blown = std::max(blown, particles.velocityX[i]);
  EXPECT_GT(blown, calm + 0.5f);
  EXPECT_EQ(system->GetState()->moduleWork.windSamples, nullptr);
}

}  // namespace
