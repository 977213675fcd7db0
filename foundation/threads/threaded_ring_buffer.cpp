#include "foundation/threads/threaded_ring_buffer.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/time_ticks.h"
#include "foundation/threads/tagged_word.h"
#include "platform/os/os_thread.h"

namespace {

constexpr MemoryTag kRingTag = 70;
constexpr double kSecondsPerNanosecond = 1e-9;

uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) & ~(unit - 1); }

bool IsValidAlignment(uint32_t alignment) { return alignment != 0 && (alignment & (alignment - 1)) == 0; }

// min(size, max(0, difference)) with the difference of two positions modulo 2^32.
uint32_t LapLimit(uint32_t size, uint32_t difference) {
  int32_t signedDifference = static_cast<int32_t>(difference);
  if (signedDifference < 0) return 0;
  return static_cast<uint32_t>(signedDifference) < size ? static_cast<uint32_t>(signedDifference) : size;
}

// Where a reservation of byteCount bytes at the alignment starts and ends on either side; both sides
// compute it alike, which is what makes their wrap decisions identical.
bool PlaceReservation(uint32_t offset, uint32_t byteCount, uint32_t alignment, uint32_t* position, uint64_t* end) {
  if (!IsValidAlignment(alignment)) {
    ENGINE_ERROR("ThreadedRingBuffer: alignment %u is not a power of two", alignment);
    return false;
  }
  *position = alignment > 4 ? RoundUp(offset, alignment) : offset;
  uint64_t unit = alignment > 4 ? alignment : 4;
  *end = static_cast<uint64_t>(*position) + ((static_cast<uint64_t>(byteCount) + unit - 1) & ~(unit - 1));
  return true;
}

// A chunk is published only with its marker: a threaded ring that cannot hold both at once (with
// the count word before the first) would leave both sides waiting for ever.
bool IsChunkRequestValid(size_t byteCount, uint32_t chunkSize, uint32_t alignment, bool threaded,
                         uint32_t ringSize) {
  if (byteCount > 0xffffffffu || chunkSize == 0) {
    ENGINE_ERROR("ThreadedRingBuffer: cannot pass %zu bytes in chunks of %u", byteCount, chunkSize);
    return false;
  }
  uint64_t chunk = byteCount < chunkSize ? byteCount : chunkSize;
  uint64_t padding = alignment > 4 ? alignment - 4 : 0;
  uint64_t needed = 4 + padding + ((chunk + 3) & ~uint64_t{3}) + 4;
  if (threaded && chunk > 0 && needed > ringSize) {
    ENGINE_ERROR("ThreadedRingBuffer: chunks of %u bytes with their count word and marker never fit a ring of %u bytes",
                 chunkSize, ringSize);
    return false;
  }
  return true;
}

}  // namespace

void ThreadedRingBuffer::ConstructDefault() {
  mode_ = kSingleThreaded;
  buffer_ = nullptr;
  size_ = 0;
  growStep_ = kDefaultGrowStep;
  spinCount_ = kDefaultSpinCount;
  readerSpinCount_ = kDefaultSpinCount;
  ownsBuffer_ = false;
  writerSemaphore_ = nullptr;
  readerSemaphore_ = nullptr;
  published_.consumed.store(0, std::memory_order_relaxed);
  published_.committed.store(0, std::memory_order_relaxed);
  published_.writerWaiting.store(0, std::memory_order_relaxed);
  published_.readerWaiting.store(0, std::memory_order_relaxed);
  reader_ = Side{0, 0, 0, 0.0};
  writer_ = Side{0, 0, 0, 0.0};
  skipFrom_ = skipTo_ = 0;
  callbacks_ = Callbacks{};
}

