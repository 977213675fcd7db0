#include "foundation/threads/mutex.h"

Mutex::Mutex() { OsMutexInitialize(&mutex_); }

Mutex::~Mutex() { OsMutexDestroy(&mutex_); }

void Mutex::Lock() {
  // The owner locking again, or a free lock: one attempt.
  if (OsMutexTryLock(&mutex_)) {
    Acquired();
    return;
  }
  // Most holds are a few instructions long: spinning spares the sleep and the wake-up. Waiters read
  // the flag and try the locked instruction only when it looks free, so that they do not keep
  // taking the lock's cache line from its holder.
  int pauses = 1;
  for (int i = 0; i < kMutexSpinCount; ++i) {
    if (!held_.load(std::memory_order_relaxed) && OsMutexTryLock(&mutex_)) {
      Acquired();
      return;
    }
    for (int p = 0; p < pauses; ++p) OsSpinPause();
    if (pauses < 4) pauses *= 2;
  }
  OsMutexLock(&mutex_);
  Acquired();
}

void Mutex::Unlock() {
  if (--depth_ == 0) held_.store(false, std::memory_order_relaxed);
  OsMutexUnlock(&mutex_);
}

bool Mutex::TryLock() {
  if (!OsMutexTryLock(&mutex_)) return false;
  Acquired();
  return true;
}
