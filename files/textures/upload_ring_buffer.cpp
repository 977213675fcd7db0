#include "files/textures/upload_ring_buffer.h"

UploadRingBuffer::UploadRingBuffer(uint32_t capacity, MemoryTag label) : label_(label) {
  if (capacity == 0 || (capacity & (capacity - 1)) != 0) return;
  base_ = static_cast<uint8_t*>(AllocateTagged(capacity, 16, label, 0, __FILE__, __LINE__));
  if (base_ == nullptr) return;
  ownsMemory_ = true;
  capacity_ = capacity;
}

UploadRingBuffer::UploadRingBuffer(uint8_t* memory, uint32_t capacity) : base_(memory), capacity_(capacity) {}

UploadRingBuffer::~UploadRingBuffer() {
  if (ownsMemory_) FreeTagged(base_, label_);
}

uint8_t* UploadRingBuffer::Allocate(uint32_t count) {
  uint32_t read = readPosition_.load(std::memory_order_acquire);
  uint32_t write = writePosition_.load(std::memory_order_relaxed);
  uint32_t start = write;
  if (wrapCount_.load(std::memory_order_relaxed) == 1) {
    // Wrapped: the free run lies between the write and the read position, one byte kept apart so
    // that equal positions never mean a full ring.
    if (read < write + 1 || read - write - 1 < count) return nullptr;
  } else if (capacity_ - write < count) {
    // The tail is too short: wrap to the front when the bytes before the oldest record suffice (the
    // whole buffer when nothing is in use).
    uint32_t head = read == write ? capacity_ : read;
    if (head < count) return nullptr;
    wrapEnd_.store(write, std::memory_order_relaxed);
    wrapCount_.store(1, std::memory_order_release);
    start = 0;
  }
  writePosition_.store(start + count, std::memory_order_release);
  return base_ + start;
}

void UploadRingBuffer::Release(uint32_t count) {
  uint32_t read = readPosition_.load(std::memory_order_relaxed);
  uint32_t write = writePosition_.load(std::memory_order_acquire);
  uint32_t runStart = read;
  uint32_t runEnd = write;
  if (wrapCount_.load(std::memory_order_acquire) == 1) {
    runEnd = wrapEnd_.load(std::memory_order_relaxed);
    if (runEnd == read && write != 0) {
      runStart = 0;
      runEnd = write;
    }
  }
  uint32_t run = runEnd - runStart;
  uint32_t amount = count < run ? count : run;
  if (runStart == 0 && read != 0) {
    readPosition_.store(0, std::memory_order_relaxed);
    wrapCount_.fetch_sub(1, std::memory_order_acq_rel);
  }
  readPosition_.store(runStart + amount, std::memory_order_release);
}
