// A reader/writer lock in one 32-bit word, for short read-mostly sections that never block (the
// vertex layout entries' declaration lists, the surface-to-target map, pass property sets, the
// keyword-name table): 0 free, n > 0 readers holding it, kSpinWriterHeld one writer. Readers count
// up by compare-exchange from the value they saw; a reader that sees the writer pauses and starts
// again from 0. Holders never sleep, so a section must stay short.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/tagged_word.h"
#include "platform/os/os_thread.h"

constexpr int32_t kSpinWriterHeld = -15;

class SpinReadWriteWord {
 public:
  void LockRead() {
    int32_t expected = 0;
    while (!word_.compare_exchange_weak(expected, expected + 1, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      if (expected == kSpinWriterHeld) {
        OsSpinPause();
        expected = 0;
      }
    }
  }
  void UnlockRead() { word_.fetch_sub(1, std::memory_order_release); }
  void LockWrite() {
    int32_t expected = 0;
    while (!word_.compare_exchange_weak(expected, kSpinWriterHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      OsSpinPause();
      expected = 0;
    }
  }
  void UnlockWrite() { word_.store(0, std::memory_order_release); }
  int32_t Value() const { return word_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> word_{0};
};

// Holds one side of a word for a scope.
class SpinReadHold {
 public:
  explicit SpinReadHold(SpinReadWriteWord& word) : word_(word) { word_.LockRead(); }
  ~SpinReadHold() { word_.UnlockRead(); }
  SpinReadHold(const SpinReadHold&) = delete;
  SpinReadHold& operator=(const SpinReadHold&) = delete;

 private:
  SpinReadWriteWord& word_;
};

class SpinWriteHold {
 public:
  explicit SpinWriteHold(SpinReadWriteWord& word) : word_(word) { word_.LockWrite(); }
  ~SpinWriteHold() { word_.UnlockWrite(); }
  SpinWriteHold(const SpinWriteHold&) = delete;
  SpinWriteHold& operator=(const SpinWriteHold&) = delete;

 private:
  SpinReadWriteWord& word_;
};
