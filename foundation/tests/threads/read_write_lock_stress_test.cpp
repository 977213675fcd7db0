/*
 * Lets 16 engine threads read and write one table through a read-write lock and looks for
 * overlaps. Each write adds 1 to the slots, so unequal slots mean a torn read and the final value
 * must equal the number of writes. Workers count violations, and the main thread checks the totals
 * after they exit.
 */
#include "foundation/threads/read_write_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/threads/thread.h"

namespace {

// A table that is consistent only when every slot holds the same value.
struct SharedTable {
  ReadWriteLock lock;
  uint64_t slots[8] = {};
  std::atomic<int> readersInside{0};
  std::atomic<int> writersInside{0};
  std::atomic<int> violations{0};
  std::atomic<int64_t> writes{0};
};

struct Worker {
  SharedTable* table = nullptr;
  uint32_t seed = 0;
  int iterations = 0;
  uint32_t tempHeapCapacity = 0;  // as the worker saw it
};

// A state of 0 would stay 0 forever, so a seed must not be 0; the multiples 1 to 16 of the odd
// constant used below are non-zero in 32 bits.
uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

uint32_t ReadAndWrite(void* userData) {
  Worker* worker = static_cast<Worker*>(userData);
  SharedTable& table = *worker->table;
  uint32_t random = worker->seed;
  worker->tempHeapCapacity = GetThreadTempHeapCapacity();
  for (int i = 0; i < worker->iterations; ++i) {
    if (NextRandom(random) % 8 == 0) {
      table.lock.LockWrite();
      // fetch_add returns the earlier count, so anything but 0 means that a second writer is
      // inside.
      if (table.writersInside.fetch_add(1) != 0 || table.readersInside.load() != 0) ++table.violations;
      for (uint64_t& slot : table.slots) slot += 1;
      ++table.writes;
      table.writersInside.fetch_sub(1);
      table.lock.UnlockWrite();
    } else {
      table.lock.LockRead();
      // Raised after the lock is taken and lowered before it is released, so a waiting reader is
      // not counted.
      table.readersInside.fetch_add(1);
      if (table.writersInside.load() != 0) ++table.violations;
      for (uint64_t slot : table.slots) {
        if (slot != table.slots[0]) ++table.violations;
      }
      table.readersInside.fetch_sub(1);
      table.lock.UnlockRead();
    }
    if (NextRandom(random) % 64 == 0) SleepSeconds(0);
  }
  return 0;
}

}  // namespace

// Every worker is an engine Thread with a temporary heap of its own size.
TEST(ReadWriteLockStress, ManyReadersAndWritersKeepTheTableConsistent) {
  InitializeMainThreadHeap();  // engine threads start after the main thread's heap (no-op when done)
  constexpr int kThreads = 16;
  SharedTable table;
  Thread threads[kThreads];
  Worker workers[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    workers[i] = {&table, 0x9e3779b9u * static_cast<uint32_t>(i + 1), 10000, 0};
    threads[i].name = "rwlock-stress";
    // Sizes run from 0x10000 to 0x1F000, a different one per thread, so a worker that saw another
    // thread's capacity would be noticed.
    threads[i].tempHeapSize = 0x10000 + 0x1000 * static_cast<uint32_t>(i);
    ASSERT_TRUE(threads[i].Run(ReadAndWrite, &workers[i]));
  }
  for (Thread& thread : threads) thread.WaitForExit(false);
  EXPECT_EQ(table.violations.load(), 0);
  for (uint64_t slot : table.slots) EXPECT_EQ(slot, static_cast<uint64_t>(table.writes.load()));
  EXPECT_GT(table.writes.load(), 0);
  EXPECT_EQ(table.lock.GetState(), 0u);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(workers[i].tempHeapCapacity, threads[i].tempHeapSize) << i;
}
