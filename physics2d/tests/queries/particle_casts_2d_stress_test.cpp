// Particle batch casts from four threads at once against a static world of 100 boxes agree with a
// single-threaded run (the test script also runs this program under ThreadSanitizer), also when the
// world's tree changed in between.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "physics2d/tests/queries/queries_2d_test_support.h"

namespace {

TEST_F(Queries2DTest, ParticleCastsOnSeveralThreadsAgreeWithOneThread) {
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) Box(4.0f * static_cast<float>(i), 4.0f * static_cast<float>(j), 0.0f, {1.0f, 1.0f});
  }
  constexpr int32_t kParticles = 10000;
  std::vector<ParticleGroup> groups(kParticles / 4);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  for (int32_t p = 0; p < kParticles; ++p) {
    ParticleGroup& group = groups[static_cast<size_t>(p / 4)];
    const int32_t lane = p % 4;
    group.index[lane] = p;
    group.x[lane] = next() * 40.0f - 2.0f;
    group.y[lane] = next() * 40.0f - 2.0f;
    group.nextX[lane] = group.x[lane] + (next() - 0.5f) * 6.0f;
    group.nextY[lane] = group.y[lane] + (next() - 0.5f) * 6.0f;
    group.radius[lane] = 0.05f;
  }
  const ParticleBlock<ParticleGroup> blocks{groups.data(), static_cast<uint32_t>(groups.size())};
  Physics2DModuleInterface* module = GetPhysics2DModule();
  DynamicArray<ParticleCollisionRecord> reference = Tagged<ParticleCollisionRecord>();
  module->CastParticleBatches(blocks, kParticles, reference, ~0u, 0);
  ASSERT_GT(reference.size, 100u);
  // A box far from every particle changes the broad phase's tree and nothing else: the threads' first
  // casts then find the tree's walk copy out of date and remake it at the same time.
  Box(1000.0f, 1000.0f);
  constexpr int kThreads = 4;
  std::vector<DynamicArray<ParticleCollisionRecord>> results(kThreads, Tagged<ParticleCollisionRecord>());
  std::vector<std::thread> threads;
  std::latch start(kThreads);  // all threads begin their casts together
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      module->CastParticleBatches(blocks, kParticles, results[t], ~0u, 0);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (DynamicArray<ParticleCollisionRecord>& result : results) {
    ASSERT_EQ(result.size, reference.size);
    for (size_t i = 0; i < result.size; ++i) {
      EXPECT_EQ(result[i].particleIndex, reference[i].particleIndex);
      EXPECT_EQ(result[i].colliderId, reference[i].colliderId);
      EXPECT_EQ(result[i].resolvedPosition.x, reference[i].resolvedPosition.x);
      EXPECT_EQ(result[i].resolvedPosition.y, reference[i].resolvedPosition.y);
    }
    result.FreeStorage();
  }
  reference.FreeStorage();
}

}  // namespace
