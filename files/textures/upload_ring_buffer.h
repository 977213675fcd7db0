// UploadRingBuffer: the one buffer that streaming texture reads land in. One thread allocates; the
// same thread releases in allocation order, so the used bytes are always one run that may wrap once.
// Positions are byte offsets from the base; the counters are atomic because releases and allocations
// interleave within one update.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

class UploadRingBuffer {
 public:
  // Takes (and on destruction frees) capacity bytes under label; capacity must be a power of two.
  // IsValid is false when the memory could not be had.
  UploadRingBuffer(uint32_t capacity, MemoryTag label);
  // Over memory owned by the caller.
  UploadRingBuffer(uint8_t* memory, uint32_t capacity);
  ~UploadRingBuffer();
  UploadRingBuffer(const UploadRingBuffer&) = delete;
  UploadRingBuffer& operator=(const UploadRingBuffer&) = delete;

  bool IsValid() const { return base_ != nullptr; }
  // count bytes, contiguous; null when no free run is large enough.
  uint8_t* Allocate(uint32_t count);
  // Gives back the oldest count bytes (no more than are in use in the oldest run).
  void Release(uint32_t count);

  uint8_t* GetBase() const { return base_; }
  uint32_t GetCapacity() const { return capacity_; }
  uint32_t GetReadPosition() const { return readPosition_.load(std::memory_order_relaxed); }
  uint32_t GetWritePosition() const { return writePosition_.load(std::memory_order_relaxed); }
  uint32_t GetWrapCount() const { return wrapCount_.load(std::memory_order_relaxed); }

 private:
  uint8_t* base_ = nullptr;
  bool ownsMemory_ = false;
  MemoryTag label_ = 23;
  uint32_t capacity_ = 0;
  std::atomic<uint32_t> readPosition_{0};
  std::atomic<uint32_t> writePosition_{0};
  std::atomic<uint32_t> wrapCount_{0};
  std::atomic<uint32_t> wrapEnd_{0};
};
