// A re-entrant lock that spins briefly before it sleeps; guards most shared tables. The owning
// thread may lock it again; each lock needs one unlock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os_thread.h"

// Waits on a contended lock for this many rounds (plain reads of the held flag, with a growing
// pause between them) before sleeping on it.
constexpr int kMutexSpinCount = 200;

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();
  // True when the lock was taken (always, when the caller holds it already).
  bool TryLock();

 private:
  void Acquired() {
    if (depth_++ == 0) held_.store(true, std::memory_order_relaxed);
  }

  OsMutex mutex_;
  // Set while a thread holds the lock, so that waiters spin on a plain read instead of a locked
  // instruction; depth_ is the owner's nesting, touched only while the lock is held.
  std::atomic<bool> held_{false};
  uint32_t depth_ = 0;
};

// Holds a Mutex for a scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};
