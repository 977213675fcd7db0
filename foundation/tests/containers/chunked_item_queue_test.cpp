/*
 * Drives ChunkedItemQueue, a queue of fixed-size items, by calling Push at one end and Peek
 * followed by Pop at the other. The single-threaded tests read GetBytesInUse and
 * GetTotalChunkBytes after chosen steps to pin down when a chunk is appended, reused from its
 * start or freed. Peek yields a pointer into the queue's own storage, so an item has to be read
 * before Pop gives its place back. Item contents are derived from a running number, which exposes
 * lost, repeated or reordered items. The final test runs the two ends on separate threads.
 */
#include "foundation/containers/chunked_item_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

constexpr MemoryTag kTestTag = 9;

struct Item12 {
  uint32_t words[3];
};

// Each word depends on i in its own way, so an item read at a shifted offset or mixed from two
// items does not compare equal. For i = 2 the words are 2, 6 and 0xFFFFFFFD.
Item12 MakeItem(uint32_t i) { return Item12{{i, i * 3, ~i}}; }

// Returns false both for an empty queue and for a wrong item, and leaves the item queued, so the
// caller still has to Pop. Comparing raw bytes works because three uint32_t leave no padding in
// Item12.
bool PeekEquals(ChunkedItemQueue& queue, uint32_t i) {
  void* item = nullptr;
  if (!queue.Peek(&item)) return false;
  Item12 expected = MakeItem(i);
  return std::memcmp(item, &expected, sizeof expected) == 0;
}

}  // namespace

TEST(ChunkedItemQueue, PeekShowsTheOldestItemInPlaceUntilPopped) {
  ChunkedItemQueue queue(12, 0x3000, kTestTag);
  ASSERT_TRUE(queue.IsValid());
  EXPECT_EQ(queue.GetTotalChunkBytes(), 16384u) << "chunk sizes round up to a power of two";
  void* item = nullptr;
  EXPECT_FALSE(queue.Peek(&item));
  Item12 first = MakeItem(1);
  ASSERT_TRUE(queue.Push(&first));
  ASSERT_TRUE(queue.Push(&first));
  void* again = nullptr;
  ASSERT_TRUE(queue.Peek(&item));
  ASSERT_TRUE(queue.Peek(&again));
  EXPECT_EQ(item, again) << "peeking twice gives the same item";
  EXPECT_EQ(std::memcmp(item, &first, sizeof first), 0);
  queue.Pop();
  queue.Pop();
  EXPECT_FALSE(queue.Peek(&item));
  EXPECT_EQ(queue.GetBytesInUse(), 0u);
}

TEST(ChunkedItemQueue, AnItemThatDoesNotFitBeforeTheRingEndLeavesPadding) {
  // 16384 / 12 leaves 4 bytes after 1365 items.
  for (bool consumerMadeRoom : {true, false}) {
    ChunkedItemQueue queue(12, 16384, kTestTag);
    for (uint32_t i = 0; i < 1365; ++i) {
      Item12 item = MakeItem(i);
      ASSERT_TRUE(queue.Push(&item));
    }
    void* ringStart = nullptr;
    if (consumerMadeRoom) {
      // Popping item 0 frees the first 12 bytes of the ring. The address is kept only to be
      // compared later, not to be read through.
      ASSERT_TRUE(queue.Peek(&ringStart));
      queue.Pop();
    }
    Item12 item = MakeItem(1365);
    ASSERT_TRUE(queue.Push(&item));
    // With room made, 1365 items and the padding come to 1365 * 12 + 4 = 16384 bytes, exactly one
    // chunk. Without it the sum is 1366 * 12 + 4 = 16396, and the last 12 bytes lie in the second
    // chunk.
    uint32_t items = consumerMadeRoom ? 1365 : 1366;
    EXPECT_EQ(queue.GetBytesInUse(), items * 12 + 4) << "the padding counts until it is skipped";
    // Either way the first chunk is full now, which appends the next.
    EXPECT_EQ(queue.GetTotalChunkBytes(), 32768u);
    for (uint32_t i = consumerMadeRoom ? 1 : 0; i <= 1365; ++i) {
      ASSERT_TRUE(PeekEquals(queue, i)) << i;
      if (i == 1365 && consumerMadeRoom) {
        void* item = nullptr;
        queue.Peek(&item);
        EXPECT_EQ(item, ringStart) << "room at the ring's start: the item wraps within its chunk";
      }
      queue.Pop();
    }
    void* none = nullptr;
    EXPECT_FALSE(queue.Peek(&none));
    EXPECT_EQ(queue.GetBytesInUse(), 0u);
    EXPECT_EQ(queue.GetTotalChunkBytes(), 16384u) << "emptied chunks are freed once a later one exists";
  }
}

TEST(ChunkedItemQueue, FillingAChunkExactlyAppendsTheNextAtOnce) {
  ChunkedItemQueue queue(4, 4096, kTestTag);
  // 1024 items of 4 bytes fill the 4096-byte chunk; the second chunk is there before a 1025th item
  // asks for it.
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_TRUE(queue.Push(&i));
  EXPECT_EQ(queue.GetTotalChunkBytes(), 8192u);
  // Stops one item short, so the first chunk still holds item 1023 and must not be freed yet.
  for (uint32_t i = 0; i < 1023; ++i) {
    void* item = nullptr;
    ASSERT_TRUE(queue.Peek(&item));
    ASSERT_EQ(*static_cast<uint32_t*>(item), i);
    queue.Pop();
  }
  EXPECT_EQ(queue.GetTotalChunkBytes(), 8192u);
  void* item = nullptr;
  ASSERT_TRUE(queue.Peek(&item));
  queue.Pop();
  EXPECT_EQ(queue.GetTotalChunkBytes(), 4096u) << "freed with its last item";
  uint32_t value = 77;
  ASSERT_TRUE(queue.Push(&value));
  ASSERT_TRUE(queue.Peek(&item));
  EXPECT_EQ(*static_cast<uint32_t*>(item), 77u);
}

