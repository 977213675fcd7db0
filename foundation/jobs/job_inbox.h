// The queue of single jobs that threads without a queue of their own (the main thread, loaders)
// hand to the workers: a bounded ring that any number of threads add to and take from without a
// lock. Each cell carries a sequence number that says whether it is free for the next writer or
// filled for the next reader, so that adding touches the writers' end and the cell only, and the
// thread that makes the jobs never waits for the workers that take them. Oldest first.
// Jobs are intrusive nodes linked through their first word, as on the lock-free stacks.
#pragma once

#include <atomic>
#include <cstdint>

class JobInbox {
 public:
  static constexpr uint32_t kCapacity = 1024;

  JobInbox() {
    for (uint32_t i = 0; i < kCapacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }

  // Whether a job may be there or on its way (a writer has claimed a cell): the two ends, for a
  // worker's last look before it sleeps.
  bool MayHoldJobs() const {
    return head_.load(std::memory_order_relaxed) != tail_.load(std::memory_order_relaxed);
  }

  // False when the ring is full.
  bool TryPush(void* node) {
    uint32_t position = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position % kCapacity];
      int32_t state = static_cast<int32_t>(cell.sequence.load(std::memory_order_acquire) - position);
      if (state == 0) {
        if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          cell.node = node;
          cell.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (state < 0) {
        return false;  // the cell still holds a job a round behind
      } else {
        position = tail_.load(std::memory_order_relaxed);
      }
    }
  }

  // The oldest job, or null when there is none. Finding none reads the readers' end and its cell
  // only, so that idle workers leave the writers' end to the writers.
  void* TryPop() {
    uint32_t position = head_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position % kCapacity];
      int32_t state = static_cast<int32_t>(cell.sequence.load(std::memory_order_acquire) - (position + 1));
      if (state == 0) {
        if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          void* node = cell.node;
          cell.sequence.store(position + kCapacity, std::memory_order_release);
          return node;
        }
      } else if (state < 0) {
        return nullptr;
      } else {
        position = head_.load(std::memory_order_relaxed);
      }
    }
  }

 private:
  struct Cell {
    std::atomic<uint32_t> sequence;
    void* node;
  };
  alignas(64) std::atomic<uint32_t> tail_{0};  // writers' end
  alignas(64) std::atomic<uint32_t> head_{0};  // readers' end
  alignas(64) Cell cells_[kCapacity];
};
