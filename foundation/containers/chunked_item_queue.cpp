#include "foundation/containers/chunked_item_queue.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "platform/os/os_thread.h"

namespace {

// The smallest power of two not below value (at least 1, at most 2^31).
uint32_t RoundUpToPowerOfTwo(uint32_t value) {
  uint32_t size = 1;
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
  Chunk* first = CreateChunk(chunkSize_);
  if (first == nullptr) return;
  readChunk_ = writeChunk_ = first;
  totalChunkBytes_.store(first->size, std::memory_order_relaxed);
}

ChunkedItemQueue::Chunk* ChunkedItemQueue::CreateChunk(uint32_t requestedSize) {
  const uint32_t size = RoundUpToPowerOfTwo(requestedSize);
  auto* chunk = NewTagged<Chunk>(kMemoryTagOperatorNew);
  if (chunk == nullptr) return nullptr;
  chunk->buffer = static_cast<uint8_t*>(AllocateTagged(size, 16, tag_, 0, __FILE__, __LINE__));
  if (chunk->buffer == nullptr) {
    DeleteTagged(chunk, kMemoryTagOperatorNew);
    return nullptr;
  }
  chunk->ownsBuffer = 1;
  chunk->tag = tag_;
  chunk->size = size;
  chunk->readCount.store(0, std::memory_order_relaxed);
  chunk->writeCount.store(0, std::memory_order_relaxed);
  chunk->next.store(nullptr, std::memory_order_relaxed);
  return chunk;
}

bool ChunkedItemQueue::AppendChunk() {
  // As large as every live chunk together: a producer far ahead of its consumer allocates rarely,
  // and the queue shrinks again chunk by chunk as the consumer catches up.
  const uint32_t requested = totalChunkBytes_.load(std::memory_order_acquire);
  Chunk* chunk = CreateChunk(requested);
  if (chunk == nullptr) {
    ENGINE_ERROR("ChunkedItemQueue: no memory for another chunk of %u bytes", RoundUpToPowerOfTwo(requested));
    return false;
  }
  // Linked only now, after the write that filled the old chunk was published.
  writeChunk_->next.store(chunk, std::memory_order_release);
  writeChunk_ = chunk;
  written_ = 0;
  knownRead_ = 0;
  totalChunkBytes_.fetch_add(chunk->size, std::memory_order_acq_rel);
  return true;
}

void ChunkedItemQueue::AfterWrite(Chunk* chunk, uint32_t written) {
  if (written - knownRead_ != chunk->size) return;
  knownRead_ = chunk->readCount.load(std::memory_order_acquire);
  if (written - knownRead_ != chunk->size) return;
  if (byteLimit_ == kNoByteLimit || GetBytesInUse() != byteLimit_) AppendChunk();
}

bool ChunkedItemQueue::PushSlow(const void* item) {
  if (writeChunk_ == nullptr) return false;
  const uint32_t n = itemSize_;
  for (;;) {
    // Padding counts against the limit like items do.
    if (byteLimit_ != kNoByteLimit && byteLimit_ - GetBytesInUse() < n) return false;
    Chunk* chunk = writeChunk_;
    const uint32_t written = written_;
    uint32_t free = chunk->size - (written - knownRead_);
    if (free < n) {
      // What the producer last saw of the consumer is not enough: look again.
      knownRead_ = chunk->readCount.load(std::memory_order_acquire);
      free = chunk->size - (written - knownRead_);
    }
    if (free == 0) {
      // Full while the limit has room (the chunk filled when the limit was reached).
      if (!AppendChunk()) return false;
      continue;
    }
    const uint32_t offset = written & (chunk->size - 1);
    const uint32_t contiguous = chunk->size - offset;
    const uint32_t k = contiguous < free ? contiguous : free;
    if (k >= n) {
      CopyItem(chunk->buffer + offset, item, n);
      written_ = written + n;
      chunk->writeCount.store(written_, std::memory_order_release);
      Produced(n);
      AfterWrite(chunk, written + n);
      return true;
    }
    // The item does not fit before the end of the ring: the rest becomes padding.
    written_ = written + k;
    chunk->writeCount.store(written_, std::memory_order_release);
    Produced(k);
    AfterWrite(chunk, written + k);
  }
}

bool ChunkedItemQueue::ReleaseIfExhausted(Chunk* chunk) {
  Chunk* next = chunk->next.load(std::memory_order_acquire);
  if (next == nullptr) return false;
  // With the next chunk linked, every write into this one is visible.
  if (chunk->writeCount.load(std::memory_order_acquire) != read_) return false;
  totalChunkBytes_.fetch_sub(chunk->size, std::memory_order_acq_rel);
  readChunk_ = next;
  read_ = 0;
  knownWritten_ = 0;
  if (chunk->ownsBuffer != 0) FreeTagged(chunk->buffer, chunk->tag);
  DeleteTagged(chunk, kMemoryTagOperatorNew);
  return true;
}

bool ChunkedItemQueue::PeekSlow(void** item) {
  if (readChunk_ == nullptr) return false;
  const uint32_t n = itemSize_;
  for (;;) {
    Chunk* chunk = readChunk_;
    const uint32_t read = read_;
    uint32_t available = knownWritten_ - read;
    if (available < n) {
      // What the consumer last saw of the producer is not a whole item: look again.
      knownWritten_ = chunk->writeCount.load(std::memory_order_acquire);
      available = knownWritten_ - read;
    }
    const uint32_t offset = read & (chunk->size - 1);
    const uint32_t contiguous = chunk->size - offset;
    uint32_t k = contiguous < available ? contiguous : available;
    if (k > n) k = n;
    if (k == n) {
      *item = chunk->buffer + offset;
      return true;
    }
    if (k == 0) {
      if (ReleaseIfExhausted(chunk)) continue;
      // A consumer that polls an empty queue in a loop would otherwise take the line of the write
      // count from the producer again for every item it writes.
      OsSpinPause();
      return false;
    }
    // Padding before the end of the ring or at the end of a full chunk.
    Consumed(chunk, k);
    ReleaseIfExhausted(chunk);
  }
}

void ChunkedItemQueue::Destroy() {
  for (Chunk* chunk = readChunk_; chunk != nullptr;) {
    Chunk* next = chunk->next.load(std::memory_order_acquire);
    if (chunk->ownsBuffer != 0) FreeTagged(chunk->buffer, chunk->tag);
    DeleteTagged(chunk, kMemoryTagOperatorNew);
    chunk = next;
  }
  readChunk_ = writeChunk_ = nullptr;
  read_ = written_ = knownRead_ = knownWritten_ = 0;
}
