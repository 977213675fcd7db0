/*
 * Serves allocations under one memory lock by one of two paths: the three callbacks when they are
 * set, else the pool made over a caller's block. Callback blocks carry a header from which Free
 * and Reallocate learn size and flags; pool blocks have none and are measured by the pool itself.
 * The path follows the callbacks set at the time of the call, so a block has to be freed in the
 * mode that allocated it. To switch to the pool, UseCallerBlock runs first and SetCallbacks with
 * three nulls second.
 */
#include "audio/engine/core/audio_memory.h"

#include <cstdio>
#include <cstring>

#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/block_allocator_interface.h"
#include "audio/engine/platform/audio_lock.h"
#include "audio/engine/platform/platform_heap.h"
#include "foundation/reporting/report.h"
#include "platform/os/os_thread.h"

namespace {

// The largest request whose total still fits the header's 32-bit size: 0xFFFFFFEF + 16 =
// 0xFFFFFFFF.
constexpr size_t kLargestCallbackRequest = 0xFFFFFFFFu - kAudioMemoryHeaderSize;

// Undoes the offset WriteHeader added, so it holds only for blocks handed out in callback mode.
AudioMemoryHeader* HeaderOf(void* block) {
  return reinterpret_cast<AudioMemoryHeader*>(static_cast<unsigned char*>(block) - kAudioMemoryHeaderSize);
}

// Writes the header of a block the callbacks gave and returns what the caller receives. The header
// keeps the unmasked flags, so that the free takes the bytes off the pair they were counted in
// whatever the mask lets through.
void* WriteHeader(void* raw, uint64_t countedSize, uint32_t typeFlags) {
  AudioMemoryHeader* header = static_cast<AudioMemoryHeader*>(raw);
  header->size = static_cast<uint32_t>(countedSize);
  header->typeFlags = typeFlags;
  header->padding = 0;
  return static_cast<unsigned char*>(raw) + kAudioMemoryHeaderSize;
}

// Enters the lock for a scope.
class MemoryLockScope {
 public:
  explicit MemoryLockScope(AudioLock* lock) : lock_(lock) { AudioLock::Enter(lock_); }
  ~MemoryLockScope() { AudioLock::Leave(lock_); }
  MemoryLockScope(const MemoryLockScope&) = delete;
  MemoryLockScope& operator=(const MemoryLockScope&) = delete;

 private:
  AudioLock* lock_;
};

}  // namespace

AudioMemory::AudioMemory()
    : allocate_(PlatformHeapAllocate), reallocate_(PlatformHeapReallocate), free_(PlatformHeapFree) {}

AudioMemory& GetAudioMemory() {
  static AudioMemory memory;
  return memory;
}

// The thread that moves the state from 0 to 1 creates the lock and publishes it with 2; the others
// spin until they read 2. A weak exchange may fail without cause, which merely costs another turn
// of the loop.
AudioLock* AudioMemory::LockMadeOnce() {
  int32_t state = lockState_.load(std::memory_order_acquire);
  while (state != 2) {
    if (state == 0 && lockState_.compare_exchange_weak(state, 1, std::memory_order_acq_rel)) {
      AudioLock::Create(&lock_, true);
      lockState_.store(2, std::memory_order_release);
      break;
    }
    OsSpinPause();
    state = lockState_.load(std::memory_order_acquire);
  }
  return lock_;
}

void AudioMemory::Count(bool secondKind, uint32_t added, uint32_t removed) {
  uint32_t& current = secondKind ? secondCurrentBytes_ : currentBytes_;
  uint32_t& peak = secondKind ? secondPeakBytes_ : peakBytes_;
  // Both changes land before the peak is compared, so a block growing from 40 to 60 bytes with 100
  // in use gives a peak of 120, not 160.
  current = current - removed + added;
  if (current > peak) peak = current;
}

// Allocate and Reallocate call this after their lock scope has ended, so the notification callback
// runs outside the memory lock.
void AudioMemory::ReportFailure(const char* site, int32_t line, uint64_t countedSize) {
  char report[256];
  std::snprintf(report, sizeof(report), "audio memory: %llu bytes refused at %s(%d)",
                static_cast<unsigned long long>(countedSize), site != nullptr ? site : "?", line);
  ReportMessage(report, 0, site, line, kReportError, 0, 0, 0);
  NotifyAudio(nullptr, kAudioNotifyAllocationFailed, report,
              reinterpret_cast<void*>(static_cast<uintptr_t>(countedSize)));
}

