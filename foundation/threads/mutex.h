// A re-entrant lock that spins briefly before it sleeps; guards most shared tables. The owning
// thread may lock it again; each lock needs one unlock.
#pragma once

#include "platform/os/os_thread.h"

// Tries to take a contended lock this many times before sleeping on it.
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
  OsMutex mutex_;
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
