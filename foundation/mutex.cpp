/*
 * Wraps a recursive pthread mutex whose Lock tries up to 200 times, with a pause between tries,
 * before it makes the blocking call.
 */
#include "foundation/mutex.h"

namespace {
constexpr int kSpinCount = 200;
}

Mutex::Mutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The owning thread may lock again; each successful lock needs its own Unlock.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

void Mutex::Lock() {
  for (int i = 0; i < kSpinCount; ++i) {
    if (pthread_mutex_trylock(&mutex_) == 0) return;
    __builtin_ia32_pause();
  }
  pthread_mutex_lock(&mutex_);
}

void Mutex::Unlock() { pthread_mutex_unlock(&mutex_); }

bool Mutex::TryLock() { return pthread_mutex_trylock(&mutex_) == 0; }
