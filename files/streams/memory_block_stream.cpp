/*
 * Keeps a stream's bytes in bytes_, whose size is the stream's length and whose capacity may be
 * larger. Reads, writes, length calls and Clone take lock_ for their duration, while Lock keeps it
 * held until Unlock, so other threads wait in between. WriteAt and SetLength extend an owned
 * buffer through GrowTo, which expects lock_ to be held already.
 */
#include "files/streams/memory_block_stream.h"

#include <cstring>

#include "foundation/files/file_system_handler.h"

MemoryBlockStream::MemoryBlockStream(MemoryTag label, void* buffer, uint64_t size, bool takeOwnership)
    : ByteStream(label) {
  bytes_.tag = label;
  if (buffer != nullptr && size > 0) {
    bytes_.BorrowBuffer(static_cast<uint8_t*>(buffer), static_cast<size_t>(size));
    // Setting the capacity is what turns the borrowed buffer into an owned one.
    if (takeOwnership) bytes_.capacity = static_cast<size_t>(size);
  } else if (size > 0) {
    bytes_.ReserveElements(static_cast<size_t>(size));
  }
}

MemoryBlockStream::~MemoryBlockStream() { bytes_.FreeStorage(); }

bool MemoryBlockStream::Lock(const uint8_t** view) {
  // Stays locked on return, even when the stream is empty and *view is null, so Unlock must follow
  // either way.
  lock_.Lock();
  *view = bytes_.size > 0 ? bytes_.data : nullptr;
  return true;
}

void MemoryBlockStream::Unlock(const uint8_t*) { lock_.Unlock(); }

uint64_t MemoryBlockStream::ReadAt(uint64_t offset, uint64_t size, void* buffer) {
  MutexLock hold(lock_);
  if (offset >= bytes_.size) return 0;
  // The check above keeps the subtraction from wrapping: with 10 bytes held, 5 asked for at offset
  // 8 become 2.
  if (size > bytes_.size - offset) size = bytes_.size - offset;
  std::memcpy(buffer, bytes_.data + offset, size);
  return size;
}

bool MemoryBlockStream::GrowTo(uint64_t size) {
  if (size > SIZE_MAX / 2) return false;
  if (size > bytes_.Capacity()) {
    // With a capacity of 100, a size of 120 reserves 200, while a size of 500 reserves exactly
    // 500.
    size_t doubled = bytes_.Capacity() * 2;
    if (!bytes_.ReserveElements(doubled > size ? doubled : static_cast<size_t>(size))) return false;
  }
  // Clears the gap before a write past the end, and bytes left by an earlier shrink: a write at 10
  // into a 4-byte stream leaves bytes 4 to 9 zero.
  if (size > bytes_.size) std::memset(bytes_.data + bytes_.size, 0, size - bytes_.size);
  bytes_.size = static_cast<size_t>(size);
  return true;
}

uint64_t MemoryBlockStream::WriteAt(uint64_t offset, uint64_t size, const void* data) {
  if (size == 0 || offset + size < offset) return 0;
  MutexLock hold(lock_);
  if (!bytes_.OwnsBuffer()) {
    if (offset >= bytes_.size) return 0;
    if (size > bytes_.size - offset) size = bytes_.size - offset;
  } else if (offset + size > bytes_.size && !GrowTo(offset + size)) {
    return 0;
  }
  std::memcpy(bytes_.data + offset, data, size);
  return size;
}

bool MemoryBlockStream::SetLength(uint64_t length) {
  MutexLock hold(lock_);
  if (!bytes_.OwnsBuffer()) {
    if (length > bytes_.size) return false;
    bytes_.size = static_cast<size_t>(length);
    return true;
  }
  if (length <= bytes_.size) {
    bytes_.size = static_cast<size_t>(length);
    return true;
  }
  return GrowTo(length);
}

uint64_t MemoryBlockStream::GetLength() {
  MutexLock hold(lock_);
  return bytes_.size;
}

ByteStream* MemoryBlockStream::Clone() {
  MutexLock hold(lock_);
  auto* copy = NewTagged<MemoryBlockStream>(kMemoryTagFileSystem, kMemoryTagFileSystem, nullptr, bytes_.size, false);
  if (copy == nullptr) return nullptr;
  if (bytes_.size > 0) {
    // The constructor cannot report a failed reservation, so the room is checked before copying.
    if (copy->bytes_.Capacity() < bytes_.size) {
      copy->ReleaseOwn();
      return nullptr;
    }
    std::memcpy(copy->bytes_.data, bytes_.data, bytes_.size);
    copy->bytes_.size = bytes_.size;
  }
  return copy;
}
