// The wind response: directional and spherical zones with their falloff and the box test, the
// strength multiplier, the pulse, the snapshot's life (zones added after the count are not
// written, a long list costs one update), the stored form and the property, and a running system.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/interfaces/wind_zone_list.h"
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
#include "serialization/tests/stored_bytes.h"

namespace {

using Point = TestParticlePoint;

class WindTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    state.localToWorld.SetIdentity();
    state.worldToLocal.SetIdentity();
    main.particleSpace = kWorldSpace;
    state.boundsMin = {-10.0f, -10.0f, -10.0f};
    state.boundsMax = {10.0f, 10.0f, 10.0f};
    SetWindZoneList(&list);
  }
  void TearDown() override {
    WindResponseModule::ReleaseWindZones(state);
    SetWindZoneList(nullptr);
    list.FreeStorage();
    ParticleTest::TearDown();
  }
  // A zone placed by an entity's transform at position (no entity: at the origin, facing +z).
  WindZone* AddZone(int32_t kind, float radius, float strength, Point position = {0, 0, 0}, bool placed = false) {
    zones.push_back(WindZone{nullptr, kind, radius, strength, 0.0f, 1.0f});
    if (placed) {
      ParticleEffectComponent* host = NewSystem();
      GetTransformOfEntity(host->GetOwner())->SetLocalPosition({position.x, position.y, position.z});
      zones.back().entity = host->GetOwner();
    }
    return &zones.back();
  }
  void InstallZones() {
    list.Clear();
    for (WindZone& zone : zones) list.PushBack(&zone);
  }
  void Fill(const std::vector<Point>& points) { PlaceTestParticles(buffer, points); }
  void Step(float dt) {
    WindResponseModule::PrepareWindZones(state);
    WindResponseModule::CaptureWindZones(state);
    module.ApplyWind(main, state, buffer, 0, (buffer.Count() + 3) & ~3, _mm_set1_ps(dt));
    WindResponseModule::ReleaseWindZones(state);
  }
  std::vector<WindZone> zones = std::vector<WindZone>();
  WindZoneList list;
  WindResponseModule module;
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
};

TEST_F(WindTest, ADirectionalZonePushesAlongItsAxisScaledByTheModule) {
  zones.reserve(4);
  AddZone(kWindZoneDirectional, 0.0f, 2.0f);
  InstallZones();
  Fill({{0, 0, 0}, {5, -3, 1}, {100, 100, 100}});
  struct Case {
    float scale, perStep;
  };
  for (const Case c : {Case{1.5f, 0.3f}, Case{0.0f, 0.0f}, Case{-1.0f, -0.2f}}) {
    SCOPED_TRACE(c.scale);
    for (int32_t i = 0; i < 3; ++i) buffer.velocityZ[i] = 0.0f;
    module.windScale = c.scale;
    for (int step = 1; step <= 2; ++step) {
      Step(0.1f);
      for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(buffer.velocityZ[i], c.perStep * step, 1e-6f);
        EXPECT_EQ(buffer.velocityX[i], 0.0f);
        EXPECT_EQ(buffer.velocityY[i], 0.0f);
      }
    }
  }
}

TEST_F(WindTest, ASphericalZonePushesOutwardWithFalloffToItsRadius) {
  zones.reserve(4);
  AddZone(kWindZoneSpherical, 2.0f, 4.0f, {1, 0, 0}, true);
  InstallZones();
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
  zones.reserve(2);
  AddZone(kWindZoneDirectional, 0.0f, 1.0f);
  InstallZones();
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

TEST_F(WindTest, TheSnapshotHoldsAtMostTheZonesCountedAtPreparation) {
  zones.reserve(10000);
  AddZone(kWindZoneDirectional, 0.0f, 1.0f);
  InstallZones();
  WindResponseModule::PrepareWindZones(state);
  ASSERT_EQ(state.moduleWork.windZoneCount, 1);
  AddZone(kWindZoneDirectional, 0.0f, 50.0f);
  InstallZones();
  WindResponseModule::CaptureWindZones(state);
  EXPECT_EQ(state.moduleWork.windZoneCount, 1);
  Fill({{0, 0, 0}});
  module.ApplyWind(main, state, buffer, 0, 4, _mm_set1_ps(1.0f));
  EXPECT_NEAR(buffer.velocityZ[0], 1.0f, 1e-6f);
  WindResponseModule::ReleaseWindZones(state);
  EXPECT_EQ(state.moduleWork.windZones, nullptr);
  EXPECT_EQ(state.moduleWork.windZoneCount, 0);
  WindResponseModule::ReleaseWindZones(state);  // twice is harmless

  // Ten thousand zones (directional, spherical, and of an unknown kind) cost one update.
  while (zones.size() < 10000) {
    AddZone(static_cast<int32_t>(zones.size() % 3), 1.0f, 0.001f, {0, 0, 0});
  }
  InstallZones();
  Step(0.01f);
  EXPECT_FALSE(std::isnan(buffer.velocityX[0] + buffer.velocityY[0] + buffer.velocityZ[0]));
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
  ParticlePropertyList properties;
  WindResponseModule::RegisterProperties(&wind, properties);
  EXPECT_EQ(properties.size, 1u);
  properties.FreeStorage();
}

TEST_F(WindTest, ARunningSystemIsBlownAndFreesItsSnapshot) {
  zones.reserve(2);
  AddZone(kWindZoneDirectional, 0.0f, 3.0f);
  InstallZones();
  ParticleEffectComponent* system = NewSystem();
  system->ModuleAt(kParticleSlotWind)->enabled = true;
  system->Simulate(1.0f, 0);
  const ParticleBuffer& particles = *system->GetBuffer();
  ASSERT_GT(particles.Count(), 0);
  float calm = 0.0f;
  ParticleEffectComponent* still = NewSystem();
  still->Simulate(1.0f, 0);
  for (int32_t i = 0; i < still->GetBuffer()->Count(); ++i) calm = std::max(calm, still->GetBuffer()->velocityZ[i]);
  float blown = 0.0f;
  for (int32_t i = 0; i < particles.Count(); ++i) blown = std::max(blown, particles.velocityZ[i]);
  EXPECT_GT(blown, calm + 0.5f);
  EXPECT_EQ(system->GetState()->moduleWork.windZones, nullptr);
}

}  // namespace
