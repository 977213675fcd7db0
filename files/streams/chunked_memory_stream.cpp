/*
 * Stores bytes in a table of separately allocated chunks and finds a byte by dividing its offset
 * by the chunk size. Reads and writes both walk their range through VisitChunks; writes allocate
 * chunks on first touch, while reads fill in zeros for null entries. The public operations take
 * the mutex themselves, and Lock keeps it until the matching Unlock, so the thread holding a view
 * must not call other operations in between unless the mutex is recursive.
 */
#include "files/streams/chunked_memory_stream.h"

#include <cstring>

#include "foundation/files/file_system_handler.h"
#include "foundation/reporting/report.h"

// A chunk size of 0 falls back to the standard one, since every offset calculation divides by it.
ChunkedMemoryStream::ChunkedMemoryStream(MemoryTag label, uint32_t chunkSize)
    : ByteStream(label), label_(label), chunkSize_(chunkSize == 0 ? kStandardStreamChunkSize : chunkSize), length_(0) {
  chunks_.tag = label;
  chunks_.ReserveElements(64);
}

ChunkedMemoryStream::~ChunkedMemoryStream() {
  FreeChunks(0);
  chunks_.FreeStorage();
}

// Nulls the entries but leaves the table's size alone; a caller that shortens the table sets the
// size itself.
void ChunkedMemoryStream::FreeChunks(size_t from) {
  for (size_t i = from; i < chunks_.size; ++i) {
    if (chunks_[i] != nullptr) FreeTagged(chunks_[i], label_);
    chunks_[i] = nullptr;
  }
}

// Never shrinks the table. Doubling keeps repeated small growth cheap: with a capacity of 64, a
// request for 65 entries reserves 128, and one for 200 reserves 200. New entries are null, meaning
// a hole.
bool ChunkedMemoryStream::GrowTable(size_t count) {
  if (count <= chunks_.size) return true;
  if (count > chunks_.Capacity()) {
    size_t doubled = chunks_.Capacity() * 2;
    if (!chunks_.ReserveElements(doubled > count ? doubled : count)) return false;
  }
  while (chunks_.size < count) chunks_.data[chunks_.size++] = nullptr;
  return true;
}

bool ChunkedMemoryStream::Lock(const uint8_t** view) {
  lock_.Lock();
  *view = nullptr;
  if (length_ == 0) return true;
  // A stream that fits in its first chunk is viewed in place without a copy. If that chunk is a
  // hole, the copy below is made instead, filled with zeros.
  if (length_ <= chunkSize_ && chunks_.size > 0 && chunks_[0] != nullptr) {
    *view = chunks_[0];
    return true;
  }
  auto* copy = static_cast<uint8_t*>(ENGINE_ALLOCATE(length_, label_));
  if (copy == nullptr) {
    lock_.Unlock();
    ENGINE_ERROR("A view of a stream of %llu bytes could not be made: out of memory",
                 static_cast<unsigned long long>(length_));
    return false;
  }
  ReadLocked(0, length_, copy);
  *view = copy;
  return true;
}

void ChunkedMemoryStream::Unlock(const uint8_t* view) {
  // A view that isn't the first chunk must be the copy made by Lock. The comparison holds because
  // the mutex has been held since then, so the table can't have changed.
  if (view != nullptr && (chunks_.size == 0 || view != chunks_[0])) FreeTagged(const_cast<uint8_t*>(view), label_);
  lock_.Unlock();
}

// The caller must hold the mutex. The size is clipped to the stream's end, and an offset at or
// past the end gives 0.
uint64_t ChunkedMemoryStream::ReadLocked(uint64_t offset, uint64_t size, void* buffer) {
  if (offset >= length_) return 0;
  if (size > length_ - offset) size = length_ - offset;
  auto* out = static_cast<uint8_t*>(buffer);
  return VisitChunks(offset, size, [&](uint64_t index, uint64_t within, uint64_t done, uint64_t take) {
    if (index >= chunks_.size || chunks_[index] == nullptr) {
      std::memset(out + done, 0, take);  // a hole, or a length set beyond the table
    } else {
      std::memcpy(out + done, chunks_[index] + within, take);
    }
    return true;
  });
}

