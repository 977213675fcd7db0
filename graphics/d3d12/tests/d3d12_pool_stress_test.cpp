// The recycling pools and retire lists under threads that take objects, retire them and hand the
// retired ones back at once, as parallel recording contexts and the frame's end do: no object is
// ever held twice and none is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "graphics/d3d12/d3d12_device_services.h"

namespace {

TEST(D3D12PoolStress, ObjectsCirculateWithoutLossOrSharing) {
  constexpr int kObjects = 64;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  D3D12RecyclePool pool;
  D3D12RetireList retired;
  std::vector<int> objects(kObjects);
  std::vector<std::atomic<int>> holders(kObjects);
  for (int i = 0; i < kObjects; ++i) ASSERT_TRUE(PushD3D12Pooled(&pool, &objects[i]));
  std::atomic<int> sharedUses{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        if ((round + t) % 16 == 0) ReturnD3D12Retired(&retired, &pool);
        auto* object = static_cast<int*>(PopD3D12Pooled(&pool));
        if (object == nullptr) continue;
        const size_t index = static_cast<size_t>(object - objects.data());
        if (holders[index].exchange(1) != 0) sharedUses.fetch_add(1);
        holders[index].store(0);
        if (!PushD3D12Retired(&retired, object)) sharedUses.fetch_add(1000);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(sharedUses.load(), 0);
  ReturnD3D12Retired(&retired, &pool);
  std::set<void*> seen;
  while (void* object = PopD3D12Pooled(&pool)) EXPECT_TRUE(seen.insert(object).second);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kObjects));
  ClearD3D12Pool(&pool, nullptr);
  ClearD3D12RetireList(&retired, nullptr);
}

}  // namespace
