// The commands to the GI worker with its thread running: the effect is there after the
// synchronisation, and a burst far larger than the ring arrives whole and in order (the poster waits
// for room, nothing is dropped).
#include <gtest/gtest.h>

#include "gi/integration/gi_keys.h"
#include "gi/tests/integration/support/gi_command_test_support.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// The allocator is declared outside the inner block, so the worker and everything it allocated are
// gone before the allocator itself goes.
TEST(GiCommandsStress, ThreadedPostsTakeEffectByTheSynchronisation) {
  ScopedHeapAllocator heap;
  {
    CommandTestScheduler worker;
    CommandTestSystem system;
    const GiHashKey key = MakeGiHashKey(3, 4);
    ASSERT_TRUE(worker.keyedTables[kGiTableSystems].Insert(key, static_cast<GiSystem*>(&system)));
    worker.StartWorker();
    ASSERT_TRUE(worker.IsThreaded());
    ASSERT_TRUE(PostGiSystemCall(&worker, {key, {10, 20}, &GiApplySkyKeyIfChangedThunk, 0}));
    void* answer = nullptr;
    ASSERT_TRUE(PostGiInstanceQuery(&worker, key, &answer));
    // While the thread runs, a true post says only that the command was queued. The sky key and
    // the answer belong to the worker until this call returns; reading them earlier would race
    // with it.
    worker.Synchronize();
    EXPECT_EQ(system.skyKey[0], 10u);
    EXPECT_EQ(system.skyKey[1], 20u);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::memcmp(answer, key.bytes, 16), 0);
    GiFree(answer, __FILE__, __LINE__, "test");
    worker.StopWorker();
  }
}

TEST(GiCommandsStress, ABurstOfSpotLightsArrivesWholeAndInOrder) {
  ScopedHeapAllocator heap;
  {
    CommandTestScheduler worker;
    worker.StartWorker();
    constexpr uint64_t kLights = 1000;
    // A burst that fitted into the ring would pass without the poster ever having to wait.
    static_assert(kLights * sizeof(GiSpotLightCommand) > kGiCommandRingBytes, "the burst overfills the ring");
    for (uint64_t i = 0; i < kLights; ++i) {
      // The index goes into the key, firstWord and the range, so a lost, doubled or swapped
      // command shows: were light 500 missing, slot 500 would hold 501.
      GiLightCommandRecord record{};
      record.key = MakeGiHashKey(i, 0);
      record.firstWord = static_cast<int32_t>(i);
      record.light.spot.range = static_cast<float>(i);
      ASSERT_TRUE(PostGiSpotLightCommand(&worker, record)) << i;
    }
    worker.Synchronize();
    // Stops the test on a wrong count, because the loop below indexes up to 999.
    ASSERT_EQ(worker.lights.size(), kLights);
    for (uint64_t i = 0; i < kLights; ++i) {
      EXPECT_EQ(worker.lights[i].key, MakeGiHashKey(i, 0)) << i;
      EXPECT_EQ(worker.lights[i].firstWord, static_cast<int32_t>(i));
      EXPECT_EQ(worker.lights[i].spot, 1);
      EXPECT_EQ(worker.descriptions[i].spot.range, static_cast<float>(i));
    }
    worker.StopWorker();
  }
}

}  // namespace
