// A single-producer, single-consumer byte stream between two threads without a lock: one writer
// appends values and arrays, one reader takes them in the same order; a side that finds the ring
// full or empty spins for a while and then sleeps on its semaphore. The same class is also a
// growable single-threaded recording buffer and a read-only view over a buffer recorded earlier.
//
// Positions count bytes modulo 2^32 and are only ever compared by their differences, which stay
// below 2^31 (the largest ring is 1 GiB). Every value and length is padded to a multiple of 4; a
// write that would pass the end of the buffer restarts at offset 0 of the next lap, and the reader,
// reserving the same sizes, makes the identical decision.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/os/os_thread.h"

class ThreadedRingBuffer {
 public:
  enum Mode : int32_t {
    kThreaded = 0,        // writer and reader on different threads; owned buffer; two semaphores
    kSingleThreaded = 1,  // one thread; no waiting; an attached buffer is not owned
    kGrowable = 2,        // one thread writes; a full buffer grows
  };
  static constexpr uint32_t kMaxSize = 0x40000000u;
  static constexpr uint32_t kChunkMarker = 1234;
  static constexpr uint32_t kDefaultGrowStep = 8192;
  static constexpr uint32_t kDefaultSpinCount = 10000;

  using WaitCallback = void (*)(void* userData, bool starting);
  using IdlePollCallback = bool (*)(void* userData);

  ThreadedRingBuffer() { ConstructDefault(); }
  ThreadedRingBuffer(Mode mode, uint32_t size) {
    ConstructDefault();
    Initialize(mode, size);
  }
  ThreadedRingBuffer(const ThreadedRingBuffer&) = delete;
  ThreadedRingBuffer& operator=(const ThreadedRingBuffer&) = delete;
  ~ThreadedRingBuffer() { Reset(); }

  void ConstructDefault();
  // Allocates size bytes (when not 0), clears both sides; threaded mode creates the semaphores.
  // False, with the error reported and the ring left empty, on a size above kMaxSize or a failed
  // allocation.
  bool Initialize(Mode mode, uint32_t size);
  // A single-threaded view of size bytes already written into a caller's buffer.
  void AttachExternalBuffer(void* buffer, uint32_t size);
  // Rewinds both sides; the published positions stay.
  void ResetPositions();
  // Frees what the ring owns and returns to the defaults.
  void Reset();

  // Growable mode: the bytes written; otherwise the buffer size.
  uint32_t GetDataSize() const { return mode_ == kGrowable ? writer_.offset : size_; }
  uint32_t GetHalfSize() const { return size_ / 2; }
  uint8_t* GetBuffer() const { return buffer_; }
  uint32_t GetSize() const { return size_; }
  Mode GetMode() const { return mode_; }

  // Writer side. ReserveWrite gives room for byteCount bytes at the alignment; null, with the error
  // reported, when they can never fit (more than the ring, growth failed) or when a single-threaded
  // writer would have to wait for its own reader.
  void* ReserveWrite(uint32_t byteCount, uint32_t alignment = 4) {
    // The common case inline: 4-byte alignment and room left in this lap.
    if (alignment == 4) {
      uint64_t end = static_cast<uint64_t>(writer_.offset) + ((static_cast<uint64_t>(byteCount) + 3) & ~uint64_t{3});
      if (end <= writer_.limit) {
        uint8_t* room = buffer_ + writer_.offset;
        writer_.offset = static_cast<uint32_t>(end);
        return room;
      }
    }
    return ReserveWriteSlow(byteCount, alignment);
  }
  // Publishes everything written so far and wakes a sleeping reader.
  void SubmitWrites();
  // A 32-bit byte count, then the bytes in chunks of chunkSize, each followed by kChunkMarker and
  // published at once, so that an array larger than the ring streams through it.
  bool WriteChunked(const void* data, size_t byteCount, uint32_t alignment = 4, uint32_t chunkSize = 4096);
  template <typename T>
  bool WriteValue(const T& value) {
    void* room = ReserveWrite(sizeof(T), alignof(T) > 4 ? alignof(T) : 4);
    if (room == nullptr) return false;
    __builtin_memcpy(room, &value, sizeof(T));
    return true;
  }

