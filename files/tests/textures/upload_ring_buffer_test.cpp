#include "files/textures/upload_ring_buffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

struct Region {
  uint32_t start, size;
};

// Allocations and releases in allocation order, at random: every allocation lies inside the buffer,
// overlaps no live region, and an empty ring always serves a request that fits it.
TEST(UploadRingBuffer, RandomSequencesNeverOverlapLiveRegions) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    UploadRingBuffer ring(4096, 23);
    ASSERT_TRUE(ring.IsValid());
    std::deque<Region> live;
    std::vector<uint8_t> owner(4096, 0);
    for (int step = 0; step < 4000; ++step) {
      if (live.empty() || random() % 3 != 0) {
        uint32_t size = 4 * (1 + random() % (random() % 8 == 0 ? 900 : 100));
        uint8_t* memory = ring.Allocate(size);
        if (live.empty()) {
          ASSERT_NE(memory, nullptr) << "seed " << seed << " step " << step << " size " << size;
        }
        if (memory == nullptr) continue;
        uint32_t start = static_cast<uint32_t>(memory - ring.GetBase());
        ASSERT_LE(start + size, 4096u);
        for (uint32_t i = start; i < start + size; ++i) {
          ASSERT_EQ(owner[i], 0) << "seed " << seed << " step " << step << " overlaps at " << i;
          owner[i] = 1;
        }
        live.push_back({start, size});
      } else {
        Region oldest = live.front();
        live.pop_front();
        for (uint32_t i = oldest.start; i < oldest.start + oldest.size; ++i) owner[i] = 0;
        ring.Release(oldest.size);
      }
    }
    while (!live.empty()) {
      ring.Release(live.front().size);
      live.pop_front();
    }
    EXPECT_NE(ring.Allocate(4096), nullptr) << seed;
  }
}

TEST(UploadRingBuffer, WrapsToTheFrontWhenTheTailIsShort) {
  UploadRingBuffer ring(64, 23);
  uint8_t* a = ring.Allocate(40);
  uint8_t* b = ring.Allocate(16);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ring.Allocate(16), nullptr);  // 8 bytes of tail, 0 before the oldest
  ring.Release(40);
  uint8_t* c = ring.Allocate(16);
  EXPECT_EQ(c, ring.GetBase());
  EXPECT_EQ(ring.GetWrapCount(), 1u);
  EXPECT_EQ(ring.Allocate(40), nullptr);  // would reach the oldest record at 40
  ring.Release(16);                        // b
  ring.Release(16);                        // c
  EXPECT_EQ(ring.GetWrapCount(), 0u);
  EXPECT_EQ(ring.GetReadPosition(), ring.GetWritePosition());
}

}  // namespace
