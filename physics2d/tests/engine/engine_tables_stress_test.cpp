// The process-wide tables (the pool's size classes, the timer's scale, the contact registry) are first needed by several
// threads at once: each must see them whole. Alone in its program, so that nothing builds them first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/contact.h"
#include "physics2d/engine/step_timer.h"

namespace {

TEST(EngineTables2DStressTest, ThreadsStartingTogetherSeeWholeTables) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      StepTimer2D timer;
      BlockPool2D pool;
      std::vector<void*> blocks;
      for (int32_t size = 1; size <= kBlockPoolLargestSize; ++size) {
        const int32_t sizeClass = BlockPool2D::SizeClassOf(size);
        if (kBlockPoolClassSizes[sizeClass] < size || (sizeClass > 0 && kBlockPoolClassSizes[sizeClass - 1] >= size)) {
          failures.fetch_add(1);
        }
        void* block = pool.Allocate(size);
        std::memset(block, size & 0xff, static_cast<size_t>(size));
        blocks.push_back(block);
      }
      for (int32_t size = 1; size <= kBlockPoolLargestSize; ++size) pool.Free(blocks[size - 1], size);
      // A temporary query contact, as a shape cast builds one off the main thread.
      CircleShape2D circle;
      circle.radius = 0.5f;
      PolygonShape2D box;
      box.MakeBox(1.0f, 1.0f);
      BodyShape2D shapeA;
      BodyShape2D shapeB;
      shapeA.shape = &circle;
      shapeB.shape = &box;
      Contact2D* contact = CreateContactForPair(&shapeA, 0, &shapeB, 0, &pool);
      if (contact == nullptr || contact->shapeA != &shapeB) {
        failures.fetch_add(1);
      } else {
        ContactGeometry2D geometry = contact->geometry;
        contact->BuildManifold(&geometry, Transform2D::Identity(), {{1.2f, 0.0f}, {0.0f, 1.0f}});
        if (geometry.manifold.pointCount != 1) failures.fetch_add(1);
        DestroyContactRecord(contact, &pool);
      }
      if (!(timer.Elapsed() >= 0.0f)) failures.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
