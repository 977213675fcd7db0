#include "foundation/threads/mutex.h"

Mutex::Mutex() { OsMutexInitialize(&mutex_); }

Mutex::~Mutex() { OsMutexDestroy(&mutex_); }

void Mutex::Lock() {
  // Most holds are a few instructions long: spinning spares the sleep and the wake-up.
  for (int i = 0; i < kMutexSpinCount; ++i) {
    if (OsMutexTryLock(&mutex_)) return;
    OsSpinPause();
  }
  OsMutexLock(&mutex_);
}

void Mutex::Unlock() { OsMutexUnlock(&mutex_); }

bool Mutex::TryLock() { return OsMutexTryLock(&mutex_); }
