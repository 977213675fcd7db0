#include <gtest/gtest.h>

#include <thread>

#include "foundation/containers/chunked_item_queue.h"

// Small chunks, so that the consumer keeps meeting chunks that fill, link and empty while the
// producer writes.
TEST(ChunkedItemQueueStress, ItemsArriveInOrderAcrossManyChunks) {
  constexpr uint32_t kItems = 1000000;
  ChunkedItemQueue queue(12, 256, 9, 4096);
  std::thread producer([&] {
    for (uint32_t i = 0; i < kItems;) {
      uint32_t item[3] = {i, i ^ 0x5a5a5a5au, i * 7};
      if (queue.Push(item)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  uint32_t errors = 0;
  for (uint32_t expected = 0; expected < kItems;) {
    void* item = nullptr;
    if (!queue.Peek(&item)) {
      std::this_thread::yield();
      continue;
    }
    auto* words = static_cast<uint32_t*>(item);
    if (words[0] != expected || words[1] != (expected ^ 0x5a5a5a5au) || words[2] != expected * 7) ++errors;
    // Now and then look without consuming: the same item must come back.
    if (expected % 97 == 0) {
      void* again = nullptr;
      if (!queue.Peek(&again) || again != item) ++errors;
    }
    queue.Pop();
    ++expected;
  }
  producer.join();
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(queue.GetBytesInUse(), 0u);
}
