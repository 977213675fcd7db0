/*
 * Passes data from a producer to a consumer in fixed-size chunks that circulate. WriteAt fills a
 * chunk outside the lock and queues it once full; ReadAt copies from the queue, and ReleaseBelow
 * moves consumed chunks to a free list from which TakeFreeChunk serves the producer again. base_
 * is the stream offset of the first queued chunk and readable_ the byte count queued from there.
 * EndOfStream must be called to make a partly filled last chunk readable.
 */
#include "files/streams/growing_stream.h"

#include <cstring>

#include "foundation/reporting/report.h"

namespace {
bool Append(DynamicArray<uint8_t*>& chunks, uint8_t* chunk) {
  return chunks.PushBack(chunk) != nullptr;
}
}  // namespace

// The limit of 4 chunks (131072 bytes) has no effect until SetUnbounded(false), because the stream
// starts unbounded.
GrowingStream::GrowingStream(MemoryTag label)
    : ByteStream(label), label_(label), chunksAllocated_(0), chunkLimit_(4), writeFill_(0), writeChunk_(nullptr),
      base_(0), readable_(0), unbounded_(true), ended_(false), waitingDisabled_(false) {
  filledChunks_.tag = label;
  freeChunks_.tag = label;
  filledChunks_.ReserveElements(4);
  freeChunks_.ReserveElements(4);
}

GrowingStream::~GrowingStream() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    waitingDisabled_ = true;
  }
  dataArrived_.notify_all();
  chunkReturned_.notify_all();
  // A chunk is in one place at a time: with the producer, in the queue or on the free list. Each
  // is therefore freed once.
  if (writeChunk_ != nullptr) FreeTagged(writeChunk_, label_);
  for (uint8_t* chunk : filledChunks_) FreeTagged(chunk, label_);
  for (uint8_t* chunk : freeChunks_) FreeTagged(chunk, label_);
  filledChunks_.FreeStorage();
  freeChunks_.FreeStorage();
}

uint8_t* GrowingStream::TakeFreeChunk() {
  std::unique_lock<std::mutex> hold(lock_);
  // The conditions are tested again after each wake-up, since a wake-up may come from a changed
  // limit or mode and not from a returned chunk.
  for (;;) {
    if (freeChunks_.size > 0) return freeChunks_[--freeChunks_.size];
    if (unbounded_ || chunksAllocated_ < chunkLimit_) break;
    if (waitingDisabled_) return nullptr;
    chunkReturned_.wait(hold);
  }
  // The chunk is counted before the lock is dropped for the allocation, so the limit accounts for
  // it meanwhile; a failed allocation takes the count back.
  ++chunksAllocated_;
  hold.unlock();
  auto* chunk = static_cast<uint8_t*>(ENGINE_ALLOCATE(kChunkSize, label_));
  if (chunk == nullptr) {
    ENGINE_ERROR("An arriving stream could not grow: out of memory");
    hold.lock();
    --chunksAllocated_;
  }
  return chunk;
}

uint64_t GrowingStream::WriteAt(uint64_t, uint64_t size, const void* data) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (ended_) return 0;
  }
  auto* in = static_cast<const uint8_t*>(data);
  uint64_t done = 0;
  while (done < size) {
    if (writeChunk_ == nullptr) {
      writeChunk_ = TakeFreeChunk();
      if (writeChunk_ == nullptr) break;
      writeFill_ = 0;
    }
    // Writing 40000 bytes to a new stream queues one chunk of 32768 and leaves 7232 in the
    // producer's chunk, where readers can't see them yet.
    uint64_t take = kChunkSize - writeFill_ < size - done ? kChunkSize - writeFill_ : size - done;
    std::memcpy(writeChunk_ + writeFill_, in + done, take);
    writeFill_ += static_cast<uint32_t>(take);
    done += take;
    if (writeFill_ < kChunkSize) continue;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!Append(filledChunks_, writeChunk_)) {
        ENGINE_ERROR("An arriving stream could not grow: out of memory");
        // This round's bytes are taken back from both counts, so the result excludes them and a
        // later write puts them in the same chunk again.
        writeFill_ -= static_cast<uint32_t>(take);
        done -= take;
        break;
      }
      readable_ += kChunkSize;
    }
    writeChunk_ = nullptr;
    writeFill_ = 0;
    dataArrived_.notify_all();
  }
  return done;
}

