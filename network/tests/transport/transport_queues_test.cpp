#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/transport/transport_queues.h"

namespace {

void* Item(uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST(SpscQueue, GrowsPastItsCapacityAndKeepsOrder) {
  SpscQueue queue(16);
  const uint32_t first = queue.Capacity();
  EXPECT_GE(first, 16u);
  EXPECT_EQ(first & (first - 1), 0u);
  for (uintptr_t i = 1; i <= 10000; ++i) ASSERT_TRUE(queue.Push(Item(i)));
  EXPECT_EQ(queue.Count(), 10000u);
  EXPECT_GT(queue.Capacity(), first);
  for (uintptr_t i = 1; i <= 10000; ++i) ASSERT_EQ(queue.Pop(), Item(i));
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(queue.Count(), 0u);
}

// Growth while the consumer is part-way through a ring, more than once: the consumer drains each old
// ring before the newer one, and the slots it freed in the ring being filled are reused first.
TEST(SpscQueue, GrowsWhileTheConsumerLagsAndKeepsOrder) {
  SpscQueue queue(16);
  uintptr_t pushed = 0;
  uintptr_t popped = 0;
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < 37 * (round + 1); ++i) ASSERT_TRUE(queue.Push(Item(++pushed)));
    for (int i = 0; i < 29 * (round + 1); ++i) ASSERT_EQ(queue.Pop(), Item(++popped));
    ASSERT_EQ(queue.Count(), pushed - popped);
  }
  const uint32_t capacity = queue.Capacity();
  EXPECT_GE(capacity, pushed - popped);
  while (popped < pushed) ASSERT_EQ(queue.Pop(), Item(++popped));
  EXPECT_EQ(queue.Pop(), nullptr);
  for (uintptr_t i = 0; i < 5000; ++i) {
    ASSERT_TRUE(queue.Push(Item(++pushed)));
    ASSERT_EQ(queue.Pop(), Item(++popped));
  }
  EXPECT_EQ(queue.Capacity(), capacity);
}

TEST(SpscQueue, ReusesConsumedSlots) {
  SpscQueue queue(4);
  const uint32_t capacity = queue.Capacity();
  EXPECT_GE(capacity, 4u);
  for (uintptr_t round = 1; round <= 1000; ++round) {
    for (uintptr_t i = 0; i < 4; ++i) ASSERT_TRUE(queue.Push(Item(round * 8 + i)));
    for (uintptr_t i = 0; i < 4; ++i) ASSERT_EQ(queue.Pop(), Item(round * 8 + i));
  }
  EXPECT_EQ(queue.Capacity(), capacity);
}

// The producer's bound check works from its cached copy of the consumer's total: it must refuse at
// the limit and see room again as soon as the consumer has popped, never later.
TEST(SpscQueue, RoomCheckFollowsThePops) {
  SpscQueue queue(4);
  EXPECT_FALSE(queue.HasRoomFor(1, 0));
  for (uintptr_t i = 1; i <= 3; ++i) ASSERT_TRUE(queue.Push(Item(i)));
  EXPECT_TRUE(queue.HasRoomFor(1, 4));
  EXPECT_FALSE(queue.HasRoomFor(2, 4));
  ASSERT_TRUE(queue.Push(Item(4)));
  EXPECT_FALSE(queue.HasRoomFor(1, 4));
  ASSERT_EQ(queue.Pop(), Item(1));
  ASSERT_EQ(queue.Pop(), Item(2));
  EXPECT_TRUE(queue.HasRoomFor(2, 4));
  EXPECT_FALSE(queue.HasRoomFor(3, 4));
  while (queue.Pop() != nullptr) {
  }
  EXPECT_TRUE(queue.HasRoomFor(4, 4));
  EXPECT_FALSE(queue.HasRoomFor(0xFFFFFFFFu, 4));
}

TEST(PacketPool, SharedBufferReturnsAfterTheLastRelease) {
  PacketPool pool(sizeof(PacketBuffer) + 256, 16);
  PacketBuffer* shared = pool.TakeBuffer(200);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->capacity, 200u);
  // Three queued nodes hold it.
  shared->referenceCount.fetch_add(2);
  ReleaseBufferRemote(&pool, shared);
  ReleaseBufferRemote(&pool, shared);
  PacketBuffer* other = pool.TakeBuffer(100);
  EXPECT_NE(other, shared);
  ReleaseBufferRemote(&pool, shared);
  PacketBuffer* again = pool.TakeBuffer(100);
  EXPECT_EQ(again, shared);
  EXPECT_EQ(again->referenceCount.load(), 1u);
  EXPECT_EQ(again->length, 0);
  ReleaseBuffer(&pool, again);
  ReleaseBuffer(&pool, other);
}

TEST(PacketPool, OversizedBufferIsRefused) {
  PacketPool pool(sizeof(PacketBuffer) + 64, 4);
  ReportCapture capture;
  EXPECT_EQ(pool.TakeBuffer(65), nullptr);
  EXPECT_EQ(capture.Count(), 1u);
}

TEST(PacketPool, BlocksOfAnOddSizeStayAligned) {
  // A packet size such as 1,700 bytes: every block of the chunk, not only the first, is aligned.
  PacketPool pool(sizeof(PacketBuffer) + 1700, 4);
  EXPECT_GE(pool.BufferCapacity(), 1700u);
  std::vector<PacketBuffer*> buffers;
  for (int i = 0; i < 8; ++i) {
    PacketBuffer* buffer = pool.TakeBuffer(1700);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % alignof(std::max_align_t), 0u);
    std::memset(buffer->Bytes(), i, 1700);
    buffers.push_back(buffer);
  }
  for (PacketBuffer* buffer : buffers) ReleaseBuffer(&pool, buffer);
}

TEST(PacketPool, EventLimitHoldsBackTheItemBeyondIt) {
  PacketPool pool(64, 2);
  for (int i = 0; i < 2; ++i) {
    void* node = pool.TakeEventNode();
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(pool.PushEvent(node));
  }
  EXPECT_EQ(pool.TakeEventNode(), nullptr);
  // Connection events bypass the limit.
  void* forced = pool.TakeNode();
  ASSERT_NE(forced, nullptr);
  ASSERT_TRUE(pool.PushEvent(forced));
  EXPECT_EQ(pool.QueuedEvents(), 3u);
  void* first = pool.PopEvent();
  ReleaseNodeRemote(&pool, first);
  void* second = pool.PopEvent();
  ReleaseNodeRemote(&pool, second);
  EXPECT_EQ(pool.PopEvent(), forced);
  ReleaseNodeRemote(&pool, forced);
  EXPECT_EQ(pool.QueuedEvents(), 0u);
  // Recycled nodes come back before new ones are carved.
  EXPECT_EQ(pool.TakeEventNode(), first);
}

TEST(ExchangeSlot, ReturnsTheOldPointer) {
  std::atomic<void*> slot{Item(1)};
  EXPECT_EQ(ExchangeSlot(&slot, Item(2)), Item(1));
  EXPECT_EQ(slot.load(), Item(2));
}

}  // namespace
