// The GI runtime's own thin layer over the operating system: 32-bit atomics, the wake event its
// scheduler sleeps on, threads created suspended and pinned before they run, the clock and the
// processor feature mask by which the kernels are chosen. Every handle belongs to the caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/system/cpu_features.h"
#include "platform/os/os_thread.h"

// Atomics on a 32-bit integer, each sequentially consistent (a full barrier).
using GiAtomicInt = std::atomic<int32_t>;
// Adds and returns the previous value.
inline int32_t GiAtomicAdd(GiAtomicInt* target, int32_t value) { return target->fetch_add(value); }
// Return the new value.
inline int32_t GiAtomicIncrement(GiAtomicInt* target) { return target->fetch_add(1) + 1; }
inline int32_t GiAtomicDecrement(GiAtomicInt* target) { return target->fetch_sub(1) - 1; }
// Returns the previous value.
inline int32_t GiAtomicExchange(GiAtomicInt* target, int32_t value) { return target->exchange(value); }

// The timeout that waits for ever.
constexpr uint32_t kGiWaitForever = 0xFFFFFFFFu;

// The manual-reset event under a wake event: signalled until reset. The signaller does its last
// access under the lock, so an event on the waiter's stack may go as soon as Wait returns.
struct GiOsEvent {
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;
  bool created = false;
  // While signalled: its reset-after-wait flag + 1 (0 otherwise), written under the lock. A signal
  // that finds the event already signalled with the same flag has nothing to change and returns
  // without the lock: the waiter clears this before it looks at what it was woken for, so whatever
  // the signaller published before the check is seen by that waiter.
  std::atomic<uint8_t> raised{0};
};

// A manual-reset event with a reset-after-wait flag: with the flag set each wait consumes the signal,
// so a signal given while the waiter is busy is seen by its next wait.
struct GiWakeEvent {
  uint8_t resetAfterWait = 1;
  GiOsEvent handle;

  // Flag 1, event unsignalled.
  void Create();
  void Destroy();
  // Stores the flag, then signals.
  void Signal(uint8_t resetAfterWaitFlag);
  void Reset();
  // Waits for the signal (kGiWaitForever: no limit); then resets the event when the flag is set.
  // False when the time ran out or the event was never created.
  bool Wait(uint32_t timeoutMilliseconds);
};

// A thread's start state, kept from its suspended creation until GiCloseThread.
struct GiThreadRecord;

// A thread: its record (null for the calling thread's own value and for no thread) and its id.
// Identity is the id alone.
struct GiThreadHandle {
  GiThreadRecord* thread = nullptr;
  uint32_t id = 0;
};

// The thread procedure's shape.
using GiThreadProcedure = uint32_t (*)(void* argument);

GiThreadHandle GiGetCurrentThread();
inline bool GiIsSameThread(GiThreadHandle a, GiThreadHandle b) { return a.id == b.id; }
// Creates a thread that waits before its procedure until GiResumeThread; the null handle when the
// system refuses.
GiThreadHandle GiCreateThreadSuspended(GiThreadProcedure procedure, void* argument);
// Pins the thread to the processors of the mask (bit i: processor i). Applied to a suspended thread
// it holds before the procedure runs. False for no thread or a mask of no usable processor.
bool GiSetThreadAffinity(GiThreadHandle thread, uint32_t mask);
// Lets a suspended thread run its procedure; a second call does nothing.
void GiResumeThread(GiThreadHandle thread);
// Waits without limit for the procedure's end; the handle stays valid until GiCloseThread.
bool GiJoinThread(GiThreadHandle thread);
// Releases a joined (or never resumed) thread's record; a never resumed thread ends without running.
void GiCloseThread(GiThreadHandle thread);

// The monotonic clock in nanoseconds and its frequency, asked afresh on every call.
uint64_t GiTimerTicks();
inline uint64_t GiTimerFrequency() { return 1000000000ull; }

// Processor feature bits.
constexpr uint32_t kGiCpuMmx = 0x1;
constexpr uint32_t kGiCpuSse = 0x2;
constexpr uint32_t kGiCpuSse2 = 0x4;
constexpr uint32_t kGiCpuSse3 = 0x8;
constexpr uint32_t kGiCpuSsse3 = 0x10;
constexpr uint32_t kGiCpuSse41 = 0x20;
constexpr uint32_t kGiCpuSse42 = 0x40;
constexpr uint32_t kGiCpuFma4 = 0x80;
constexpr uint32_t kGiCpuAvx = 0x100;
constexpr uint32_t kGiCpuF16c = 0x200;
constexpr uint32_t kGiCpuFma = 0x400;

// The feature mask of the processor behind source. The wide register state counts as enabled when
// OSXSAVE is set; no extended-control register is read.
uint32_t GiCpuFeaturesFrom(const CpuidSource& source);
// The same for this processor, computed on every call.
uint32_t GiCpuFeatures();
// Whether this processor and the system run AVX2 code: the eight-lane kernels' check.
inline bool GiHasAvx2() { return GetCpuFeatureFlags().avx2 != 0; }
