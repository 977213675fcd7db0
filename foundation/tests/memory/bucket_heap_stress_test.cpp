// Eight threads on the lock-free stack, the lock-free queue and the small-block heap at once. A node
// that two threads hold at the same time (the ABA fault), a queue entry seen twice, lost or out of
// order, a block whose contents change while it is held, or a block that never comes back to its free
// list fails the run. The test script also runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "foundation/memory/bucket_heap.h"
#include "foundation/memory/composite_heap.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/memory_manager_internal.h"
#include "foundation/threads/lock_free_queue.h"
#include "foundation/threads/lock_free_stack.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "platform/os/os_thread.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 20000;
#else
constexpr int kRounds = 200000;
#endif
constexpr int kThreads = 8;

// Runs body(index) on kThreads threads that start together.
template <typename Body>
void RunTogether(Body body) {
  struct Shared {
    Body* body;
    std::atomic<int> arrived{0};
  } shared{&body};
  struct Worker {
    Shared* shared;
    int index;
  } workers[kThreads];
  Thread threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    workers[i] = Worker{&shared, i};
    ASSERT_TRUE(threads[i].Run(
        [](void* userData) -> uint32_t {
          auto* worker = static_cast<Worker*>(userData);
          worker->shared->arrived.fetch_add(1);
          while (worker->shared->arrived.load() < kThreads) OsSpinPause();
          (*worker->shared->body)(worker->index);
          return 0;
        },
        &workers[i]));
  }
  for (Thread& thread : threads) thread.Join();
}

uint64_t NextRandom(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

struct StackNode {
  StackNode* next;
  std::atomic<int> holders;
};

TEST(LockFreeStressTest, StackNeverHandsOneNodeToTwoThreads) {
  // Few nodes, so that the same node comes back to the top often while others still look at it.
  constexpr int kNodes = 16;
  std::vector<StackNode> nodes(kNodes);
  LockFreeStack stack;
  for (StackNode& node : nodes) {
    node.holders.store(0);
    stack.Push(&node);
  }
  std::atomic<int> doubleHolds{0};
  std::atomic<bool> broken{false};  // a corrupt stack may hold a cycle: stop instead of spinning on it
  RunTogether([&](int index) {
    uint64_t random = 0x9E3779B97F4A7C15ull * (index + 1);
    StackNode* held[4];
    for (int round = 0; round < kRounds && !broken.load(std::memory_order_relaxed); ++round) {
      int count = 1 + static_cast<int>(NextRandom(random) % 4);
      int got = 0;
      if (NextRandom(random) % 64 == 0) {
        // Take everything, hold it, give it back as one chain.
        auto* chain = static_cast<StackNode*>(stack.PopAll());
        if (chain == nullptr) continue;
        StackNode* last = chain;
        int length = 0;
        for (StackNode* node = chain; node != nullptr; node = node->next) {
          if (node->holders.fetch_add(1) != 0) doubleHolds.fetch_add(1);
          node->holders.fetch_sub(1);
          last = node;
          if (++length > kNodes) {
            doubleHolds.fetch_add(1);
            broken.store(true);
            return;
          }
        }
        stack.PushChain(chain, last);
        continue;
      }
      for (; got < count; ++got) {
        held[got] = static_cast<StackNode*>(stack.Pop());
        if (held[got] == nullptr) break;
        if (held[got]->holders.fetch_add(1) != 0) doubleHolds.fetch_add(1);
      }
      for (int i = 0; i < got; ++i) {
        held[i]->holders.fetch_sub(1);
        stack.Push(held[i]);
      }
    }
  });
  ASSERT_EQ(doubleHolds.load(), 0);
  std::set<void*> seen;
  for (void* node = stack.PopAll(); node != nullptr; node = LockFreeStack::GetNext(node)) {
    EXPECT_TRUE(seen.insert(node).second);
    ASSERT_LE(seen.size(), static_cast<size_t>(kNodes));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes));
}