bool ThreadedRingBuffer::CreateSemaphores() {
  auto create = []() -> OsSemaphore* {
    auto* record = static_cast<OsSemaphore*>(AllocateTagged(sizeof(OsSemaphore), 16, kMemoryTagOperatorNew, 0,
                                                            __FILE__, __LINE__));
    if (record == nullptr) return nullptr;
    new (record) OsSemaphore{};
    if (!OsSemaphoreInitialize(record, 0)) {
      FreeTagged(record, kMemoryTagOperatorNew);
      return nullptr;
    }
    return record;
  };
  writerSemaphore_ = create();
  readerSemaphore_ = writerSemaphore_ != nullptr ? create() : nullptr;
  if (readerSemaphore_ != nullptr) return true;
  DestroySemaphores();
  return false;
}

void ThreadedRingBuffer::DestroySemaphores() {
  for (OsSemaphore** semaphore : {&writerSemaphore_, &readerSemaphore_}) {
    if (*semaphore == nullptr) continue;
    OsSemaphoreDestroy(*semaphore);
    FreeTagged(*semaphore, kMemoryTagOperatorNew);
    *semaphore = nullptr;
  }
}

bool ThreadedRingBuffer::Initialize(Mode mode, uint32_t size) {
  Reset();
  if (size > kMaxSize) {
    ENGINE_ERROR("ThreadedRingBuffer: a ring of %u bytes is larger than the %u bytes positions allow", size, kMaxSize);
    return false;
  }
  if (size != 0) {
    buffer_ = static_cast<uint8_t*>(AllocateTagged(size, 64, kRingTag, 0, __FILE__, __LINE__));
    if (buffer_ == nullptr) return false;
    ownsBuffer_ = true;
  }
  if (mode == kThreaded && !CreateSemaphores()) {
    ENGINE_ERROR("ThreadedRingBuffer: cannot create the semaphores of a threaded ring");
    Reset();
    return false;
  }
  mode_ = mode;
  size_ = size;
  ResetPositions();
  published_.consumed.store(0, std::memory_order_relaxed);
  published_.committed.store(0, std::memory_order_relaxed);
  return true;
}

void ThreadedRingBuffer::AttachExternalBuffer(void* buffer, uint32_t size) {
  Reset();
  buffer_ = static_cast<uint8_t*>(buffer);
  size_ = size;
  published_.committed.store(size, std::memory_order_relaxed);
  reader_.limit = size;
}

void ThreadedRingBuffer::ResetPositions() {
  reader_.offset = reader_.limit = reader_.lapBase = 0;
  writer_.offset = writer_.lapBase = 0;
  writer_.limit = size_;
  skipFrom_ = skipTo_ = 0;
}

void ThreadedRingBuffer::Reset() {
  if (ownsBuffer_ && buffer_ != nullptr) FreeTagged(buffer_, kRingTag);
  DestroySemaphores();
  ConstructDefault();
}

// Writer.

void* ThreadedRingBuffer::ReserveWriteSlow(uint32_t byteCount, uint32_t alignment) {
  uint32_t position;
  uint64_t end;
  if (!PlaceReservation(writer_.offset, byteCount, alignment, &position, &end)) return nullptr;
  if (end > writer_.limit && !HandleWriteOverflow(&position, &end)) return nullptr;
  writer_.offset = static_cast<uint32_t>(end);
  return buffer_ + position;
}