uint64_t GrowingStream::ReadAt(uint64_t offset, uint64_t size, void* buffer) {
  auto* out = static_cast<uint8_t*>(buffer);
  std::unique_lock<std::mutex> hold(lock_);
  if (offset < base_) return 0;
  uint64_t copied = 0;
  while (copied < size) {
    // Worked out anew each round, as base_ may move during a wait. With base_ at 65536, offset
    // 70000 is byte 4464 of the first queued chunk.
    uint64_t at = offset + copied - base_;
    if (at < readable_) {
      uint64_t index = at / kChunkSize;
      uint64_t within = at % kChunkSize;
      uint64_t take = kChunkSize - within;
      if (take > readable_ - at) take = readable_ - at;
      if (take > size - copied) take = size - copied;
      std::memcpy(out + copied, filledChunks_[index] + within, take);
      copied += take;
      continue;
    }
    // What was copied so far is returned, so a short count means the stream ended or waiting is
    // off.
    if (waitingDisabled_ || ended_) break;
    dataArrived_.wait(hold);
    if (offset < base_) break;  // released while waiting
  }
  return copied;
}

uint64_t GrowingStream::GetLength() {
  std::lock_guard<std::mutex> hold(lock_);
  // Includes bytes already released, but not those in the producer's unfinished chunk.
  return base_ + readable_;
}

bool GrowingStream::Lock(const uint8_t** view) {
  *view = nullptr;
  // The mutex isn't held on return, so no Unlock is due.
  return false;
}

void GrowingStream::SetUnbounded(bool unbounded) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    unbounded_ = unbounded;
  }
  // A producer waiting at the limit must look again, as it may now allocate.
  chunkReturned_.notify_all();
}

void GrowingStream::RaiseChunkLimit(uint32_t count) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The limit can go up but not down; a smaller count is ignored.
    if (count > chunkLimit_) chunkLimit_ = count;
  }
  chunkReturned_.notify_all();
}

void GrowingStream::SetBlocking(bool blocking) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    waitingDisabled_ = !blocking;
  }
  dataArrived_.notify_all();
  chunkReturned_.notify_all();
}

void GrowingStream::ReleaseBelow(uint64_t position) {
  bool released = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    size_t count = 0;
    // Whole chunks are released, never part of one: position 70000 frees two chunks from base 0
    // and leaves base_ at 65536. A partly filled last chunk stays queued because readable_ is then
    // below the chunk size.
    while (count < filledChunks_.size && base_ + kChunkSize <= position && readable_ >= kChunkSize) {
      base_ += kChunkSize;
      readable_ -= kChunkSize;
      if (!Append(freeChunks_, filledChunks_[count])) {
        FreeTagged(filledChunks_[count], label_);  // no room to keep it: give it back instead
        --chunksAllocated_;
      }
      ++count;
    }
    if (count > 0) {
      // Closes the gap at the front, so that index 0 is again the chunk at base_.
      std::memmove(static_cast<void*>(filledChunks_.data), filledChunks_.data + count,
                   (filledChunks_.size - count) * sizeof(uint8_t*));
      filledChunks_.size -= count;
      released = true;
    }
  }
  if (released) chunkReturned_.notify_all();
}

void GrowingStream::EndOfStream() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (writeChunk_ != nullptr) {
      // A partly filled chunk may be queued here because none follows it; ReadAt's index
      // arithmetic needs the chunks before it to be full.
      if (Append(filledChunks_, writeChunk_)) {
        readable_ += writeFill_;
      } else {
        ENGINE_ERROR("An arriving stream lost its last %u bytes: out of memory", writeFill_);
        FreeTagged(writeChunk_, label_);
      }
    }
    writeChunk_ = nullptr;
    writeFill_ = 0;
    // Set under the same lock as the last bytes, so a reader that sees the end also sees them.
    ended_ = true;
  }
  dataArrived_.notify_all();
}

bool GrowingStream::HasEnded() {
  std::lock_guard<std::mutex> hold(lock_);
  return ended_;
}
