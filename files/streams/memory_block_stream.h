// MemoryBlockStream: a byte stream over one contiguous buffer, either its own (growing as bytes are
// written) or a caller's buffer it borrows, which it never frees or grows.
#pragma once

#include "files/streams/byte_stream.h"
#include "foundation/threads/mutex.h"

class MemoryBlockStream final : public ByteStream {
 public:
  // With a buffer and a size above 0 the buffer becomes the stream's bytes: borrowed, or owned
  // (freed with label) when takeOwnership is set. Without one: an empty stream with room for size.
  MemoryBlockStream(MemoryTag label, void* buffer, uint64_t size, bool takeOwnership);
  ~MemoryBlockStream() override;

  bool Lock(const uint8_t** view) override;
  void Unlock(const uint8_t* view) override;
  uint64_t ReadAt(uint64_t offset, uint64_t size, void* buffer) override;
  // A borrowed buffer takes bytes only inside its length; an owned one grows (0 when it cannot).
  uint64_t WriteAt(uint64_t offset, uint64_t size, const void* data) override;
  // A borrowed buffer cannot grow beyond its length.
  bool SetLength(uint64_t length) override;
  uint64_t GetLength() override;
  ByteStream* Clone() override;

 private:
  bool GrowTo(uint64_t size);

  DynamicArray<uint8_t> bytes_;
  Mutex lock_;
};
