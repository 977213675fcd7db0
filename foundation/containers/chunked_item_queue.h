// Fixed-size items from exactly one producer thread to exactly one consumer thread without a lock.
// Storage is a chain of ring chunks (sizes powers of two): the producer appends a chunk whenever the
// one it writes into fills, as large as all live chunks together, and the consumer frees each chunk
// it has emptied once a later one exists.
// The consumer reads items in place (Peek) and consumes them afterwards (Pop), so it may look at
// an item and leave it queued. An item never straddles the end of a ring: the bytes it would not
// fit into become padding, counted in bytes in use until the consumer skips them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/system/compiler_warnings.h"

class ChunkedItemQueue {
 public:
  static constexpr uint32_t kNoByteLimit = 0xffffffffu;

  // Each count has one writer: the producer raises writeCount, the consumer readCount. They sit on
  // lines of their own, so that the two threads do not take the same cache line from each other
  // on every item.
  struct Chunk {
    uint8_t* buffer;
    uint8_t ownsBuffer;
    MemoryTag tag;
    uint32_t size;                                 // a power of two
    std::atomic<Chunk*> next;                      // null for the write chunk
    alignas(64) std::atomic<uint32_t> readCount;   // running count of bytes consumed (positions modulo size)
    alignas(64) std::atomic<uint32_t> writeCount;  // running count of bytes written
  };

  // One first chunk of chunkSize bytes rounded up to a power of two (1 stays 1). IsValid() is false,
  // with the error reported, when it cannot be allocated.
  ChunkedItemQueue(uint32_t itemSize, uint32_t chunkSize, MemoryTag tag, uint32_t byteLimit = kNoByteLimit);
  ChunkedItemQueue(const ChunkedItemQueue&) = delete;
  ChunkedItemQueue& operator=(const ChunkedItemQueue&) = delete;
  ~ChunkedItemQueue() { Destroy(); }

  bool IsValid() const { return readChunk_ != nullptr; }
  // Producer: copies one item in; false when the byte limit leaves no room or a needed chunk cannot
  // be allocated (reported).
  bool Push(const void* item) {
    // The common case inline: no limit, and room before both the end of the ring and the last
    // known read position, so the chunk is not full afterwards either.
    Chunk* chunk = writeChunk_;
    if (byteLimit_ == kNoByteLimit && chunk != nullptr) {
      const uint32_t n = itemSize_;
      const uint32_t written = written_;
      const uint32_t offset = written & (chunk->size - 1);
      if (chunk->size - (written - knownRead_) > n && chunk->size - offset >= n) {
        CopyItem(chunk->buffer + offset, item, n);
        written_ = written + n;
        chunk->writeCount.store(written_, std::memory_order_release);
        Produced(n);
        return true;
      }
    }
    return PushSlow(item);
  }
  // Consumer: the oldest item, in place; false when the queue is empty.
  bool Peek(void** item) {
    Chunk* chunk = readChunk_;
    if (chunk != nullptr && knownWritten_ - read_ >= itemSize_) {
      const uint32_t offset = read_ & (chunk->size - 1);
      if (chunk->size - offset >= itemSize_) {
        *item = chunk->buffer + offset;
        return true;
      }
    }
    return PeekSlow(item);
  }
  // Consumer: consumes the item the last Peek returned.
  void Pop() {
    Chunk* chunk = readChunk_;
    if (chunk == nullptr) return;
    Consumed(chunk, itemSize_);
    // A chunk can only be exhausted once the consumer has read all it knows was written.
    if (read_ == knownWritten_) ReleaseIfExhausted(chunk);
  }
  void Destroy();

  // Bytes produced and not yet consumed, padding included.
  uint32_t GetBytesInUse() const {
    const uint32_t consumed = consumedBytes_.load(std::memory_order_acquire);
    return producedBytes_.load(std::memory_order_acquire) - consumed;
  }
  uint32_t GetTotalChunkBytes() const { return totalChunkBytes_.load(std::memory_order_acquire); }
  uint32_t GetFirstChunkSize() const { return chunkSize_; }

 private:
  Chunk* CreateChunk(uint32_t requestedSize);
  bool AppendChunk();
  // Items of the common small sizes are copied with fixed-size moves, not a library call.
  // Inlined into a push of a 4-byte item, GCC reports the 8- to 16-byte cases as reading past it,
  // though n is always the queue's item size and so the pushed item's: the warning is wrong here.
  ENGINE_GCC_WARNING_OFF("-Warray-bounds")
  ENGINE_GCC_WARNING_OFF("-Wstringop-overread")
  static void CopyItem(uint8_t* to, const void* from, uint32_t n) {
    switch (n) {
      case 4: std::memcpy(to, from, 4); return;
      case 8: std::memcpy(to, from, 8); return;
      case 12: std::memcpy(to, from, 12); return;
      case 16: std::memcpy(to, from, 16); return;
      default: std::memcpy(to, from, n); return;
    }
  }
  ENGINE_GCC_WARNING_ON
  ENGINE_GCC_WARNING_ON
  bool PushSlow(const void* item);
  bool PeekSlow(void** item);
  void AfterWrite(Chunk* chunk, uint32_t written);
  void Produced(uint32_t bytes) {
    producedBytes_.store(producedBytes_.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
  }
  void Consumed(Chunk* chunk, uint32_t bytes) {
    read_ += bytes;
    chunk->readCount.store(read_, std::memory_order_release);
    consumedBytes_.store(consumedBytes_.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
  }
  // Frees an emptied read chunk when a later one exists; true when it did.
  bool ReleaseIfExhausted(Chunk* chunk);

  uint32_t itemSize_;
  uint32_t byteLimit_;
  uint32_t chunkSize_;
  MemoryTag tag_;
  std::atomic<uint32_t> totalChunkBytes_{0};
  // The consumer's side: its chunk, its own copy of the chunk's read count, what it knows the
  // producer wrote there, and its byte count.
  alignas(64) Chunk* readChunk_ = nullptr;
  uint32_t read_ = 0;
  uint32_t knownWritten_ = 0;
  std::atomic<uint32_t> consumedBytes_{0};
  // The producer's side: its chunk, its own copy of the chunk's write count, what it knows the
  // consumer read there, and its byte count.
  alignas(64) Chunk* writeChunk_ = nullptr;
  uint32_t written_ = 0;
  uint32_t knownRead_ = 0;
  std::atomic<uint32_t> producedBytes_{0};
};
