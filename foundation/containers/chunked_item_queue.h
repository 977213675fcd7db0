// Fixed-size items from exactly one producer thread to exactly one consumer thread without a lock.
// Storage is a chain of ring chunks (sizes powers of two): the producer appends a chunk whenever the
// one it writes into fills, the consumer frees each chunk it has emptied once a later one exists.
// The consumer reads items in place (Peek) and consumes them afterwards (Pop), so it may look at
// an item and leave it queued. An item never straddles the end of a ring: the bytes it would not
// fit into become padding, counted in bytes in use until the consumer skips them.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

class ChunkedItemQueue {
 public:
  static constexpr uint32_t kNoByteLimit = 0xffffffffu;

  struct Chunk {
    uint8_t* buffer;
    uint8_t ownsBuffer;
    MemoryTag tag;
    uint32_t size;                     // a power of two
    std::atomic<uint32_t> readCount;   // running count of bytes consumed (positions modulo size)
    std::atomic<uint32_t> writeCount;  // running count of bytes written
    std::atomic<Chunk*> next;          // null for the write chunk
  };

  // One first chunk of chunkSize bytes rounded up to a power of two. IsValid() is false, with the
  // error reported, when it cannot be allocated.
  ChunkedItemQueue(uint32_t itemSize, uint32_t chunkSize, MemoryTag tag, uint32_t byteLimit = kNoByteLimit);
  ChunkedItemQueue(const ChunkedItemQueue&) = delete;
  ChunkedItemQueue& operator=(const ChunkedItemQueue&) = delete;
  ~ChunkedItemQueue() { Destroy(); }

  bool IsValid() const { return readChunk_ != nullptr; }
  // Producer: copies one item in; false when the byte limit leaves no room or a needed chunk cannot
  // be allocated (reported).
  bool Push(const void* item);
  // Consumer: the oldest item, in place; false when the queue is empty.
  bool Peek(void** item);
  // Consumer: consumes the item the last Peek returned.
  void Pop();
  void Destroy();

  uint32_t GetBytesInUse() const { return bytesInUse_.load(std::memory_order_acquire); }
  uint32_t GetTotalChunkBytes() const { return totalChunkBytes_.load(std::memory_order_acquire); }
  uint32_t GetChunkSize() const { return chunkSize_; }

 private:
  Chunk* CreateChunk();
  bool AppendChunk();
  void AfterWrite(Chunk* chunk);
  // Frees an emptied read chunk when a later one exists; true when it did.
  bool ReleaseIfExhausted(Chunk* chunk);

  uint32_t itemSize_;
  uint32_t byteLimit_;
  uint32_t chunkSize_;
  MemoryTag tag_;
  std::atomic<uint32_t> totalChunkBytes_{0};
  std::atomic<uint32_t> bytesInUse_{0};
  alignas(64) Chunk* readChunk_ = nullptr;   // the consumer's
  alignas(64) Chunk* writeChunk_ = nullptr;  // the producer's
};
