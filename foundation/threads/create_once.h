// Objects made on first use by whichever thread asks first: the pointer is read without a lock once
// it is set, and the making runs under the lock, so two threads asking at once get one object.
#pragma once

#include <atomic>

#include "foundation/threads/mutex.h"

template <class T, class Make>
T* GetOrCreateOnce(std::atomic<T*>& slot, Mutex& lock, Make make) {
  T* object = slot.load(std::memory_order_acquire);
  if (object != nullptr) return object;
  MutexLock hold(lock);
  object = slot.load(std::memory_order_relaxed);
  if (object == nullptr) {
    object = make();
    slot.store(object, std::memory_order_release);
  }
  return object;
}
