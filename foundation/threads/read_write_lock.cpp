/*
 * Each lock or unlock makes one successful compare-exchange on the state word, and the counts it
 * saw decide whether the caller must sleep on a semaphore or wake someone. Ownership is handed
 * over: the state already counts a woken thread as a holder before its semaphore is released, so
 * the thread returns from its wait without looking at the state again.
 */
#include "foundation/threads/read_write_lock.h"

#include "foundation/reporting/report.h"

namespace {

constexpr uint32_t kActiveReaderOne = 1u << ReadWriteLock::kActiveReaderShift;
constexpr uint32_t kWaitingReaderOne = 1u << ReadWriteLock::kWaitingReaderShift;
constexpr uint32_t kWriterOne = 1u << ReadWriteLock::kWriterShift;

uint32_t ActiveReaders(uint32_t state) {
  return (state >> ReadWriteLock::kActiveReaderShift) & ReadWriteLock::kReaderFieldMask;
}
uint32_t WaitingReaderCount(uint32_t state) {
  return (state >> ReadWriteLock::kWaitingReaderShift) & ReadWriteLock::kReaderFieldMask;
}
uint32_t Writers(uint32_t state) { return state >> ReadWriteLock::kWriterShift; }

std::atomic<ReadWriteLockReleaseHook> gReleaseHook{nullptr};

void Release(const ReadWriteLock* lock, OsSemaphore* semaphore, bool writerSemaphore) {
  ReadWriteLockReleaseHook hook = gReleaseHook.load(std::memory_order_acquire);
  if (hook != nullptr) hook(lock, writerSemaphore);
  OsSemaphoreRelease(semaphore);
}

}  // namespace

void WaitHandleAlertable(OsSemaphore* handle) { OsSemaphoreWait(handle); }

// Tests replace the release hook here (a diagnostic); `game` installs none.
void SetReadWriteLockReleaseHook(ReadWriteLockReleaseHook hook) {
  gReleaseHook.store(hook, std::memory_order_release);
}

ReadWriteLock::ReadWriteLock() : state_(0) {
  if (!OsSemaphoreInitialize(&readerSemaphore_, 0) || !OsSemaphoreInitialize(&writerSemaphore_, 0)) {
    ENGINE_ERROR("ReadWriteLock: cannot create its semaphores");
  }
}

ReadWriteLock::~ReadWriteLock() {
  OsSemaphoreDestroy(&readerSemaphore_);
  OsSemaphoreDestroy(&writerSemaphore_);
}

void ReadWriteLock::LockRead() {
  uint32_t old = state_.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // A waiting writer is enough to queue a reader, so steady reading cannot starve writers. With
    // one writer counted, 0x400000 becomes 0x400800.
    next = Writers(old) != 0 ? old + kWaitingReaderOne : old + kActiveReaderOne;
  } while (!state_.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  // The writer that leaves counts us as active and releases us.
  if (Writers(old) != 0) WaitHandleAlertable(&readerSemaphore_);
}

void ReadWriteLock::UnlockRead() {
  uint32_t old = state_.load(std::memory_order_relaxed);
  while (!state_.compare_exchange_weak(old, old - kActiveReaderOne, std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
  }
  // The last reader out hands the lock to the first waiting writer.
  if (ActiveReaders(old) == 1 && Writers(old) != 0) Release(this, &writerSemaphore_, true);
}

void ReadWriteLock::LockWrite() {
  uint32_t old = state_.load(std::memory_order_relaxed);
  while (!state_.compare_exchange_weak(old, old + kWriterOne, std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
  }
  // The writer is already counted here, so new readers queue and the active ones can only drain.
  if (ActiveReaders(old) != 0 || Writers(old) != 0) WaitHandleAlertable(&writerSemaphore_);
}

void ReadWriteLock::UnlockWrite() {
  uint32_t old = state_.load(std::memory_order_relaxed);
  uint32_t next;
  uint32_t admitted;
  do {
    // Worked out afresh on every retry, since readers or writers may have queued since the last
    // attempt.
    next = old - kWriterOne;
    admitted = WaitingReaderCount(next);
    if (admitted != 0) {
      // No reader is active while a writer holds: the waiting count becomes the active count.
      next &= ~((kReaderFieldMask << kWaitingReaderShift) | (kReaderFieldMask << kActiveReaderShift));
      // With two writers counted and two readers waiting, 0x801000 becomes 0x400002: both readers
      // are active and the other writer stays counted, to be woken by the last of them.
      next |= admitted << kActiveReaderShift;
    }
  } while (!state_.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  if (admitted != 0) {
    // One count for each admitted reader; one that has not reached its wait yet finds the count
    // kept for it.
    for (uint32_t i = 0; i < admitted; ++i) Release(this, &readerSemaphore_, false);
  } else if (Writers(next) != 0) {
    Release(this, &writerSemaphore_, true);
  }
}
