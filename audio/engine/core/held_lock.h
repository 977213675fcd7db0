// Holds an engine lock for a scope when there is one (null: no lock to take).
#pragma once

#include "audio/engine/platform/audio_lock.h"

class HeldLock {
 public:
  explicit HeldLock(AudioLock* lock) : lock_(lock) {
    if (lock_ != nullptr) AudioLock::Enter(lock_);
  }
  ~HeldLock() {
    if (lock_ != nullptr) AudioLock::Leave(lock_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  AudioLock* lock_;
};
