#include "foundation/containers/chunked_item_queue.h"

#include <cstring>

#include "foundation/reporting/report.h"

namespace {

uint32_t RoundUpToPowerOfTwo(uint32_t value) {
  uint32_t size = 16;
  while (size < value && size < 0x80000000u) size <<= 1;
  return size;
}

}  // namespace

ChunkedItemQueue::ChunkedItemQueue(uint32_t itemSize, uint32_t chunkSize, MemoryTag tag, uint32_t byteLimit)
    : itemSize_(itemSize), byteLimit_(byteLimit), chunkSize_(RoundUpToPowerOfTwo(chunkSize)), tag_(tag) {
  if (itemSize_ == 0 || itemSize_ > chunkSize_) {
    ENGINE_ERROR("ChunkedItemQueue: items of %u bytes do not fit chunks of %u bytes", itemSize, chunkSize_);
    return;
  }
  Chunk* first = CreateChunk();
  if (first == nullptr) return;
  readChunk_ = writeChunk_ = first;
  totalChunkBytes_.store(first->size, std::memory_order_relaxed);
}

ChunkedItemQueue::Chunk* ChunkedItemQueue::CreateChunk() {
  auto* chunk = NewTagged<Chunk>(kMemoryTagOperatorNew);
  if (chunk == nullptr) return nullptr;
  chunk->buffer = static_cast<uint8_t*>(AllocateTagged(chunkSize_, 16, tag_, 0, __FILE__, __LINE__));
  if (chunk->buffer == nullptr) {
    DeleteTagged(chunk, kMemoryTagOperatorNew);
    return nullptr;
  }
  chunk->ownsBuffer = 1;
  chunk->tag = tag_;
  chunk->size = chunkSize_;
  chunk->readCount.store(0, std::memory_order_relaxed);
  chunk->writeCount.store(0, std::memory_order_relaxed);
  chunk->next.store(nullptr, std::memory_order_relaxed);
  return chunk;
}

bool ChunkedItemQueue::AppendChunk() {
  Chunk* chunk = CreateChunk();
  if (chunk == nullptr) {
    ENGINE_ERROR("ChunkedItemQueue: no memory for another chunk of %u bytes", chunkSize_);
    return false;
  }
  // Linked only now, after the write that filled the old chunk was published.
  writeChunk_->next.store(chunk, std::memory_order_release);
  writeChunk_ = chunk;
  totalChunkBytes_.fetch_add(chunk->size, std::memory_order_acq_rel);
  return true;
}

void ChunkedItemQueue::AfterWrite(Chunk* chunk) {
  uint32_t held = chunk->writeCount.load(std::memory_order_relaxed) - chunk->readCount.load(std::memory_order_acquire);
  if (held == chunk->size && bytesInUse_.load(std::memory_order_acquire) != byteLimit_) AppendChunk();
}

bool ChunkedItemQueue::Push(const void* item) {
  if (writeChunk_ == nullptr) return false;
  const uint32_t n = itemSize_;
  for (;;) {
    // Padding counts against the limit like items do.
    if (byteLimit_ - bytesInUse_.load(std::memory_order_acquire) < n) return false;
    Chunk* chunk = writeChunk_;
    uint32_t written = chunk->writeCount.load(std::memory_order_relaxed);
    uint32_t free = chunk->size - (written - chunk->readCount.load(std::memory_order_acquire));
    if (free == 0) {
      // Full while the limit has room (the chunk filled when the limit was reached).
      if (!AppendChunk()) return false;
      continue;
    }
    uint32_t offset = written & (chunk->size - 1);
    uint32_t contiguous = chunk->size - offset;
    uint32_t k = contiguous < free ? contiguous : free;
    if (k >= n) {
      std::memcpy(chunk->buffer + offset, item, n);
      chunk->writeCount.fetch_add(n, std::memory_order_acq_rel);
      bytesInUse_.fetch_add(n, std::memory_order_acq_rel);
      AfterWrite(chunk);
      return true;
    }
    // The item does not fit before the end of the ring: the rest becomes padding.
    chunk->writeCount.fetch_add(k, std::memory_order_acq_rel);
    bytesInUse_.fetch_add(k, std::memory_order_acq_rel);
    AfterWrite(chunk);
  }
}

bool ChunkedItemQueue::ReleaseIfExhausted(Chunk* chunk) {
  Chunk* next = chunk->next.load(std::memory_order_acquire);
  if (next == nullptr) return false;
  // With the next chunk linked, every write into this one is visible.
  if (chunk->writeCount.load(std::memory_order_acquire) != chunk->readCount.load(std::memory_order_relaxed)) {
    return false;
  }
  totalChunkBytes_.fetch_sub(chunk->size, std::memory_order_acq_rel);
  readChunk_ = next;
  if (chunk->ownsBuffer != 0) FreeTagged(chunk->buffer, chunk->tag);
  DeleteTagged(chunk, kMemoryTagOperatorNew);
  return true;
}

bool ChunkedItemQueue::Peek(void** item) {
  if (readChunk_ == nullptr) return false;
  const uint32_t n = itemSize_;
  for (;;) {
    Chunk* chunk = readChunk_;
    uint32_t read = chunk->readCount.load(std::memory_order_relaxed);
    uint32_t available = chunk->writeCount.load(std::memory_order_acquire) - read;
    uint32_t offset = read & (chunk->size - 1);
    uint32_t contiguous = chunk->size - offset;
    uint32_t k = contiguous < available ? contiguous : available;
    if (k > n) k = n;
    if (k == n) {
      *item = chunk->buffer + offset;
      return true;
    }
    if (k == 0) {
      if (ReleaseIfExhausted(chunk)) continue;
      return false;
    }
    // Padding before the end of the ring or at the end of a full chunk.
    chunk->readCount.fetch_add(k, std::memory_order_acq_rel);
    bytesInUse_.fetch_sub(k, std::memory_order_acq_rel);
    ReleaseIfExhausted(chunk);
  }
}

void ChunkedItemQueue::Pop() {
  if (readChunk_ == nullptr) return;
  Chunk* chunk = readChunk_;
  chunk->readCount.fetch_add(itemSize_, std::memory_order_acq_rel);
  bytesInUse_.fetch_sub(itemSize_, std::memory_order_acq_rel);
  ReleaseIfExhausted(chunk);
}

void ChunkedItemQueue::Destroy() {
  for (Chunk* chunk = readChunk_; chunk != nullptr;) {
    Chunk* next = chunk->next.load(std::memory_order_acquire);
    if (chunk->ownsBuffer != 0) FreeTagged(chunk->buffer, chunk->tag);
    DeleteTagged(chunk, kMemoryTagOperatorNew);
    chunk = next;
  }
  readChunk_ = writeChunk_ = nullptr;
}
