/*
 * Runs cloth through the physics SDK's public interface and checks the particles left after fixed
 * 0.02 s steps. A small sheet builder supplies points and 16-bit triangles, from which each test
 * makes a fabric and then a cloth. The shared fixture registers cloth and opens a scene with
 * gravity of 10 downwards. The tests cover hanging, spheres, motion constraints, sleep, virtual
 * particles and refused input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physics_sdk/px_cloth.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

// Leaves the pair flags as they came and suppresses nothing; the tests add only cloths to the
// scene, so no test depends on its answer.
PxFilterFlags Nothing(PxFilterObjectAttributes, PxFilterData, PxFilterObjectAttributes, PxFilterData, PxPairFlags&,
                      const void*, uint32_t) {
  return PxFilterFlag::eDEFAULT;
}

// An n x n sheet of spacing 0.1 in the xz plane; the first row (z 0) pinned.
struct Sheet {
  explicit Sheet(uint32_t n) {
    for (uint32_t r = 0; r < n; ++r) {
      for (uint32_t c = 0; c < n; ++c) {
        // Particle r * n + c sits at column c, row r. An inverse weight of 0 makes it immovable.
        particles.push_back({PxVec3(0.1f * static_cast<float>(c), 0.0f, 0.1f * static_cast<float>(r)), r == 0 ? 0.0f : 1.0f});
      }
    }
    for (uint32_t r = 0; r + 1 < n; ++r) {
      for (uint32_t c = 0; c + 1 < n; ++c) {
        const uint16_t a = static_cast<uint16_t>(r * n + c);
        const uint16_t b = static_cast<uint16_t>(a + 1);
        const uint16_t d = static_cast<uint16_t>(a + n);
        const uint16_t e = static_cast<uint16_t>(d + 1);
        // Two triangles per cell sharing the diagonal b-d: with n = 5 the first cell gives 0, 5, 1
        // and 1, 5, 6.
        for (uint16_t index : {a, d, b, b, d, e}) triangles.push_back(index);
      }
    }
  }
  // The description points into the sheet's own vectors, so the sheet must outlive its use. The
  // triangle stride of 6 is three 16-bit indices, and the count is of triangles, not indices.
  PxClothMeshDesc Description() const {
    PxClothMeshDesc description;
    description.points = PxBoundedData{sizeof(PxClothParticle), particles.data(), static_cast<uint32_t>(particles.size())};
    description.triangles = PxBoundedData{6, triangles.data(), static_cast<uint32_t>(triangles.size() / 3)};
    description.flags = PxMeshFlag::e16_BIT_INDICES;
    return description;
  }
  std::vector<PxClothParticle> particles;
  std::vector<uint16_t> triangles;
};

struct ClothScene : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(fixture.physics, nullptr);
    PxRegisterCloth(*fixture.physics);
    scene = fixture.MakeScene(&Nothing, PxVec3(0.0f, -10.0f, 0.0f));
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override { scene->release(); }
  // A failed assertion here leaves only this helper; the calling test carries on. Each step's
  // results are fetched before the next simulate.
  void Step(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(scene->simulate(0.02f));
      ASSERT_TRUE(scene->fetchResults(true));
    }
  }
  PhysicsFixture fixture;
  PxScene* scene = nullptr;
};

TEST_F(ClothScene, APinnedSheetHangsKeepingItsEdgesAndTethersAndStaysOutOfSpheres) {
  Sheet sheet(5);
  PxClothFabric* fabric = PxClothFabricCreate(*fixture.physics, sheet.Description(), PxVec3(0, -10, 0), true);
  ASSERT_NE(fabric, nullptr);
  EXPECT_EQ(fabric->getNbParticles(), 25u);
  // Particle 24 is row 4, column 4; its anchor 4 is row 0, column 4, four spacings of 0.1 away.
  EXPECT_EQ(fabric->getTetherAnchors()[24], 4u) << "the far corner hangs from the pinned corner above it";
  EXPECT_NEAR(fabric->getTetherLengths()[24], 0.4f, 1e-5f);
  PxCloth* cloth = fixture.physics->createCloth(PxTransform(PxVec3(1.0f, 2.0f, 0.0f)), *fabric, sheet.particles.data(), 0);
  fabric->release();
  ASSERT_NE(cloth, nullptr);
  scene->addActor(*cloth);
  EXPECT_EQ(scene->getNbActors(PxActorTypeFlag::eCLOTH), 1u);
  PxCloth* listed = nullptr;
  EXPECT_EQ(scene->getActors(PxActorTypeFlag::eCLOTH, &listed, 1), 1u);
  EXPECT_EQ(listed, cloth);
  cloth->setTetherConfig(PxClothTetherConfig{1.0f, 1.0f});
  cloth->setDampingCoefficient(PxVec3(0.1f, 0.1f, 0.1f));
  Step(100);
  const PxClothParticle* p = cloth->lockParticleData()->particles;
  // Positions are in the cloth's own frame: the pinned row reads 0 though the actor stands at
  // height 2.
  EXPECT_EQ(p[2].pos.y, 0.0f) << "pinned";
  EXPECT_LT(p[22].pos.y, -0.3f) << "the free rows hang down";
  // Particles 22, 17 and 2 share column 2, in rows 4, 3 and 0.
  EXPECT_LE((p[22].pos - p[2].pos).magnitude(), 0.4f + 1e-3f) << "no further than its tether";
  EXPECT_NEAR((p[22].pos - p[17].pos).magnitude(), 0.1f, 0.02f) << "edges keep their length";
  PxVec3 low;
  PxVec3 high;
  cloth->getWorldBounds(1.0f, low, high);
  // World bounds do include the pose: the pinned row's 0 becomes 2, and column 0 lies at x = 1.
  EXPECT_NEAR(high.y, 2.0f, 1e-4f);
  EXPECT_NEAR(low.x, 1.0f, 0.05f);
  // A sphere in the sheet's way pushes its particles to its surface.
  const PxClothCollisionSphere sphere{PxVec3(0.2f, -0.3f, 0.05f), 0.15f};
  // The sphere is given in the cloth's frame too, so its centre compares directly with particle
  // positions.
  cloth->setCollisionSpheres(&sphere, 1);
  Step(20);
  for (uint32_t i = 0; i < 25; ++i) EXPECT_GE((p[i].pos - sphere.pos).magnitude(), sphere.radius - 1e-4f) << i;
  // Motion constraints of radius 0 hold every particle where they say.
  std::vector<PxClothParticleMotionConstraint> held(25);
  // The start positions bring back the flat sheet. It lies 0.3 above the centre of the sphere,
  // which is still set but has radius 0.15, so the two don't compete.
  for (uint32_t i = 0; i < 25; ++i) held[i] = {sheet.particles[i].pos, 0.0f};
  cloth->setMotionConstraints(held.data());
  Step(1);
  EXPECT_NEAR(p[24].pos.y, 0.0f, 1e-6f);
  EXPECT_NEAR(p[24].pos.z, 0.4f, 1e-6f);
  cloth->release();
  EXPECT_EQ(scene->getNbActors(PxActorTypeFlag::eCLOTH), 0u);
}

TEST_F(ClothScene, AStillClothSleepsAndBadFabricsAreRefused) {
  Sheet sheet(3);
  // With no movable particle the cloth stays still under gravity, so 40 steps (0.8 s) let it fall
  // asleep.
  for (PxClothParticle& particle : sheet.particles) particle.invWeight = 0.0f;
  PxClothFabric* fabric = PxClothFabricCreate(*fixture.physics, sheet.Description(), PxVec3(0, -10, 0), false);
  ASSERT_NE(fabric, nullptr);
  PxCloth* cloth = fixture.physics->createCloth(PxTransform(), *fabric, sheet.particles.data(), 0);
  fabric->release();
  scene->addActor(*cloth);
  cloth->setSleepLinearVelocity(0.01f);
  Step(40);
  EXPECT_TRUE(cloth->isSleeping());
  cloth->wakeUp();
  EXPECT_FALSE(cloth->isSleeping());
  cloth->release();

  // A 3 x 3 sheet has particles 0 to 8, so index 40 points past them.
  sheet.triangles[4] = 40;
  EXPECT_EQ(PxClothFabricCreate(*fixture.physics, sheet.Description(), PxVec3(), true), nullptr);
  PxClothMeshDesc empty;
  EXPECT_EQ(PxClothFabricCreate(*fixture.physics, empty, PxVec3(), true), nullptr);
}

// One free triangle falls onto a sphere under its middle that passes between its corners: only its
// virtual particle (the weighted middle of the three) can catch it.
TEST_F(ClothScene, VirtualParticlesCatchTheClothOnASphereBetweenItsParticles) {
  // The corners average to the origin, straight above the sphere's centre, while each is over 0.5
  // from that axis, far outside the radius of 0.1.
  const std::vector<PxClothParticle> particles = {
      {PxVec3(-0.5f, 0.0f, -0.3f), 1.0f}, {PxVec3(0.5f, 0.0f, -0.3f), 1.0f}, {PxVec3(0.0f, 0.0f, 0.6f), 1.0f}};
  const uint16_t corners[3] = {0, 1, 2};
  PxClothMeshDesc description;
  description.points = PxBoundedData{sizeof(PxClothParticle), particles.data(), 3};
  description.triangles = PxBoundedData{6, corners, 1};
  description.flags = PxMeshFlag::e16_BIT_INDICES;
  const PxClothCollisionSphere sphere{PxVec3(0.0f, -0.3f, 0.0f), 0.1f};
  const PxVec3 thirds(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
  // Three particle indices, then the index of the weight triple to use.
  const uint32_t middle[4] = {0, 1, 2, 0};
  // The run without virtual particles is the control: it shows that the corners alone miss the
  // sphere.
  for (const bool useVirtual : {false, true}) {
    PxClothFabric* fabric = PxClothFabricCreate(*fixture.physics, description, PxVec3(0, -10, 0), true);
    ASSERT_NE(fabric, nullptr);
    PxCloth* cloth = fixture.physics->createCloth(PxTransform(), *fabric, particles.data(), 0);
    fabric->release();
    ASSERT_NE(cloth, nullptr);
    scene->addActor(*cloth);
    cloth->setCollisionSpheres(&sphere, 1);
    if (useVirtual) cloth->setVirtualParticles(1, middle, 1, &thirds);
    EXPECT_EQ(cloth->getNbVirtualParticles(), useVirtual ? 1u : 0u);
    Step(50);
    const PxClothParticle* p = cloth->lockParticleData()->particles;
    const float middleY = (p[0].pos.y + p[1].pos.y + p[2].pos.y) / 3.0f;
    if (useVirtual) {
      // The sphere's top is at -0.3 + 0.1 = -0.2.
      EXPECT_NEAR(middleY, sphere.pos.y + sphere.radius, 0.01f) << "resting on the sphere's top";
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k].pos.y, middleY, 0.01f) << "the push is shared evenly";
    } else {
      // One second of free fall covers about 5 units, well beyond this limit.
      EXPECT_LT(middleY, -2.0f) << "fell past the sphere";
    }
    // Bad sets are refused and keep what was set; a count of 0 removes them.
    const uint32_t pastParticles[4] = {0, 1, 3, 0};
    const uint32_t pastWeights[4] = {0, 1, 2, 1};
    // Cleared so that the two errors counted come from the two bad calls: particle 3 of 0 to 2,
    // and weight triple 1 where only triple 0 exists.
    fixture.errors.codes.clear();
    cloth->setVirtualParticles(1, pastParticles, 1, &thirds);
    cloth->setVirtualParticles(1, pastWeights, 1, &thirds);
    EXPECT_EQ(fixture.errors.codes.size(), 2u);
    EXPECT_EQ(cloth->getNbVirtualParticles(), useVirtual ? 1u : 0u);
    cloth->setVirtualParticles(0, nullptr, 1, &thirds);
    EXPECT_EQ(cloth->getNbVirtualParticles(), 0u);
    cloth->release();
  }
}

}  // namespace