TEST(LockFreeStressTest, QueueDeliversEveryEntryOnceInOrderPerProducer) {
  // Threads 0-3 produce, 4-7 consume; nodes circulate through a free stack and are never freed while
  // the queue lives.
  constexpr int kProducers = kThreads / 2;
  const int perProducer = kRounds / 2;
  constexpr int kPoolNodes = 64;
  LockFreeQueue* queue = LockFreeQueue::Create();
  ASSERT_NE(queue, nullptr);
  std::vector<LockFreeQueueNode> pool(kPoolNodes);
  LockFreeStack freeNodes;
  for (LockFreeQueueNode& node : pool) freeNodes.Push(&node);

  std::vector<std::atomic<uint8_t>> delivered(static_cast<size_t>(kProducers) * perProducer);
  for (auto& flag : delivered) flag.store(0);
  std::atomic<int> consumed{0};
  std::atomic<int> faults{0};
  std::vector<LockFreeQueueNode*> extraNodes[kThreads];  // the queue's first dummy ends up with a consumer

  RunTogether([&](int index) {
    if (index < kProducers) {
      for (int sequence = 0; sequence < perProducer; ++sequence) {
        LockFreeQueueNode* node;
        while ((node = static_cast<LockFreeQueueNode*>(freeNodes.Pop())) == nullptr) OsSpinPause();
        node->payload[0] = static_cast<uintptr_t>(index);
        node->payload[1] = static_cast<uintptr_t>(sequence);
        node->payload[2] = ~static_cast<uintptr_t>(sequence);
        queue->Push(node);
      }
      return;
    }
    int lastSeen[kProducers];
    for (int& last : lastSeen) last = -1;
    const int total = kProducers * perProducer;
    while (consumed.load(std::memory_order_relaxed) < total) {
      LockFreeQueueNode* node = queue->Pop();
      if (node == nullptr) {
        OsSpinPause();
        continue;
      }
      consumed.fetch_add(1, std::memory_order_relaxed);
      uintptr_t producer = node->payload[0];
      int sequence = static_cast<int>(node->payload[1]);
      bool valid = producer < kProducers && sequence >= 0 && sequence < perProducer &&
                   node->payload[2] == ~static_cast<uintptr_t>(sequence);
      if (!valid || sequence <= lastSeen[producer] ||
          delivered[producer * perProducer + sequence].exchange(1) != 0) {
        faults.fetch_add(1);
      } else {
        lastSeen[producer] = sequence;
      }
      if (node >= pool.data() && node < pool.data() + kPoolNodes) {
        freeNodes.Push(node);
      } else {
        extraNodes[index].push_back(node);  // the queue's own first dummy: keep it out of the pool
      }
    }
  });
  EXPECT_EQ(faults.load(), 0);
  for (auto& flag : delivered) ASSERT_EQ(flag.load(), 1);
  EXPECT_TRUE(queue->IsEmpty());
  // The remaining dummy is one of ours; give the queue its own first dummy back so Destroy frees that.
  size_t extras = 0;
  for (auto& nodes : extraNodes) extras += nodes.size();
  ASSERT_EQ(extras, 1u);
  for (auto& nodes : extraNodes) {
    for (LockFreeQueueNode* node : nodes) {
      queue->Push(node);
      LockFreeQueueNode* ours = queue->Pop();
      EXPECT_TRUE(ours >= pool.data() && ours < pool.data() + kPoolNodes);
    }
  }
  LockFreeQueue::Destroy(queue);
}

// Blocks carry their size class and an owner stamp in every word.
struct Held {
  uint64_t* block;
  size_t size;
  uint64_t stamp;
};

void Fill(const Held& held) {
  for (size_t i = 0; i < held.size / 8; ++i) held.block[i] = held.stamp + i;
}
bool Check(const Held& held) {
  for (size_t i = 0; i < held.size / 8; ++i) {
    if (held.block[i] != held.stamp + i) return false;
  }
  return true;
}

// With and without the per-thread caches: a cached heap's blocks also travel in batches between
// the threads' bins and the classes, and go back when each thread exits.
class BucketHeapStressTest : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Caches, BucketHeapStressTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ThreadCaches" : "SharedClasses";
                         });

