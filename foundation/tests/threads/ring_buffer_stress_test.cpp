/*
 * Pushes large numbers of items through both ring buffers with real threads and checks that they
 * arrive in order. The first test has one writer and one reader that publish and release in
 * batches of different sizes; the second has four producers competing for one small ring, where
 * order is only expected within each producer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "foundation/threads/byte_ring_buffer.h"
#include "foundation/threads/threaded_ring_buffer.h"

TEST(ThreadedRingBufferStress, TenMillionItemsArriveInOrder) {
  constexpr uint32_t kItems = 10000000;
  ThreadedRingBuffer ring(ThreadedRingBuffer::kThreaded, 4096);
  ring.SetSpinCount(200);
  uint32_t mismatches = 0;
  std::thread reader([&] {
    for (uint32_t i = 0; i < kItems; ++i) {
      uint32_t value = 0;
      if (!ring.ReadValue(&value) || value != i) ++mismatches;
      // Gives space back every 32 items, or 128 bytes, far less than the ring's 4096, so the
      // writer can go on between releases.
      if ((i & 31) == 31) ring.ReleaseReads();
    }
    ring.ReleaseReads();
  });
  for (uint32_t i = 0; i < kItems; ++i) {
    ring.WriteValue(i);
    if ((i & 15) == 15) ring.SubmitWrites();
  }
  ring.SubmitWrites();
  reader.join();
  EXPECT_EQ(mismatches, 0u);
}

TEST(ByteRingBufferStress, ProducersKeepTheirOwnOrder) {
  constexpr int kProducers = 4;
  constexpr uint32_t kRecords = 50000;
  ByteRingBuffer ring;
  ASSERT_TRUE(ring.Construct(1024));
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&ring, p] {
      for (uint32_t i = 0; i < kRecords; ++i) {
        uint32_t words[3] = {p, i, p ^ i};
        // Sizes alternate between 8 and 12 bytes, so the third word is sent only for odd i.
        uint32_t size = 8 + 4 * (i % 2);
        // A null result just means the ring is full for now, so the producer tries again.
        uint8_t* record;
        while ((record = ring.Reserve(size)) == nullptr) std::this_thread::yield();
        ring.Commit(record, words, 0, size);
      }
    });
  }
  std::vector<uint32_t> next(kProducers, 0);
  uint32_t errors = 0;
  for (uint32_t received = 0; received < kProducers * kRecords;) {
    uint32_t words[3];
    if (!ring.Read(words, sizeof words)) {
      std::this_thread::yield();
      continue;
    }
    ++received;
    uint32_t p = words[0];
    // The range check comes first, so a damaged producer number never indexes next.
    if (p >= kProducers || words[1] != next[p]++) ++errors;
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(errors, 0u);
}
