/*
 * Eight threads each take 1,000 texture ids from one shared device, and together they must hold
 * exactly 1 to 8,000. Each thread fills only its own Taker, and the test reads the ids after
 * waiting for the threads, so the vectors need no lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/threads/thread.h"
#include "graphics/device/render_device.h"

namespace {
constexpr int kThreads = 8;
constexpr int kIdsPerThread = 1000;

struct Taker {
  RenderDevice* device;
  std::vector<TextureId> ids;
};

uint32_t TakeIds(void* data) {
  Taker* taker = static_cast<Taker*>(data);
  taker->ids.resize(kIdsPerThread);
  for (TextureId& id : taker->ids) taker->device->CreateTextureId(&id);
  return 0;
}
}  // namespace

TEST(TextureIds, ThreadsTakeDistinctIdsStartingAtOne) {
  RenderDevice device;
  Taker takers[kThreads];
  Thread threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    takers[i].device = &device;
    threads[i].name = "TextureIds";
    ASSERT_TRUE(threads[i].Run(&TakeIds, &takers[i]));
  }
  for (Thread& thread : threads) thread.WaitForExit(false);
  std::vector<TextureId> all;
  for (const Taker& taker : takers) {
    EXPECT_TRUE(std::is_sorted(taker.ids.begin(), taker.ids.end()));
    all.insert(all.end(), taker.ids.begin(), taker.ids.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kIdsPerThread));
  // In the sorted list a duplicate or a gap shifts what follows: a second 5 would sit at index 5,
  // where 6 is expected.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<TextureId>(i + 1));
}