TEST_P(BucketHeapStressTest, EightThreadsWithCrossThreadFreesLoseNoBlock) {
  // Room for more than one chunk: a thread that the scheduler stops while its mailbox fills keeps
  // thousands of blocks live, which one chunk cannot always hold.
  auto heap = std::make_unique<BucketHeap>("Stress bucket heap", BucketHeap::kStandardGranule,
                                           BucketHeap::kStandardClassCount, BucketHeap::kStandardChunkSize, 8);
  if (GetParam()) heap->EnableThreadCache();
  // Each thread hands some blocks to the next thread, which checks and frees them.
  struct Mailbox {
    Mutex lock;
    std::vector<Held> blocks;
  } mailboxes[kThreads];
  std::atomic<int> corrupt{0};
  std::atomic<int> refused{0};

  RunTogether([&](int index) {
    uint64_t random = 0xD1B54A32D192ED03ull * (index + 1);
    std::vector<Held> held;
    uint64_t serial = 0;
    auto release = [&](const Held& block) {
      if (!Check(block)) corrupt.fetch_add(1);
      heap->Deallocate(block.block);
    };
    for (int round = 0; round < kRounds; ++round) {
      uint64_t choice = NextRandom(random);
      if (held.size() < 64 && choice % 3 != 0) {
        size_t size = 8 + (NextRandom(random) % 16) * 8;  // 8 .. 128
        auto* block = static_cast<uint64_t*>(heap->Allocate(size, 16));
        if (block == nullptr) {
          refused.fetch_add(1);
          continue;
        }
        Held entry{block, size, (static_cast<uint64_t>(index) << 56) | (++serial << 8)};
        Fill(entry);
        held.push_back(entry);
      } else if (!held.empty()) {
        size_t pick = NextRandom(random) % held.size();
        Held entry = held[pick];
        held[pick] = held.back();
        held.pop_back();
        if (choice % 4 == 0) {
          Mailbox& next = mailboxes[(index + 1) % kThreads];
          MutexLock lock(next.lock);
          next.blocks.push_back(entry);
        } else {
          release(entry);
        }
      }
      if (round % 64 == 0) {
        std::vector<Held> incoming;
        {
          MutexLock lock(mailboxes[index].lock);
          incoming.swap(mailboxes[index].blocks);
        }
        for (const Held& entry : incoming) release(entry);
      }
    }
    for (const Held& entry : held) release(entry);
  });
  for (Mailbox& mailbox : mailboxes) {
    for (const Held& entry : mailbox.blocks) {
      if (!Check(entry)) corrupt.fetch_add(1);
      heap->Deallocate(entry.block);
    }
  }
  // The workers' bins went back when they exited; the main thread's go back now.
  heap->ThreadCleanup();
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(heap->GetUsedBytes(), 0u);

  // No block lost or duplicated: every class hands out exactly the blocks of its cut pages, all
  // distinct, without cutting another page.
  for (uint32_t index = 0; index < heap->GetClassCount(); ++index) {
    uint32_t blockSize = heap->GetClassBlockSize(index);
    uint32_t pages = heap->GetPageCount(index);
    size_t perPage =
        (BucketHeap::kPageSize - BucketHeap::kPageHeaderSize - blockSize) / heap->GetClassStride(index) + 1;
    std::set<void*> blocks;
    for (size_t i = 0; i < pages * perPage; ++i) blocks.insert(heap->Allocate(blockSize, 16));
    EXPECT_EQ(blocks.size(), pages * perPage) << "class " << index;
    EXPECT_EQ(blocks.count(nullptr), 0u);
    EXPECT_EQ(heap->GetPageCount(index), pages) << "class " << index;
    for (void* block : blocks) heap->Deallocate(block);
  }
  heap->ThreadCleanup();
}

// The engine's own small blocks: the inline paths of tags 0 and 8 with every thread's cache, blocks
// freed by the next thread, and the caches handed back when the engine threads end.
TEST(TaggedSmallBlockStress, BlocksCrossThreadsThroughTheCaches) {
  auto* composite = static_cast<CompositeHeap*>(GetMemoryManager()->GetRegisteredHeap(0));
  ASSERT_NE(composite, nullptr);
  BucketHeap* buckets = composite->GetBucketHeap();
  ASSERT_TRUE(buckets->HasThreadCache());
  buckets->ThreadCleanup();
  const size_t usedBefore = buckets->GetUsedBytes();
  struct Mailbox {
    Mutex lock;
    std::vector<Held> blocks;
  } mailboxes[kThreads];
  std::atomic<int> corrupt{0};
  RunTogether([&](int index) {
    uint64_t random = 0x9E3779B97F4A7C15ull * (index + 1);
    const MemoryTag tag = index % 2 == 0 ? kMemoryTagDefault : kMemoryTagOperatorNew;
    std::vector<Held> held;
    held.reserve(64);
    uint64_t serial = 0;
    for (int round = 0; round < kRounds; ++round) {
      if (held.size() < 48 && NextRandom(random) % 3 != 0) {
        size_t size = 8 + (NextRandom(random) % 16) * 8;
        auto* block = static_cast<uint64_t*>(AllocateTagged(size, 16, tag, 0, __FILE__, __LINE__));
        Held entry{block, size, (static_cast<uint64_t>(index) << 56) | (++serial << 8)};
        Fill(entry);
        held.push_back(entry);
      } else if (!held.empty()) {
        Held entry = held.back();
        held.pop_back();
        if (!Check(entry)) corrupt.fetch_add(1);
        if (NextRandom(random) % 4 == 0) {
          MutexLock lock(mailboxes[(index + 1) % kThreads].lock);
          mailboxes[(index + 1) % kThreads].blocks.push_back(entry);
        } else {
          FreeTagged(entry.block, tag);
        }
      }
      if (round % 64 == 0) {
        std::vector<Held> incoming;
        {
          MutexLock lock(mailboxes[index].lock);
          incoming.swap(mailboxes[index].blocks);
        }
        for (const Held& entry : incoming) {
          if (!Check(entry)) corrupt.fetch_add(1);
          FreeTagged(entry.block, kMemoryTagOperatorNew);
        }
      }
    }
    for (const Held& entry : held) FreeTagged(entry.block, tag);
  });
  for (Mailbox& mailbox : mailboxes) {
    for (const Held& entry : mailbox.blocks) {
      if (!Check(entry)) corrupt.fetch_add(1);
      FreeTagged(entry.block, kMemoryTagDefault);
    }
    std::vector<Held>().swap(mailbox.blocks);
  }
  // Every block is back: the workers' bins at their ends, the main thread's now.
  buckets->ThreadCleanup();
  EXPECT_EQ(buckets->GetUsedBytes(), usedBefore);
  EXPECT_EQ(corrupt.load(), 0);
}

}  // namespace
