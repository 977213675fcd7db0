/*
 * Checks particle collision, and the ray queries offered beside it, against one 2 x 2 x 2 box
 * whose top face is at y = 1. Particles come in groups of four lanes, each with a start, an end
 * and a radius. CollideParticles sweeps the lanes and appends a record for each hit to an array
 * the caller owns, so results add up until that array is cleared. FindParticlesTouchingColliders
 * instead writes its answer back into the group. The last test goes through the published hooks
 * and not through the interface object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "objects/interfaces/module_interfaces.h"
#include "physics/queries/particle_collision.h"
#include "physics/system/physics_constants.h"
#include "physics/tests/system/physics_test_support.h"

namespace {

constexpr uint32_t kEveryLayer = 0xFFFFFFFFu;

class ParticleCollisionTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    Entity* entity = NewNode();
    box = Add<BoxCollision>(entity, kClassIdBoxCollision);
    box->SetSize(Float3{2.0f, 2.0f, 2.0f});
    // The result arrays in these tests get their memory tag by hand before they are filled, and
    // their storage is given back by hand with FreeStorage.
    records.tag = kMemoryTagDefault;
  }
  void TearDown() override {
    records.FreeStorage();
    PhysicsTest::TearDown();
  }
  // Lane moves from `from` to `to` with radius 0.1.
  static void SetLane(ParticleGroup& group, int lane, int32_t index, const Float3& from, const Float3& to) {
    // The particle index is stored apart from the lane, and the records report this index. Lane 1
    // with index 3 is reported as particle 3.
    group.index[lane] = index;
    group.x[lane] = from.x;
    group.y[lane] = from.y;
    group.z[lane] = from.z;
    group.nextX[lane] = to.x;
    group.nextY[lane] = to.y;
    group.nextZ[lane] = to.z;
    group.radius[lane] = 0.1f;
  }
  // A group whose lanes all stay far away.
  static ParticleGroup FarGroup() {
    ParticleGroup group{};
    // Start and end are the same point, so these lanes do not move. They are also far from the
    // box, so they add no record even with the mode flag, which does report still particles that
    // touch something.
    for (int lane = 0; lane < 4; ++lane) SetLane(group, lane, lane, Float3{100.0f, 100.0f, 0.0f}, Float3{100.0f, 100.0f, 0.0f});
    return group;
  }
  void Collide(ParticleGroup* groups, uint32_t groupCount, uint32_t particles, bool modeFlag = false) {
    // The 16 is the limit on candidate colliders. Lanes at or past the particle count are skipped
    // even when their group is passed in.
    auxiliary.CollideParticles(ParticleBlock<ParticleGroup>{groups, groupCount}, particles, records, kEveryLayer, true, 16,
                               0, modeFlag);
  }
  Physics3DAuxiliaryInterface auxiliary;
  BoxCollision* box = nullptr;
  DynamicArray<ParticleCollisionRecord> records;
};

TEST_F(ParticleCollisionTest, AFallingParticleResolvesOutOfTheSurface) {
  ParticleGroup group = FarGroup();
  // The particle falls from y = 3 to y = 0.5 and so crosses the top face at y = 1. It sits in lane
  // 1 but has index 3, which tells the two apart in the record.
  SetLane(group, 1, 3, Float3{0.0f, 3.0f, 0.0f}, Float3{0.0f, 0.5f, 0.0f});
  Collide(&group, 1, 4);
  ASSERT_EQ(records.size, 1u);
  const ParticleCollisionRecord& record = records[0];
  EXPECT_EQ(record.particleIndex, 3);
  EXPECT_EQ(record.colliderId, box->GetObjectId());
  // The box has no rigid body, so the body id is the collider's own id.
  EXPECT_EQ(record.bodyId, box->GetObjectId());
  // The motion is 2.5 long and the recorded direction has length 1, so the direction is
  // normalized.
  EXPECT_NEAR(record.direction.y, -1.0f, 1e-6f);
  EXPECT_NEAR(record.normal.y, 1.0f, 1e-3f);
  // Hit point (0, 1, 0) + normal x (radius + skin).
  EXPECT_NEAR(record.resolvedPosition.y, 1.0f + 0.1f + kParticleSkin, 2e-3f);
  EXPECT_NEAR(record.resolvedPosition.x, 0.0f, 1e-3f);
}

// Each job has its own group and its own result array, both picked by j; the interface and the
// physics scene are what they share. The x offsets 0, 0.1, 0.2 and 0.3 all lie above the box and
// mark which job a result came from.
TEST_F(ParticleCollisionTest, FourJobsCollideAtOnce) {
  // Particle systems collide from their update jobs, several at a time.
  constexpr int kJobs = 4;
  std::vector<ParticleGroup> groups(kJobs, FarGroup());
  std::vector<DynamicArray<ParticleCollisionRecord>> results(kJobs);
  for (int j = 0; j < kJobs; ++j) {
    SetLane(groups[static_cast<size_t>(j)], 1, 1, Float3{0.1f * j, 3.0f, 0.0f}, Float3{0.1f * j, 0.5f, 0.0f});
    results[static_cast<size_t>(j)].tag = kMemoryTagDefault;
  }
  std::vector<std::thread> jobs;
  for (int j = 0; j < kJobs; ++j) {
    // The job number is captured by value because the loop changes j while earlier threads are
    // still running. The vectors are captured by reference and must not be resized until the joins
    // are done.
    jobs.emplace_back([&, j] {
      for (int repeat = 0; repeat < 8; ++repeat) {
        auxiliary.CollideParticles(ParticleBlock<ParticleGroup>{&groups[static_cast<size_t>(j)], 1}, 4,
                                   results[static_cast<size_t>(j)], kEveryLayer, true, 16, 0, false);
      }
    });
  }
  for (std::thread& job : jobs) job.join();
  for (int j = 0; j < kJobs; ++j) {
    DynamicArray<ParticleCollisionRecord>& out = results[static_cast<size_t>(j)];
    // Eight calls with one hit each leave eight records, since a call appends and does not clear.
    ASSERT_EQ(out.size, 8u) << j;
    EXPECT_NEAR(out[0].resolvedPosition.x, 0.1f * j, 1e-3f);
    out.FreeStorage();
  }
}

TEST_F(ParticleCollisionTest, StillParticlesAndLanesPastTheCount) {
  // Still and far: nothing; still and inside with the mode flag: a record with a zero direction
  // and the normal out of the box.
  ParticleGroup still = FarGroup();
  // The centre is 0.05 above the top face and the radius is 0.1, so the sphere reaches 0.05 into
  // the box without moving.
  SetLane(still, 0, 0, Float3{0.0f, 1.05f, 0.0f}, Float3{0.0f, 1.05f, 0.0f});
  Collide(&still, 1, 4);
  EXPECT_EQ(records.size, 0u);
  Collide(&still, 1, 4, true);
  ASSERT_EQ(records.size, 1u);
  EXPECT_EQ(records[0].direction.x, 0.0f);
  EXPECT_EQ(records[0].direction.y, 0.0f);
  EXPECT_EQ(records[0].direction.z, 0.0f);
  EXPECT_NEAR(records[0].normal.y, 1.0f, 1e-3f);
  records.Clear();
  // Every lane would hit; only the two below the particle count are swept.
  ParticleGroup all{};
  // The lanes stand at x = -0.6, -0.2, 0.2 and 0.6, all over the box, so a count of 2 is what
  // keeps lanes 2 and 3 out.
  for (int lane = 0; lane < 4; ++lane) {
    const float x = -0.6f + 0.4f * static_cast<float>(lane);
    SetLane(all, lane, lane, Float3{x, 3.0f, 0.0f}, Float3{x, 0.0f, 0.0f});
  }
  Collide(&all, 1, 2);
  ASSERT_EQ(records.size, 2u);
  EXPECT_EQ(records[0].particleIndex, 0);
  EXPECT_EQ(records[1].particleIndex, 1);
  // A trigger is never collided with; no candidates at all does nothing.
  records.Clear();
  box->SetTriggerFlag(true);
  // All four lanes are within the count this time, so the empty result comes from the trigger
  // flag.
  Collide(&all, 1, 4);
  EXPECT_EQ(records.size, 0u);
  auxiliary.CollideParticles(ParticleBlock<ParticleGroup>{&all, 1}, 4, records, kEveryLayer, true, 0, 0, false);
  EXPECT_EQ(records.size, 0u);
}

TEST_F(ParticleCollisionTest, ParticlesTouchingListedCollidersAndRays) {
  ParticleGroupWithResults group{};
  static_cast<ParticleGroup&>(group) = FarGroup();
  SetLane(group, 2, 2, Float3{0.0f, 3.0f, 0.0f}, Float3{0.0f, 0.0f, 0.0f});
  // The 5 is neither of the two answers, so a lane that was skipped would keep it. Lanes 0 and 3
  // have to be written with 0, not left alone.
  for (int32_t& result : group.result) result = 5;
  CollisionComponent* listed[] = {box};
  auxiliary.FindParticlesTouchingColliders(ParticleBlock<ParticleGroupWithResults>{&group, 1}, listed, 1);
  EXPECT_EQ(group.result[0], 0);
  EXPECT_EQ(group.result[2], 1);
  EXPECT_EQ(group.result[3], 0);
  SceneQueryHit hit{};
  ASSERT_TRUE(auxiliary.CastRay(Float3{0.0f, 10.0f, 0.0f}, Float3{0.0f, -1.0f, 0.0f}, 100.0f, kEveryLayer, 0, hit));
  EXPECT_EQ(auxiliary.GetHitEntity(hit), box->GetOwner());
  DynamicArray<SceneQueryHit> all;
  all.tag = kMemoryTagDefault;
  auxiliary.CastRayAll(Float3{0.0f, 10.0f, 0.0f}, Float3{0.0f, -1.0f, 0.0f}, 100.0f, kEveryLayer, 0, all);
  EXPECT_EQ(all.size, 1u);
  all.FreeStorage();
  // A hit that was never filled in has no collider, and the answer is null.
  EXPECT_EQ(auxiliary.GetHitEntity(SceneQueryHit{}), nullptr);
  EXPECT_NE(GetPhysics3DAuxiliaryInterface(), nullptr);
}

// The slots' ray queries of the published interface: the entity hook names what the ray hits, on
// the mask's layers only.
TEST_F(ParticleCollisionTest, ThePublishedEntityRayQueryAnswersTheHitEntity) {
  const PhysicsRaycastEntityFunction raycast = GetPhysicsRaycastEntityHook();
  ASSERT_NE(raycast, nullptr);
  ASSERT_NE(GetPhysicsRaycastHook(), nullptr);
  const Float3 above{0.0f, 10.0f, 0.0f};
  const Float3 down{0.0f, -1.0f, 0.0f};
  EXPECT_EQ(raycast(above, down, 100.0f, kEveryLayer, kQueryTriggersIgnore), box->GetOwner());
  // The top of the box is 9 below the start, so a ray of length 5 ends at y = 5.
  EXPECT_EQ(raycast(above, down, 5.0f, kEveryLayer, kQueryTriggersIgnore), nullptr) << "too short to reach the box";
  EXPECT_EQ(raycast(above, Float3{0.0f, 1.0f, 0.0f}, 100.0f, kEveryLayer, kQueryTriggersIgnore), nullptr)
      << "away from the box";
  // The layer is read from the entity, so the inverted mask leaves out just that one bit wherever
  // the box is placed.
  const uint32_t boxLayer = 1u << box->GetOwner()->GetLayer();
  EXPECT_EQ(raycast(above, down, 100.0f, ~boxLayer, kQueryTriggersIgnore), nullptr) << "the box's layer left out";
}

}  // namespace
