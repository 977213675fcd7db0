// The one memory source of the audio engine. It draws either on three allocation callbacks (the
// platform heap unless the application gives its own) or on a caller's block managed by the engine
// memory pool, and counts the bytes in use and their peak for two kinds of allocation. Failures are
// reported (and raised as notification kind 2) and answered with null.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct AudioLock;

using AudioAllocateCallback = void* (*)(uint32_t size, uint32_t typeFlags, uint32_t reserved);
using AudioReallocateCallback = void* (*)(void* block, uint32_t size, uint32_t typeFlags, uint32_t reserved);
using AudioFreeCallback = void (*)(void* block, uint32_t typeFlags, uint32_t reserved);

// Type flags of the call sites: the second counter pair, and the engine's housekeeping blocks.
constexpr uint32_t kAudioMemorySecondKind = 0x400000;
constexpr uint32_t kAudioMemoryHousekeeping = 0x200000;

// In front of every block handed out in callback mode: {total size with the header, type flags,
// padding}, 16 bytes so that blocks keep the heap's 16-byte alignment.
struct AudioMemoryHeader {
  uint32_t size;
  uint32_t typeFlags;
  uint64_t padding;
};
constexpr uint32_t kAudioMemoryHeaderSize = sizeof(AudioMemoryHeader);
static_assert(kAudioMemoryHeaderSize == 16, "blocks must stay 16-byte aligned");

// The start of a caller block is rounded up to this.
constexpr uintptr_t kAudioCallerBlockStartAlignment = 256;

class AudioMemory {
 public:
  // The initial state: the platform heap's callbacks, counters 0.
  AudioMemory();

  // site and line name the calling place in the failure report.
  void* Allocate(size_t size, const char* site, int32_t line, uint32_t typeFlags, bool clear);
  void* AllocateZeroed(size_t size, const char* site, int32_t line, uint32_t typeFlags) {
    return Allocate(size, site, line, typeFlags, true);
  }
  // Null allocates (type flags 0). On failure null, the old block valid and the counters unchanged.
  void* Reallocate(void* pointer, size_t size, const char* site, int32_t line);
  // Null does nothing.
  void Free(void* pointer, const char* site, int32_t line);

  // Manages [block rounded up to 256, end rounded down to alignment) with the engine memory pool
  // from now on (once SetCallbacks selects it). 43 for a null block or length, or when the pool
  // cannot be made over the range (too small, or no pool installed).
  int32_t UseCallerBlock(void* block, size_t length, uint32_t alignment);
  // All three given: they are used from now on. All three null: the caller block set up just before
  // (37 when there is none). A partial set: 37, nothing changed.
  int32_t SetCallbacks(AudioAllocateCallback allocate, AudioReallocateCallback reallocate, AudioFreeCallback free);
  // Back to the initial state: default callbacks, counters 0, no caller block, no lock.
  void Reset();

  uint32_t CurrentBytes() const { return currentBytes_; }
  uint32_t PeakBytes() const { return peakBytes_; }
  uint32_t SecondCurrentBytes() const { return secondCurrentBytes_; }
  uint32_t SecondPeakBytes() const { return secondPeakBytes_; }
  // The region the caller block mode manages (null and 0 in callback mode).
  void* CallerRegion() const { return callerRegion_; }
  uint32_t CallerRegionLength() const { return callerRegionLength_; }

 private:
  // The memory lock, made in the static slot on first use (not entered).
  AudioLock* LockMadeOnce();
  void Count(bool secondKind, uint32_t added, uint32_t removed);
  void ReportFailure(const char* site, int32_t line, uint64_t countedSize);

  uint32_t currentBytes_ = 0;
  uint32_t peakBytes_ = 0;
  uint32_t secondPeakBytes_ = 0;
  uint32_t secondCurrentBytes_ = 0;
  int32_t firstFreeHint_ = 0;
  AudioAllocateCallback allocate_;
  AudioReallocateCallback reallocate_;
  AudioFreeCallback free_;
  void* blockAllocator_ = nullptr;
  // Made on first use in the static lock slot; 0 none, 1 being made, 2 ready.
  std::atomic<int32_t> lockState_{0};
  AudioLock* lock_ = nullptr;
  void* callerRegion_ = nullptr;
  uint32_t callerRegionLength_ = 0;
};

// The process-wide audio memory.
AudioMemory& GetAudioMemory();

// The engine's shared scratch buffer: made by the first holder, freed by the last.
struct SharedScratch {
  void* buffer = nullptr;
  int32_t references = 0;
};
// The buffer (made when nobody holds it), or null when it cannot be made (the count is then
// unchanged, so a later acquire tries again).
// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
void* AcquireSharedScratch(SharedScratch* holder, size_t size, const char* site, int32_t line);
// entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
void ReleaseSharedScratch(SharedScratch* holder, const char* site, int32_t line);