bool ThreadedRingBuffer::HandleWriteOverflow(uint32_t* position, uint64_t* end) {
  if (mode_ == kGrowable) {
    uint64_t needed = *end - *position;
    uint64_t grow = needed > growStep_ ? needed : growStep_;
    if (*end > size_ + grow) grow = *end - size_;
    uint64_t newSize = size_ + grow;
    if (newSize > kMaxSize) {
      ENGINE_ERROR("ThreadedRingBuffer: a recording cannot grow beyond %u bytes", kMaxSize);
      return false;
    }
    void* grown = ReallocateTagged(buffer_, static_cast<size_t>(newSize), 16, kRingTag, 0, __FILE__, __LINE__);
    if (grown == nullptr) return false;  // reported by the allocator; the recording is unchanged
    buffer_ = static_cast<uint8_t*>(grown);
    ownsBuffer_ = true;
    size_ = static_cast<uint32_t>(newSize);
    writer_.limit = size_;
    return true;
  }
  if (*end - *position > size_) {
    ENGINE_ERROR("ThreadedRingBuffer: %llu bytes never fit a ring of %u bytes",
                 static_cast<unsigned long long>(*end - *position), size_);
    return false;
  }
  if (*end > size_) {
    // The tail of this lap stays unused; the reader skips it the same way.
    skipFrom_ = writer_.lapBase + *position;
    *end -= *position;
    *position = 0;
    writer_.lapBase += size_;
    writer_.offset = 0;
    skipTo_ = writer_.lapBase;
  }
  uint32_t spins = 0;
  for (;;) {
    uint32_t consumed = published_.consumed.load(std::memory_order_acquire);
    // A reader that has consumed everything before the skipped tail holds nothing of it: counting
    // the tail as still in use would leave a writer that needs more than the rest of the ring
    // waiting for a reader that waits for it.
    uint32_t effective = consumed;
    if (static_cast<int32_t>(consumed - skipFrom_) >= 0 && static_cast<int32_t>(consumed - skipTo_) < 0) {
      effective = skipTo_;
    }
    writer_.limit = LapLimit(size_, effective + size_ - writer_.lapBase);
    if (*end <= writer_.limit) return true;
    if (spins < spinCount_) {
      ++spins;
      OsSpinPause();
      continue;
    }
    if (mode_ != kThreaded) {
      ENGINE_ERROR("ThreadedRingBuffer: a single-threaded writer cannot wait for its own reader");
      return false;
    }
    Sleep(published_.writerWaiting, published_.consumed, consumed, writerSemaphore_, published_.readerWaiting,
          readerSemaphore_, callbacks_.onWriterWait, callbacks_.writerData, &writer_.waitTime);
  }
}

void ThreadedRingBuffer::SubmitWrites() {
  // The store publishes the bytes written before it (it releases), and as it and the flag's load in
  // WakeIfWaiting are both sequentially consistent, a reader raising its flag and then reading this
  // total sees the total, or this side sees the flag.
  published_.committed.store(writer_.lapBase + writer_.offset, std::memory_order_seq_cst);
  WakeIfWaiting(published_.readerWaiting, readerSemaphore_);
}

bool ThreadedRingBuffer::WriteChunked(const void* data, size_t byteCount, uint32_t alignment, uint32_t chunkSize) {
  if (!IsChunkRequestValid(byteCount, chunkSize, alignment, mode_ == kThreaded, size_)) return false;
  if (!WriteValue(static_cast<uint32_t>(byteCount))) return false;
  // Published on its own, so that the reader gives its room back before the first chunk needs it.
  SubmitWrites();
  const auto* source = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < byteCount;) {
    uint32_t n = byteCount - done < chunkSize ? static_cast<uint32_t>(byteCount - done) : chunkSize;
    void* room = ReserveWrite(n, alignment);
    if (room == nullptr) return false;
    std::memcpy(room, source + done, n);
    if (!WriteValue(kChunkMarker)) return false;
    SubmitWrites();
    done += n;
  }
  SubmitWrites();
  return true;
}

// Reader.

const void* ThreadedRingBuffer::ReserveReadSlow(uint32_t byteCount, uint32_t alignment) {
  uint32_t position;
  uint64_t end;
  if (!PlaceReservation(reader_.offset, byteCount, alignment, &position, &end)) return nullptr;
  if (end > reader_.limit && !HandleReadOverflow(&position, &end)) return nullptr;
  reader_.offset = static_cast<uint32_t>(end);
  return buffer_ + position;
}