  // Reader side, the mirror image: null when the bytes can never come.
  const void* ReserveRead(uint32_t byteCount, uint32_t alignment = 4) {
    if (alignment == 4) {
      uint64_t end = static_cast<uint64_t>(reader_.offset) + ((static_cast<uint64_t>(byteCount) + 3) & ~uint64_t{3});
      if (end <= reader_.limit) {
        const uint8_t* bytes = buffer_ + reader_.offset;
        reader_.offset = static_cast<uint32_t>(end);
        return bytes;
      }
    }
    return ReserveReadSlow(byteCount, alignment);
  }
  // Gives the space read so far back to the writer and wakes it when it sleeps.
  void ReleaseReads();
  // Whether the writer has published bytes the reader has not reserved yet (a reader that gives
  // its room back in batches does so before it would wait).
  bool HasUnreadData() const {
    return reader_.offset < reader_.limit ||
           published_.committed.load(std::memory_order_acquire) != reader_.lapBase + reader_.offset;
  }
  // Reads what WriteChunked wrote (destination null: skips it); the count word and the markers are
  // passed over unchecked.
  bool ReadChunked(void* destination, size_t byteCount, uint32_t alignment = 4, uint32_t chunkSize = 4096);
  template <typename T>
  bool ReadValue(T* value) {
    const void* bytes = ReserveRead(sizeof(T), alignof(T) > 4 ? alignof(T) : 4);
    if (bytes == nullptr) return false;
    __builtin_memcpy(value, bytes, sizeof(T));
    return true;
  }

  void WakeReader();

  void SetGrowStep(uint32_t bytes) { growStep_ = bytes; }
  // How long each side polls before it sleeps (both sides).
  void SetSpinCount(uint32_t count) { spinCount_ = readerSpinCount_ = count; }
  // The reader's alone; its own thread may change it between reads (the writer never reads it).
  void SetReaderSpinCount(uint32_t count) { readerSpinCount_ = count; }
  void SetReaderWaitCallback(WaitCallback callback, void* userData) {
    callbacks_.onReaderWait = callback;
    callbacks_.readerData = userData;
  }
  void SetWriterWaitCallback(WaitCallback callback, void* userData) {
    callbacks_.onWriterWait = callback;
    callbacks_.writerData = userData;
  }
  void SetReaderIdlePoll(IdlePollCallback callback, void* userData) {
    callbacks_.readerIdlePoll = callback;
    callbacks_.pollData = userData;
  }
  // Seconds each side spent asleep.
  double GetReaderWaitTime() const { return reader_.waitTime; }
  // How far the reader is into the buffer (a view over written bytes has nothing left at its size).
  uint32_t GetReadOffset() const { return reader_.offset; }
  double GetWriterWaitTime() const { return writer_.waitTime; }

 private:
  struct alignas(64) Side {
    uint32_t offset;   // in the buffer
    uint32_t limit;    // how far this side may go in the current lap
    uint32_t lapBase;  // total size of the laps already finished
    double waitTime;
  };
  // Each on a line pair of its own (the processor fetches lines in pairs): the totals are written
  // at every submission and release by one side, and the flags read there by the other.
  struct alignas(128) Published {
    alignas(128) std::atomic<uint32_t> consumed;   // the reader's total, modulo 2^32
    alignas(128) std::atomic<uint32_t> committed;  // the writer's total, modulo 2^32
    alignas(128) std::atomic<uint32_t> writerWaiting;
    alignas(128) std::atomic<uint32_t> readerWaiting;
  };
  struct alignas(64) Callbacks {
    WaitCallback onReaderWait;
    void* readerData;
    WaitCallback onWriterWait;
    void* writerData;
    IdlePollCallback readerIdlePoll;
    void* pollData;
  };

  void* ReserveWriteSlow(uint32_t byteCount, uint32_t alignment);
  const void* ReserveReadSlow(uint32_t byteCount, uint32_t alignment);
  bool HandleWriteOverflow(uint32_t* position, uint64_t* end);
  bool HandleReadOverflow(uint32_t* position, uint64_t* end);
  // The sleep of one side: flag, re-check of the other side's position, wake the other side, wait.
  void Sleep(std::atomic<uint32_t>& waiting, const std::atomic<uint32_t>& watched, uint32_t seen,
             OsSemaphore* own, std::atomic<uint32_t>& otherWaiting, OsSemaphore* other, WaitCallback callback,
             void* callbackData, double* waitTime);
  static void WakeIfWaiting(std::atomic<uint32_t>& waiting, OsSemaphore* semaphore);
  bool CreateSemaphores();
  void DestroySemaphores();

  Mode mode_;
  uint8_t* buffer_;
  uint32_t size_;
  uint32_t growStep_;
  uint32_t spinCount_;
  uint32_t readerSpinCount_;
  bool ownsBuffer_;
  OsSemaphore* writerSemaphore_;
  OsSemaphore* readerSemaphore_;
  Published published_;
  Side reader_;
  Side writer_;
  // Writer's: the totals where the last skipped tail began and where the next lap begins.
  uint32_t skipFrom_;
  uint32_t skipTo_;
  Callbacks callbacks_;
};