TEST(ChunkedItemQueue, ByteLimitRefusesUntilTheConsumerCatchesUp) {
  // The fourth argument is the byte limit: 64 / 4 = 16 items. It also holds back the chunk that
  // filling the first one would otherwise append.
  ChunkedItemQueue queue(4, 64, kTestTag, 64);
  for (uint32_t i = 0; i < 16; ++i) ASSERT_TRUE(queue.Push(&i));
  uint32_t extra = 16;
  EXPECT_FALSE(queue.Push(&extra));
  EXPECT_EQ(queue.GetTotalChunkBytes(), 64u) << "no chunk is appended at the limit";
  void* item = nullptr;
  ASSERT_TRUE(queue.Peek(&item));
  queue.Pop();
  ASSERT_TRUE(queue.Push(&extra)) << "room again: written at the ring's start";
  for (uint32_t i = 1; i <= 16; ++i) {
    ASSERT_TRUE(queue.Peek(&item));
    ASSERT_EQ(*static_cast<uint32_t*>(item), i);
    queue.Pop();
  }
}

TEST(ChunkedItemQueue, ItemsLargerThanAChunkAreRefused) {
  // The message is written during construction, so the capture has to begin before the queue
  // exists. Both streams are joined because the test does not care which one carries it.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ChunkedItemQueue queue(100, 64, kTestTag);
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_FALSE(queue.IsValid());
  uint8_t item[100] = {};
  EXPECT_FALSE(queue.Push(item));
  void* out = nullptr;
  EXPECT_FALSE(queue.Peek(&out));
  EXPECT_NE(output.find("do not fit"), std::string::npos) << output;
}

TEST(ChunkedItemQueue, ChunksAreTheSmallestPowerOfTwoAndGrowToAllLiveChunksTogether) {
  const struct {
    uint32_t requested, capacity;
  } sizes[] = {{1, 1}, {4096, 4096}, {4097, 8192}, {12288, 16384}};
  for (const auto& size : sizes) {
    ChunkedItemQueue queue(1, size.requested, kTestTag);
    ASSERT_TRUE(queue.IsValid());
    EXPECT_EQ(queue.GetTotalChunkBytes(), size.capacity) << size.requested;
  }
  // 4096, then 4096 (all live chunks so far), then 8192: each new chunk is as large as the rest.
  ChunkedItemQueue queue(4, 4096, kTestTag);
  uint32_t pushed = 0;
  for (; pushed < 1024; ++pushed) ASSERT_TRUE(queue.Push(&pushed));
  EXPECT_EQ(queue.GetTotalChunkBytes(), 8192u);
  // 2048 items are 8192 bytes, which fills both 4096-byte chunks and appends one of 8192.
  for (; pushed < 2048; ++pushed) ASSERT_TRUE(queue.Push(&pushed));
  EXPECT_EQ(queue.GetTotalChunkBytes(), 16384u);
  for (; pushed < 4096; ++pushed) ASSERT_TRUE(queue.Push(&pushed));
  EXPECT_EQ(queue.GetTotalChunkBytes(), 32768u);
  // Draining the first chunk frees it; the last chunk stays however empty it gets.
  for (uint32_t i = 0; i < 4096; ++i) {
    void* item = nullptr;
    ASSERT_TRUE(queue.Peek(&item));
    ASSERT_EQ(*static_cast<uint32_t*>(item), i);
    queue.Pop();
    // Item 1023 is the last of the 1024 items in the first chunk.
    if (i == 1023) { EXPECT_EQ(queue.GetTotalChunkBytes(), 32768u - 4096u); }
  }
  EXPECT_EQ(queue.GetTotalChunkBytes(), 16384u);
  EXPECT_EQ(queue.GetBytesInUse(), 0u);
}

TEST(ChunkedItemQueue, ReleasingTwiceFreesEachChunkOnce) {
  ChunkedItemQueue queue(4, 64, kTestTag);
  // 400 bytes pass the totals 64, 128 and 256, so four chunks of 64, 64, 128 and 256 bytes are
  // live when Destroy runs.
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(queue.Push(&i));
  queue.Destroy();
  EXPECT_FALSE(queue.IsValid());
  queue.Destroy();  // and the destructor a third time: the address sanitizer sees any double free
  uint32_t value = 1;
  EXPECT_FALSE(queue.Push(&value));
}

// One producer thread and one consumer thread: every item arrives once, in order, across many
// chunk appends and releases.
TEST(ChunkedItemQueue, OneProducerAndOneConsumerThreadPassEveryItemInOrder) {
  ChunkedItemQueue queue(12, 256, kTestTag);
  constexpr uint32_t kItems = 200000;
  std::thread producer([&] {
    for (uint32_t i = 0; i < kItems; ++i) {
      const Item12 item = MakeItem(i);
      while (!queue.Push(&item)) std::this_thread::yield();
    }
  });
  uint32_t next = 0;
  while (next < kItems) {
    void* item = nullptr;
    // An empty queue only means the producer is behind; the item count alone ends the loop.
    if (!queue.Peek(&item)) {
      std::this_thread::yield();
      continue;
    }
    const Item12 expected = MakeItem(next);
    ASSERT_EQ(std::memcmp(item, &expected, sizeof expected), 0) << next;
    queue.Pop();
    ++next;
  }
  // The producer's lambda holds the queue by reference, so the thread must end before the queue
  // goes out of scope.
  producer.join();
  EXPECT_EQ(queue.GetBytesInUse(), 0u);
}