void* AudioMemory::Allocate(size_t size, const char* site, int32_t line, uint32_t typeFlags, bool clear) {
  void* block = nullptr;
  uint64_t countedSize = size;
  {
    MemoryLockScope scope(LockMadeOnce());
    // In callback mode the header is part of the count: a request for 100 bytes asks the callback
    // for 116 and counts 116.
    if (allocate_ != nullptr) {
      countedSize = static_cast<uint64_t>(size) + kAudioMemoryHeaderSize;
      // The header keeps the size in 32 bits, so larger requests are refused.
      void* raw = size <= kLargestCallbackRequest
                      ? allocate_(static_cast<uint32_t>(countedSize),
                                  typeFlags & GetAudioProcessState().memoryTypeMask, 0)
                      : nullptr;
      if (raw != nullptr) {
        block = WriteHeader(raw, countedSize, typeFlags);
        Count((typeFlags & kAudioMemorySecondKind) != 0, static_cast<uint32_t>(countedSize), 0);
      }
    } else if (blockAllocator_ != nullptr && size <= 0xFFFFFFFFu) {
      const BlockAllocatorInterface* pool = GetBlockAllocatorInterface();
      block = pool != nullptr ? pool->allocate(blockAllocator_, static_cast<uint32_t>(size)) : nullptr;
      // The pool's blocks carry no flags, so its bytes are all counted in the first pair (where the
      // free must find them).
      if (block != nullptr) Count(false, pool->usableSize(block), 0);
    }
  }
  if (block == nullptr) {
    ReportFailure(site, line, countedSize);
    return nullptr;
  }
  // Clears just the requested bytes, after the lock is left; in callback mode the header in front
  // stays intact.
  if (clear) std::memset(block, 0, size);
  return block;
}

void AudioMemory::Free(void* pointer, const char* site, int32_t line) {
  (void)site;
  (void)line;
  if (pointer == nullptr) return;
  MemoryLockScope scope(LockMadeOnce());
  if (free_ != nullptr) {
    // Size and flags are read before the callback runs, because the header goes away with the
    // block.
    AudioMemoryHeader* header = HeaderOf(pointer);
    uint32_t flags = header->typeFlags;
    Count((flags & kAudioMemorySecondKind) != 0, 0, header->size);
    free_(header, flags & GetAudioProcessState().memoryTypeMask, 0);
    return;
  }
  const BlockAllocatorInterface* pool = GetBlockAllocatorInterface();
  if (blockAllocator_ == nullptr || pool == nullptr) return;
  // The pool is asked for the size while the block is still allocated; after the free there would
  // be nothing to measure.
  Count(false, 0, pool->usableSize(pointer));
  pool->free(blockAllocator_, pointer);
}

void* AudioMemory::Reallocate(void* pointer, size_t size, const char* site, int32_t line) {
  // Size 0 with a live pointer is not a free: in callback mode it still asks for a block of 16
  // bytes, the header alone.
  if (pointer == nullptr) return Allocate(size, site, line, 0, false);
  void* block = nullptr;
  uint64_t countedSize = size;
  {
    MemoryLockScope scope(LockMadeOnce());
    if (reallocate_ != nullptr) {
      AudioMemoryHeader* header = HeaderOf(pointer);
      // Saved now, since a successful reallocation may move the block and WriteHeader overwrites
      // the size. Growing from 100 to 200 bytes removes 116 and adds 216. The flags are carried
      // over, so the block stays in its counter pair.
      uint32_t oldSize = header->size;
      uint32_t flags = header->typeFlags;
      countedSize = static_cast<uint64_t>(size) + kAudioMemoryHeaderSize;
      void* raw = size <= kLargestCallbackRequest
                      ? reallocate_(header, static_cast<uint32_t>(countedSize),
                                    flags & GetAudioProcessState().memoryTypeMask, 0)
                      : nullptr;
      if (raw != nullptr) {
        block = WriteHeader(raw, countedSize, flags);
        Count((flags & kAudioMemorySecondKind) != 0, static_cast<uint32_t>(countedSize), oldSize);
      }
    } else if (blockAllocator_ != nullptr && size <= 0xFFFFFFFFu) {
      const BlockAllocatorInterface* pool = GetBlockAllocatorInterface();
      if (pool != nullptr) {
        uint32_t oldSize = pool->usableSize(pointer);
        block = pool->reallocate(blockAllocator_, pointer, static_cast<uint32_t>(size));
        if (block != nullptr) Count(false, pool->usableSize(block), oldSize);
      }
    }
  }
  if (block == nullptr) ReportFailure(site, line, countedSize);
  return block;
}

