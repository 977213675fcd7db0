// A lock for tables that are read far more often than written (the type registry, the file-system
// mounts and other registries): any number of readers or one writer. Readers that arrive while a
// writer holds or waits queue behind it; a leaving writer lets every waiting reader in before the
// next writer.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os_thread.h"

// Waits until the semaphore is signalled and takes one count. The lock and the engine's queues wait
// through this one helper; interrupted waits are resumed, so it never gives up.
void WaitHandleAlertable(OsSemaphore* handle);

class ReadWriteLock {
 public:
  // The state word: three counters, changed together by compare-exchange only. The presence tests
  // read each field's top bit as a sign, so at most 1023 threads may hold and 1023 wait for the read
  // side, and at most 511 hold or wait for the write side, at once.
  static constexpr uint32_t kActiveReaderShift = 0;   // readers holding the lock
  static constexpr uint32_t kWaitingReaderShift = 11; // readers queued behind a writer
  static constexpr uint32_t kWriterShift = 22;        // the writer holding the lock and those waiting
  static constexpr uint32_t kReaderFieldMask = 0x7ff;

  ReadWriteLock();
  ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void LockRead();
  void UnlockRead();
  void LockWrite();
  void UnlockWrite();

  // A snapshot of the state word, for diagnostics.
  uint32_t GetState() const { return state_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> state_;
  OsSemaphore readerSemaphore_;
  OsSemaphore writerSemaphore_;
};

// Read and write holds of a lock for one scope.
class ReadLockHold {
 public:
  explicit ReadLockHold(ReadWriteLock& lock) : lock_(lock) { lock_.LockRead(); }
  ~ReadLockHold() { lock_.UnlockRead(); }
  ReadLockHold(const ReadLockHold&) = delete;
  ReadLockHold& operator=(const ReadLockHold&) = delete;

 private:
  ReadWriteLock& lock_;
};

class WriteLockHold {
 public:
  explicit WriteLockHold(ReadWriteLock& lock) : lock_(lock) { lock_.LockWrite(); }
  ~WriteLockHold() { lock_.UnlockWrite(); }
  WriteLockHold(const WriteLockHold&) = delete;
  WriteLockHold& operator=(const WriteLockHold&) = delete;

 private:
  ReadWriteLock& lock_;
};

// Diagnostic hook: when set, told of every single release of either semaphore of any lock, before
// the release. Null removes it. The hook must not take the lock it is told about.
using ReadWriteLockReleaseHook = void (*)(const ReadWriteLock* lock, bool writerSemaphore);
void SetReadWriteLockReleaseHook(ReadWriteLockReleaseHook hook);
