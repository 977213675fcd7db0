#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "network/transport/transport_queues.h"

namespace {

TEST(SpscQueueStress, TenMillionPointersArriveInOrder) {
  constexpr uintptr_t kItems = 10000000;
  SpscQueue queue(16);
  uintptr_t mismatches = 0;
  std::thread consumer([&] {
    uintptr_t expected = 1;
    while (expected <= kItems) {
      void* item = queue.Pop();
      if (item == nullptr) continue;
      if (reinterpret_cast<uintptr_t>(item) != expected) ++mismatches;
      ++expected;
    }
  });
  for (uintptr_t i = 1; i <= kItems; ++i) {
    while (!queue.Push(reinterpret_cast<void*>(i))) {
    }
  }
  consumer.join();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(queue.Pop(), nullptr);
}

// The owner takes buffers and hands them over; the other thread writes them, releases them
// remotely and they come back for reuse. Every byte the other thread checks was written by the
// owner for that hand-over only.
TEST(PacketPoolStress, BuffersReleasedRemotelyComeBackIntact) {
  constexpr uint32_t kRounds = 200000;
  PacketPool pool(sizeof(PacketBuffer) + 64, 256);
  SpscQueue handOver(16);
  std::atomic<uint32_t> inFlight{0};
  uint32_t corrupt = 0;
  std::thread other([&] {
    for (uint32_t received = 0; received < kRounds;) {
      PacketBuffer* buffer = static_cast<PacketBuffer*>(handOver.Pop());
      if (buffer == nullptr) continue;
      const uint32_t stamp = buffer->arrivalTime;
      for (uint32_t i = 0; i < 64; ++i) {
        if (buffer->Bytes()[i] != static_cast<uint8_t>(stamp + i)) ++corrupt;
      }
      ++received;
      inFlight.fetch_sub(1);
      ReleaseBufferRemote(&pool, buffer);
      ReleaseBufferRemote(&pool, buffer);
    }
  });
  for (uint32_t round = 0; round < kRounds; ++round) {
    while (inFlight.load() >= 128) {
    }
    PacketBuffer* buffer = pool.TakeBuffer(64);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->referenceCount.load(), 1u);
    buffer->referenceCount.fetch_add(1);  // shared by two holders on the other side
    buffer->arrivalTime = round;
    for (uint32_t i = 0; i < 64; ++i) buffer->Bytes()[i] = static_cast<uint8_t>(round + i);
    inFlight.fetch_add(1);
    while (!handOver.Push(buffer)) {
    }
  }
  other.join();
  EXPECT_EQ(corrupt, 0u);
  // Recycled blocks were reused: the pool never needed more than one chunk.
  EXPECT_EQ(pool.allocator.chunks.size, 1u);
}

}  // namespace
