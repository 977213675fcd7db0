// ChunkedMemoryStream: a byte stream kept in fixed-size chunks, so that growing it never moves the
// bytes already written. A chunk that was never written reads as zeros.
#pragma once

#include "files/streams/byte_stream.h"
#include "foundation/threads/mutex.h"

class ChunkedMemoryStream final : public ByteStream {
 public:
  ChunkedMemoryStream(MemoryTag label, uint32_t chunkSize);
  ~ChunkedMemoryStream() override;

  // A stream of more than one chunk is copied into a new buffer for the view.
  bool Lock(const uint8_t** view) override;
  void Unlock(const uint8_t* view) override;
  uint64_t ReadAt(uint64_t offset, uint64_t size, void* buffer) override;
  // 0 when the chunk table or a chunk could not be allocated; the bytes stored before stay.
  uint64_t WriteAt(uint64_t offset, uint64_t size, const void* data) override;
  bool SetLength(uint64_t length) override;
  uint64_t GetLength() override;
  ByteStream* Clone() override;

  uint32_t GetChunkSize() const { return chunkSize_; }

 private:
  uint64_t ReadLocked(uint64_t offset, uint64_t size, void* buffer);
  // Calls visit(chunk index, offset in the chunk, bytes done, bytes of this chunk) chunk by chunk
  // over the range, until it answers false; the bytes visited.
  template <typename Visit>
  uint64_t VisitChunks(uint64_t offset, uint64_t size, Visit visit) {
    uint64_t done = 0;
    while (done < size) {
      uint64_t at = offset + done;
      uint64_t within = at % chunkSize_;
      uint64_t take = chunkSize_ - within < size - done ? chunkSize_ - within : size - done;
      if (!visit(at / chunkSize_, within, done, take)) break;
      done += take;
    }
    return done;
  }
  bool GrowTable(size_t count);
  void FreeChunks(size_t from);

  MemoryTag label_;
  uint32_t chunkSize_;
  DynamicArray<uint8_t*> chunks_;  // null: never written
  uint64_t length_;
  Mutex lock_;
};
