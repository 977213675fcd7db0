// GrowingStream: the byte stream of data still arriving (an archive being downloaded). One
// producer appends; one consumer reads from the front, blocking until enough has arrived, and
// releases what it no longer needs so its chunks are reused. With a chunk limit the producer waits
// for the consumer. A blocked reader or writer wakes when data or a chunk arrives, when the
// stream ends, when waiting is switched off, and when the stream is destroyed.
#pragma once

#include <condition_variable>
#include <mutex>

#include "files/streams/byte_stream.h"

class GrowingStream final : public ByteStream {
 public:
  explicit GrowingStream(MemoryTag label);
  ~GrowingStream() override;

  // Appends (offset is ignored); fewer bytes than size only when a bounded producer could not get
  // a chunk with waiting switched off. 0 after EndOfStream.
  uint64_t WriteAt(uint64_t offset, uint64_t size, const void* data) override;
  // Blocks until size bytes are readable, the stream ended, or waiting is switched off; 0 for
  // bytes already released.
  uint64_t ReadAt(uint64_t offset, uint64_t size, void* buffer) override;
  uint64_t GetLength() override;
  // Nothing needs these on a stream that is still arriving: no view, no length change, no copy.
  bool Lock(const uint8_t** view) override;
  void Unlock(const uint8_t*) override {}
  bool SetLength(uint64_t) override { return false; }
  ByteStream* Clone() override { return nullptr; }

  void SetUnbounded(bool unbounded);
  void RaiseChunkLimit(uint32_t count);
  // False wakes both sides and makes every wait return at once; true makes them wait again.
  void SetBlocking(bool blocking);
  void ReleaseBelow(uint64_t position);
  void EndOfStream();
  bool HasEnded();

  static constexpr uint32_t kChunkSize = 32768;

 private:
  uint8_t* TakeFreeChunk();

  MemoryTag label_;
  uint32_t chunksAllocated_;
  uint32_t chunkLimit_;
  uint32_t writeFill_;
  uint8_t* writeChunk_;     // the producer's own
  uint64_t base_;
  uint64_t readable_;
  DynamicArray<uint8_t*> filledChunks_;
  DynamicArray<uint8_t*> freeChunks_;
  bool unbounded_;
  bool ended_;
  bool waitingDisabled_;
  std::mutex lock_;  // guards everything but the producer's own chunk
  std::condition_variable dataArrived_;
  std::condition_variable chunkReturned_;
};
