#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "platform/physics_sdk/pair_object_pool.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

TEST(PairObjectPool, GrowsPastItsFirstChunkAndReusesFreedBlocks) {
  PhysicsFixture fixture;  // the pool's chunks come through the foundation's allocator
  ASSERT_NE(fixture.foundation, nullptr);
  PairObjectPool pool(40, 4);
  EXPECT_EQ(pool.BlockSize(), 48u);
  std::vector<void*> blocks;
  std::set<uintptr_t> starts;
  for (int i = 0; i < 37; ++i) {
    void* block = pool.Allocate(40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_TRUE(pool.Owns(block));
    blocks.push_back(block);
    starts.insert(reinterpret_cast<uintptr_t>(block));
  }
  // Distinct blocks that do not overlap.
  ASSERT_EQ(starts.size(), blocks.size());
  uintptr_t previous = 0;
  for (uintptr_t start : starts) {
    if (previous != 0) { EXPECT_GE(start - previous, pool.BlockSize()); }
    previous = start;
  }
  const size_t capacity = pool.CapacityBlocks();
  EXPECT_GE(capacity, 37u);
  EXPECT_LT(capacity, 37u * 2 + 4);  // chunks double: at most twice what was asked, plus the first
  for (void* block : blocks) pool.Free(block);
  for (int i = 0; i < 37; ++i) ASSERT_TRUE(pool.Owns(pool.Allocate(8)));
  EXPECT_EQ(pool.CapacityBlocks(), capacity);
  int outside = 0;
  EXPECT_FALSE(pool.Owns(&outside));
  EXPECT_EQ(pool.Allocate(49), nullptr);
}

TEST(PairObjectPool, RefusesABlockWhenNoChunkCanBeAdded) {
  PhysicsFixture fixture;
  ASSERT_NE(fixture.foundation, nullptr);
  PairObjectPool pool(64, 2);
  void* first = pool.Allocate(64);
  void* second = pool.Allocate(64);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  fixture.allocator.failAbove = 64;  // the next chunk (4 blocks) cannot be had
  EXPECT_EQ(pool.Allocate(64), nullptr);
  EXPECT_EQ(pool.CapacityBlocks(), 2u);
  pool.Free(first);
  EXPECT_EQ(pool.Allocate(64), first);  // a freed block is still given
}

// More resting pairs than a pool's first chunk holds: the pools grow, the boxes rest on the ground,
// and a second set of the same pairs takes no further memory (their objects come back to the pools).
TEST(PairDispatcher, ManyPairsGrowThePoolsAndASecondSetReusesThem) {
  PhysicsFixture fixture;
  ASSERT_NE(fixture.physics, nullptr);
  PxScene* scene = fixture.MakeScene(&ContactShader);
  ASSERT_NE(scene, nullptr);
  PxRigidStatic* ground = fixture.physics->createRigidStatic(PxTransform(PxVec3(0.0f, -0.5f, 0.0f)));
  ground->createShape(PxBoxGeometry(PxVec3(40.0f, 0.5f, 40.0f)), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
  scene->addActor(*ground);
  constexpr int kSide = 18;  // 324 boxes apart from each other: one pair each, with the ground
  std::vector<PxRigidDynamic*> boxes;
  for (int i = 0; i < kSide * kSide; ++i) {
    PxRigidDynamic* box = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
    box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
    boxes.push_back(box);
  }
  auto runSet = [&] {
    for (int i = 0; i < kSide * kSide; ++i) {
      boxes[i]->setGlobalPose(PxTransform(PxVec3(static_cast<float>(i % kSide) * 2.0f - 18.0f, 0.55f,
                                                 static_cast<float>(i / kSide) * 2.0f - 18.0f)));
      boxes[i]->setLinearVelocity(PxVec3(0.0f, 0.0f, 0.0f));
      scene->addActor(*boxes[i]);
    }
    for (int step = 0; step < 20; ++step) {
      ASSERT_TRUE(scene->simulate(0.02f));
      ASSERT_TRUE(scene->fetchResults(true));
    }
  };
  runSet();
  for (PxRigidDynamic* box : boxes) EXPECT_NEAR(box->getGlobalPose().p.y, 0.5f, 0.05f);
  const int64_t liveAfterFirst = fixture.allocator.live.load();
  for (PxRigidDynamic* box : boxes) scene->removeActor(*box);
  runSet();
  for (PxRigidDynamic* box : boxes) EXPECT_NEAR(box->getGlobalPose().p.y, 0.5f, 0.05f);
  EXPECT_EQ(fixture.allocator.live.load(), liveAfterFirst);
  EXPECT_TRUE(fixture.errors.codes.empty());
  for (PxRigidDynamic* box : boxes) box->release();
  ground->release();
  scene->release();
}

}  // namespace