int32_t AudioMemory::UseCallerBlock(void* block, size_t length, uint32_t alignment) {
  if (block == nullptr || length == 0) return kAudioOutOfMemory;
  // Runs before the range is checked, so a failure further down leaves the platform heap's
  // callbacks in place and the counters at 0.
  Reset();
  uintptr_t begin = reinterpret_cast<uintptr_t>(block);
  uintptr_t end = begin + length;
  uintptr_t start = (begin + kAudioCallerBlockStartAlignment - 1) & ~(kAudioCallerBlockStartAlignment - 1);
  uintptr_t step = alignment != 0 ? alignment : 1;
  // A block at 0x1010 of length 0x1000 with alignment 0x80 starts at 0x1100 and ends at 0x2010;
  // the 0xF10 bytes between are cut to 0xF00. The length is what gets rounded, and alignment 0
  // counts as 1.
  uintptr_t usable = end > start ? (end - start) / step * step : 0;
  const BlockAllocatorInterface* pool = GetBlockAllocatorInterface();
  if (pool == nullptr) {
    ENGINE_ERROR("audio memory: no engine memory pool is installed to manage a caller block");
    return kAudioOutOfMemory;
  }
  void* state = usable != 0 && usable <= 0xFFFFFFFFu
                    ? pool->create(reinterpret_cast<void*>(start), static_cast<uint32_t>(usable), 0)
                    : nullptr;
  if (state == nullptr) {
    ENGINE_ERROR("audio memory: a caller block of %zu bytes cannot be managed", length);
    return kAudioOutOfMemory;
  }
  blockAllocator_ = state;
  callerRegion_ = reinterpret_cast<void*>(start);
  callerRegionLength_ = static_cast<uint32_t>(usable);
  currentBytes_ = peakBytes_ = secondCurrentBytes_ = secondPeakBytes_ = 0;
  firstFreeHint_ = 0;
  LockMadeOnce();
  return kAudioOk;
}

int32_t AudioMemory::SetCallbacks(AudioAllocateCallback allocate, AudioReallocateCallback reallocate,
                                  AudioFreeCallback free) {
  bool all = allocate != nullptr && reallocate != nullptr && free != nullptr;
  bool none = allocate == nullptr && reallocate == nullptr && free == nullptr;
  // Three nulls pass only with a pool present, as Allocate would otherwise have no path left. The
  // test precedes the writes, so a refusal changes nothing.
  if (!all && !(none && blockAllocator_ != nullptr)) return kAudioInvalidArgument;
  allocate_ = allocate;
  reallocate_ = reallocate;
  free_ = free;
  return kAudioOk;
}

// Forgets the pool and the counts without freeing any block, and destroys the lock. No other
// thread may be inside the memory meanwhile; the next use makes a new lock.
void AudioMemory::Reset() {
  allocate_ = PlatformHeapAllocate;
  reallocate_ = PlatformHeapReallocate;
  free_ = PlatformHeapFree;
  blockAllocator_ = nullptr;
  callerRegion_ = nullptr;
  callerRegionLength_ = 0;
  currentBytes_ = peakBytes_ = secondCurrentBytes_ = secondPeakBytes_ = 0;
  firstFreeHint_ = 0;
  if (lockState_.load(std::memory_order_acquire) == 2) {
    AudioLock::Destroy(lock_, true);
    lock_ = nullptr;
    lockState_.store(0, std::memory_order_release);
  }
}

void* AcquireSharedScratch(SharedScratch* holder, size_t size, const char* site, int32_t line) {
  if (holder == nullptr) return nullptr;
  if (holder->references == 0) {
    // The first holder's size decides the buffer; later holders get the same one whatever size
    // they pass.
    holder->buffer = GetAudioMemory().Allocate(size, site, line, 0, false);
    if (holder->buffer == nullptr) return nullptr;
  }
  ++holder->references;
  return holder->buffer;
}

void ReleaseSharedScratch(SharedScratch* holder, const char* site, int32_t line) {
  if (holder == nullptr || holder->references == 0) return;
  if (--holder->references == 0) {
    GetAudioMemory().Free(holder->buffer, site, line);
    holder->buffer = nullptr;
  }
}