uint64_t ChunkedMemoryStream::ReadAt(uint64_t offset, uint64_t size, void* buffer) {
  MutexLock hold(lock_);
  return ReadLocked(offset, size, buffer);
}

uint64_t ChunkedMemoryStream::WriteAt(uint64_t offset, uint64_t size, const void* data) {
  if (size == 0) return 0;
  if (offset + size < offset) return 0;
  MutexLock hold(lock_);
  uint64_t end = offset + size;
  // With 32768-byte chunks, 20 bytes at offset 32760 end at 32780, so the table needs 32779 /
  // 32768 + 1 = 2 entries; the walk then copies 8 bytes and 12.
  if (!GrowTable((end - 1) / chunkSize_ + 1)) return 0;
  auto* in = static_cast<const uint8_t*>(data);
  uint64_t done = VisitChunks(offset, size, [&](uint64_t index, uint64_t within, uint64_t at, uint64_t take) {
    if (chunks_[index] == nullptr) {
      chunks_[index] = static_cast<uint8_t*>(ENGINE_ALLOCATE(chunkSize_, label_));
      if (chunks_[index] == nullptr) return false;
      // Zeroed because the write may cover just part of the chunk, and the rest must read as
      // zeros.
      std::memset(chunks_[index], 0, chunkSize_);
    }
    std::memcpy(chunks_[index] + within, in + at, take);
    return true;
  });
  // Counts the bytes really stored, so a chunk allocation that fails midway extends the length no
  // further than the copied part. Overwriting earlier bytes leaves the length as it is.
  if (offset + done > length_) length_ = offset + done;
  return done;
}

bool ChunkedMemoryStream::SetLength(uint64_t length) {
  MutexLock hold(lock_);
  size_t kept = static_cast<size_t>((length + chunkSize_ - 1) / chunkSize_);
  if (kept < chunks_.size) {
    FreeChunks(kept);
    chunks_.size = kept;
  } else if (!GrowTable(kept)) {
    return false;
  }
  // Bytes beyond the new end inside the last chunk must read as zeros if the stream grows again.
  if (length < length_ && kept > 0 && chunks_[kept - 1] != nullptr) {
    // Shrinking to 40000 with 32768-byte chunks keeps 2 chunks and clears the second from byte
    // 7232 on. A length that is an exact multiple leaves no tail to clear.
    uint64_t within = length % chunkSize_;
    if (within != 0) std::memset(chunks_[kept - 1] + within, 0, chunkSize_ - within);
  }
  length_ = length;
  return true;
}

uint64_t ChunkedMemoryStream::GetLength() {
  MutexLock hold(lock_);
  return length_;
}

ByteStream* ChunkedMemoryStream::Clone() {
  MutexLock hold(lock_);
  // The copy's label must match the tag its chunks are allocated with below, as its destructor
  // frees them under that label.
  auto* copy = NewTagged<ChunkedMemoryStream>(kMemoryTagFileSystem, kMemoryTagFileSystem, chunkSize_);
  if (copy == nullptr || !copy->GrowTable(chunks_.size)) {
    if (copy != nullptr) copy->ReleaseOwn();
    return nullptr;
  }
  for (size_t i = 0; i < chunks_.size; ++i) {
    // Holes stay holes in the copy and cost no memory.
    if (chunks_[i] == nullptr) continue;
    copy->chunks_[i] = static_cast<uint8_t*>(ENGINE_ALLOCATE(chunkSize_, kMemoryTagFileSystem));
    if (copy->chunks_[i] == nullptr) {
      copy->ReleaseOwn();
      return nullptr;
    }
    std::memcpy(copy->chunks_[i], chunks_[i], chunkSize_);
  }
  copy->length_ = length_;
  return copy;
}
