// ByteStream: a reference-counted store of bytes with random access, shared between the file layer's
// users (in-memory files, decoded info blocks, archives that are still arriving). Every operation
// holds the stream's own lock, so one stream may be used by several threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/labeled_ref_counted.h"

// Chunk size of every chunked stream the file layer makes.
constexpr uint32_t kStandardStreamChunkSize = 32768;

class ByteStream : public LabeledRefCounted {
 public:
  // Takes the stream's lock until Unlock and gives a contiguous view of all its bytes (null when
  // the stream is empty). False when the view could not be made; the lock is then not held.
  virtual bool Lock(const uint8_t** view) = 0;
  virtual void Unlock(const uint8_t* view) = 0;
  // Copies up to size bytes from offset; the count copied.
  virtual uint64_t ReadAt(uint64_t offset, uint64_t size, void* buffer) = 0;
  // The count stored.
  virtual uint64_t WriteAt(uint64_t offset, uint64_t size, const void* data) = 0;
  // False when the storage could not change.
  virtual bool SetLength(uint64_t length) = 0;
  virtual uint64_t GetLength() = 0;
  // A new stream (kMemoryTagFileSystem) holding a copy of the bytes; null when out of memory.
  virtual ByteStream* Clone() = 0;

 protected:
  explicit ByteStream(MemoryTag label) : LabeledRefCounted(label) {}
};

// Makes a byte array hold size bytes (new bytes undefined); false, unchanged, when it cannot grow.
inline bool ResizeByteArray(DynamicArray<uint8_t>& bytes, size_t size) {
  if (!bytes.ReserveElements(size)) return false;
  bytes.size = size;
  return true;
}
