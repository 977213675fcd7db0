// The audio engine's critical sections: re-entrant locks over the foundation's Mutex, either made in
// the engine's memory or, for the memory system's own lock, in the one static slot (so that creating
// that lock never allocates).
#pragma once

#include <cstdint>

#include "foundation/threads/mutex.h"

struct AudioLock {
  // Null out: 37. With useStatic the static slot is used (37 while it holds a lock already);
  // otherwise the lock is allocated from the engine's memory (43 when that fails).
  static int32_t Create(AudioLock** out, bool useStatic);
  // Null: 37. Deletes the lock and, unless keepMemory is set, frees its memory (the static slot is
  // never freed).
  static int32_t Destroy(AudioLock* lock, bool keepMemory);
  // Null: 37. The owner may enter again; each Enter needs one Leave.
  static int32_t Enter(AudioLock* lock);
  static int32_t Leave(AudioLock* lock);

  Mutex mutex;
};
