// The queue of single jobs from one thread that makes many of them (the main thread): a bounded
// ring that only its owner adds to and any thread takes from, oldest first. Only the owner writes
// the cells and the writers' end, so that adding a job is two plain stores, with no locked
// instruction and no read of a line the takers wrote; takers claim a cell by a compare-exchange of
// the readers' end, which the owner reads only when the ring looks full. Positions count up in 64
// bits and never wrap, so that a taker's old look at the writers' end is never mistaken for a new one.
// Jobs are intrusive nodes linked through their first word, as on the lock-free stacks.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/jobs/prefetch_for_write.h"
#include "foundation/threads/tagged_word.h"
#include "platform/os/os_thread.h"

class JobOwnedInbox {
 public:
  static constexpr uint32_t kCapacity = 1024;

  // Whether a job may be there: the two ends, for a worker's last look before it sleeps.
  bool MayHoldJobs() const {
    return head_.load(std::memory_order_relaxed) != tail_.load(std::memory_order_relaxed);
  }

  // The owner only. False when the ring is full.
  bool TryPush(void* node) {
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - knownHead_ >= kCapacity) {
      // A cell may be written again only after a taker has claimed it: the claim's release pairs
      // with this acquire, so the taker's read of the cell comes first.
      knownHead_ = head_.load(std::memory_order_acquire);
      if (tail - knownHead_ >= kCapacity) return false;
    }
    cells_[tail % kCapacity].node.store(node, std::memory_order_relaxed);
    tail_.store(tail + 1, std::memory_order_release);
    // The line of cells two lines on is asked for now: takers last read it, and the stores to it
    // should not wait for it to come back.
    if (tail % kCellsPerLine == 0) PrefetchForWrite(&cells_[(tail + 2 * kCellsPerLine) % kCapacity]);
    return true;
  }

  // Takes the oldest jobs into out, at most max of them and half of those there (at least one);
  // returns how many, 0 when there is none. Any thread. knownTail is the caller's own last look at
  // the writers' end: every cell below it was filled before that look, so that a taker reads the
  // line the owner writes on every job only when it has caught up with what it saw. One claim
  // for several jobs keeps takers from queueing on the readers' end behind a fast owner.
  uint32_t TryPopMany(void** out, uint32_t max, uint64_t* knownTail) {
    uint64_t head = head_.load(std::memory_order_relaxed);
    for (;;) {
      if (*knownTail <= head) {
        // The writers' end is read after the readers' end, so it is never behind it.
        *knownTail = tail_.load(std::memory_order_acquire);
        if (*knownTail <= head) return 0;
      }
      uint64_t half = (*knownTail - head + 1) / 2;
      uint32_t count = half < max ? static_cast<uint32_t>(half) : max;
      // Read before the claim: once the claim is made the owner may write the cells again. A claim
      // that fails read cells of other positions and is retried from the current head.
      for (uint32_t i = 0; i < count; ++i) out[i] = cells_[(head + i) % kCapacity].node.load(std::memory_order_relaxed);
      if (head_.compare_exchange_weak(head, head + count, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        return count;
      }
      // Another taker won: let the line settle instead of asking for it again at once.
      for (int i = 0; i < 4; ++i) OsSpinPause();
      head = head_.load(std::memory_order_relaxed);
    }
  }

  // The oldest job, or null, for a caller that keeps no look of its own.
  void* TryPop() {
    uint64_t knownTail = 0;
    void* node = nullptr;
    return TryPopMany(&node, 1, &knownTail) != 0 ? node : nullptr;
  }

 private:
  struct Cell {
    std::atomic<void*> node{nullptr};
  };
  static constexpr uint32_t kCellsPerLine = 64 / sizeof(Cell);

  alignas(64) std::atomic<uint64_t> tail_{0};  // writers' end
  uint64_t knownHead_ = 0;                     // the owner's last look at the readers' end
  alignas(64) std::atomic<uint64_t> head_{0};  // readers' end
  alignas(64) Cell cells_[kCapacity];
};