bool ThreadedRingBuffer::HandleReadOverflow(uint32_t* position, uint64_t* end) {
  if (*end - *position > size_) {
    ENGINE_ERROR("ThreadedRingBuffer: %llu bytes never fit a ring of %u bytes",
                 static_cast<unsigned long long>(*end - *position), size_);
    return false;
  }
  if (*end > size_) {
    *end -= *position;
    *position = 0;
    reader_.lapBase += size_;
    reader_.offset = 0;
  }
  uint32_t spins = 0;
  for (;;) {
    uint32_t committed = published_.committed.load(std::memory_order_acquire);
    reader_.limit = LapLimit(size_, committed - reader_.lapBase);
    if (*end <= reader_.limit) return true;
    if (spins < readerSpinCount_) {
      ++spins;
      if (callbacks_.readerIdlePoll != nullptr && callbacks_.readerIdlePoll(callbacks_.pollData)) {
        spins = 0;
      } else {
        OsSpinPause();
      }
      continue;
    }
    if (mode_ != kThreaded) {
      ENGINE_ERROR("ThreadedRingBuffer: a single-threaded reader found no more data");
      return false;
    }
    Sleep(published_.readerWaiting, published_.committed, committed, readerSemaphore_, published_.writerWaiting,
          writerSemaphore_, callbacks_.onReaderWait, callbacks_.readerData, &reader_.waitTime);
    // A reader woken without new data (a writer asking for idle work) polls again before it sleeps.
    spins = 0;
  }
}

void ThreadedRingBuffer::ReleaseReads() {
  // The mirror of SubmitWrites: the reads before it are done before the writer may reuse the room.
  published_.consumed.store(reader_.lapBase + reader_.offset, std::memory_order_seq_cst);
  WakeIfWaiting(published_.writerWaiting, writerSemaphore_);
}

bool ThreadedRingBuffer::ReadChunked(void* destination, size_t byteCount, uint32_t alignment, uint32_t chunkSize) {
  if (!IsChunkRequestValid(byteCount, chunkSize, alignment, mode_ == kThreaded, size_)) return false;
  if (ReserveRead(4) == nullptr) return false;
  ReleaseReads();
  auto* target = static_cast<uint8_t*>(destination);
  for (size_t done = 0; done < byteCount;) {
    uint32_t n = byteCount - done < chunkSize ? static_cast<uint32_t>(byteCount - done) : chunkSize;
    const void* bytes = ReserveRead(n, alignment);
    if (bytes == nullptr) return false;
    if (target != nullptr) std::memcpy(target + done, bytes, n);
    if (ReserveRead(4) == nullptr) return false;
    ReleaseReads();
    done += n;
  }
  ReleaseReads();
  return true;
}

// Waiting.

void ThreadedRingBuffer::WakeIfWaiting(std::atomic<uint32_t>& waiting, OsSemaphore* semaphore) {
  if (semaphore == nullptr || waiting.load(std::memory_order_seq_cst) != 1) return;
  uint32_t expected = 1;
  if (waiting.compare_exchange_strong(expected, 0, std::memory_order_seq_cst)) OsSemaphoreRelease(semaphore);
}

void ThreadedRingBuffer::WakeReader() { WakeIfWaiting(published_.readerWaiting, readerSemaphore_); }

void ThreadedRingBuffer::Sleep(std::atomic<uint32_t>& waiting, const std::atomic<uint32_t>& watched, uint32_t seen,
                               OsSemaphore* own, std::atomic<uint32_t>& otherWaiting, OsSemaphore* other,
                               WaitCallback callback, void* callbackData, double* waitTime) {
  waiting.fetch_add(1, std::memory_order_seq_cst);
  // The other side may have published just before the flag went up: it then saw no flag, so this
  // side takes its flag back itself and the wait below ends at once.
  if (watched.load(std::memory_order_seq_cst) != seen) {
    uint32_t expected = 1;
    if (waiting.compare_exchange_strong(expected, 0, std::memory_order_seq_cst)) OsSemaphoreRelease(own);
  }
  WakeIfWaiting(otherWaiting, other);
  if (callback != nullptr) callback(callbackData, true);
  uint64_t start = GetTimeTicks();
  OsSemaphoreWait(own);
  *waitTime += static_cast<double>(TicksToNanoseconds(GetTimeTicks() - start)) * kSecondsPerNanosecond;
  if (callback != nullptr) callback(callbackData, false);
}
